#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Expected.h"
#include "record/FileRecord.h"
#include "scan/PathStore.h"
#include "scan/ReadOrder.h"
#include "scan/ScanEvent.h"
#include "scan/ScanExecutor.h"
#include "scan/SettleMargins.h"
#include "scan/Sha1Digest.h"

namespace velkaro::platform {
class FolderHandle;
}

namespace velkaro::report {
class ReportStream;
}

namespace velkaro::scan {

class DiskOrderReader;
class FileDigester;
class FingerprintCache;
class FingerprintLookup;
class LocalTimeTexts;
class CurrentFolder;

// One scan of a folder tree, from the counting walk to the saved report. The caller has
// already tested the folder and owns whatever shows what happens; every event goes out
// through the callbacks as the scan meets it.
//
// start() walks the tree twice on the caller's thread and submits every file to a pool of
// 20 workers; finish() collects the results as they finish, writes the report and shuts
// the pool down, on whatever thread calls it. The event callback is also called from the
// workers (one event per file that cannot be fingerprinted), so it must be safe to call
// from several threads at once; the count and progress callbacks come from finish() alone.
class ScanRun {
public:
    using EventSink = std::function<void(const ScanEvent& event)>;
    // The number of File records collected so far, once per record.
    using CountSink = std::function<void(std::size_t completed_files)>;
    // Once per finished task, failed ones included: files done of files found, and the
    // sizes of the files read so far, as their workers saw them; a file whose digest came
    // from the fingerprint cache was not read and adds nothing (ReadEstimate).
    using ProgressSink = std::function<void(std::size_t files_done, std::size_t files_found, std::uint64_t bytes_read)>;

    static constexpr int worker_count = 20;
    // The counting walk lists folders on this many threads while the pool still waits for
    // work: on a local disk that puts the idle cores to use, and on a network share it
    // overlaps the round trips of one listing with those of the others.
    static constexpr int counting_walk_threads = 4;

    // An empty report_path means "qv.xlsx" in the working directory of the moment the
    // report is written.
    ScanRun(std::string root, EventSink events, CountSink count, ProgressSink progress = {},
            std::string report_path = {});
    ~ScanRun();  // waits for the workers
    ScanRun(const ScanRun&) = delete;
    ScanRun& operator=(const ScanRun&) = delete;

    // Takes the digests of files unchanged since an earlier scan from the fingerprint cache
    // in folder (the user's cache folder where empty) instead of reading them, and keeps
    // what this scan reads there. Without this call the scan reads every file and leaves
    // the cache alone. A cache that cannot be opened or written never fails the scan: it
    // runs without it, and one event says so. Before start().
    // Files smaller than files_from on a local disk are read rather than looked up, and not
    // kept: the cache would cost them more than it saves.
    void use_fingerprint_cache(std::string folder = {}, std::uint64_t files_from = SettleMargins::lookups_pay_from);

    // Reads only the files that can have a copy in the tree: a file whose size no other
    // file's status shares is listed with its times and an empty digest, never opened; files
    // of one size are first told apart by the digest of their size and ends
    // (FileDigester::digest_ends), and only those still alike are read whole (files of up to
    // two such blocks are read whole at once). The report then holds no digest for a file
    // not read whole, unless the fingerprint cache knew it. Before start().
    void read_only_possible_copies() { possible_copies_only_ = true; }

    // How the files are read. Decided: in the order they lie on the disk where the folder's
    // volume pays for seeks (the system says so, or cannot say, and a probe of a few reads
    // shows it), by the workers side by side everywhere else, shares and solid-state disks
    // among them. The others choose one way whatever the disk.
    enum class ReadMode { Decided, Parallel, DiskOrder };
    // Before start().
    void read_files(ReadMode mode) { read_mode_ = mode; }
    // Whether this scan reads in disk order; known once start() has returned.
    bool reads_in_disk_order() const { return disk_order_; }

    // Both walks and every submission; call once.
    void start();
    // Call once, after start(). An error when the report could not be written: the message
    // (without a tag) says why, and nothing else of the scan is lost but the report.
    Expected<void> finish();
    // start() then finish(), on the caller's thread.
    Expected<void> run();

