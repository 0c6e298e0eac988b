#pragma once

#include <string>
#include <vector>

#include "platform/Expected.h"
#include "platform/PathRules.h"

namespace velkaro::clean {

// A path that names one entry from a root without any detour: the form a restore accepts
// for both ends of a move, so that a journal cannot steer it anywhere else.
struct AbsolutePath {
    std::string root;                // "/", or the drive prefix and the separator after it, as written
    std::vector<std::string> names;  // every name below the root; the last is the entry itself
};

// The parts of path, or the reason it is refused, as a short text for the log: a path that
// is not absolute (on Windows: without a drive letter or share prefix), or that has an
// empty name (a doubled or trailing separator), a "." or "..", or a NUL character; on
// Windows also a name ending in a dot or a space or holding a colon, which the system
// would quietly read as another name or a stream of a file.
Expected<AbsolutePath> split_absolute_path(const platform::PathRules& rules, const std::string& path);

// The same checks as split_absolute_path, without keeping the parts: for a path that is
// only to be checked, such as each copy a cleaning run moves.
Expected<void> check_absolute_path(const platform::PathRules& rules, const std::string& path);

// Whether file lies directly inside folder: the same root (either separator on Windows)
// and the folder's names followed by exactly one more.
bool lies_directly_in(const platform::PathRules& rules, const AbsolutePath& file, const AbsolutePath& folder);

}  // namespace velkaro::clean
