#pragma once

#include <cstdint>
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
    // Parts larger than unpack_ahead_from bytes are unpacked on a thread of their own while
    // they are parsed (see UnpackAhead); what is read is the same either way.
    explicit ReportReader(std::uint64_t unpack_ahead_from = default_unpack_ahead_from())
        : unpack_ahead_from_(unpack_ahead_from)
    {
    }

    // 16 MiB, or never where the environment variable VELKARO_NO_SPEEDUPS is set to anything
    // but "" or "0": the one switch that lets a test suite run the plain way through.
    static std::uint64_t default_unpack_ahead_from();

    // table may come with a row sink (see ReportTable).
    Expected<ReportTable> read(const std::string& path, ReportTable table = {}) const;

private:
    std::uint64_t unpack_ahead_from_;
};

}  // namespace velkaro::report
