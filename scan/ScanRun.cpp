#include "scan/ScanRun.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <unordered_set>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/DiskPlace.h"
#include "platform/FileSystem.h"
#include "platform/MallocArenas.h"
#include "platform/PathRules.h"
#include "platform/ResolvedFolder.h"
#include "record/ExactTime.h"
#include "report/ReportFile.h"
#include "report/ReportStream.h"
#include "scan/CurrentFolder.h"
#include "scan/DiskOrderReader.h"
#include "scan/FileDigester.h"
#include "scan/Fingerprint.h"
#include "scan/FingerprintCache.h"
#include "scan/FingerprintLookup.h"
#include "scan/LocalTimeTexts.h"
#include "scan/PathHashSet.h"
#include "scan/SettleMargins.h"
#include "scan/TreeWalker.h"

namespace velkaro::scan {

namespace {

// The first eight bytes of a digest as one number that orders as the bytes do: digests
// hardly ever share them, so sorting a million of them mostly compares numbers, in about
// half the time a comparison byte by byte takes.
std::uint64_t leading_bytes(const Sha1Digest::Bytes& digest)
{
    std::uint64_t number = 0;
    std::memcpy(&number, digest.data(), sizeof number);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return number;
#elif defined(__GNUC__)
    return __builtin_bswap64(number);
#elif defined(_MSC_VER)
    return _byteswap_uint64(number);
#else
    number = 0;
    for (std::size_t i = 0; i < sizeof number; ++i) number = number << 8 | digest[i];
    return number;
#endif
}

// FNV-1a of a path given in two parts, for the set of paths a scan saw.
std::uint64_t path_hash(std::string_view folder, std::string_view name)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::string_view part : {folder, name}) {
        for (const char c : part) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

}  // namespace

ScanRun::ScanRun(std::string root, EventSink events, CountSink count, ProgressSink progress, std::string report_path)
    : root_(std::move(root)), events_(std::move(events)), count_(std::move(count)), progress_(std::move(progress)),
      report_path_(std::move(report_path))
{
}

ScanRun::~ScanRun()
{
    // The workers read the paths this run holds: they end before any of it goes, also when
    // the scan stopped on an exception (out of memory) before finish() could shut them down.
    // The reader first: a worker may be waiting for it.
    if (disk_reader_) disk_reader_->stop();
    if (executor_) executor_->shutdown();
}

void ScanRun::use_fingerprint_cache(std::string folder, std::uint64_t files_from)
{
    cache_wanted_ = true;
    cache_folder_ = std::move(folder);
    cache_files_from_ = files_from;
}

std::optional<ScanEvent> ScanRun::open_fingerprint_cache()
{
    // Before any file is read: every digest of this scan is of content read after it.
    cache_scan_start_ = static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());

    Expected<std::string> folder = cache_folder_.empty() ? platform::user_cache_folder() : Expected(cache_folder_);
    Expected<std::unique_ptr<FingerprintCache>> cache =
        folder ? FingerprintCache::open(*folder) : Expected<std::unique_ptr<FingerprintCache>>(folder.error());
    std::vector<std::unique_ptr<FingerprintLookup>> lookups;
    for (int worker = 0; cache && worker < worker_count; ++worker) {
        Expected<std::unique_ptr<FingerprintLookup>> lookup = (*cache)->lookup();
        if (!lookup) {
            cache = lookup.error();
            break;
        }
        lookups.push_back(std::move(*lookup));
    }
    if (!cache) return ScanEvent::cache_unavailable(cache.error().message);
    cache_ = std::move(*cache);
    cache_lookups_ = std::move(lookups);
    settle_margins_.reserve(worker_count);
    for (int worker = 0; worker < worker_count; ++worker)
        settle_margins_.emplace_back(cache_scan_start_, platform::volume_clock, cache_files_from_);
    cache_writable_ = true;
    return std::nullopt;
}

