#include "report/ReportFile.h"

#include <optional>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "report/RecordColumns.h"
#include "report/ReportStream.h"
#include "report/xlsx/read/WorkbookReader.h"

namespace velkaro::report {

Expected<std::string> report_path()
{
    auto folder = platform::current_directory();
    if (!folder) return folder.error();
    return platform::PathRules::native().join(*folder, "qv.xlsx");
}

Expected<void> write_report(const std::string& path, const std::vector<FileRecord>& records, std::size_t rows_per_sheet)
{
    ReportStream stream(rows_per_sheet);
    if (auto opened = stream.open(path); !opened) return opened;
    for (const FileRecord& record : records) {
        if (auto appended = stream.append(record); !appended) return appended;
    }
    return stream.commit();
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

// Lets through the records that stand for a file and tells of the others; with no one to
// tell, the first refusal becomes the reading's failure and nothing passes after it.
class RowGate {
public:
    RowGate(std::string report_name, const RowRefusal& refuse) : name_(std::move(report_name)), refuse_(refuse) {}

    bool admits(const FileRecord& record, const xlsx::RowPlace& place)
    {
        if (failure_) return false;
        std::optional<std::string> why = refusal_of(record);
        if (!why) return true;
        if (place.sheet > 1) *why = "第 " + std::to_string(place.sheet) + " 个工作表: " + *why;
        if (refuse_) {
            refuse_(place.row, *why);
        } else {
            failure_ = name_ + " 第 " + std::to_string(place.row) + " 行: " + *why;
        }
        return false;
    }
    const std::optional<std::string>& failure() const { return failure_; }

private:
    std::string name_;
    const RowRefusal& refuse_;
    std::optional<std::string> failure_;
};

}  // namespace

Expected<void> for_each_record(const std::string& path, const std::function<void(const FileRecord& record)>& take,
                               const RowRefusal& refuse)
{
    const std::string name = platform::PathRules::native().base_name(path);
    xlsx::WorkbookTable table;
    std::optional<Expected<RecordPositions>> positions;  // known with the header, before the first row
    FileRecord record;
    RowGate gate(name, refuse);
    table.row_sink = [&](const std::vector<std::string>& columns, std::vector<std::string>& row,
                         const xlsx::RowPlace& place) {
        if (!positions) positions = record_positions(columns);
        if (!*positions) return;
        copy_record(row, **positions, record);
        if (gate.admits(record, place)) take(record);
    };
    Expected<xlsx::WorkbookTable> read = xlsx::WorkbookReader().read(path, std::move(table));
    if (!read) return make_error(name + " 无法读取: " + read.error().message);
    if (!positions) positions = record_positions(read->columns);  // a report without rows
    if (!*positions) return make_error(name + " " + positions->error().message);
    if (gate.failure()) return make_error(*gate.failure());
    return {};
}

bool report_exists(const std::string& path)
{
    return platform::entry_exists(path);
}

}  // namespace velkaro::report
