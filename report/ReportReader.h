#pragma once

#include <cstddef>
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
    // Rows that go to a row sink are parsed in slices of about this many bytes of XML, on
    // this many threads (see ParallelSheetSink); tests and the fuzzer make the slices tiny,
    // and with no threads the part's parser reads every row, streamed just the same way.
    static constexpr std::size_t default_row_slice_bytes = std::size_t{1} << 20;
    static constexpr int default_row_threads = 2;

    explicit ReportReader(std::size_t row_slice_bytes = default_row_slice_bytes,
                          int row_threads = default_row_threads)
        : row_slice_bytes_(row_slice_bytes), row_threads_(row_threads)
    {
    }

    // table may come with a row sink (see ReportTable).
    Expected<ReportTable> read(const std::string& path, ReportTable table = {}) const;

private:
    std::size_t row_slice_bytes_;
    int row_threads_;
};

}  // namespace velkaro::report
