#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "clean/BackupMove.h"
#include "platform/PathRules.h"
#include "tests/support/TempFolder.h"

using velkaro::clean::BackupMove;
using velkaro::Error;
using velkaro::ErrorCode;
using velkaro::Expected;
using velkaro::platform::PathRules;
using velkaro::test::read_file;
using velkaro::test::write_file;

namespace {

// A backup folder in memory, where another program may create an entry just before our move.
struct FakeFolder {
    std::set<std::string> entries;
    std::set<std::string> raced;  // taken by someone else the moment we try to move there
    std::vector<std::string> attempts;
    Error failure;  // any other failure of the move, when its message is not empty

    // Both callbacks hold a pointer to this folder, so it must outlive the mover and stay at its
    // address.
    BackupMove mover()
    {
        return BackupMove(
            PathRules::posix(), [this](const std::string& path) { return entries.count(path) != 0; },
            [this](const std::string&, const std::string& dest) -> Expected<void> {
                attempts.push_back(dest);
                if (!failure.message.empty()) return failure;
                // The rival's entry goes in before the check below, so this attempt fails and the
                // next search finds the name taken.
                if (raced.count(dest) != 0) entries.insert(dest);
                if (entries.count(dest) != 0) return Error{ErrorCode::AlreadyExists, "File exists"};
                entries.insert(dest);
                return {};
            });
    }
};

TEST(BackupMove, MovesUnderOwnNameAndNumbersOnlyWhenTaken)
{
    FakeFolder bak;
    const BackupMove mover = bak.mover();

    EXPECT_EQ(mover.move("/src/one/a.txt", "/bak").value(), "/bak/a.txt");
    EXPECT_EQ(mover.move("/src/two/a.txt", "/bak").value(), "/bak/a_1.txt");
    EXPECT_EQ(bak.attempts, (std::vector<std::string>{"/bak/a.txt", "/bak/a_1.txt"}));
}

TEST(BackupMove, NameTakenBeforeTheMoveIsSearchedAgain)
{
    FakeFolder bak;
    bak.entries = {"/bak/a.txt", "/bak/a_2.txt"};
    bak.raced = {"/bak/a_1.txt", "/bak/a_3.txt"};

    // a.txt is taken, so a_1 is tried and lost; a_2 is taken, a_3 is lost too, and a_4 succeeds.
    const Expected<std::string> moved = bak.mover().move("/src/a.txt", "/bak");

    ASSERT_TRUE(moved);
    EXPECT_EQ(moved.value(), "/bak/a_4.txt");
    EXPECT_EQ(bak.attempts, (std::vector<std::string>{"/bak/a_1.txt", "/bak/a_3.txt", "/bak/a_4.txt"}));
}

TEST(BackupMove, GivesUpWhenEveryTargetIsRefused)
{
    FakeFolder bak;
    // The lookup finds each name free while the move refuses it, so only the attempt limit ends
    // the search.
    const BackupMove mover(
        PathRules::posix(), [](const std::string&) { return false; },
        [&bak](const std::string&, const std::string& dest) -> Expected<void> {
            bak.attempts.push_back(dest);
            return Error{ErrorCode::AlreadyExists, "File exists"};
        });

    const Expected<std::string> moved = mover.move("/src/a.txt", "/bak");

    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code, ErrorCode::AlreadyExists);
    EXPECT_EQ(moved.error().message, "File exists");
    EXPECT_EQ(bak.attempts.size(), static_cast<std::size_t>(BackupMove::max_attempts));
}

TEST(BackupMove, OtherFailureIsNotRetried)
{
    FakeFolder bak;
    bak.failure = Error{ErrorCode::NotFound, "No such file or directory"};

    const Expected<std::string> moved = bak.mover().move("/src/gone.txt", "/bak");

    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().message, "No such file or directory");
    EXPECT_EQ(bak.attempts, std::vector<std::string>{"/bak/gone.txt"});
}

}  // namespace

namespace {

// A Chinese name of 255 UTF-8 bytes, taken in the backup folder: its numbered name must
// fit the folder as its volume counts. Under Wine the folder is a Linux one that the volume
// says counts UTF-16 units, though it takes no more than 255 bytes.
TEST(BackupMove, LongestChineseNameTakenGetsANumberedNameThatFits)
{
    velkaro::test::TempFolder tmp;
    std::string name;
    for (int i = 0; i < 85; ++i) name += "名";
    const std::string bak = tmp / "bak";
    write_file(tmp / ("bak/" + name), "old");
    write_file(tmp / ("tree/" + name), "new");

    const PathRules rules = PathRules::native();
    const Expected<std::string> moved = BackupMove(rules).move(tmp / ("tree/" + name), bak);
    ASSERT_TRUE(moved) << moved.error().message;
    const std::string given = rules.base_name(*moved);
    EXPECT_EQ(given.substr(given.size() - 2), "_1");
    EXPECT_EQ(given.substr(0, 3), "名");
    EXPECT_EQ(read_file(*moved), "new");
    EXPECT_EQ(read_file(tmp / ("bak/" + name)), "old");
    EXPECT_FALSE(std::filesystem::exists(velkaro::test::fs_path(tmp / ("tree/" + name))));
}

}  // namespace
