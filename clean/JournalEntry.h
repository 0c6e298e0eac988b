#pragma once

#include <cstdint>
#include <string>

#include "platform/Expected.h"

namespace velkaro::clean {

// One move of a cleaning run as its journal records it: one JSON object per line with
// "from" (the original path), "to" (the backup), "size", "sha1", "modified", "mtime" and
// "mtime_nsec". Only what a restore checks is kept; the times are checked to be there.
struct JournalEntry {
    std::string from;
    std::string to;
    std::uint64_t size = 0;
    std::string sha1;  // 40 lower-case hex digits

    // The entry, or a short text naming what is wrong with the line.
    static Expected<JournalEntry> parse(const std::string& line);
};

}  // namespace velkaro::clean
