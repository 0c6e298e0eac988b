/*
 * Reads each worksheet with a fresh SheetParser, while the state that spans sheets stays in
 * WorksheetReader.
 */
#include "report/xlsx/read/WorksheetReader.h"

#include <algorithm>
#include <utility>

#include "report/xlsx/read/SheetParser.h"

namespace velkaro::xlsx {

WorksheetReader::WorksheetReader(XlsxArchive& archive, const SharedStringTable& strings, WorkbookTable& table)
    : archive_(archive), strings_(strings), table_(table)
{
}

Expected<void> WorksheetReader::read(const std::string& part_name)
{
    const auto mode = header_read_ ? SheetParser::Mode::MatchHeader : SheetParser::Mode::TakeHeader;
    header_read_ = true;
    const XlsxArchive& archive = archive_;
    // Asks for bytes_streamed() at every call, so the limit rises during parsing: after 1 MiB of
    // XML it is 16 + 64 = 80 MiB, or the memory budget if that is less.
    const auto fits = [&archive](std::uint64_t bytes) {
        return bytes <= std::min(archive.bytes_streamed() * table_bytes_per_xml_byte + table_allowance_bytes,
                                 archive.memory_budget());
    };
    SheetParser parser(part_name, mode, strings_, table_, fits, table_bytes_);
    parser.set_sheet(++sheets_read_);
    return archive_.stream_part(part_name, parser);
}

}  // namespace velkaro::xlsx
