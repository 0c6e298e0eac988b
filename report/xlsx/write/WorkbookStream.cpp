/*
 * Writes rows of text as a zipped spreadsheet package, starting a new worksheet whenever the
 * current one is full. open() creates a temporary file, writes the fixed parts and begins the
 * first sheet; append() checks and formats a row into pending_, which goes to the package in large
 * pieces; commit() closes the last sheet, writes the parts that depend on the number of sheets,
 * and renames the file into place. The calls must come in that order. An error in any step goes
 * through fail(), which keeps the first error, drops the package and removes the temporary file.
 */
#include "report/xlsx/write/WorkbookStream.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/Utf8.h"
#include "report/xlsx/CellText.h"

namespace velkaro::xlsx {

namespace {

constexpr std::size_t max_columns = 16384;  // A to XFD
// Compared with the code points of a cell after escaping, not with its bytes.
constexpr std::size_t cell_character_limit = 32767;
// Rows are handed to the compressor in pieces of about this size.
constexpr std::size_t pending_limit = std::size_t{256} << 10;
// Fast deflate: the sheet text is large and repetitive, and most of the time a higher
// level would spend buys little (about 15% of the text at level 1 against 12.5% at 6).
constexpr int sheet_level = 1;
constexpr int small_part_level = 6;

const char* const xml_declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* const main_namespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const relationship_namespace = "http://schemas.openxmlformats.org/package/2006/relationships";
// Only the front of a relationship type: each use adds its own last word, such as worksheet or
// styles.
const char* const relationship_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Worksheets are XML by extension, so the content types can be written before anyone
// knows how many worksheets follow.
std::string content_types()
{
    // The xml default declares a worksheet, so any other part with that extension needs an
    // override here, under the same name that open() or commit() gives its entry.
    return std::string(xml_declaration)
           + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "<Override PartName=\"/xl/styles.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
             "</Types>";
}

std::string package_relationships()
{
    return std::string(xml_declaration) + "<Relationships xmlns=\"" + relationship_namespace + "\">"
           + "<Relationship Id=\"rId1\" Type=\"" + relationship_type + "officeDocument\" Target=\"xl/workbook.xml\"/>"
           + "</Relationships>";
}

// Cells are written without a style number and so use format 0, the single entry in cellXfs. The
// counts in the attributes must match the entries that follow them.
std::string styles()
{
    return std::string(xml_declaration) + "<styleSheet xmlns=\"" + main_namespace + "\">"
           + "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
             "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
             "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
             "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
             "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
             "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
             "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
             "</styleSheet>";
}

// Sheet numbers start at 1. The name must agree with the target in workbook_relationships(), which
// is relative to the xl folder: worksheets/sheet2.xml there is xl/worksheets/sheet2.xml here.
std::string sheet_part(std::size_t sheet)
{
    return "xl/worksheets/sheet" + std::to_string(sheet) + ".xml";
}

std::string workbook(std::size_t sheets)
{
    std::string text = std::string(xml_declaration) + "<workbook xmlns=\"" + main_namespace
                       + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    for (std::size_t sheet = 1; sheet <= sheets; ++sheet) {
        const std::string number = std::to_string(sheet);
        // The r:id ties this sheet to the relationship with the same number in
        // workbook_relationships(), so both functions must be given the same count.
        text += "<sheet name=\"Sheet" + number + "\" sheetId=\"" + number + "\" r:id=\"rId" + number + "\"/>";
    }
    return text + "</sheets></workbook>";
}

std::string workbook_relationships(std::size_t sheets)
{
    std::string text = std::string(xml_declaration) + "<Relationships xmlns=\"" + relationship_namespace + "\">";
    for (std::size_t sheet = 1; sheet <= sheets; ++sheet) {
        const std::string number = std::to_string(sheet);
        text += "<Relationship Id=\"rId" + number + "\" Type=\"" + relationship_type
                + "worksheet\" Target=\"worksheets/sheet" + number + ".xml\"/>";
    }
    // The styles take the first id after the sheets: with 2 sheets, rId1 and rId2 are worksheets
    // and rId3 is the styles.
    text += "<Relationship Id=\"rId" + std::to_string(sheets + 1) + "\" Type=\"" + relationship_type
            + "styles\" Target=\"styles.xml\"/>";
    return text + "</Relationships>";
}

bool is_xml_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

void append_number(std::string& out, std::size_t value)
{
    // The largest 64-bit value has 20 digits. They are produced last digit first and then copied
    // out backwards; the do loop makes 0 come out as one digit.
    char digits[24];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (length > 0) out += digits[--length];
}

// Column is counted from 0. The letters have no zero digit, hence the minus 1: 25 gives Z, 26
// gives AA, and 16383 leaves D, then 629 leaves F, then 23 gives X, making XFD.
void append_column_name(std::string& out, std::size_t column)
{
    if (column >= 26) append_column_name(out, column / 26 - 1);
    out += static_cast<char>('A' + column % 26);
}

// One inline-string cell; an empty text gives no cell at all, as a reader expects. Every
// cell carries its reference: some readers (Gnumeric among them) cannot place a cell
// without one, and then read only the first column.
void append_cell(std::string& out, std::size_t column, std::size_t row, std::string_view text)
{
    if (text.empty()) return;
    out += "<c r=\"";
    append_column_name(out, column);
    append_number(out, row);
    out += "\" t=\"inlineStr\"><is><t";
    // Leading or trailing blanks survive only where the element says so.
    if (is_xml_blank(text.front()) || is_xml_blank(text.back())) out += " xml:space=\"preserve\"";
    out += '>';
    // Start of the run not yet copied. Text between special characters is appended in one go: for
    // a<b, the a is copied, then the entity, then plain_from is 2 and the b follows after the
    // loop.
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        default: continue;
        }
        out.append(text.substr(plain_from, i - plain_from));
        out += entity;
        plain_from = i + 1;
    }
    out.append(text.substr(plain_from));
    out += "</t></is></c>";
}