void ScanRun::store_in_cache(const std::string& path, const FileFingerprint& fingerprint)
{
    if (!cache_writable_ || fingerprint.from_cache || fingerprint.past_the_cache) return;
    if (!fingerprint.settled) {
        // Its entry, if it has one, is of an earlier content: were the file's times put
        // back to those the entry holds, a later scan would take that content's digest.
        if (cache_entries_before_ == std::uint64_t{0}) return;
        const Expected<void> forgotten = cache_->forget(path);
        if (!forgotten) {
            cache_writable_ = false;
            events_(ScanEvent::cache_not_updated(forgotten.error().message));
        }
        return;
    }
    platform::FileStatus status;
    status.identity = platform::FileIdentity{fingerprint.volume, fingerprint.index};
    status.size = fingerprint.size;
    status.modified = fingerprint.modified_seconds;
    status.modified_nanoseconds = fingerprint.modified_nanoseconds;
    status.changed = fingerprint.changed_seconds;
    status.changed_nanoseconds = fingerprint.changed_nanoseconds;
    const Expected<void> stored = cache_->store(path, status, fingerprint.sha1, cache_scan_start_);
    if (!stored) {
        cache_writable_ = false;
        events_(ScanEvent::cache_not_updated(stored.error().message));
    }
}

void ScanRun::finish_fingerprint_cache()
{
    // Paths are the cache's keys, and each of the scan's paths is looked up once at most:
    // where the look-ups found as many entries as there were, each one's file was seen.
    std::uint64_t entries_found = 0;
    for (const std::unique_ptr<FingerprintLookup>& lookup : cache_lookups_) entries_found += lookup->entries_found();
    const bool prune_needed = cache_entries_before_ != std::uint64_t{0} && cache_entries_before_ != entries_found;
    cache_lookups_.clear();
    if (!cache_) return;
    if (cache_writable_) {
        Expected<void> done = prune_needed ? prune_fingerprint_cache() : Expected<void>();
        if (done) done = cache_->commit();
        if (!done) events_(ScanEvent::cache_not_updated(done.error().message));
    }
    cache_.reset();
}

Expected<void> ScanRun::prune_fingerprint_cache()
{
    // Every path this scan submitted counts as seen, failed ones too: what it did not see
    // under its folder is gone (or no longer reached) and leaves the cache.
    PathHashSet seen(future_to_file_.size());
    for (std::size_t handle = 0; handle < future_to_file_.size(); ++handle) {
        const PathStore::PathRef path = future_to_file_[handle];
        seen.insert(path_hash(*path.folder, path.name));
    }
    const platform::PathRules rules = platform::PathRules::native();
    return cache_->prune(rules.join(root_, ""), [&seen, &rules](std::string_view path) {
        const std::string_view folder = path.substr(0, path.find_last_of(rules.separator()) + 1);
        return seen.contains(path_hash(folder, path.substr(folder.size())));
    });
}

