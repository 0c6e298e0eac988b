#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileReadAhead.h"
#include "platform/OwnedHandle.h"

namespace velkaro::platform {

void read_ahead(const std::string& path, std::uint64_t up_to, char*, std::size_t)
{
    // Non-blocking, so that a FIFO put where a file was is never waited on.
    const OwnedHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!file.is_open()) return;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) return;
    // The system reads in the background; nothing is copied here.
    (void)::posix_fadvise(file.get(), 0, static_cast<off_t>(up_to), POSIX_FADV_WILLNEED);
}

}  // namespace velkaro::platform

#endif
