#include "report/ReportFile.h"

#include <optional>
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

Expected<void> for_each_record(const std::string& path, const std::function<void(const FileRecord& record)>& take)
{
    const std::string name = platform::PathRules::native().base_name(path);
    ReportTable table;
    std::optional<Expected<RecordPositions>> positions;  // known with the header, before the first row
    FileRecord record;
    table.row_sink = [&](const std::vector<std::string>& columns, std::vector<std::string>& row) {
        if (!positions) positions = record_positions(columns);
        if (!*positions) return;
        copy_record(row, **positions, record);
        take(record);
    };
    Expected<ReportTable> read = ReportReader().read(path, std::move(table));
    if (!read) return make_error(name + " 无法读取: " + read.error().message);
    if (!positions) positions = record_positions(read->columns);  // a report without rows
    if (!*positions) return make_error(name + " " + positions->error().message);
    return {};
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
