#include "platform/WindowsText.h"

#include "platform/Utf8.h"

#ifdef _WIN32

#include <windows.h>

#include <climits>

namespace velkaro::platform {

namespace {

bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool is_absolute(const std::wstring& path)
{
    const bool drive_root = path.size() >= 3 && path[1] == L':' && is_separator(path[2])
                            && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
    const bool network = path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
    return drive_root || network;
}

}  // namespace

Expected<std::wstring> to_wide(const std::string& utf8)
{
    if (utf8.empty()) {
        return std::wstring();
    }
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
        return make_error("file name is too long");
    }
    const int length = static_cast<int>(utf8.size());
    const int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (wide_length <= 0) {
        return make_error("file name is not valid UTF-8");
    }
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), wide_length);
    return wide;
}

Expected<std::wstring> to_wide_path(const std::string& utf8_path)
{
    Expected<std::wstring> wide = to_wide(utf8_path);
    if (!wide) {
        return wide;
    }
    // The limit of CreateDirectoryW, a little below MAX_PATH, applies to every call made here.
    constexpr std::size_t classic_limit = MAX_PATH - 12;
    const std::wstring& path = *wide;
    if (path.size() < classic_limit || path.rfind(L"\\\\?\\", 0) == 0 || !is_absolute(path)) {
        return wide;
    }
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return wide;  // the call that uses it reports the failure in its own words
    }
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) {
        return wide;
    }
    full.resize(written);
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') {
        return std::wstring(L"\\\\?\\UNC\\") + full.substr(2);
    }
    return std::wstring(L"\\\\?\\") + full;
}

std::string to_utf8(const std::wstring& wide)
{
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char32_t unit = static_cast<char16_t>(wide[i]);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 1 < wide.size()) {
            const char32_t next = static_cast<char16_t>(wide[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, unit);
    }
    return out;
}

}  // namespace velkaro::platform

#endif
