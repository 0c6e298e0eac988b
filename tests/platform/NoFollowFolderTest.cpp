// Walking to a folder one name at a time without following a link, and moving a checked
// file into it without replacing anything, on the same volume and across volumes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/NoFollowFolder.h"
#include "platform/PathRules.h"
#include "platform/TimedFile.h"
#include "tests/platform/Listing.h"
#include "tests/platform/OtherVolume.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
namespace platform = velkaro::platform;
using platform::NameStatus;
using platform::NoFollowFolder;
using velkaro::ErrorCode;
using velkaro::test::listing_of;
using velkaro::test::read_file;
using velkaro::test::other_volume;
using velkaro::test::TempFolder;
using velkaro::test::write_file;

namespace {

// Gives Missing when the status call itself fails, so that a test can go on. The expectation has
// already recorded the failure by then, so a caller that expects Missing does not pass by mistake.
NameStatus::Kind kind_at(const NoFollowFolder& folder, const std::string& name)
{
    const velkaro::Expected<NameStatus> status = folder.status(name);
    EXPECT_TRUE(status.has_value()) << (status ? "" : status.error().message);
    return status ? status->kind : NameStatus::Kind::Missing;
}

TEST(NoFollowFolder, OpensNameByNameAndMakesMissingFoldersOnlyWhenAsked)
{
    TempFolder tmp;
    // Has to come before the next line: create_directory makes only the last name of a path and
    // needs "a" to be there.
    write_file(tmp / "a/file.txt", "abc");
    fs::create_directory(tmp.fs() / "a/sub");

    NoFollowFolder folder;
    const auto stopped = folder.open(tmp.path(), {"a", "b", "c"}, false);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().code, ErrorCode::NotFound);
    // Depth counts the names entered before the stop: "a" was entered, "b" was missing, so it is
    // 1, and "c" was not reached.
    EXPECT_EQ(folder.depth(), 1u);
    EXPECT_FALSE(folder.stopped_at_link());
    EXPECT_FALSE(fs::exists(tmp.fs() / "a/b"));

    const auto made = folder.open(tmp.path(), {"a", "b", "c"}, true);
    ASSERT_TRUE(made.has_value()) << made.error().message;
    // Only "b" and "c" were made, since "a" was there already, while depth counts all three names.
    // The same object is opened again here, and both counts describe the latest open.
    EXPECT_EQ(folder.created(), 2u);
    EXPECT_EQ(folder.depth(), 3u);
    EXPECT_TRUE(fs::is_directory(tmp.fs() / "a/b/c"));
    const platform::PathRules rules = platform::PathRules::native();
    EXPECT_EQ(folder.path(), rules.join(rules.join(rules.join(tmp.path(), "a"), "b"), "c"));

    ASSERT_TRUE(folder.open(tmp.path(), {"a"}, true).has_value());
    // Asking for missing folders to be made counts nothing when every name exists; the 2 from the
    // previous open is gone as well.
    EXPECT_EQ(folder.created(), 0u);
    EXPECT_EQ(kind_at(folder, "missing"), NameStatus::Kind::Missing);
    EXPECT_EQ(kind_at(folder, "sub"), NameStatus::Kind::Other);
    const velkaro::Expected<NameStatus> file = folder.status("file.txt");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->kind, NameStatus::Kind::File);
    EXPECT_EQ(file->size, 3u);
    const velkaro::Expected<platform::FileStatus> followed = platform::file_status(tmp / "a/file.txt");
    ASSERT_TRUE(followed.has_value());
    // The identity found through the open folder equals the one found by path. Callers depend on
    // this when they check a file in one way and hand its identity to another call.
    EXPECT_TRUE(file->identity == followed->identity);
    // Only single names: never a way up or a path of its own.
    EXPECT_FALSE(folder.status("..").has_value());
    // Both lists are refused although "a" and "a/sub" exist and making folders is allowed, so the
    // refusal comes from the form of the name and not from what is on disk.
    EXPECT_FALSE(folder.open(tmp.path(), {"a", ".."}, true).has_value());
    EXPECT_FALSE(folder.open(tmp.path(), {"a/sub"}, true).has_value());
}

TEST(NoFollowFolder, FailsWhereAFileIsInTheWayAndLeavesIt)
{
    TempFolder tmp;
    write_file(tmp / "blocker", "a file");
    NoFollowFolder folder;
    const auto opened = folder.open(tmp.path(), {"blocker", "x"}, true);
    ASSERT_FALSE(opened.has_value());
    EXPECT_FALSE(folder.stopped_at_link());
    // The very first name could not be entered, so depth stays 0. Together with the link flag
    // being false, this tells a file in the way from a link in the way.
    EXPECT_EQ(folder.depth(), 0u);
    EXPECT_EQ(read_file(tmp / "blocker"), "a file");
}

