#pragma once

// Conversions between the UTF-8 text used everywhere else and the wide characters of the
// Windows API. Only the Windows build has them: no narrow code page is ever involved.

#ifdef _WIN32

#include <string>

#include "platform/Expected.h"

namespace velkaro::platform {

// Refuses text that is not valid UTF-8 instead of guessing.
Expected<std::wstring> to_wide(const std::string& utf8);

// As to_wide, and an absolute path too long for the classic API gets the "\\?\" form
// (normalised first, since that form takes every character literally).
Expected<std::wstring> to_wide_path(const std::string& utf8_path);

// A surrogate without its partner (Windows names may hold one) is kept in the generalised
// three-byte form, which is not valid UTF-8: such a name is then refused later with a clear
// message instead of being silently turned into a different name.
std::string to_utf8(const std::wstring& wide);

}  // namespace velkaro::platform

#endif
