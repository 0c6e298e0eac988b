#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "clean/FreeName.h"
#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using velkaro::clean::free_destination;
using velkaro::platform::PathRules;
using velkaro::test::read_file;
using velkaro::test::TempFolder;
using velkaro::test::write_file;

namespace {

struct FreeNameCase {
    std::string name;
    std::vector<std::string> files;    // already in the backup folder
    std::vector<std::string> folders;  // already in the backup folder
    std::string dest_filename;
    std::vector<std::string> chosen;  // names picked one after the other, each then taken
};

void PrintTo(const FreeNameCase& c, std::ostream* out)
{
    *out << c.name;
}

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
        {"IncompleteCopyNameIsNeverGiven",
         {},
         {},
         "velkaro-incomplete-copy-42.part",
         {"velkaro-incomplete-copy-42_1.part", "velkaro-incomplete-copy-42_2.part"}},
    };
}

class FreeNameTable : public ::testing::TestWithParam<FreeNameCase> {};

TEST_P(FreeNameTable, PicksFirstFreeNameOnDisk)
{
    const FreeNameCase& c = GetParam();
    TempFolder bak;
    for (const auto& file : c.files) write_file(bak / file, "old");
    for (const auto& folder : c.folders) fs::create_directory(bak.fs() / folder);

    const PathRules rules = PathRules::native();
    const std::string bak_dir = bak.path();
    for (const auto& expected : c.chosen) {
        const std::string chosen = free_destination(rules, bak_dir, c.dest_filename, velkaro::platform::entry_exists);
        ASSERT_EQ(chosen, rules.join(bak_dir, expected));
        write_file(chosen, "new");
    }
    for (const auto& file : c.files) {
        EXPECT_EQ(read_file(bak / file), "old") << file;
    }
}

INSTANTIATE_TEST_SUITE_P(FreeName, FreeNameTable, ::testing::ValuesIn(free_name_cases()),
                         [](const ::testing::TestParamInfo<FreeNameCase>& info) { return info.param.name; });

TEST(FreeName, WindowsBackupFolderUsesBackslash)
{
    const std::set<std::string> taken{"D:\\bak\\a.txt", "D:\\bak\\a_1.txt"};
    std::vector<std::string> asked;
    const std::string chosen = free_destination(PathRules::windows(), "D:\\bak", "a.txt", [&](const std::string& path) {
        asked.push_back(path);
        return taken.count(path) != 0;
    });
    EXPECT_EQ(chosen, "D:\\bak\\a_2.txt");
    EXPECT_EQ(asked, (std::vector<std::string>{"D:\\bak\\a.txt", "D:\\bak\\a_1.txt", "D:\\bak\\a_2.txt"}));
}

}  // namespace
