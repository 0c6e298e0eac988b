#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/KernelFileSystem.h"
#include "platform/OwnedHandle.h"
#include "platform/PathRules.h"
#include "platform/PosixFileCalls.h"
#include "platform/PosixMoveByCopy.h"
#include "platform/SystemError.h"

namespace velkaro::platform {

namespace {

struct FolderCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

EntryKind kind_behind_link(int folder_fd, const char* name)
{
    struct stat status {};
    // Flag 0 makes fstatat follow the link, so status describes the target. The name is looked up
    // from the open folder, which needs no joined path.
    if (::fstatat(folder_fd, name, &status, 0) == 0 && S_ISDIR(status.st_mode)) {
        return EntryKind::FolderLink;
    }
    return EntryKind::File;  // a link to a file, or a dangling one
}

// For a file system whose listing gives no type.
DirEntry entry_from_status(int folder_fd, const char* name)
{
    struct stat status {};
    if (::fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone since the listing: passed on as a file, whose fingerprint then reports it.
        return DirEntry{name, EntryKind::File};
    }
    if (S_ISDIR(status.st_mode)) {
        return DirEntry{name, EntryKind::Folder};
    }
    // Reached because the lookup above did not follow links; a second one that does must tell what
    // the link leads to.
    if (S_ISLNK(status.st_mode)) {
        return DirEntry{name, kind_behind_link(folder_fd, name)};
    }
    return DirEntry{name, EntryKind::File, S_ISREG(status.st_mode)};
}

// readlink adds no terminator and cuts a long target without an error, so a result that fills the
// buffer counts as possibly cut and is read again. A target of 256 bytes fills the first buffer;
// the second pass, with 512, returns 256 and ends the loop.
Expected<std::string> link_target(const std::string& link)
{
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
        if (length < 0) {
            return last_error();
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

Expected<void> copy_regular_file_then_remove(const std::string& src, const std::string& dest)
{
    const PathRules rules = PathRules::posix();
    // The copy is placed by folder descriptor and base name, so the folder must stay open until
    // the call below returns. O_DIRECTORY makes the open fail if the parent is not a folder.
    const OwnedHandle dest_folder(::open(rules.parent_folder(dest).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dest_folder.is_open()) {
        return last_error();
    }
    return posix::move_path_by_copy(src, std::nullopt, dest_folder.get(), rules.base_name(dest));
}

Expected<void> recreate_link_then_remove(const std::string& src, const std::string& dest)
{
    const Expected<std::string> target = link_target(src);
    if (!target) {
        return target.error();
    }
    // symlink fails with EEXIST when dest is taken, which keeps the no-replace rule here too. The
    // target text is carried over unchanged, so a relative link is resolved from its new folder
    // afterwards.
    if (::symlink(target->c_str(), dest.c_str()) != 0) {
        return last_error();
    }
    if (::unlink(src.c_str()) == 0) {
        return {};
    }
    // Saved at once, because the readlink and unlink calls below may overwrite errno before the
    // message is built.
    const int error = errno;
    // All or nothing, as for a file: the new link goes again while it is still the one made here.
    const Expected<std::string> made = link_target(dest);
    if (made && *made == *target && ::unlink(dest.c_str()) == 0) {
        return errno_error(error, "the source could not be removed, so its copy was taken back: ");
    }
    return errno_error(error, "copied, but the source could not be removed: ");
}

// Expects the status from lstat: one from stat would describe a link's target, and the link branch
// would never be taken.
Expected<void> move_by_copy(const std::string& src, const std::string& dest, const struct stat& source_status)
{
    if (S_ISLNK(source_status.st_mode)) {
        return recreate_link_then_remove(src, dest);
    }
    if (!S_ISREG(source_status.st_mode)) {
        return errno_error(EXDEV);  // FIFOs, sockets and devices are only renamed, never copied
    }
    return copy_regular_file_then_remove(src, dest);
}

// What a listing of the open folder gives, and an error where it fails part way.
Expected<std::vector<DirEntry>> entries_of(DIR* dir)
{
    const int folder_fd = ::dirfd(dir);
    std::vector<DirEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) {
                return last_error();
            }
            return entries;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        switch (entry->d_type) {
        case DT_DIR: entries.push_back(DirEntry{name, EntryKind::Folder}); break;
        case DT_LNK: entries.push_back(DirEntry{name, kind_behind_link(folder_fd, name)}); break;
        case DT_UNKNOWN: entries.push_back(entry_from_status(folder_fd, name)); break;
        case DT_REG: entries.push_back(DirEntry{name, EntryKind::File, true}); break;
        default: entries.push_back(DirEntry{name, EntryKind::File}); break;
        }
    }
}

}  // namespace

Expected<std::vector<DirEntry>> list_directory(const std::string& folder)
{
    const std::unique_ptr<DIR, FolderCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        return last_error();
    }
    return entries_of(dir.get());
}

Expected<WalkedFolder> list_walked_folder(const std::string& folder, std::optional<std::uint64_t> parent_device)
{
    const std::unique_ptr<DIR, FolderCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        return last_error();
    }
    WalkedFolder walked;
    // The status of a folder just opened is at hand, also on a network share, where asking
    // for the file system's type of every folder would cost a round trip each.
    struct stat status {};
    const bool status_known = ::fstat(::dirfd(dir.get()), &status) == 0;
    walked.device = status_known ? static_cast<std::uint64_t>(status.st_dev) : 0;
    if (!status_known || !parent_device || *parent_device != walked.device) {
        walked.kernel_file_system = posix::on_kernel_file_system(::dirfd(dir.get()), status.st_dev);
        if (walked.kernel_file_system) return walked;
    }
    Expected<std::vector<DirEntry>> entries = entries_of(dir.get());
    if (!entries) {
        return entries.error();
    }
    walked.entries = std::move(*entries);
    return walked;
}

