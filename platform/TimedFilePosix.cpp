/*
 * Opens a file relative to a held folder descriptor and keeps a second descriptor on it for
 * setting its time. set_modified needs a successful open_in_folder first and otherwise gives
 * EBADF.
 */
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "platform/SystemError.h"
#include "platform/TimedFile.h"

namespace velkaro::platform {

Expected<void> TimedFile::open_in_folder(const NoFollowFolder& folder, const std::string& name)
{
    file_.reset();
    times_.reset();
    // O_NOFOLLOW guards only the last part of a path, so a name with a slash could pass through a
    // link.
    if (folder.descriptor() < 0 || name.empty() || name.find('/') != std::string::npos) {
        return errno_error(EINVAL);
    }
    // Read-only is enough: the owner (or root) may set the times of any file it can open.
    const int fd =
        ::openat(folder.descriptor(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    // A link fails here with ELOOP; O_NONBLOCK keeps a FIFO without a writer from blocking the
    // open.
    if (fd < 0) {
        return errno_error(errno);
    }
    const Expected<void> adopted = adopt(OwnedHandle(fd));
    if (!adopted) {
        return adopted;
    }
    times_.reset(::fcntl(file_.get(), F_DUPFD_CLOEXEC, 0));
    if (!times_.is_open()) {
        return errno_error(errno);
    }
    return {};
}

Expected<void> TimedFile::set_modified(std::int64_t seconds, std::int32_t nanoseconds)
{
    if (!times_.is_open()) {
        return errno_error(EBADF);
    }
    struct timespec times[2]{};
    // UTIME_OMIT keeps the access time; tv_sec beside it is then ignored.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<std::time_t>(seconds);
    times[1].tv_nsec = nanoseconds;
    if (::futimens(times_.get(), times) != 0) {
        return errno_error(errno);
    }
    return {};
}

}  // namespace velkaro::platform

#endif
