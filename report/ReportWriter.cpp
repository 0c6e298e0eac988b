#include "report/ReportWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <xlsxwriter.h>

#include "platform/FileSystem.h"
#include "platform/Utf8.h"
#include "report/CellText.h"
#include "report/RecordColumns.h"

namespace velkaro::report {

namespace {

// Beyond this much text a worksheet's XML may pass 4 GiB, which needs the zip64 extensions.
constexpr std::uint64_t zip64_threshold = std::uint64_t{1} << 30;

constexpr std::size_t temporary_buffer_bytes = std::size_t{1} << 20;

struct WorkbookFree {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookFree>;

std::string system_text(int error_number)
{
    return std::generic_category().message(error_number);
}

// libxlsxwriter's own texts blame permissions for every failed file operation; the
// system's errno says what really happened.
Error writer_error(lxw_error code, int saved_errno)
{
    switch (code) {
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        if (saved_errno != 0) return make_error(system_text(saved_errno));
        break;
    default:
        break;
    }
    return make_error(lxw_strerror(code));
}

const std::string& field(const FileRecord& record, std::size_t column)
{
    return record.*record_columns[column].field;
}

bool needs_zip64(const std::vector<FileRecord>& records)
{
    std::uint64_t text_bytes = 0;
    for (const FileRecord& record : records) {
        text_bytes += 50 * record_columns.size();  // the markup around the cells
        for (std::size_t column = 0; column < record_columns.size(); ++column) {
            text_bytes += field(record, column).size();
        }
        if (text_bytes > zip64_threshold) return true;
    }
    return false;
}

// Makes room for the new workbook. The old entry is unlinked rather than truncated, so a
// link named like the report, or a second hard link to it, never has its target overwritten.
// Only a regular file (or a link) is replaced: a folder, FIFO or device in the way is left
// alone, and opening a FIFO for writing would block besides.
Expected<void> clear_old_report(const std::string& path)
{
    if (!platform::entry_exists(path)) return {};
    const auto status = platform::file_status(path);  // fails for a dangling link, which may go
    if (status && status->is_folder) return make_error(system_text(EISDIR), ErrorCode::AlreadyExists);
    if (status && !status->is_regular) return make_error("Not a regular file", ErrorCode::AlreadyExists);
    return platform::remove_file(path);
}

}  // namespace

ReportWriter::ReportWriter(std::size_t rows_per_sheet)
    : rows_per_sheet_(rows_per_sheet == 0 ? 1 : rows_per_sheet)
{
}

Expected<void> ReportWriter::write(const std::string& path, const std::vector<FileRecord>& records) const
{
    // Declared before the workbook, so that they outlive the files that use them.
    std::vector<std::unique_ptr<char[]>> buffers;

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = needs_zip64(records) ? LXW_TRUE : LXW_FALSE;
    WorkbookPtr workbook(workbook_new_opt(path.c_str(), &options));
    if (!workbook) return make_error(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));

    std::vector<lxw_worksheet*> sheets;
    lxw_worksheet* sheet = nullptr;
    lxw_row_t row = 0;
    auto start_sheet = [&]() -> Expected<void> {
        errno = 0;
        sheet = workbook_add_worksheet(workbook.get(), nullptr);
        if (!sheet) return writer_error(LXW_ERROR_CREATING_TMPFILE, errno);
        // Rows pass through this temporary file twice; its default 4 KiB buffer costs a
        // system call for every few rows.
        if (sheet->optimize_tmpfile) {
            buffers.push_back(std::make_unique<char[]>(temporary_buffer_bytes));
            std::setvbuf(sheet->optimize_tmpfile, buffers.back().get(), _IOFBF, temporary_buffer_bytes);
        }
        sheets.push_back(sheet);
        for (std::size_t column = 0; column < record_columns.size(); ++column) {
            const lxw_error code = worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(column),
                                                          record_columns[column].name, nullptr);
            if (code != LXW_NO_ERROR) return writer_error(code, errno);
        }
        row = 1;
        return {};
    };

    std::string escaped;
    for (std::size_t index = 0; index < records.size(); ++index) {
        if (!sheet || row > rows_per_sheet_) {
            if (auto started = start_sheet(); !started) return started.error();
        }
        const FileRecord& record = records[index];
        const auto has_text = [&record](const RecordColumn& column) { return !(record.*column.field).empty(); };
        if (std::none_of(record_columns.begin(), record_columns.end(), has_text)) {
            // An empty text leaves its cell out, and a row without cells reads as no row at all.
            return make_error("record " + std::to_string(index + 1) + " is empty");
        }
        for (std::size_t column = 0; column < record_columns.size(); ++column) {
            const std::string& text = field(record, column);
            auto where = [&] {
                return "record " + std::to_string(index + 1) + ", " + record_columns[column].name + ": ";
            };
            if (!platform::is_valid_utf8(text)) return make_error(where() + "the text is not valid UTF-8");
            const char* cell = text.c_str();
            if (needs_escaping(text)) {
                escaped.clear();
                append_escaped_cell_text(text, escaped);
                cell = escaped.c_str();
            }
            errno = 0;
            const lxw_error code = worksheet_write_string(sheet, row, static_cast<lxw_col_t>(column), cell, nullptr);
            if (code != LXW_NO_ERROR) return make_error(where() + writer_error(code, errno).message);
        }
        ++row;
    }
    if (!sheet) {
        if (auto started = start_sheet(); !started) return started.error();
    }

    // libxlsxwriter does not check its writes into the temporary files, so a full disk there
    // would otherwise pass unnoticed and leave a worksheet cut short.
    for (lxw_worksheet* written : sheets) {
        errno = 0;
        if (written->optimize_tmpfile
            && (std::fflush(written->optimize_tmpfile) != 0 || std::ferror(written->optimize_tmpfile))) {
            return make_error(system_text(errno != 0 ? errno : EIO));
        }
    }

    // Up to here only libxlsxwriter's temporary files were written; the report's own name
    // is touched from now on.
    if (auto cleared = clear_old_report(path); !cleared) return cleared.error();
    errno = 0;
    const lxw_error code = workbook_close(workbook.release());  // frees the workbook
    if (code != LXW_NO_ERROR) {
        const Error error = writer_error(code, errno);
        // What stands at the path now is this write's own cut-off workbook (the old report
        // was removed above): a reader must not take it for a report.
        (void)platform::remove_file(path);
        return error;
    }
    return {};
}

}  // namespace velkaro::report
