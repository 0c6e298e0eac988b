#include "report/WorksheetReader.h"

#include <utility>

#include "report/SheetParser.h"

namespace velkaro::report {

WorksheetReader::WorksheetReader(XlsxArchive& archive, const SharedStringTable& strings, ReportTable& table)
    : archive_(archive), strings_(strings), table_(table)
{
}

Expected<void> WorksheetReader::read(const std::string& part_name)
{
    const auto mode = header_read_ ? SheetParser::Mode::MatchHeader : SheetParser::Mode::TakeHeader;
    header_read_ = true;
    const XlsxArchive& archive = archive_;
    SheetParser parser(part_name, mode, strings_, table_, [&archive](std::uint64_t bytes) {
        return bytes <= archive.bytes_streamed() * table_bytes_per_xml_byte + table_allowance_bytes
            && bytes <= archive.memory_budget();
    }, table_bytes_);
    return archive_.stream_part(part_name, parser);
}

}  // namespace velkaro::report