void ScanRun::start()
{
    digesters_ = std::make_unique<FileDigester[]>(worker_count);
    time_texts_ = std::make_unique<LocalTimeTexts[]>(worker_count);
    current_folders_ = std::make_unique<CurrentFolder[]>(worker_count);
    // Told after the scan's first two events, which every scan begins with.
    const std::optional<ScanEvent> cache_unusable = cache_wanted_ ? open_fingerprint_cache() : std::nullopt;
    if (possible_copies_only_) {
        // First only the status of every file: which can have a copy is known once every
        // size is.
        executor_ =
            std::make_unique<ScanExecutor>(worker_count, [this](const std::string& path, int worker, TaskHandle) {
                return logged(path, take_status(path, time_texts_[worker], current_folders_[worker].folder_of(path)),
                              events_, &not_checked_);
            });
    } else {
        // The reader, where there is one, is in place before the first submission.
        executor_ = std::make_unique<ScanExecutor>(
            worker_count, [this](const std::string& path, int worker, TaskHandle handle) {
                if (disk_reader_) disk_reader_->wait_for(handle);
                std::optional<FileFingerprint> fingerprint = fingerprint_or_log(
                    path, events_, digesters_[worker], time_texts_[worker], &not_checked_, cache_lookup(worker),
                    current_folders_[worker].folder_of(path), settle_margins(worker));
                if (disk_reader_) disk_reader_->done(handle);
                return fingerprint;
            });
    }

    // Both walks and every path of the report start from the folder's one path without
    // links, which is where a restore, trusting no link, will bring a moved file back to.
    // Where the system gives none, the folder is walked as it was given.
    if (const Expected<std::string> resolved = platform::resolved_folder(root_)) root_ = *resolved;
    // A first scan of a folder has nothing of it to prune: every entry under it at the end
    // is one it wrote itself.
    if (cache_) cache_entries_before_ = cache_->count_under(platform::PathRules::native().join(root_, ""));
    // Nor can any of its files be found there: the workers read every file without asking.
    // Cleared before the first file is submitted, so no worker has looked at them yet.
    if (cache_ && cache_entries_before_ == std::uint64_t{0}) cache_lookups_.clear();
    const TreeWalker walker(root_);
    // Many virtual and USB disks say they pay for seeks and do not: where the system says so,
    // or cannot say, a few reads of files the count comes upon must show it. A solid-state
    // disk and a share keep their workers side by side.
    // Reading only the possible copies goes in passes of its own, side by side.
    const platform::VolumeMedium medium = read_mode_ == ReadMode::Decided && !possible_copies_only_
                                              ? platform::volume_medium(root_)
                                              : platform::VolumeMedium::NoSeekPenalty;
    const bool may_seek = medium == platform::VolumeMedium::SeekPenalty || medium == platform::VolumeMedium::Unknown;
    TreeWalker::Sample sample;
    sample.folders = ReadOrder::probe_folders;
    total_files_ = walker.count_files(counting_walk_threads, may_seek ? &sample : nullptr);
    disk_order_ = !possible_copies_only_
                  && (read_mode_ == ReadMode::DiskOrder || (may_seek && ReadOrder::probe_shows_seeks(sample)));
    events_(ScanEvent::files_found(total_files_));
    events_(ScanEvent::scan_started());
    if (cache_unusable) events_(*cache_unusable);
    if (disk_order_) events_(ScanEvent::read_in_disk_order());

    future_to_file_.reserve(total_files_);
    plain_by_handle_.reserve(total_files_);
    digested_.reserve(total_files_);
    const TreeWalker::LeftOut left_out = walker.visit_files(
        [this](const std::vector<std::string>& file_paths, const std::vector<bool>& plain_files) {
            for (std::size_t i = 0; i < file_paths.size(); ++i) {
                plain_by_handle_.push_back(plain_files[i]);
                const PathStore::PathRef path = future_to_file_.add(file_paths[i]);
                // In disk order nothing is read before every file's place is known.
                if (!disk_order_) executor_->submit(path);
            }
        },
        [this](const std::string& folder, const std::string& reason) {
            ++folders_failed_;
            events_(ScanEvent::folder_unreadable(folder, reason));
        });
    if (left_out.trash_folders > 0) events_(ScanEvent::trash_folders_skipped(left_out.trash_folders));
    if (left_out.kernel_folders > 0) events_(ScanEvent::kernel_folders_skipped(left_out.kernel_folders));
    if (disk_order_) dispatch_in_disk_order();
}

