/*
 * Feeds a list of records through one ReportStream and stops at the first error, so that commit is
 * reached only once every record has been appended.
 */
#include "report/ReportWriter.h"

#include "report/ReportStream.h"

namespace velkaro::report {

// Zero becomes 1, the least that ReportStream accepts.
ReportWriter::ReportWriter(std::size_t rows_per_sheet)
    : rows_per_sheet_(rows_per_sheet == 0 ? 1 : rows_per_sheet)
{
}

Expected<void> ReportWriter::write(const std::string& path, const std::vector<FileRecord>& records) const
{
    ReportStream stream(rows_per_sheet_);
    if (auto opened = stream.open(path); !opened) return opened;
    for (const FileRecord& record : records) {
        if (auto appended = stream.append(record); !appended) return appended;
    }
    return stream.commit();
}

}  // namespace velkaro::report
