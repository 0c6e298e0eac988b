#pragma once

#include <string>

#include "platform/PathRules.h"

namespace velkaro::platform {

// The trash folders a walk of a tree leaves out: what a user threw away is no copy to keep
// in place of one in use, and one kept there would be lost with the next emptying.
// Windows: "$RECYCLE.BIN" and "System Volume Information" directly in a drive or share
// root, in any letter case. POSIX: a freedesktop trash folder (".Trash-UID" or ".Trash")
// directly in the root of a volume, and the user's own trash ($XDG_DATA_HOME/Trash, by
// default ~/.local/share/Trash).
class TrashFolders {
public:
    // This system's rules and the user's trash folder, resolved as a scan root is.
    static TrashFolders native();
    // user_trash: the full path of the user's trash folder, or empty for none.
    TrashFolders(PathRules rules, std::string user_trash);

    // Whether the folder name, listed in parent, is a trash folder; subfolder is its full
    // path. Asks the system about parent only where name is a volume's trash name.
    bool is_trash(const std::string& parent, const std::string& name, const std::string& subfolder) const;

private:
    bool has_volume_trash_name(const std::string& name) const;
    bool is_volume_root(const std::string& folder) const;

    PathRules rules_;
    std::string user_trash_;
};

}  // namespace velkaro::platform
