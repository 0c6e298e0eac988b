#ifdef _WIN32

#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/DiskPlace.h"
#include "platform/FileAttributes.h"
#include "platform/OwnedHandle.h"
#include "platform/WindowsText.h"

namespace velkaro::platform {

namespace {

// The answers are decided from their bytes where these offsets hold.
static_assert(offsetof(RETRIEVAL_POINTERS_BUFFER, ExtentCount) == 0);
static_assert(offsetof(RETRIEVAL_POINTERS_BUFFER, Extents) == 16);
static_assert(sizeof(RETRIEVAL_POINTERS_BUFFER::Extents[0]) == 16);
static_assert(offsetof(DEVICE_SEEK_PENALTY_DESCRIPTOR, Size) == 4);
static_assert(offsetof(DEVICE_SEEK_PENALTY_DESCRIPTOR, IncursSeekPenalty) == 8);

// Shared every way, so that nobody else's open or move is hindered; a link or junction is
// opened as itself, and no cloud placeholder is recalled.
HANDLE open_to_read(const std::wstring& path, DWORD flags)
{
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_OPEN_NO_RECALL | flags, nullptr);
}

bool plain_file(HANDLE file, BY_HANDLE_FILE_INFORMATION& info)
{
    const DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info)
           && (info.dwFileAttributes & not_plain) == 0 && !is_cloud_placeholder(info.dwFileAttributes);
}

}  // namespace

std::optional<DiskPlace> disk_place(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) return std::nullopt;
    const OwnedHandle file(open_to_read(*wide, 0));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.is_open() || !plain_file(file.get(), info)) return std::nullopt;
    DiskPlace place;
    place.volume = info.dwVolumeSerialNumber;
    place.place = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // Only the first extent: where the content begins is where the head goes first. A file
    // of more extents answers ERROR_MORE_DATA with the first one filled in.
    STARTING_VCN_INPUT_BUFFER from{};
    alignas(RETRIEVAL_POINTERS_BUFFER) unsigned char answer[sizeof(RETRIEVAL_POINTERS_BUFFER)] = {};
    DWORD returned = 0;
    if (DeviceIoControl(file.get(), FSCTL_GET_RETRIEVAL_POINTERS, &from, sizeof from, answer, sizeof answer, &returned,
                        nullptr)
        || GetLastError() == ERROR_MORE_DATA) {
        if (const std::optional<std::uint64_t> cluster =
                first_cluster(answer, returned > 0 ? returned : sizeof answer)) {
            place.place = *cluster;
            place.from_extent = true;
        }
    }
    return place;
}

VolumeMedium volume_medium(const std::string& folder)
{
    const Expected<std::wstring> wide = to_wide_path(folder);
    if (!wide) return VolumeMedium::Unknown;
    std::wstring root(wide->size() + 2, L'\0');
    if (!GetVolumePathNameW(wide->c_str(), root.data(), static_cast<DWORD>(root.size()))) {
        return VolumeMedium::Unknown;
    }
    root.resize(std::wcslen(root.c_str()));
    if (root.rfind(L"\\\\?\\UNC\\", 0) == 0 || (root.rfind(L"\\\\", 0) == 0 && root.rfind(L"\\\\?\\", 0) != 0)
        || GetDriveTypeW(root.c_str()) == DRIVE_REMOTE) {
        return VolumeMedium::Network;
    }
    // The volume itself, as \\?\Volume{...} without its last backslash; opened for no access,
    // which the query needs no more than.
    wchar_t volume[MAX_PATH] = {};
    if (!GetVolumeNameForVolumeMountPointW(root.c_str(), volume, MAX_PATH)) return VolumeMedium::Unknown;
    std::wstring device(volume);
    if (!device.empty() && device.back() == L'\\') device.pop_back();
    const OwnedHandle handle(
        CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle.is_open()) return VolumeMedium::Unknown;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    alignas(DEVICE_SEEK_PENALTY_DESCRIPTOR) unsigned char answer[sizeof(DEVICE_SEEK_PENALTY_DESCRIPTOR)] = {};
    DWORD returned = 0;
    if (!DeviceIoControl(handle.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, answer, sizeof answer,
                         &returned, nullptr)) {
        return VolumeMedium::Unknown;
    }
    const std::optional<bool> penalty = incurs_seek_penalty(answer, returned);
    if (!penalty) return VolumeMedium::Unknown;
    return *penalty ? VolumeMedium::SeekPenalty : VolumeMedium::NoSeekPenalty;
}

std::optional<double> uncached_read_seconds(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) return std::nullopt;
    const OwnedHandle file(open_to_read(*wide, FILE_FLAG_NO_BUFFERING));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.is_open() || !plain_file(file.get(), info)) return std::nullopt;
    // Unbuffered reads go into memory aligned to the device's sectors, whole sectors at a time.
    constexpr std::size_t size = 4096;
    const std::unique_ptr<unsigned char[]> memory(new unsigned char[2 * size]);
    void* block = memory.get() + (size - reinterpret_cast<std::uintptr_t>(memory.get()) % size);
    DWORD got = 0;
    const auto start = std::chrono::steady_clock::now();
    const bool read = ReadFile(file.get(), block, static_cast<DWORD>(size), &got, nullptr);
    const auto end = std::chrono::steady_clock::now();
    if (!read || got == 0) return std::nullopt;
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace velkaro::platform

#endif
