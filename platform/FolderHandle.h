#pragma once

#include <string>

#include "platform/Expected.h"
#include "platform/FileSystem.h"
#include "platform/OwnedHandle.h"

namespace velkaro::platform {

// A folder held open, to look at and open the files in it by name: the system then walks
// the folder's path once for all of them instead of once for every file, which on a large
// tree is much of what looking at a file costs. Where the system offers no such thing
// (Windows), opening fails and the caller goes on by whole paths.
class FolderHandle {
public:
    FolderHandle() = default;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // Opens the folder at path (with or without its last separator), closing one held before.
    Expected<void> open(const std::string& path);
    void close();
    bool is_open() const;
    // The path it was opened by, exactly as given.
    const std::string& path() const { return path_; }

    // The status of the file with this name in the folder, links followed.
    Expected<FileStatus> file_status(const char* name) const;
    // Whether the whole path of the file with this name is one the system takes: a file
    // reached through its folder is refused where its whole path would be, so that what a
    // scan lists can also be moved and restored by its path.
    Expected<void> check_whole_path(const char* name) const;

#ifndef _WIN32
    int descriptor() const
    {
        return folder_.get();
    }
#endif

private:
    std::string path_;
    OwnedHandle folder_;
};

}  // namespace velkaro::platform
