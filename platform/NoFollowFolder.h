#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "platform/FileSystem.h"

namespace velkaro::platform {

// What stands under a name, a link itself rather than what it points to.
struct NameStatus {
    enum class Kind {
        Missing,
        File,   // a regular file
        Link,   // a symbolic link, or on Windows any reparse point (junctions among them)
        Other,  // a folder, FIFO, socket or device
    };
    Kind kind = Kind::Missing;
    std::uint64_t size = 0;  // of a File
    FileIdentity identity;   // of a File
};

// What stands at path; a link at its end is not followed (those on the way are).
Expected<NameStatus> name_status(const std::string& path);

// A folder reached from a root one name at a time, never through a symbolic link or
// junction, and held open while it is used, so that what is done in it happens in the
// folder that was checked rather than wherever its path leads by then. On POSIX every
// step opens the next name relative to the folder before it without following a link,
// so no folder on the way can be swapped for a link between the check and the use.
// Windows has no such calls: each folder on the way is checked for a reparse point and
// kept open without delete sharing, so that it cannot be renamed or replaced while held.
// A folder already open by name can still be swapped between its own look-up and the
// check there; that window is small and accepted.
class NoFollowFolder {
public:
    NoFollowFolder() = default;
    ~NoFollowFolder();
    NoFollowFolder(const NoFollowFolder&) = delete;
    NoFollowFolder& operator=(const NoFollowFolder&) = delete;

    // Opens root ("/", or a drive or share root such as "D:\"; trusted as it is), then each
    // of names in turn inside the one before. A name that is a link is refused
    // (stopped_at_link()), and so is one that is not a folder. With create_missing a missing
    // name is made as a folder, and then checked and opened like any other.
    Expected<void> open(const std::string& root, const std::vector<std::string>& names, bool create_missing);

    // Folders that open makes from now on are no more open than model (on POSIX: its
    // permission bits, and where the process may give them, its owner and group), so that
    // a restore does not open to everyone what was private in a backup folder.
    void make_new_folders_like(const std::string& model) { new_folder_model_ = model; }

    // The names opened; after a failure, the index of the name that failed.
    std::size_t depth() const { return depth_; }
    // The folders the last open made.
    std::size_t created() const { return created_; }
    bool stopped_at_link() const { return stopped_at_link_; }
    // The path of the open folder, for messages (and on Windows for the calls, which take paths).
    const std::string& path() const { return path_; }
#ifndef _WIN32
    int descriptor() const
    {
        return fd_;
    }
#endif

    // What stands under name in the folder.
    Expected<NameStatus> status(const std::string& name) const;

    // Moves the regular file src into the folder as name, refusing at the moment of the move
    // to replace anything standing there (ErrorCode::AlreadyExists). src must still be the
    // file with identity expected and not a link; anything else is refused. Across volumes,
    // as move_file_no_replace does: a copy under a temporary name, flushed with its times,
    // named without replacing, and the source deleted last.
    Expected<void> move_here(const std::string& src, const FileIdentity& expected, const std::string& name);

private:
    void close();

    std::string path_;
    std::size_t depth_ = 0;
    std::size_t created_ = 0;
    bool stopped_at_link_ = false;
    std::string new_folder_model_;
#ifdef _WIN32
    std::vector<void*> held_;  // every folder on the way, each kept from being renamed
#else
    int fd_ = -1;
#endif
};

}  // namespace velkaro::platform
