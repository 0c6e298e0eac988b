/*
 * Writes reports into a temporary folder with write_report, reads them back and compares the
 * result with the records that went in. Expected tables are built from those same records by
 * rows_of, so a difference points at the writer or a reader. Reading goes two ways: WorkbookReader
 * returns a whole table of texts, and for_each_record hands on one record at a time and refuses
 * rows whose path holds a NUL. The later tests first put a link, a folder, a FIFO or a full disk
 * in the way and check both the error text and what is left on disk. The fixture gives a test its
 * own folder, so no report carries over to the next.
 */
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/PinnedFile.h"
#include "report/ReportFile.h"
#include "report/xlsx/read/WorkbookReader.h"
#include "report/xlsx/read/WorkbookIndex.h"
#include "report/xlsx/read/WorksheetReader.h"
#include "report/xlsx/read/XlsxArchive.h"
#include "TestWorkbook.h"

namespace velkaro::report {
namespace {

using namespace xlsx;

using namespace std::string_literals;

// The order here must match the order in which rows_of lists a record's fields, or the column and
// row checks would disagree.
const std::vector<std::string> header = {"path", "created", "modified", "hash", "modified_ns"};

// A file that can't be opened gives an empty string, so a missing file shows up as a failed
// comparison with the expected content.
std::string file_content(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed before the function returns. Opening
// follows links: called on a symbolic link, it would overwrite the target.
void put_file(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Builds the same record for the same n, with path, hash and modified_ns differing between
// numbers. The times wrap after an hour: n = 3661 gives minute 61 % 60 = 1 and second 1, so
// 07:01:01, the same as n = 61.
FileRecord record_number(int n)
{
    // 40 hex digits padded with zeros, plus the terminating NUL; the time below likewise needs 19
    // characters plus one.
    char hash[41];
    std::snprintf(hash, sizeof hash, "%040x", n);
    const unsigned seconds = static_cast<unsigned>(n);
    char time[20];
    std::snprintf(time, sizeof time, "2024-03-05 07:%02u:%02u", seconds / 60 % 60, seconds % 60);
    return {"/data/photos/IMG_" + std::to_string(n) + ".jpg", time, time, hash,
            std::to_string(1709593200 + n) + "123456789"};
}

std::vector<FileRecord> numbered_records(int count)
{
    std::vector<FileRecord> records;
    for (int n = 0; n < count; ++n) records.push_back(record_number(n));
    return records;
}

std::vector<std::vector<std::string>> rows_of(const std::vector<FileRecord>& records)
{
    std::vector<std::vector<std::string>> rows;
    for (const FileRecord& r : records) rows.push_back({r.path, r.created, r.modified, r.hash, r.modified_ns});
    return rows;
}

class ReportFileTest : public ::testing::Test {
protected:
    // Joins the name to the folder's path without creating or checking anything, so tests can also
    // name things that don't exist.
    std::string in_dir(const std::string& name) const
    {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    // Must stay declared before report, whose initializer calls in_dir and so needs the folder to
    // exist already. Its destructor removes the folder with its contents.
    QTemporaryDir dir;
    const std::string report = in_dir("qv.xlsx");
};

TEST_F(ReportFileTest, EveryTextComesBackExactlyAsWritten)
{
    std::string long_path = "/";
    // 1 + 499 * 8 + 7 characters make exactly 4,000. In UTF-8 that is 6,994 bytes, since each
    // Chinese character takes three.
    for (int i = 0; i < 499; ++i) long_path += "长路径/abc/";  // eight characters each
    long_path += "IMG.jpg";
    // The entry with control characters needs its s suffix: as a plain literal it would end at the
    // embedded NUL. Such a path does come back through WorkbookReader; it is for_each_record that
    // refuses it.
    const std::vector<std::pair<const char*, std::string>> paths = {
        {"Chinese", "/home/用户/照片/杭州 西湖.jpg"},
        {"emoji outside the BMP", "/tmp/😀 smile/🎉.png"},
        {"blanks at both ends", "  /lead and trail/  "},
        {"quotes and markup", "/a/\"q\" 'a' &amp; <b> > &lt;]]>.txt"},
        {"tab, CR, LF, CRLF", "/a\tb\rc\nd\r\ne.txt"},
        {"other C0 controls and DEL", "/ctl\x01\x02\x1b\x1f\x7f|\0|.bin"s},
        {"literal escapes", "/a_x0041_b_x005F_c_x00e9_d_X0041_e_x0041.txt"},
        {"overlapping escapes", "_x0041_x0042_ __x0043__ _x_x0044_"},
        {"U+FFFD, U+FFFE, U+FFFF", "/nc\xEF\xBF\xBD\xEF\xBF\xBE\xEF\xBF\xBF.txt"},
        {"C1 control", "/c1\xC2\x85.txt"},
        {"4,000 characters", long_path},
    };
    std::vector<FileRecord> records;
    for (const auto& [label, path] : paths) {
        // This hash looks like a number in exponent form, so it would come back changed if its
        // cell were taken for a number.
        records.push_back(
            {path, "2024-03-05 07:08:09", "1999-12-31 23:59:59", "0000000000000000000000000000000000000e10"});
    }
    // Forty digits are far more than a double can hold, so this hash survives only as text.
    records.push_back(
        {"/digits", "2024-01-01 00:00:00", "2024-01-01 00:00:00", "1234567890123456789012345678901234567890"});

    ASSERT_TRUE(write_report(report, records));
    const auto table = WorkbookReader().read(report);
    ASSERT_TRUE(table) << table.error().message;
    EXPECT_EQ(table->columns, header);
    ASSERT_EQ(table->rows.size(), records.size());
    const auto expected = rows_of(records);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The last record has no entry in paths, so the index is checked before its label is
        // looked up.
        SCOPED_TRACE(i < paths.size() ? paths[i].first : "all-digit hash");
        EXPECT_EQ(table->rows[i], expected[i]);
    }
}

// An empty text leaves its cell out; the cells after such a gap still land in their columns.
TEST_F(ReportFileTest, EmptyTextsLeaveGapsThatReadBackEmpty)
{
    // Gaps fall in the middle, at the start, twice in a row and at the hash, so a reader that
    // merely counted cells would shift later texts to the left.
    const std::vector<FileRecord> records = {
        {"/a", "", "2024-01-01 00:00:00", "h1"},
        {"", "2024-01-01 00:00:00", "", "h2"},
        {"/c", "", "", "h3"},
        {"/d", "2024-01-01 00:00:00", "2024-01-01 00:00:00", ""},
    };
    ASSERT_TRUE(write_report(report, records));
    const auto table = WorkbookReader().read(report);
    ASSERT_TRUE(table) << table.error().message;
    EXPECT_EQ(table->rows, rows_of(records));
}

// A worksheet of tens of megabytes is unpacked ahead of its parsing, on a thread of its own;
// a cleaning run takes its rows one record at a time. Both read what the plain way reads.
TEST_F(ReportFileTest, ALargeReportReadsBackWhole)
{
    auto records = numbered_records(80000);
    // Adds 12,000,000 bytes of path in all; the other fields and the markup bring the sheet over
    // the 16 MiB checked below.
    for (FileRecord& record : records) record.path += std::string(150, 'x');
    ASSERT_TRUE(write_report(report, records));
    {
        // Each piece overwrites the one before, so the sheet is unpacked and counted without being
        // kept. Returning true from consume asks for the next piece.
        struct Discard : PartSink {
            std::vector<char> bytes;
            void* buffer(std::size_t size) override { return bytes.resize(size), bytes.data(); }
            Expected<bool> consume(std::size_t, bool) override { return true; }
        } discard;
        auto archive = XlsxArchive::open(report);
        ASSERT_TRUE(archive);
        ASSERT_TRUE((**archive).stream_part("xl/worksheets/sheet1.xml", discard));
        ASSERT_GT((**archive).bytes_streamed(), std::uint64_t{16} << 20);  // where unpacking ahead starts
    }
    // The argument is the size from which unpacking ahead starts: no sheet reaches UINT64_MAX, and
    // 0 brings every sheet under it, so both ways run on the same file.
    const auto plain = WorkbookReader(UINT64_MAX).read(report);
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(plain->rows, rows_of(records));
    const auto ahead = WorkbookReader(0).read(report);
    ASSERT_TRUE(ahead) << ahead.error().message;
    EXPECT_EQ(ahead->rows, plain->rows);

    std::vector<FileRecord> taken;
    taken.reserve(records.size());
    ASSERT_TRUE(for_each_record(report, [&taken](const FileRecord& record) { taken.push_back(record); }));
    EXPECT_EQ(taken, records);
}

// A NUL ends a path where the system takes it, so "/photos/a\0/../b" would act on
// "/photos/a". Such a row is never a record, whether the writer escaped the NUL or another
// writer put it into its shared strings.
TEST_F(ReportFileTest, ARowWhosePathHoldsANulIsRefusedAndNeverHandedOn)
{
    // The s suffix keeps the bytes after the NUL; taken as a C string, the path would end at
    // "/photos/keep".
    const std::string nul_path = "/photos/keep\0/../../etc/passwd"s;
    std::vector<FileRecord> records = numbered_records(5);
    records[1].path = nul_path;  // sheet 1, row 3
    records[3].path = "\0"s;     // sheet 2, row 2
    // With three records to a sheet and the header in row 1, records 0 to 2 fill rows 2 to 4 of
    // the first sheet, and records 3 and 4 fill rows 2 and 3 of the second. Refusals count rows
    // within their own sheet.
    ASSERT_TRUE(write_report(report, records, 3));
    const std::vector<FileRecord> kept = {records[0], records[2], records[4]};
    const std::vector<std::pair<std::uint64_t, std::string>> refusals = {{3, "path 中含有 NUL 字符"},
                                                                         {2, "第 2 个工作表: path 中含有 NUL 字符"}};

    std::vector<FileRecord> taken;
    std::vector<std::pair<std::uint64_t, std::string>> refused;
    const auto take = [&taken](const FileRecord& record) { taken.push_back(record); };
    const RowRefusal refuse = [&refused](std::uint64_t row, const std::string& why) { refused.emplace_back(row, why); };
    ASSERT_TRUE(for_each_record(report, take, refuse));
    EXPECT_EQ(taken, kept);
    EXPECT_EQ(refused, refusals);

    // With no one to tell, the refusal fails the whole reading.
    taken.clear();
    // Records before the bad row have already been handed on when the reading fails, so a caller
    // must expect to have acted on some of them: here records[0], from row 2.
    const auto unheard = for_each_record(report, take);
    ASSERT_FALSE(unheard);
    EXPECT_EQ(unheard.error().message, "qv.xlsx 第 3 行: path 中含有 NUL 字符");
    EXPECT_EQ(taken, std::vector<FileRecord>{records[0]});

    // The same through another writer's shared strings, rows numbered by the sheet itself.
    const std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                             "<c r=\"C1\" t=\"s\"><v>2</v></c></row>"
                             "<row r=\"7\"><c r=\"A7\" t=\"s\"><v>3</v></c><c r=\"B7\" t=\"s\"><v>4</v></c>"
                             "<c r=\"C7\" t=\"s\"><v>5</v></c></row>"
                             "<row><c r=\"A8\" t=\"s\"><v>6</v></c><c r=\"B8\" t=\"s\"><v>4</v></c>"
                             "<c r=\"C8\" t=\"s\"><v>5</v></c></row>";
    // Cells point into the shared strings by index. Row 7 takes its path from index 3, where
    // _x0000_ reads as a NUL, and is reported as 7 although it is the second row in the sheet. The
    // last row has no number of its own and must still be read.
    testing::write_zip(report,
                       testing::workbook_parts({testing::sheet_xml(rows)},
                                               testing::shared_strings_xml({"path", "modified", "hash", "/a_x0000_b",
                                                                            "2024-01-01 00:00:00", "aa", "/fine"})));
    // refused still holds the two rows of the first reading, since the second was given no refuse.
    refused.clear();
    taken.clear();
    ASSERT_TRUE(for_each_record(report, take, refuse));
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].path, "/fine");
    EXPECT_EQ(refused, (std::vector<std::pair<std::uint64_t, std::string>>{{7, "path 中含有 NUL 字符"}}));
}

TEST_F(ReportFileTest, ZeroRecordsGiveTheHeaderAlone)
{
    ASSERT_TRUE(write_report(report, {}));
    const auto table = WorkbookReader().read(report);
    ASSERT_TRUE(table) << table.error().message;
    EXPECT_EQ(table->columns, header);
    EXPECT_TRUE(table->rows.empty());
}

// sheets is the expected count, records divided by rows_per_sheet and rounded up; the header row
// doesn't count towards the limit.
struct SheetSplit {
    int records;
    std::size_t rows_per_sheet;
    std::size_t sheets;
};

// The fixture already derives from Test, so just the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ReportSheetSplitTest : public ReportFileTest, public ::testing::WithParamInterface<SheetSplit> {};

TEST_P(ReportSheetSplitTest, FurtherSheetsEachCarryTheHeaderAndReadBackInOrder)
{
    const SheetSplit split = GetParam();
    const auto records = numbered_records(split.records);
    ASSERT_TRUE(write_report(report, records, split.rows_per_sheet));

    auto archive = XlsxArchive::open(report);
    ASSERT_TRUE(archive);
    const auto index = WorkbookIndex::load(**archive);
    ASSERT_TRUE(index);
    // Must stop the test on a mismatch, because the loop below indexes the parts by the expected
    // count.
    ASSERT_EQ(index->worksheet_parts().size(), split.sheets);
    const auto expected = rows_of(records);
    for (std::size_t sheet = 0; sheet < split.sheets; ++sheet) {
        SCOPED_TRACE(index->worksheet_parts()[sheet]);
        WorkbookTable alone;
        // An empty table is enough because the writer puts texts into the cells themselves.
        const SharedStringTable no_strings;
        WorksheetReader reader(**archive, no_strings, alone);
        ASSERT_TRUE(reader.read(index->worksheet_parts()[sheet]));
        EXPECT_EQ(alone.columns, header);
        // With 4 records and 3 to a sheet, the second sheet gets first = 3 and last = min(4, 6) =
        // 4, so one row.
        const std::size_t first = sheet * split.rows_per_sheet;
        const std::size_t last = std::min(expected.size(), first + split.rows_per_sheet);
        EXPECT_EQ(alone.rows, decltype(expected)(expected.begin() + first, expected.begin() + last));
    }

    const auto table = WorkbookReader().read(report);
    ASSERT_TRUE(table) << table.error().message;
    EXPECT_EQ(table->columns, header);
    EXPECT_EQ(table->rows, expected);
}

// The cases cover an exact fit, which must not open another sheet, one record too many, two full
// sheets, a partly filled last sheet, and one record to a sheet.
INSTANTIATE_TEST_SUITE_P(Limits, ReportSheetSplitTest,
                         ::testing::Values(SheetSplit{3, 3, 1}, SheetSplit{4, 3, 2}, SheetSplit{6, 3, 2},
                                           SheetSplit{8, 3, 3}, SheetSplit{5, 1, 5}));

TEST_F(ReportFileTest, ReplacesTheOldReportButNeverWhatItLinksTo)
{
    const std::string user_file = in_dir("user.txt");
    const auto records = numbered_records(3);

    // Each pass first removes the report left by the one before, since symlink and link fail on a
    // name that exists. On the first pass there is nothing to remove, and that failure is ignored.
    for (const char* kind : {"regular file", "symbolic link", "hard link"}) {
        SCOPED_TRACE(kind);
        ::unlink(report.c_str());
        put_file(user_file, "precious");
        const std::string how = kind;
        int made = 0;
        if (how == "regular file") put_file(report, "an older report");
        if (how == "symbolic link") made = ::symlink(user_file.c_str(), report.c_str());
        if (how == "hard link") made = ::link(user_file.c_str(), report.c_str());
        ASSERT_EQ(made, 0);

        ASSERT_TRUE(write_report(report, records));
        EXPECT_EQ(file_content(user_file), "precious");
        struct stat status {};
        // lstat doesn't follow links, so a symbolic link left in place would fail the check for a
        // regular file.
        ASSERT_EQ(::lstat(report.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        const auto table = WorkbookReader().read(report);
        ASSERT_TRUE(table) << table.error().message;
        EXPECT_EQ(table->rows, rows_of(records));
    }
}

TEST_F(ReportFileTest, AFolderInTheWayIsLeftWhole)
{
    ASSERT_EQ(::mkdir(report.c_str(), 0755), 0);
    put_file(report + "/inside.txt", "kept");

    const auto written = write_report(report, numbered_records(2));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "Is a directory");
    EXPECT_EQ(file_content(report + "/inside.txt"), "kept");
}

TEST_F(ReportFileTest, AFifoInTheWayIsLeftAloneWithoutBlocking)
{
    ASSERT_EQ(::mkfifo(report.c_str(), 0644), 0);

    // Opening a FIFO for writing normally waits for a reader, and there is none here, so a writer
    // that simply opened the path would hang the test.
    const auto written = write_report(report, numbered_records(2));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "Not a regular file");
    struct stat status {};
    ASSERT_EQ(::lstat(report.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(ReportFileTest, AMissingFolderFailsWithTheSystemText)
{
    const std::string nowhere = in_dir("missing/qv.xlsx");
    const auto written = write_report(nowhere, numbered_records(2));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "No such file or directory");
    // The failed write must not have created the folder either.
    EXPECT_FALSE(report_exists(in_dir("missing")));
}

TEST_F(ReportFileTest, ARecordThatCannotBeWrittenExactlyFailsBeforeTheOldReportIsTouched)
{
    // 0xC3 opens a two-byte sequence that "(" can't continue, and ED A0 80 encodes a surrogate,
    // which UTF-8 forbids. Single empty fields are allowed, but a record with none filled is
    // refused.
    const std::vector<std::pair<FileRecord, std::string>> cases = {
        {{"/bad\xC3(.txt", "2024-01-01 00:00:00", "2024-01-01 00:00:00", "aa"},
         "record 2, path: the text is not valid UTF-8"},
        {{"/a", "2024-01-01 00:00:00", "2024-01-01 00:00:00", "\xED\xA0\x80"},
         "record 2, hash: the text is not valid UTF-8"},
        {{"", "", "", ""}, "record 2 is empty"},
        {{std::string(40000, 'p'), "2024-01-01 00:00:00", "2024-01-01 00:00:00", "aa"},
         "record 2, path: String exceeds Excel's limit of 32,767 characters."},
    };
    for (const auto& [bad, message] : cases) {
        SCOPED_TRACE(message);
        put_file(report, "the older report");
        auto records = numbered_records(3);
        // The bad record sits behind a good one, so the old report survives only if all records
        // are checked before the file is touched. Messages count from 1, hence "record 2" for
        // index 1.
        records[1] = bad;

        const auto written = write_report(report, records);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message, message);
        EXPECT_EQ(file_content(report), "the older report");
    }
}

TEST_F(ReportFileTest, AFullDiskFailsAndLeavesNothingThatReadsAsAReport)
{
    const std::string small = in_dir("small");
    ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
    // Mounting needs privileges that an ordinary user lacks, so the test is skipped there instead
    // of failing.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    const std::string full = small + "/qv.xlsx";
    const auto written = write_report(full, numbered_records(5000));
    // Read while the file system is still mounted, or the read would fail merely because the path
    // is gone. The assertions wait until after the unmount, since a failing one returns at once
    // and would leave the mount behind.
    const auto read_back = WorkbookReader().read(full);
    ::umount(small.c_str());

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "No space left on device");
    EXPECT_FALSE(read_back);
}

TEST_F(ReportFileTest, PathExistsAndDelete)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const auto path = report_path();
    // The current folder belongs to the whole process, so it is restored before any further
    // assertion can end the test.
    QDir::setCurrent(previous);
    ASSERT_TRUE(path);
    // The canonical path is compared because the temporary folder may be reached through a
    // symbolic link, which the system resolves when it reports the current folder.
    EXPECT_EQ(*path, QDir(dir.path()).canonicalPath().toStdString() + "/qv.xlsx");

    // Deleted as the cleaning run deletes the report it read: the very file opened, and only a file.
    const auto delete_report = [](const std::string& path) -> Expected<void> {
        platform::PinnedFile file;
        if (const Expected<void> opened = file.open(path); !opened) return opened;
        return file.remove();
    };
    EXPECT_FALSE(report_exists(report));
    const auto missing = delete_report(report);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");

    ASSERT_TRUE(write_report(report, {}));
    EXPECT_TRUE(report_exists(report));
    ASSERT_TRUE(delete_report(report));
    EXPECT_FALSE(report_exists(report));

    ASSERT_EQ(::mkdir(report.c_str(), 0755), 0);
    // report_exists is true for a folder as well, so a true answer doesn't mean that the report
    // can be deleted or read.
    EXPECT_TRUE(report_exists(report));
    EXPECT_FALSE(delete_report(report));
    EXPECT_TRUE(report_exists(report));
}

}  // namespace
}  // namespace velkaro::report
