/*
 * Holds a folder's descriptor together with the path it was opened by: names are looked up
 * relative to the descriptor, while the path serves to measure the length of the whole path.
 */
#include "platform/FolderHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/PosixFileCalls.h"
#include "platform/SystemError.h"

namespace velkaro::platform {

Expected<void> FolderHandle::open(const std::string& path)
{
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno_error(errno);
    folder_.reset(fd);
    path_ = path;
    return {};
}

void FolderHandle::close()
{
    folder_.reset();
    path_.clear();
}

bool FolderHandle::is_open() const
{
    return folder_.is_open();
}

Expected<void> FolderHandle::check_whole_path(const char* name) const
{
    // PATH_MAX counts the terminating null, hence >=: with a PATH_MAX of 4096, a folder path of
    // 4000 bytes takes a name of at most 95.
    if (path_.size() + std::strlen(name) >= PATH_MAX) return errno_error(ENAMETOOLONG);
    return {};
}

Expected<FileStatus> FolderHandle::file_status(const char* name) const
{
    if (Expected<void> whole = check_whole_path(name); !whole) return whole.error();
    struct stat status {};
    if (::fstatat(folder_.get(), name, &status, 0) != 0) return errno_error(errno);
    return posix::status_of(status);
}

}  // namespace velkaro::platform
