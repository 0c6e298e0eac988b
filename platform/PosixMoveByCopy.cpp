#ifndef _WIN32

#include "platform/PosixMoveByCopy.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/IncompleteCopy.h"
#include "platform/OwnedHandle.h"
#include "platform/PosixFileCalls.h"
#include "platform/SystemError.h"
#include "platform/Utf8.h"

namespace velkaro::platform::posix {

namespace {

constexpr std::size_t block_size = 128 * 1024;

Expected<void> write_all_at(int fd, const char* data, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return {};
}

// The bytes from start up to end (or up to the end of the file, should it have shrunk),
// written at the same offsets.
Expected<void> copy_range(int from, int to, off_t start, off_t end, char* block)
{
    for (off_t offset = start; offset < end;) {
        const auto wanted = static_cast<std::size_t>(std::min<off_t>(end - offset, block_size));
        const ssize_t got = ::pread(from, block, wanted, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        if (got == 0) break;
        const Expected<void> written = write_all_at(to, block, static_cast<std::size_t>(got), offset);
        if (!written) return written;
        offset += got;
    }
    return {};
}

// The content, its holes left holes: a sparse file of 100 MiB with 4 KiB of data takes
// 4 KiB in the backup folder too, as it did where it was.
Expected<void> copy_content(int from, int to)
{
    const std::unique_ptr<char[]> block(new char[block_size]);
    off_t offset = 0;
    for (;;) {
        const off_t data = ::lseek(from, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // nothing but a hole up to the end
            if (offset == 0) {
                // A file system that cannot tell its holes (fusefat answers EPERM): all of it
                // is data, and reading it tells of any real fault.
                const off_t end = ::lseek(from, 0, SEEK_END);
                if (end < 0) return errno_error(errno);
                const Expected<void> copied = copy_range(from, to, 0, end, block.get());
                if (!copied) return copied;
                break;
            }
            return errno_error(errno);
        }
        const off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0) return errno_error(errno);
        const Expected<void> copied = copy_range(from, to, data, hole, block.get());
        if (!copied) return copied;
        offset = hole;
    }
    // A hole at the end is only a length; fusefat cannot set one, so it is set only where needed.
    struct stat now {};
    struct stat written {};
    if (::fstat(from, &now) != 0 || ::fstat(to, &written) != 0) return errno_error(errno);
    if (written.st_size != now.st_size && ::ftruncate(to, now.st_size) != 0) return errno_error(errno);
    return {};
}

// Whether the copy's file system has no permissions of its own to set, as FAT, exFAT and
// NTFS through FUSE show every file with the mode their mount gives: changing the mode of
// the new copy, which its creator always may, fails as not supported or changes nothing.
// The copy's owner there is the mount's too.
bool has_fixed_permissions(int to)
{
    struct stat before {};
    if (::fstat(to, &before) != 0) return false;
    const mode_t probe = (before.st_mode & 07777) ^ 0200;
    if (::fchmod(to, probe) != 0) return means_unsupported(errno);
    struct stat after {};
    return ::fstat(to, &after) == 0 && (after.st_mode & 07777) == (before.st_mode & 07777);
}

// Owner and group before the permissions: a set-ID bit is only ever set on a copy that
// already has the original's owner and group.
Expected<void> keep_owner(int to, const struct stat& source_status, bool fixed_permissions)
{
    struct stat copy {};
    if (::fstat(to, &copy) != 0) return errno_error(errno);
    if (copy.st_uid == source_status.st_uid && copy.st_gid == source_status.st_gid) return {};
    if (::fchown(to, source_status.st_uid, source_status.st_gid) != 0 && !fixed_permissions) {
        return errno_error(errno, "the file's owner and group could not be kept: ");
    }
    return {};
}

#ifdef __linux__

// A list or value of unknown length, asked for its size first and again while it grows:
// 0, or the errno of the refusal.
template <typename Call>
int read_sized(Call call, std::vector<char>& buffer)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) return errno;
        buffer.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : call(buffer.data(), buffer.size());
        if (got >= 0) {
            buffer.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) return errno;
    }
    return ERANGE;
}