void ScanRun::dispatch_in_disk_order()
{
    const Expected<platform::FileStatus> root = platform::file_status(root_);
    const std::uint64_t root_volume = root ? root->identity.volume : 0;
    order_.resize(future_to_file_.size());
    // A few threads side by side: each place costs a look at the file's record on the disk,
    // and the disk serves the nearest of several waiting looks first. Each with a look-up
    // into the fingerprint cache of its own, so that a file whose digest the cache has is
    // not read ahead (nor, later, by its worker).
    constexpr int place_threads = 4;
    std::vector<std::unique_ptr<FingerprintLookup>> lookups;
    std::vector<SettleMargins> margins;
    for (int thread = 0; cache_ && !cache_lookups_.empty() && thread < place_threads; ++thread) {
        Expected<std::unique_ptr<FingerprintLookup>> lookup = cache_->lookup();
        if (!lookup) break;
        lookups.push_back(std::move(*lookup));
        margins.emplace_back(cache_scan_start_);
    }
    if (lookups.size() < static_cast<std::size_t>(place_threads)) lookups.clear();  // the reader then reads them all
    std::exception_ptr failure;
    std::mutex failure_mutex;
    // Taken a few at a time in the walk's order, so that the threads look at files of the same
    // folders at once, which lie near each other.
    constexpr std::size_t chunk = 16;
    std::atomic<std::size_t> next_chunk{0};
    const auto place_some = [&](int thread) {
        try {
            for (std::size_t handle = 0;;) {
                if (handle % chunk == 0) handle = next_chunk.fetch_add(1) * chunk;
                if (handle >= order_.size()) break;
                const std::size_t this_handle = handle++;
                const std::string path = future_to_file_[this_handle].text();
                ReadOrder::PlacedFile& file = order_[this_handle];
                file.handle = static_cast<std::uint32_t>(this_handle);
                if (!lookups.empty()) {
                    // As the worker will ask: a file the cache knows in this very state costs
                    // no read, and its status is all the worker will look at, by its record.
                    const Expected<platform::FileStatus> status = platform::file_status(path);
                    SettleMargins& margin = margins[static_cast<std::size_t>(thread)];
                    if (status && status->is_regular && !status->content_elsewhere
                        && status->identity.volume == root_volume
                        && lookups[static_cast<std::size_t>(thread)]->find(path, *status,
                                                                           margin.settles_at(path, *status))) {
                        file.place = status->identity.index;
                        file.rank = ReadOrder::PlacedFile::ByRecord;
                        continue;
                    }
                }
                const std::optional<platform::DiskPlace> place = platform::disk_place(path);
                if (!place || place->volume != root_volume) continue;
                file.place = place->place;
                file.rank = place->from_extent ? ReadOrder::PlacedFile::ByExtent : ReadOrder::PlacedFile::ByRecord;
                file.read_ahead = true;
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failure_mutex);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (int thread = 1; thread < place_threads; ++thread) {
        // Under a thread or memory limit the places are found by the threads there are.
        try {
            helpers.emplace_back(place_some, thread);
        } catch (const std::exception&) {
            break;
        }
    }
    place_some(0);
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
    ReadOrder::sort(order_);
    disk_reader_ = std::make_unique<DiskOrderReader>(future_to_file_, order_);
    for (const ReadOrder::PlacedFile& file : order_) executor_->submit(future_to_file_[file.handle]);
}

Expected<void> ScanRun::finish()
{
    // The report is written as the records come in, so that the end of the scan only has
    // to close it and no record is held longer than it takes to write it.
    Expected<std::string> path = report_path_.empty() ? report::report_path() : Expected<std::string>(report_path_);
    if (path) saved_report_path_ = *path;
    report::ReportStream report;
    Expected<void> saved = path ? report.open(*path) : Expected<void>(path.error());

    std::size_t completed_files = 0;
    std::uint64_t bytes_read = 0;
    if (possible_copies_only_) completed_files = collect_possible_copies(report, saved);
    for (std::size_t visited = 0; !possible_copies_only_ && visited < future_to_file_.size();) {
        const std::deque<FinishedTask> batch = executor_->take_finished();
        // The rows of a batch first, then its counts one right after the other: whoever
        // shows the counts on another thread then wakes once for many of them.
        for (const FinishedTask& finished : batch) {
            if (finished.fingerprint && saved) {
                saved = append_row(report, file_of(finished.handle), *finished.fingerprint, true);
            }
        }
        for (const FinishedTask& finished : batch) {
            ++visited;
            if (finished.fingerprint) {
                ++completed_files;
                if (!finished.fingerprint->from_cache) bytes_read += finished.fingerprint->size;
                if (count_) count_(completed_files);
                if (completed_files % 100 == 0) events_(ScanEvent::files_processed(completed_files));
            }
            if (progress_) progress_(visited, total_files_, bytes_read);
        }
    }
    files_not_checked_ = not_checked_.load();
    files_failed_ = future_to_file_.size() - completed_files - files_not_checked_;
    events_(ScanEvent::scan_completed(completed_files));
    if (files_not_checked_ > 0) events_(ScanEvent::placeholders_not_checked(files_not_checked_));
    if (possible_copies_only_) events_(ScanEvent::files_not_read(files_not_read_));

    if (saved) saved = report.commit();
    if (disk_reader_) disk_reader_->stop();
    executor_->shutdown();
    disk_reader_.reset();
    std::vector<ReadOrder::PlacedFile>().swap(order_);
    finish_fingerprint_cache();
    // The workers' results, the report's buffers and the cache's pages are freed by now;
    // whatever comes next (the plan of a clean) starts from what the scan still holds.
    platform::return_free_memory();

    if (!saved) return make_error("无法保存 qv.xlsx: " + saved.error().message);
    events_(ScanEvent::report_saved());
    return {};
}

void ScanRun::for_each_identical_set(const IdenticalFilesSink& visit)
{
    // Report rows by digest, each digest's rows in report order: the rows' numbers are
    // sorted, not the entries, so that every set's first row is known; each beside the
    // leading bytes of its digest, so that the sort reads no entry.
    struct DigestKey {
        std::uint64_t front;
        std::uint32_t row;
    };
    // Digests are evenly spread: the keys go first into buckets by their leading 16 bits, in
    // row order, and each bucket of a few keys is then sorted on its own. One pass over the
    // keys instead of a sort of a million, on the thread every scan's end waits for.
    constexpr int bucket_bits = 16;
    std::vector<std::uint32_t> bucket_start((std::size_t{1} << bucket_bits) + 1, 0);
    const auto bucket_of = [](std::uint64_t front) { return static_cast<std::size_t>(front >> (64 - bucket_bits)); };
    for (const DigestedFile& file : digested_) ++bucket_start[bucket_of(leading_bytes(file.sha1)) + 1];
    for (std::size_t bucket = 1; bucket < bucket_start.size(); ++bucket)
        bucket_start[bucket] += bucket_start[bucket - 1];
    std::vector<DigestKey> keys(digested_.size());
    {
        std::vector<std::uint32_t> next(bucket_start.begin(), bucket_start.end() - 1);
        for (std::size_t row = 0; row < digested_.size(); ++row) {
            const std::uint64_t front = leading_bytes(digested_[row].sha1);
            keys[next[bucket_of(front)]++] = DigestKey{front, static_cast<std::uint32_t>(row)};
        }
    }
    for (std::size_t bucket = 0; bucket + 1 < bucket_start.size(); ++bucket) {
        const auto first = keys.begin() + bucket_start[bucket];
        const auto last = keys.begin() + bucket_start[bucket + 1];
        // Each bucket is in row order already: a stable sort by the leading bytes alone
        // keeps it so among equal ones. A bucket holds a few keys, but one digest shared by
        // a great many files fills one.
        const auto by_front = [](const DigestKey& a, const DigestKey& b) { return a.front < b.front; };
        if (last - first > 32) {
            std::stable_sort(first, last, by_front);
            continue;
        }
        for (auto next = first + 1; next < last; ++next) {
            const DigestKey key = *next;
            auto at = next;
            for (; at != first && by_front(key, *(at - 1)); --at) *at = *(at - 1);
            *at = key;
        }
    }
    // Keys alike in their leading bytes are nearly always one digest; where they are not,
    // that run is put in digest order, each digest's rows still in report order.
    for (auto first = keys.begin(); first != keys.end();) {
        auto last = first + 1;
        bool one_digest = true;
        for (; last != keys.end() && last->front == first->front; ++last) {
            one_digest = one_digest && digested_[last->row].sha1 == digested_[first->row].sha1;
        }
        if (!one_digest) {
            std::stable_sort(first, last, [this](const DigestKey& a, const DigestKey& b) {
                return digested_[a.row].sha1 < digested_[b.row].sha1;
            });
        }
        first = last;
    }
    // The rows of every set, one set after the other, and each set as [start, end) in
    // by_digest; in the order of their first rows. A key whose leading bytes differ from
    // its neighbour's starts a new set without a look at its entry: most files have no
    // copy, and their entries lie all over the memory.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sets;
    std::vector<std::uint32_t> by_digest;
    for (std::size_t first = 0; first < keys.size();) {
        std::size_t last = first + 1;
        while (last < keys.size() && keys[last].front == keys[first].front
               && digested_[keys[last].row].sha1 == digested_[keys[first].row].sha1) {
            ++last;
        }
        if (last - first >= 2) {
            const auto start = static_cast<std::uint32_t>(by_digest.size());
            for (std::size_t at = first; at < last; ++at) by_digest.push_back(keys[at].row);
            sets.emplace_back(start, static_cast<std::uint32_t>(by_digest.size()));
        }
        first = last;
    }
    std::vector<DigestKey>().swap(keys);
    by_digest.shrink_to_fit();
    std::sort(sets.begin(), sets.end(),
              [&by_digest](const auto& a, const auto& b) { return by_digest[a.first] < by_digest[b.first]; });
    std::vector<std::string> paths;
    std::vector<std::string> times;
    std::vector<std::uint32_t> seen_sizes;
    std::array<char, 40> hash_text{};
    std::array<char, exact_time_max_length> exact_modified{};
    for (const auto& [start, end] : sets) {
        // Resized rather than cleared, so that the texts keep their room from one set to the
        // next: no allocation per path.
        paths.resize(end - start);
        times.resize(end - start);
        seen_sizes.resize(end - start);
        for (std::uint32_t at = start; at < end; ++at) {
            const DigestedFile& file = digested_[by_digest[at]];
            const PathStore::PathRef path = future_to_file_[file.handle];
            paths[at - start].assign(*path.folder).append(path.name);
            const std::size_t length =
                write_exact_time(file.modified_seconds(), file.modified_nanoseconds, exact_modified.data());
            times[at - start].assign(exact_modified.data(), length);
            seen_sizes[at - start] = file.seen_size;
        }
        Sha1Digest::write_hex(digested_[by_digest[start]].sha1, hash_text.data());
        visit(std::string_view(hash_text.data(), hash_text.size()), paths, times, seen_sizes);
    }
    std::vector<DigestedFile>().swap(digested_);
    std::vector<bool>().swap(plain_by_handle_);
    // The window keeps its last scan until the next one; the paths are of no use to it now.
    future_to_file_ = PathStore();
}

Expected<void> ScanRun::run()
{
    start();
    return finish();
}

std::optional<FileFingerprint> ScanRun::fingerprint_or_log(const std::string& filepath, const EventSink& events)
{
    FileDigester digester;
    LocalTimeTexts times;
    return fingerprint_or_log(filepath, events, digester, times);
}

std::optional<FileFingerprint> ScanRun::fingerprint_or_log(const std::string& filepath, const EventSink& events,
                                                           FileDigester& digester, LocalTimeTexts& times,
                                                           std::atomic<std::size_t>* not_checked,
                                                           FingerprintLookup* cache,
                                                           const platform::FolderHandle* folder, SettleMargins* margins)
{
    return logged(filepath, take_fingerprint(filepath, digester, times, cache, folder, margins), events, not_checked);
}

std::optional<FileFingerprint> ScanRun::logged(const std::string& filepath, Expected<FileFingerprint> fingerprint,
                                               const EventSink& events, std::atomic<std::size_t>* not_checked)
{
    if (fingerprint) return std::move(*fingerprint);
    if (fingerprint.error().code == ErrorCode::CloudPlaceholder) {
        events(ScanEvent::placeholder_skipped(filepath));
        if (not_checked != nullptr) ++*not_checked;
        return std::nullopt;
    }
    events(ScanEvent::file_failed(filepath, fingerprint.error().message));
    return std::nullopt;
}

Expected<void> ScanRun::append_row(report::ReportStream& report, std::size_t handle, const FileFingerprint& fingerprint,
                                   bool with_digest)
{
    // One text per column of the report: a new column needs its text here too.
    static_assert(report::record_columns.size() == 5);
    const PathStore::PathRef path = future_to_file_[handle];
    row_path_.assign(*path.folder).append(path.name);
    if (with_digest) store_in_cache(row_path_, fingerprint);
    std::array<char, 40> hash_text{};
    if (with_digest) Sha1Digest::write_hex(fingerprint.sha1, hash_text.data());
    std::array<char, exact_time_max_length> exact_modified{};
    const std::size_t exact_length =
        write_exact_time(fingerprint.modified_seconds, fingerprint.modified_nanoseconds, exact_modified.data());
    const Expected<void> appended =
        report.append(report::RecordTexts{row_path_, fingerprint.created.view(), fingerprint.modified.view(),
                                          std::string_view(hash_text.data(), with_digest ? hash_text.size() : 0),
                                          std::string_view(exact_modified.data(), exact_length)});
    // A file without a digest is nobody's copy: no plan ever sees it.
    if (!with_digest) return appended;
    const auto seconds = static_cast<std::uint64_t>(fingerprint.modified_seconds);
    const bool size_seen = plain_by_handle_[handle] && fingerprint.single_name && fingerprint.size < size_not_seen;
    digested_.push_back(DigestedFile{fingerprint.sha1, static_cast<std::uint32_t>(handle),
                                     fingerprint.modified_nanoseconds,
                                     static_cast<std::uint32_t>(seconds & 0xFFFFFFFFu),
                                     static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds >> 32)),
                                     size_seen ? static_cast<std::uint32_t>(fingerprint.size) : size_not_seen});
    return appended;
}

