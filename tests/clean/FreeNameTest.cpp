#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "FreeName.h"
#include "PathRules.h"

namespace fs = std::filesystem;
using velkaro::platform::PathRules;

namespace {

struct FreeNameCase {
    std::string name;
    std::vector<std::string> files;    // already in the backup folder
    std::vector<std::string> folders;  // already in the backup folder
    std::string dest_filename;
    std::vector<std::string> chosen;   // names picked one after the other, each then taken
};

void PrintTo(const FreeNameCase& c, std::ostream* out) { *out << c.name; }

std::vector<FreeNameCase> free_name_cases()
{
    return {
        {"OwnNameWhenFree", {"b.txt"}, {}, "a.txt", {"a.txt", "a_1.txt"}},
        {"FillsGapBelowUsedNumbers", {"a.txt", "a_2.txt"}, {}, "a.txt", {"a_1.txt", "a_3.txt"}},
        {"FolderCountsAsTaken", {}, {"a.txt", "a_1.txt"}, "a.txt", {"a_2.txt"}},
        {"NumberGoesBeforeLastExtension", {"archive.tar.gz"}, {}, "archive.tar.gz", {"archive.tar_1.gz"}},
        {"NameWithoutExtension", {"README"}, {}, "README", {"README_1", "README_2"}},
        {"DotFileHasNoExtension", {".profile"}, {}, ".profile", {".profile_1"}},
        // A duplicate that happens to carry the name of a copy still being written never
        // keeps it in the backup folder, so a leftover can never pass for a backup.
        {"IncompleteCopyNameIsNeverGiven", {}, {}, "velkaro-incomplete-copy-42.part",
         {"velkaro-incomplete-copy-42_1.part", "velkaro-incomplete-copy-42_2.part"}},
    };
}

class TempFolder {
public:
    TempFolder()
    {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("velkaro-free-name-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class FreeNameTable : public ::testing::TestWithParam<FreeNameCase> {};

TEST_P(FreeNameTable, PicksFirstFreeNameOnDisk)
{
    const FreeNameCase& c = GetParam();
    TempFolder bak;
    for (const auto& file : c.files) std::ofstream(bak.path() / file) << "old";
    for (const auto& folder : c.folders) fs::create_directory(bak.path() / folder);

    const PathRules rules = PathRules::native();
    const std::string bak_dir = bak.path().u8string();
    for (const auto& expected : c.chosen) {
        const std::string chosen = velkaro::free_destination(rules, bak_dir, c.dest_filename,
                                                             velkaro::platform::entry_exists);
        ASSERT_EQ(chosen, rules.join(bak_dir, expected));
        std::ofstream(fs::u8path(chosen)) << "new";
    }
    for (const auto& file : c.files) {
        std::ifstream in(bak.path() / file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old") << file;
    }
}

INSTANTIATE_TEST_SUITE_P(FreeName, FreeNameTable, ::testing::ValuesIn(free_name_cases()),
                         [](const ::testing::TestParamInfo<FreeNameCase>& info) { return info.param.name; });

TEST(FreeName, WindowsBackupFolderUsesBackslash)
{
    const std::set<std::string> taken{"D:\\bak\\a.txt", "D:\\bak\\a_1.txt"};
    std::vector<std::string> asked;
    const std::string chosen = velkaro::free_destination(
        PathRules::windows(), "D:\\bak", "a.txt", [&](const std::string& path) {
            asked.push_back(path);
            return taken.count(path) != 0;
        });
    EXPECT_EQ(chosen, "D:\\bak\\a_2.txt");
    EXPECT_EQ(asked, (std::vector<std::string>{"D:\\bak\\a.txt", "D:\\bak\\a_1.txt", "D:\\bak\\a_2.txt"}));
}

}  // namespace
