/*
 * Tells whether a folder met in a walk is trash, by either of two tests: its full path equals the
 * user's own trash, or it bears a volume's trash name and its parent is a volume's root. The
 * user's trash is worked out once, in native(), and only compared afterwards. The flavour of the
 * path rules, not the build, picks the names and the kind of root test.
 */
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
    // The comparison is byte for byte, so subfolder must be spelled in the resolved form. Below,
    // the name is tested first because the root test may need system calls.
    if (!user_trash_.empty() && subfolder == user_trash_) return true;
    return has_volume_trash_name(name) && is_volume_root(parent);
}

bool TrashFolders::has_volume_trash_name(const std::string& name) const
{
    if (rules_.flavour() == PathRules::Flavour::Windows) {
        return equal_ignoring_ascii_case(name, "$RECYCLE.BIN")
               || equal_ignoring_ascii_case(name, "System Volume Information");
    }
    static constexpr char trash[] = ".Trash";
    constexpr std::size_t trash_length = sizeof trash - 1;
    if (name.compare(0, trash_length, trash) != 0) return false;
    if (name.size() == trash_length) return true;
    // ".Trash-" and the user's number
    if (name.size() == trash_length + 1 || name[trash_length] != '-') return false;
    // At least one character follows the dash here: ".Trash-1000" passes, ".Trash-10a" stops at
    // the a.
    for (std::size_t i = trash_length + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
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
