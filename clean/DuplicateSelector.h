#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "FileRecord.h"

namespace velkaro {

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
DuplicateSelection select_duplicates(const std::vector<FileRecord>& rows);

// The same, moving the records out of rows instead of copying them; rows is left empty.
DuplicateSelection select_duplicates(std::vector<FileRecord>&& rows);

// Length of a UTF-8 text in Unicode code points.
std::size_t code_point_count(const std::string& utf8);

}  // namespace velkaro
