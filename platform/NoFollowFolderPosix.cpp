/*
 * Walks down from a root folder with descriptor-relative calls: each step opens one name against
 * the descriptor of the folder above it, and the last descriptor stays in fd_. The status and
 * move_here methods work against fd_, so they need a successful open first and answer EINVAL
 * without one. The path_ text grows in step with the walk, but no call here uses it to reach a
 * file. Helpers turn stat results into a NameStatus, vet names and work out the access of new
 * folders.
 */
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/NoFollowFolder.h"
#include "platform/OwnedHandle.h"
#include "platform/PosixFileCalls.h"
#include "platform/PosixMoveByCopy.h"
#include "platform/SystemError.h"

namespace velkaro::platform {

namespace {

using posix::identity_of;

Error replaced_error()
{
    return make_error("the file was replaced since it was checked");
}

// The status must come from a call that does not follow links, as in all the callers here; after a
// following stat a link would show up as its target.
NameStatus name_status_of(const struct stat& status)
{
    NameStatus result;
    if (S_ISLNK(status.st_mode)) {
        result.kind = NameStatus::Kind::Link;
    } else if (S_ISREG(status.st_mode)) {
        result.kind = NameStatus::Kind::File;
        result.size = static_cast<std::uint64_t>(status.st_size);
        result.identity = identity_of(status);
    } else {
        result.kind = NameStatus::Kind::Other;
    }
    return result;
}

// A name is one step down: never a path of its own, "." or "..".
bool is_single_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
           && name.find('\0') == std::string::npos;
}

// What a folder made on the way gets: no more than its model has.
struct NewFolderAccess {
    mode_t mode = 0777;
    bool has_owner = false;
    uid_t owner = 0;
    gid_t group = 0;
};

NewFolderAccess new_folder_access(const std::string& model)
{
    NewFolderAccess access;
    if (model.empty()) {
        return access;
    }
    struct stat status {};
    if (::stat(model.c_str(), &status) != 0) {
        access.mode = 0700;  // a model that cannot be looked at: private is the safe side
        return access;
    }
    // The mask drops the file type and the setuid, setgid and sticky bits, so 042750 becomes 0750.
    // The process umask can still narrow the result in mkdirat.
    access.mode = status.st_mode & 0777;
    access.has_owner = true;
    access.owner = status.st_uid;
    access.group = status.st_gid;
    return access;
}

// Only root gives a folder away; anyone else's folders are theirs, with the model's bits.
void give_owner(int folder, const NewFolderAccess& access)
{
    if (!access.has_owner || ::geteuid() != 0) {
        return;
    }
    (void)::fchown(folder, access.owner, access.group);
}

}  // namespace

Expected<NameStatus> name_status(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            // A missing name is an answer and not a failure, so callers get a value whose kind is
            // Missing; other errors are passed on.
            return NameStatus{};
        }
        return last_error();
    }
    return name_status_of(status);
}

NoFollowFolder::~NoFollowFolder()
{
    close();
}

void NoFollowFolder::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        // Forgetting the number keeps a later close, such as the destructor's, from closing a
        // descriptor that has since been reused.
        fd_ = -1;
    }
}

Expected<void> NoFollowFolder::open(const std::string& root, const std::vector<std::string>& names, bool create_missing)
{
    close();
    depth_ = 0;
    created_ = 0;
    stopped_at_link_ = false;
    path_ = root;
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return last_error();
    }
    const NewFolderAccess access = new_folder_access(new_folder_model_);
    for (const std::string& name : names) {
        // Takes over the descriptor from the step before, so it is closed on each way out of this
        // round, and folder is free to receive the next one.
        const OwnedHandle parent(folder);
        if (!is_single_name(name)) {
            return errno_error(EINVAL);
        }
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        folder = ::openat(parent.get(), name.c_str(), flags);
        bool made_here = false;
        if (folder < 0 && errno == ENOENT && create_missing) {
            if (::mkdirat(parent.get(), name.c_str(), access.mode) == 0) {
                ++created_;
                made_here = true;
            } else if (errno != EEXIST) {  // made by someone else meanwhile: checked below like any other
                return last_error();
            }
            // Opened with the same flags even when mkdirat succeeded, since a link could have
            // taken the name in between.
            folder = ::openat(parent.get(), name.c_str(), flags);
        }
        if (folder >= 0 && made_here) give_owner(folder, access);
        if (folder < 0) {
            // Saved first because the fstatat below may overwrite errno.
            const int error = errno;
            // O_NOFOLLOW refuses a link with ELOOP, or with ENOTDIR where O_DIRECTORY is
            // checked first; either way the name itself tells.
            struct stat status {};
            stopped_at_link_ =
                ::fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
            return errno_error(error);
        }
        // Only a root ending in a slash skips the separator: "/" with "a" and "b" gives "/a", then
        // "/a/b".
        path_ += (path_.empty() || path_.back() == '/') ? name : "/" + name;
        ++depth_;
    }
    // Reached only when every name was opened, so a failed walk leaves fd_ at -1. With no names
    // this is the root's own descriptor.
    fd_ = folder;
    return {};
}

Expected<NameStatus> NoFollowFolder::status(const std::string& name) const
{
    if (fd_ < 0 || !is_single_name(name)) {
        return errno_error(EINVAL);
    }
    struct stat status {};
    if (::fstatat(fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return NameStatus{};
        }
        return last_error();
    }
    return name_status_of(status);
}

Expected<void> NoFollowFolder::move_here(const std::string& src, const FileIdentity& expected, const std::string& name)
{
    if (fd_ < 0 || !is_single_name(name)) {
        return errno_error(EINVAL);
    }
    struct stat source_status {};
    if (::lstat(src.c_str(), &source_status) != 0) {
        return last_error();
    }
    if (!S_ISREG(source_status.st_mode)) {
        return not_a_regular_file_error();
    }
    if (!(identity_of(source_status) == expected)) {
        return replaced_error();
    }
    // A relative src is resolved from the current directory, while the target name is resolved
    // inside the held folder.
    const posix::NoReplaceRename renamed = posix::rename_no_replace_at(AT_FDCWD, src.c_str(), fd_, name.c_str());
    if (renamed.renamed() && !renamed.arrival_unsure) {
        return {};
    }
    // EXDEV means the two places are on different file systems, where a rename cannot work. The
    // expected identity goes along to the copy.
    if (renamed.error == EXDEV) {
        return posix::move_path_by_copy(src, expected, fd_, name);
    }
    return renamed.as_error();
}

}  // namespace velkaro::platform

#endif
