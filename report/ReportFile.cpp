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

Expected<std::vector<FileRecord>> read_records(const std::string& path, const RowRefusal& refuse)
{
    std::vector<FileRecord> records;
    const Expected<void> read = for_each_record(
        path, [&records](const FileRecord& record) { records.push_back(record); }, refuse);
    if (!read) return read.error();
    return records;
}

namespace {

// Why the record cannot stand for a file, or nothing. A path is handed to the system as a
// C string, where a NUL ends it: the rest of the path would be cut off and the shorter
// path name another file.
std::optional<std::string> refusal_of(const FileRecord& record)
{
    if (record.path.find('\0') != std::string::npos) return std::string("path 中含有 NUL 字符");
    return std::nullopt;
}

}  // namespace

Expected<void> for_each_record(const std::string& path, const std::function<void(const FileRecord& record)>& take,
                               const RowRefusal& refuse)
{
    const std::string name = platform::PathRules::native().base_name(path);
    ReportTable table;
    std::optional<Expected<RecordPositions>> positions;  // known with the header, before the first row
    FileRecord record;
    std::optional<std::string> failure;  // a refused row that no one was there to be told of
    table.row_sink = [&](const std::vector<std::string>& columns, std::vector<std::string>& row,
                         const RowPlace& place) {
        if (!positions) positions = record_positions(columns);
        if (!*positions || failure) return;
        copy_record(row, **positions, record);
        if (std::optional<std::string> why = refusal_of(record)) {
            if (place.sheet > 1) *why = "第 " + std::to_string(place.sheet) + " 个工作表: " + *why;
            if (!refuse) {
                failure = name + " 第 " + std::to_string(place.row) + " 行: " + *why;
                return;
            }
            refuse(place.row, *why);
            return;
        }
        take(record);
    };
    Expected<ReportTable> read = ReportReader().read(path, std::move(table));
    if (!read) return make_error(name + " 无法读取: " + read.error().message);
    if (!positions) positions = record_positions(read->columns);  // a report without rows
    if (!*positions) return make_error(name + " " + positions->error().message);
    if (failure) return make_error(*failure);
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
