#pragma once

#include <functional>
#include <string>

#include "platform/FileSystem.h"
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

// Whether moving file into bak_dir would copy it to another volume while other names of it
// (hard links) stay where they are: such a copy frees nothing, and after a restore the
// volume holds the content twice. Where bak_dir does not exist yet, the nearest folder
// above it that does tells its volume.
bool copy_would_leave_other_names(const platform::FileStatus& file, const std::string& bak_dir);

// backup_folder with the native path rules: the real program's choice.
BackupFolderFor drive_root_backup_folder();

}  // namespace velkaro::clean