// Every extended attribute of the source, POSIX ACLs among them (system.posix_acl_access).
// Set after the owner, since a change of owner clears file capabilities.
Expected<void> keep_extended_attributes(int from, int to)
{
    std::vector<char> names;
    if (const int error =
            read_sized([from](char* buffer, std::size_t size) { return ::flistxattr(from, buffer, size); }, names);
        error != 0) {
        // A file system without extended attributes (fusefat: ENOSYS): the source has none to keep.
        if (means_unsupported(error)) return {};
        return errno_error(error, "the file's extended attributes could not be read: ");
    }
    std::vector<char> value;
    std::vector<char> there;
    for (std::size_t start = 0; start < names.size();) {
        const std::string name(names.data() + start);
        start += name.size() + 1;
        if (name.empty()) continue;
        const auto read_from = [&name](int fd) {
            return [fd, &name](char* buffer, std::size_t size) { return ::fgetxattr(fd, name.c_str(), buffer, size); };
        };
        if (const int error = read_sized(read_from(from), value); error != 0) {
            if (error == ENODATA) continue;  // removed since it was listed
            return errno_error(error, "the extended attribute " + shown_path(name) + " could not be read: ");
        }
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0) continue;
        const int error = errno;
        // One the copy already has as it is, such as a security label its folder gives it.
        if (read_sized(read_from(to), there) == 0 && there == value) continue;
        return errno_error(error, "the extended attribute " + shown_path(name) + " could not be kept: ");
    }
    return {};
}

#else

Expected<void> keep_extended_attributes(int, int)
{
    return {};
}

#endif

Expected<void> keep_permissions(int to, const struct stat& source_status, bool fixed_permissions)
{
    if (fixed_permissions) return {};
    const mode_t wanted = source_status.st_mode & 07777;
    if (::fchmod(to, wanted) != 0) return errno_error(errno, "the file's permissions could not be kept: ");
    // The system may drop a set-ID bit silently, or a file system store other bits than asked.
    struct stat copy {};
    if (::fstat(to, &copy) != 0) return errno_error(errno);
    if ((copy.st_mode & 07777) != wanted) return errno_error(EPERM, "the file's permissions could not be kept: ");
    return {};
}

// Everything after the exclusive creation of the copy (private to its owner until its
// permissions are set, last): all that a rename would keep, and all of it flushed to disk.
// A file system whose mount fixes owner and permissions gives the copy those, as it gave
// every file there, the original among them where it came from there.
Expected<void> fill_copy(int from, int to, const struct stat& source_status)
{
    Expected<void> done = copy_content(from, to);
    const bool fixed_permissions = done && has_fixed_permissions(to);
    if (done) done = keep_owner(to, source_status, fixed_permissions);
    if (done) done = keep_extended_attributes(from, to);
    if (done) done = keep_permissions(to, source_status, fixed_permissions);
    if (!done) return done;
    const struct timespec times[2] = {source_status.st_atim, source_status.st_mtim};
    if (::futimens(to, times) != 0 || ::fsync(to) != 0) return errno_error(errno);
    return {};
}

// Removes the copy this move made and named, and only it: it first takes a private name,
// where nobody else renames it, and goes only once it is certain to be that copy.
bool withdraw_copy(int folder, const std::string& name, const FileIdentity& copy)
{
    std::string leaving;
    NoReplaceRename renamed;
    renamed.error = EEXIST;
    constexpr int max_attempts = 100;
    for (int attempt = 0; attempt < max_attempts && renamed.error == EEXIST; ++attempt) {
        leaving = incomplete_copy_name(static_cast<unsigned long>(::getpid()), attempt);
        renamed = rename_no_replace_at(folder, name.c_str(), folder, leaving.c_str());
    }
    if (!renamed.renamed()) return false;
    struct stat status {};
    if (::fstatat(folder, leaving.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !(identity_of(status) == copy)
        || ::unlinkat(folder, leaving.c_str(), 0) != 0) {
        (void)rename_no_replace_at(folder, leaving.c_str(), folder, name.c_str());
        return false;
    }
    (void)sync_folder(folder);
    return true;
}

}  // namespace

