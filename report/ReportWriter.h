#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "record/FileRecord.h"
#include "report/ReportStream.h"

namespace velkaro::report {

// Writes a whole list of records as a workbook of text cells, through a ReportStream.
class ReportWriter {
public:
    // A worksheet holds 1,048,576 rows; one of them is the header.
    static constexpr std::size_t max_rows_per_sheet = ReportStream::max_rows_per_sheet;

    // rows_per_sheet: records per worksheet before the next one starts (at least 1).
    explicit ReportWriter(std::size_t rows_per_sheet = max_rows_per_sheet);

    // Replaces whatever file stands at path, never a folder. A record that cannot be written
    // exactly (text that is not UTF-8, or longer than a cell holds) fails the whole write
    // before the old file is touched.
    Expected<void> write(const std::string& path, const std::vector<FileRecord>& records) const;

private:
    std::size_t rows_per_sheet_;
};

}  // namespace velkaro::report
