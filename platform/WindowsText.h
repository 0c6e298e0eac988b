#pragma once

// Conversions between the UTF-8 text used everywhere else and the wide characters of the
// Windows API. Only the Windows build has them: no narrow code page is ever involved.

#ifdef _WIN32

#include <string>

#include "platform/Expected.h"

namespace velkaro::platform {

// Refuses text that is not valid UTF-8 instead of guessing.
Expected<std::wstring> to_wide(const std::string& utf8);

// As to_wide, and an absolute path gets the "\\?\" form ("\\?\UNC\" for a share), separators
// turned into backslashes, so that Windows takes each name literally: "rep." and "old "
// are names of their own rather than "rep" and "old". A path with "." or ".." parts or
// doubled separators is left to Windows' own reading, normalised first where it is too long
// for the classic API. Relative paths stay as they are.
Expected<std::wstring> to_wide_path(const std::string& utf8_path);

// A surrogate without its partner (Windows names may hold one) is kept in the generalised
// three-byte form, which is not valid UTF-8: such a name is then refused later with a clear
// message instead of being silently turned into a different name.
std::string to_utf8(const std::wstring& wide);

}  // namespace velkaro::platform

#endif
