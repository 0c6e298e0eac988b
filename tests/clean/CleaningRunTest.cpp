#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "CleaningRun.h"
#include "FileRecord.h"
#include "ReportFile.h"

namespace fs = std::filesystem;
using velkaro::CleaningRun;
using velkaro::Expected;
using velkaro::FileRecord;

namespace {

const std::string start_line = "[温馨提示] 开始执行自动清除...\n";
const std::string deleted_line = "[温馨提示] 已删除临时文件 qv.xlsx\n";
const std::string ended_status = "清理已结束";

std::string L(const std::string& text) { return "log: " + text; }
std::string S(const std::string& text) { return "status: " + text; }
std::string progress(int done, int total)
{
    return S("正在处理重复文件... " + std::to_string(done) + "/" + std::to_string(total));
}
std::string summary(int processed)
{
    return L("\n[温馨提示] 清理工作结束。共处理 " + std::to_string(processed) + " 个重复文件。\n");
}
std::string moved(const std::string& src, const std::string& dest)
{
    return L("[温馨提示] '" + src + "' -> '" + dest + "'\n");
}

// An expected text may hold "{error}" where the system's own description of a failure
// goes: any non-empty text on the same line.
void expect_texts(const std::vector<std::string>& actual, const std::vector<std::string>& expected)
{
    ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::size_t hole = expected[i].find("{error}");
        if (hole == std::string::npos) {
            EXPECT_EQ(actual[i], expected[i]) << "text " << i;
            continue;
        }
        const std::string before = expected[i].substr(0, hole);
        const std::string after = expected[i].substr(hole + 7);
        const bool fits = actual[i].size() > before.size() + after.size()
            && actual[i].compare(0, before.size(), before) == 0
            && actual[i].compare(actual[i].size() - after.size(), after.size(), after) == 0;
        EXPECT_TRUE(fits) << "text " << i << ": " << actual[i] << "\nexpected: " << expected[i];
        if (fits) {
            const std::string error = actual[i].substr(before.size(), actual[i].size() - before.size() - after.size());
            EXPECT_EQ(error.find('\n'), std::string::npos) << "text " << i;
        }
    }
}

class CleaningRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("velkaro-cleaning-" + std::to_string(random()));
        fs::create_directories(root_);
        report_path_ = path("qv.xlsx");
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string path(const std::string& relative) const { return (root_ / relative).string(); }
    std::string bak(const std::string& name) const { return path("bak/" + name); }

    void write_file(const std::string& relative, const std::string& content) const
    {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << content;
    }
    std::string read_file(const std::string& relative) const
    {
        std::ifstream in(root_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& relative) const { return fs::exists(fs::symlink_status(root_ / relative)); }

    FileRecord record(const std::string& relative, const std::string& hash,
                      const std::string& modified = "2024-05-01 12:00:00") const
    {
        return FileRecord{path(relative), "2024-01-01 08:00:00", modified, hash};
    }
    void write_report(const std::vector<FileRecord>& records) const
    {
        ASSERT_TRUE(velkaro::report::write_report(report_path_, records));
    }

    Expected<void> run_cleaning(std::function<void(const std::string&)> on_status = {})
    {
        CleaningRun run(
            report_path_, [this](const std::string& text) { texts_.push_back(L(text)); },
            [this, on_status](const std::string& text) {
                texts_.push_back(S(text));
                if (on_status) on_status(text);
            },
            root_.string());
        return run.run();
    }

    fs::path root_;
    std::string report_path_;
    std::vector<std::string> texts_;
};

TEST_F(CleaningRunTest, ReportWithoutDuplicatesOnlyDeletesTheReport)
{
    write_file("src/a.txt", "a");
    write_file("src/b.txt", "b");
    write_report({record("src/a.txt", "h1"), record("src/b.txt", "h2")});

    ASSERT_TRUE(run_cleaning());

    expect_texts(texts_, {L(start_line), progress(0, 0), L(deleted_line), S(ended_status), summary(0)});
    EXPECT_FALSE(exists("bak"));
    EXPECT_FALSE(exists("qv.xlsx"));
    EXPECT_TRUE(exists("src/a.txt"));
    EXPECT_TRUE(exists("src/b.txt"));
}

