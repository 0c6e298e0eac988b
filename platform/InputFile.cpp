/*
 * Opens regular files read-only and reads them through a single file position, with one
 * implementation for Windows and one for POSIX. Opening obtains a raw handle and passes it to
 * adopt, which checks what was really opened, fills status_ and only then moves the handle into
 * file_. Reading, rewinding and seeking share that handle's position, so each affects where the
 * next read starts, and they return an error while no file is open. A failed open leaves file_
 * empty but does not clear status_, so the status is meaningful only after a success.
 */
#include "platform/InputFile.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/FileAttributes.h"
#include "platform/FolderHandle.h"
#include "platform/SystemError.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/WindowsFileTime.h"
#include "platform/WindowsText.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velkaro::platform {

#ifdef _WIN32

Expected<void> InputFile::open(const std::string& path)
{
    // Dropped before anything can fail, so a failed open never leaves the previous file readable.
    file_.reset();
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) {
        return wide.error();
    }
    // Backup semantics let a folder open too, so that it is refused with a clear reason
    // rather than a bare "access denied"; no recall keeps a cloud placeholder from being
    // downloaded by the open itself.
    const HANDLE handle = CreateFileW(
        wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_NO_RECALL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return windows_error(GetLastError());
    }
    return adopt(OwnedHandle(handle));
}

Expected<void> InputFile::open_in(const FolderHandle& folder, const char* name)
{
    // No separator is put between the two parts. FolderHandle::open always fails on Windows and
    // stores no path, so callers there use open with whole paths.
    return open(folder.path() + name);
}

Expected<void> InputFile::adopt(OwnedHandle opened)
{
    const HANDLE handle = opened.get();
    // Rules out pipes and consoles; folders also count as disk files and are refused by their
    // attribute below.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return not_a_regular_file_error();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    FILETIME change_time{};
    if (!GetFileInformationByHandle(handle, &info) || !change_time_of(handle, change_time)) {
        return windows_error(GetLastError());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return errno_error(EISDIR);
    }
    // Decided before the first byte is read: reading would fetch the whole file from the cloud.
    if (is_cloud_placeholder(info.dwFileAttributes)) {
        return cloud_placeholder_error();
    }
    status_.is_regular = true;
    status_.is_folder = false;
    status_.created = unix_seconds(info.ftCreationTime);
    status_.modified = unix_seconds(info.ftLastWriteTime);
    status_.modified_nanoseconds = unix_nanoseconds_part(info.ftLastWriteTime);
    status_.changed = unix_seconds(change_time);
    status_.changed_nanoseconds = unix_nanoseconds_part(change_time);
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. A high half of
    // 1 and a low half of 5 give 4294967301 bytes.
    status_.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status_.identity = FileIdentity{info.dwVolumeSerialNumber,
                                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    status_.link_count = info.nNumberOfLinks;
    // Ownership moves only after every check has passed; on the earlier returns the handle stays
    // with opened, which closes it.
    file_ = std::move(opened);
    return {};
}

Expected<std::size_t> InputFile::read(void* buffer, std::size_t size)
{
    if (!file_.is_open()) {
        return windows_error(ERROR_INVALID_HANDLE);
    }
    // ReadFile takes a 32-bit count, so a larger request is cut to 4294967295 bytes. Callers must
    // accept short reads and go on until they get 0.
    const DWORD wanted = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(file_.get(), buffer, wanted, &got, nullptr)) {
        return windows_error(GetLastError());
    }
    return static_cast<std::size_t>(got);
}

Expected<void> InputFile::rewind()
{
    LARGE_INTEGER start{};
    if (!file_.is_open() || !SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN)) {
        return windows_error(!file_.is_open() ? ERROR_INVALID_HANDLE : GetLastError());
    }
    return {};
}

Expected<void> InputFile::seek(std::uint64_t offset)
{
    if (!file_.is_open()) {
        return windows_error(ERROR_INVALID_HANDLE);
    }
    // The system's offset is signed: 2^63 would turn negative in the cast below. The parentheses
    // around max keep the windows.h macro of that name from expanding.
    if (offset > static_cast<std::uint64_t>((std::numeric_limits<LONGLONG>::max)())) {
        return windows_error(ERROR_NEGATIVE_SEEK);
    }
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN)) {
        return windows_error(GetLastError());
    }
    return {};
}

#else

Expected<void> InputFile::open(const std::string& path)
{
    file_.reset();
    // Non-blocking, so that opening a FIFO without a writer returns at once and can be
    // refused below instead of waiting forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return errno_error(errno);
    }
    return adopt(OwnedHandle(fd));
}

Expected<void> InputFile::open_in(const FolderHandle& folder, const char* name)
{
    file_.reset();
    if (Expected<void> whole = folder.check_whole_path(name); !whole) {
        return whole;
    }
    const int fd = ::openat(folder.descriptor(), name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return errno_error(errno);
    }
    return adopt(OwnedHandle(fd));
}

Expected<void> InputFile::adopt(OwnedHandle opened)
{
    struct stat status {};
    // Asked of the descriptor, not the path, so the status belongs to the opened file even if the
    // path is replaced meanwhile.
    if (::fstat(opened.get(), &status) != 0) {
        return errno_error(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return S_ISDIR(status.st_mode) ? errno_error(EISDIR) : not_a_regular_file_error();
    }
    // O_NONBLOCK stays: it changes nothing for a regular file.
    status_.is_regular = true;
    status_.is_folder = false;
    // POSIX's struct stat has no creation time; this is the inode's change time, the same seconds
    // as changed below.
    status_.created = static_cast<std::int64_t>(status.st_ctime);
    status_.modified = static_cast<std::int64_t>(status.st_mtime);
    status_.modified_nanoseconds = static_cast<std::int32_t>(status.st_mtim.tv_nsec);
    status_.changed = static_cast<std::int64_t>(status.st_ctim.tv_sec);
    status_.changed_nanoseconds = static_cast<std::int32_t>(status.st_ctim.tv_nsec);
    status_.size = static_cast<std::uint64_t>(status.st_size);
    status_.identity =
        FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    status_.link_count = static_cast<std::uint64_t>(status.st_nlink);
    file_ = std::move(opened);
    return {};
}

Expected<std::size_t> InputFile::read(void* buffer, std::size_t size)
{
    if (!file_.is_open()) {
        return errno_error(EBADF);
    }
    for (;;) {
        const ssize_t got = ::read(file_.get(), buffer, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        // A signal that arrives before any byte is read gives EINTR; nothing was consumed, so the
        // same read is repeated.
        if (errno != EINTR) {
            return errno_error(errno);
        }
    }
}

Expected<void> InputFile::rewind()
{
    if (!file_.is_open()) {
        return errno_error(EBADF);
    }
    if (::lseek(file_.get(), 0, SEEK_SET) != 0) {
        return errno_error(errno);
    }
    return {};
}

Expected<void> InputFile::seek(std::uint64_t offset)
{
    if (!file_.is_open()) {
        return errno_error(EBADF);
    }
    // off_t is signed; where it has 32 bits, offsets above 2147483647 are refused here instead of
    // wrapping in the cast.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return errno_error(EINVAL);
    }
    if (::lseek(file_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        return errno_error(errno);
    }
    return {};
}

#endif

Expected<void> InputFile::close()
{
    return file_.close();
}

}  // namespace velkaro::platform
