#include "report/ReportReader.h"

#include "report/SharedStringTable.h"
#include "report/WorkbookIndex.h"
#include "report/WorksheetReader.h"
#include "report/XlsxArchive.h"

namespace velkaro::report {

Expected<ReportTable> ReportReader::read(const std::string& path, ReportTable table) const
{
    auto archive = XlsxArchive::open(path);
    if (!archive) return archive.error();
    const auto index = WorkbookIndex::load(**archive);
    if (!index) return index.error();

    SharedStringTable strings;
    if (!index->shared_strings_part().empty()) {
        auto loaded = SharedStringTable::load(**archive, index->shared_strings_part());
        if (!loaded) return loaded.error();
        strings = std::move(*loaded);
    }

    WorksheetReader sheets(**archive, strings, table, row_slice_bytes_, row_threads_);
    for (const std::string& part : index->worksheet_parts()) {
        if (auto read = sheets.read(part); !read) return read.error();
        if (table.columns.empty()) break;  // an empty first worksheet: an empty table
    }
    return table;
}

}  // namespace velkaro::report
