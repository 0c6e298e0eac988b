// A move to another volume, through each of the three ways in: the cleaning run's pinned
// file, the restore's folder and move_file_no_replace. The copy keeps what a rename keeps,
// and the move is all or nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/NoFollowFolder.h"
#include "platform/PinnedFile.h"
#include "tests/platform/Listing.h"
#include "tests/platform/OtherVolume.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
namespace platform = velkaro::platform;
using velkaro::Expected;
using velkaro::test::listing_of;
using velkaro::test::other_volume;
using velkaro::test::read_file;
using velkaro::test::TempFolder;
using velkaro::test::write_file;

namespace {

constexpr uid_t nobody = 65534;

// One way into the move. The destination is passed as a folder and a name, because the restore
// opens the folder first and hands over the bare name, while the other two join them with a slash.
struct Mover {
    const char* name;
    std::function<Expected<void>(const std::string& src, const std::string& folder, const std::string& name)> move;
};

void PrintTo(const Mover& mover, std::ostream* out)
{
    *out << mover.name;
}

const Mover movers[] = {
    {"CleaningRun",
     [](const std::string& src, const std::string& folder, const std::string& name) -> Expected<void> {
         platform::PinnedFile pinned;
         if (const Expected<void> opened = pinned.open(src); !opened) return opened;
         return pinned.move_to(folder + "/" + name);
     }},
    {"Restore",
     [](const std::string& src, const std::string& folder, const std::string& name) -> Expected<void> {
         platform::NoFollowFolder target;
         if (const Expected<void> opened = target.open(folder, {}, false); !opened) return opened;
         // The identity is looked up from the path just before the move and goes along with it, so
         // move_here is told which file is meant and not just its name.
         const Expected<platform::NameStatus> source = platform::name_status(src);
         if (!source) return source.error();
         return target.move_here(src, source->identity, name);
     }},
    {"MoveFileNoReplace",
     [](const std::string& src, const std::string& folder, const std::string& name) {
         return platform::move_file_no_replace(src, folder + "/" + name);
     }},
};

// A file system mounted on a fresh folder for one test: ramfs stores no extended
// attributes; a tmpfs can be made read-only once it is filled.
class Mount {
public:
    // A failed mount does not throw: mounted() is false and error() keeps the reason, so the test
    // can skip where mounting is not allowed.
    Mount(const char* type, const char* options)
    {
        mounted_ = ::mount(type, folder_.path().c_str(), type, 0, options) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~Mount()
    {
        // The unmount has to come before folder_ is destroyed, which happens after this body.
        // MNT_DETACH takes the mount out of the tree even while something still uses it.
        if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    const TempFolder& folder() const { return folder_; }
    bool make_read_only() const
    {
        return ::mount(nullptr, folder_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    TempFolder folder_;
    bool mounted_ = false;
    std::string error_;
};

// The outcome of a move made by an unprivileged user in a process of its own: "moved",
// the error's message, or nothing where no such user can be had.
std::optional<std::string> as_nobody(const std::function<Expected<void>()>& move)
{
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(channel[0]);
        // The group goes first: once the user ID is given up, the process may no longer change its
        // group. Exit code 2 makes the parent return nothing instead of an outcome.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
        const Expected<void> moved = move();
        const std::string outcome = moved ? "moved" : moved.error().message;
        // _exit ends the child without running destructors or exit handlers, so the temporary
        // folders it inherited as objects stay for the parent. A short write gives exit code 3.
        const ssize_t written = ::write(channel[1], outcome.data(), outcome.size());
        ::_exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 3);
    }
    ::close(channel[1]);
    std::string outcome;
    char buffer[256];
    // The loop ends when read returns 0, which needs the parent's own writing end closed first.
    // Reading comes before waitpid, so a child with a message larger than the pipe holds is not
    // left blocked.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        outcome.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return outcome;
}

std::string xattr_of(const std::string& path, const char* name)
{
    char value[4096];
    const ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string("<none: ") + std::strerror(errno) + ">" : std::string(value, std::size_t(size));
}

bool set_xattr(const std::string& path, const char* name, const std::string& value)
{
    return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// An access ACL in the kernel's own form: owner rw, user nobody r, group r, mask r, others none.
std::string access_acl()
{
    // Two 16-bit fields and one 32-bit field fill 8 bytes without padding, so the array can be
    // appended as raw bytes: 4 for the version plus 5 * 8 gives 44.
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    const std::uint32_t version = 2;
    // Sorted by tag, as the kernel demands. Only the named user carries an ID; the other entries
    // hold ~0u, the mark for none.
    const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 4, nobody}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
    std::string acl(reinterpret_cast<const char*>(&version), sizeof version);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return acl;
}

struct stat status_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

class CrossVolumeMove : public testing::TestWithParam<Mover> {
protected:
    void SetUp() override
    {
        const std::optional<fs::path> other = other_volume();
        // A skip in SetUp keeps the test body from running, so the bodies can use target_ without
        // checking it for null.
        if (!other) GTEST_SKIP() << "no second volume to move across";
        target_ = std::make_unique<TempFolder>(*other);
        // Open to everyone, so that the unprivileged user can create files here and a refusal has
        // to come from somewhere else.
        fs::permissions(target_->fs(), fs::perms(0777));
    }

    Expected<void> move(const std::string& src, const std::string& name) const
    {
        return GetParam().move(src, target_->path(), name);
    }

    TempFolder source_;
    std::unique_ptr<TempFolder> target_;
};

TEST_P(CrossVolumeMove, KeepsWhatARenameKeeps)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
    const std::string path = source_ / "program";
    {
        // 100 MiB with one block of data in the middle; the rest is holes.
        write_file(path, "");
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string data(4096, 'd');
        // The block lands at 52428800 and leaves a hole before it; ftruncate then extends the file
        // from 52432896 to 104857600 bytes, which makes the second hole.
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 50 << 20), ssize_t(data.size()));
        ASSERT_EQ(::ftruncate(fd, 100 << 20), 0);
        ::close(fd);
    }
    ASSERT_TRUE(set_xattr(path, "user.velkaro.origin", "camera"));
    ASSERT_TRUE(set_xattr(path, "trusted.velkaro.note", "only root reads this"));
    ASSERT_TRUE(set_xattr(path, "system.posix_acl_access", access_acl())) << std::strerror(errno);
    // chown comes before chmod because a change of owner clears the set-user-ID bit. The ACL is
    // read back further down, since chmod rewrites it: 0750 makes the owner entry rwx and the mask
    // r-x.
    ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(path.c_str(), 04750), 0);
    write_file(*target_ / "probe", "");
    if (!set_xattr(*target_ / "probe", "user.probe", "x"))
        GTEST_SKIP() << "the other volume stores no user.* attributes";
    fs::remove(target_->fs() / "probe");
    const struct stat before = status_of(path);
    const std::string acl_before = xattr_of(path, "system.posix_acl_access");

    const Expected<void> moved = move(path, "program");
    ASSERT_TRUE(moved.has_value()) << moved.error().message;

    const std::string copy = *target_ / "program";
    const struct stat after = status_of(copy);
    EXPECT_EQ(after.st_uid, nobody);
    EXPECT_EQ(after.st_gid, nobody);
    EXPECT_EQ(after.st_mode & 07777, 04750u);  // the set-user-ID bit too, now that the owner is the original's
    EXPECT_EQ(after.st_size, before.st_size);
    // st_blocks counts units of 512 bytes. One data block needs 4 KiB, so 256 KiB leaves room for
    // the file system's own overhead, while a filled copy would take 100 MiB.
    EXPECT_LE(after.st_blocks * 512, 256 * 1024) << "the holes were filled";
    EXPECT_EQ(xattr_of(copy, "user.velkaro.origin"), "camera");
    EXPECT_EQ(xattr_of(copy, "trusted.velkaro.note"), "only root reads this");
    EXPECT_EQ(xattr_of(copy, "system.posix_acl_access"), acl_before);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    const std::string content = read_file(copy);
    EXPECT_EQ(content.substr(50 << 20, 4096), std::string(4096, 'd'));
    EXPECT_EQ(content.find_first_not_of('\0'), std::size_t(50 << 20));
    EXPECT_EQ(content.find_last_not_of('\0'), std::size_t((50 << 20) + 4095));
    EXPECT_FALSE(fs::exists(path));
}

