#include "platform/WorkingFolderLock.h"

#include <utility>

#include "platform/SystemError.h"

#ifdef _WIN32

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/WindowsText.h"

#else

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#endif

namespace velkaro::platform {

namespace {

Error busy_error()
{
    return make_error("another process holds the lock of this working folder", ErrorCode::Busy);
}

}  // namespace

WorkingFolderLock::WorkingFolderLock(WorkingFolderLock&& other) noexcept
{
    *this = std::move(other);
}

WorkingFolderLock::~WorkingFolderLock()
{
    release();
}

#ifdef _WIN32

// A named mutex stands for the folder. A lock on a handle of the folder itself would have to
// deny other processes the folder (a share mode of 0), which Explorer and every other
// program would feel; a named mutex troubles no one. Its name comes from the folder's final
// path (links, junctions and short names resolved), upper-cased since Windows names ignore
// case, and hashed, as a mutex name may hold no backslash and is short. The system removes
// the mutex with its last handle, so it cannot outlive the process that holds it. It lives
// in the Global namespace, so that a run in another session (another user's, a service's)
// is kept out as well.

namespace {

// The path Windows itself knows the folder by, or the full path where it cannot tell.
Expected<std::wstring> final_path(const std::string& folder)
{
    const Expected<std::wstring> wide = to_wide_path(folder);
    if (!wide) {
        return wide.error();
    }
    const HANDLE handle =
        CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return windows_error(GetLastError(), "cannot open the working folder: ");
    }
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length >= path.size()) {
        path.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    CloseHandle(handle);
    if (length != 0 && length < path.size()) {
        path.resize(length);
        return path;
    }
    DWORD size = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return windows_error(GetLastError(), "cannot open the working folder: ");
    }
    path.assign(size, L'\0');
    size = GetFullPathNameW(wide->c_str(), size, path.data(), nullptr);
    path.resize(size);
    return path;
}

std::wstring mutex_name(std::wstring path)
{
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    // The invariant upper case, as the file system compares names, whatever the user's locale.
    if (!path.empty()) {
        std::wstring upper(path.size(), L'\0');
        const int length =
            LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.c_str(), static_cast<int>(path.size()),
                          upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
        if (length == static_cast<int>(upper.size())) {
            path.swap(upper);
        }
    }
    // Two FNV-1a hashes with different offsets: 128 bits, no clash between two folders.
    std::uint64_t first = 14695981039346656037ULL;
    std::uint64_t second = 1099511628211ULL * 31;
    for (const wchar_t unit : path) {
        first = (first ^ static_cast<std::uint16_t>(unit)) * 1099511628211ULL;
        second = (second ^ static_cast<std::uint16_t>(unit)) * 1099511628211ULL + 1;
    }
    std::wstring name = L"Global\\velkaro-working-folder-";
    for (const std::uint64_t hash : {first, second}) {
        for (int shift = 60; shift >= 0; shift -= 4) {
            name += L"0123456789abcdef"[(hash >> shift) & 0xF];
        }
    }
    return name;
}

}  // namespace

Expected<WorkingFolderLock> WorkingFolderLock::take(const std::string& folder)
{
    const Expected<std::wstring> path = final_path(folder);
    if (!path) {
        return path.error();
    }
    const std::wstring name = mutex_name(*path);
    SetLastError(ERROR_SUCCESS);  // only ERROR_ALREADY_EXISTS below tells an existing mutex
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        // Created by a process of another user, whose mutex this one may not open: held.
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            return busy_error();
        }
        return windows_error(GetLastError(), "cannot lock the working folder: ");
    }
    // The mutex exists exactly while some process has it open, and only a holder does.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return busy_error();
    }
    return WorkingFolderLock(static_cast<void*>(mutex));
}

WorkingFolderLock& WorkingFolderLock::operator=(WorkingFolderLock&& other) noexcept
{
    if (this != &other) {
        release();
        mutex_ = std::exchange(other.mutex_, nullptr);
    }
    return *this;
}

void WorkingFolderLock::release()
{
    if (mutex_ != nullptr) {
        CloseHandle(static_cast<HANDLE>(mutex_));
        mutex_ = nullptr;
    }
}

#else

// flock on a descriptor of the folder itself: the lock belongs to that open folder, so a
// second open, in this process or another, is refused, and the system drops the lock
// when the descriptor closes, at the latest when the process ends, killed or not. Nothing
// is created in the folder. The descriptor is not inherited by programs started later.

Expected<WorkingFolderLock> WorkingFolderLock::take(const std::string& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return errno_error(errno, "cannot open the working folder: ");
    }
    int locked = 0;
    do {
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error_number = errno;
        ::close(descriptor);
        if (error_number == EWOULDBLOCK) {
            return busy_error();
        }
        return errno_error(error_number, "cannot lock the working folder: ");
    }
    return WorkingFolderLock(descriptor);
}

WorkingFolderLock& WorkingFolderLock::operator=(WorkingFolderLock&& other) noexcept
{
    if (this != &other) {
        release();
        folder_ = std::exchange(other.folder_, -1);
    }
    return *this;
}

void WorkingFolderLock::release()
{
    if (folder_ >= 0) {
        ::close(folder_);
        folder_ = -1;
    }
}

#endif

}  // namespace velkaro::platform
