#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Expected.h"
#include "report/xlsx/read/WorkbookTable.h"
#include "report/xlsx/read/SharedStringTable.h"
#include "report/xlsx/read/XmlPartParser.h"

namespace velkaro::xlsx {

// Turns one worksheet's XML into table rows: the header row first (taken, or matched
// against the header of an earlier worksheet), then every row with a value, each handed
// to the table's row sink or kept in the table.
class SheetParser : public XmlPartParser {
public:
    enum class Mode { TakeHeader, MatchHeader, Append };
    // Whether the table may claim this many bytes in all.
    using TableFits = std::function<bool(std::uint64_t bytes)>;

    SheetParser(std::string part_name, Mode mode, const SharedStringTable& strings, WorkbookTable& table,
                TableFits fits, std::uint64_t& table_bytes);

    // The worksheet's position in the workbook, from 1, for the places of the rows handed on.
    void set_sheet(std::size_t sheet) { sheet_ = sheet; }

protected:
    void on_start(std::string_view name, const char** attributes) override;
    void on_end(std::string_view name) override;
    void on_text(std::string_view text) override;

private:
    enum class CellType { Number, SharedString, InlineString, FormulaString, Boolean, Other };

    static CellType cell_type(const char* type);
    static Expected<std::size_t> column_of(const char* reference);

    void start_row(const char** attributes);
    void start_cell(const char** attributes);
    void end_cell();
    Expected<std::size_t> shared_index() const;
    void put(std::size_t column, std::string& text);
    std::uint64_t row_cost() const;
    void end_row();

    Mode mode_;
    const SharedStringTable& strings_;
    WorkbookTable& table_;
    TableFits fits_;
    std::uint64_t& table_bytes_;
    std::size_t width_;

    std::vector<std::string> row_;
    std::uint64_t row_bytes_ = 0;
    bool row_has_value_ = false;
    std::size_t next_column_ = 0;
    std::size_t sheet_ = 1;
    std::uint64_t row_number_ = 0;  // the row read last; a row without its number follows it

    std::size_t cell_column_ = 0;
    CellType cell_type_ = CellType::Number;
    bool in_cell_ = false;
    bool in_inline_ = false;
    bool has_inline_ = false;
    bool has_value_ = false;
    int phonetic_depth_ = 0;
    std::string value_;   // the text of <v>
    std::string run_;     // the text of one <t> of an inline string
    std::string inline_;  // the decoded runs of an inline string so far
    std::string* capture_ = nullptr;
};

}  // namespace velkaro::xlsx