    // The count of the counting walk; known once start() has returned.
    std::size_t files_found() const { return total_files_; }
    // Files that could not be fingerprinted, each with its event; known once
    // finish() has returned.
    std::size_t files_failed() const { return files_failed_; }
    // Folders that could not be listed, each with its event: whatever they hold
    // is missing from the report. Known once start() has returned.
    std::size_t folders_failed() const { return folders_failed_; }
    // Cloud placeholders left unread (reading would download them), each with its event;
    // neither failed nor in the report. Known once finish() has returned.
    std::size_t files_not_checked() const { return files_not_checked_; }
    // Files listed without a digest (read_only_possible_copies); known once finish() has
    // returned.
    std::size_t files_not_read() const { return files_not_read_; }

    // After finish(): every set of two or more files the scan found with one content, as
    // the digest (40 hex digits), the files' paths, their exact modification times (the
    // report's modified_ns texts) and their seen sizes, one set at a time: the sets in the
    // order their first file stands in the report, the files of a set in report order, so
    // that a plan made from them handles the groups as one made from the report would.
    // A seen size is the size of a file that the listing showed as a plain file (no link)
    // and that had no other name when it was read: what a look at its path would have
    // told then. size_not_seen for any other file, and for files of 4 GiB and more. Call
    // once: the digests and paths kept for it are given up after it.
    static constexpr std::uint32_t size_not_seen = UINT32_MAX;
    using IdenticalFilesSink =
        std::function<void(std::string_view digest, const std::vector<std::string>& paths,
                           const std::vector<std::string>& modified_ns, const std::vector<std::uint32_t>& seen_sizes)>;
    void for_each_identical_set(const IdenticalFilesSink& visit);
    // Where finish() wrote the report, once it has tried.
    const std::string& saved_report_path() const { return saved_report_path_; }

    // The fingerprint task: the file's fingerprint, or none after one failure event (a
    // cloud placeholder's event says it was not checked, and counts it in not_checked).
    static std::optional<FileFingerprint> fingerprint_or_log(const std::string& filepath, const EventSink& events);
    static std::optional<FileFingerprint> fingerprint_or_log(const std::string& filepath, const EventSink& events,
                                                             FileDigester& digester, LocalTimeTexts& times,
                                                             std::atomic<std::size_t>* not_checked = nullptr,
                                                             FingerprintLookup* cache = nullptr,
                                                             const platform::FolderHandle* folder = nullptr,
                                                             SettleMargins* margins = nullptr);

private:
    // A task's outcome: the fingerprint, or none after one event (see fingerprint_or_log).
    static std::optional<FileFingerprint> logged(const std::string& filepath, Expected<FileFingerprint> fingerprint,
                                                 const EventSink& events, std::atomic<std::size_t>* not_checked);
    FingerprintLookup* cache_lookup(int worker) const
    {
        return cache_lookups_.empty() ? nullptr : cache_lookups_[static_cast<std::size_t>(worker)].get();
    }
    SettleMargins* settle_margins(int worker)
    {
        return settle_margins_.empty() ? nullptr : &settle_margins_[static_cast<std::size_t>(worker)];
    }
    // The report's row of the file of this handle, and, with its digest, the cache's entry
    // and what the plan of a clean needs of it; without, the row's digest is empty.
    Expected<void> append_row(report::ReportStream& report, std::size_t handle, const FileFingerprint& fingerprint,
                              bool with_digest);
    // What finish() does after the status of every file when only possible copies are read:
    // gives the number of File records.
    std::size_t collect_possible_copies(report::ReportStream& report, Expected<void>& saved);
    // Runs body over these files (handles of the walk) on a new pool, handing each outcome
    // to take by the file's handle as it finishes; returns once every one is taken.
    using TaskOutcomeSink = std::function<void(std::uint32_t handle, std::optional<FileFingerprint>& fingerprint)>;
    void run_tasks(const std::vector<std::uint32_t>& handles, ScanExecutor::TaskBody body, const TaskOutcomeSink& take);

