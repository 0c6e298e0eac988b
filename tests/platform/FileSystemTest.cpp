/*
 * Runs the platform layer's calls for listing, status, creating, removing, comparing and moving
 * against real entries in temporary folders, and checks the outcome on disk through
 * std::filesystem and the test helpers. The Move cases run twice through a bool parameter: once
 * with a default temporary folder as destination, once with one on another volume, and they skip
 * when there is no such volume. Pinned files follow a fixed order: open first, then move_to or
 * remove, which must refuse with Changed if the path has come to hold another file. Cases that
 * need links, a mount or a replaceable open file drop out where the system refuses these.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/FileSystem.h"
#include "platform/PinnedFile.h"
#include "tests/platform/Listing.h"
#include "tests/platform/SameFile.h"
#include "tests/platform/OtherVolume.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
namespace platform = velkaro::platform;
using velkaro::ErrorCode;
using velkaro::test::listing_of;
using velkaro::test::read_file;
using velkaro::test::same_file;
using velkaro::test::other_volume;
using velkaro::test::TempFolder;
using velkaro::test::write_file;
using platform::EntryKind;

namespace {

// Links need a privilege on Windows; where they cannot be made, the cases using them are left out.
bool make_symlink(const std::string& target, const std::string& link, bool to_folder = false)
{
    // The error_code overloads report failure instead of throwing, so a refused link becomes false
    // and the caller can leave its link cases out.
    std::error_code error;
    // Windows keeps file links and folder links apart, so the caller has to say which one it
    // wants. The target's own type cannot settle it, since some targets here do not exist.
    if (to_folder) {
        fs::create_directory_symlink(velkaro::test::fs_path(target), velkaro::test::fs_path(link), error);
    } else {
        fs::create_symlink(velkaro::test::fs_path(target), velkaro::test::fs_path(link), error);
    }
    return !error;
}

bool is_symlink(const std::string& path)
{
    // symlink_status looks at the entry itself. Plain status would follow the link and report the
    // target, so no link would ever be recognised.
    return fs::is_symlink(fs::symlink_status(velkaro::test::fs_path(path)));
}

std::string symlink_target(const std::string& path)
{
    // Gives the text stored in the link, without resolving it. The throwing overload is used, so
    // calling this on something that is no link ends the test with an exception.
    return velkaro::test::utf8_path(fs::read_symlink(velkaro::test::fs_path(path)));
}

TEST(ListDirectory, ClassifiesEveryKindOfEntryAndSkipsDotEntries)
{
    TempFolder tree;
    write_file(tree / "plain.txt", "x");
    write_file(tree / "照片 1.jpg", "y");
    fs::create_directory(tree.fs() / "sub");
    // Starts with the entries that can be made on every system. The link and pipe rows join only
    // once those entries exist, so one exact comparison at the end serves all cases.
    std::map<std::string, std::string> expected{{"plain.txt", "File"}, {"照片 1.jpg", "File"}, {"sub", "Folder"}};
    if (make_symlink(tree / "plain.txt", tree / "to_file")) {
        ASSERT_TRUE(make_symlink(tree / "sub", tree / "to_folder", true));
        ASSERT_TRUE(make_symlink(tree / "missing", tree / "dangling"));
        // Only a link that leads to a folder gets a kind of its own. A link to a file and a link
        // to nothing both count as File, so a dangling link must neither vanish from the listing
        // nor make it fail.
        expected.insert({{"to_file", "File"}, {"to_folder", "FolderLink"}, {"dangling", "File"}});
    }
#ifndef _WIN32
    // A named pipe is neither a regular file nor a folder, and is still expected as File. The
    // listing has to classify it without opening it for reading, which would block while no writer
    // is there.
    ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0600), 0);
    expected.insert({"pipe", "File"});
#endif
    // Comparing whole maps also catches surplus entries: a listed "." or ".." would make the
    // result differ.
    EXPECT_EQ(listing_of(tree.path()), expected);
}

TEST(ListDirectory, EmptyFolderGivesNoEntries)
{
    TempFolder tree;
    EXPECT_TRUE(listing_of(tree.path()).empty());
}

TEST(ListDirectory, FailsForAVanishedFolderAndForAFile)
{
    TempFolder tree;
    write_file(tree / "file", "x");

    const auto vanished = platform::list_directory(tree / "gone");
    ASSERT_FALSE(vanished.has_value());
    // A vanished folder must be told apart by its code. For the plain file below, only a failure
    // with some message is required, not a particular code.
    EXPECT_EQ(vanished.error().code, ErrorCode::NotFound);
    EXPECT_FALSE(vanished.error().message.empty());

    const auto file = platform::list_directory(tree / "file");
    ASSERT_FALSE(file.has_value());
    EXPECT_FALSE(file.error().message.empty());
}

TEST(EntryTests, TellWhatStandsAtAPath)
{
    TempFolder tree;
    write_file(tree / "file", "x");
    fs::create_directory(tree.fs() / "folder");
    struct Row {
        std::string name;
        bool exists;
        bool folder;
    };
    // "missing/below" has a missing parent as well, which systems may report with a different
    // error than a missing last part. Both must simply read as not there.
    std::vector<Row> rows{
        {"file", true, false}, {"folder", true, true}, {"missing", false, false}, {"missing/below", false, false}};
    if (make_symlink(tree / "folder", tree / "folder_link", true)) {
        ASSERT_TRUE(make_symlink(tree / "missing", tree / "dangling"));
        // The two calls treat links differently. entry_exists asks about the entry itself, so a
        // dangling link exists; is_folder follows the link, so folder_link is a folder and
        // dangling is not.
        rows.push_back({"folder_link", true, true});
        rows.push_back({"dangling", true, false});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::entry_exists(tree / row.name), row.exists);
        EXPECT_EQ(platform::is_folder(tree / row.name), row.folder);
    }
}

TEST(FileStatus, GivesTheSizeAndTheFractionOfTheModificationTime)
{
    TempFolder tree;
    write_file(tree / "file", std::string(12345, 'z'));
    const fs::file_time_type base = fs::last_write_time(tree.fs() / "file");
    // Cuts the time to a whole second, so that adding 250 ms gives a known fraction whatever
    // moment the file was written at.
    const auto whole = std::chrono::floor<std::chrono::seconds>(base);
    fs::last_write_time(tree.fs() / "file", whole + std::chrono::milliseconds(250));
    // Some C runtimes (mingw's under Wine) set whole seconds only; what they read back counts.
    const fs::file_time_type set = fs::last_write_time(tree.fs() / "file");
    // floor rounds towards the past, which keeps the fraction between 0 and 1 second even where
    // the file clock counts the present as a negative number. A plain duration_cast rounds towards
    // zero and would give a negative fraction there.
    const auto fraction =
        std::chrono::duration_cast<std::chrono::nanoseconds>(set - std::chrono::floor<std::chrono::seconds>(set));

    const auto status = platform::file_status(tree / "file");
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(status->size, 12345u);
    EXPECT_EQ(status->modified_nanoseconds, fraction.count());
#ifndef _WIN32
    // Here the fraction must really have been stored: 250 ms are 250000000 ns. Without this line,
    // a file system call that lost the fraction on both sides would pass with 0 equal to 0.
    EXPECT_EQ(status->modified_nanoseconds, 250000000);
#endif
}

TEST(FileStatus, GivesTheModificationAndChangeTimesOfTheTarget)
{
    TempFolder tree;
    write_file(tree / "file", "x");
    const auto days_400 = std::chrono::hours(24 * 400);
    fs::last_write_time(tree.fs() / "file", fs::last_write_time(tree.fs() / "file") - days_400);
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // The same 400 days in Unix seconds: 400 * 24 * 3600 = 34560000. The file was written a moment
    // ago, so its shifted time lies close to this value, and the tolerance of 120 seconds covers
    // the delay and coarse clocks.
    const std::int64_t then = now - 400 * 24 * 3600;

    std::vector<std::string> paths{tree / "file"};
    if (make_symlink(tree / "file", tree / "link")) {
        // The link itself is new. A status that failed to follow it would show a modification time
        // of now, 400 days off, and would not be regular.
        paths.push_back(tree / "link");
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const auto status = platform::file_status(path);
        ASSERT_TRUE(status.has_value()) << status.error().message;
        EXPECT_TRUE(status->is_regular);
        EXPECT_FALSE(status->is_folder);
        EXPECT_NEAR(static_cast<double>(status->modified), static_cast<double>(then), 120.0);
#ifdef _WIN32
        // The creation time; Wine reports the older of its two Unix times there.
        EXPECT_GE(status->created, then - 120);
        EXPECT_LE(status->created, now + 120);
#else
        // Setting the modification time back does not set back the change time; it renews it. So
        // this field stays near now while the modification time lies 400 days earlier.
        EXPECT_NEAR(static_cast<double>(status->created), static_cast<double>(now), 120.0);
#endif
    }

    const auto folder = platform::file_status(tree.path());
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->is_folder);
    EXPECT_FALSE(folder->is_regular);

    const auto missing = platform::file_status(tree / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
}

// The status of the entry itself: a link is no regular file there, whatever it points at.
TEST(FileStatus, OfTheEntryItselfTellsALinkFromItsTarget)
{
    TempFolder tree;
    write_file(tree / "file", std::string(77, 'z'));
    const auto file = platform::entry_status(tree / "file");
    ASSERT_TRUE(file.has_value()) << file.error().message;
    EXPECT_TRUE(file->is_regular);
    EXPECT_EQ(file->size, 77u);
    // For an entry that is no link, both calls must give the same identity, so that results of one
    // can be compared with results of the other.
    EXPECT_EQ(file->identity, platform::file_status(tree / "file")->identity);
    if (make_symlink(tree / "file", tree / "link")) {
        const auto link = platform::entry_status(tree / "link");
        ASSERT_TRUE(link.has_value()) << link.error().message;
        // Neither flag may be set for a link. A caller that tests only is_folder cannot conclude
        // that anything else is a regular file.
        EXPECT_FALSE(link->is_regular);
        EXPECT_FALSE(link->is_folder);
    }
    const auto missing = platform::entry_status(tree / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
}

// Puts a time zone in place for one test and restores the previous one afterwards.
class TimeZone {
public:
    // Changes the TZ variable of the whole process, so nothing else may read local time or the
    // environment on another thread while an object of this class lives.
    explicit TimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            // Copied into a string, because the pointer from getenv may become invalid as soon as
            // the variable is changed.
            old_ = old;
        }
        set(zone);
    }
    // Without an old value, nullptr is passed and the variable is removed again, rather than left
    // behind with an empty value.
    ~TimeZone() { set(old_ ? old_->c_str() : nullptr); }

private:
    // Sets the variable, or removes it for nullptr, and then has the C runtime read it again.
    // Without that last step, conversions could go on using the zone read earlier.
    static void set(const char* zone)
    {
#ifdef _WIN32
        // On Windows, an empty value removes the variable, so this one call serves both cases.
        _putenv_s("TZ", zone ? zone : "");
        _tzset();
#else
        if (zone) {
            ::setenv("TZ", zone, 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
#endif
    }
    // Empty when TZ was not set before, which is a different state from being set to an empty
    // text.
    std::optional<std::string> old_;
};

// One moment in Unix seconds, with the text expected for it in a zone. The zone is a POSIX TZ
// string, whose sign runs against common use: "XST-8" lies 8 hours ahead of UTC.
struct LocalTimeCase {
    const char* zone;
    std::int64_t seconds;
    const char* text;
};

// Lets GoogleTest print a failing case as zone and seconds instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const LocalTimeCase& c)
{
    return out << c.zone << " @" << c.seconds;
}

class FormatLocalTime : public testing::TestWithParam<LocalTimeCase> {};

TEST_P(FormatLocalTime, WritesLocalTimeWithZeroPaddedFields)
{
    const LocalTimeCase& c = GetParam();
    // Has to be in place before the conversion and live to the end of the test; its destructor
    // then brings back the former zone.
    const TimeZone zone(c.zone);
    const auto text = platform::format_local_time(c.seconds);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(*text, c.text);
}

// The last two cases sit on either side of a day change in the zone. 1709567999 + 28800 =
// 1709596799 is one second short of 19787 whole days, hence 23:59:59 on 4 March. 1709593689 +
// 28800 leaves 25689 seconds of the next day, which is 07:08:09. Forgetting the offset would show
// 15:59:59 for the first of them. The one-digit months, days and hours test the padding.
INSTANTIATE_TEST_SUITE_P(Zones, FormatLocalTime,
                         testing::Values(LocalTimeCase{"UTC0", 0, "1970-01-01 00:00:00"},
                                         LocalTimeCase{"UTC0", 981173106, "2001-02-03 04:05:06"},
                                         LocalTimeCase{"XST-8", 1709593689, "2024-03-05 07:08:09"},
                                         LocalTimeCase{"XST-8", 1709567999, "2024-03-04 23:59:59"}));

TEST(CreateDirectories, MakesMissingParentsAndAcceptsAnExistingFolder)
{
    TempFolder tree;
    const std::string nested = tree / "a/b/c";
    ASSERT_TRUE(platform::create_directories(nested).has_value());
    EXPECT_TRUE(fs::is_directory(tree.fs() / "a" / "b" / "c"));

    // A file inside shows that a repeated call leaves the existing folder and its content as they
    // are.
    write_file(tree / "a/b/c/keep.txt", "kept");
    EXPECT_TRUE(platform::create_directories(nested).has_value());
    // A trailing slash names the same folder and must not turn into an empty last part that makes
    // the call fail.
    EXPECT_TRUE(platform::create_directories(nested + "/").has_value());
    EXPECT_EQ(read_file(tree / "a/b/c/keep.txt"), "kept");
}

TEST(CreateDirectories, FailsWhereAFileIsInTheWayAndLeavesItAlone)
{
    TempFolder tree;
    write_file(tree / "file", "content");
    // The file stands once at the last part of the path and once in the middle. An existing entry
    // is therefore no success by itself: it has to be a folder.
    for (const std::string& path : {tree / "file", tree / "file/below"}) {
        SCOPED_TRACE(path);
        const auto made = platform::create_directories(path);
        ASSERT_FALSE(made.has_value());
        EXPECT_FALSE(made.error().message.empty());
    }
    EXPECT_EQ(read_file(tree / "file"), "content");
}

TEST(RemoveFile, DeletesAFileButNeverAFolder)
{
    TempFolder tree;
    write_file(tree / "file", "x");
    fs::create_directory(tree.fs() / "empty_folder");

    EXPECT_TRUE(platform::remove_file(tree / "file").has_value());
    EXPECT_FALSE(fs::exists(tree.fs() / "file"));

    // The folder is empty on purpose. The C library's remove deletes empty folders on POSIX
    // systems, so a full one would not show whether the call is limited to files.
    EXPECT_FALSE(platform::remove_file(tree / "empty_folder").has_value());
    EXPECT_TRUE(fs::is_directory(tree.fs() / "empty_folder"));

    // The same path a second time: removing what is already gone is an error with its own code,
    // not a silent success.
    const auto missing = platform::remove_file(tree / "file");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
}

TEST(SameFile, ComparesIdentityNotContent)
{
    TempFolder tree;
    write_file(tree / "a", "same");
    write_file(tree / "b", "same");
    // A hard link is a second name for the same file, so "a" and "hard" share one identity, while
    // "b" has equal bytes and an identity of its own.
    fs::create_hard_link(tree.fs() / "a", tree.fs() / "hard");

    EXPECT_EQ(same_file(tree / "a", tree / "hard").value(), true);
    EXPECT_EQ(same_file(tree / "a", tree / "b").value(), false);
    if (make_symlink(tree / "a", tree / "soft")) {
        // A symbolic link is compared by the file it leads to.
        EXPECT_EQ(same_file(tree / "soft", tree / "a").value(), true);
    }
    // When one side cannot be looked up, the answer is an error and not false, which would claim
    // two different files.
    EXPECT_FALSE(same_file(tree / "a", tree / "missing").has_value());
}

TEST(CurrentDirectory, IsTheProcessWorkingDirectory)
{
    const auto cwd = platform::current_directory();
    ASSERT_TRUE(cwd.has_value()) << cwd.error().message;
    EXPECT_EQ(*cwd, velkaro::test::utf8_path(fs::current_path()));
}

TEST(LongPaths, WorkBeyondTheClassicWindowsLimit)
{
    TempFolder tree;
    std::string deep = tree.path();
    // Adds five parts, 'a' to 'e', each a slash and 60 letters: 5 * 61 = 305 characters, already
    // beyond the 260 of the classic limit without the temporary folder's own path. Each single
    // part stays well under the usual 255 per name.
    for (char letter = 'a'; letter < 'f'; ++letter) {
        deep += '/' + std::string(60, letter);
    }
    ASSERT_GT(deep.size(), 300u);
    write_file(tree / "a.txt", "short");
    const std::string file = deep + "/a.txt";

    ASSERT_TRUE(platform::create_directories(deep).has_value());
    EXPECT_TRUE(platform::is_folder(deep));
    // The source path is short and the destination long, so the move has to cope with a long path
    // on one side only.
    const auto moved = platform::move_file_no_replace(tree / "a.txt", file);
    ASSERT_TRUE(moved.has_value()) << moved.error().message;
    EXPECT_TRUE(platform::entry_exists(file));
    const auto status = platform::file_status(file);
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_TRUE(status->is_regular);
    EXPECT_EQ(listing_of(deep), (std::map<std::string, std::string>{{"a.txt", "File"}}));
    EXPECT_TRUE(platform::remove_file(file).has_value());
}

// ---- Moving -------------------------------------------------------------------------

class Move : public testing::TestWithParam<bool> {
protected:
    // The destination folder: beside the source, or on another volume.
    std::unique_ptr<TempFolder> destination_folder()
    {
        // false gives a second folder in the default place for temporary folders.
        if (!GetParam()) {
            return std::make_unique<TempFolder>();
        }
        const std::optional<fs::path> other = other_volume();
        if (!other) {
            // A null pointer tells DESTINATION_OR_SKIP that this machine has no second volume.
            return nullptr;
        }
        return std::make_unique<TempFolder>(*other);
    }
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself. It expands to a declaration and an if, so it must stand as a statement of
// its own in the test body, where the declared pointer stays in scope.
#define DESTINATION_OR_SKIP(name)                                                                                      \
    const std::unique_ptr<TempFolder> name = destination_folder();                                                     \
    if (!name) {                                                                                                       \
        GTEST_SKIP() << "no second volume to move across";                                                             \
    }

TEST_P(Move, MovesContentAndKeepsTheModificationTime)
{
    TempFolder source;
    DESTINATION_OR_SKIP(target);
    const std::string content(300000, 'q');
    write_file(source / "photo.jpg", content);
    // Some 41 days back, so a destination that merely got the time of the copying cannot match by
    // chance.
    const fs::file_time_type old_time = fs::last_write_time(source.fs() / "photo.jpg") - std::chrono::hours(1000);
    fs::last_write_time(source.fs() / "photo.jpg", old_time);

    const auto moved = platform::move_file_no_replace(source / "photo.jpg", *target / "photo.jpg");
    ASSERT_TRUE(moved.has_value()) << moved.error().message;
    EXPECT_FALSE(fs::exists(source.fs() / "photo.jpg"));
    EXPECT_EQ(read_file(*target / "photo.jpg"), content);
    // A rename keeps the time by itself. Across volumes the content arrives in a new file, so the
    // time has to be carried over.
    EXPECT_EQ(fs::last_write_time(target->fs() / "photo.jpg"), old_time);
    // Nothing else is left there, such as the copy's temporary name.
    EXPECT_EQ(listing_of(target->path()), (std::map<std::string, std::string>{{"photo.jpg", "File"}}));
}

TEST_P(Move, RefusesATakenDestinationAndTouchesNeither)
{
    TempFolder source;
    DESTINATION_OR_SKIP(target);
    write_file(source / "a.txt", "source");
    write_file(*target / "file", "already there");
    fs::create_directory(target->fs() / "folder");
    std::vector<std::string> taken{"file", "folder"};
    // A check for a free name that follows links would find nothing behind this one and take the
    // name as free.
    if (make_symlink(*target / "nowhere", *target / "dangling")) {
        taken.push_back("dangling");
    }
    for (const std::string& name : taken) {
        SCOPED_TRACE(name);
        // The same source is offered for each taken name, so every refusal must leave it in place
        // for the next round.
        const auto moved = platform::move_file_no_replace(source / "a.txt", *target / name);
        ASSERT_FALSE(moved.has_value());
        EXPECT_EQ(moved.error().code, ErrorCode::AlreadyExists);
        EXPECT_FALSE(moved.error().message.empty());
        EXPECT_EQ(read_file(source / "a.txt"), "source");
    }
    EXPECT_EQ(read_file(*target / "file"), "already there");
    EXPECT_TRUE(fs::is_empty(target->fs() / "folder"));
    // Had the content been written through the dangling link, a file would now stand at the link's
    // target.
    EXPECT_FALSE(fs::exists(target->fs() / "nowhere"));
    EXPECT_EQ(listing_of(target->path()).size(), taken.size());  // no copy left under a temporary name
}

TEST_P(Move, MovesASymbolicLinkAsALink)
{
    TempFolder source;
    DESTINATION_OR_SKIP(target);
    write_file(source / "real.txt", "real");
    if (!make_symlink(source / "real.txt", source / "link.txt")) {
        GTEST_SKIP() << "symbolic links cannot be made here";
    }

    const auto moved = platform::move_file_no_replace(source / "link.txt", *target / "link.txt");
    ASSERT_TRUE(moved.has_value()) << moved.error().message;
    // Looks at the link's own entry, which must be gone from the source folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(source.fs() / "link.txt")));
    ASSERT_TRUE(is_symlink(*target / "link.txt"));
    // The link must arrive with the target it had, and real.txt must stay where it was. Following
    // the link would have moved or copied the file's content instead.
    EXPECT_EQ(symlink_target(*target / "link.txt"), source / "real.txt");
    EXPECT_EQ(read_file(source / "real.txt"), "real");
}

TEST_P(Move, FailsForAVanishedSourceOrAFolder)
{
    TempFolder source;
    DESTINATION_OR_SKIP(target);
    fs::create_directory(source.fs() / "folder");
    write_file(source / "folder/inside.txt", "inside");

    const auto vanished = platform::move_file_no_replace(source / "gone.txt", *target / "gone.txt");
    ASSERT_FALSE(vanished.has_value());
    EXPECT_EQ(vanished.error().code, ErrorCode::NotFound);

    const auto folder = platform::move_file_no_replace(source / "folder", *target / "folder");
    ASSERT_FALSE(folder.has_value());
    // The refusal is recognised by its message, which must be the system's text for EISDIR on both
    // kinds of destination, although a plain rename on one volume could move a folder.
    EXPECT_EQ(folder.error().message, std::strerror(EISDIR));
    EXPECT_EQ(read_file(source / "folder/inside.txt"), "inside");

    // Neither failure may leave anything at the destination, not even an empty file made in
    // advance.
    EXPECT_TRUE(fs::is_empty(target->fs()));
}

// A pinned file moves as the very file that was opened and read.
TEST_P(Move, PinnedFileMovesTheOpenedFileWithItsTime)
{
    TempFolder source;
    DESTINATION_OR_SKIP(target);
    const std::string content(300000, 'p');
    write_file(source / "photo.jpg", content);
    const fs::file_time_type old_time = fs::last_write_time(source.fs() / "photo.jpg") - std::chrono::hours(1000);
    fs::last_write_time(source.fs() / "photo.jpg", old_time);
    write_file(*target / "taken.jpg", "already there");

    platform::PinnedFile pinned;
    ASSERT_TRUE(pinned.open(source / "photo.jpg").has_value());
    // A refused move must not use up the pinned file: the same object, still open, is moved to a
    // free name right after.
    const auto refused = pinned.move_to(*target / "taken.jpg");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, ErrorCode::AlreadyExists);
    const auto moved = pinned.move_to(*target / "photo.jpg");
    ASSERT_TRUE(moved.has_value()) << moved.error().message;

    (void)pinned.close();
    EXPECT_FALSE(fs::exists(source.fs() / "photo.jpg"));
    // Compared inside EXPECT_TRUE so that a failure does not print 300000 characters twice; the
    // number of entries at the destination is shown instead.
    EXPECT_TRUE(read_file(*target / "photo.jpg") == content) << listing_of(target->path()).size();
    EXPECT_EQ(fs::last_write_time(target->fs() / "photo.jpg"), old_time);
    EXPECT_EQ(read_file(*target / "taken.jpg"), "already there");
    // The two are taken.jpg, which was there before, and photo.jpg.
    EXPECT_EQ(listing_of(target->path()).size(), 2u);  // no copy left under a temporary name
    EXPECT_TRUE(fs::is_empty(source.fs()));
}

// An editor's save by rename between the opening and the move: the new version stays
// where it is, and nothing arrives at the destination.
TEST_P(Move, PinnedFileReplacedSinceItWasOpenedStays)
{
    TempFolder source;
    DESTINATION_OR_SKIP(target);
    write_file(source / "doc.bin", "compared");
    platform::PinnedFile pinned;
    ASSERT_TRUE(pinned.open(source / "doc.bin").has_value());
    write_file(source / "doc.tmp", "new version");
    std::error_code refused;
    // Where the rename succeeds, the path names the new file while the pinned object still holds
    // the old one. Where it is refused, the error code records it, and the outcome below is chosen
    // by that.
    fs::rename(source.fs() / "doc.tmp", source.fs() / "doc.bin", refused);

    const auto moved = pinned.move_to(*target / "doc.bin");
    (void)pinned.close();
    if (refused) {
        // Windows keeps a file that is open in its place: the save waits, and the file
        // that was compared is the one that moves.
        ASSERT_TRUE(moved.has_value()) << moved.error().message;
        // In this branch doc.tmp could not take the name, so doc.bin still is the file that was
        // opened, and moving it is right.
        EXPECT_EQ(read_file(*target / "doc.bin"), "compared");
        return;
    }
    ASSERT_FALSE(moved.has_value());
    // Moving by path alone would have carried off the new version. The differing file behind the
    // path must be noticed and reported as Changed.
    EXPECT_EQ(moved.error().code, ErrorCode::Changed);
    EXPECT_EQ(read_file(source / "doc.bin"), "new version");
    EXPECT_TRUE(fs::is_empty(target->fs()));
}

TEST(PinnedFile, RemovesOnlyTheOpenedFile)
{
    TempFolder folder;
    write_file(folder / "plain.xlsx", "read by the run");
    platform::PinnedFile plain;
    ASSERT_TRUE(plain.open(folder / "plain.xlsx").has_value());
    // The file is removed while the object still holds it open, and its name must be gone without
    // a call to close.
    ASSERT_TRUE(plain.remove().has_value());
    EXPECT_FALSE(fs::exists(folder.fs() / "plain.xlsx"));

    write_file(folder / "report.xlsx", "read by the run");
    platform::PinnedFile replaced;
    ASSERT_TRUE(replaced.open(folder / "report.xlsx").has_value());
    write_file(folder / "newer.xlsx", "written by a newer scan");
    std::error_code held;
    fs::rename(folder.fs() / "newer.xlsx", folder.fs() / "report.xlsx", held);
    if (held) {
        GTEST_SKIP() << "a file that is open cannot be replaced here";
    }
    const auto refused = replaced.remove();
    ASSERT_FALSE(refused.has_value());
    // The path now leads to the newer file, so removing by name would delete content that was
    // never opened here.
    EXPECT_EQ(refused.error().code, ErrorCode::Changed);
    (void)replaced.close();
    EXPECT_EQ(read_file(folder / "report.xlsx"), "written by a newer scan");

    // Opening the path afresh pins the newer file, and now removal succeeds: the refusal above
    // belonged to the old object, not to the path.
    platform::PinnedFile current;
    ASSERT_TRUE(current.open(folder / "report.xlsx").has_value());
    ASSERT_TRUE(current.remove().has_value());
    EXPECT_TRUE(fs::is_empty(folder.fs()));
}

TEST(PinnedFile, RefusesALinkAsItself)
{
    TempFolder folder;
    write_file(folder / "real.txt", "real");
    if (!make_symlink(folder / "real.txt", folder / "link.txt")) {
        GTEST_SKIP() << "symbolic links cannot be made here";
    }
    platform::PinnedFile pinned;
    const auto opened = pinned.open(folder / "link.txt");
    ASSERT_FALSE(opened.has_value());
    // The target is an ordinary file, so only an open that examines the link itself can give this
    // code.
    EXPECT_EQ(opened.error().code, ErrorCode::IsLink);
}

#ifdef _WIN32

// A file another program holds open for writing is being saved: it is not taken. And while
// it is held to be moved, nobody may open it for writing.
TEST(PinnedFile, TakesNoFileOpenForWritingAndLetsNobodyWriteItWhileHeld)
{
    TempFolder folder;
    const std::string path = folder / "copy.bin";
    write_file(path, "twin");
    const std::wstring wide = velkaro::test::fs_path(path).wstring();
    const auto open_for_writing = [&wide] {
        // Shares reading, writing and deleting, so that this handle puts no limits on others. A
        // refusal can then only come from the write access it holds or from what the pinned file
        // allows.
        return CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };

    const HANDLE writer = open_for_writing();
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    platform::PinnedFile pinned;
    const auto refused = pinned.open(path);
    // Closed before the assertion, which may leave the test at once. The handle would otherwise
    // leak, and the second open further down needs the writer gone.
    CloseHandle(writer);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, ErrorCode::Busy);

    // The same object can be opened again after a refusal.
    ASSERT_TRUE(pinned.open(path).has_value());
    const HANDLE late_writer = open_for_writing();
    EXPECT_EQ(late_writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Reached with a valid handle only if the expectation above failed; EXPECT_EQ lets the test go
    // on, so the handle still has to be closed.
    if (late_writer != INVALID_HANDLE_VALUE) CloseHandle(late_writer);
    EXPECT_TRUE(pinned.times_show_writes()) << "the test folder's volume is taken for FAT";
}

#endif

// Names the two runs by their parameter, so a report shows "AcrossVolumes" rather than an index
// for the run with the other volume.
INSTANTIATE_TEST_SUITE_P(Volumes, Move, testing::Values(false, true), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "AcrossVolumes" : "SameVolume";
});

#ifndef _WIN32

// A tmpfs of 1 MiB mounted for one test, so that a copy into it runs out of space.
class SmallVolume {
public:
    // Mounting usually needs special rights. The result is kept instead of failing here, because a
    // constructor cannot skip the test that uses it.
    SmallVolume() : folder_() { mounted_ = ::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, "size=1m") == 0; }
    // Runs before folder_ is destroyed, so the mount is gone by the time the temporary folder
    // itself is cleaned up. MNT_DETACH takes it out of the tree at once, even if something still
    // uses it.
    ~SmallVolume()
    {
        if (mounted_) {
            ::umount2(folder_.path().c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    const TempFolder& folder() const { return folder_; }

private:
    // The mount point: while mounted, paths below it lie on the small volume and not on the one
    // that holds the folder.
    TempFolder folder_;
    bool mounted_ = false;
};

TEST(MoveAcrossVolumes, CopyThatRunsOutOfSpaceIsRemovedAndTheSourceStays)
{
    TempFolder source;
    const SmallVolume small;
    if (!small.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << std::strerror(errno);
    }
    // Twice the size of the volume, so the copy starts and then fails on the way.
    std::string content(2 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        // i * 7 alone repeats every 256 bytes and would make all blocks of 4096 alike. Adding i /
        // 4096 shifts each block by one: byte 0 is 0, while byte 4096 is 28672 + 1, which is 1
        // modulo 256. A block lost or put in its neighbour's place would thus show in the
        // comparison.
        content[i] = static_cast<char>(i * 7 + i / 4096);
    }
    write_file(source / "big.bin", content);

    const auto moved = platform::move_file_no_replace(source / "big.bin", small.folder() / "big.bin");
    ASSERT_FALSE(moved.has_value());
    // The cause from the failed write has to reach the caller; the clean-up of the partial copy
    // must not replace it with an error or a success of its own.
    EXPECT_EQ(moved.error().message, std::strerror(ENOSPC));
    EXPECT_EQ(read_file(source / "big.bin"), content);
    // The half-written copy must be gone, under its final name as well as under any temporary one.
    EXPECT_TRUE(fs::is_empty(small.folder().fs()));
}

#endif

}  // namespace
