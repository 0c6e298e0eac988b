#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Expected.h"
#include "platform/FileSystem.h"
#include "scan/FingerprintLookup.h"
#include "scan/Sha1Digest.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velkaro::scan {

// The SHA-1 of every file a scan read, kept between scans in an SQLite database in the
// user's cache folder (never beside the user's files), keyed by path, with the file's
// identity and state when it was read: a later scan takes a file's digest from here only
// while that state is unchanged, and reads the rest. About a hundred bytes a file on disk.
//
// The writing side is called from one thread (the one that writes the report), and writes
// on a thread of its own, so that the report never waits for the cache; each worker looks
// up through a FingerprintLookup of its own. Two processes may use one cache at once:
// SQLite's locks keep it whole, and a writer that finds it busy for long gets an error.
class FingerprintCache {
public:
    static constexpr const char* file_name = "fingerprints.db";

    // Opens, or creates, folder/fingerprints.db, made and checked as platform::CacheFolder
    // makes and checks a cache folder and its files (the user's alone, no link followed),
    // the -wal and -shm beside it too. An error where it cannot be opened or is not such a
    // cache (a corrupt file, another program's database, a folder that cannot be made, or
    // a folder or file that another user owns, can write or leads to through a link).
    static Expected<std::unique_ptr<FingerprintCache>> open(const std::string& folder);
    ~FingerprintCache();  // commits what was stored, and ends the writing thread
    FingerprintCache(const FingerprintCache&) = delete;
    FingerprintCache& operator=(const FingerprintCache&) = delete;

    Expected<std::unique_ptr<FingerprintLookup>> lookup() const;

    // Keeps sha1 as path's digest while the file keeps this status; scanned is the start of
    // the scan that read it (nanoseconds since 1970), which a look-up weighs against the
    // file's times (SettleMargins). Stores are gathered, and written in batches in path
    // order, in large transactions, on the writing thread; commit() writes what is gathered
    // and ends the transaction under way. An error may be of an earlier batch: nothing more
    // is written after it.
    Expected<void> store(std::string_view path, const platform::FileStatus& status, const Sha1Digest::Bytes& sha1,
                         std::int64_t scanned);
    // Drops path's entry, gathered and written as stores are: its file was found with a
    // content the entry may not stand for.
    Expected<void> forget(std::string_view path);
    // Drops the entries of paths from the cache in folder, where there is one; never makes
    // a cache. For files whose content was found to differ from what a report said of them.
    static Expected<void> forget_files(const std::string& folder, const std::vector<std::string>& paths);
    // Drops the entries of every path that begins with folder_prefix (a folder's path with
    // its separator) and that seen does not know: files gone since, so that the cache
    // does not grow without bound.
    Expected<void> prune(std::string_view folder_prefix, const std::function<bool(std::string_view path)>& seen);
    // How many entries' paths begin with folder_prefix: where none does, a scan of that
    // folder has nothing to prune, and where its look-ups found every one, neither. None
    // where it cannot tell.
    std::optional<std::uint64_t> count_under(std::string_view folder_prefix);
    Expected<void> commit();

private:
    FingerprintCache(std::string file, sqlite3* connection);
    Expected<void> execute(const char* statement);
    // A cache made before scans kept their start gets the column, its rows 0 there.
    Expected<void> add_scanned_column();
    // The result code of the step; the connection's holder only.
    int forget_row(const std::string& path);
    struct Gathered {
        std::string path;
        platform::FileStatus status;
        Sha1Digest::Bytes sha1;
        std::int64_t scanned = 0;
        bool forget = false;  // the path's entry goes instead
    };
    // Hands what is gathered to the writing thread, waiting while it is far behind.
    Expected<void> hand_over();
    // Waits until the writing thread has written everything handed over: the connection is
    // then this thread's.
    Expected<void> written();
    void write_batches();
    Expected<void> write(std::vector<Gathered>& batch);
    Expected<void> end_transaction();
    Error error_of(int code) const;

    std::string file_;
    sqlite3* connection_;
    sqlite3_stmt* store_ = nullptr;
    sqlite3_stmt* forget_ = nullptr;
    std::vector<Gathered> gathered_;
    // Whoever holds the connection (the writing thread while it writes) owns these.
    std::size_t stored_in_transaction_ = 0;
    bool in_transaction_ = false;

    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<Gathered>> batches_;  // handed over, not yet written
    bool writing_ = false;
    bool stopping_ = false;
    std::optional<Error> write_error_;  // the first, after which nothing more is written
};

}  // namespace velkaro::scan