TEST_F(CleaningRunTest, TwoGroupsShareOneBackupFolderCreatedOnce)
{
    write_file("src/a.txt", "A");
    write_file("src/copy/a.txt", "A-copy");
    write_file("src/b.txt", "B");
    write_file("src/x/b.txt", "B-x");
    write_file("src/yy/b.txt", "B-yy");
    write_report({record("src/copy/a.txt", "ha"), record("src/a.txt", "ha"), record("src/b.txt", "hb"),
                  record("src/yy/b.txt", "hb"), record("src/x/b.txt", "hb")});

    ASSERT_TRUE(run_cleaning());

    expect_texts(texts_, {L(start_line), progress(0, 3), L("[温馨提示] 创建备份目录: " + path("bak") + "\n"),
                          moved(path("src/copy/a.txt"), bak("a.txt")), progress(1, 3),
                          moved(path("src/x/b.txt"), bak("b.txt")), progress(2, 3),
                          moved(path("src/yy/b.txt"), bak("b_1.txt")), progress(3, 3), L(deleted_line),
                          S(ended_status), summary(3)});
    EXPECT_EQ(read_file("bak/a.txt"), "A-copy");
    EXPECT_EQ(read_file("bak/b.txt"), "B-x");
    EXPECT_EQ(read_file("bak/b_1.txt"), "B-yy");
    EXPECT_EQ(read_file("src/a.txt"), "A");
    EXPECT_EQ(read_file("src/b.txt"), "B");
    EXPECT_FALSE(exists("src/copy/a.txt"));
    EXPECT_FALSE(exists("src/x/b.txt"));
    EXPECT_FALSE(exists("src/yy/b.txt"));
    EXPECT_FALSE(exists("qv.xlsx"));
}

TEST_F(CleaningRunTest, ExistingBackupFolderIsUsedAndItsNamesKept)
{
    write_file("bak/a.txt", "earlier a");
    write_file("bak/a_2.txt", "earlier a_2");
    write_file("src/a.txt", "kept");
    write_file("src/1/a.txt", "one");
    write_file("src/2/a.txt", "two");
    write_report({record("src/1/a.txt", "h", "2024-01-02 00:00:00"), record("src/2/a.txt", "h", "2024-01-01 00:00:00"),
                  record("src/a.txt", "h")});

    ASSERT_TRUE(run_cleaning());

    expect_texts(texts_, {L(start_line), progress(0, 2), moved(path("src/1/a.txt"), bak("a_1.txt")), progress(1, 2),
                          moved(path("src/2/a.txt"), bak("a_3.txt")), progress(2, 2), L(deleted_line),
                          S(ended_status), summary(2)});
    EXPECT_EQ(read_file("bak/a.txt"), "earlier a");
    EXPECT_EQ(read_file("bak/a_2.txt"), "earlier a_2");
    EXPECT_EQ(read_file("bak/a_1.txt"), "one");
    EXPECT_EQ(read_file("bak/a_3.txt"), "two");
    EXPECT_EQ(read_file("src/a.txt"), "kept");
}

TEST_F(CleaningRunTest, VanishedDuplicateIsLoggedAndNotCounted)
{
    write_file("src/k.txt", "kept");
    write_file("src/d1/k.txt", "copy");
    write_report({record("src/k.txt", "h"), record("src/d22/k.txt", "h"), record("src/d1/k.txt", "h")});

    ASSERT_TRUE(run_cleaning());

    expect_texts(texts_, {L(start_line), progress(0, 2), L("[温馨提示] 创建备份目录: " + path("bak") + "\n"),
                          moved(path("src/d1/k.txt"), bak("k.txt")), progress(1, 2),
                          L("[错误提醒] 移动失败 '" + path("src/d22/k.txt") + "': {error}\n"), L(deleted_line),
                          S(ended_status), summary(1)});
    EXPECT_EQ(read_file("bak/k.txt"), "copy");
    EXPECT_FALSE(exists("bak/k_1.txt"));
}

// A hard link or a symbolic link to the kept file is that file; so is the target of a kept
// link, which must stay or the kept path would dangle.
TEST_F(CleaningRunTest, LinksToTheKeptFileAreSkipped)
{
    write_file("src/k.txt", "kept");
    fs::create_directories(root_ / "src/hard");
    fs::create_hard_link(root_ / "src/k.txt", root_ / "src/hard/k.txt");
    fs::create_directories(root_ / "src/soft");
    fs::create_symlink(root_ / "src/k.txt", root_ / "src/soft/k.txt");
    write_file("src/target/l.txt", "link target");
    fs::create_symlink(root_ / "src/target/l.txt", root_ / "src/l.txt");
    write_report({record("src/soft/k.txt", "hk", "2024-01-01 00:00:00"), record("src/k.txt", "hk"),
                  record("src/hard/k.txt", "hk", "2024-01-02 00:00:00"), record("src/target/l.txt", "hl"),
                  record("src/l.txt", "hl")});

    ASSERT_TRUE(run_cleaning());

    const auto skipped = [this](const std::string& src, const std::string& keep) {
        return L("[温馨提示] 跳过 '" + path(src) + "': 与保留的文件 '" + path(keep) + "' 是同一个文件\n");
    };
    expect_texts(texts_, {L(start_line), progress(0, 3), L("[温馨提示] 创建备份目录: " + path("bak") + "\n"),
                          skipped("src/hard/k.txt", "src/k.txt"), skipped("src/soft/k.txt", "src/k.txt"),
                          skipped("src/target/l.txt", "src/l.txt"), L(deleted_line), S(ended_status), summary(0)});
    EXPECT_TRUE(fs::is_empty(root_ / "bak"));
    EXPECT_EQ(read_file("src/hard/k.txt"), "kept");
    EXPECT_EQ(read_file("src/soft/k.txt"), "kept");
    EXPECT_EQ(read_file("src/l.txt"), "link target");
}

