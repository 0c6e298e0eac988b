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

// FAT and exFAT keep no change time, and a write time in steps of up to two seconds.
bool times_show_writes_on(HANDLE file)
{
    wchar_t file_system[MAX_PATH + 1] = {};
    if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, nullptr, file_system, MAX_PATH + 1)) {
        return false;
    }
    return _wcsicmp(file_system, L"FAT") != 0 && _wcsicmp(file_system, L"FAT32") != 0
           && _wcsicmp(file_system, L"exFAT") != 0;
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
    // a link is opened as itself, never followed. Others may read and rename it, but not
    // write it: from the comparison to the move, the file is the file that was compared.
    OwnedHandle opened(CreateFileW(wide->c_str(), read_and_delete_access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN
                                       | FILE_FLAG_OPEN_NO_RECALL,
                                   nullptr));
    if (!opened.is_open()) {
        const DWORD error = GetLastError();
        // Held open for writing (or without letting others rename it) by another program.
        if (error == ERROR_SHARING_VIOLATION) return make_error(windows_error(error).message, ErrorCode::Busy);
        return windows_error(error);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(opened.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(opened.get(), &info)) {
        return not_a_regular_file_error();
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return make_error("is a symbolic link", ErrorCode::IsLink);
    }
    content_check_ = nullptr;
    times_show_writes_ = times_show_writes_on(opened.get());
    return adopt(std::move(opened));
}

Expected<void> PinnedFile::check_unchanged()
{
    if (!file_.is_open()) return windows_error(ERROR_INVALID_HANDLE);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file_.get(), &info)) return windows_error(GetLastError());
    FILETIME change_time{};
    if (!change_time_of(file_.get(), change_time)) return windows_error(GetLastError());
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // The change time too: a write with the write time put back still moves it.
    if (size != status_.size || unix_seconds(info.ftLastWriteTime) != status_.modified
        || unix_nanoseconds_part(info.ftLastWriteTime) != status_.modified_nanoseconds
        || unix_seconds(change_time) != status_.changed
        || unix_nanoseconds_part(change_time) != status_.changed_nanoseconds) {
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
    if (error == ERROR_NOT_SAME_DEVICE) return copy_then_remove(dest);
    if (error != ERROR_SUCCESS) return refusal(error);
    // Where the times could not have shown a write (another computer's, on a shared FAT
    // disk), the content read again now is the proof; a file written meanwhile goes back.
    const Expected<void> same = content_unchanged();
    if (same) return {};
    const Expected<std::wstring> wide_source = to_wide_path(path_);
    if (wide_source && rename_by_handle(file_.get(), *wide_source) == ERROR_SUCCESS) {
        return changed_error("the file was written to at the moment of its move; it was put back");
    }
    return changed_error("the file was written to at the moment of its move and could not be put back");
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
        file_.get(), info, *wide_dest, [this] { return check_unchanged_content(); }, [this] { return remove(); });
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