namespace posix {

FileStatus status_of(const struct stat& status)
{
    FileStatus result;
    result.is_regular = S_ISREG(status.st_mode);
    result.is_folder = S_ISDIR(status.st_mode);
    result.created = static_cast<std::int64_t>(status.st_ctime);
    result.modified = static_cast<std::int64_t>(status.st_mtime);
    result.modified_nanoseconds = static_cast<std::int32_t>(status.st_mtim.tv_nsec);
    result.changed = static_cast<std::int64_t>(status.st_ctim.tv_sec);
    result.changed_nanoseconds = static_cast<std::int32_t>(status.st_ctim.tv_nsec);
    result.size = static_cast<std::uint64_t>(status.st_size);
    // An inode number is unique only within its device, so both are needed to tell files apart.
    result.identity =
        FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    result.link_count = static_cast<std::uint64_t>(status.st_nlink);
    return result;
}

}  // namespace posix

using posix::status_of;

Expected<FileStatus> file_status(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return last_error();
    }
    return status_of(status);
}

// Does not follow links: a link itself is described, with is_regular and is_folder both false, and
// a dangling one still succeeds.
Expected<FileStatus> entry_status(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return last_error();
    }
    return status_of(status);
}

Expected<std::string> format_local_time(std::int64_t seconds_since_epoch)
{
    // localtime_r need not read the time zone itself; make sure it has been read once.
    static std::once_flag time_zone_read;
    std::call_once(time_zone_read, [] { ::tzset(); });

    const auto time = static_cast<std::time_t>(seconds_since_epoch);
    // Casting back reveals a time_t too narrow for the value: with 32 bits, 2147483648 would come
    // back negative and is refused.
    if (static_cast<std::int64_t>(time) != seconds_since_epoch) {
        return errno_error(EOVERFLOW);
    }
    struct tm local {};
    if (::localtime_r(&time, &local) == nullptr) {
        return errno_error(errno != 0 ? errno : EOVERFLOW);
    }
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    if (length == 0) {
        return errno_error(EOVERFLOW);
    }
    return std::string(text, length);
}

