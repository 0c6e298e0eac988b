#include "scan/FingerprintLookup.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>

#include "scan/SettleMargins.h"

namespace velkaro::scan {

namespace {

// What scans that kept no start of their own waited after a file's change time.
constexpr std::int64_t legacy_margin = 100000000;

}  // namespace

FingerprintLookup::FingerprintLookup(sqlite3* connection, sqlite3_stmt* find) : connection_(connection), find_(find) {}

FingerprintLookup::~FingerprintLookup()
{
    sqlite3_finalize(find_);
    sqlite3_close_v2(connection_);
}

std::optional<Sha1Digest::Bytes> FingerprintLookup::find(std::string_view path, const platform::FileStatus& status,
                                                         std::int64_t settles_at)
{
    sqlite3_reset(find_);
    if (sqlite3_bind_text(find_, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC) != SQLITE_OK
        || sqlite3_step(find_) != SQLITE_ROW) {
        return std::nullopt;
    }
    ++entries_found_;
    const auto whole = [this](int column) { return static_cast<std::uint64_t>(sqlite3_column_int64(find_, column)); };
    const bool same_file = whole(0) == status.identity.volume && whole(1) == status.identity.index
                           && whole(2) == status.size && sqlite3_column_int64(find_, 3) == status.modified
                           && sqlite3_column_int64(find_, 4) == status.modified_nanoseconds
                           && sqlite3_column_int64(find_, 5) == status.changed
                           && sqlite3_column_int64(find_, 6) == status.changed_nanoseconds;
    // An entry from before scans kept their start: those kept a file only where its change
    // time lay a tenth of a second before the scan began, which holds on a volume whose
    // times are that fine and on no coarser one.
    const std::int64_t kept_since = sqlite3_column_int64(find_, 8);
    const std::int64_t scanned =
        kept_since != 0 ? kept_since
                        : SettleMargins::since_epoch(status.changed, status.changed_nanoseconds) + legacy_margin;
    const bool settled = scanned >= settles_at;
    Sha1Digest::Bytes sha1{};
    const void* blob = sqlite3_column_blob(find_, 7);
    const bool whole_digest = blob != nullptr && sqlite3_column_bytes(find_, 7) == static_cast<int>(sha1.size());
    if (whole_digest) std::memcpy(sha1.data(), blob, sha1.size());
    sqlite3_reset(find_);
    if (!same_file || !settled || !whole_digest) return std::nullopt;
    return sha1;
}

}  // namespace velkaro::scan
