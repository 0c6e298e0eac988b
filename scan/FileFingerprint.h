#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "record/ExactTime.h"
#include "record/FileRecord.h"
#include "scan/Sha1Digest.h"

namespace velkaro::scan {

// What a File record says of a file beside its path, in a compact form that takes no
// memory of its own: a scan may hold very many of them while its report is written.
struct FileFingerprint {
    struct TimeText {
        std::array<char, 23> text{};  // "YYYY-MM-DD HH:MM:SS", room for a longer year
        std::uint8_t length = 0;
        std::string_view view() const { return std::string_view(text.data(), length); }
    };

    TimeText created;
    TimeText modified;
    std::int64_t created_seconds = 0;  // what created shows
    // The modification time exactly, as the status gives it; its text is made only for the
    // report's row (record/ExactTime.h).
    std::int64_t modified_seconds = 0;
    std::int32_t modified_nanoseconds = 0;
    Sha1Digest::Bytes sha1{};
    // What the fingerprint cache keys the digest to: the file's identity and state when
    // it was opened. from_cache: the digest came from the cache, the content was not read.
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::int64_t changed_seconds = 0;
    std::int32_t changed_nanoseconds = 0;
    bool from_cache = false;
    // Its times had settled when the scan started (SettleMargins): the fingerprint cache
    // may keep the digest for them.
    bool settled = false;
    bool single_name = false;  // no other hard link names the file
    // Too small for the cache to pay on its volume: neither looked up nor kept there.
    bool past_the_cache = false;
    // sha1 is of the file's size and its first and last blocks only (FileDigester::digest_ends).
    bool ends_only = false;

    FileRecord record(std::string path) const
    {
        return FileRecord{std::move(path), std::string(created.view()), std::string(modified.view()),
                          Sha1Digest::hex(sha1), exact_time_text(modified_seconds, modified_nanoseconds)};
    }
};

}  // namespace velkaro::scan
