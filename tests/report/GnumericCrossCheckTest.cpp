// Our workbooks against Gnumeric's ssconvert, a third implementation of the format: every
// cell of what we write must land in its own column there, and the workbook Gnumeric writes
// from it must give the same records here. Gnumeric places a cell only by its reference,
// so a row whose later cells carry none reads there as its first column alone.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "report/ReportFile.h"

namespace velkaro::report {
namespace {

// The fields of a CSV text as RFC 4180 has them: quoted fields may hold commas, line
// breaks and doubled quotes.
std::vector<std::vector<std::string>> parse_csv(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    bool field_started = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = field_started = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
            field_started = true;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            field_started = false;
        } else {
            field += c;
            field_started = true;
        }
    }
    if (field_started || !field.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

class GnumericCrossCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ssconvert = QStandardPaths::findExecutable("ssconvert");
        if (ssconvert.isEmpty()) GTEST_SKIP() << "ssconvert (Debian package gnumeric) is not installed";
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("home"));
    }

    // Empty when ssconvert converted from into to; otherwise what went wrong.
    std::string convert(const QString& from, const QString& to)
    {
        QProcess process;
        // Gnumeric keeps its settings under HOME and talks to a session bus where one is
        // set: both stay inside the test's own folder.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", dir.filePath("home"));
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.remove("DISPLAY");
        process.setProcessEnvironment(environment);
        process.start(ssconvert, {from, to});
        if (!process.waitForFinished(120000)) return "ssconvert did not finish";
        // It prints GTK and GLib warnings even when it succeeds: only its status counts.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !QFile::exists(to)) {
            return "ssconvert " + from.toStdString() + " " + to.toStdString()
                   + " failed: " + process.readAllStandardError().toStdString();
        }
        return {};
    }

    QTemporaryDir dir;
    QString ssconvert;
};

TEST_F(GnumericCrossCheckTest, EveryCellOfOurReportLandsInItsColumnAndComesBackAsWritten)
{
    const std::vector<FileRecord> records = {
        {"/home/用户/照片/杭州 西湖/IMG_0001.jpg", "2024-03-05 07:08:09", "2024-03-05 07:08:10",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709", "1709593690123456789"},
        {"/srv/with spaces/  two  spaces .txt", "2001-01-01 00:00:00", "2002-02-02 02:02:02",
         "1234567890123456789012345678901234567890", "-9223372036854775808000000000"},
        {"/q/\"double\" 'single', comma.txt", "2003-03-03 03:03:03", "2004-04-04 04:04:04",
         "0000000000000000000000000000000000000e10"},
        {"/m/a &amp; <b> & > <.txt", "2005-05-05 05:05:05", "2006-06-06 06:06:06",
         "ffffffffffffffffffffffffffffffffffffffff"},
        {"=SUM(1,2)", "2007-07-07 07:07:07", "2008-08-08 08:08:08", "0123456789abcdef0123456789abcdef01234567"},
        {"=/leading/equals 😀.txt", "", "2009-09-09 09:09:09", "1111111111111111111111111111111111111111"},
    };
    const QString report = dir.filePath("qv.xlsx");
    ASSERT_TRUE(write_report(report.toStdString(), records));

    const QString csv = dir.filePath("seen.csv");
    ASSERT_EQ(convert(report, csv), "");
    QFile csv_file(csv);
    ASSERT_TRUE(csv_file.open(QIODevice::ReadOnly));
    const auto rows = parse_csv(csv_file.readAll().toStdString());
    ASSERT_EQ(rows.size(), records.size() + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"path", "created", "modified", "hash", "modified_ns"}));
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i].path);
        const FileRecord& record = records[i];
        EXPECT_EQ(rows[i + 1], (std::vector<std::string>{record.path, record.created, record.modified, record.hash,
                                                         record.modified_ns}));
    }

    // Gnumeric's own workbook of the same table: shared strings where we write inline ones.
    const QString again = dir.filePath("again.xlsx");
    ASSERT_EQ(convert(report, again), "");
    std::vector<FileRecord> streamed;
    ASSERT_TRUE(for_each_record(again.toStdString(), [&streamed](const FileRecord& r) { streamed.push_back(r); }));
    EXPECT_EQ(streamed, records);
}

}  // namespace
}  // namespace velkaro::report
