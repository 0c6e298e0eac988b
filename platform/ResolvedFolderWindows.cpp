#ifdef _WIN32

#include <windows.h>

#include "platform/ResolvedFolder.h"
#include "platform/SystemError.h"
#include "platform/WindowsText.h"

namespace velkaro::platform {

Expected<std::string> resolved_folder(const std::string& folder)
{
    const Expected<std::wstring> wide = to_wide_path(folder);
    if (!wide) return wide.error();
    // Opened only to ask for its name; every sharing mode, so that nobody is kept out.
    const HANDLE handle =
        CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return windows_error(GetLastError());
    constexpr DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()), flags);
    if (length >= final_path.size()) {
        final_path.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()), flags);
    }
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (length == 0 || length >= final_path.size()) return windows_error(length == 0 ? error : ERROR_BUFFER_OVERFLOW);
    final_path.resize(length);
    // Back to the form the user writes: the literal prefix is added again wherever a path
    // needs it on its way to the system.
    const std::wstring unc_prefix = L"\\\\?\\UNC\\";
    const std::wstring literal_prefix = L"\\\\?\\";
    if (final_path.compare(0, unc_prefix.size(), unc_prefix) == 0) {
        final_path = L"\\\\" + final_path.substr(unc_prefix.size());
    } else if (final_path.compare(0, literal_prefix.size(), literal_prefix) == 0) {
        final_path = final_path.substr(literal_prefix.size());
    }
    return to_utf8(final_path);
}

}  // namespace velkaro::platform

#endif
