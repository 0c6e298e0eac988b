#pragma once

#include <string>

#include "platform/Expected.h"
#include "report/ReportTable.h"

namespace velkaro::report {

// Reads a workbook into a table: the first worksheet's header and rows, then the rows of
// every further worksheet that carries the same header, in workbook order. Whatever the
// file holds, the reader gives a table or a one-line error: parts are streamed with their
// unpacked size capped (see XlsxArchive), columns stop at XFD, shared-string indices are
// checked, and the table may not outgrow the XML it came from (see WorksheetReader).
class ReportReader {
public:
    // table may come with a row sink (see ReportTable).
    Expected<ReportTable> read(const std::string& path, ReportTable table = {}) const;
};

}  // namespace velkaro::report
