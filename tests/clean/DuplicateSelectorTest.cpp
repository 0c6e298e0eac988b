#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "clean/DuplicateSelector.h"

using velkaro::clean::DuplicateSelection;
using velkaro::clean::select_duplicates;
using velkaro::FileRecord;

namespace {

FileRecord row(const std::string& path, const std::string& modified, const std::string& hash,
               const std::string& modified_ns = {})
{
    return FileRecord{path, "2019-05-05 05:05:05", modified, hash, modified_ns};
}

// Each expected group lists its paths in order: the kept one first, then the ones to move.
struct SelectionCase {
    std::string name;
    std::vector<FileRecord> rows;
    std::size_t total_duplicates;
    std::vector<std::vector<std::string>> groups;
};

void PrintTo(const SelectionCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<std::vector<std::string>> group_paths(const DuplicateSelection& selection)
{
    std::vector<std::vector<std::string>> result;
    for (const auto& group : selection.groups) {
        std::vector<std::string> paths{group.keep_row.path};
        for (const auto& removed : group.remove_rows) paths.push_back(removed.path);
        result.push_back(paths);
    }
    return result;
}

const std::string old_time = "2020-03-01 10:00:00";
const std::string new_time = "2024-03-01 10:00:00";

std::vector<SelectionCase> selection_cases()
{
    return {
        {"NoRowsNoGroups", {}, 0, {}},
        {"UniqueDigestsNoGroups",
         {row("/a", old_time, "h1"), row("/b", old_time, "h2"), row("/c", old_time, "h3")},
         0,
         {}},
        // Digest "bbbb" appears first in the report although it sorts after "aaaa".
        {"GroupsInOrderOfFirstAppearance",
         {row("/y/bb", old_time, "bbbb"), row("/x/aaa", old_time, "aaaa"), row("/x/a", old_time, "aaaa"),
          row("/z/c", old_time, "cccc"), row("/y/b", old_time, "bbbb"), row("/x/aa", old_time, "aaaa")},
         3,
         {{"/y/b", "/y/bb"}, {"/x/a", "/x/aa", "/x/aaa"}}},
        {"ShorterPathStaysThoughOlder",
         {row("/data/photos/cpy/img1.jpg", new_time, "h"), row("/data/photos/img.jpg", old_time, "h")},
         1,
         {{"/data/photos/img.jpg", "/data/photos/cpy/img1.jpg"}}},
        {"EqualLengthsNewestStaysAcrossYearBoundary",
         {row("/a/x.txt", "2023-12-31 23:59:59", "h"), row("/b/x.txt", "2024-01-01 00:00:00", "h")},
         1,
         {{"/b/x.txt", "/a/x.txt"}}},
        {"TwelveTwelveFifteen",
         {row("/aaaa/bbbbb.txt", new_time, "h"), row("/aa/bbbb.txt", old_time, "h"),
          row("/cc/dddd.txt", "2022-06-01 00:00:00", "h")},
         2,
         {{"/cc/dddd.txt", "/aa/bbbb.txt", "/aaaa/bbbbb.txt"}}},
        // Ten characters, fourteen bytes: counted in bytes it would lose to the twelve-byte path.
        {"ChineseCharactersCountOnce",
         {row("/xx/abc.jpgg", new_time, "h"), row("/照片/ab.jpg", old_time, "h")},
         1,
         {{"/照片/ab.jpg", "/xx/abc.jpgg"}}},
        // An emoji and a CJK ideograph beyond the BMP count once, not as two UTF-16 units,
        // so all three paths are equally long and the newest stays.
        {"CharactersBeyondTheBmpCountOnce",
         {row("/x/a.txt", "2021-01-01 00:00:00", "h"), row("/😀/a.txt", "2022-01-01 00:00:00", "h"),
          row("/𠀀/b.txt", "2023-01-01 00:00:00", "h")},
         2,
         {{"/𠀀/b.txt", "/😀/a.txt", "/x/a.txt"}}},
        // Whatever order the workers finished in, the same path stays.
        {"FullTieGoesByPathBytes",
         {row("/t/c", old_time, "h"), row("/t/a", old_time, "h"), row("/t/B", old_time, "h")},
         2,
         {{"/t/B", "/t/a", "/t/c"}}},
        // Changed 0.1 s and 0.9 s into one second: the later change stays, in either report order.
        {"ExactTimeWithinOneSecond",
         {row("/a/x", new_time, "h", "1709287200100000000"), row("/b/x", new_time, "h", "1709287200900000000")},
         1,
         {{"/b/x", "/a/x"}}},
        {"ExactTimeWithinOneSecondOtherOrder",
         {row("/b/x", new_time, "h", "1709287200900000000"), row("/a/x", new_time, "h", "1709287200100000000")},
         1,
         {{"/b/x", "/a/x"}}},
        // Clocks going back at 03:00 repeat 02:00-03:00: the 02:15 of the second pass is
        // later than the 02:45 of the first, which its text alone would not show.
        {"RepeatedHourGoesByTrueTime",
         {row("/a/x", "2023-10-29 02:45:00", "h", "1698540300000000000"),
          row("/b/x", "2023-10-29 02:15:00", "h", "1698542100000000000")},
         1,
         {{"/b/x", "/a/x"}}},
        // Nanoseconds before 1970 count back from it: -0.5 s is later than -1.5 s.
        {"ExactTimesBefore1970",
         {row("/a/x", "1969-12-31 23:59:58", "h", "-1500000000"), row("/b/x", "1969-12-31 23:59:59", "h", "-500000000"),
          row("/c/x", "1969-12-31 23:59:57", "h", "-2000000000")},
         2,
         {{"/b/x", "/a/x", "/c/x"}}},
        // One row without the exact time (an older report's, or a text that is none): the
        // whole group goes by the texts, then by the paths, whatever the other rows hold.
        {"GroupWithoutEveryExactTimeGoesByTexts",
         {row("/a/x", new_time, "h", "1709287200900000000"), row("/b/x", new_time, "h"),
          row("/c/x", new_time, "h", "1709287200100000000"), row("/d/x", old_time, "h", "1709287200990000000")},
         3,
         {{"/a/x", "/b/x", "/c/x", "/d/x"}}},
        // Files never read (their size shared by no other file) have no digest: not one group.
        {"RowsWithoutADigestAreNoGroup",
         {row("/a/x", old_time, ""), row("/b/x", old_time, ""), row("/c/y", old_time, "h"), row("/d/y", old_time, "h")},
         1,
         {{"/c/y", "/d/y"}}},
        {"MalformedExactTimeCountsAsNone",
         {row("/a/x", new_time, "h", "1709287200100000000"), row("/b/x", new_time, "h", "01709287200900000000")},
         1,
         {{"/a/x", "/b/x"}}},
    };
}

class SelectionTable : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionTable, GroupsCountsAndOrders)
{
    const SelectionCase& c = GetParam();
    const DuplicateSelection selection = select_duplicates(std::vector<FileRecord>(c.rows));