void ScanRun::run_tasks(const std::vector<std::uint32_t>& handles, ScanExecutor::TaskBody body,
                        const TaskOutcomeSink& take)
{
    // The pool before is done by now: its workers' digesters, texts and folders are free.
    executor_->shutdown();
    executor_ = std::make_unique<ScanExecutor>(worker_count, std::move(body));
    for (const std::uint32_t handle : handles) executor_->submit(future_to_file_[handle]);
    for (std::size_t taken = 0; taken < handles.size();) {
        for (FinishedTask& finished : executor_->take_finished()) {
            ++taken;
            take(handles[finished.handle], finished.fingerprint);
        }
    }
    executor_->shutdown();
}

std::size_t ScanRun::collect_possible_copies(report::ReportStream& report, Expected<void>& saved)
{
    std::size_t completed_files = 0;
    std::size_t visited = 0;
    // Whole contents read, as the default scan counts them; a file left unread adds nothing.
    std::uint64_t bytes_read = 0;
    const auto settle = [&](std::uint32_t handle, bool listed) {
        sized_[handle].settled = true;
        ++visited;
        if (listed) {
            ++completed_files;
            if (count_) count_(completed_files);
            if (completed_files % 100 == 0) events_(ScanEvent::files_processed(completed_files));
        }
        if (progress_) progress_(visited, total_files_, bytes_read);
    };
    const auto list = [&](std::uint32_t handle, const FileFingerprint& fingerprint, bool with_digest) {
        if (with_digest && !fingerprint.from_cache) bytes_read += fingerprint.size;
        if (saved) saved = append_row(report, handle, fingerprint, with_digest);
        if (!with_digest) ++files_not_read_;
        settle(handle, true);
    };
    const auto remember = [this](std::uint32_t handle, const FileFingerprint& fingerprint) {
        SizedFile& file = sized_[handle];
        file.created_seconds = fingerprint.created_seconds;
        file.modified_seconds = fingerprint.modified_seconds;
        file.modified_nanoseconds = fingerprint.modified_nanoseconds;
    };
    LocalTimeTexts times;
    // Listed as its last look showed it, without a digest.
    const auto list_unread = [&](std::uint32_t handle) {
        const SizedFile& file = sized_[handle];
        FileFingerprint fingerprint;
        fingerprint.modified_seconds = file.modified_seconds;
        fingerprint.modified_nanoseconds = file.modified_nanoseconds;
        for (auto [seconds, text] : {std::pair(file.created_seconds, &fingerprint.created),
                                     std::pair(file.modified_seconds, &fingerprint.modified)}) {
            const Expected<std::size_t> length = times.write(seconds, text->text.data());
            if (!length) {
                events_(ScanEvent::file_failed(future_to_file_[handle].text(), length.error().message));
                settle(handle, false);
                return;
            }
            text->length = static_cast<std::uint8_t>(*length);
        }
        list(handle, fingerprint, false);
    };

    // Every file's status, and which sizes more than one file has.
    sized_.assign(future_to_file_.size(), SizedFile{});
    for (std::size_t taken = 0; taken < future_to_file_.size();) {
        for (const FinishedTask& finished : executor_->take_finished()) {
            ++taken;
            const auto handle = static_cast<std::uint32_t>(finished.handle);
            if (!finished.fingerprint) {
                settle(handle, false);
                continue;
            }
            remember(handle, *finished.fingerprint);
            sized_[handle].size = finished.fingerprint->size;
            sized_[handle].settled = false;
        }
    }
    std::vector<std::uint32_t> by_size;
    for (std::uint32_t handle = 0; handle < sized_.size(); ++handle) {
        if (!sized_[handle].settled) by_size.push_back(handle);
    }
    std::sort(by_size.begin(), by_size.end(),
              [this](std::uint32_t a, std::uint32_t b) { return sized_[a].size < sized_[b].size; });
    for (std::size_t at = 1; at < by_size.size(); ++at) {
        if (sized_[by_size[at]].size != sized_[by_size[at - 1]].size) continue;
        sized_[by_size[at]].size_shared = true;
        sized_[by_size[at - 1]].size_shared = true;
    }
    std::vector<std::uint32_t>().swap(by_size);
    // In the walk's order, as every read of the scan.
    std::vector<std::uint32_t> shared;
    for (std::uint32_t handle = 0; handle < sized_.size(); ++handle) {
        if (sized_[handle].settled) continue;
        if (sized_[handle].size_shared) {
            shared.push_back(handle);
        } else {
            list_unread(handle);
        }
    }

    // The ends of files of a shared size, or their whole content where that is as short or
    // the cache knows it.
    struct Ends {
        std::uint64_t size;  // as the status pass saw it: the files it is to be told from
        Sha1Digest::Bytes sha1;
        std::uint32_t handle;
    };
    std::vector<Ends> ends;
    std::unordered_set<std::uint64_t> sizes_read_whole;
    run_tasks(
        shared,
        [this](const std::string& path, int worker, TaskHandle) {
            return logged(path,
                          take_ends_fingerprint(path, digesters_[worker], time_texts_[worker], cache_lookup(worker),
                                                current_folders_[worker].folder_of(path), settle_margins(worker)),
                          events_, &not_checked_);
        },
        [&](std::uint32_t handle, std::optional<FileFingerprint>& fingerprint) {
            if (!fingerprint) {
                settle(handle, false);
            } else if (!fingerprint->ends_only) {
                sizes_read_whole.insert(sized_[handle].size);
                list(handle, *fingerprint, true);
            } else {
                remember(handle, *fingerprint);
                ends.push_back(Ends{sized_[handle].size, fingerprint->sha1, handle});
            }
        });
    std::vector<std::uint32_t>().swap(shared);

    // Still alike: files of one size whose ends agree, and any file of a size of which
    // some file's whole digest is known, since its own ends say nothing about that one.
    std::sort(ends.begin(), ends.end(), [](const Ends& a, const Ends& b) {
        return std::tie(a.size, a.sha1, a.handle) < std::tie(b.size, b.sha1, b.handle);
    });
    std::vector<std::uint32_t> alike;
    for (std::size_t first = 0; first < ends.size();) {
        std::size_t last = first + 1;
        while (last < ends.size() && ends[last].size == ends[first].size && ends[last].sha1 == ends[first].sha1) {
            ++last;
        }
        const bool read_whole = last - first >= 2 || sizes_read_whole.count(ends[first].size) > 0;
        for (std::size_t at = first; at < last; ++at) {
            if (read_whole) {
                alike.push_back(ends[at].handle);
            } else {
                list_unread(ends[at].handle);
            }
        }
        first = last;
    }
    std::vector<Ends>().swap(ends);
    std::sort(alike.begin(), alike.end());
    // Every file still alike is read whole; the cache was asked about it already.
    run_tasks(
        alike,
        [this](const std::string& path, int worker, TaskHandle) {
            return logged(path,
                          take_fingerprint(path, digesters_[worker], time_texts_[worker], nullptr,
                                           current_folders_[worker].folder_of(path), settle_margins(worker)),
                          events_, &not_checked_);
        },
        [&](std::uint32_t handle, std::optional<FileFingerprint>& fingerprint) {
            if (fingerprint) {
                list(handle, *fingerprint, true);
            } else {
                settle(handle, false);
            }
        });
    std::vector<SizedFile>().swap(sized_);
    return completed_files;
}

}  // namespace velkaro::scan
