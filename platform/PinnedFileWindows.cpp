#ifdef _WIN32

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/PinnedFile.h"
#include "platform/SystemError.h"
#include "platform/WindowsCopy.h"
#include "platform/WindowsFileTime.h"
#include "platform/WindowsText.h"

namespace velkaro::platform {

namespace {

Error changed_error(const char* why)
{
    return make_error(why, ErrorCode::Changed);
}

Error refusal(DWORD error)
{
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return make_error(windows_error(error).message, ErrorCode::AlreadyExists);
    }
    return windows_error(error);
}

}  // namespace

Expected<void> PinnedFile::open(const std::string& path)
{
    (void)close();
    path_ = path;
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) return wide.error();
    // The right to delete lets the handle itself be renamed or deleted later, so that no
    // path is looked up again (the right to write attributes, a read-only file deleted);
    // a link is opened as itself, never followed.
    OwnedHandle opened(CreateFileW(wide->c_str(), read_and_delete_access,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN
                                       | FILE_FLAG_OPEN_NO_RECALL,
                                   nullptr));
    if (!opened.is_open()) return windows_error(GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(opened.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(opened.get(), &info)) {
        return not_a_regular_file_error();
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return make_error("is a symbolic link", ErrorCode::IsLink);
    }
    return adopt(std::move(opened));
}

Expected<void> PinnedFile::check_unchanged()
{
    if (!file_.is_open()) return windows_error(ERROR_INVALID_HANDLE);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file_.get(), &info)) return windows_error(GetLastError());
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size != status_.size || unix_seconds(info.ftLastWriteTime) != status_.modified
        || unix_nanoseconds_part(info.ftLastWriteTime) != status_.modified_nanoseconds) {
        return changed_error("the file was written to since it was compared");
    }
    return {};
}

Expected<void> PinnedFile::move_to(const std::string& dest)
{
    // The handle is the compared file itself: renaming it moves that file, whatever has
    // been renamed around it since.
    const Expected<void> unchanged = check_unchanged();
    if (!unchanged) return unchanged;
    const Expected<std::wstring> wide_dest = to_wide_path(dest);
    if (!wide_dest) return wide_dest.error();
    const DWORD error = rename_by_handle(file_.get(), *wide_dest);
    if (error == ERROR_SUCCESS) return {};
    if (error != ERROR_NOT_SAME_DEVICE) return refusal(error);
    return copy_then_remove(dest);
}

Expected<void> PinnedFile::copy_then_remove(const std::string& dest)
{
    const Expected<std::wstring> wide_dest = to_wide_path(dest);
    if (!wide_dest) return wide_dest.error();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file_.get(), &info)) return windows_error(GetLastError());
    const Expected<void> rewound = rewind();
    if (!rewound) return rewound;
    // The copy is of the file as it was compared, and the source goes only while it still is.
    return move_by_copy(
        file_.get(), info, *wide_dest, [this] { return check_unchanged(); }, [this] { return remove(); });
}

Expected<void> PinnedFile::remove()
{
    const Expected<void> unchanged = check_unchanged();
    if (!unchanged) return unchanged;
    // Deleting through the handle removes exactly the opened file, under whatever name.
    const Expected<void> deleted = delete_through_handle(file_.get());
    if (!deleted) return deleted;
    return close();
}

}  // namespace velkaro::platform

#endif
