#include "platform/OutputFile.h"

#include <cerrno>

#include "platform/SystemError.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/WindowsText.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velkaro::platform {

#ifdef _WIN32

OutputFile::~OutputFile()
{
    (void)close();
}

bool OutputFile::is_open() const
{
    return handle_ != nullptr;
}

Expected<void> OutputFile::create_new(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) {
        return wide.error();
    }
    const HANDLE handle =
        CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return windows_error(GetLastError());
    }
    handle_ = handle;
    return {};
}

Expected<void> OutputFile::write(const std::string& bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD wanted = left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(handle_, data, wanted, &written, nullptr)) {
            return windows_error(GetLastError());
        }
        data += written;
        left -= written;
    }
    return {};
}

Expected<void> OutputFile::sync()
{
    if (!FlushFileBuffers(handle_)) {
        return windows_error(GetLastError());
    }
    return {};
}

Expected<void> OutputFile::close()
{
    if (handle_ == nullptr) {
        return {};
    }
    const HANDLE handle = handle_;
    handle_ = nullptr;
    if (!CloseHandle(handle)) {
        return windows_error(GetLastError());
    }
    return {};
}

#else

OutputFile::~OutputFile()
{
    (void)close();
}

bool OutputFile::is_open() const
{
    return fd_ >= 0;
}

Expected<void> OutputFile::create_new(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        return errno_error(errno);
    }
    fd_ = fd;
    return {};
}

Expected<void> OutputFile::write(const std::string& bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno_error(errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return {};
}

Expected<void> OutputFile::sync()
{
    if (::fsync(fd_) != 0) {
        return errno_error(errno);
    }
    return {};
}

Expected<void> OutputFile::close()
{
    if (fd_ < 0) {
        return {};
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        return errno_error(errno);
    }
    return {};
}

#endif

}  // namespace velkaro::platform
