#include "report/RecordColumns.h"

#include <cstddef>
#include <utility>

namespace velkaro::report {

Expected<std::vector<FileRecord>> records_from(ReportTable&& table)
{
    std::array<int, record_columns.size()> positions{};
    std::string missing;
    for (std::size_t i = 0; i < record_columns.size(); ++i) {
        positions[i] = table.column_index(record_columns[i].name);
        if (positions[i] >= 0 || !record_columns[i].required) continue;
        if (!missing.empty()) missing += ", ";
        missing += record_columns[i].name;
    }
    if (!missing.empty()) return make_error("缺少列: " + missing);

    std::vector<FileRecord> records;
    records.reserve(table.rows.size());
    for (std::vector<std::string>& row : table.rows) {
        FileRecord& record = records.emplace_back();
        for (std::size_t i = 0; i < record_columns.size(); ++i) {
            const int position = positions[i];
            if (position >= 0 && static_cast<std::size_t>(position) < row.size()) {
                record.*record_columns[i].field = std::move(row[static_cast<std::size_t>(position)]);
            }
        }
    }
    return records;
}

}  // namespace velkaro::report
