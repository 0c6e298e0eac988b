// Our workbooks against openpyxl, an independent implementation of the format: what we
// write must read the same there, and what it writes must read correctly here.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "report/ReportFile.h"
#include "report/xlsx/read/WorkbookReader.h"

namespace velkaro::report {
namespace {

using namespace std::string_literals;

const QString python = "/usr/bin/python3";
// A string literal that must come in as a macro when this test is compiled; it is handed to the
// interpreter as the script to run.
const QString tool = VELKARO_OPENPYXL_TOOL;

// Empty when the tool ran; otherwise what went wrong.
std::string run_tool(const QStringList& arguments)
{
    // The arguments go over as a list with no shell between, so paths with spaces or Chinese
    // characters need no quoting.
    QProcess process;
    process.start(python, QStringList{tool} + arguments);
    // The limit is two minutes. An interpreter that cannot be started also ends here, since
    // waitForFinished then returns false as well.
    if (!process.waitForFinished(120000)) return "openpyxl_tool.py did not finish";
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return "openpyxl_tool.py failed: " + process.readAllStandardError().toStdString();
    }
    return {};
}

class OpenpyxlCrossCheckTest : public ::testing::Test {
protected:
    // Runs before each test. Any failure of the check skips the test, be it a missing interpreter,
    // a missing module or a timeout.
    void SetUp() override
    {
        if (!run_tool({"check"}).empty()) GTEST_SKIP() << "/usr/bin/python3 has no openpyxl";
    }

    // A failed run or unreadable JSON gives an empty array, so callers must check the size before
    // they rely on the loop over it. EXPECT is used because ASSERT cannot return from a function
    // that yields a value.
    QJsonArray sheets_seen_by_openpyxl(const std::string& book)
    {
        const QString out = dir.filePath("seen.json");
        const std::string failure = run_tool({"read", QString::fromStdString(book), out});
        EXPECT_EQ(failure, "");
        QFile file(out);
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object()["sheets"].toArray();
    }

