#pragma once

#include <string>

#include "platform/Expected.h"
#include "platform/OwnedHandle.h"

namespace velkaro::platform {

// A folder for a cache of the user who runs this program (user_cache_folder() names it),
// made and opened so that no one else has a say in what is kept there: what a scan of
// root's keeps must not reach another user, and what another user planted must not reach
// it. A folder or file that fails the tests below is refused, with the reason, and the
// caller goes without its cache.
//
// On POSIX the folder is reached from "/" one name at a time, each opened relative to the
// one before without following a link: a symbolic link anywhere on the way is refused
// (the path user_cache_folder() gives has none). Every folder on the way belongs to root
// or to the effective user and can be written by no one else (a sticky folder such as
// /tmp excepted); from the first one of the user's own down, all are the user's. Missing
// folders are made 0700, only inside one of the user's own, so that root never makes a
// folder in another user's home. The folder itself is the user's and 0700.
// On Windows the folder's parent (%LOCALAPPDATA%) and the folder itself are neither
// reparse points nor anything but folders; the folder belongs to the user (the token's
// user or owner) and is made private to them where missing (create_private_folder), and
// both are held open so that neither can be renamed or replaced while it is open.
class CacheFolder {
public:
    CacheFolder() = default;
    CacheFolder(const CacheFolder&) = delete;
    CacheFolder& operator=(const CacheFolder&) = delete;

    Expected<void> open(const std::string& folder);

    // Makes the file name in the open folder fit to hold the user's cache, not following a
    // link. On POSIX: a regular file of the user's own, of one name (no hard link), 0600
    // (tightened where others could only read it; refused where they could write it); a
    // missing one is made empty where make_missing, and otherwise left missing (SQLite
    // makes its -wal and -shm with the database's mode). On Windows: a file, no reparse
    // point; a missing one is left to be made, and takes the folder's private access list.
    Expected<void> prepare_file(const std::string& name, bool make_missing) const;

    // The path of the open folder.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    OwnedHandle folder_;
#ifdef _WIN32
    OwnedHandle parent_;
#endif
};

}  // namespace velkaro::platform
