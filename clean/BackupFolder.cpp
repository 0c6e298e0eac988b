/*
 * Picks the "bak" folder for a kept file, tells whether a path already lies in such a folder, and
 * tells whether a move there would cross volumes and leave hard links behind. The first two work
 * on path text alone; the link check asks the disk.
 */
#include "clean/BackupFolder.h"

namespace velkaro::clean {

std::string backup_folder(const platform::PathRules& rules, const std::string& kept_path)
{
    return rules.drive_prefix(kept_path) + rules.separator() + "bak";
}

bool is_inside_folder(const platform::PathRules& rules, const std::string& path, const std::string& bak_dir)
{
    std::size_t folder_end = bak_dir.size();
    while (folder_end > 0 && rules.is_separator(bak_dir[folder_end - 1])) --folder_end;
    // Something must follow the separator, so for "/bak" (length 4) both "/bak" and "/bak/" are
    // refused; this also keeps every index below in range.
    if (folder_end == 0 || path.size() <= folder_end + 1) return false;
    const bool windows = rules.flavour() == platform::PathRules::Flavour::Windows;
    const auto folded = [windows](char c) {
        return windows && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (std::size_t i = 0; i < folder_end; ++i) {
        const char a = path[i];
        const char b = bak_dir[i];
        if (rules.is_separator(a) && rules.is_separator(b)) continue;
        if (folded(a) != folded(b)) return false;
    }
    // The match must end at a separator: "/bakery/x" has 'e' at index 4 and is not inside "/bak".
    return rules.is_separator(path[folder_end]);
}

bool copy_would_leave_other_names(const platform::FileStatus& file, const std::string& bak_dir)
{
    if (file.link_count <= 1) return false;
    const platform::PathRules rules = platform::PathRules::native();
    std::string folder = bak_dir;
    for (;;) {
        const Expected<platform::FileStatus> status = platform::file_status(folder);
        if (status) return status->identity.volume != file.identity.volume;
        std::string parent = folder.substr(0, folder.size() - rules.base_name(folder).size());
        // Keeps the root's separator: "D:\bak" climbs to "D:\" (2 + 1 characters), where the climb
        // ends.
        const std::size_t root_size = rules.drive_prefix(parent).size() + 1;
        while (parent.size() > root_size && rules.is_separator(parent.back())) parent.pop_back();
        // Nothing above it can be looked at: a rename is what is tried, and it tells.
        if (parent.empty() || parent == folder) return false;
        folder = parent;
    }
}

BackupFolderFor drive_root_backup_folder()
{
    return [rules = platform::PathRules::native()](const std::string& kept_path) {
        return backup_folder(rules, kept_path);
    };
}

}  // namespace velkaro::clean
