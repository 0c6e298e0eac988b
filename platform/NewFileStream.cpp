/*
 * Creates a file that must not exist yet and returns it as a binary C stream, or nullptr with
 * errno set. On Windows the exclusive creation is done by CreateFileW, whose handle is then
 * wrapped in a descriptor and the descriptor in a stream, each layer taking over the one below.
 */
#include "platform/NewFileStream.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "platform/WindowsText.h"
#endif

namespace velkaro::platform {

#ifdef _WIN32

namespace {

// Callers read errno, so Windows codes are folded into their nearest C equivalents; a code not
// listed becomes EIO.
int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY: return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
    }
}

}  // namespace

std::FILE* open_new_stream(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) {
        errno = EILSEQ;
        return nullptr;
    }
    const HANDLE handle =
        CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return nullptr;
    }
    // From here on the descriptor owns the handle: closing the descriptor closes both, so
    // CloseHandle is right only where this call failed.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        // Saved first because _close may change errno, and never left at 0, which would read as no
        // error.
        const int error = errno != 0 ? errno : EMFILE;
        _close(fd);
        errno = error;
    }
    return stream;
}

#else

std::FILE* open_new_stream(const std::string& path)
{
    return std::fopen(path.c_str(), "wbx");
}

#endif

}  // namespace velkaro::platform
