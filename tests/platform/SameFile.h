#pragma once

// Whether two paths, links followed, name one and the same file: what the identity in a
// file's status tells.

#include <string>

#include "platform/FileSystem.h"

namespace velkaro::test {

inline Expected<bool> same_file(const std::string& a, const std::string& b)
{
    const Expected<platform::FileStatus> status_a = platform::file_status(a);
    if (!status_a) return status_a.error();
    const Expected<platform::FileStatus> status_b = platform::file_status(b);
    if (!status_b) return status_b.error();
    return status_a->identity == status_b->identity;
}

}  // namespace velkaro::test
