#include "scan/FingerprintCache.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/CacheFolder.h"
#include "platform/PathRules.h"

namespace velkaro::scan {

namespace {

// Large enough that a million files commit a few times, small enough that a scan that
// dies part way has most of its work kept.
constexpr std::size_t stores_per_transaction = 200000;
// Written in path order, a batch's rows fall onto neighbouring pages of the table, one after
// the other, instead of onto a random page each.
constexpr std::size_t stores_per_batch = 16384;
// Batches handed over and waiting for the writing thread, at most: a bound on their memory.
constexpr std::size_t batches_waiting = 2;

// A link put in the place of the database, or anywhere on its path, is refused.
constexpr int open_flags_common = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOFOLLOW;

// Another scan writing the cache holds its lock for one transaction: waited for that long,
// no longer, so that a scan never stalls on the cache.
constexpr int busy_timeout_ms = 2000;

// One row per path; WITHOUT ROWID so that the path is the table's only key, stored once.
// scanned: the start of the scan that read the file, in nanoseconds since 1970; 0 in rows
// kept before scans recorded it (the column was added to such a table later, at its end).
constexpr const char* schema =
    "CREATE TABLE IF NOT EXISTS fingerprints ("
    "path TEXT PRIMARY KEY NOT NULL, device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL, "
    "modified INTEGER NOT NULL, modified_ns INTEGER NOT NULL, changed INTEGER NOT NULL, "
    "changed_ns INTEGER NOT NULL, sha1 BLOB NOT NULL, scanned INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID";
constexpr const char* scanned_column = "ALTER TABLE fingerprints ADD COLUMN scanned INTEGER NOT NULL DEFAULT 0";

std::string message_of(sqlite3* connection, int code)
{
    const char* text = connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(code);
    return text != nullptr && *text != '\0' ? text : sqlite3_errstr(code);
}

// The text after the last character of every path that begins with prefix: the prefix
// with its last byte one higher ('/' becomes '0'), so that "/a/b/" ends before "/a/bc".
std::string end_of_prefix(std::string_view prefix)
{
    std::string end(prefix);
    while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
    if (!end.empty()) end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
    return end;
}

}  // namespace

FingerprintCache::FingerprintCache(std::string file, sqlite3* connection)
    : file_(std::move(file)), connection_(connection)
{
}

FingerprintCache::~FingerprintCache()
{
    (void)commit();
    if (writer_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        writer_.join();
    }
    sqlite3_finalize(store_);
    sqlite3_finalize(forget_);
    sqlite3_close_v2(connection_);
}

Error FingerprintCache::error_of(int code) const
{
    return make_error(message_of(connection_, code), code == SQLITE_BUSY ? ErrorCode::Busy : ErrorCode::Failure);
}

Expected<void> FingerprintCache::execute(const char* statement)
{
    const int code = sqlite3_exec(connection_, statement, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return error_of(code);
    return {};
}

Expected<std::unique_ptr<FingerprintCache>> FingerprintCache::open(const std::string& folder)
{
    // The paths and digests of the user's files are the user's alone, and what another user
    // planted here (a link to some other database, a file they can write) is never used.
    platform::CacheFolder place;
    if (const Expected<void> opened = place.open(folder); !opened) return opened.error();
    const std::string file = platform::PathRules::native().join(place.path(), file_name);
    for (const std::string suffix : {"", "-wal", "-shm"}) {
        const Expected<void> ready = place.prepare_file(file_name + suffix, suffix.empty());
        if (!ready) return ready.error();
    }
    sqlite3* connection = nullptr;
    const int opened = sqlite3_open_v2(file.c_str(), &connection,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | open_flags_common, nullptr);
    if (opened != SQLITE_OK) {
        Error error = make_error("'" + file + "': " + message_of(connection, opened));
        sqlite3_close_v2(connection);
        return error;
    }
    std::unique_ptr<FingerprintCache> cache(new FingerprintCache(file, connection));
    sqlite3_busy_timeout(connection, busy_timeout_ms);
    // WAL: the workers' look-ups read while this connection writes, and a second scan's
    // look-ups are never blocked by this one's writes. A cache that loses its last
    // transaction in a power cut is only a little less useful, so NORMAL is durable enough.
    for (const char* statement :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA cache_size=-16384", schema}) {
        if (const Expected<void> done = cache->execute(statement); !done) {
            return make_error("'" + file + "': " + done.error().message, done.error().code);
        }
    }
    if (const Expected<void> done = cache->add_scanned_column(); !done) {
        return make_error("'" + file + "': " + done.error().message, done.error().code);
    }
    const char* const store =
        "INSERT OR REPLACE INTO fingerprints (path, device, inode, size, modified, modified_ns, changed, changed_ns, "
        "sha1, scanned) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
    int prepared = sqlite3_prepare_v3(connection, store, -1, SQLITE_PREPARE_PERSISTENT, &cache->store_, nullptr);
    if (prepared == SQLITE_OK) {
        prepared = sqlite3_prepare_v3(connection, "DELETE FROM fingerprints WHERE path = ?1", -1,
                                      SQLITE_PREPARE_PERSISTENT, &cache->forget_, nullptr);
    }
    if (prepared != SQLITE_OK) return make_error("'" + file + "': " + message_of(connection, prepared));
    return cache;
}

Expected<void> FingerprintCache::add_scanned_column()
{
    const auto has_column = [this] {
        sqlite3_stmt* probe = nullptr;
        const int code =
            sqlite3_prepare_v2(connection_, "SELECT scanned FROM fingerprints LIMIT 0", -1, &probe, nullptr);
        sqlite3_finalize(probe);
        return code == SQLITE_OK;
    };
    if (has_column()) return {};
    const Expected<void> added = execute(scanned_column);
    // Another scan may have added it in between.
    if (!added && !has_column()) return added;
    return {};
}

Expected<std::unique_ptr<FingerprintLookup>> FingerprintCache::lookup() const
{
    sqlite3* connection = nullptr;
    // The look-ups share one page cache: the workers take neighbouring files of one folder at
    // once, so a page one of them read is the page the next one needs; with a cache each,
    // every worker read the table's pages again for itself. Not a mapping of the file,
    // which every connection would map again.
    const int opened = sqlite3_open_v2(
        file_.c_str(), &connection,
        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_SHAREDCACHE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (opened != SQLITE_OK) {
        Error error = make_error("'" + file_ + "': " + message_of(connection, opened));
        sqlite3_close_v2(connection);
        return error;
    }
    sqlite3_busy_timeout(connection, busy_timeout_ms);
    // Room for the table's inner pages of a million files and the leaves the workers are at.
    sqlite3_exec(connection, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
    sqlite3_stmt* find = nullptr;
    const char* const query =
        "SELECT device, inode, size, modified, modified_ns, changed, changed_ns, sha1, scanned FROM fingerprints "
        "WHERE path = ?1";
    const int prepared = sqlite3_prepare_v3(connection, query, -1, SQLITE_PREPARE_PERSISTENT, &find, nullptr);
    if (prepared != SQLITE_OK) {
        Error error = make_error("'" + file_ + "': " + message_of(connection, prepared));
        sqlite3_close_v2(connection);
        return error;
    }
    return std::make_unique<FingerprintLookup>(connection, find);
}

Expected<void> FingerprintCache::store(std::string_view path, const platform::FileStatus& status,
                                       const Sha1Digest::Bytes& sha1, std::int64_t scanned)
{
    gathered_.push_back(Gathered{std::string(path), status, sha1, scanned, false});
    if (gathered_.size() < stores_per_batch) return {};
    return hand_over();
}

Expected<void> FingerprintCache::forget(std::string_view path)
{
    gathered_.push_back(Gathered{std::string(path), {}, {}, 0, true});
    if (gathered_.size() < stores_per_batch) return {};
    return hand_over();
}

Expected<void> FingerprintCache::forget_files(const std::string& folder, const std::vector<std::string>& paths)
{
    // Only ever opened to drop entries: a cache that is not there has none to drop.
    if (paths.empty() || !platform::entry_exists(platform::PathRules::native().join(folder, file_name))) return {};
    Expected<std::unique_ptr<FingerprintCache>> cache = open(folder);
    if (!cache) return cache.error();
    for (const std::string& path : paths) {
        if (Expected<void> done = (*cache)->forget(path); !done) return done;
    }
    return (*cache)->commit();
}

Expected<void> FingerprintCache::hand_over()
{
    if (gathered_.empty()) return {};
    std::unique_lock<std::mutex> lock(mutex_);
    if (!writer_.joinable()) writer_ = std::thread(&FingerprintCache::write_batches, this);
    changed_.wait(lock, [this] { return batches_.size() < batches_waiting || write_error_; });
    if (write_error_) {
        gathered_.clear();
        return *write_error_;
    }
    batches_.push_back(std::move(gathered_));
    gathered_ = std::vector<Gathered>();
    lock.unlock();
    changed_.notify_all();
    return {};
}

Expected<void> FingerprintCache::written()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // After an error the writing thread still takes every batch, writing none of them.
    changed_.wait(lock, [this] { return batches_.empty() && !writing_; });
    if (write_error_) return *write_error_;
    return {};
}

void FingerprintCache::write_batches()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !batches_.empty() || stopping_; });
        if (batches_.empty()) return;
        std::vector<Gathered> batch = std::move(batches_.front());
        batches_.pop_front();
        writing_ = true;
        const bool failed_before = write_error_.has_value();
        lock.unlock();
        changed_.notify_all();
        Expected<void> done = failed_before ? Expected<void>() : write(batch);
        batch = std::vector<Gathered>();
        lock.lock();
        writing_ = false;
        if (!done && !write_error_) write_error_ = done.error();
        changed_.notify_all();
    }
}

