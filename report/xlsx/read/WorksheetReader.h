#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Expected.h"
#include "report/xlsx/read/WorkbookTable.h"
#include "report/xlsx/read/SharedStringTable.h"
#include "report/xlsx/read/XlsxArchive.h"

namespace velkaro::xlsx {

// Streams worksheets into one table. The first worksheet's first row with a value is the
// header; every later worksheet is appended when its own first such row repeats that
// header, and skipped otherwise. Rows keep the order in which they stand; a row without
// any value is dropped. Every value comes back as its text: numbers as written, booleans
// as TRUE and FALSE, strings with their "_xHHHH_" escapes decoded.
class WorksheetReader {
public:
    static constexpr std::size_t max_columns = 16384;  // A to XFD
    // A table row costs memory for every column, also for the cells a row leaves out, so a
    // few bytes of XML could otherwise claim a great deal. The table may grow to this many
    // bytes per byte of XML read, plus a fixed allowance, and never beyond the archive's
    // memory budget (see XlsxArchive).
    static constexpr std::uint64_t table_bytes_per_xml_byte = 16;
    static constexpr std::uint64_t table_allowance_bytes = std::uint64_t{64} << 20;

    WorksheetReader(XlsxArchive& archive, const SharedStringTable& strings, WorkbookTable& table);

    Expected<void> read(const std::string& part_name);

private:
    XlsxArchive& archive_;
    const SharedStringTable& strings_;
    WorkbookTable& table_;
    bool header_read_ = false;
    std::size_t sheets_read_ = 0;
    std::uint64_t table_bytes_ = 0;
};

}  // namespace velkaro::xlsx
