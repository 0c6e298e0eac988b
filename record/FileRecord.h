#pragma once

#include <string>

namespace velkaro {

// One fingerprinted file, as the scan makes it, the report carries it and the cleaning run
// reads it back. Texts are UTF-8. A new field also needs its column in
// report/RecordColumns.h.
struct FileRecord {
    std::string path;
    std::string created;   // "%Y-%m-%d %H:%M:%S", local time
    std::string modified;  // same form; compares as text in time order
    std::string hash;      // SHA-1, 40 lowercase hex digits
    // The modification time to the nanosecond (record/ExactTime.h); empty where a report
    // from before it was recorded does not have it.
    std::string modified_ns{};

    bool operator==(const FileRecord& other) const
    {
        return path == other.path && created == other.created && modified == other.modified && hash == other.hash
               && modified_ns == other.modified_ns;
    }
};

}  // namespace velkaro
