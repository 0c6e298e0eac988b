/*
 * Opens the workbook stream with a header row made of the names in record_columns, in their order.
 */
#include "report/ReportStream.h"

#include <vector>

namespace velkaro::report {

Expected<void> ReportStream::open(const std::string& path)
{
    std::vector<std::string> header;
    for (const RecordColumn& column : record_columns) header.emplace_back(column.name);
    return workbook_.open(path, std::move(header));
}

}  // namespace velkaro::report
