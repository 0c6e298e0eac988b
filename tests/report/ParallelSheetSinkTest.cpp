// Rows parsed side by side must come out exactly as one parser alone reads them: the same
// rows in the same order, and the same failure, whatever the file holds between its rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/ParallelSheetSink.h"
#include "report/SheetParser.h"

namespace velkaro::report {
namespace {

struct Outcome {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::uint64_t> row_numbers;
    std::string error;  // empty when the sheet was read
    std::size_t slices_apart = 0;
};

constexpr std::uint64_t unlimited = ~std::uint64_t{0};

// Feeds the sheet in pieces of chunk bytes, as an archive streams a part.
Expected<bool> stream(PartSink& sink, const std::string& xml, std::size_t chunk)
{
    for (std::size_t at = 0; at < xml.size(); at += chunk) {
        const std::size_t size = std::min(chunk, xml.size() - at);
        std::copy_n(xml.data() + at, size, static_cast<char*>(sink.buffer(size)));
        const auto more = sink.consume(size, false);
        if (!more || !*more) return more;
    }
    sink.buffer(0);
    return sink.consume(0, true);
}

Outcome read(const std::string& xml, bool apart)
{
    Outcome outcome;
    SharedStringTable no_strings;
    ReportTable table;
    table.row_sink = [&outcome](const std::vector<std::string>&, std::vector<std::string>& row, const RowPlace& place) {
        outcome.rows.push_back(row);
        outcome.row_numbers.push_back(place.row);
    };
    std::uint64_t table_bytes = 0;
    SheetParser parser("sheet.xml", SheetParser::Mode::TakeHeader, no_strings, table,
                       [](std::uint64_t) { return true; }, table_bytes);
    Expected<bool> read = true;
    if (apart) {
        // Slices of a row or two, so that even a small sheet is cut many times.
        ParallelSheetSink sink(parser, no_strings, table, table_bytes, [] { return unlimited; },
                               ParallelSheetSink::Settings{64, 3});
        read = stream(sink, xml, 13);
        outcome.slices_apart = sink.slices_parsed_apart();
    } else {
        read = stream(parser, xml, xml.size() + 1);
    }
    if (!read) outcome.error = read.error().message;
    return outcome;
}

std::string row(int number, const std::string& path)
{
    const std::string n = std::to_string(number);
    return "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>" + path
           + "</t></is></c><c t=\"inlineStr\"><is><t>2026-12-15 09:46:14</t></is></c><c r=\"D" + n
           + "\"><v>" + n + "</v></c></row>";
}

std::string sheet(const std::string& middle, const std::string& declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
{
    std::string xml = declaration + "\n<worksheet xmlns=\"urn:x\"><sheetData>"
                      "<row r=\"1\"><c t=\"inlineStr\"><is><t>path</t></is></c><c t=\"inlineStr\"><is><t>created"
                      "</t></is></c><c t=\"inlineStr\"><is><t>modified</t></is></c><c t=\"inlineStr\"><is><t>hash"
                      "</t></is></c></row>";
    for (int i = 2; i < 40; ++i) xml += row(i, "/photos/a&amp;b/IMG_" + std::to_string(i) + "_x000D_.jpg");
    xml += middle;
    for (int i = 40; i < 80; ++i) xml += row(i, "/photos/c/" + std::to_string(i));
    return xml + "</sheetData></worksheet>";
}

struct SheetCase {
    const char* name;
    std::string xml;
    bool cut_apart;  // whether any slice is expected to be parsed apart
};

class ParallelSheetSinkTest : public ::testing::TestWithParam<SheetCase> {};

TEST_P(ParallelSheetSinkTest, ReadsAsOneParserAlone)
{
    const SheetCase& sheet_case = GetParam();
    const Outcome alone = read(sheet_case.xml, false);
    const Outcome apart = read(sheet_case.xml, true);
    EXPECT_EQ(apart.rows, alone.rows);
    EXPECT_EQ(apart.row_numbers, alone.row_numbers);
    if (alone.error.empty()) {
        EXPECT_EQ(apart.error, "");
    } else if (apart.slices_apart > 0) {
        // Rows read apart are never shown to the part's parser, so it names the byte.
        EXPECT_EQ(alone.error.substr(0, alone.error.find(" at line ")),
                  apart.error.substr(0, apart.error.find(" at byte ")));
    } else {
        EXPECT_EQ(apart.error, alone.error);
    }
    EXPECT_EQ(apart.slices_apart > 0, sheet_case.cut_apart);
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, ParallelSheetSinkTest,
    ::testing::Values(
        SheetCase{"PlainRows", sheet(""), true},
        SheetCase{"EmptyRowsAndGaps", sheet("<row r=\"40\"/><row r=\"41\"></row><row><c r=\"C41\"><v>x</v></c></row>"), true},
        SheetCase{"RowsWithoutNumbers", sheet("<row><c><v>a</v></c></row><row/><row><c><v>b</v></c></row>"), true},
        SheetCase{"CommentHoldingARowEnd", sheet("<!-- </row><row><c><v>not a cell</v></c></row> -->"), true},
        SheetCase{"CdataHoldingARowEnd",
                  sheet("<row><c t=\"inlineStr\"><is><t><![CDATA[a</row>b]]></t></is></c></row>"), true},
        SheetCase{"ProcessingInstruction", sheet("<?note </row> ?>"), true},
        SheetCase{"RowInsideARow", sheet("<row><c><v>1</v></c><ext><row></row></ext><c><v>2</v></c></row>"), true},
        SheetCase{"OtherElementBetweenRows", sheet("<c><v>loose</v></c><row><c><v>3</v></c></row>"), true},
        SheetCase{"MismatchedTagAmongRows", sheet("<row><c><v>4</v></c></wrong>"), true},
        SheetCase{"MissingSharedString", sheet("<row><c t=\"s\"><v>0</v></c></row>"), true},
        SheetCase{"NoDeclaration", sheet("<row><c><v>\xC3\xA9</v></c></row>", ""), true},
        SheetCase{"LowerCaseUtf8", sheet("<row><c><v>\xC3\xA9</v></c></row>", "<?xml version='1.0' encoding='utf-8'?>"),
                  true},
        // The same two bytes are two characters in Latin-1 and one in UTF-8.
        SheetCase{"DeclaredLatin1", sheet("<row><c><v>\xC3\xA9</v></c></row>", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"),
                  false},
        // Rows after the document's own end are not rows of it, however well each is formed.
        SheetCase{"RowsAfterTheDocumentElement",
                  "<?xml version=\"1.0\"?><row><c><v>h</v></c></row>" + row(2, "/a") + row(3, "/b") + row(4, "/c"),
                  false},
        // Inline text inside a phonetic run is no cell text, whatever rows it stands in.
        SheetCase{"RowsInsideAPhoneticRun",
                  "<?xml version=\"1.0\"?><worksheet><sheetData><rPh><row><c><v>h</v></c></row>" + row(2, "/a")
                      + row(3, "/b") + row(4, "/c") + "</rPh></sheetData></worksheet>",
                  false},
        SheetCase{"CommentBeforeTheHeader",
                  "<?xml version=\"1.0\"?><worksheet><!-- x --><sheetData><row><c><v>h</v></c></row>"
                      + row(2, "/a") + row(3, "/b") + row(4, "/c") + "</sheetData></worksheet>",
                  false}),
    [](const ::testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.name); });

// A row without its own number follows the one before it, also one without a value, and
// also where a slice begins with such rows.
TEST(ParallelSheetSinkRowNumberTest, RowsAreNumberedAsASpreadsheetCountsThem)
{
    std::string xml = "<?xml version=\"1.0\"?><worksheet><sheetData><row><c><v>h</v></c></row>";
    std::vector<std::uint64_t> expected;
    for (int i = 2; i < 30; ++i) {
        xml += "<row><c><v>" + std::to_string(i) + "</v></c></row>";
        expected.push_back(static_cast<std::uint64_t>(i));
    }
    xml += "<row/><row></row>";  // rows 30 and 31, without a value
    xml += row(40, "/a");         // a gap
    expected.push_back(40);
    for (int i = 41; i < 60; ++i) {
        xml += "<row><c><v>x</v></c></row>";
        expected.push_back(static_cast<std::uint64_t>(i));
    }
    xml += "</sheetData></worksheet>";

    for (const bool apart : {false, true}) {
        SCOPED_TRACE(apart ? "apart" : "alone");
        const Outcome outcome = read(xml, apart);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.row_numbers, expected);
        if (apart) {
            EXPECT_GT(outcome.slices_apart, 0u);
        }
    }
}

// The failure names the very byte of the whole part where the parse broke.
TEST(ParallelSheetSinkErrorTest, NamesTheByteOfTheBreak)
{
    const std::string xml = sheet("<row><c><v>4</v></c></wrong>");
    const Outcome apart = read(xml, true);
    ASSERT_GT(apart.slices_apart, 0u);
    // Expat places a mismatched tag at its name, just after "</".
    EXPECT_EQ(apart.error, "sheet.xml: mismatched tag at byte " + std::to_string(xml.find("</wrong>") + 2));
}

}  // namespace
}  // namespace velkaro::report