// A link to a folder on the way is refused at that name, whether it leads to a folder
// that exists or to none, and nothing is made behind it.
TEST(NoFollowFolder, RefusesALinkOnTheWayAndMakesNothingBehindIt)
{
    TempFolder tmp;
    std::string root;
    std::string target;
#ifdef _WIN32
    // A Windows program under Wine cannot make a link; the test script lays one out.
    const char* links = std::getenv("VELKARO_TEST_UNIX_FOLDER_LINKS");
    // Skipping leaves the test body at once, so the null pointer does not reach the string
    // assignment below.
    if (links == nullptr) {
        GTEST_SKIP() << "no folder link to walk into here";
    }
    root = links;
    target = root + "\\target";
#else
    root = tmp.path();
    target = tmp / "target";
    fs::create_directory(velkaro::test::fs_path(target));
    fs::create_directory_symlink(velkaro::test::fs_path(target), tmp.fs() / "link");
    // The target "nowhere" is never created, so this link dangles. A walk that followed it while
    // making folders could bring "nowhere" into being, which the last check of this test rules
    // out.
    fs::create_directory_symlink(tmp.fs() / "nowhere", tmp.fs() / "dangling");
#endif
    NoFollowFolder folder;
    const auto opened = folder.open(root, {"link", "new", "deeper"}, true);
    ASSERT_FALSE(opened.has_value());
    EXPECT_TRUE(folder.stopped_at_link());
    EXPECT_EQ(folder.depth(), 0u);
    EXPECT_EQ(folder.created(), 0u);
    EXPECT_FALSE(fs::exists(velkaro::test::fs_path(target) / "new"));
    // An empty list of names opens the root itself. This is needed to ask about "link" as an entry
    // of the root, since the walk through it was refused.
    ASSERT_TRUE(folder.open(root, {}, false).has_value());
    EXPECT_EQ(kind_at(folder, "link"), NameStatus::Kind::Link);
#ifndef _WIN32
    const auto dangling = folder.open(root, {"dangling", "x"}, true);
    ASSERT_FALSE(dangling.has_value());
    EXPECT_TRUE(folder.stopped_at_link());
    EXPECT_FALSE(fs::exists(tmp.fs() / "nowhere"));
#endif
}

// ---- Moving into the folder ---------------------------------------------------------

class MoveHere : public testing::TestWithParam<bool> {
protected:
    // The parameter chooses where the target lies: false puts it in the default temporary place,
    // true on a second volume, where a rename cannot work and the bytes must be copied. Without a
    // second volume the test is skipped before its body runs. The folder "new" is made and left
    // open as the destination of each move.
    void SetUp() override
    {
        if (GetParam()) {
            const std::optional<fs::path> other = other_volume();
            if (!other) {
                GTEST_SKIP() << "no second volume to move across";
            }
            target_ = std::make_unique<TempFolder>(*other);
        } else {
            target_ = std::make_unique<TempFolder>();
        }
        ASSERT_TRUE(folder_.open(target_->path(), {"new"}, true).has_value());
    }

    // Takes the identity that move_here later compares with what it finds at the source. If the
    // path is not a plain file, the test is marked as failed but continues, with a default
    // identity when there is no status at all.
    platform::FileIdentity identity_of(const std::string& path)
    {
        const velkaro::Expected<NameStatus> status = platform::name_status(path);
        EXPECT_TRUE(status.has_value() && status->kind == NameStatus::Kind::File) << path;
        return status ? status->identity : platform::FileIdentity{};
    }

    TempFolder source_;
    std::unique_ptr<TempFolder> target_;
    // Members are destroyed in reverse order, so this one goes before target_, whose folder it has
    // open. Keep it declared last.
    NoFollowFolder folder_;
};

TEST_P(MoveHere, MovesTheCheckedFileWithItsTime)
{
    const std::string content(300000, 'q');
    write_file(source_ / "photo.jpg", content);
    // A copy made during the test would carry the present time. A stamp 1000 hours back, nearly 42
    // days, shows that the time was carried over.
    const fs::file_time_type old_time = fs::last_write_time(source_.fs() / "photo.jpg") - std::chrono::hours(1000);
    fs::last_write_time(source_.fs() / "photo.jpg", old_time);

    const auto moved = folder_.move_here(source_ / "photo.jpg", identity_of(source_ / "photo.jpg"), "back.jpg");
    ASSERT_TRUE(moved.has_value()) << moved.error().message;
    EXPECT_FALSE(fs::exists(source_.fs() / "photo.jpg"));
    EXPECT_EQ(read_file(*target_ / "new/back.jpg"), content);
    EXPECT_EQ(fs::last_write_time(target_->fs() / "new/back.jpg"), old_time);
    // Nothing else is left there, such as the copy's temporary name.
    EXPECT_EQ(listing_of(*target_ / "new"), (std::map<std::string, std::string>{{"back.jpg", "File"}}));
}

