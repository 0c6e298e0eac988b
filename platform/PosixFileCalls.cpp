#ifndef _WIN32

#include "platform/PosixFileCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <utility>

#include "platform/SystemError.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace velkaro::platform::posix {

FileIdentity identity_of(const struct stat& status)
{
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

bool still_names(const std::string& path, const FileIdentity& identity)
{
    return still_names_at(AT_FDCWD, path.c_str(), identity);
}

bool still_names_at(int folder, const char* name, const FileIdentity& identity)
{
    struct stat now {};
    return ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && identity_of(now) == identity;
}

bool means_unsupported(int error_number)
{
    return error_number == EINVAL || error_number == ENOSYS || error_number == ENOTSUP || error_number == EOPNOTSUPP;
}

Error NoReplaceRename::as_error() const
{
    if (error == 0 && arrival_unsure) {
        return make_error("the file was renamed, but its new name named another file right after", ErrorCode::Changed);
    }
    return errno_error(error, lead_in);
}

namespace {

NoReplaceRename refused(int error, std::string lead_in = {})
{
    NoReplaceRename result;
    result.error = error;
    result.lead_in = std::move(lead_in);
    return result;
}

// Whether name in folder is still the empty file made as a reservation.
bool is_our_reservation(int folder, const char* name, const FileIdentity& reservation)
{
    struct stat now {};
    return ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode)
           && identity_of(now) == reservation && now.st_size == 0;
}

// A FUSE file system may give a file it renames the present time (fusefat does); a rename
// keeps the file's times, so they are given back, to the moved file only, where the file
// system takes them. Whether the file shows its time afterwards.
bool keep_times_after_rename(int folder, const char* name, const struct stat& moved)
{
    if (!S_ISREG(moved.st_mode)) return true;
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat now {};
    bool kept = false;
    if (::fstat(fd, &now) == 0 && identity_of(now) == identity_of(moved)) {
        const auto same_time = [&moved](const struct stat& status) {
            return status.st_mtim.tv_sec == moved.st_mtim.tv_sec && status.st_mtim.tv_nsec == moved.st_mtim.tv_nsec;
        };
        const struct timespec times[2] = {moved.st_atim, moved.st_mtim};
        kept = same_time(now) || (::futimens(fd, times) == 0 && ::fstat(fd, &now) == 0 && same_time(now));
    }
    ::close(fd);
    return kept;  // where it is not, the move stands with the time it got
}

}  // namespace

NoReplaceRename rename_over_reserved_at(int from_folder, const char* from, int to_folder, const char* to,
                                        const std::function<void()>& after_reserving)
{
    struct stat moving {};
    if (::fstatat(from_folder, from, &moving, AT_SYMLINK_NOFOLLOW) != 0) return refused(errno);

    const int reserved = ::openat(to_folder, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (reserved < 0) {
        const int error = errno;
        if (error == EEXIST) return refused(EEXIST);
        return refused(error, "the file system renames only by replacing, and the new name could not be reserved: ");
    }
    struct stat reservation_status {};
    const bool known = ::fstat(reserved, &reservation_status) == 0;
    const int status_error = errno;
    ::close(reserved);  // FUSE file systems keep a replaced file that is still open under a hidden name
    if (!known) return refused(status_error, "the name reserved for the move could not be looked at: ");
    const FileIdentity reservation = identity_of(reservation_status);
    if (after_reserving) after_reserving();

    // Only our own empty file is ever replaced; whatever took its place is somebody's.
    struct stat there {};
    if (::fstatat(to_folder, to, &there, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT) return refused(ENOENT, "the name reserved for the move was removed meanwhile: ");
        return refused(error, "the name reserved for the move could not be looked at: ");
    }
    if (!S_ISREG(there.st_mode) || !(identity_of(there) == reservation) || there.st_size != 0) {
        return refused(EEXIST, "the name reserved for the move was taken by another file meanwhile: ");
    }
    if (::renameat(from_folder, from, to_folder, to) != 0) {
        const int error = errno;
        if (is_our_reservation(to_folder, to, reservation)) ::unlinkat(to_folder, to, 0);
        if (error == EXDEV) return refused(EXDEV);
        return refused(error,
                       "the file system renames only by replacing, and the rename over the reserved name failed: ");
    }
    NoReplaceRename result;
    result.arrival_unsure = !still_names_at(to_folder, to, identity_of(moving));
    if (!result.arrival_unsure) result.time_not_kept = !keep_times_after_rename(to_folder, to, moving);
    return result;
}

NoReplaceRename rename_no_replace_at(int from_folder, const char* from, int to_folder, const char* to)
{
#if defined(__linux__) && defined(SYS_renameat2)
    // Called directly: older C libraries lack the wrapper.
    if (::syscall(SYS_renameat2, from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0) return {};
    const int error = errno;
    // FUSE file systems without it answer EINVAL.
    if (!means_unsupported(error)) return refused(error);
#endif
    if (::linkat(from_folder, from, to_folder, to, 0) != 0) {
        const int error = errno;
        // FAT and exFAT through FUSE refuse hard links with EPERM; a file may have as many
        // names as it can hold (EMLINK).
        if (error == EPERM || error == EMLINK || means_unsupported(error)) {
            return rename_over_reserved_at(from_folder, from, to_folder, to);
        }
        return refused(error);
    }
    if (::unlinkat(from_folder, from, 0) != 0) {
        const int unlink_error = errno;
        ::unlinkat(to_folder, to, 0);  // only the second name goes; the file itself stays at from
        return refused(unlink_error);
    }
    return {};
}

Expected<void> sync_folder(int folder_fd)
{
    // These three errors mean that the folder cannot be synced at all, so they count as success.
    if (::fsync(folder_fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP) {
        return errno_error(errno);
    }
    return {};
}

}  // namespace velkaro::platform::posix

#endif
