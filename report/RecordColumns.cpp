/*
 * Matches a header's names against record_columns once, then uses the resulting positions to fill
 * a record from each row.
 */
#include "report/RecordColumns.h"

#include <cstddef>

namespace velkaro::report {

Expected<RecordPositions> record_positions(const std::vector<std::string>& header)
{
    // Indexed as record_columns is: the header path, hash, modified gives 0, -1, 2, 1, -1.
    RecordPositions positions{};
    std::string missing;
    for (std::size_t i = 0; i < record_columns.size(); ++i) {
        positions[i] = -1;
        for (std::size_t column = 0; column < header.size(); ++column) {
            if (header[column] == record_columns[i].name) {
                positions[i] = static_cast<int>(column);
                // Of two columns with the same name, the leftmost counts.
                break;
            }
        }
        if (positions[i] >= 0 || !record_columns[i].required) continue;
        if (!missing.empty()) missing += ", ";
        missing += record_columns[i].name;
    }
    if (!missing.empty()) return make_error("缺少列: " + missing);
    return positions;
}

void copy_record(const std::vector<std::string>& row, const RecordPositions& positions, FileRecord& record)
{
    for (std::size_t i = 0; i < record_columns.size(); ++i) {
        std::string& field = record.*record_columns[i].field;
        const int position = positions[i];
        if (position >= 0 && static_cast<std::size_t>(position) < row.size()) {
            field.assign(row[static_cast<std::size_t>(position)]);
        } else {
            // for_each_record reuses one record, so without this the previous row's text would
            // stay in the field.
            field.clear();
        }
    }
}

}  // namespace velkaro::report
