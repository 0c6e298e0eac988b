/*
 * Tells the time step of a path's volume on Windows: the path leads to the volume's root, and the
 * root to both the file system's name and the drive's type, which volume_clock_of turns into the
 * clock.
 */
#ifdef _WIN32

#include <windows.h>

#include <vector>

#include "platform/SystemError.h"
#include "platform/VolumeClock.h"
#include "platform/WindowsText.h"

namespace velkaro::platform {

Expected<VolumeClock> volume_clock(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) return wide.error();
    // The root of the volume: "C:\", "\\server\share\", or the folder a volume is mounted in.
    std::vector<wchar_t> root(wide->size() + 2, L'\0');
    if (!GetVolumePathNameW(wide->c_str(), root.data(), static_cast<DWORD>(root.size()))) {
        return windows_error(GetLastError());
    }
    wchar_t name[MAX_PATH + 1] = {};
    // Takes a root, not just any path, hence the step before.
    if (!GetVolumeInformationW(root.data(), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1)) {
        return windows_error(GetLastError());
    }
    const bool remote = GetDriveTypeW(root.data()) == DRIVE_REMOTE;
    return volume_clock_of(to_utf8(name), remote);
}

}  // namespace velkaro::platform

#endif
