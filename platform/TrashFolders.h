#pragma once

#include <string>

#include "platform/PathRules.h"

namespace velkaro::platform {

// The trash folders a walk of a tree leaves out: what a user threw away is no copy to keep
// in place of one in use, and one kept there would be lost with the next emptying. The same
// for snapshots, which are older states of the tree itself, and for a NAS's thumbnails.
// Directly in the root of a volume or share (a drive root or "\\server\share" on Windows;
// on POSIX a folder on another device than its parent, "/" too): Windows's "$RECYCLE.BIN",
// "RECYCLER", "RECYCLED" and "System Volume Information"; freedesktop's ".Trash" and
// ".Trash-UID"; macOS's ".Trashes" and ".Spotlight-V100"; Synology's "#recycle" and
// "#snapshot"; QNAP's "@Recycle"; Samba's ".recycle"; ".zfs" and ".snapshot". In any folder:
// Synology's "@eaDir" and QNAP's ".@__thumb". On POSIX also the user's own trash
// ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash). Windows matches every name in
// any letter case; POSIX so matches only the names Windows makes, the others exactly.
class TrashFolders {
public:
    // This system's rules and the user's trash folder, resolved as a scan root is.
    static TrashFolders native();
    // user_trash: the full path of the user's trash folder, or empty for none.
    TrashFolders(PathRules rules, std::string user_trash);

    // Whether the folder name, listed in parent, is a trash folder; subfolder is its full
    // path. Asks the system about parent only where name is a volume's trash name.
    bool is_trash(const std::string& parent, const std::string& name, const std::string& subfolder) const;

    // Where a folder of some name is left out.
    enum class Place { None, VolumeRoot, AnyFolder };

private:
    Place place_of(const std::string& name) const;
    bool is_volume_root(const std::string& folder) const;

    PathRules rules_;
    std::string user_trash_;
};

}  // namespace velkaro::platform
