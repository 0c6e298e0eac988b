/*
 * Parses one worksheet part per call of read into the shared table. Without a row sink the parser
 * takes the part's bytes directly; with one, a ParallelSheetSink stands between the archive and
 * the parser.
 */
#include "report/WorksheetReader.h"

#include <algorithm>
#include <utility>

#include "report/ParallelSheetSink.h"
#include "report/SheetParser.h"

namespace velkaro::report {

WorksheetReader::WorksheetReader(XlsxArchive& archive, const SharedStringTable& strings, ReportTable& table,
                                 std::size_t row_slice_bytes, int row_threads)
    : archive_(archive), strings_(strings), table_(table), row_slice_bytes_(row_slice_bytes), row_threads_(row_threads)
{
}

Expected<void> WorksheetReader::read(const std::string& part_name)
{
    // The flag is set before parsing, so after a first read, even a failed one, the next part is
    // matched against the header.
    const auto mode = header_read_ ? SheetParser::Mode::MatchHeader : SheetParser::Mode::TakeHeader;
    header_read_ = true;
    const XlsxArchive& archive = archive_;
    // Worked out anew at each call, since the limit follows the count of bytes streamed, up to the
    // archive's memory budget.
    const auto table_limit = [&archive] {
        return std::min(archive.bytes_streamed() * table_bytes_per_xml_byte + table_allowance_bytes,
                        archive.memory_budget());
    };
    SheetParser parser(
        part_name, mode, strings_, table_, [table_limit](std::uint64_t bytes) { return bytes <= table_limit(); },
        table_bytes_);
    parser.set_sheet(++sheets_read_);
    if (!table_.row_sink) return archive_.stream_part(part_name, parser);
    // Rows handed on one by one need not wait for one another: they are parsed side by side.
    ParallelSheetSink::Settings settings;
    settings.slice_bytes = row_slice_bytes_;
    settings.threads = row_threads_;
    ParallelSheetSink rows(parser, strings_, table_, table_bytes_, table_limit, settings);
    return archive_.stream_part(part_name, rows);
}

}  // namespace velkaro::report
