/*
 * Runs the whole reading in a fixed order: open the archive, find the parts, load the shared
 * strings, then read the worksheets one by one into the table. The strings come before the sheets
 * because cells refer to them by index. Any error ends the reading and replaces the table, though
 * a row sink may have received rows by then.
 */
#include "report/xlsx/read/WorkbookReader.h"

#include <cstdlib>
#include <cstring>

#include "report/xlsx/read/SharedStringTable.h"
#include "report/xlsx/read/WorkbookIndex.h"
#include "report/xlsx/read/WorksheetReader.h"
#include "report/xlsx/read/XlsxArchive.h"

namespace velkaro::xlsx {

std::uint64_t WorkbookReader::default_unpack_ahead_from()
{
    const char* speedups = std::getenv("VELKARO_SPEEDUPS");
    // stream_part unpacks ahead only parts larger than this limit, and no size exceeds UINT64_MAX.
    if (speedups && std::strcmp(speedups, "off") == 0) return UINT64_MAX;
    if (speedups && std::strcmp(speedups, "always") == 0) return 0;
    return std::uint64_t{16} << 20;
}

bool WorkbookReader::default_plain_xml()
{
    const char* speedups = std::getenv("VELKARO_SPEEDUPS");
    return !(speedups && std::strcmp(speedups, "off") == 0);
}

Expected<WorkbookTable> WorkbookReader::read(const std::string& path, WorkbookTable table) const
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

    // Holds references to the archive, strings and table, so all three must outlive it.
    WorksheetReader sheets(**archive, strings, table);
    for (const std::string& part : index->worksheet_parts()) {
        if (auto read = sheets.read(part); !read) return read.error();
        if (table.columns.empty()) break;  // an empty first worksheet: an empty table
    }
    return table;
}

}  // namespace velkaro::xlsx
