/*
 * Walks folder trees through open descriptors and hashes the regular files it meets. Each root is
 * opened and its descriptor handed to a walk that hashes a folder's files while listing it and
 * descends into the subfolders once the listing has ended. A failure to open, list or read is
 * noted in the unreadable list and the walk goes on with the rest.
 */
#include "TreeSnapshot.h"

#include <QCryptographicHash>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

std::int64_t nanoseconds(const struct timespec& time)
{
    // Widened to 64 bits before multiplying; 2 s and 5 ns become 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

TreeSnapshot TreeSnapshot::take(const std::vector<std::string>& roots)
{
    TreeSnapshot snapshot;
    for (const std::string& root : roots) {
        struct stat status {};
        if (::lstat(root.c_str(), &status) != 0) continue;  // a backup root nobody has used yet
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            snapshot.unreadable_.push_back(root);
            continue;
        }
        snapshot.walk_folder(fd, root);  // takes the descriptor
    }
    return snapshot;
}

// Compares byte for byte, so the digest must be given in lower-case hexadecimal, as toHex() writes
// it.
std::vector<std::string> TreeSnapshot::paths_with_digest(const QByteArray& sha1) const
{
    std::vector<std::string> paths;
    for (const auto& [path, state] : files_) {
        if (state.sha1 == sha1) paths.push_back(path);
    }
    return paths;
}

void TreeSnapshot::walk_folder(int folder_fd, const std::string& folder_path)
{
    // On success the stream owns the descriptor and closedir() releases it; on failure it is still
    // ours to close.
    DIR* dir = ::fdopendir(folder_fd);
    if (dir == nullptr) {
        ::close(folder_fd);
        unreadable_.push_back(folder_path);
        return;
    }
    std::vector<std::string> subfolders;
    for (;;) {
        // readdir() returns null both at the end and on an error; only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) unreadable_.push_back(folder_path);
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status {};
        if (::fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            unreadable_.push_back(folder_path + "/" + name);
            continue;
        }
        if (S_ISDIR(status.st_mode)) subfolders.push_back(name);
        if (S_ISREG(status.st_mode)) record_file(folder_fd, name.c_str(), folder_path + "/" + name);
    }
    for (const std::string& name : subfolders) {
        // Opened relative to the parent, which therefore stays open during the descent: each level
        // of nesting holds one descriptor.
        const int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            unreadable_.push_back(folder_path + "/" + name);
            continue;
        }
        walk_folder(fd, folder_path + "/" + name);
    }
    ::closedir(dir);
}

void TreeSnapshot::record_file(int folder_fd, const char* name, const std::string& path)
{
    // The entry may have been replaced since it was examined: O_NOFOLLOW then fails on a link, and
    // O_NONBLOCK keeps a FIFO from blocking the open.
    const int fd = ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        unreadable_.push_back(path);
        return;
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    char block[65536];
    bool failed = false;
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        hash.addData(block, static_cast<int>(got));
    }
    // Asked of the descriptor, so the time belongs to the file that was hashed even if the name
    // has since moved to another.
    struct stat status {};
    if (::fstat(fd, &status) != 0) failed = true;
    ::close(fd);
    if (failed) {
        unreadable_.push_back(path);
        return;
    }
    files_[path] = FileState{hash.result().toHex(), nanoseconds(status.st_mtim)};
}
