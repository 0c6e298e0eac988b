#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Expected.h"
#include "record/FileRecord.h"
#include "report/RecordColumns.h"
#include "report/ZipPackageWriter.h"

namespace velkaro::report {

// Writes the report one record at a time, while the records are still coming: each row
// goes straight into the compressed worksheet, so neither the records nor the sheet's text
// are ever held whole, and the end of a scan only has to close the package. The workbook
// is built under a temporary name beside the report and takes the report's name only
// once complete, so an earlier report is replaced by a complete new one or not at all.
class ReportStream {
public:
    // A worksheet holds 1,048,576 rows; one of them is the header.
    static constexpr std::size_t max_rows_per_sheet = 1048575;

    // rows_per_sheet: records per worksheet before the next one starts (at least 1).
    explicit ReportStream(std::size_t rows_per_sheet = max_rows_per_sheet);
    ~ReportStream();  // an unfinished workbook leaves nothing behind
    ReportStream(const ReportStream&) = delete;
    ReportStream& operator=(const ReportStream&) = delete;

    // Starts the new workbook for path; path itself is not touched before commit().
    Expected<void> open(const std::string& path);
    // One row. A record that cannot be written exactly (text that is not UTF-8, or longer
    // than a cell holds) fails the whole report; after any failure, every later call gives
    // the first failure again.
    Expected<void> append(const FileRecord& record);
    // The same row from its texts in column order, for a caller that holds them without a
    // FileRecord.
    Expected<void> append(const RecordTexts& texts);
    // Completes the workbook and gives it the report's name, replacing a regular file or a
    // link there, never a folder or other special file, nor what a link points to.
    Expected<void> commit();

private:
    Expected<void> fail(Error error);
    Expected<void> start_sheet();
    Expected<void> flush_rows();
    void abandon();

    std::size_t rows_per_sheet_;
    std::string path_;
    std::string temporary_path_;
    std::unique_ptr<ZipPackageWriter> package_;
    std::size_t sheets_ = 0;
    std::size_t rows_in_sheet_ = 0;      // records in the current worksheet
    std::uint64_t sheet_bytes_ = 0;      // its text so far
    std::size_t records_ = 0;
    std::string pending_;                // row text not yet handed to the compressor
    std::string escaped_;
    std::string row_;
    std::optional<Error> failure_;
};

}  // namespace velkaro::report
