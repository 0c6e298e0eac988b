#pragma once

#include <string>

#include "platform/Expected.h"

namespace velkaro::platform {

// The folder's absolute path with every link in it resolved, "." and ".." gone and, on
// Windows, the names as the file system spells them: the one path under which the folder
// is reached without passing through a symbolic link, a junction or a mounted folder.
// POSIX: realpath. Windows: the final path of the opened folder in its drive-letter or
// share form ("D:\photos", "\\server\share\photos"); an error where Windows gives none,
// as for a volume mounted in a folder without a drive letter of its own.
Expected<std::string> resolved_folder(const std::string& folder);

}  // namespace velkaro::platform