// Where something of the file cannot be kept, it stays where it is and nothing is left
// in the backup folder: least of all a set-user-ID program owned by whoever moved it.
TEST_P(CrossVolumeMove, LeavesTheFileWhereItsOwnerOrAttributesCannotBeKept)
{
    {
        SCOPED_TRACE("an unprivileged user moving a root's set-user-ID program");
        const std::string path = source_ / "tool";
        write_file(path, "#!/bin/sh\n");
        ASSERT_EQ(::chmod(path.c_str(), 04755), 0);
        // The user may take files out of this folder, so the refusal cannot come from a missing
        // right to remove the source.
        fs::permissions(source_.fs(), fs::perms(0777));
        const std::optional<std::string> outcome = as_nobody([&] { return move(path, "tool"); });
        if (!outcome) GTEST_SKIP() << "cannot switch to an unprivileged user here";
        EXPECT_NE(outcome->find("owner"), std::string::npos) << *outcome;
        EXPECT_EQ(status_of(path).st_mode & 07777, 04755u);
        EXPECT_TRUE(listing_of(target_->path()).empty());
    }
    {
        SCOPED_TRACE("a volume that stores no extended attributes");
        const Mount ramfs("ramfs", nullptr);
        if (!ramfs.mounted()) GTEST_SKIP() << "mounting a ramfs is not allowed here: " << ramfs.error();
        write_file(source_ / "plain", "no attributes");
        write_file(source_ / "tagged", "with an attribute");
        ASSERT_TRUE(set_xattr(source_ / "tagged", "user.velkaro.origin", "camera"));

        // The plain file must get through: a volume without attributes is refused only for a file
        // that has some to lose. The way is called directly because the fixture's move goes to
        // target_.
        const Expected<void> plain = GetParam().move(source_ / "plain", ramfs.folder().path(), "plain");
        EXPECT_TRUE(plain.has_value()) << plain.error().message;
        const Expected<void> tagged = GetParam().move(source_ / "tagged", ramfs.folder().path(), "tagged");
        ASSERT_FALSE(tagged.has_value());
        EXPECT_NE(tagged.error().message.find("user.velkaro.origin"), std::string::npos) << tagged.error().message;
        EXPECT_EQ(read_file(source_ / "tagged"), "with an attribute");
        EXPECT_EQ(xattr_of(source_ / "tagged", "user.velkaro.origin"), "camera");
        EXPECT_EQ(listing_of(ramfs.folder().path()), (std::map<std::string, std::string>{{"plain", "File"}}));
    }
}

