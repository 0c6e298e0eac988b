#pragma once

#ifdef _WIN32

#include <windows.h>

#include <string>

#include "platform/Expected.h"

namespace velkaro::platform {

// Copies the open file from (read from where its pointer stands) into a new file beside
// dest under an incomplete-copy name, with the source's content and times, durable on
// disk before this returns; gives the copy's path. On failure nothing of the copy is left.
Expected<std::wstring> copy_beside(HANDLE from, const BY_HANDLE_FILE_INFORMATION& source_info,
                                   const std::wstring& dest);

}  // namespace velkaro::platform

#endif
