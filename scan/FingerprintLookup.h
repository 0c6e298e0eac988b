#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/FileSystem.h"
#include "scan/Sha1Digest.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velkaro::scan {

// One thread's way into the fingerprint cache: a read-only connection of its own, so that
// the scan's workers look files up side by side, none waiting for another's look-up.
// Made by FingerprintCache::lookup(); for one thread at a time.
class FingerprintLookup {
public:
    FingerprintLookup(sqlite3* connection, sqlite3_stmt* find);
    ~FingerprintLookup();
    FingerprintLookup(const FingerprintLookup&) = delete;
    FingerprintLookup& operator=(const FingerprintLookup&) = delete;

    // The SHA-1 the cache holds for path, only where the file it was taken of is the file
    // with this status, unwritten since: device and inode, size, and the modification and
    // change times to the nanosecond all agree, and the scan that read it started at or
    // after settles_at (SettleMargins), so that no write since can have left those times
    // as they were. A file rewritten with its modification time put back has moved its
    // change time and is not found, where its volume keeps one. Any failure of the look-up
    // is no finding: the file is read instead.
    std::optional<Sha1Digest::Bytes> find(std::string_view path, const platform::FileStatus& status,
                                          std::int64_t settles_at);
    // How many of the paths asked had an entry, of the file or of another one since gone.
    std::size_t entries_found() const { return entries_found_; }

private:
    sqlite3* connection_;
    sqlite3_stmt* find_;
    std::size_t entries_found_ = 0;
};

}  // namespace velkaro::scan
