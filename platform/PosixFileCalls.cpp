/*
 * Gives files new names without replacing what is there, and tells files apart by device and
 * inode, so a path can be checked against a file seen earlier. A rename tries the kernel's own
 * no-replace call where there is one, then a hard link followed by an unlink.
 */
#ifndef _WIN32

#include "platform/PosixFileCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <cerrno>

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
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && identity_of(now) == identity;
}

bool means_unsupported(int error_number)
{
    return error_number == EINVAL || error_number == ENOSYS || error_number == ENOTSUP || error_number == EOPNOTSUPP;
}

int rename_no_replace_at(int from_folder, const char* from, int to_folder, const char* to)
{
#if defined(__linux__) && defined(SYS_renameat2)
    // Called directly: older C libraries lack the wrapper.
    if (::syscall(SYS_renameat2, from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    if (!means_unsupported(error)) return error;
#endif
    // linkat fails with EEXIST when the new name is taken, which gives the no-replace rule without
    // renameat2. With flag 0 a symbolic link is itself linked, not its target.
    if (::linkat(from_folder, from, to_folder, to, 0) != 0) {
        const int error = errno;
        if (error == EXDEV || error == EPERM || error == EMLINK || means_unsupported(error)) return EXDEV;
        return error;
    }
    if (::unlinkat(from_folder, from, 0) != 0) {
        // Kept before the next unlinkat, which may overwrite errno.
        const int unlink_error = errno;
        ::unlinkat(to_folder, to, 0);  // only the second name goes; the file itself stays at from
        return unlink_error;
    }
    return 0;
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
