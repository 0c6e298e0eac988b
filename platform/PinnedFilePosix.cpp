#ifndef _WIN32

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/OwnedHandle.h"
#include "platform/PathRules.h"
#include "platform/PinnedFile.h"
#include "platform/PosixFileCalls.h"
#include "platform/PosixMoveByCopy.h"
#include "platform/SystemError.h"

namespace velkaro::platform {

namespace {

using posix::identity_of;

const PathRules rules = PathRules::posix();

OwnedHandle open_folder(const std::string& path)
{
    return OwnedHandle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The same file, not written since: identity, size and modification time.
bool same_unchanged(const struct stat& status, const FileStatus& opened)
{
    return identity_of(status) == opened.identity && static_cast<std::uint64_t>(status.st_size) == opened.size
           && static_cast<std::int64_t>(status.st_mtime) == opened.modified
           && static_cast<std::int32_t>(status.st_mtim.tv_nsec) == opened.modified_nanoseconds;
}

// Not written since it was opened either: a write with the modification time put back
// (as copy tools and some editors do) still moves the change time.
bool not_written_since(const struct stat& status, const FileStatus& opened)
{
    return same_unchanged(status, opened) && static_cast<std::int64_t>(status.st_ctime) == opened.changed
           && static_cast<std::int32_t>(status.st_ctim.tv_nsec) == opened.changed_nanoseconds;
}

// FAT and exFAT keep no change time, and a modification time in steps of up to two
// seconds; a FUSE file system may be either (or a share), so its times prove nothing.
bool times_show_writes_on(int file)
{
    struct statfs volume {};
    if (::fstatfs(file, &volume) != 0) return false;
    const long type = static_cast<long>(volume.f_type);
    return type != MSDOS_SUPER_MAGIC && type != EXFAT_SUPER_MAGIC && type != FUSE_SUPER_MAGIC;
}

Error changed_error(const char* why)
{
    return make_error(why, ErrorCode::Changed);
}

posix::NoReplaceRename rename_no_replace_at(int from_folder, const std::string& from, int to_folder,
                                            const std::string& to)
{
    return posix::rename_no_replace_at(from_folder, from.c_str(), to_folder, to.c_str());
}

}  // namespace

Expected<void> PinnedFile::open(const std::string& path)
{
    (void)close();
    folder_.reset();
    path_ = path;
    name_ = rules.base_name(path);
    if (name_.empty() || name_ == "." || name_ == "..") return errno_error(EISDIR);

    // The folder as the path leads to it now, links on the way followed as the scan did.
    folder_ = open_folder(rules.parent_folder(path));
    if (!folder_.is_open()) return errno_error(errno);
    struct stat folder_status {};
    if (::fstat(folder_.get(), &folder_status) != 0) return errno_error(errno);
    folder_identity_ = identity_of(folder_status);

    // Non-blocking, so that a FIFO without a writer is refused at once instead of waited on.
    OwnedHandle opened(
        ::openat(folder_.get(), name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!opened.is_open()) {
        const int error = errno;
        struct stat entry {};
        if (error == ELOOP && ::fstatat(folder_.get(), name_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(entry.st_mode)) {
            return make_error("is a symbolic link", ErrorCode::IsLink);
        }
        return errno_error(error);
    }
    content_check_ = nullptr;
    const Expected<void> adopted = adopt(std::move(opened));
    if (!adopted) return adopted;
    times_show_writes_ = times_show_writes_on(file_.get());
    return {};
}

Expected<void> PinnedFile::check_unchanged()
{
    if (!file_.is_open() || !folder_.is_open()) return errno_error(EBADF);
    struct stat now {};
    if (::fstat(file_.get(), &now) != 0) return errno_error(errno);
    if (!not_written_since(now, status_)) return changed_error("the file was written to since it was compared");
    // The name in the held folder must still be this file, and the path must still lead
    // to the held folder: a folder swapped for a link to another one is not followed.
    if (::fstatat(folder_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno_error(errno);
    if (!not_written_since(now, status_)) return changed_error("the file was replaced since it was compared");
    if (::stat(rules.parent_folder(path_).c_str(), &now) != 0 || !(identity_of(now) == folder_identity_)) {
        return changed_error("the file's folder was replaced since the file was compared");
    }
    return {};
}

Expected<void> PinnedFile::move_to(const std::string& dest)
{
    const Expected<void> unchanged = check_unchanged();
    if (!unchanged) return unchanged;
    const OwnedHandle dest_folder = open_folder(rules.parent_folder(dest));
    if (!dest_folder.is_open()) return errno_error(errno);
    const std::string dest_name = rules.base_name(dest);

    const posix::NoReplaceRename renamed = rename_no_replace_at(folder_.get(), name_, dest_folder.get(), dest_name);
    if (renamed.error == EXDEV) return copy_then_remove(dest);
    if (!renamed.renamed()) return renamed.as_error();

    // What arrived must be the file that was checked; something renamed into its place in
    // the instant between the check and the rename goes back where it came from.
    struct stat arrived {};
    if (::fstatat(dest_folder.get(), dest_name.c_str(), &arrived, AT_SYMLINK_NOFOLLOW) != 0
        || !(identity_of(arrived) == status_.identity)) {
        if (rename_no_replace_at(dest_folder.get(), dest_name, folder_.get(), name_).renamed()) {
            return changed_error("the file was replaced at the moment of its move; it was put back");
        }
        return changed_error("the file was replaced at the moment of its move and could not be put back");
    }
    // Where the times could not have shown a write just before the rename, the content
    // read again now is the proof; a file written meanwhile goes back to its place.
    const Expected<void> same = content_unchanged();
    if (same) return {};
    if (rename_no_replace_at(dest_folder.get(), dest_name, folder_.get(), name_).renamed()) {
        return changed_error("the file was written to at the moment of its move; it was put back");
    }
    return changed_error("the file was written to at the moment of its move and could not be put back");
}

Expected<void> PinnedFile::copy_then_remove(const std::string& dest)
{
    const OwnedHandle dest_folder = open_folder(rules.parent_folder(dest));
    if (!dest_folder.is_open()) return errno_error(errno);
    struct stat source_status {};
    if (::fstat(file_.get(), &source_status) != 0) return errno_error(errno);

    posix::MoveByCopySteps steps;
    // The copy is of the file as it was compared.
    steps.before_naming = [this] { return check_unchanged_content(); };
    steps.remove_source = [this] { return remove(); };
    // Whatever became of the source, the group's kept file has its content: a copy left
    // beside it would only stand in restore's way.
    steps.source_stays = [] { return true; };
    return posix::move_by_copy(file_.get(), source_status, dest_folder.get(), rules.base_name(dest), steps);
}

Expected<void> PinnedFile::remove()
{
    const Expected<void> unchanged = check_unchanged();
    if (!unchanged) return unchanged;
    // The file first takes a private name in its own folder, where nobody else renames
    // it, and is checked there: what is deleted is certainly the opened file.
    constexpr int max_attempts = 100;
    std::string leaving;
    posix::NoReplaceRename renamed;
    renamed.error = EEXIST;
    for (int attempt = 0; attempt < max_attempts && renamed.error == EEXIST; ++attempt) {
        leaving = "velkaro-leaving-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        renamed = rename_no_replace_at(folder_.get(), name_, folder_.get(), leaving);
    }
    if (!renamed.renamed()) return renamed.as_error();
    // fusefat gives a file it renames the present time: that change is the rename's own.
    const auto same_file = [this, &renamed](const struct stat& status) {
        return same_unchanged(status, status_)
               || (renamed.time_not_kept && identity_of(status) == status_.identity
                   && static_cast<std::uint64_t>(status.st_size) == status_.size);
    };
    struct stat left {};
    if (::fstatat(folder_.get(), leaving.c_str(), &left, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(left)) {
        const bool back = rename_no_replace_at(folder_.get(), leaving, folder_.get(), name_).renamed();
        return changed_error(back ? "the file was replaced at that moment; it was left in place"
                                  : "the file was replaced at that moment and could not be given its name back");
    }
    if (::unlinkat(folder_.get(), leaving.c_str(), 0) != 0) {
        const int unlink_error = errno;
        (void)rename_no_replace_at(folder_.get(), leaving, folder_.get(), name_);
        return errno_error(unlink_error);
    }
    return {};
}

}  // namespace velkaro::platform

#endif
