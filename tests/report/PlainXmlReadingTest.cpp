// The plain reading of worksheet XML against expat: for every document, in pieces of every
// size, the same events (text may come in other pieces) and the same error, to the line and
// column; and the plain reading must really read our writer's form, not hand it all over.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "report/ReportFile.h"
#include "report/xlsx/read/PlainXmlTokenizer.h"
#include "report/xlsx/read/WorkbookReader.h"
#include "report/xlsx/read/XmlPartParser.h"

namespace velkaro::xlsx {
namespace {

const std::string declaration = std::string(PlainXmlTokenizer::declaration) + "\n";
const std::string worksheet_start =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
const std::string worksheet_end = "</sheetData></worksheet>";

std::string inline_cell(const std::string& reference, const std::string& escaped_text)
{
    return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t>" + escaped_text + "</t></is></c>";
}

// A worksheet as our writer lays it out, with the given rows.
std::string sheet(const std::string& rows)
{
    return declaration + worksheet_start + rows + worksheet_end;
}

// Every event as a line; adjacent texts are joined, since either reader may split them.
// An element named "stop" stops the parse and one named "fail" fails it, so that both
// ends of a parse are compared too.
class EventLog : public XmlPartParser {
public:
    EventLog() : XmlPartParser("xl/worksheets/sheet1.xml") {}
    std::string log;

protected:
    void on_start(std::string_view name, const char** attributes) override
    {
        log += "<" + std::string(name);
        for (; attributes[0]; attributes += 2) log += " " + std::string(attributes[0]) + "=[" + attributes[1] + "]";
        log += ">\n";
        if (name == "stop") stop();
        if (name == "fail") fail("failed at <fail>");
    }
    void on_end(std::string_view name) override { log += "</" + std::string(name) + ">\n"; }
    void on_text(std::string_view text) override
    {
        if (!text_open(log)) log += "text:";
        log.append(text);
        log += '\x01';  // keeps the text open for the next piece
    }

private:
    static bool text_open(std::string& log)
    {
        if (log.empty() || log.back() != '\x01') return false;
        log.pop_back();
        return true;
    }
};

class PlainReading {
public:
    explicit PlainReading(bool enabled) : before_(XmlPartParser::set_plain_reading(enabled)) {}
    ~PlainReading() { XmlPartParser::set_plain_reading(before_); }
    PlainReading(const PlainReading&) = delete;
    PlainReading& operator=(const PlainReading&) = delete;

private:
    bool before_;
};

// The events of the document fed in pieces of piece_bytes, then how the parse ended.
std::string events(const std::string& document, bool plain, std::size_t piece_bytes)
{
    const PlainReading reading(plain);
    EventLog parser;
    std::size_t at = 0;
    std::string end = "end of part";
    for (;;) {
        const std::size_t piece = std::min(piece_bytes, document.size() - at);
        void* buffer = parser.buffer(piece_bytes);
        std::memcpy(buffer, document.data() + at, piece);
        at += piece;
        const auto more = parser.consume(piece, piece == 0);
        if (!more) {
            end = "error: " + more.error().message;
            // The text just before an error may have been delivered or not: the read
            // fails either way, and no row can end in between.
            if (!parser.log.empty() && parser.log.back() == '\x01') {
                parser.log.erase(parser.log.rfind("text:"));
            }
            break;
        }
        if (!*more) {
            end = "stopped";
            break;
        }
        if (piece == 0) break;
    }
    std::replace(parser.log.begin(), parser.log.end(), '\x01', '\n');
    return parser.log + end;
}

// Whether the tokenizer alone reads the whole document, fed at once.
class Silent : public PlainXmlTokenizer::Receiver {
public:
    void start_element(std::string_view, const char**) override {}
    void end_element(std::string_view) override {}
    void text(std::string_view) override {}
};

bool read_without_expat(const std::string& document)
{
    Silent silent;
    const bool halted = false;
    PlainXmlTokenizer tokenizer(silent, halted);
    std::memcpy(tokenizer.buffer(document.size()), document.data(), document.size());
    return tokenizer.consume(document.size(), true) == PlainXmlTokenizer::Progress::Finished;
}

struct Document {
    const char* name;
    std::string xml;
    bool plain;  // read to its end without expat
};

std::string long_cell()
{
    std::string text;
    for (int i = 0; i < 32767; ++i) text += i % 7 == 0 ? "&amp;" : "文";
    return text;
}

std::string repeated(const std::string& text, std::size_t times)
{
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// Elements nested inside a worksheet's sheetData, itself two deep, to this depth in all.
std::string nested_to(std::size_t depth)
{
    return repeated("<x>", depth - 2) + repeated("</x>", depth - 2);
}

// A start tag of exactly this many bytes.
std::string tag_of(std::size_t bytes)
{
    const std::string start = "<c r=\"A1\" x=\"";
    return start + std::string(bytes - start.size() - 3, 'x') + "\"/>";
}

constexpr std::size_t max_token_bytes = XmlPartParser::max_token_bytes;

const std::vector<Document> documents = {
    // Our writer's own form.
    {"writer_rows",
     sheet("<row r=\"1\">" + inline_cell("A1", "path") + inline_cell("B1", "hash") + "</row><row r=\"2\">"
           + inline_cell("A2", "/home/user/家庭聚会 😀/a &amp; b &lt;c&gt; \"q\" 'a'.jpg") + inline_cell("B2", "0f")
           + "</row>"),
     true},
    {"writer_escapes_blanks_and_empty_rows",
     sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> a\tb\nc _x000D_ </t></is></c>"
           + inline_cell("B1", "_x005F_x0041_ ] ]] ]>") + "</row><row r=\"2\"></row><row r=\"3\"/>"),
     true},
    {"writer_long_cell", sheet("<row r=\"1\">" + inline_cell("A1", long_cell()) + "</row>"), true},
    {"references_and_attribute_entities",
     sheet("<row r=\"1\"><c r=\"A&amp;1\" t=\"&#105;nlineStr\" x=\"&lt;&gt;&quot;&apos;&#x1F600;\"><is><t>"
           "&#38;&#x26;&#x1F600;&#9;&#10;&#13;&#xE000;&#65533;&#x10FFFF;</t></is></c></row>"),
     true},
    {"tags_spread_over_lines", sheet("\n<row\n r = \"1\"\t>\n  <c r=\"A1\"\n/>\n</row\n>\n") + "\n \t\n", true},
    {"prefixed_names_and_shared_strings",
     declaration
         + "<x:sst xmlns:x=\"m\" count=\"2\"><x:si><x:t>a</x:t></x:si><x:si><x:r><x:t>b</x:t></x:r>"
           "<x:rPh sb=\"0\"><x:t>c</x:t></x:rPh></x:si></x:sst>",
     true},
    {"stop_in_plain_part", sheet("<row r=\"1\"><stop/><c/></row>"), true},
    {"fail_in_plain_part", sheet("<row r=\"1\"><fail/><c/></row>"), true},

    // Forms the plain reading hands over, and expat reads.
    {"no_declaration", worksheet_start + "<row r=\"1\"/>" + worksheet_end, false},
    {"other_declaration", "<?xml version='1.0' encoding='UTF-8'?>" + worksheet_start + worksheet_end, false},
    {"byte_order_mark", "\xEF\xBB\xBF" + sheet(""), false},
    {"comments_everywhere",
     declaration + "<!-- a -->" + worksheet_start + "<row r=\"1\"><!-- b --><c/></row>" + worksheet_end
         + "<!-- c -->\n",
     false},
    {"comment_after_root", sheet("<row/>") + "\n<!-- c -->", false},
    {"cdata", sheet("<row><c><is><t>x<![CDATA[a<b]]&>]]>y</t></is></c></row>"), false},
    {"processing_instruction", sheet("<row><?pi x?><c/></row>"), false},
    {"carriage_returns", sheet("<row>\r\n<c><is><t>a\r\nb\rc</t></is></c></row>"), false},
    {"carriage_return_in_tag", sheet("<row\r\nr=\"1\"/>"), false},
    {"single_quoted_attribute", sheet("<row r='1'><c r=\"A1\"/></row>"), false},
    {"blanks_in_attribute_value", sheet("<row r=\"1\ta\nb\"/>"), false},
    {"non_ascii_name", sheet("<row><数据 属性=\"值\">x</数据></row>"), false},
    {"stop_after_hand_over", sheet("<row><!-- c --><stop/><c/></row>"), false},
    {"fail_after_hand_over", sheet("<row><!-- c --><fail/><c/></row>"), false},
    // Handed over once more than a megabyte of it is pending, or of it or of the tags open.
    {"start_tag_longer_than_a_megabyte", sheet("<row r=\"1\" s=\"" + std::string(1100000, 'x') + "\"/>"), false},
    {"many_attributes",
     sheet("<row a1=\"\" a2=\"\" a3=\"\" a4=\"\" a5=\"\" a6=\"\" a7=\"\" a8=\"\" a9=\"\" a10=\"\" "
           "a11=\"\" a12=\"\" a13=\"\" a14=\"\" a15=\"\" a16=\"\" a17=\"\" a18=\"\" a19=\"\" "
           "a20=\"\" a21=\"\" a22=\"\" a23=\"\" a24=\"\" a25=\"\" a26=\"\" a27=\"\" a28=\"\" "
           "a29=\"\" a30=\"\" a31=\"\" a32=\"\" a33=\"\"/>"),
     false},

    // Within the bounds every reader keeps, and just beyond them.
    {"nested_to_the_bound", sheet("<row>" + nested_to(XmlPartParser::max_depth - 1) + "</row>"), true},
    {"nested_beyond_the_bound", sheet("<row>" + nested_to(XmlPartParser::max_depth) + "</row>"), true},
    {"nested_beyond_the_bound_after_hand_over",
     sheet("<!-- c --><row>" + nested_to(XmlPartParser::max_depth) + "</row>"), false},
    {"name_as_long_as_the_bound", sheet("<" + std::string(XmlPartParser::max_name_bytes, 'n') + "/>"), true},
    {"name_beyond_the_bound", sheet("<" + std::string(XmlPartParser::max_name_bytes + 1, 'n') + "/>"), true},
    {"tags_open_beyond_what_the_plain_reading_keeps",
     sheet(repeated("<row s=\"" + std::string(100000, 's') + "\">", 12) + inline_cell("A1", "a")
           + repeated("</row>", 12)),
     false},
    {"tag_as_long_as_the_bound", sheet("<row>" + tag_of(max_token_bytes) + "</row>"), false},
    {"tag_beyond_the_bound", sheet("<row>" + tag_of(max_token_bytes + 1) + "</row>"), false},
    {"text_as_long_as_the_bound", sheet("<row><x>" + std::string(max_token_bytes, 't') + "</x></row>"), true},
    {"text_beyond_the_bound",
     sheet("<row><x>" + std::string(max_token_bytes / 2, 't') + "&amp;" + std::string(max_token_bytes / 2, 't')
           + "</x></row>"),
     true},

    // Malformed: the same error at the same place.
    {"document_type", declaration + "<!DOCTYPE worksheet [<!ENTITY e \"x\">]>" + worksheet_start + worksheet_end,
     false},
    {"mismatched_end_tag", sheet("<row>\n<c>中文\n中文<is></c></row>"), false},
    {"end_tag_after_lines", sheet("<row>\n<c>\n文字</is>"), false},
    {"duplicate_attribute", sheet("<row r=\"1\" r=\"2\"/>"), false},
    {"less_than_in_attribute", sheet("<row r=\"<\"/>"), false},
    {"stray_ampersand", sheet("<row><c><is><t>a & b</t></is></c></row>"), false},
    {"unknown_entity", sheet("<row><c><is><t>a&nbsp;b</t></is></c></row>"), false},
    {"bad_character_references", sheet("<row><t>&#0;</t></row>"), false},
    {"surrogate_reference", sheet("<row><t>&#xD800;</t></row>"), false},
    {"upper_case_hex_reference", sheet("<row><t>&#X41;</t></row>"), false},
    {"attributes_without_blank", sheet("<row r=\"1\"t=\"2\"/>"), false},
    {"text_after_root", sheet("") + "junk", false},
    {"second_root", sheet("") + "\n<worksheet/>", false},
    {"unclosed_root", declaration + worksheet_start + "<row>", false},
    {"cut_in_a_tag", declaration + worksheet_start + "<row r=\"", false},
    {"cut_in_a_reference", declaration + worksheet_start + "<row><t>a&am", false},
    {"declaration_only", declaration, false},
    {"empty_part", "", false},
    {"invalid_utf8", sheet("<row><t>a\xC3\x28</t></row>"), false},
    {"overlong_utf8", sheet("<row><t>\xC0\xAF</t></row>"), false},
    {"utf8_surrogate", sheet("<row><t>\xED\xA0\x80</t></row>"), false},
    {"noncharacter", sheet("<row><t>\xEF\xBF\xBE</t></row>"), false},
    {"control_character", sheet("<row><t>a\x01</t></row>"), false},
    {"nul_in_text", sheet(std::string("<row><t>a\0b</t></row>", sizeof "<row><t>a\0b</t></row>" - 1)), false},
    {"cdata_end_in_text", sheet("<row><t>a]]]>b</t></row>"), false},
    {"control_character_in_attribute", sheet("<row r=\"\x02\"/>"), false},
};

class PlainXmlReadingTest : public ::testing::TestWithParam<Document> {};

TEST_P(PlainXmlReadingTest, GivesWhatExpatGives)
{
    const Document& document = GetParam();
    const std::string expected = events(document.xml, false, 1 << 16);
    for (const std::size_t piece_bytes : {std::size_t{1} << 16, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        // Both readers read an unfinished tag again with each piece: tiny pieces of a huge one take hours.
        if (document.xml.size() > (std::size_t{1} << 20) && piece_bytes < 4096) continue;
        EXPECT_EQ(events(document.xml, true, piece_bytes), expected) << "in pieces of " << piece_bytes << " bytes";
    }
    EXPECT_EQ(read_without_expat(document.xml), document.plain);
}

INSTANTIATE_TEST_SUITE_P(Documents, PlainXmlReadingTest, ::testing::ValuesIn(documents),
                         [](const ::testing::TestParamInfo<Document>& info) { return info.param.name; });

const Document& document_named(const std::string& name)
{
    return *std::find_if(documents.begin(), documents.end(),
                         [&name](const Document& document) { return document.name == name; });
}

// At each bound a part still reads; one step beyond it, it fails, with or without expat.
TEST(XmlPartBoundsTest, APartAtABoundReadsAndOneBeyondItFails)
{
    const std::string part = "error: xl/worksheets/sheet1.xml: ";
    const std::pair<std::string, std::string> ends[] = {
        {"nested_to_the_bound", "end of part"},
        {"nested_beyond_the_bound", part + "elements nest more than 256 deep"},
        {"nested_beyond_the_bound_after_hand_over", part + "elements nest more than 256 deep"},
        {"name_as_long_as_the_bound", "end of part"},
        {"name_beyond_the_bound", part + "an element name longer than 4096 bytes"},
        {"tags_open_beyond_what_the_plain_reading_keeps", "end of part"},
        {"tag_as_long_as_the_bound", "end of part"},
        {"tag_beyond_the_bound", part + "a tag or other markup longer than 8388608 bytes at line 2, column 94"},
        {"text_as_long_as_the_bound", "end of part"},
        {"text_beyond_the_bound", part + "a run of text longer than 8388608 bytes"},
    };
    for (const auto& [name, end] : ends) {
        for (const bool plain : {true, false}) {
            const std::string read = events(document_named(name).xml, plain, 1 << 16);
            EXPECT_EQ(read.substr(read.rfind('\n') + 1), end) << name << (plain ? "" : ", by expat alone");
        }
    }
}

// A parse that breaks a bound ends there, however much more of the part would follow: what
// it takes in memory and time is the bound's, not the part's.
TEST(XmlPartBoundsTest, AParseEndsAtTheBoundItBreaks)
{
    struct Endless {
        const char* name;
        std::string start;
        std::string repeated;  // forever after start
        std::size_t most_bytes_read;
        std::string message_part;
    };
    constexpr std::size_t piece_bytes = 1 << 16;
    const std::string rows = declaration + worksheet_start + "<row>";
    const Endless parts[] = {
        {"nesting", rows, "<x>", piece_bytes, "elements nest more than 256 deep"},
        {"attribute", rows + "<c r=\"A1\" x=\"", "x", max_token_bytes + piece_bytes, "markup longer than"},
        {"name", rows + "<", "n", max_token_bytes + piece_bytes, "markup longer than"},
        {"comment", rows + "<!--", "c", max_token_bytes + piece_bytes, "markup longer than"},
        {"text", rows + "<x>", "t", max_token_bytes + piece_bytes, "a run of text longer than"},
    };
    for (const Endless& endless : parts) {
        for (const bool plain : {true, false}) {
            const PlainReading reading(plain);
            EventLog parser;
            std::string piece = endless.start;
            while (piece.size() < piece_bytes) piece += endless.repeated;
            std::size_t fed = 0;
            Expected<bool> more = true;
            // Four times the bound, the end of the test should the bound not hold.
            while (more && *more && fed < 4 * max_token_bytes) {
                std::memcpy(parser.buffer(piece_bytes), piece.data(), piece_bytes);
                fed += piece_bytes;
                more = parser.consume(piece_bytes, false);
                piece.erase(0, piece_bytes);
                while (piece.size() < piece_bytes) piece += endless.repeated;
            }
            const std::string where = std::string(endless.name) + (plain ? "" : ", by expat alone");
            ASSERT_FALSE(more) << where;
            EXPECT_NE(more.error().message.find(endless.message_part), std::string::npos) << more.error().message;
            EXPECT_LE(fed, endless.most_bytes_read) << where;
        }
    }
}

// The writer's own report, tricky texts and all, reads to the same table both ways.
TEST(PlainXmlReportTest, AReportReadsTheSameWithAndWithoutExpat)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("qv.xlsx").toStdString();
    std::vector<FileRecord> records;
    const std::string long_path = "/" + std::string(20000, 'a') + "/" + std::string(3000, '\n') + "文件";
    for (const std::string& name : {std::string("/a & b/<c> \"d\" 'e'.txt"), std::string("/x/ lead and trail "),
                                    std::string("/x/\r\n\t\x01_x000D_"), std::string("/家庭聚会/😀.jpg"),
                                    std::string("/x/]]>"), std::string("/x/\xEF\xBF\xBE"), long_path}) {
        records.push_back({name, "2024-01-02 03:04:05", "2024-01-02 03:04:06", std::string(40, 'f'), "-1"});
    }
    records.push_back({"/x/no time", "", "", std::string(40, '0'), ""});
    ASSERT_TRUE(report::write_report(path, records));

    Expected<WorkbookTable> by_expat = make_error("not read");
    {
        const PlainReading reading(false);
        by_expat = xlsx::WorkbookReader().read(path);
    }
    Expected<WorkbookTable> plain = make_error("not read");
    {
        const PlainReading reading(true);
        plain = xlsx::WorkbookReader().read(path);
    }
    ASSERT_TRUE(by_expat && plain);
    EXPECT_EQ(plain->columns, by_expat->columns);
    EXPECT_EQ(plain->rows, by_expat->rows);
    ASSERT_EQ(plain->rows.size(), records.size());
    EXPECT_EQ(plain->rows[0][0], records[0].path);
    EXPECT_EQ(plain->rows[6][0], long_path);
}

}  // namespace
}  // namespace velkaro::xlsx
