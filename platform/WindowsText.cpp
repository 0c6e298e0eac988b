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

// Every name after the drive or share is a real name: no ".", "..", or empty name between
// two separators (one separator may end the path).
bool has_only_plain_names(const std::wstring& path)
{
    std::size_t begin = is_separator(path[0]) ? 2 : 3;
    while (begin < path.size()) {
        std::size_t end = begin;
        while (end < path.size() && !is_separator(path[end])) ++end;
        const std::size_t length = end - begin;
        const bool last = end >= path.size() - 1;
        if ((length == 0 && !last) || (length == 1 && path[begin] == L'.')
            || (length == 2 && path[begin] == L'.' && path[begin + 1] == L'.')) {
            return false;
        }
        begin = end + 1;
    }
    return true;
}

// The "\\?\" form, in which Windows takes every character as written: no trailing dot or
// space is dropped, and no length limit of the classic API applies.
std::wstring literal_form(std::wstring path)
{
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
        return std::wstring(L"\\\\?\\UNC\\") + path.substr(2);
    }
    return std::wstring(L"\\\\?\\") + path;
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
    const std::wstring& path = *wide;
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0 || !is_absolute(path)) {
        return wide;
    }
    if (has_only_plain_names(path)) {
        // Taken literally, "rep." is not "rep" and "old " not "old": each name means itself.
        return literal_form(path);
    }
    // A path with "." or ".." parts or doubled separators needs Windows' own reading; the
    // classic API takes it as it is while it is short enough.
    // The limit of CreateDirectoryW, a little below MAX_PATH, applies to every call made here.
    constexpr std::size_t classic_limit = MAX_PATH - 12;
    if (path.size() < classic_limit) {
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
    return literal_form(full);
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