Error system_error_of(int error_number, ErrorCode code = ErrorCode::Failure)
{
    return make_error(std::generic_category().message(error_number), code);
}

// Only a regular file (or a link) gives way to the new workbook: a folder, FIFO or device
// in the way stays, and what a link points to is never touched, since the link itself is
// what gets replaced.
Expected<void> check_target_place(const std::string& path)
{
    // Nothing at the path means nothing to replace, so the rename may go ahead.
    if (!platform::entry_exists(path)) return {};
    const auto status = platform::file_status(path);  // fails for a dangling link, which may go
    if (status && status->is_folder) return system_error_of(EISDIR, ErrorCode::AlreadyExists);
    if (status && !status->is_regular) return make_error("Not a regular file", ErrorCode::AlreadyExists);
    return {};
}

}  // namespace

// Values out of range are brought to the nearest limit instead of refused: 0 becomes 1.
WorkbookStream::WorkbookStream(std::size_t rows_per_sheet)
    : rows_per_sheet_(std::clamp<std::size_t>(rows_per_sheet, 1, max_rows_per_sheet))
{
}

WorkbookStream::~WorkbookStream()
{
    abandon();
}

// Can be called repeatedly: an empty temporary_path_ means there is no file to remove. The package
// is let go before its file is deleted.
void WorkbookStream::abandon()
{
    package_.reset();
    if (!temporary_path_.empty()) {
        (void)platform::remove_file(temporary_path_);  // this stream's own file, created exclusively
        temporary_path_.clear();
    }
}

Expected<void> WorkbookStream::fail(Error error)
{
    // Later errors do not replace the first one, so the caller learns what actually stopped the
    // workbook.
    if (!failure_) failure_ = std::move(error);
    abandon();
    return *failure_;
}

Expected<void> WorkbookStream::open(const std::string& path, std::vector<std::string> header)
{
    if (header.empty() || header.size() > max_columns) {
        return fail(make_error("a worksheet holds 1 to " + std::to_string(max_columns) + " columns"));
    }
    path_ = path;
    header_ = std::move(header);
    auto package = std::make_unique<ZipPackageWriter>();
    constexpr int max_attempts = 100;
    // Only a name already in use leads to another try. For process 123 the names end in -123, then
    // -123-1, and so on up to -123-99; any other error fails at once.
    for (int attempt = 0;; ++attempt) {
        std::string candidate = path + ".velkaro-incomplete-" + std::to_string(platform::current_process_id());
        if (attempt > 0) candidate += "-" + std::to_string(attempt);
        const Expected<void> created = package->create(candidate);
        if (created) {
            // Set only after the file was created here, so abandon() cannot delete a file that
            // already had one of the names tried.
            temporary_path_ = std::move(candidate);
            break;
        }
        if (created.error().code != ErrorCode::AlreadyExists || attempt + 1 == max_attempts) {
            return fail(created.error());
        }
    }
    package_ = std::move(package);
    if (auto added = package_->add_entry("[Content_Types].xml", content_types(), small_part_level); !added) {
        return fail(added.error());
    }
    if (auto added = package_->add_entry("_rels/.rels", package_relationships(), small_part_level); !added) {
        return fail(added.error());
    }
    if (auto added = package_->add_entry("xl/styles.xml", styles(), small_part_level); !added) {
        return fail(added.error());
    }
    return start_sheet();
}

Expected<void> WorkbookStream::start_sheet()
{
    // Needs pending_ to be empty, as it is on opening and after a flush: the text goes into the
    // entry begun here, and sheet_bytes_ is taken from its whole size.
    ++sheets_;
    if (auto begun = package_->begin_entry(sheet_part(sheets_), sheet_level); !begun) return fail(begun.error());
    pending_ += xml_declaration;
    pending_ += "<worksheet xmlns=\"";
    pending_ += main_namespace;
    pending_ += "\"><sheetData><row r=\"1\">";
    for (std::size_t column = 0; column < header_.size(); ++column) append_cell(pending_, column, 1, header_[column]);
    pending_ += "</row>";
    // The header row is not counted here; append() allows for it when it numbers rows.
    rows_in_sheet_ = 0;
    sheet_bytes_ = pending_.size();
    return {};
}

