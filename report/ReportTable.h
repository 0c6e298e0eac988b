#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velkaro::report {

// What reading a report gives: the header's column names and every row as texts,
// one text per column (an absent cell reads as an empty text).
struct ReportTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    // When set, every row goes here as soon as it is read, and rows stays empty: a report
    // of a million files need not be held as texts. The sink may take the cells' texts.
    std::function<void(const std::vector<std::string>& columns, std::vector<std::string>& row)> row_sink;

    // Index of the named column, or -1.
    int column_index(const std::string& name) const
    {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i] == name) return static_cast<int>(i);
        }
        return -1;
    }
};

}  // namespace velkaro::report
