/*
 * Turns a worksheet's XML events into rows of text. Start events reset the state of a row or cell,
 * text goes to the buffer capture_ points at, and the end of a cell chooses its text by type and
 * swaps it into row_. At the end of a row the mode decides whether row_ becomes the header, is
 * compared with it or is passed on as data. Memory is counted in table_bytes_, which belongs to
 * the caller, and checked with fits_ as cells and rows come in.
 */
#include "report/xlsx/read/SheetParser.h"

#include <utility>

#include "report/xlsx/CellText.h"
#include "report/xlsx/read/WorksheetReader.h"

namespace velkaro::xlsx {

namespace {

std::string quoted(std::string_view text)
{
    return "\"" + printable_excerpt(text, 24) + "\"";
}

bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

const char* const too_much_memory = "the rows would take far more memory than the workbook's size accounts for";

}  // namespace

SheetParser::SheetParser(std::string part_name, Mode mode, const SharedStringTable& strings, WorkbookTable& table,
                         TableFits fits, std::uint64_t& table_bytes)
    : XmlPartParser(std::move(part_name)), mode_(mode), strings_(strings), table_(table), fits_(std::move(fits)),
      table_bytes_(table_bytes), width_(table.columns.size())
{
}

SheetParser::CellType SheetParser::cell_type(const char* type)
{
    if (!type) return CellType::Number;
    // Compared without measuring the text first: this runs for every cell.
    const auto is = [type](const char* name) {
        const char* at = type;
        while (*name && *at == *name) ++at, ++name;
        // True only if both texts end here: for "str" against "s" the name is used up while at
        // stands on 't', so the order of the tests below does not matter.
        return *at == *name;
    };
    if (is("inlineStr")) return CellType::InlineString;
    if (is("s")) return CellType::SharedString;
    if (is("str")) return CellType::FormulaString;
    if (is("b")) return CellType::Boolean;
    if (is("n")) return CellType::Number;
    return CellType::Other;  // errors ("e") and ISO dates ("d") read as their text too
}

void SheetParser::on_start(std::string_view name, const char** attributes)
{
    if (name == "c") {
        start_cell(attributes);
    } else if (name == "v") {
        if (in_cell_ && !in_inline_) {
            value_.clear();
            capture_ = &value_;
            // Set even if no text follows: an empty v still puts an empty text into the row and
            // makes the row count as one with a value.
            has_value_ = true;
        }
    } else if (name == "t") {
        if (in_inline_ && phonetic_depth_ == 0) {
            run_.clear();
            capture_ = &run_;
        }
    } else if (name == "is") {
        if (in_cell_) in_inline_ = has_inline_ = has_value_ = true;
    } else if (name == "rPh") {
        ++phonetic_depth_;
    } else if (name == "row") {
        start_row(attributes);
    }
}

void SheetParser::on_end(std::string_view name)
{
    if (name == "c") {
        end_cell();
    } else if (name == "v") {
        capture_ = nullptr;
    } else if (name == "t") {
        // Not so for a t that on_start() passed over, as in a phonetic run; without this test the
        // run before it would be added twice.
        if (capture_ == &run_) {
            capture_ = nullptr;
            append_unescaped_cell_text(run_, inline_);
        }
    } else if (name == "is") {
        in_inline_ = false;
    } else if (name == "rPh") {
        if (phonetic_depth_ > 0) --phonetic_depth_;
    } else if (name == "row") {
        end_row();
    }
}

void SheetParser::on_text(std::string_view text)
{
    if (!capture_) return;
    if (capture_->size() + text.size() > SharedStringTable::max_text_bytes) {
        fail("a cell holds more than " + std::to_string(SharedStringTable::max_text_bytes) + " bytes of text");
        return;
    }
    capture_->append(text);
}

void SheetParser::start_row(const char** attributes)
{
    next_column_ = 0;
    row_has_value_ = false;
    row_bytes_ = 0;
    // A number that is no plain row number is ignored, as a missing one is: it only serves
    // to point the user to a row.
    std::uint64_t number = 0;
    const char* reference = attribute(attributes, "r");
    std::size_t digits = 0;
    // Sixteen digits fit easily into 64 bits. If there are more, reference[digits] is another
    // digit and the number is ignored below.
    for (const char* at = reference; at && is_digit(*at) && digits < 16; ++at, ++digits) {
        number = number * 10 + static_cast<std::uint64_t>(*at - '0');
    }
    // After row 7, "12" gives 12, while "0", "12a" or no number gives 8.
    row_number_ = reference && digits > 0 && reference[digits] == '\0' && number > 0 ? number : row_number_ + 1;
}

void SheetParser::start_cell(const char** attributes)
{
    // A cell without a reference follows the one before it: after C5 it lands in column 3, which
    // is D.
    std::size_t column = next_column_;
    if (const char* reference = attribute(attributes, "r")) {
        const auto parsed = column_of(reference);
        if (!parsed) {
            fail(parsed.error().message);
            return;
        }
        column = *parsed;
    }
    // column_of() has its own limit, but a cell without a reference can also run past the end by
    // counting on.
    if (column >= WorksheetReader::max_columns) {
        fail("a cell lies beyond the last column, XFD");
        return;
    }
    next_column_ = column + 1;
    cell_column_ = column;
    cell_type_ = cell_type(attribute(attributes, "t"));
    in_cell_ = true;
    in_inline_ = has_inline_ = has_value_ = false;
    value_.clear();
    inline_.clear();
}

Expected<std::size_t> SheetParser::column_of(const char* reference)
{
    std::size_t column = 0;
    const char* at = reference;
    for (; is_letter(*at); ++at) {
        // Letters are digits from 1 to 26, and 0x20 makes them lower case: "AB" gives 1 * 26 + 2 =
        // 28, returned as index 27.
        column = column * 26 + static_cast<std::size_t>((*at | 0x20) - 'a' + 1);
        // Tested at each letter, so a long run of letters cannot overflow column.
        if (column > WorksheetReader::max_columns) {
            return make_error("the cell " + quoted(reference) + " lies beyond the last column, XFD");
        }
    }
    const char* digits = at;
    while (is_digit(*at)) ++at;
    if (column == 0 || at == digits || *at != '\0') {
        return make_error("invalid cell reference " + quoted(reference));
    }
    return column - 1;
}

std::uint64_t SheetParser::row_cost() const
{
    // Empty cells cost a string object too, so a single value far to the right is charged for all
    // the columns before it.
    return sizeof(row_) + row_.size() * sizeof(std::string) + row_bytes_;
}

void SheetParser::end_cell()
{
    if (!in_cell_) return;
    in_cell_ = in_inline_ = false;
    capture_ = nullptr;
    // A cell that carries only a style leaves the row untouched and does not make it count.
    if (!has_value_) return;

    std::string text;
    switch (cell_type_) {
    case CellType::SharedString: {
        const auto index = shared_index();
        if (!index) {
            fail(index.error().message);
            return;
        }
        // Copied, since other cells may refer to the same string.
        text = strings_[*index];
        break;
    }
    case CellType::InlineString:
        if (has_inline_) {
            text.swap(inline_);
        } else {
            append_unescaped_cell_text(value_, text);
        }
        break;
    case CellType::FormulaString: append_unescaped_cell_text(value_, text); break;
    case CellType::Boolean: text = value_ == "1" ? "TRUE" : value_ == "0" ? "FALSE" : value_; break;
    case CellType::Number:
    case CellType::Other: text = value_; break;
    }
    put(cell_column_, text);
    // The text the cell replaced keeps its memory for the next inline string: a million
    // rows then need no allocation per cell.
    inline_.swap(text);
    inline_.clear();
}

Expected<std::size_t> SheetParser::shared_index() const
{
    std::size_t index = 0;
    // The length limit keeps index within 64 bits. For a longer text it may wrap, but valid is
    // already false and the result is dropped.
    bool valid = !value_.empty() && value_.size() <= 10;
    for (char c : value_) {
        if (!is_digit(c)) valid = false;
        else index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    if (!valid) return make_error("invalid shared string index " + quoted(value_));
    if (index >= strings_.size()) {
        return make_error("shared string " + quoted(value_) + " does not exist (there are "
                          + std::to_string(strings_.size()) + ")");
    }
    return index;
}

// Takes text's content for the cell; text is left with the cell's former content.
void SheetParser::put(std::size_t column, std::string& text)
{
    if (mode_ == Mode::Append) {
        if (column >= width_) return;  // a cell under no header
        // Empty at first and after a row was moved out or dropped. After a row went to the sink,
        // row_ still has its full width and this is skipped.
        if (row_.empty()) row_.resize(width_);
    } else if (column >= row_.size()) {
        // A header row grows to its rightmost cell, and gaps become empty names: values in A and C
        // alone give three columns.
        row_.resize(column + 1);
    }
    row_bytes_ += text.size();
    row_[column].swap(text);
    // The row's cost is only tried here, not added to table_bytes_; end_row() adds it once, if the
    // row is kept.
    row_has_value_ = true;
    // Cell by cell: one row of many cells, each a copy of one long shared string, can
    // claim as much as many rows.
    if (!fits_(table_bytes_ + row_cost())) fail(too_much_memory);
}

void SheetParser::end_row()
{
    // Rows without a value are neither header nor data, so blank rows above the header are
    // skipped.
    if (!row_has_value_) {
        row_.clear();
        return;
    }
    row_has_value_ = false;
    switch (mode_) {
    case Mode::TakeHeader:
        table_bytes_ += row_cost();
        table_.columns = std::move(row_);
        // Read from the table because row_ has been moved from.
        width_ = table_.columns.size();
        mode_ = Mode::Append;
        break;
    case Mode::MatchHeader:
        if (row_ != table_.columns) {
            stop();  // another table: none of its rows belong to the report
            return;
        }
        mode_ = Mode::Append;
        break;
    case Mode::Append:
        if (table_.row_sink) {
            // Handed on and gone: only the row itself counts against the memory limit.
            table_.row_sink(table_.columns, row_, RowPlace{sheet_, row_number_});
            // Emptied but not removed: the cells keep their memory and the row its width, and a
            // column the next row leaves out does not show this row's text.
            for (std::string& cell : row_) cell.clear();
            row_bytes_ = 0;
            return;
        }
        table_bytes_ += row_cost() + sizeof(RowPlace);
        if (!fits_(table_bytes_)) {
            fail(too_much_memory);
            return;
        }
        table_.rows.push_back(std::move(row_));
        table_.row_places.push_back(RowPlace{sheet_, row_number_});
        break;
    }
    // Brings row_ back to a definite empty state after a move, which put() relies on to size the
    // next row.
    row_ = std::vector<std::string>();
}

}  // namespace velkaro::xlsx