TEST_P(MoveHere, RefusesATakenNameAndAnotherFileThanTheOneChecked)
{
    write_file(source_ / "a.txt", "source");
    write_file(source_ / "other.txt", "other");
    write_file(*target_ / "new/taken.txt", "already there");

    const auto taken = folder_.move_here(source_ / "a.txt", identity_of(source_ / "a.txt"), "taken.txt");
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().code, ErrorCode::AlreadyExists);
    EXPECT_EQ(read_file(source_ / "a.txt"), "source");
    EXPECT_EQ(read_file(*target_ / "new/taken.txt"), "already there");

    // The identity of other.txt is passed with the path of a.txt, as if the file had been swapped
    // between the check and the move. The name free.txt is not taken, so only the mismatch can
    // cause the refusal.
    const auto replaced = folder_.move_here(source_ / "a.txt", identity_of(source_ / "other.txt"), "free.txt");
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(read_file(source_ / "a.txt"), "source");
    EXPECT_FALSE(fs::exists(target_->fs() / "new/free.txt"));

    const auto vanished = folder_.move_here(source_ / "gone.txt", identity_of(source_ / "a.txt"), "free.txt");
    ASSERT_FALSE(vanished.has_value());
    // One listing covers all three refused moves: neither free.txt nor a leftover temporary copy
    // may stand beside taken.txt.
    EXPECT_EQ(listing_of(*target_ / "new"), (std::map<std::string, std::string>{{"taken.txt", "File"}}));
}

TEST_P(MoveHere, RefusesALinkInPlaceOfTheFile)
{
    write_file(source_ / "real.txt", "real");
    std::error_code error;
    fs::create_symlink(source_.fs() / "real.txt", source_.fs() / "link.txt", error);
    if (error) {
        GTEST_SKIP() << "symbolic links cannot be made here";
    }
    // The identity given is that of the link's target, so a move that followed the link would find
    // a match and go ahead. The refusal must therefore come from the link itself.
    const auto moved = folder_.move_here(source_ / "link.txt", identity_of(source_ / "real.txt"), "x.txt");
    ASSERT_FALSE(moved.has_value());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(source_.fs() / "link.txt")));
    EXPECT_EQ(read_file(source_ / "real.txt"), "real");
    EXPECT_TRUE(listing_of(*target_ / "new").empty());
}

// Each test above runs once per value, and the function turns the value into a readable suffix,
// such as SameVolume for false.
INSTANTIATE_TEST_SUITE_P(Volumes, MoveHere, testing::Values(false, true), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("AcrossVolumes") : std::string("SameVolume");
});

}  // namespace

namespace {

// A file's time is set through the open file that was read, also once reading has closed it.
TEST(TimedFile, SetsTheModificationTimeOfTheFileItRead)
{
    TempFolder tmp;
    write_file(tmp / "a.txt", "abc");
    NoFollowFolder folder;
    ASSERT_TRUE(folder.open(tmp.path(), {}, false).has_value());
    platform::TimedFile file;
    const auto opened = file.open_in_folder(folder, "a.txt");
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    char content[8];
    const velkaro::Expected<std::size_t> got = file.read(content, sizeof content);
    ASSERT_TRUE(got.has_value() && *got == 3u);
    // Closing comes before the time is set on purpose: set_modified has to work after reading has
    // ended.
    ASSERT_TRUE(file.close().has_value());
    const auto set = file.set_modified(1623717007, 123456789);
    ASSERT_TRUE(set.has_value()) << set.error().message;
    // The time is read back by path, independently of the object that set it.
    const velkaro::Expected<platform::FileStatus> status = platform::file_status(tmp / "a.txt");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->modified, 1623717007);
#ifdef _WIN32
    // In whole steps of 100 ns, 123456789 becomes 1234567 steps, and the last 89 ns are dropped.
    EXPECT_EQ(status->modified_nanoseconds, 123456700);  // Windows keeps 100 ns
#else
    EXPECT_EQ(status->modified_nanoseconds, 123456789);
#endif
    EXPECT_FALSE(platform::TimedFile().open_in_folder(folder, "missing.txt").has_value());
}

}  // namespace
