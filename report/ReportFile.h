#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "record/FileRecord.h"

namespace velkaro::report {

// "qv.xlsx" in the current working directory, taken at the call.
Expected<std::string> report_path();

// Writes the records as a new workbook at path, replacing whatever file had that name
// (see ReportStream): a header row path, created, modified, hash, then one text row per
// record in list order. Zero records still give the header row. More rows than one
// worksheet holds (or rows_per_sheet, at least 1) continue on further worksheets, each
// with the same header. A record that cannot be written exactly fails the whole write
// before the old file is touched.
Expected<void> write_report(const std::string& path, const std::vector<FileRecord>& records,
                            std::size_t rows_per_sheet = SIZE_MAX);

// Told of a row that is no record: its row number as a spreadsheet shows it (1 is the
// header) and why, one line, e.g. "path 中含有 NUL 字符". A row on a later worksheet says
// which one in front of why: "第 2 个工作表: ...".
using RowRefusal = std::function<void(std::uint64_t row_number, const std::string& why)>;

// The records of a report that write_report wrote, in its order, one at a time as the rows
// are read, none of them held; the columns are found by name wherever they stand (see
// RecordColumns.h). The error, one line for the user, names the file:
// "qv.xlsx 无法读取: {why}" or "qv.xlsx 缺少列: path, modified". Records handed on before
// an error stay handed on.
// A row whose path cannot name a file (one with a NUL character, which would cut the path
// short and name another file) is never handed on as a record: it goes to refuse, and the
// reading goes on. Without refuse such a row fails the reading instead, so that it cannot
// pass unnoticed, and no record after it is handed on: "qv.xlsx 第 7 行: path 中含有 NUL 字符".
Expected<void> for_each_record(const std::string& path, const std::function<void(const FileRecord& record)>& take,
                               const RowRefusal& refuse = {});

// Whether anything (a file or a folder) stands at path.
bool report_exists(const std::string& path);

}  // namespace velkaro::report