bool entry_exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool is_folder(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

namespace {

// The folder with mode (less the umask), its missing parents as open as the umask allows.
Expected<void> make_folder(const std::string& path, mode_t mode)
{
    std::string target = path;
    // Trailing slashes would hide the last name from the parent search below: "/a/b//" becomes
    // "/a/b". A lone "/" is kept.
    while (target.size() > 1 && target.back() == '/') {
        target.pop_back();
    }
    if (target.empty()) {
        return errno_error(ENOENT);
    }
    if (::mkdir(target.c_str(), mode) == 0) {
        return {};
    }
    int error = errno;
    if (error == ENOENT) {
        const std::size_t slash = target.rfind('/');
        if (slash != std::string::npos) {
            // "/a/b" has its last slash at 2 and asks for "/a"; "/a" has it at 0 and asks for "/",
            // not an empty path. Each call gets a shorter path, so the recursion ends.
            const Expected<void> parent = make_folder(target.substr(0, slash == 0 ? 1 : slash), 0777);
            if (!parent) {
                return parent;
            }
            if (::mkdir(target.c_str(), mode) == 0) {
                return {};
            }
            // The second attempt's error replaces the first ENOENT. If another process made the
            // folder in between, the check below still turns this into success.
            error = errno;
        }
    }
    // Already a folder (or a link to one): nothing to do, whoever made it.
    if (is_folder(target)) {
        return {};
    }
    return errno_error(error);
}

}  // namespace

Expected<void> create_directories(const std::string& path)
{
    return make_folder(path, 0777);
}

// Only the last folder gets 0700, and one that already exists keeps the mode it has.
Expected<void> create_private_folder(const std::string& path)
{
    return make_folder(path, 0700);
}

Expected<void> remove_file(const std::string& path)
{
    if (::unlink(path.c_str()) != 0) {
        return last_error();
    }
    return {};
}

Expected<void> move_file_no_replace(const std::string& src, const std::string& dest)
{
    struct stat source_status {};
    if (::lstat(src.c_str(), &source_status) != 0) {
        return last_error();
    }
    if (S_ISDIR(source_status.st_mode)) {
        return errno_error(EISDIR);
    }
    const posix::NoReplaceRename renamed = posix::rename_no_replace_at(AT_FDCWD, src.c_str(), AT_FDCWD, dest.c_str());
    if (renamed.renamed() && !renamed.arrival_unsure) {
        return {};
    }
    if (renamed.error == EXDEV) {
        return move_by_copy(src, dest, source_status);
    }
    return renamed.as_error();
}

NameLimit name_limit(const std::string& folder)
{
    const PathRules rules = PathRules::posix();
    std::string asked = folder.empty() ? std::string(".") : folder;
    for (;;) {
        errno = 0;
        const long longest = ::pathconf(asked.c_str(), _PC_NAME_MAX);
        if (longest > 0) return NameLimit{NameLimit::Unit::Bytes, static_cast<std::size_t>(longest)};
        // No limit told: the usual one is the safe side.
        if (errno != ENOENT && errno != ENOTDIR) return NameLimit::usual();
        const std::string parent = rules.parent_folder(asked);
        if (parent == asked) return NameLimit::usual();
        asked = parent;
    }
}

NameTrial try_new_name(const std::string& path)
{
    // A folder rather than a file: one that is empty can be removed by name without any
    // risk, whoever may have put it there in the meantime.
    if (::mkdir(path.c_str(), 0700) != 0) {
        return errno == ENAMETOOLONG ? NameTrial::Refused : NameTrial::Failed;
    }
    (void)::rmdir(path.c_str());
    return NameTrial::Made;
}

std::string name_twin(const std::string&)
{
    return {};
}

// Has no copy fallback: src and dest must be on one file system, or EXDEV is returned.
Expected<void> rename_replacing(const std::string& src, const std::string& dest)
{
    if (::rename(src.c_str(), dest.c_str()) != 0) {
        return last_error();
    }
    return {};
}

unsigned long current_process_id()
{
    return static_cast<unsigned long>(::getpid());
}

namespace {

// The path of start with every link resolved, where it is a folder of the effective user's
// own; or why it is not. One that may be missing counts by the nearest folder above it that stands, and
// is made below that later. A link on the way that another user made could lead anywhere,
// to a folder of the user's own too: such a start is not theirs.
Expected<std::string> users_own_folder(const std::string& start, bool may_be_missing)
{
    const uid_t user = ::geteuid();
    std::string standing = "/";
    std::string missing;  // the names below it, each with its '/' before it
    std::size_t begin = 0;
    while ((begin = start.find_first_not_of('/', begin)) != std::string::npos) {
        const std::size_t end = std::min(start.find('/', begin), start.size());
        const std::string name = "/" + start.substr(begin, end - begin);
        begin = end;
        if (!missing.empty()) {
            missing += name;
            continue;
        }
        const std::string prefix = standing == "/" ? name : standing + name;
        struct stat status {};
        if (::lstat(prefix.c_str(), &status) != 0) {
            const int error = errno;
            if (error != ENOENT || !may_be_missing) return make_error("'" + start + "': " + errno_error(error).message);
            missing = name;
            continue;
        }
        if (S_ISLNK(status.st_mode) && status.st_uid != 0 && status.st_uid != user) {
            return make_error("'" + start + "' is reached through a link of another user's");
        }
        standing = prefix;
    }
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(standing.c_str(), nullptr), &std::free);
    struct stat status {};
    if (resolved == nullptr || ::stat(resolved.get(), &status) != 0) {
        const int error = errno;
        return make_error("'" + start + "': " + errno_error(error).message);
    }
    if (!S_ISDIR(status.st_mode)) return make_error("'" + start + "': " + errno_error(ENOTDIR).message);
    if (status.st_uid != user) return make_error("'" + standing + "' belongs to another user");
    const std::string path = resolved.get();
    return (path == "/" && !missing.empty() ? std::string() : path) + missing;
}

std::string joined(const std::string& folder, const std::string& names)
{
    return folder + (folder.back() == '/' ? "" : "/") + names;
}

}  // namespace

