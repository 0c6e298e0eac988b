#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "record/FileRecord.h"
#include "report/ReportTable.h"

namespace velkaro::report {

// "qv.xlsx" in the current working directory, taken at the call.
Expected<std::string> report_path();

// Writes the records as a new workbook at path, replacing whatever file had that name:
// a header row path, created, modified, hash, then one text row per record in list order.
// Zero records still give the header row. More rows than one worksheet holds continue
// on further worksheets, each with the same header.
Expected<void> write_report(const std::string& path, const std::vector<FileRecord>& records);

// The records of a report that write_report wrote, in its order; the columns are found by
// name wherever they stand (see RecordColumns.h). The error, one line for the user, names
// the file: "qv.xlsx 无法读取: {why}" or "qv.xlsx 缺少列: path, modified".
Expected<std::vector<FileRecord>> read_records(const std::string& path);

// The same, one record at a time as the rows are read, none of them held: for reports
// too large to hold as texts. Errors as read_records gives them; records handed on before
// an error stay handed on.
Expected<void> for_each_record(const std::string& path, const std::function<void(const FileRecord& record)>& take);

// The report as a table, the way read_records sees it before taking its rows as records:
// every worksheet that carries the first worksheet's header, in workbook order. Anything
// that is not a readable workbook is an error, never a crash or a hang.
Expected<ReportTable> read_report(const std::string& path);

// Whether anything (a file or a folder) stands at path.
bool report_exists(const std::string& path);

Expected<void> delete_report(const std::string& path);

}  // namespace velkaro::report
