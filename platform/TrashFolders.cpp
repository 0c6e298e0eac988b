#include "platform/TrashFolders.h"

#include <cstdlib>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/ResolvedFolder.h"

namespace velkaro::platform {

namespace {

bool equal_ignoring_ascii_case(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    // Both must end together: "$RECYCLE.BIN2" still has a character left at index 12 and is
    // refused.
    return i == a.size() && b[i] == '\0';
}

std::string user_trash_folder()
{
#ifdef _WIN32
    return {};  // Windows keeps a recycle bin per volume only
#else
    std::string data_home;
    const char* xdg_data_home = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_DATA_HOME is to be ignored, as the base directory rules say.
    if (xdg_data_home != nullptr && xdg_data_home[0] == '/') {
        data_home = xdg_data_home;
    } else if (home != nullptr && home[0] == '/') {
        data_home = std::string(home) + "/.local/share";
    } else {
        // Empty stands for no user trash, here and where the folder below cannot be resolved.
        return {};
    }
    const Expected<std::string> trash = resolved_folder(data_home + "/Trash");
    return trash ? *trash : std::string();
#endif
}

// Trash folders, snapshots and picture caches that other systems, or a NAS, leave on a
// disk or share: a copy in one of them is none the user keeps, and its path, as short as
// any, could win the choice of the copy that stays.
const struct LeftOutName {
    const char* name;
    TrashFolders::Place place;
    bool any_case;
} left_out_names[] = {
    // Windows: the recycle bin (before Vista RECYCLER, on FAT RECYCLED) and the restore points.
    {"$RECYCLE.BIN", TrashFolders::Place::VolumeRoot, true},
    {"RECYCLER", TrashFolders::Place::VolumeRoot, true},
    {"RECYCLED", TrashFolders::Place::VolumeRoot, true},
    {"System Volume Information", TrashFolders::Place::VolumeRoot, true},
    // freedesktop (".Trash-UID" is matched apart) and macOS, with its search index.
    {".Trash", TrashFolders::Place::VolumeRoot, false},
    {".Trashes", TrashFolders::Place::VolumeRoot, false},
    {".Spotlight-V100", TrashFolders::Place::VolumeRoot, false},
    // Synology: a share's recycle bin and snapshots, and the thumbnails beside the pictures
    // of every folder.
    {"#recycle", TrashFolders::Place::VolumeRoot, false},
    {"#snapshot", TrashFolders::Place::VolumeRoot, false},
    {"@eaDir", TrashFolders::Place::AnyFolder, false},
    // QNAP: the same two.
    {"@Recycle", TrashFolders::Place::VolumeRoot, false},
    {".@__thumb", TrashFolders::Place::AnyFolder, false},
    // Samba's recycle module; the snapshots of ZFS and of NetApp filers.
    {".recycle", TrashFolders::Place::VolumeRoot, false},
    {".zfs", TrashFolders::Place::VolumeRoot, false},
    {".snapshot", TrashFolders::Place::VolumeRoot, false},
};

}  // namespace

TrashFolders TrashFolders::native()
{
    return TrashFolders(PathRules::native(), user_trash_folder());
}

TrashFolders::TrashFolders(PathRules rules, std::string user_trash) : rules_(rules), user_trash_(std::move(user_trash))
{
}

bool TrashFolders::is_trash(const std::string& parent, const std::string& name, const std::string& subfolder) const
{
    if (!user_trash_.empty() && subfolder == user_trash_) return true;
    switch (place_of(name)) {
    case Place::None: return false;
    case Place::AnyFolder: return true;
    case Place::VolumeRoot: return is_volume_root(parent);
    }
    return false;
}

TrashFolders::Place TrashFolders::place_of(const std::string& name) const
{
    // Windows matches every name in any letter case. Elsewhere the names Windows makes are
    // so matched too, as they stand on a disk that Windows used, and the others exactly.
    const bool windows = rules_.flavour() == PathRules::Flavour::Windows;
    const auto same = [windows](const std::string& text, const char* left_out_name, bool any_case) {
        return windows || any_case ? equal_ignoring_ascii_case(text, left_out_name) : text == left_out_name;
    };
    for (const LeftOutName& left_out : left_out_names) {
        if (same(name, left_out.name, left_out.any_case)) return left_out.place;
    }
    // ".Trash-" and the user's number
    static constexpr char trash[] = ".Trash-";
    constexpr std::size_t trash_length = sizeof trash - 1;
    if (name.size() == trash_length || !same(name.substr(0, trash_length), trash, false)) return Place::None;
    for (std::size_t i = trash_length; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return Place::None;
    }
    return Place::VolumeRoot;
}

bool TrashFolders::is_volume_root(const std::string& folder) const
{
    if (rules_.flavour() == PathRules::Flavour::Windows) {
        // "D:\" or "\\server\share\": the prefix and at most one separator after it.
        const std::string prefix = rules_.drive_prefix(folder);
        if (prefix.empty() || (prefix.size() == 2 && folder.size() == 2)) return false;  // "D:" is relative
        return folder.size() == prefix.size()
               || (folder.size() == prefix.size() + 1 && rules_.is_separator(folder.back()));
    }
#ifdef _WIN32
    // POSIX rules on a Windows build: no folder counts as a volume root.
    return false;
#else
    // The root of a volume lies on another device than the folder above it; "/" is its own parent.
    struct stat folder_status {};
    struct stat parent_status {};
    if (::stat(folder.c_str(), &folder_status) != 0 || ::stat((folder + "/..").c_str(), &parent_status) != 0) {
        return false;
    }
    // Inode numbers are unique only within one device, so they decide only when the devices are
    // equal; the same inode then means the folder is its own parent.
    return folder_status.st_dev != parent_status.st_dev || folder_status.st_ino == parent_status.st_ino;
#endif
}

}  // namespace velkaro::platform