Expected<std::string> user_cache_folder()
{
    // The first of these that is the effective user's own: root's scan with another user's
    // environment (sudo -E) keeps its cache in root's home, not in theirs.
    std::string refusals;
    const auto refused = [&refusals](const Error& error) {
        refusals += (refusals.empty() ? "" : "; ") + error.message;
    };
    // A relative XDG_CACHE_HOME is ignored, as the XDG rules ask: it would follow the working directory.
    const char* cache_home = std::getenv("XDG_CACHE_HOME");
    if (cache_home != nullptr && cache_home[0] == '/') {
        const Expected<std::string> own = users_own_folder(cache_home, true);
        if (own) return joined(*own, "velkaro");
        refused(own.error());
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        const Expected<std::string> own = users_own_folder(home, false);
        if (own) return joined(*own, ".cache/velkaro");
        refused(own.error());
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/') {
        refused(make_error("no home folder for user " + std::to_string(::geteuid()) + ": "
                           + errno_error(error != 0 ? error : ENOENT).message));
    } else if (std::string(entry.pw_dir) != (home != nullptr ? home : "")) {
        const Expected<std::string> own = users_own_folder(entry.pw_dir, false);
        if (own) return joined(*own, ".cache/velkaro");
        refused(own.error());
    }
    return make_error("no cache folder of the user's own: " + refusals);
}

Expected<std::string> current_directory()
{
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            // Cuts the string at getcwd's terminator; the rest of the buffer is only filler.
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) {
            return last_error();
        }
        buffer.resize(buffer.size() * 2);
    }
}

Expected<std::string> absolute_path(const std::string& path)
{
    if (path.empty()) {
        return errno_error(ENOENT);
    }
    if (path.front() == '/') {
        return path;
    }
    const Expected<std::string> folder = current_directory();
    if (!folder) {
        return folder;
    }
    // Joins without tidying, so ".." stays in the result. The check avoids a double slash at the
    // root: "a" gives "/a" there and "/home/a" in "/home".
    return *folder + (folder->back() == '/' ? "" : "/") + path;
}

bool is_hidden_system_file(const std::string&)
{
    return false;
}

}  // namespace velkaro::platform

#endif