// Two copies would leave restore no free place: a source that cannot go takes its copy back.
TEST_P(CrossVolumeMove, IsUndoneWhereTheSourceCannotBeRemoved)
{
    // Takes the outcome as text because one case runs in a child process and has nothing else to
    // offer. A move that went through arrives as "moved" and fails the first check.
    const auto expect_undone = [&](const std::string& outcome, const std::string& path, const std::string& content) {
        EXPECT_NE(outcome.find("taken back"), std::string::npos) << outcome;
        EXPECT_EQ(read_file(path), content);
        EXPECT_TRUE(listing_of(target_->path()).empty()) << "a copy or a temporary file was left";
    };
    {
        SCOPED_TRACE("an immutable file");
        const std::string path = source_ / "immutable";
        write_file(path, "pinned in place");
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        int flags = 0;
        // Where the file system has no such flags, or the process may not set them, the case is
        // passed over. Checks inside use EXPECT, so the old flags are put back even after a
        // failure; an immutable file could not be deleted with its folder.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            const int set = flags | FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &set) == 0) {
                const Expected<void> moved = move(path, "immutable");
                EXPECT_FALSE(moved.has_value());
                expect_undone(moved ? "moved" : moved.error().message, path, "pinned in place");
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
        }
        ::close(fd);
    }
    {
        SCOPED_TRACE("a read-only volume");
        const Mount tmpfs("tmpfs", "size=1m");
        if (tmpfs.mounted()) {
            // The file must be written before the remount. Afterwards it can still be read and
            // copied, but its name cannot be removed, which is the failure wanted.
            write_file(tmpfs.folder() / "a.txt", "on a read-only volume");
            ASSERT_TRUE(tmpfs.make_read_only());
            const Expected<void> moved = move(tmpfs.folder() / "a.txt", "a.txt");
            EXPECT_FALSE(moved.has_value());
            expect_undone(moved ? "moved" : moved.error().message, tmpfs.folder() / "a.txt", "on a read-only volume");
        }
    }
    {
        SCOPED_TRACE("an unprivileged user's own file in a folder it may not change");
        const std::string path = source_ / "theirs.txt";
        write_file(path, "readable, not removable");
        ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
        // The file is the user's own, so the copy can keep its owner, and 0755 lets the user reach
        // and read it. Removing a name needs write permission on the folder, which belongs to
        // whoever runs the test.
        fs::permissions(source_.fs(), fs::perms(0755));
        const std::optional<std::string> outcome = as_nobody([&] { return move(path, "theirs.txt"); });
        if (outcome) expect_undone(*outcome, path, "readable, not removable");
    }
}

// The way's name ends the test's name, as in
// Ways/CrossVolumeMove.KeepsWhatARenameKeeps/CleaningRun. GoogleTest takes letters, digits and
// underscores here.
INSTANTIATE_TEST_SUITE_P(Ways, CrossVolumeMove, testing::ValuesIn(movers),
                         [](const testing::TestParamInfo<Mover>& info) { return std::string(info.param.name); });

}  // namespace
