/*
 * Opens a file by its path inside a held folder, refuses it if it is a reparse point, and passes
 * the handle to adopt for reading. A duplicate of that handle is kept in times_, through which
 * set_modified later writes the time; without a successful open it gives ERROR_INVALID_HANDLE.
 */
#ifdef _WIN32

#include <windows.h>

#include "platform/PathRules.h"
#include "platform/SystemError.h"
#include "platform/TimedFile.h"
#include "platform/WindowsFileTime.h"
#include "platform/WindowsText.h"

namespace velkaro::platform {

Expected<void> TimedFile::open_in_folder(const NoFollowFolder& folder, const std::string& name)
{
    file_.reset();
    times_.reset();
    // A separator would lead to another folder, and a colon would name an alternate data stream.
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos) {
        return windows_error(ERROR_INVALID_NAME);
    }
    // The folders on the way are held by folder, so the path still leads into it.
    const Expected<std::wstring> wide = to_wide_path(PathRules::windows().join(folder.path(), name));
    if (!wide) {
        return wide.error();
    }
    // OPEN_REPARSE_POINT opens a link itself and not its target, which lets the check below see
    // it. SetFileTime needs FILE_WRITE_ATTRIBUTES.
    OwnedHandle opened(CreateFileW(wide->c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!opened.is_open()) {
        return windows_error(GetLastError());
    }
    // Asked of the open handle, not the path, so the answer holds for the very file opened.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(opened.get(), &info)) {
        return windows_error(GetLastError());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return make_error("is a symbolic link", ErrorCode::IsLink);
    }
    const Expected<void> adopted = adopt(std::move(opened));
    if (!adopted) {
        return adopted;
    }
    // DUPLICATE_SAME_ACCESS carries over the right to write attributes.
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), file_.get(), GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return windows_error(GetLastError());
    }
    times_.reset(duplicate);
    return {};
}

Expected<void> TimedFile::set_modified(std::int64_t seconds, std::int32_t nanoseconds)
{
    if (!times_.is_open()) {
        return windows_error(ERROR_INVALID_HANDLE);
    }
    const FILETIME modified = file_time(seconds, nanoseconds);
    // The null pointers leave creation and access time unchanged.
    if (!SetFileTime(times_.get(), nullptr, nullptr, &modified)) {
        return windows_error(GetLastError());
    }
    return {};
}

}  // namespace velkaro::platform

#endif