Expected<void> move_by_copy(int from, const struct stat& source_status, int to_folder, const std::string& name,
                            const MoveByCopySteps& steps)
{
    // Filled under a name no backup has, so that a copy cut off by a crash or a kill is
    // never taken for a complete one; only this process ever removes it.
    std::string temp;
    OwnedHandle copy;
    constexpr int max_attempts = 100;
    for (int attempt = 0; attempt < max_attempts && !copy.is_open(); ++attempt) {
        temp = incomplete_copy_name(static_cast<unsigned long>(::getpid()), attempt);
        copy.reset(
            ::openat(to_folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
        if (!copy.is_open() && errno != EEXIST) return errno_error(errno);
    }
    if (!copy.is_open()) return errno_error(EEXIST);

    Expected<void> filled;
    try {
        filled = fill_copy(from, copy.get(), source_status);
    } catch (...) {
        // Out of memory part way: the incomplete copy goes, and the caller hears why.
        ::unlinkat(to_folder, temp.c_str(), 0);
        throw;
    }
    struct stat copy_status {};
    if (filled && ::fstat(copy.get(), &copy_status) != 0) filled = errno_error(errno);
    const Expected<void> closed = copy.close();  // also on failure: an open copy keeps its space
    if (filled && !closed) filled = closed;
    if (filled && steps.before_naming) filled = steps.before_naming();
    if (!filled) {
        ::unlinkat(to_folder, temp.c_str(), 0);  // our own incomplete copy, created exclusively above
        return filled;
    }
    const NoReplaceRename named = rename_no_replace_at(to_folder, temp.c_str(), to_folder, name.c_str());
    if (!named.renamed()) {
        ::unlinkat(to_folder, temp.c_str(), 0);
        return named.as_error();
    }
    // Gone on from its name at once: wherever it went, the source stays and is the file.
    if (named.arrival_unsure) return named.as_error();
    const FileIdentity placed = identity_of(copy_status);

    // The copy's name is on disk before the source goes.
    const Expected<void> synced = sync_folder(to_folder);
    if (!synced) {
        if (withdraw_copy(to_folder, name, placed)) return synced;
        return make_error("copied, but the copy could not be made durable: " + synced.error().message);
    }
    const Expected<void> removed = steps.remove_source();
    if (removed) return {};
    // Two copies would leave restore nowhere to put the backup: the move is undone instead.
    if (steps.source_stays() && withdraw_copy(to_folder, name, placed)) {
        if (removed.error().code == ErrorCode::Changed) return removed;
        return make_error("the source could not be removed, so its copy was taken back: " + removed.error().message);
    }
    return make_error("copied, but the source could not be removed: " + removed.error().message);
}

Expected<void> move_path_by_copy(const std::string& src, const std::optional<FileIdentity>& expected, int to_folder,
                                 const std::string& name)
{
    const OwnedHandle from(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (!from.is_open()) return last_error();
    struct stat source_status {};
    if (::fstat(from.get(), &source_status) != 0) return last_error();
    if (!S_ISREG(source_status.st_mode)) return not_a_regular_file_error();  // replaced since it was looked at
    const FileIdentity copied = identity_of(source_status);
    if (expected && !(copied == *expected)) return make_error("the file was replaced since it was checked");
    const auto source_is_the_copied_file = [&src, &copied] { return still_names(src, copied); };
    MoveByCopySteps steps;
    steps.remove_source = [&] {
        if (!source_is_the_copied_file()) return Expected<void>(make_error("it was replaced meanwhile and stays"));
        if (::unlink(src.c_str()) != 0) return Expected<void>(last_error());
        return Expected<void>();
    };
    // A source gone or replaced meanwhile may leave the copy as the only one: it stays.
    steps.source_stays = source_is_the_copied_file;
    return move_by_copy(from.get(), source_status, to_folder, name, steps);
}

}  // namespace velkaro::platform::posix

#endif
