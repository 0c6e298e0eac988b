#pragma once

#include <cstdint>
#include <string>

#include "platform/Expected.h"
#include "report/xlsx/read/WorkbookTable.h"

namespace velkaro::xlsx {

// Reads a workbook into a table: the first worksheet's header and rows, then the rows of
// every further worksheet that carries the same header, in workbook order. Whatever the
// file holds, the reader gives a table or a one-line error: parts are streamed with their
// unpacked size capped (see XlsxArchive), columns stop at XFD, shared-string indices are
// checked, and the table may not outgrow the XML it came from (see WorksheetReader).
class WorkbookReader {
public:
    // Parts larger than unpack_ahead_from bytes are unpacked on a thread of their own while
    // they are parsed (see UnpackAhead); what is read is the same either way.
    explicit WorkbookReader(std::uint64_t unpack_ahead_from = default_unpack_ahead_from())
        : unpack_ahead_from_(unpack_ahead_from)
    {
    }

    // 16 MiB. The environment variable VELKARO_SPEEDUPS, read here and nowhere else, lets a
    // test suite run the other ways through: "off" never unpacks ahead (and reads every part
    // with expat alone), "always" unpacks every part ahead, however small.
    static std::uint64_t default_unpack_ahead_from();
    // Whether worksheets in the plain form are read without expat (see XmlPartParser): yes,
    // unless VELKARO_SPEEDUPS is "off".
    static bool default_plain_xml();

    // table may come with a row sink (see WorkbookTable).
    Expected<WorkbookTable> read(const std::string& path, WorkbookTable table = {}) const;

private:
    std::uint64_t unpack_ahead_from_;
};

}  // namespace velkaro::xlsx
