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
using velkaro::clean::FreeName;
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
        // Numbers go on from the last one given, past names taken before the run.
        {"GoesOnPastNamesTakenBefore", {"a.txt", "a_2.txt", "a_4.txt"}, {}, "a.txt", {"a_1.txt", "a_3.txt", "a_5.txt"}},
        // A name of the longest length the file system takes makes room for its number.
        {"LongestNameIsCutForItsNumber",
         {std::string(251, 'x') + ".txt"},
         {},
         std::string(251, 'x') + ".txt",
         {std::string(249, 'x') + "_1.txt", std::string(249, 'x') + "_2.txt"}},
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
    FreeName free_name(rules, velkaro::platform::entry_exists);
    for (const auto& expected : c.chosen) {
        const std::string chosen = free_name.destination(bak_dir, c.dest_filename);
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
    FreeName free_name(PathRules::windows(), [&](const std::string& path) {
        asked.push_back(path);
        return taken.count(path) != 0;
    });
    EXPECT_EQ(free_name.destination("D:\\bak", "a.txt"), "D:\\bak\\a_2.txt");
    EXPECT_EQ(asked, (std::vector<std::string>{"D:\\bak\\a.txt", "D:\\bak\\a_1.txt", "D:\\bak\\a_2.txt"}));
}

// Thousands of copies of one name must not ask the disk about every number below their
// own: each name given costs a bounded number of questions, per name and folder.
TEST(FreeName, ManyCopiesOfOneNameAskABoundedNumberOfNamesEach)
{
    std::set<std::string> taken{"/bak/a.txt", "/bak/a_1.txt", "/bak/a_2.txt", "/other/a.txt"};
    std::size_t asked = 0;
    FreeName free_name(PathRules::posix(), [&](const std::string& path) {
        ++asked;
        return taken.count(path) != 0;
    });
    EXPECT_EQ(free_name.destination("/bak", "a.txt"), "/bak/a_3.txt");  // the first search counts from 1
    taken.insert("/bak/a_3.txt");
    asked = 0;
    unsigned expected = 4;
    for (int copy = 0; copy < 2000; ++copy, ++expected) {
        if (expected == 10) taken.insert("/bak/a_11.txt");  // taken by someone else meanwhile: passed over
        if (expected == 11) ++expected;
        const std::string chosen = free_name.destination("/bak", "a.txt");
        ASSERT_EQ(chosen, "/bak/a_" + std::to_string(expected) + ".txt");
        taken.insert(chosen);
    }
    EXPECT_LT(asked, 4u * 2000u);  // counting from 1 each time would ask about two million
    // Another folder and another name start their own count.
    EXPECT_EQ(free_name.destination("/other", "a.txt"), "/other/a_1.txt");
    EXPECT_EQ(free_name.destination("/bak", "b.txt"), "/bak/b.txt");
}

using velkaro::platform::NameLimit;
using velkaro::platform::NameTrial;
constexpr NameLimit bytes_255{NameLimit::Unit::Bytes, 255};
constexpr NameLimit units_255{NameLimit::Unit::Utf16Units, 255};

struct LongNameCase {
    std::string name;
    PathRules rules;
    NameLimit limit;         // what the backup folder's volume says
    bool host_counts_bytes;  // a Linux folder served as a drive: a name over 255 bytes is refused when made
    std::string dest_filename;
    unsigned taken_numbers;  // _1 ... this many taken besides the own name
    std::string expected;
};