    // The event that says why the cache cannot be used, or none.
    std::optional<ScanEvent> open_fingerprint_cache();
    void store_in_cache(const std::string& path, const FileFingerprint& fingerprint);
    void finish_fingerprint_cache();
    Expected<void> prune_fingerprint_cache();
    // Every file's place on the disk, then the files to the workers in that order.
    void dispatch_in_disk_order();
    // The task's index among the files: the handle itself, or in disk order its file's.
    std::size_t file_of(TaskHandle handle) const { return order_.empty() ? handle : order_[handle].handle; }

    std::string root_;
    EventSink events_;
    CountSink count_;
    ProgressSink progress_;
    std::string report_path_;
    std::string saved_report_path_;
    std::unique_ptr<FileDigester[]> digesters_;  // one per worker; before the executor, which uses them
    // One per worker, like the digesters: each remembers the days this scan asked about.
    std::unique_ptr<LocalTimeTexts[]> time_texts_;
    std::unique_ptr<CurrentFolder[]> current_folders_;  // the same: the folder each is at
    bool cache_wanted_ = false;
    std::string cache_folder_;
    std::uint64_t cache_files_from_ = SettleMargins::lookups_pay_from;
    std::unique_ptr<FingerprintCache> cache_;                        // none when not wanted or not usable
    std::vector<std::unique_ptr<FingerprintLookup>> cache_lookups_;  // one per worker, before the executor
    std::vector<SettleMargins> settle_margins_;                      // the same, while the cache is open
    bool cache_writable_ = false;
    // Entries the cache held under the folder as the scan began; none where it could not tell.
    std::optional<std::uint64_t> cache_entries_before_;
    // The scan's start in nanoseconds since 1970: a file whose times had not settled by then
    // (SettleMargins) is read but not kept in the cache, since a write in the same step of
    // its volume's clock would leave every time as it was.
    std::int64_t cache_scan_start_ = 0;
    ReadMode read_mode_ = ReadMode::Decided;
    bool disk_order_ = false;
    // In disk order: the files in reading order (the tasks' handles are positions here), and
    // the thread that reads them ahead of the workers.
    std::vector<ReadOrder::PlacedFile> order_;
    std::unique_ptr<DiskOrderReader> disk_reader_;
    std::unique_ptr<ScanExecutor> executor_;
    // Every submitted task's file: the executor numbers its tasks 0, 1, 2..., so a task's
    // handle is its index here.
    PathStore future_to_file_;
    // Whether the listing showed each submitted file as a plain file, by its task's handle.
    std::vector<bool> plain_by_handle_;
    // The digest, exact modification time and seen size of every file the report lists, by
    // its index among the files (file_of), in report order: 40 bytes a file (the seconds in two 32-bit halves,
    // so that nothing pads the entry), so that what a clean would move is planned without
    // reading the report back, nor looking at the files again.
    struct DigestedFile {
        Sha1Digest::Bytes sha1;
        std::uint32_t handle;
        std::int32_t modified_nanoseconds;
        std::uint32_t modified_seconds_low;
        std::int32_t modified_seconds_high;
        std::uint32_t seen_size;
        std::int64_t modified_seconds() const
        {
            return static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(modified_seconds_high)) << 32)
                | modified_seconds_low);
        }
    };
    std::vector<DigestedFile> digested_;
    // Kept from one row to the next: no allocation per file for the row's texts.
    std::string row_path_;
    bool possible_copies_only_ = false;
    // When only possible copies are read: every file's size and times as its last look
    // gave them, by its task's handle in the walk; 32 bytes a file.
    struct SizedFile {
        std::uint64_t size = 0;
        std::int64_t created_seconds = 0;
        std::int64_t modified_seconds = 0;
        std::int32_t modified_nanoseconds = 0;
        bool settled = true;  // its row is written or it failed: nothing more to do
        bool size_shared = false;
    };
    std::vector<SizedFile> sized_;
    std::size_t files_not_read_ = 0;
    std::size_t total_files_ = 0;
    std::size_t files_failed_ = 0;
    std::size_t folders_failed_ = 0;
    std::atomic<std::size_t> not_checked_{0};  // counted by the workers
    std::size_t files_not_checked_ = 0;
};

}  // namespace velkaro::scan
