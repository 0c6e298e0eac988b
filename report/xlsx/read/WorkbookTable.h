#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velkaro::xlsx {

// Where a row stands in the workbook, so that a message about it can point the user there.
struct RowPlace {
    std::size_t sheet = 1;  // the worksheet's position in the workbook, from 1
    std::uint64_t row = 0;  // the row's number as a spreadsheet shows it; 1 is the header
};

// What reading a report gives: the header's column names and every row as texts,
// one text per column (an absent cell reads as an empty text).
struct WorkbookTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::vector<RowPlace> row_places;  // where each of rows stands
    // When set, every row goes here as soon as it is read, and rows stays empty: a report
    // of a million files need not be held as texts. The sink may take the cells' texts.
    std::function<void(const std::vector<std::string>& columns, std::vector<std::string>& row, const RowPlace& place)>
        row_sink;

    // Index of the named column, or -1.
    int column_index(const std::string& name) const
    {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i] == name) return static_cast<int>(i);
        }
        return -1;
    }
};

}  // namespace velkaro::xlsx
