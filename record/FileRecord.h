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

    bool operator==(const FileRecord& other) const
    {
        return path == other.path && created == other.created && modified == other.modified && hash == other.hash;
    }
};

}  // namespace velkaro
