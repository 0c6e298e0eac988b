#pragma once

#include <cstdint>
#include <string>

#include "platform/Expected.h"

namespace velkaro::clean {

// One move of a cleaning run as its journal records it: one JSON object per line with
// "from" (the original path), "to" (the backup), "size", "sha1", "modified", "mtime" and
// "mtime_nsec". Only what a restore uses is kept; "modified" is checked to be there.
struct JournalEntry {
    std::string from;
    std::string to;
    std::uint64_t size = 0;
    std::string sha1;  // 40 lower-case hex digits
    // The modification time the file had when it left: seconds since 1970 and the nanoseconds beyond.
    std::int64_t mtime = 0;
    std::int32_t mtime_nsec = 0;

    // The entry, or a short text naming what is wrong with the line.
    static Expected<JournalEntry> parse(const std::string& line);
    // Whether the line is not even one whole JSON object: what a line cut off part way
    // through its writing looks like.
    static bool is_cut_short(const std::string& line);
};

}  // namespace velkaro::clean
