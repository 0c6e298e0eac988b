// The rename that never replaces on a file system whose renames always replace (FAT, exFAT
// and NTFS through FUSE): the new name is reserved first and only that reservation is ever
// renamed over. Run here on the temporary folder's own file system, whose rename behaves
// alike; another program's steps come in between the reservation and the rename.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "platform/PosixFileCalls.h"
#include "tests/platform/Listing.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
namespace posix = velkaro::platform::posix;
using velkaro::test::listing_of;
using velkaro::test::read_file;
using velkaro::test::TempFolder;
using velkaro::test::write_file;

namespace {

struct Intrusion {
    const char* name;
    // What another program does to the folder once the new name is reserved.
    std::function<void(const TempFolder& folder)> act;
    int error;                // 0: renamed
    const char* lead_in;      // where the refusal names what failed
    const char* at_new_name;  // the content standing at the new name afterwards, or nullptr for nothing
};

void PrintTo(const Intrusion& intrusion, std::ostream* out)
{
    *out << intrusion.name;
}

const Intrusion intrusions[] = {
    {"None", [](const TempFolder&) {}, 0, "", "moving"},
    // The reservation swapped for another program's file: that file stays, untouched.
    {"ReservationReplaced",
     [](const TempFolder& folder) {
         write_file(folder / "other", "theirs");
         fs::rename(folder.fs() / "other", folder.fs() / "new");
     },
     EEXIST, "taken by another file meanwhile", "theirs"},
    // Written into: the reservation is somebody's content now, and not removed either.
    {"ReservationWrittenTo", [](const TempFolder& folder) { write_file(folder / "new", "written"); }, EEXIST,
     "taken by another file meanwhile", "written"},
    {"ReservationRemoved", [](const TempFolder& folder) { fs::remove(folder.fs() / "new"); }, ENOENT,
     "removed meanwhile", nullptr},
    // The rename itself fails: the unused reservation goes, and the system's own reason is told.
    {"SourceGone", [](const TempFolder& folder) { fs::remove(folder.fs() / "old"); }, ENOENT,
     "the rename over the reserved name failed", nullptr},
};

class RenameOverReserved : public testing::TestWithParam<Intrusion> {};

TEST_P(RenameOverReserved, ReplacesNothingButItsOwnReservation)
{
    const Intrusion& intrusion = GetParam();
    const TempFolder folder;
    write_file(folder / "old", "moving");
    const struct timespec times[2] = {{1500000000, 250000000}, {1600000000, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "old").c_str(), times, 0), 0);
    struct stat before {};
    ASSERT_EQ(::lstat((folder / "old").c_str(), &before), 0);
    const int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    bool acted = false;
    const posix::NoReplaceRename renamed = posix::rename_over_reserved_at(fd, "old", fd, "new", [&] {
        acted = true;
        intrusion.act(folder);
    });
    ::close(fd);

    EXPECT_TRUE(acted);
    EXPECT_EQ(renamed.error, intrusion.error);
    EXPECT_FALSE(renamed.arrival_unsure);
    const std::string line = renamed.error == 0 ? std::string() : renamed.as_error().message;
    EXPECT_NE(line.find(intrusion.lead_in), std::string::npos) << line;
    if (intrusion.at_new_name == nullptr) {
        EXPECT_FALSE(fs::exists(folder.fs() / "new")) << "the reservation was left";
    } else {
        EXPECT_EQ(read_file(folder / "new"), intrusion.at_new_name);
    }
    if (renamed.error == 0) {
        struct stat after {};
        ASSERT_EQ(::lstat((folder / "new").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(listing_of(folder.path()), (std::map<std::string, std::string>{{"new", "File"}}));
    } else if (fs::exists(folder.fs() / "old")) {
        EXPECT_EQ(read_file(folder / "old"), "moving");
    }
}

INSTANTIATE_TEST_SUITE_P(Intrusions, RenameOverReserved, testing::ValuesIn(intrusions),
                         [](const testing::TestParamInfo<Intrusion>& info) { return std::string(info.param.name); });

// A name that is taken from the start is refused as taken, and nothing there changes; a
// reservation that cannot be made is refused with the system's own reason.
TEST(RenameOverReservedName, RefusesATakenNameAndTellsWhyNoReservationCanBeMade)
{
    const TempFolder folder;
    write_file(folder / "old", "moving");
    write_file(folder / "new", "someone's");
    const int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    const posix::NoReplaceRename taken = posix::rename_over_reserved_at(fd, "old", fd, "new");
    EXPECT_EQ(taken.error, EEXIST);
    EXPECT_EQ(read_file(folder / "new"), "someone's");

    const posix::NoReplaceRename no_folder = posix::rename_over_reserved_at(fd, "old", fd, "missing/new");
    EXPECT_EQ(no_folder.error, ENOENT);
    EXPECT_EQ(no_folder.as_error().message,
              "the file system renames only by replacing, and the new name could not be reserved: No such file or "
              "directory");
    ::close(fd);
    EXPECT_EQ(read_file(folder / "old"), "moving");
}

}  // namespace
