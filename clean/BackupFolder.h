#pragma once

#include <functional>
#include <string>

#include "platform/PathRules.h"

namespace velkaro::clean {

// Where the surplus copies of a group go, chosen from the path of the file the group
// keeps. The cleaning run asks it once per group; tests give one that points into their
// own folder.
using BackupFolderFor = std::function<std::string(const std::string& kept_path)>;

// The folder "bak" directly under the drive prefix of the kept file's path: "D:\bak",
// "\\server\share\bak", or "/bak" where paths have no drive prefix.
std::string backup_folder(const platform::PathRules& rules, const std::string& kept_path);

// Whether path lies inside bak_dir (at any depth). Either separator counts on Windows, and
// there names differ only in letter case ("D:\BAK" is "D:/bak").
bool is_inside_folder(const platform::PathRules& rules, const std::string& path, const std::string& bak_dir);

// backup_folder with the native path rules: the real program's choice.
BackupFolderFor drive_root_backup_folder();

}  // namespace velkaro::clean
