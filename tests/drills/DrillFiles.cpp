/*
 * Creates, reads, classifies and removes the file system entries a drill works with, through
 * direct system calls. Failures come back as false, 0 or empty content, never as exceptions.
 * remove_tree opens the top folder and hands its descriptor to remove_entries, which recurses
 * relative to open descriptors and does not follow symbolic links.
 */
#include "DrillFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace drill {

namespace {

bool remove_entries(int folder_fd)
{
    // closedir closes the descriptor it was given, while folder_fd is still needed for the
    // deletions, so the listing gets a duplicate.
    const int listing_fd = ::dup(folder_fd);
    DIR* dir = listing_fd < 0 ? nullptr : ::fdopendir(listing_fd);
    if (dir == nullptr) {
        if (listing_fd >= 0) ::close(listing_fd);
        return false;
    }
    // Names are gathered first, so deleting does not disturb the listing.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);

    bool ok = true;
    for (const std::string& name : names) {
        struct stat status {};
        // An entry that cannot be examined is passed over here; if it still exists, the caller's
        // removal of the folder fails.
        if (::fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            // A folder the drill closed to everyone must open again to be emptied.
            ::fchmodat(folder_fd, name.c_str(), 0700, 0);
            const int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                ok = false;
                continue;
            }
            // The call stands before ok, so an earlier failure does not short-circuit the
            // remaining deletions.
            ok = remove_entries(fd) && ok;
            ::close(fd);
            ok = ::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(folder_fd, name.c_str(), 0) == 0 && ok;
        }
    }
    return ok;
}

}  // namespace

bool write_file(const std::string& path, const QByteArray& content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* data = content.constData();
    std::size_t left = static_cast<std::size_t>(content.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            ::close(fd);
            return false;
        }
        // A write may take only part of the data; the loop goes on from there.
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return ::close(fd) == 0;
}

QByteArray read_file(const std::string& path)
{
    QByteArray content;
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open. A failed open and an empty
    // file both give empty content.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return content;
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        content.append(block, static_cast<int>(got));
    }
    ::close(fd);
    return content;
}

bool make_folder(const std::string& path)
{
    // For /a/b/c this makes /a and /a/b; failures are ignored because the final mkdir decides.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    }
    // entry_type does not follow links, so an existing link to a folder gives false.
    return ::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && entry_type(path) == S_IFDIR);
}

bool make_link(const std::string& target, const std::string& link)
{
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool make_fifo(const std::string& path)
{
    return ::mkfifo(path.c_str(), 0644) == 0;
}

bool make_socket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal length is refused too, since the terminating null needs a byte.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // bind creates the entry, which outlasts the closed descriptor.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

unsigned entry_type(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & S_IFMT;
}

bool remove_tree(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A tree that is already absent counts as removed.
    if (fd < 0) return errno == ENOENT;
    const bool emptied = remove_entries(fd);
    ::close(fd);
    return ::rmdir(path.c_str()) == 0 && emptied;
}

}  // namespace drill
