#pragma once

#include <string>

namespace velkaro {

// One fingerprinted file. The field order is also the column order of the report.
// Texts are UTF-8.
struct FileRecord {
    std::string path;
    std::string created;   // "%Y-%m-%d %H:%M:%S", local time
    std::string modified;  // same form; compares as text in time order
    std::string hash;      // SHA-1, 40 lowercase hex digits

    bool operator==(const FileRecord& other) const
    {
        return path == other.path && created == other.created && modified == other.modified
            && hash == other.hash;
    }
};

}  // namespace velkaro