Expected<void> WorkbookStream::flush_rows()
{
    // Handed over whole, not copied: the compressor takes the text as its piece, and gives
    // back the room of an earlier one.
    if (auto written = package_->write(pending_); !written) return fail(written.error());
    return {};
}

// The array must hold as many texts as the header has names, since the header's size is the only
// bound used.
Expected<void> WorkbookStream::append(const std::string_view* fields)
{
    if (failure_) return *failure_;
    if (!package_) return fail(make_error("the workbook was never opened"));
    // Counts records over all worksheets, from 1, for use in error messages; rows_in_sheet_ starts
    // again with each sheet.
    ++rows_;
    if (std::all_of(fields, fields + header_.size(), [](std::string_view text) { return text.empty(); })) {
        // A row without cells reads as no row at all.
        return fail(make_error("record " + std::to_string(rows_) + " is empty"));
    }

    std::string& row = row_;  // kept from one row to the next: no allocation per row
    // Row 1 is the header and the rows already in the sheet follow it, so the first record gets
    // row 2.
    std::size_t row_number = rows_in_sheet_ + 2;
    // Every cell contains its row number, so a row that turns out not to fit must be built again
    // for the next sheet. With 2 rows per sheet, the third record is first built as row 4, then as
    // row 2 after the change of sheet.
    for (int pass = 0; pass < 2; ++pass) {
        row = "<row r=\"";
        append_number(row, row_number);
        row += "\">";
        for (std::size_t column = 0; column < header_.size(); ++column) {
            const std::string_view text = fields[column];
            const auto where = [&] { return "record " + std::to_string(rows_) + ", " + header_[column] + ": "; };
            if (!platform::is_valid_utf8(text)) return fail(make_error(where() + "the text is not valid UTF-8"));
            std::string_view cell = text;
            if (needs_escaping(text)) {
                escaped_.clear();
                append_escaped_cell_text(text, escaped_);
                // Points into escaped_, which the next escaped column overwrites; append_cell()
                // has copied the text by then.
                cell = escaped_;
            }
            // A text never has more code points than bytes, so short texts need no counting.
            // 20,000 two-byte letters take 40,000 bytes, are counted, and pass.
            if (cell.size() > cell_character_limit && platform::code_point_count(cell) > cell_character_limit) {
                return fail(make_error(where() + "String exceeds Excel's limit of 32,767 characters."));
            }
            append_cell(row, column, row_number, cell);
        }
        row += "</row>";
        // A full worksheet, by rows or by the size a plain zip entry holds, goes on in the next.
        const bool sheet_full = rows_in_sheet_ >= rows_per_sheet_
                                || sheet_bytes_ + row.size() + 64 > ZipPackageWriter::max_plain_entry_bytes;
        // The 64 spare bytes cover the 24 bytes of closing tags, which sheet_bytes_ does not
        // include. The second pass accepts the row without another change of sheet, so the loop
        // ends.
        if (!sheet_full || pass == 1) break;
        // The closing tags must be flushed before the entry ends, and the entry must end before
        // start_sheet() begins the next one and fills pending_ with its header.
        pending_ += "</sheetData></worksheet>";
        if (auto flushed = flush_rows(); !flushed) return flushed;
        if (auto ended = package_->end_entry(); !ended) return fail(ended.error());
        if (auto started = start_sheet(); !started) return started;
        row_number = 2;
    }
    pending_ += row;
    // Counts the sheet's text before compression, and goes on growing when pending_ is flushed.
    sheet_bytes_ += row.size();
    ++rows_in_sheet_;
    // Checked after a whole row is added, so a piece can exceed the limit by up to one row.
    if (pending_.size() >= pending_limit) return flush_rows();
    return {};
}

Expected<void> WorkbookStream::commit()
{
    if (failure_) return *failure_;
    if (!package_) return fail(make_error("the workbook was never opened"));
    pending_ += "</sheetData></worksheet>";
    if (auto flushed = flush_rows(); !flushed) return flushed;
    if (auto ended = package_->end_entry(); !ended) return fail(ended.error());
    // These two parts wait until now because they list every worksheet, and the number is known
    // only after the last row.
    if (auto added = package_->add_entry("xl/workbook.xml", workbook(sheets_), small_part_level); !added) {
        return fail(added.error());
    }
    if (auto added =
            package_->add_entry("xl/_rels/workbook.xml.rels", workbook_relationships(sheets_), small_part_level);
        !added) {
        return fail(added.error());
    }
    if (auto finished = package_->finish(); !finished) return fail(finished.error());
    // From here on, append() and a second commit() are refused, as both require an open package.
    package_.reset();
    // Looked at just before the rename, because the path may have changed since open(). A refusal
    // removes the finished temporary file and leaves what is at the path.
    if (auto place = check_target_place(path_); !place) return fail(place.error());
    if (auto renamed = platform::rename_replacing(temporary_path_, path_); !renamed) return fail(renamed.error());
    // The file now belongs to the path; with the name cleared, the destructor has nothing to
    // remove.
    temporary_path_.clear();
    return {};
}

}  // namespace velkaro::xlsx
