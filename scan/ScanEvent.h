#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace velkaro::scan {

// One thing a scan has to tell whoever watches it, as plain data: the texts layer words
// it. Paths are the scan's own, raw; an error's message is kept as the lower layer gave it.
struct ScanEvent {
    enum class Kind : std::uint8_t {
        FilesFound,              // count: files of the counting walk
        ScanStarted,             // the files go to the workers now
        CacheUnavailable,        // detail: why the fingerprint cache cannot be used
        FolderUnreadable,        // path: a folder that cannot be listed; detail: why
        TrashFoldersSkipped,     // count: trash folders not entered
        KernelFoldersSkipped,    // count: folders on the kernel's own file systems not entered
        FilesProcessed,          // count: files fingerprinted so far, every hundredth
        ScanCompleted,           // count: files fingerprinted
        PlaceholdersNotChecked,  // count: cloud placeholders left unread
        ReportSaved,             // the report is in place
        PlaceholderSkipped,      // path: a cloud placeholder left unread
        FileFailed,              // path: a file that cannot be fingerprinted; detail: why
        CacheNotUpdated,         // detail: why the cache keeps nothing more of this scan
        FilesNotRead,            // count: files listed without a digest, read only possible copies
        ReadInDiskOrder,         // the folder's disk pays for seeks: its files are read in the order they lie in
    };

    Kind kind = Kind::ScanStarted;
    std::string path;
    std::size_t count = 0;
    std::string detail;

    static ScanEvent files_found(std::size_t files) { return {Kind::FilesFound, {}, files, {}}; }
    static ScanEvent scan_started() { return {Kind::ScanStarted, {}, 0, {}}; }
    static ScanEvent cache_unavailable(std::string error) { return {Kind::CacheUnavailable, {}, 0, std::move(error)}; }
    static ScanEvent folder_unreadable(std::string folder, std::string reason)
    {
        return {Kind::FolderUnreadable, std::move(folder), 0, std::move(reason)};
    }
    static ScanEvent trash_folders_skipped(std::size_t folders) { return {Kind::TrashFoldersSkipped, {}, folders, {}}; }
    static ScanEvent kernel_folders_skipped(std::size_t folders)
    {
        return {Kind::KernelFoldersSkipped, {}, folders, {}};
    }
    static ScanEvent files_processed(std::size_t files) { return {Kind::FilesProcessed, {}, files, {}}; }
    static ScanEvent scan_completed(std::size_t files) { return {Kind::ScanCompleted, {}, files, {}}; }
    static ScanEvent placeholders_not_checked(std::size_t files)
    {
        return {Kind::PlaceholdersNotChecked, {}, files, {}};
    }
    static ScanEvent report_saved() { return {Kind::ReportSaved, {}, 0, {}}; }
    static ScanEvent placeholder_skipped(std::string file)
    {
        return {Kind::PlaceholderSkipped, std::move(file), 0, {}};
    }
    static ScanEvent file_failed(std::string file, std::string error)
    {
        return {Kind::FileFailed, std::move(file), 0, std::move(error)};
    }
    static ScanEvent cache_not_updated(std::string error) { return {Kind::CacheNotUpdated, {}, 0, std::move(error)}; }
    static ScanEvent files_not_read(std::size_t files) { return {Kind::FilesNotRead, {}, files, {}}; }
    static ScanEvent read_in_disk_order() { return {Kind::ReadInDiskOrder, {}, 0, {}}; }

    bool operator==(const ScanEvent& other) const
    {
        return kind == other.kind && path == other.path && count == other.count && detail == other.detail;
    }
    bool operator!=(const ScanEvent& other) const { return !(*this == other); }
};

}  // namespace velkaro::scan
