/*
 * Builds workbooks part by part in a temporary folder and checks what WorkbookReader makes of
 * them, either a table of columns and rows or a one-line error. Helpers wrap cells into rows, rows
 * into a worksheet and parts into a zip, and a failing case spoils something before or after the
 * file is written. Good workbooks are compared with tables spelled out in the tests, and a
 * streamed reading is compared with one kept in memory. Bad workbooks are entries of one list that
 * a single parameterised test runs through.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "report/ReportFile.h"
#include "report/xlsx/read/WorkbookReader.h"
#include "report/xlsx/read/XmlPartParser.h"
#include "TestWorkbook.h"

namespace velkaro::report {
namespace {

using namespace xlsx;

using testing::main_namespace;
using testing::relationships_namespace;
using testing::sheet_xml;
using testing::shared_strings_xml;
using testing::workbook_parts;
using testing::worksheet_type;
using testing::write_zip;
using testing::ZipPart;

// The namespace of the .rels parts' own elements. It differs from relationships_namespace, which
// starts the Type values and qualifies the id attribute on a sheet element.
const std::string package_relationships_namespace = "http://schemas.openxmlformats.org/package/2006/relationships";

// gtest makes a new fixture object for each test, so a workbook written by one test or case is not
// there for the next.
class WorkbookReaderTest : public ::testing::Test {
protected:
    // Must be declared before path, which is initialised from it. Its destructor removes the
    // folder with whatever the test wrote there.
    QTemporaryDir dir;
    const std::string path = dir.filePath("qv.xlsx").toStdString();
};

// Parts where a writer other than ours may put them, and every kind of cell it may write.
TEST_F(WorkbookReaderTest, ReadsWhatOtherWritersProduce)
{
    // The elements carry the prefix x, so they can only be recognised by namespace or local name,
    // not by the literal tag.
    const std::string first_sheet =
        "<x:worksheet xmlns:x=\"" + main_namespace
        + "\"><x:sheetData>"
          // header: shared, inline rich text, formula string result, an extra column
          "<x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c>"
          "<x:c r=\"B1\" t=\"inlineStr\"><x:is><x:r><x:t>pa</x:t></x:r><x:r><x:t>th</x:t></x:r></x:is></x:c>"
          "<x:c r=\"C1\" t=\"str\"><x:f>LOWER(\"MODIFIED\")</x:f><x:v>modified</x:v></x:c>"
          "<x:c r=\"D1\" t=\"inlineStr\"><x:is><x:t>note</x:t></x:is></x:c></x:row>"
          // rich shared string with a phonetic run, escapes, a number, a boolean
          "<x:row r=\"2\"><x:c r=\"A2\" t=\"s\"><x:v>1</x:v></x:c>"
          "<x:c r=\"B2\" t=\"inlineStr\"><x:is><x:t>C:\\a_x005F_x0041_b_x000D_</x:t></x:is></x:c>"
          "<x:c r=\"C2\"><x:v>45000.5</x:v></x:c><x:c r=\"D2\" t=\"b\"><x:v>1</x:v></x:c></x:row>"
          // no row number, cells without references, a cell without a value, a missing cell
          "<x:row><x:c t=\"s\"><x:v>2</x:v></x:c><x:c s=\"1\"/>"
          "<x:c t=\"inlineStr\"><x:is><x:r><x:t>x</x:t></x:r><x:r><x:t>_xD83D__xDE00_</x:t></x:r></x:is></x:c></x:row>"
          // rows without values are dropped
          "<x:row r=\"4\"/><x:row r=\"5\"><x:c r=\"A5\" s=\"2\"/></x:row>"
          // a gap in the row numbers, cells out of order, an error value, a cell under no header
          "<x:row r=\"9\"><x:c r=\"D9\" t=\"b\"><x:v>0</x:v></x:c><x:c r=\"B9\" t=\"e\"><x:v>#N/A</x:v></x:c>"
          "<x:c r=\"F9\"><x:v>7</x:v></x:c></x:row>"
          "</x:sheetData></x:worksheet>";
    // Unlike the sheet, this part uses the default namespace without a prefix. String 1 is made of
    // the runs "ab" and " cd"; the text in rPh is a reading aid and must not be joined to them.
    const std::string shared_strings = "<sst xmlns=\"" + main_namespace
                                       + "\" count=\"3\" uniqueCount=\"3\"><si><t>hash</t></si>"
                                         "<si><r><rPr><b/></rPr><t>ab</t></r><r><t xml:space=\"preserve\"> cd</t></r>"
                                         "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh><phoneticPr fontId=\"1\"/></si>"
                                         "<si><t>h_x005F_2</t></si></sst>";
    // This sheet repeats the first sheet's header, so its row joins the same table. The sheet
    // after it has another header, and its row must be left out.
    const std::string same_header = sheet_xml(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>hash</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>path</t></is></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>modified</t></is></c><c r=\"D1\" t=\"inlineStr\"><is><t>note</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>h3</t></is></c><c r=\"B2\" t=\"inlineStr\"><is><t>p3</t></is></c></row>");
    const std::string other_table =
        sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>other</t></is></c></row>"
                  "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>not a record</t></is></c></row>");

    // Targets come in several forms: an absolute path from the package root, and paths relative to
    // the folder of xl/book.xml, one of them with dot segments and a percent-encoded space.
    // "./tables/../tables/second%20sheet.xml" must lead to the part "xl/tables/second sheet.xml".
    // The chart sheet has no part in the zip, so an attempt to read it as a worksheet would fail.
    const std::string relationships = "<Relationships xmlns=\"" + package_relationships_namespace
                                      + "\">"
                                        "<Relationship Id=\"s1\" Type=\""
                                      + worksheet_type
                                      + "\" Target=\"/xl/tables/first.xml\"/>"
                                        "<Relationship Id=\"c1\" Type=\""
                                      + relationships_namespace
                                      + "/chartsheet\" Target=\"charts/c1.xml\"/>"
                                        "<Relationship Id=\"s2\" Type=\""
                                      + worksheet_type
                                      + "\" Target=\"./tables/../tables/second%20sheet.xml\"/>"
                                        "<Relationship Id=\"s3\" Type=\""
                                      + worksheet_type
                                      + "\" Target=\"tables/third.xml\"/>"
                                        "<Relationship Id=\"ss\" Type=\""
                                      + relationships_namespace
                                      + "/sharedStrings\" Target=\"text/strings.xml\"/>"
                                        "</Relationships>";
    // The workbook part is not at the usual xl/workbook.xml, so it has to be found through
    // _rels/.rels. The id attribute has the prefix rel instead of the customary r, for the same
    // reason as x in the first sheet.
    write_zip(path,
              {
                  {"_rels/.rels", "<Relationships xmlns=\"" + package_relationships_namespace
                                      + "\"><Relationship Id=\"r\" Type=\"" + relationships_namespace
                                      + "/officeDocument\" Target=\"xl/book.xml\"/></Relationships>"},
                  {"xl/book.xml",
                   "<workbook xmlns=\"" + main_namespace + "\" xmlns:rel=\"" + relationships_namespace
                       + "\"><sheets><sheet name=\"a\" sheetId=\"1\" rel:id=\"s1\"/><sheet name=\"c\" sheetId=\"4\" "
                         "rel:id=\"c1\"/><sheet name=\"b\" sheetId=\"2\" rel:id=\"s2\"/><sheet name=\"o\" "
                         "sheetId=\"3\" rel:id=\"s3\"/></sheets></workbook>"},
                  {"xl/_rels/book.xml.rels", relationships},
                  {"xl/tables/first.xml", first_sheet},
                  {"xl/tables/second sheet.xml", same_header, false},
                  {"xl/tables/third.xml", other_table},
                  {"xl/text/strings.xml", shared_strings},
              });

    const auto table = WorkbookReader().read(path);
    ASSERT_TRUE(table) << table.error().message;
    // "hash" is shared string 0, "path" is joined from the runs "pa" and "th", and "modified" is
    // the stored result of a formula whose own text must not appear.
    EXPECT_EQ(table->columns, (std::vector<std::string>{"hash", "path", "modified", "note"}));
    // In the first row _x005F_ stands for an underscore, so _x005F_x0041_ becomes the literal
    // _x0041_ and is not decoded again to "A", while _x000D_ becomes a carriage return. In the
    // second, the surrogates D83D and DE00 join into U+1F600, four bytes in UTF-8. In the third,
    // the cells given as D, B, F land by their references, and F is dropped because the header
    // ends at D. Cells that are missing read as empty strings up to the header's width.
    const std::vector<std::vector<std::string>> expected = {
        {"ab cd", "C:\\a_x0041_b\r", "45000.5", "TRUE"},
        {"h_2", "", "x\xF0\x9F\x98\x80", ""},
        {"", "#N/A", "", "FALSE"},
        {"h3", "p3", "", ""},
    };
    EXPECT_EQ(table->rows, expected);
}

// A row without cells gives no header either, so the columns stay empty, and that counts as
// success.
TEST_F(WorkbookReaderTest, AWorksheetWithoutRowsReadsAsAnEmptyTable)
{
    write_zip(path, workbook_parts({sheet_xml("<row r=\"1\"/>")}));
    const auto table = WorkbookReader().read(path);
    ASSERT_TRUE(table) << table.error().message;
    EXPECT_TRUE(table->columns.empty());
    EXPECT_TRUE(table->rows.empty());
}

// The text goes into the XML as it stands, so a caller must escape & and < itself. This also lets
// a case pass markup or references on purpose.
std::string inline_cell(const std::string& reference, const std::string& text)
{
    return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

struct BadWorkbook {
    // Becomes the last part of the gtest name, so it must be unique in the list and hold just
    // letters, digits and underscores.
    const char* name;
    // Called with a path in an empty temporary folder. It may write a file, make something else
    // there or leave the path vacant.
    std::function<void(const std::string& path)> make;
    // A substring the error must contain. An empty one is found in any message, which leaves the
    // wording open where it depends on how the damage is met.
    std::string message_part;
};

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the reader opens it.
void put_file(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void write_sheet(const std::string& path, const std::string& rows, const std::string& shared_strings = {})
{
    write_zip(path, workbook_parts({sheet_xml(rows)}, shared_strings));
}

// A complete, valid header for cases whose fault lies elsewhere, so that a missing header cannot
// be what fails them.
const std::string one_header_row = "<row r=\"1\">" + inline_cell("A1", "path") + "</row>";

// A workbook with a header row and a shared string, the part of that name holding elements
// nested right inside its root element to depth in all, the root counted.
std::vector<ZipPart> nested_workbook(const std::string& part_name, std::size_t depth)
{
    // Shared strings are added so that xl/sharedStrings.xml exists and can be the part chosen for
    // nesting.
    auto parts = workbook_parts({sheet_xml(one_header_row)}, shared_strings_xml({"a"}));
    for (ZipPart& part : parts) {
        if (part.name != part_name) continue;
        // Finds the root's start tag by skipping openings of the form "<?", such as the XML
        // declaration. Comments or a document type before the root are not skipped.
        std::size_t root = part.content.find('<');
        while (part.content[root + 1] == '?') root = part.content.find('<', root + 1);
        std::string nesting;
        // Runs depth - 1 times, since the root is the first level: a depth of 256 gives 255 nested
        // x elements.
        for (std::size_t i = 1; i < depth; ++i) nesting = "<x>" + nesting + "</x>";
        // Inserts just behind the root's start tag. The root must therefore not be self-closing,
        // nor have a ">" in an attribute value.
        part.content.insert(part.content.find('>', root) + 1, nesting);
    }
    return parts;
}

// The list of bad workbooks picks these by index, so a change of order here has to be made there
// too. The array must also stand above that list, because both are filled during static
// initialisation in the order of their definitions.
const std::string nested_parts[] = {"_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                    "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"};

// Every part may nest as deep as any workbook does, and far deeper.
TEST_F(WorkbookReaderTest, EveryPartReadsNestedToTheBound)
{
    for (const std::string& part : nested_parts) {
        // The name has to match a part exactly, or the workbook is written without nesting and the
        // check below proves nothing about it.
        write_zip(path, nested_workbook(part, XmlPartParser::max_depth));
        const auto table = WorkbookReader().read(path);
        ASSERT_TRUE(table) << table.error().message;
        EXPECT_EQ(table->columns, std::vector<std::string>{"path"}) << part;
    }
}

// The name pointer is kept as it is, so it should be a string literal.
BadWorkbook nested_beyond_the_bound(const char* name, const std::string& part)
{
    // The lambda takes its own copy of part, as the case outlives this call. The message spells
    // out 256 while the depth comes from max_depth, so a new bound needs a change here too.
    return {name, [part](const std::string& p) { write_zip(p, nested_workbook(part, XmlPartParser::max_depth + 1)); },
            part + ": elements nest more than 256 deep"};
}

// In the FIFO case nothing opens the other end, so a reader that simply opened the path in the
// ordinary blocking way would hang instead of failing.
const BadWorkbook bad_workbooks[] = {
    {"NothingAtThePath", [](const std::string&) {}, "No such file or directory"},
    {"AFolder", [](const std::string& p) { ::mkdir(p.c_str(), 0755); }, "Is a directory"},
    {"AFifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }, "Not a regular file"},
    {"EmptyFile", [](const std::string& p) { put_file(p, ""); }, ""},
    {"NotAZip", [](const std::string& p) { put_file(p, "path,created,modified,hash\n/a,1,2,3\n"); },
     "Not a zip archive"},
    {"TruncatedZip",
     [](const std::string& p) {
         // A zip keeps its central directory at the end. Cutting the file loses it, while the
         // start still looks like a zip.
         std::vector<FileRecord> records(200, FileRecord{"/a/b.txt", "2024-01-01 00:00:00", "2024-01-01 00:00:00",
                                                         "da39a3ee5e6b4b0d3255bfef95601890afd80709"});
         (void)write_report(p, records);
         ::truncate(p.c_str(), 2000);
     },
     ""},
    {"CorruptedData",
     [](const std::string& p) {
         // The multiplied numbers make paths and hashes differ from row to row, so they pack
         // poorly and the file reaches well past the offset damaged below. The largest product,
         // 1999 * 104729 = 209353271, still fits an int.
         std::vector<FileRecord> records;
         for (int i = 0; i < 2000; ++i) {
             records.push_back({"/photos/" + std::to_string(i * 7919) + ".jpg", "2024-01-01 00:00:00",
                                "2024-01-01 00:00:00", std::to_string(i * 104729)});
         }
         (void)write_report(p, records);
         // Opened for both reading and writing because out alone would truncate the file.
         std::fstream file(p, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(4000);
         // Overwrites 64 bytes in place. The file keeps its length and its directory still points
         // to the right offsets, so the damage has to be noticed in the contents.
         file << std::string(64, '\x5A');
     },
     ""},
    {"NoWorkbookPart",
     [](const std::string& p) {
         write_zip(p, testing::without_part(workbook_parts({sheet_xml("")}), "xl/workbook.xml"));
     },
     "the workbook has no part xl/workbook.xml"},
    {"NoWorkbookRelationships",
     [](const std::string& p) {
         write_zip(p, testing::without_part(workbook_parts({sheet_xml("")}), "xl/_rels/workbook.xml.rels"));
     },
     "the workbook has no part xl/_rels/workbook.xml.rels"},
    {"NoWorksheetPart",
     [](const std::string& p) {
         // The workbook and its relationships still list the sheet, so the error has to name the
         // part they lead to.
         write_zip(p, testing::without_part(workbook_parts({sheet_xml("")}), "xl/worksheets/sheet1.xml"));
     },
     "the workbook has no part xl/worksheets/sheet1.xml"},
    {"NoSheetListed", [](const std::string& p) { write_zip(p, workbook_parts({})); }, "the workbook lists no sheet"},
    {"BrokenXml", [](const std::string& p) { write_zip(p, workbook_parts({"<worksheet><sheetData><row><c>"})); },
     "xl/worksheets/sheet1.xml: "},
    {"EntityExpansion",
     [](const std::string& p) {
         // Each level refers ten times to the one below, so &e9; would expand to 10^9 copies of
         // "lol", about 3 GB. The expected message is about the declaration itself, which means
         // refusal before anything is expanded.
         std::string doctype = "<!DOCTYPE worksheet [<!ENTITY e0 \"lol\">";
         for (int level = 1; level <= 9; ++level) {
             doctype += "<!ENTITY e" + std::to_string(level) + " \"";
             for (int i = 0; i < 10; ++i) doctype += "&e" + std::to_string(level - 1) + ";";
             doctype += "\">";
         }
         write_zip(p, workbook_parts({doctype + "]><worksheet xmlns=\"" + main_namespace
                                      + "\"><sheetData><row><c t=\"inlineStr\"><is><t>&e9;</t></is></c></row>"
                                        "</sheetData></worksheet>"}));
     },
     "document type declaration"},
    {"ColumnFarBeyondXfd",
     [](const std::string& p) { write_sheet(p, "<row>" + inline_cell("XFDZZZ1", "x") + "</row>"); },
     "beyond the last column"},
    {"ColumnJustBeyondXfd", [](const std::string& p) { write_sheet(p, "<row>" + inline_cell("XFE1", "x") + "</row>"); },
     "beyond the last column"},
    {"CellsRunningPastXfd",
     [](const std::string& p) { write_sheet(p, "<row>" + inline_cell("XFD1", "x") + "<c><v>1</v></c></row>"); },
     "beyond the last column"},
    {"InvalidCellReference", [](const std::string& p) { write_sheet(p, "<row>" + inline_cell("1A", "x") + "</row>"); },
     "invalid cell reference"},
    {"LineFeedInACellReference",
     [](const std::string& p) { write_sheet(p, "<row><c r=\"A&#10;1\"><v>1</v></c></row>"); },
     "invalid cell reference \"A?1\""},
    {"LineFeedInAPartName",
     [](const std::string& p) {
         auto parts = workbook_parts({sheet_xml(one_header_row)});
         for (ZipPart& part : parts) {
             if (part.name != "xl/_rels/workbook.xml.rels") continue;
             // The 10 is the length of "sheet1.xml". The line feed is written as a character
             // reference because a bare one in an attribute would be normalised to a space. The
             // error shows it as "?", which keeps the message on one line.
             part.content.replace(part.content.find("sheet1.xml"), 10, "she&#10;et1.xml");
         }
         write_zip(p, parts);
     },
     "the workbook has no part xl/worksheets/she?et1.xml"},
    {"HugeSharedStringIndex",
     [](const std::string& p) {
         // 99999999999 does not fit 32 bits, whose largest value is 4294967295. It is expected to
         // be refused as invalid, unlike a readable index that lies past the end of the table.
         write_sheet(p, "<row><c t=\"s\"><v>99999999999</v></c></row>", shared_strings_xml({"a"}));
     },
     "invalid shared string index"},
    {"SharedStringIndexOnePastTheEnd",
     [](const std::string& p) {
         // Indexes start at 0, so two strings have the indexes 0 and 1, and 2 is the first that is
         // missing.
         write_sheet(p, "<row><c t=\"s\"><v>2</v></c></row>", shared_strings_xml({"a", "b"}));
     },
     "does not exist"},
    {"SharedStringWithoutTable", [](const std::string& p) { write_sheet(p, "<row><c t=\"s\"><v>0</v></c></row>"); },
     "does not exist"},
    {"OversizedCell",
     [](const std::string& p) { write_sheet(p, "<row><c><v>" + std::string(3 << 20, '7') + "</v></c></row>"); },
     "bytes of text"},
    {"OversizedSharedString",
     [](const std::string& p) {
         // The long string is the second one, 3 MiB in size, and the error counts from 0 and so
         // calls it string 1.
         write_sheet(p, one_header_row, shared_strings_xml({"a", std::string(3 << 20, 's')}));
     },
     "shared string 1 holds more than"},
    {"AbsurdDeclaredSize",
     [](const std::string& p) {
         write_sheet(p, one_header_row);
         // 0xF0000000 is 4026531840 bytes, just under the 4 GiB a 32-bit size can state. The
         // packed data stays small, so the refusal rests on the declared size.
         testing::set_declared_size(p, "xl/worksheets/sheet1.xml", 0xF0000000u);
     },
     "more than a workbook part may hold"},
    {"UnderstatedSize",
     [](const std::string& p) {
         write_sheet(p, one_header_row + "<row r=\"2\">" + inline_cell("A2", "a row that is not announced") + "</row>");
         // The two rows alone are longer than 100 bytes, so the data runs past what is declared.
         testing::set_declared_size(p, "xl/worksheets/sheet1.xml", 100);
     },
     ""},
    {"ZipBomb",
     [](const std::string& p) {
         // The headers of a real bomb tell the truth; the reader must refuse it from them alone.
         write_sheet(p, one_header_row);
         // 80 MiB is far less than the absurd size above, so here it is the ratio to the few
         // packed bytes that must be refused, with a different message.
         testing::set_declared_size(p, "xl/worksheets/sheet1.xml", 80u << 20);
     },
     "packed too densely"},
    nested_beyond_the_bound("PackageRelationshipsNestedBeyondTheBound", nested_parts[0]),
    nested_beyond_the_bound("WorkbookNestedBeyondTheBound", nested_parts[1]),
    nested_beyond_the_bound("WorkbookRelationshipsNestedBeyondTheBound", nested_parts[2]),
    nested_beyond_the_bound("SharedStringsNestedBeyondTheBound", nested_parts[3]),
    nested_beyond_the_bound("WorksheetNestedBeyondTheBound", nested_parts[4]),
    {"TagBeyondTheBound",
     [](const std::string& p) {
         // The attribute value alone has as many bytes as a tag may have, so the markup around it
         // takes the tag over the bound. The column is where the tag begins, right after <row>, so
         // a change to what sheet_xml puts before the rows on that line moves it.
         write_sheet(p, "<row><c r=\"A1\" x=\"" + std::string(XmlPartParser::max_token_bytes, 'x') + "\"/></row>");
     },
     "xl/worksheets/sheet1.xml: a tag or other markup longer than 8388608 bytes at line 2, column 94"},
    {"RelationshipTargetBeyondTheBound",
     [](const std::string& p) {
         auto parts = workbook_parts({sheet_xml(one_header_row)});
         for (ZipPart& part : parts) {
             if (part.name == "xl/_rels/workbook.xml.rels") {
                 // Lengthens the Target value inside its Relationship tag, which shows that the
                 // bound holds for relationship parts as well as for worksheets.
                 part.content.insert(part.content.find("worksheets/"), XmlPartParser::max_token_bytes, '.');
             }
         }
         write_zip(p, parts);
     },
     "xl/_rels/workbook.xml.rels: a tag or other markup longer than 8388608 bytes at line 1"},
    {"NameBeyondTheBound",
     [](const std::string& p) {
         // A name of 4097 bytes is far below the bound on a whole tag, so the name's own bound has
         // to catch it.
         write_sheet(p, one_header_row + "<" + std::string(XmlPartParser::max_name_bytes + 1, 'n') + "/>");
     },
     "an element name longer than 4096 bytes"},
    {"TextBeyondTheBound",
     [](const std::string& p) {
         // The text stands in an unknown element x and not in v. In v the smaller limit on a
         // cell's text would answer first, as in the oversized cell above.
         write_sheet(p, one_header_row + "<row><c><x>" + std::string(XmlPartParser::max_token_bytes + 1, 't')
                            + "</x></c></row>");
     },
     "a run of text longer than 8388608 bytes"},
    {"SparseRowsUnderAWideHeader",
     [](const std::string& p) {
         // XFD is column 16384, so the header is that wide. Filled up to it, 4000 rows of one
         // value each would take 4000 * 16384 = 65536000 strings, about 2 GB at 32 bytes a string,
         // from a small file.
         std::string rows = "<row>" + inline_cell("A1", "path") + inline_cell("XFD1", "wide") + "</row>";
         for (int i = 0; i < 4000; ++i) rows += "<row><c><v>1</v></c></row>";
         write_sheet(p, rows);
     },
     "far more memory"},
};

// Rows handed to a sink as they are read, with every part unpacked ahead, come out as the
// rows read into the table the plain way, at the same places, also where a few bytes of a
// row stand for a long shared string and where a later sheet is left out.
TEST_F(WorkbookReaderTest, RowsStreamedAreTheRowsOfTheTable)
{
    std::string rows = "<row>" + inline_cell("A1", "path") + inline_cell("B1", "hash") + "</row>";
    // Makes 58 data rows numbered i + 3. Where i is a multiple of 7 the number is left out and has
    // to follow from the row before: i = 7 comes after row 9 and is row 10. Rows with i from 10 to
    // 19 refer to shared string 0.
    for (int i = 2; i < 60; ++i) {
        const std::string n = std::to_string(i);
        rows += "<row" + (i % 7 == 0 ? "" : " r=\"" + std::to_string(i + 3) + "\"") + ">"
                + inline_cell("A" + n, "/f" + n) + (i >= 10 && i < 20 ? "<c r=\"B" + n + "\" t=\"s\"><v>0</v></c>" : "")
                + "</row>";
    }
    const std::string other = "<row>" + inline_cell("A1", "other") + "</row><row>" + inline_cell("A2", "/x") + "</row>";
    // The first and third sheets are the same, so their rows belong to one table, with a sheet
    // under another header between them.
    write_zip(path, workbook_parts({sheet_xml(rows), sheet_xml(other), sheet_xml(rows)},
                                   shared_strings_xml({std::string(700000, 'x')})));
    std::vector<std::vector<std::string>> taken;
    std::vector<RowPlace> places;
    WorkbookTable sink;
    // Copies the row and its place, since both are handed in by reference. The lambda refers to
    // the two local vectors, which must outlive the reading.
    sink.row_sink = [&](const std::vector<std::string>&, std::vector<std::string>& row, const RowPlace& place) {
        taken.push_back(row);
        places.push_back(place);
    };
    // The returned table is dropped, as what matters has gone through row_sink into taken and
    // places.
    ASSERT_TRUE(WorkbookReader(0).read(path, std::move(sink)));
    const auto table = WorkbookReader(UINT64_MAX).read(path);
    ASSERT_TRUE(table) << table.error().message;
    // 58 rows from each of the two sheets that share a header.
    ASSERT_EQ(table->rows.size(), 116u);
    // Index 10 is i = 12, one of the rows whose second cell is the long shared string.
    EXPECT_EQ(table->rows[10][1].size(), 700000u);
    EXPECT_EQ(taken, table->rows);
    ASSERT_EQ(places.size(), table->row_places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(places[i].sheet, table->row_places[i].sheet);
        EXPECT_EQ(places[i].row, table->row_places[i].row);
    }
    // Indexes 0 to 57 are the first sheet's rows, so 58 is the first row of the third. Sheets
    // count from 1, and one that is left out keeps its number.
    EXPECT_EQ(table->row_places[58].sheet, 3u);  // the second sheet, under another header, is no part of it
}

// Takes the parameter through WithParamInterface because TestWithParam would bring in a second
// testing::Test base beside the fixture's.
class BadWorkbookTest : public WorkbookReaderTest, public ::testing::WithParamInterface<BadWorkbook> {};

TEST_P(BadWorkbookTest, GivesAOneLineError)
{
    GetParam().make(path);
    const auto table = WorkbookReader().read(path);
    // Has to be an ASSERT: it ends the test if the read succeeded, before error() is called on a
    // result that holds a table.
    ASSERT_FALSE(table) << "read " << table->rows.size() << " rows";
    const std::string& message = table.error().message;
    // Puts the full wording into gtest's XML report, where it can be read even for cases that
    // leave the message open.
    RecordProperty("message", message);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_NE(message.find(GetParam().message_part), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadWorkbookTest, ::testing::ValuesIn(bad_workbooks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkaro::report
