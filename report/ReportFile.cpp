#include "report/ReportFile.h"

#include <utility>

#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "report/RecordColumns.h"
#include "report/ReportReader.h"
#include "report/ReportWriter.h"

namespace velkaro::report {

Expected<std::string> report_path()
{
    auto folder = platform::current_directory();
    if (!folder) return folder.error();
    return platform::PathRules::native().join(*folder, "qv.xlsx");
}

Expected<void> write_report(const std::string& path, const std::vector<FileRecord>& records)
{
    return ReportWriter().write(path, records);
}

Expected<std::vector<FileRecord>> read_records(const std::string& path)
{
    const std::string name = platform::PathRules::native().base_name(path);
    Expected<ReportTable> table = read_report(path);
    if (!table) return make_error(name + " 无法读取: " + table.error().message);
    Expected<std::vector<FileRecord>> records = records_from(std::move(*table));
    if (!records) return make_error(name + " " + records.error().message);
    return records;
}

Expected<ReportTable> read_report(const std::string& path)
{
    return ReportReader().read(path);
}

bool report_exists(const std::string& path)
{
    return platform::entry_exists(path);
}

Expected<void> delete_report(const std::string& path)
{
    return platform::remove_file(path);
}

}  // namespace velkaro::report
