#include "clean/BackupFolder.h"

namespace velkaro::clean {

std::string backup_folder(const platform::PathRules& rules, const std::string& kept_path)
{
    return rules.drive_prefix(kept_path) + rules.separator() + "bak";
}

BackupFolderFor drive_root_backup_folder()
{
    return [rules = platform::PathRules::native()](const std::string& kept_path) {
        return backup_folder(rules, kept_path);
    };
}

}  // namespace velkaro::clean
