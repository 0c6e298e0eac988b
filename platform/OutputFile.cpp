/*
 * Creates a new file and writes bytes to it without a buffer of its own, once through the Windows
 * API and once through POSIX calls. create_new() has to succeed before write() and sync(), which
 * act on the handle it stores in file_. System failures come back as the error value of Expected.
 * A write that fails part way leaves the bytes already accepted in the file.
 */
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

Expected<void> OutputFile::create_new(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) {
        return wide.error();
    }
    // Others may read the file while it is open, but not open it for writing or deletion.
    const HANDLE handle =
        CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return windows_error(GetLastError());
    }
    file_.reset(handle);
    return {};
}

Expected<void> OutputFile::write(const std::string& bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // WriteFile takes a 32-bit count, so 5,000,000,000 bytes are asked for as 4,294,967,295
        // first and the remaining 705,032,705 next.
        const DWORD wanted = left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file_.get(), data, wanted, &written, nullptr)) {
            return windows_error(GetLastError());
        }
        data += written;
        left -= written;
    }
    return {};
}

Expected<void> OutputFile::sync()
{
    if (!FlushFileBuffers(file_.get())) {
        return windows_error(GetLastError());
    }
    return {};
}

#else

Expected<void> OutputFile::create_new(const std::string& path)
{
    // With O_CREAT, O_EXCL also refuses a symbolic link at path, even a dangling one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        return errno_error(errno);
    }
    file_.reset(fd);
    return {};
}

Expected<void> OutputFile::write(const std::string& bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(file_.get(), data, left);
        if (written < 0) {
            // A signal came before any byte was written, so the same range is tried again.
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
    if (::fsync(file_.get()) != 0) {
        return errno_error(errno);
    }
    return {};
}

#endif

bool OutputFile::is_open() const
{
    return file_.is_open();
}

Expected<void> OutputFile::close()
{
    return file_.close();
}

}  // namespace velkaro::platform
