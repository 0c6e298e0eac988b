#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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
// code points) stays, and among equally long paths the most recently modified one: by the
// exact times (modified_ns) where every row of the group has one, else by the modified
// texts; among those still equal the path first in byte order, so that one report gives
// one choice however its rows are ordered.
// The records are moved out of rows into the groups; rows is left empty.
DuplicateSelection select_duplicates(std::vector<FileRecord>&& rows);

// The rows the selection looks at, wherever and however they are held.
class SelectionInput {
public:
    virtual ~SelectionInput() = default;
    virtual std::size_t size() const = 0;
    virtual std::string_view hash(std::size_t row) const = 0;
    virtual std::string_view path(std::size_t row) const = 0;
    virtual std::string_view modified(std::size_t row) const = 0;
    // Empty, or anything but an exact time, where the row has none.
    virtual std::string_view modified_ns(std::size_t row) const = 0;
};

// A group as row numbers: the row that stays, then the others in the order of their moves.
struct RowGroup {
    std::uint32_t keep_row = 0;
    std::vector<std::uint32_t> remove_rows;
};

struct RowSelection {
    std::size_t total_duplicates = 0;
    std::vector<RowGroup> groups;  // in the order in which their digest first appears
};

// The same selection as select_duplicates, by row number: for a million rows held compactly.
RowSelection select_duplicate_rows(const SelectionInput& rows);

}  // namespace velkaro::clean
