#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Expected.h"
#include "report/xlsx/write/ZipPackageWriter.h"

namespace velkaro::xlsx {

// Writes a workbook of text cells one row at a time, while the rows are still coming: each
// row goes straight into the compressed worksheet, so neither the rows nor the sheet's text
// are ever held whole, and the end only has to close the package. Every worksheet starts
// with the same header row. The workbook is built under a temporary name beside its path
// and takes that name only once complete, so an earlier file there is replaced by a
// complete new one or not at all.
class WorkbookStream {
public:
    // A worksheet holds 1,048,576 rows; one of them is the header.
    static constexpr std::size_t max_rows_per_sheet = 1048575;

    // rows_per_sheet: rows per worksheet before the next one starts, at least 1 and at most
    // max_rows_per_sheet.
    explicit WorkbookStream(std::size_t rows_per_sheet = max_rows_per_sheet);
    ~WorkbookStream();  // an unfinished workbook leaves nothing behind
    WorkbookStream(const WorkbookStream&) = delete;
    WorkbookStream& operator=(const WorkbookStream&) = delete;

    // Starts the new workbook for path, with these column names; path itself is not touched
    // before commit().
    Expected<void> open(const std::string& path, std::vector<std::string> header);
    // One row, a text for each column of the header. A row that cannot be written exactly
    // (text that is not UTF-8, or longer than a cell holds) fails the whole workbook; after
    // any failure, every later call gives the first failure again.
    Expected<void> append(const std::string_view* texts);
    // Completes the workbook and gives it its name, replacing a regular file or a link
    // there, never a folder or other special file, nor what a link points to.
    Expected<void> commit();

private:
    Expected<void> fail(Error error);
    Expected<void> start_sheet();
    Expected<void> flush_rows();
    void abandon();

    std::size_t rows_per_sheet_;
    std::string path_;
    std::vector<std::string> header_;
    std::string temporary_path_;
    std::unique_ptr<ZipPackageWriter> package_;
    std::size_t sheets_ = 0;
    std::size_t rows_in_sheet_ = 0;  // rows in the current worksheet
    std::uint64_t sheet_bytes_ = 0;  // its text so far
    std::size_t rows_ = 0;
    std::string pending_;  // row text not yet handed to the compressor
    std::string escaped_;
    std::string row_;
    std::optional<Error> failure_;
};

}  // namespace velkaro::xlsx
