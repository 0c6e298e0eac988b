/*
 * Opens the archive, loads its index and then any shared strings, and parses the worksheets one
 * after another into the same table. The first step that fails ends the read with its error.
 */
#include "report/ReportReader.h"

#include <cstdlib>
#include <cstring>

#include "report/SharedStringTable.h"
#include "report/WorkbookIndex.h"
#include "report/WorksheetReader.h"
#include "report/XlsxArchive.h"

namespace velkaro::report {

std::uint64_t ReportReader::default_unpack_ahead_from()
{
    const char* off = std::getenv("VELKARO_NO_SPEEDUPS");
    // No part size can exceed UINT64_MAX, so this threshold turns unpacking ahead off.
    if (off && *off && std::strcmp(off, "0") != 0) return UINT64_MAX;
    return std::uint64_t{16} << 20;
}

Expected<ReportTable> ReportReader::read(const std::string& path, ReportTable table) const
{
    auto archive = XlsxArchive::open(path, unpack_ahead_from_);
    if (!archive) return archive.error();
    const auto index = WorkbookIndex::load(**archive);
    if (!index) return index.error();

    SharedStringTable strings;
    if (!index->shared_strings_part().empty()) {
        auto loaded = SharedStringTable::load(**archive, index->shared_strings_part());
        if (!loaded) return loaded.error();
        strings = std::move(*loaded);
    }

    // One reader serves all the worksheets: it remembers that the header was taken, so that the
    // later ones are matched against it.
    WorksheetReader sheets(**archive, strings, table);
    for (const std::string& part : index->worksheet_parts()) {
        if (auto read = sheets.read(part); !read) return read.error();
        if (table.columns.empty()) break;  // an empty first worksheet: an empty table
    }
    return table;
}

}  // namespace velkaro::report
