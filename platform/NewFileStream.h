#pragma once

#include <cstdio>
#include <string>

namespace velkaro::platform {

// A new file opened for writing as a C stream, for libraries that write through one
// (minizip): created exclusively, so that nothing that stands at the path is touched.
// On failure nullptr, with errno telling why (EEXIST when anything stands at the path),
// as those libraries expect of fopen. On Windows the path is taken as UTF-8: fopen would
// read it in the ANSI code page, and the C runtime there knows no exclusive mode "x".
std::FILE* open_new_stream(const std::string& path);

}  // namespace velkaro::platform
