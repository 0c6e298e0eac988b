#include "scan/Fingerprint.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/FolderHandle.h"
#include "platform/InputFile.h"
#include "platform/Utf8.h"
#include "scan/FileDigester.h"
#include "scan/FingerprintLookup.h"
#include "scan/LocalTimeTexts.h"
#include "scan/SettleMargins.h"

namespace velkaro::scan {

namespace {

Expected<void> time_text(std::int64_t seconds, LocalTimeTexts& times, FileFingerprint::TimeText& out)
{
    static_assert(std::tuple_size_v<decltype(out.text)> >= LocalTimeTexts::capacity);
    const Expected<std::size_t> length = times.write(seconds, out.text.data());
    if (!length) {
        return length.error();
    }
    out.length = static_cast<std::uint8_t>(*length);
    return {};
}

// Everything of the fingerprint that the file's status gives: the row's times, and the
// state the fingerprint cache keys its digest to.
Expected<void> describe(const platform::FileStatus& status, LocalTimeTexts& times, FileFingerprint& fingerprint)
{
    if (const Expected<void> created = time_text(status.created, times, fingerprint.created); !created) {
        return created.error();
    }
    if (const Expected<void> modified = time_text(status.modified, times, fingerprint.modified); !modified) {
        return modified.error();
    }
    fingerprint.modified_seconds = status.modified;
    fingerprint.modified_nanoseconds = status.modified_nanoseconds;
    fingerprint.volume = status.identity.volume;
    fingerprint.index = status.identity.index;
    fingerprint.size = status.size;
    fingerprint.changed_seconds = status.changed;
    fingerprint.changed_nanoseconds = status.changed_nanoseconds;
    fingerprint.single_name = status.link_count == 1;
    fingerprint.created_seconds = status.created;
    return {};
}

// The name within the folder, where the folder given is the path's own; else none.
const char* name_in_folder(const std::string& path, const platform::FolderHandle* folder)
{
    const bool in_folder = folder != nullptr && path.size() > folder->path().size()
                           && path.compare(0, folder->path().size(), folder->path()) == 0;
    return in_folder ? path.c_str() + folder->path().size() : nullptr;
}

// Linux allows any bytes but '/' and NUL in a name; such a path could not be shown,
// stored in the report or handed back to the system faithfully, so it is refused.
Expected<void> check_path(const std::string& path)
{
    if (!platform::is_valid_utf8(path)) return make_error("file name is not valid UTF-8");
    return {};
}

enum class Reading : std::uint8_t { whole, ends_of_long_files };

Expected<FileFingerprint> fingerprint(const std::string& path, FileDigester& digester, LocalTimeTexts& times,
                                      FingerprintLookup* cache, const platform::FolderHandle* folder,
                                      SettleMargins* margins, Reading reading)
{
    if (const Expected<void> valid = check_path(path); !valid) return valid.error();
    const char* const name = name_in_folder(path, folder);

    FileFingerprint fingerprint;
    // The times come from the opened file, before any of its content is read: one look-up
    // of the path, and the times and the content are sure to be of the same file. A cloud
    // placeholder is refused by the open itself, even where its digest is known.
    platform::InputFile file;
    const Expected<void> opened = name != nullptr ? file.open_in(*folder, name) : file.open(path);
    if (!opened) {
        return opened.error();
    }
    const platform::FileStatus& status = file.status();
    if (const Expected<void> described = describe(status, times, fingerprint); !described) {
        return described.error();
    }
    // Asked also where there is nothing to look up (a first scan of the folder): what the
    // cache does not pay for, it does not keep either.
    if (margins != nullptr && !margins->lookup_pays(path, status)) {
        fingerprint.past_the_cache = true;
    } else if (cache != nullptr && margins != nullptr) {
        if (const std::optional<Sha1Digest::Bytes> known =
                cache->find(path, status, margins->settles_at(path, status))) {
            // Known in this very state: its content is not read.
            fingerprint.sha1 = *known;
            fingerprint.from_cache = true;
            return fingerprint;
        }
    }
    fingerprint.ends_only =
        reading == Reading::ends_of_long_files && status.size > 2 * std::uint64_t{FileDigester::ends_block};
    const Expected<FileDigest> digest = fingerprint.ends_only ? digester.digest_ends(file) : digester.digest(file);
    if (!digest) {
        return digest.error();
    }
    fingerprint.sha1 = digest->sha1;
    // A digest of the ends alone is never kept in the cache, which holds whole ones.
    fingerprint.settled = !fingerprint.ends_only && margins != nullptr && margins->settled(path, status);
    return fingerprint;
}

}  // namespace

Expected<FileFingerprint> take_fingerprint(const std::string& path, FileDigester& digester, LocalTimeTexts& times,
                                           FingerprintLookup* cache, const platform::FolderHandle* folder,
                                           SettleMargins* margins)
{
    return fingerprint(path, digester, times, cache, folder, margins, Reading::whole);
}

Expected<FileFingerprint> take_ends_fingerprint(const std::string& path, FileDigester& digester, LocalTimeTexts& times,
                                                FingerprintLookup* cache, const platform::FolderHandle* folder,
                                                SettleMargins* margins)
{
    return fingerprint(path, digester, times, cache, folder, margins, Reading::ends_of_long_files);
}

Expected<FileFingerprint> take_status(const std::string& path, LocalTimeTexts& times,
                                      const platform::FolderHandle* folder)
{
    if (const Expected<void> valid = check_path(path); !valid) return valid.error();
    const char* const name = name_in_folder(path, folder);
    const Expected<platform::FileStatus> status =
        name != nullptr ? folder->file_status(name) : platform::file_status(path);
    if (!status) return status.error();
    // Refused as opening it would refuse it, with the same texts.
    if (!status->is_regular) return platform::not_a_file_error(*status);
    if (status->content_elsewhere) return platform::cloud_placeholder_error();
    FileFingerprint fingerprint;
    if (const Expected<void> described = describe(*status, times, fingerprint); !described) {
        return described.error();
    }
    return fingerprint;
}

Expected<FileFingerprint> take_fingerprint(const std::string& path)
{
    FileDigester digester;
    LocalTimeTexts times;
    return take_fingerprint(path, digester, times);
}

Expected<FileRecord> fingerprint_file(const std::string& path)
{
    const Expected<FileFingerprint> fingerprint = take_fingerprint(path);
    if (!fingerprint) {
        return fingerprint.error();
    }
    return fingerprint->record(path);
}

}  // namespace velkaro::scan