Expected<void> FingerprintCache::write(std::vector<Gathered>& batch)
{
    if (!in_transaction_) {
        if (const Expected<void> begun = execute("BEGIN IMMEDIATE"); !begun) return begun;
        in_transaction_ = true;
    }
    std::sort(batch.begin(), batch.end(), [](const Gathered& a, const Gathered& b) { return a.path < b.path; });
    int stepped = SQLITE_DONE;
    for (const Gathered& entry : batch) {
        if (entry.forget) {
            stepped = forget_row(entry.path);
            if (stepped != SQLITE_DONE) break;
            continue;
        }
        const platform::FileStatus& status = entry.status;
        sqlite3_reset(store_);
        sqlite3_bind_text(store_, 1, entry.path.data(), static_cast<int>(entry.path.size()), SQLITE_STATIC);
        sqlite3_bind_int64(store_, 2, static_cast<sqlite3_int64>(status.identity.volume));
        sqlite3_bind_int64(store_, 3, static_cast<sqlite3_int64>(status.identity.index));
        sqlite3_bind_int64(store_, 4, static_cast<sqlite3_int64>(status.size));
        sqlite3_bind_int64(store_, 5, status.modified);
        sqlite3_bind_int64(store_, 6, status.modified_nanoseconds);
        sqlite3_bind_int64(store_, 7, status.changed);
        sqlite3_bind_int64(store_, 8, status.changed_nanoseconds);
        sqlite3_bind_blob(store_, 9, entry.sha1.data(), static_cast<int>(entry.sha1.size()), SQLITE_STATIC);
        sqlite3_bind_int64(store_, 10, entry.scanned);
        stepped = sqlite3_step(store_);
        if (stepped != SQLITE_DONE) break;
    }
    sqlite3_reset(store_);
    if (stepped != SQLITE_DONE) return error_of(stepped);
    stored_in_transaction_ += batch.size();
    if (stored_in_transaction_ >= stores_per_transaction) return end_transaction();
    return {};
}

