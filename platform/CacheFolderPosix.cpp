#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/CacheFolder.h"
#include "platform/SystemError.h"

namespace velkaro::platform {

namespace {

Error refused(const std::string& path, const std::string& reason)
{
    return make_error("'" + path + "' " + reason);
}

Error failed(const std::string& path, int error)
{
    return make_error("'" + path + "': " + errno_error(error).message);
}

// A write bit for the group or for everyone: only a sticky folder's entries stay their
// owners' then.
bool others_may_write(const struct stat& status)
{
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0;
}

// Why name cannot be opened as a folder: a link says so; anything else by the system's words.
Error not_opened(int parent, const std::string& name, const std::string& path, int error)
{
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
        return refused(path, "is a symbolic link");
    }
    if (error == ENOTDIR) return refused(path, "is not a folder");
    return failed(path, error);
}

}  // namespace

Expected<void> CacheFolder::open(const std::string& folder)
{
    folder_.reset();
    path_.clear();
    if (folder.empty() || folder.front() != '/') return failed(folder, EINVAL);
    const uid_t user = ::geteuid();
    OwnedHandle at{::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!at.is_open()) return failed("/", errno);
    struct stat status {};
    if (::fstat(at.get(), &status) != 0) return failed("/", errno);
    std::string path;
    bool users_own = status.st_uid == user;
    std::size_t begin = 0;
    for (;;) {
        begin = folder.find_first_not_of('/', begin);
        if (begin == std::string::npos) break;
        const std::size_t end = std::min(folder.find('/', begin), folder.size());
        const std::string name = folder.substr(begin, end - begin);
        begin = end;
        path += "/" + name;
        if (name == "." || name == "..") return failed(path, EINVAL);

        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        OwnedHandle next{::openat(at.get(), name.c_str(), flags)};
        if (!next.is_open() && errno == ENOENT) {
            // Made only in a folder of the user's own: root never makes one in another user's home.
            if (!users_own) return refused(path, "is missing, and the folder above it is not the user's own");
            if (::mkdirat(at.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return failed(path, errno);
            next.reset(::openat(at.get(), name.c_str(), flags));
        }
        if (!next.is_open()) return not_opened(at.get(), name, path, errno);
        if (::fstat(next.get(), &status) != 0) return failed(path, errno);
        if (status.st_uid == user) {
            users_own = true;
        } else if (users_own || status.st_uid != 0) {
            return refused(path, "belongs to another user");
        }
        if (others_may_write(status)) return refused(path, "can be written by other users");
        at = std::move(next);
    }
    if (!users_own) return refused(folder, "belongs to another user");
    // What a cache holds is the user's alone; a folder only others could read is tightened.
    if ((status.st_mode & 07777) != 0700 && ::fchmod(at.get(), 0700) != 0) return failed(folder, errno);
    path_ = path.empty() ? "/" : path;
    folder_ = std::move(at);
    return {};
}

Expected<void> CacheFolder::prepare_file(const std::string& name, bool make_missing) const
{
    if (!folder_.is_open() || name.empty() || name.find('/') != std::string::npos) return failed(name, EINVAL);
    const std::string path = path_ + (path_.back() == '/' ? "" : "/") + name;
    // Read-only and without waiting: only its status is wanted, and a FIFO must not hold this up.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (make_missing ? O_CREAT : 0);
    const OwnedHandle file{::openat(folder_.get(), name.c_str(), flags, 0600)};
    if (!file.is_open()) {
        const int error = errno;
        if (error == ENOENT && !make_missing) return {};
        if (error == ELOOP) return refused(path, "is a symbolic link");
        if (error == EISDIR) return refused(path, "is not a regular file");
        return failed(path, error);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return failed(path, errno);
    if (!S_ISREG(status.st_mode)) return refused(path, "is not a regular file");
    if (status.st_uid != ::geteuid()) return refused(path, "belongs to another user");
    if (status.st_nlink != 1) return refused(path, "has another name (a hard link)");
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return refused(path, "can be written by other users");
    if ((status.st_mode & 07777) != 0600 && ::fchmod(file.get(), 0600) != 0) return failed(path, errno);
    return {};
}

}  // namespace velkaro::platform

#endif
