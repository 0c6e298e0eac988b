#ifdef _WIN32

#include <windows.h>

#include "platform/FileAttributes.h"
#include "platform/FileReadAhead.h"
#include "platform/OwnedHandle.h"
#include "platform/WindowsText.h"

namespace velkaro::platform {

namespace {

// Reads the file's first up_to bytes into scratch, dropping them.
CacheFill read_dropping(const std::string& path, std::uint64_t up_to, char* scratch, std::size_t scratch_size)
{
    CacheFill fill;
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide || scratch_size == 0) return fill;
    // Shared every way, so that nobody else's open or move is hindered; a link or junction
    // is opened as itself and then left alone, and no cloud placeholder is recalled.
    const OwnedHandle file(CreateFileW(
        wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_NO_RECALL, nullptr));
    if (!file.is_open() || GetFileType(file.get()) != FILE_TYPE_DISK) return fill;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return fill;
    const DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if ((info.dwFileAttributes & not_plain) != 0 || is_cloud_placeholder(info.dwFileAttributes)) return fill;
    // Windows has no call that only asks for the read: the bytes are read and dropped.
    while (fill.bytes < up_to) {
        const std::uint64_t left = up_to - fill.bytes;
        const DWORD wanted = static_cast<DWORD>(left < scratch_size ? left : scratch_size);
        DWORD got = 0;
        if (!ReadFile(file.get(), scratch, wanted, &got, nullptr)) return fill;
        if (got == 0) break;
        fill.bytes += got;
    }
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    fill.whole = fill.bytes >= size;
    return fill;
}

}  // namespace

bool read_ahead(const std::string& path, std::uint64_t up_to, char* scratch, std::size_t scratch_size)
{
    (void)read_dropping(path, up_to, scratch, scratch_size);
    // Windows does not tell whether the bytes came from its cache.
    return false;
}

CacheFill read_into_cache(const std::string& path, std::uint64_t up_to, char* scratch, std::size_t scratch_size)
{
    return read_dropping(path, up_to, scratch, scratch_size);
}

}  // namespace velkaro::platform

#endif
