#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Expected.h"
#include "record/FileRecord.h"
#include "report/RecordColumns.h"
#include "report/xlsx/write/WorkbookStream.h"

namespace velkaro::report {

// Writes the report one record at a time, while the records are still coming, as a
// workbook whose worksheets each start with the header of record_columns (see
// WorkbookStream: nothing is held whole, and an earlier report is replaced by a complete
// new one or not at all).
class ReportStream {
public:
    // rows_per_sheet: records per worksheet before the next one starts; at least 1, and no
    // more than a worksheet holds.
    explicit ReportStream(std::size_t rows_per_sheet = SIZE_MAX) : workbook_(rows_per_sheet) {}

    // Starts the new workbook for path; path itself is not touched before commit().
    Expected<void> open(const std::string& path);
    // One row. A record that cannot be written exactly (text that is not UTF-8, or longer
    // than a cell holds) fails the whole report; after any failure, every later call gives
    // the first failure again.
    Expected<void> append(const FileRecord& record) { return append(texts_of(record)); }
    // The same row from its texts in column order, for a caller that holds them without a
    // FileRecord.
    Expected<void> append(const RecordTexts& texts) { return workbook_.append(texts.data()); }
    // Completes the workbook and gives it the report's name, replacing a regular file or a
    // link there, never a folder or other special file, nor what a link points to.
    Expected<void> commit() { return workbook_.commit(); }

private:
    xlsx::WorkbookStream workbook_;
};

}  // namespace velkaro::report