    // Must stay declared before report, whose initialiser asks it for a path.
    QTemporaryDir dir;
    const std::string report = dir.filePath("qv.xlsx").toStdString();
};

TEST_F(OpenpyxlCrossCheckTest, OurReportReadsTheSameInOpenpyxl)
{
    // Each record holds text that is easily changed on the way: line breaks and a trailing space,
    // control characters, text that looks like an _xHHHH_ escape, a hash that could pass for a
    // number in exponent form, and a modified_ns beyond 64 bits. The s suffix keeps the NUL in the
    // third path; as a plain literal it would end there.
    const std::vector<FileRecord> records = {
        {"D:\\照片\\杭州 西湖\\IMG_0001.jpg", "2024-03-05 07:08:09", "2024-03-05 07:08:10",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709", "1709593690123456789"},
        {"/tmp/😀 \"q\" &<>/ a\tb\rc\nd ", "2001-01-01 00:00:00", "2002-02-02 02:02:02",
         "1234567890123456789012345678901234567890", "-500000000"},
        {"/ctl\x01\x1f|\0|"s, "2003-03-03 03:03:03", "2004-04-04 04:04:04", "0000000000000000000000000000000000000e10",
         "9223372036854775807999999999"},
        {"/lit_x0041_and_x005F_", "2005-05-05 05:05:05", "2006-06-06 06:06:06",
         "ffffffffffffffffffffffffffffffffffffffff", "1118016366000000000"},
        {"/last", "2007-07-07 07:07:07", "2008-08-08 08:08:08", "0123456789abcdef0123456789abcdef01234567", "0"},
    };
    // With two records to a sheet, the five records fill three sheets as 2, 2 and 1.
    ASSERT_TRUE(write_report(report, records, 2));

    const QJsonArray sheets = sheets_seen_by_openpyxl(report);
    ASSERT_EQ(sheets.size(), 3);
    // Runs on across the sheets, so record order is checked over the whole workbook.
    std::size_t next = 0;
    for (const QJsonValue& sheet_value : sheets) {
        const QJsonObject sheet = sheet_value.toObject();
        SCOPED_TRACE(sheet["title"].toString().toStdString());
        EXPECT_EQ(sheet["max_column"].toInt(), 5);
        const QJsonArray rows = sheet["rows"].toArray();
        ASSERT_GE(rows.size(), 2);
        for (int r = 0; r < rows.size(); ++r) {
            std::vector<std::string> texts;
            for (const QJsonValue& cell : rows[r].toArray()) {
                // Digits must arrive as strings too; a numeric cell would round the long
                // modified_ns values.
                EXPECT_EQ(cell.toObject()["type"].toString(), "s");
                texts.push_back(cell.toObject()["value"].toString().toStdString());
            }
            if (r == 0) {
                // The header is repeated at the top of every sheet.
                EXPECT_EQ(texts, (std::vector<std::string>{"path", "created", "modified", "hash", "modified_ns"}));
                continue;
            }
            ASSERT_LT(next, records.size());
            const FileRecord& record = records[next++];
            EXPECT_EQ(texts, (std::vector<std::string>{record.path, record.created, record.modified, record.hash,
                                                       record.modified_ns}));
        }
    }
    // Catches records missing from the end, which the loop alone would not notice.
    EXPECT_EQ(next, records.size());
}

TEST_F(OpenpyxlCrossCheckTest, ReadsWhatOpenpyxlWrites)
{
    // openpyxl keeps its strings in the shared table and writes numbers and booleans as such.
    const QJsonArray header{"hash", "size", "path", "modified", "created"};
    // The columns stand in another order than ours, aa11 occurs twice, one cell is null, and the
    // last sheet has a different header.
    const QJsonObject layout{
        {"sheets",
         QJsonArray{
             QJsonObject{
                 {"title", "first"},
                 {"rows",
                  QJsonArray{header,
                             QJsonArray{"aa11", 1024, "C:\\照片\\a.jpg", "2024-03-05 07:08:09", "2024-03-05 07:08:00"},
                             QJsonArray{"bb22", 2.5, "C:\\b & <c>.txt", true, QJsonValue()},
                             QJsonArray{"aa11", false, "D:\\a.jpg", "2023-01-01 00:00:00", "2023-01-01 00:00:00"}}}},
             QJsonObject{{"title", "second"},
                         {"rows", QJsonArray{header, QJsonArray{"cc33", 0, "E:\\c.txt", "2022-02-02 02:02:02",
                                                                "2022-02-02 02:02:02"}}}},
             QJsonObject{{"title", "notes"},
                         {"rows", QJsonArray{QJsonArray{"something else"}, QJsonArray{"not a record"}}}},
         }}};
    const QString layout_path = dir.filePath("layout.json");
    {
        QFile file(layout_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(layout).toJson());
    }
    const std::string failure = run_tool({"write", layout_path, QString::fromStdString(report)});
    ASSERT_EQ(failure, "");

    const auto table = xlsx::WorkbookReader().read(report);
    ASSERT_TRUE(table) << table.error().message;
    EXPECT_EQ(table->columns, (std::vector<std::string>{"hash", "size", "path", "modified", "created"}));
    // Rows of both matching sheets follow one another and "notes" adds none. Values come back as
    // text: 2.5 as "2.5", true as "TRUE", null as an empty string.
    const std::vector<std::vector<std::string>> expected = {
        {"aa11", "1024", "C:\\照片\\a.jpg", "2024-03-05 07:08:09", "2024-03-05 07:08:00"},
        {"bb22", "2.5", "C:\\b & <c>.txt", "TRUE", ""},
        {"aa11", "FALSE", "D:\\a.jpg", "2023-01-01 00:00:00", "2023-01-01 00:00:00"},
        {"cc33", "0", "E:\\c.txt", "2022-02-02 02:02:02", "2022-02-02 02:02:02"},
    };
    EXPECT_EQ(table->rows, expected);
    // Counted from zero: path is the third header.
    EXPECT_EQ(table->column_index("path"), 2);
}

}  // namespace
}  // namespace velkaro::report
