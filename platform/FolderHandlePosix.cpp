#include "platform/FolderHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/PosixFileCalls.h"
#include "platform/SystemError.h"

namespace velkaro::platform {

FolderHandle::~FolderHandle()
{
    close();
}

Expected<void> FolderHandle::open(const std::string& path)
{
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno_error(errno);
    fd_ = fd;
    path_ = path;
    return {};
}

void FolderHandle::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

bool FolderHandle::is_open() const
{
    return fd_ >= 0;
}

Expected<FileStatus> FolderHandle::file_status(const char* name) const
{
    struct stat status {};
    if (::fstatat(fd_, name, &status, 0) != 0) return errno_error(errno);
    return posix::status_of(status);
}

}  // namespace velkaro::platform
