#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "record/FileRecord.h"

namespace velkaro::clean {

struct DuplicateGroup {
    std::string hash;
    FileRecord keep_row;
    std::vector<FileRecord> remove_rows;  // in the order in which they are to be moved
};

struct DuplicateSelection {
    std::size_t total_duplicates = 0;
    std::vector<DuplicateGroup> groups;
};

// Groups the rows by digest; in every group of two or more the shortest path (in Unicode
// code points) stays, and among equally long paths the most recently modified one.
// The records are moved out of rows into the groups; rows is left empty.
DuplicateSelection select_duplicates(std::vector<FileRecord>&& rows);

}  // namespace velkaro::clean