    EXPECT_EQ(selection.total_duplicates, c.total_duplicates);
    EXPECT_EQ(group_paths(selection), c.groups);
    for (const auto& group : selection.groups) {
        EXPECT_EQ(group.keep_row.hash, group.hash);
        for (const auto& removed : group.remove_rows) EXPECT_EQ(removed.hash, group.hash);
    }
}

INSTANTIATE_TEST_SUITE_P(DuplicateSelector, SelectionTable, ::testing::ValuesIn(selection_cases()),
                         [](const ::testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

TEST(DuplicateSelector, RecordsAreHandedOnWhole)
{
    const FileRecord kept{"/k", "2001-01-01 01:01:01", "2002-02-02 02:02:02", "h"};
    const FileRecord moved{"/long", "2003-03-03 03:03:03", "2004-04-04 04:04:04", "h"};
    const DuplicateSelection selection = select_duplicates({moved, kept});

    ASSERT_EQ(selection.groups.size(), 1u);
    EXPECT_EQ(selection.groups[0].keep_row, kept);
    ASSERT_EQ(selection.groups[0].remove_rows.size(), 1u);
    EXPECT_EQ(selection.groups[0].remove_rows[0], moved);
}

// Large groups (all the empty files of a tree share one digest) take another sorting path;
// they must order and tie-break exactly like small ones.
TEST(DuplicateSelector, LargeGroupOrdersLikeSmallOnes)
{
    std::vector<FileRecord> rows;
    for (int i = 0; i < 40; ++i) {
        char path[16];
        char modified[32];
        std::snprintf(path, sizeof path, "/e/%02d", i);
        std::snprintf(modified, sizeof modified, "2020-01-01 00:00:%02d", i % 3);
        rows.push_back(row(path, modified, "da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    }
    rows.push_back(row("/e/much-longer-name", "2030-01-01 00:00:00", rows[0].hash));

    std::vector<std::string> expected;
    for (int second = 2; second >= 0; --second) {
        for (int i = 0; i < 40; ++i) {
            if (i % 3 == second) expected.push_back(rows[static_cast<std::size_t>(i)].path);
        }
    }
    expected.push_back("/e/much-longer-name");

    const DuplicateSelection selection = select_duplicates(std::move(rows));
    EXPECT_EQ(selection.total_duplicates, 40u);
    EXPECT_EQ(group_paths(selection), std::vector<std::vector<std::string>>{expected});
}

// The report lists rows in the order the workers finished; every order of one report's rows
// keeps the same file and moves the others in the same order.
TEST(DuplicateSelector, SameChoiceWhateverTheRowOrder)
{
    std::vector<FileRecord> rows{row("/p/b", new_time, "h", "1709287200500000000"),
                                 row("/p/a", new_time, "h", "1709287200500000000"),
                                 row("/p/c", new_time, "h", "1709287200700000000"),
                                 row("/p/d", new_time, "h", "1709287200000000000"), row("/q", old_time, "h", "1")};
    std::sort(rows.begin(), rows.end(), [](const FileRecord& a, const FileRecord& b) { return a.path < b.path; });
    const std::vector<std::vector<std::string>> expected{{"/q", "/p/c", "/p/a", "/p/b", "/p/d"}};
    do {
        EXPECT_EQ(group_paths(select_duplicates(std::vector<FileRecord>(rows))), expected);
    } while (std::next_permutation(rows.begin(), rows.end(),
                                   [](const FileRecord& a, const FileRecord& b) { return a.path < b.path; }));
}

}  // namespace
