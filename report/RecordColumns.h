#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Expected.h"
#include "record/FileRecord.h"

namespace velkaro::report {

// One column of the report and the field of the File record it carries.
struct RecordColumn {
    const char* name;
    std::string FileRecord::*field;
    bool required;  // whether reading refuses a report without it
};

// The report's columns in the order in which they are written. Writing and reading both
// go by this table, so a new field of the record needs a row here and nothing else in
// the report. A report from before the creation time or the exact modification time was
// recorded still reads: the cleaning run needs neither (without the exact time it tells
// equally long paths apart by the modified texts alone).
inline constexpr std::array record_columns{
    RecordColumn{"path", &FileRecord::path, true},
    RecordColumn{"created", &FileRecord::created, false},
    RecordColumn{"modified", &FileRecord::modified, true},
    RecordColumn{"hash", &FileRecord::hash, true},
    RecordColumn{"modified_ns", &FileRecord::modified_ns, false},
};

// One row's texts, in column order.
using RecordTexts = std::array<std::string_view, record_columns.size()>;

inline RecordTexts texts_of(const FileRecord& record)
{
    RecordTexts texts;
    for (std::size_t i = 0; i < record_columns.size(); ++i) texts[i] = record.*record_columns[i].field;
    return texts;
}

// Where each column of the table stands in a header, wherever they stand, -1 for an
// optional one that is missing. An error names the required columns that are missing:
// "缺少列: path, modified".
using RecordPositions = std::array<int, record_columns.size()>;
Expected<RecordPositions> record_positions(const std::vector<std::string>& header);
// Copies the row's texts into record, every field that has no cell (a row shorter than the
// header, or an optional column that is missing) becoming empty; the record's strings keep
// their memory from one row to the next.
void copy_record(const std::vector<std::string>& row, const RecordPositions& positions, FileRecord& record);

}  // namespace velkaro::report