Expected<void> FingerprintCache::prune(std::string_view folder_prefix,
                                       const std::function<bool(std::string_view path)>& seen)
{
    if (Expected<void> handed = hand_over(); !handed) return handed;
    if (Expected<void> done = written(); !done) return done;
    const std::string end = end_of_prefix(folder_prefix);
    sqlite3_stmt* range = nullptr;
    int code = sqlite3_prepare_v2(connection_, "SELECT path FROM fingerprints WHERE path >= ?1 AND path < ?2", -1,
                                  &range, nullptr);
    if (code != SQLITE_OK) return error_of(code);
    sqlite3_bind_text(range, 1, folder_prefix.data(), static_cast<int>(folder_prefix.size()), SQLITE_STATIC);
    sqlite3_bind_text(range, 2, end.data(), static_cast<int>(end.size()), SQLITE_STATIC);
    // Gathered first: rows are not deleted under a cursor that walks their table.
    std::vector<std::string> gone;
    while ((code = sqlite3_step(range)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(range, 0));
        const std::string_view path(text, static_cast<std::size_t>(sqlite3_column_bytes(range, 0)));
        if (!seen(path)) gone.emplace_back(path);
    }
    sqlite3_finalize(range);
    if (code != SQLITE_DONE) return error_of(code);
    if (gone.empty()) return {};

    if (!in_transaction_) {
        if (const Expected<void> begun = execute("BEGIN IMMEDIATE"); !begun) return begun;
        in_transaction_ = true;
    }
    for (const std::string& path : gone) {
        code = forget_row(path);
        if (code != SQLITE_DONE) return error_of(code);
    }
    return {};
}

int FingerprintCache::forget_row(const std::string& path)
{
    sqlite3_reset(forget_);
    sqlite3_bind_text(forget_, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    const int code = sqlite3_step(forget_);
    sqlite3_reset(forget_);
    return code;
}

std::optional<std::uint64_t> FingerprintCache::count_under(std::string_view folder_prefix)
{
    const std::string end = end_of_prefix(folder_prefix);
    sqlite3_stmt* range = nullptr;
    if (sqlite3_prepare_v2(connection_, "SELECT count(*) FROM fingerprints WHERE path >= ?1 AND path < ?2", -1, &range,
                           nullptr)
        != SQLITE_OK) {
        return std::nullopt;
    }
    sqlite3_bind_text(range, 1, folder_prefix.data(), static_cast<int>(folder_prefix.size()), SQLITE_STATIC);
    sqlite3_bind_text(range, 2, end.data(), static_cast<int>(end.size()), SQLITE_STATIC);
    std::optional<std::uint64_t> count;
    if (sqlite3_step(range) == SQLITE_ROW) count = static_cast<std::uint64_t>(sqlite3_column_int64(range, 0));
    sqlite3_finalize(range);
    return count;
}

Expected<void> FingerprintCache::commit()
{
    Expected<void> done = hand_over();
    if (done) done = written();
    if (!done) {
        if (in_transaction_) {
            in_transaction_ = false;
            stored_in_transaction_ = 0;
            sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        return done;
    }
    return end_transaction();
}

Expected<void> FingerprintCache::end_transaction()
{
    if (!in_transaction_) return {};
    in_transaction_ = false;
    stored_in_transaction_ = 0;
    const int code = sqlite3_exec(connection_, "COMMIT", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
        return error_of(code);
    }
    return {};
}

}  // namespace velkaro::scan
