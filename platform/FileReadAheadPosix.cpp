#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/FileReadAhead.h"
#include "platform/OwnedHandle.h"

namespace velkaro::platform {

bool read_ahead(const std::string& path, std::uint64_t up_to, char* scratch, std::size_t scratch_size)
{
    // Non-blocking, so that a FIFO put where a file was is never waited on.
    const OwnedHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!file.is_open()) return false;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) return false;
    // One byte that is there without waiting for the disk: the file is in the cache.
    struct iovec one_byte {
        scratch, scratch_size > 0 ? std::size_t{1} : std::size_t { 0 }
    };
    if (scratch_size > 0 && ::preadv2(file.get(), &one_byte, 1, 0, RWF_NOWAIT) == 1) return true;
    // The system reads in the background; nothing is copied here.
    (void)::posix_fadvise(file.get(), 0, static_cast<off_t>(up_to), POSIX_FADV_WILLNEED);
    return false;
}

CacheFill read_into_cache(const std::string& path, std::uint64_t up_to, char* scratch, std::size_t scratch_size)
{
    CacheFill fill;
    const OwnedHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!file.is_open() || scratch_size == 0) return fill;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return fill;
    while (fill.bytes < up_to) {
        const ssize_t got = ::read(file.get(), scratch, scratch_size);
        if (got < 0) return fill;
        if (got == 0) break;
        fill.bytes += static_cast<std::uint64_t>(got);
    }
    fill.whole = fill.bytes >= static_cast<std::uint64_t>(status.st_size);
    return fill;
}

}  // namespace velkaro::platform

#endif