void PrintTo(const LongNameCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string repeated(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

class LongNameTable : public ::testing::TestWithParam<LongNameCase> {};

// A name fits the limit of its volume, in the volume's own unit; the base is cut at a
// character boundary and the extension stays.
TEST_P(LongNameTable, NumberedNameFitsTheVolume)
{
    const LongNameCase& c = GetParam();
    const std::string bak = c.rules.flavour() == PathRules::Flavour::Windows ? "D:\\bak" : "/bak";
    std::set<std::string> taken{c.rules.join(bak, c.dest_filename)};
    std::vector<std::string> tried;
    FreeName free_name(
        c.rules, [&](const std::string& path) { return taken.count(path) != 0; },
        [&](const std::string& folder) {
            EXPECT_EQ(folder, bak);
            return c.limit;
        },
        [&](const std::string& path) {
            tried.push_back(path);
            if (c.host_counts_bytes && c.rules.base_name(path).size() > 255) return NameTrial::Refused;
            return taken.count(path) != 0 ? NameTrial::Failed : NameTrial::Made;
        });
    for (unsigned n = 0; n < c.taken_numbers; ++n) taken.insert(free_name.destination(bak, c.dest_filename));
    const std::string chosen = free_name.destination(bak, c.dest_filename);
    EXPECT_EQ(chosen, c.rules.join(bak, c.expected));
    const std::string name = c.rules.base_name(chosen);
    EXPECT_TRUE(c.limit.fits(name));
    if (c.host_counts_bytes) {
        EXPECT_LE(name.size(), 255u);
    }
    // Only names the volume's word leaves in doubt are tried: the own name, and a numbered
    // one until the folder has answered.
    EXPECT_LE(tried.size(), 2u);
    for (const auto& path : tried) EXPECT_GT(c.rules.base_name(path).size(), 255u) << path;
}

INSTANTIATE_TEST_SUITE_P(
    FreeName, LongNameTable,
    ::testing::Values(LongNameCase{"Bytes", PathRules::posix(), bytes_255, false, std::string(251, 'x') + ".txt", 0,
                                   std::string(249, 'x') + "_1.txt"},
                      // 253 bytes of three-byte characters: "_10" needs room for a whole character more.
                      LongNameCase{"BytesCutWholeCharacters", PathRules::posix(), bytes_255, false,
                                   repeated("名", 83) + ".txt", 9, repeated("名", 82) + "_10.txt"},
                      // eCryptfs and some network file systems take fewer than 255 bytes.
                      LongNameCase{"VolumeWithShorterLimit", PathRules::posix(), NameLimit{NameLimit::Unit::Bytes, 143},
                                   false, repeated("名", 46) + ".txt", 0, repeated("名", 45) + "_1.txt"},
                      LongNameCase{"Utf16Units", PathRules::windows(), units_255, false, repeated("名", 250) + ".txt",
                                   0, repeated("名", 249) + "_1.txt"},
                      LongNameCase{"SurrogatePairCountsTwice", PathRules::windows(), units_255, false,
                                   repeated("\xF0\x9F\x98\x80", 125) + ".txt", 0,
                                   repeated("\xF0\x9F\x98\x80", 124) + "_1.txt"},
                      // A Windows drive that is a Linux folder (Wine, Samba) says UTF-16 units but
                      // counts bytes: 255 bytes of Chinese with a number is refused and cut in bytes.
                      LongNameCase{"LinuxFolderAsDriveCountsBytes", PathRules::windows(), units_255, true,
                                   repeated("名", 85), 0, repeated("名", 84) + "_1"},
                      LongNameCase{"LinuxFolderAsDriveTakesOwnNameCutToo", PathRules::windows(), units_255, true,
                                   repeated("名", 90) + ".txt", 0, repeated("名", 83) + "_1.txt"},
                      LongNameCase{"NtfsTakesLongNamesItWasTried", PathRules::windows(), units_255, false,
                                   repeated("名", 85), 0, repeated("名", 85) + "_1"},
                      // An extension that leaves no room for a number is cut along with the rest.
                      LongNameCase{"ExtensionTooLongToKeep", PathRules::posix(), bytes_255, false,
                                   "a." + std::string(253, 'e'), 0, "a." + std::string(251, 'e') + "_1"},
                      LongNameCase{"ShortNameUntouched", PathRules::posix(), bytes_255, false, "a.txt", 1, "a_2.txt"}),
    [](const ::testing::TestParamInfo<LongNameCase>& info) { return info.param.name; });

}  // namespace