TEST_F(CleaningRunTest, BackupFolderThatCannotBeCreatedLeavesItsGroupsInPlace)
{
    write_file("bak", "a file in the way");
    write_file("src/a.txt", "a");
    write_file("src/1/a.txt", "a");
    write_file("src/b.txt", "b");
    write_file("src/1/b.txt", "b");
    write_report({record("src/a.txt", "ha"), record("src/1/a.txt", "ha"), record("src/b.txt", "hb"),
                  record("src/1/b.txt", "hb")});

    ASSERT_TRUE(run_cleaning());

    const std::string refused = L("[错误提醒] 无法创建备份目录 '" + path("bak") + "': {error}\n");
    expect_texts(texts_, {L(start_line), progress(0, 2), refused, refused, L(deleted_line), S(ended_status),
                          summary(0)});
    EXPECT_EQ(read_file("bak"), "a file in the way");
    EXPECT_TRUE(exists("src/1/a.txt"));
    EXPECT_TRUE(exists("src/1/b.txt"));
    EXPECT_FALSE(exists("qv.xlsx"));
}

TEST_F(CleaningRunTest, ReportThatCannotBeDeletedIsNoticedAndTheRunEnds)
{
    write_file("src/a.txt", "a");
    write_file("src/1/a.txt", "a");
    write_report({record("src/a.txt", "h"), record("src/1/a.txt", "h")});

    // Something else takes the report's name while the run is under way.
    ASSERT_TRUE(run_cleaning([this](const std::string&) {
        if (fs::is_regular_file(report_path_)) {
            fs::remove(report_path_);
            fs::create_directory(report_path_);
        }
    }));

    expect_texts(texts_, {L(start_line), progress(0, 1), L("[温馨提示] 创建备份目录: " + path("bak") + "\n"),
                          moved(path("src/1/a.txt"), bak("a.txt")), progress(1, 1),
                          L("[温馨提示] 删除 qv.xlsx 失败: {error}\n"), S(ended_status), summary(1)});
    EXPECT_TRUE(fs::is_directory(report_path_));
}

void write_garbage(const std::string& path)
{
    const char bytes[] = "PK\x03\x04 not really a workbook \xff\xfe";
    std::ofstream(path, std::ios::binary) << std::string(bytes, sizeof bytes - 1);
}

void write_workbook(const std::string& path, const std::vector<const char*>& header)
{
    lxw_workbook* workbook = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    for (std::size_t column = 0; column < header.size(); ++column) {
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(column), header[column], nullptr);
        worksheet_write_string(sheet, 1, static_cast<lxw_col_t>(column), "x", nullptr);
        worksheet_write_string(sheet, 2, static_cast<lxw_col_t>(column), "x", nullptr);
    }
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);
}

struct BadReportCase {
    std::string name;
    std::function<void(const std::string& path)> write;
    std::string error;  // "{error}" stands for the reader's own description
};

void PrintTo(const BadReportCase& c, std::ostream* out) { *out << c.name; }

class BadReport : public CleaningRunTest, public ::testing::WithParamInterface<BadReportCase> {};

TEST_P(BadReport, StopsAfterTheStartLineKeepingEverything)
{
    write_file("src/a.txt", "a");
    write_file("src/1/a.txt", "a");
    GetParam().write(report_path_);
    const std::string report_before = read_file("qv.xlsx");

    const Expected<void> result = run_cleaning();

    ASSERT_FALSE(result);
    expect_texts({result.error().message}, {GetParam().error});
    expect_texts(texts_, {L(start_line)});
    EXPECT_EQ(read_file("qv.xlsx"), report_before);
    EXPECT_FALSE(exists("bak"));
    EXPECT_TRUE(exists("src/1/a.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    CleaningRun, BadReport,
    ::testing::Values(
        BadReportCase{"Garbage", write_garbage, "qv.xlsx 无法读取: {error}"},
        BadReportCase{"NoHashColumn",
                      [](const std::string& path) { write_workbook(path, {"path", "created", "modified"}); },
                      "qv.xlsx 缺少列: hash"},
        BadReportCase{"NoPathNorModifiedColumn",
                      [](const std::string& path) { write_workbook(path, {"created", "hash"}); },
                      "qv.xlsx 缺少列: path, modified"}),
    [](const ::testing::TestParamInfo<BadReportCase>& info) { return info.param.name; });

}  // namespace
