// Restoring from a cleaning run's journal: files go back with their times and missing
// folders, and every way a line can be unsafe or unreadable is refused on its own while
// the rest of the journal goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clean/JournalRestore.h"
#include "tests/support/TempFolder.h"

using velkaro::clean::JournalRestore;
using velkaro::test::read_file;
using velkaro::test::TempFolder;
using velkaro::test::write_file;

namespace {

const std::string alpha_sha1 = "be76331b95dfc399cd776d2fc68021e0db03cc4f";
const std::string beta_sha1 = "a295e0bdde1938d1fbfd343e5a3e569e868e1465";

std::string journal_line(const std::string& from, const std::string& to, long long size, const std::string& sha1)
{
    return R"({"from":")" + from + R"(","to":")" + to + R"(","size":)" + std::to_string(size) + R"(,"sha1":")"
        + sha1 + R"(","modified":"2021-06-15 08:30:00","mtime":1623717000,"mtime_nsec":250000000})";
}

struct Outcome {
    velkaro::Expected<JournalRestore::Summary> summary = velkaro::make_error("not run");
    std::vector<std::string> log;
    std::string last_status;
};

Outcome restore(const std::string& journal)
{
    Outcome outcome;
    JournalRestore run(
        journal, [&outcome](const std::string& text) { outcome.log.push_back(text); },
        [&outcome](const std::string& text) { outcome.last_status = text; });
    outcome.summary = run.run();
    return outcome;
}

bool logged(const Outcome& outcome, const std::string& text)
{
    for (const std::string& line : outcome.log) {
        if (line == text) return true;
    }
    return false;
}

struct timespec modified_time(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mtim;
}

}  // namespace

TEST(JournalRestoreTest, MovesBackWithTimesAndFoldersAndASecondRunChangesNothing)
{
    TempFolder tmp;
    const std::string bak = tmp / "bak";
    ASSERT_EQ(::mkdir(bak.c_str(), 0755), 0);
    write_file(bak + "/a.txt", "alpha");
    write_file(bak + "/猫_1.jpg", "beta");
    const struct timespec times[2] = {{1600000000, 0}, {1623717000, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (bak + "/a.txt").c_str(), times, 0), 0);
    const std::string from_a = tmp / "tree/gone/deeper/a.txt";
    const std::string from_cat = tmp / "tree/照片/猫.jpg";
    const std::string journal = tmp / "velkaro-moves-20240301-101010.jsonl";
    write_file(journal, journal_line(from_a, bak + "/a.txt", 5, alpha_sha1) + "\n"
                            + journal_line(from_cat, bak + "/猫_1.jpg", 4, beta_sha1) + "\n");

    const Outcome first = restore(journal);
    ASSERT_TRUE(first.summary) << first.summary.error().message;
    EXPECT_EQ(first.summary->restored, 2u);
    EXPECT_EQ(first.summary->refused, 0u);
    EXPECT_EQ(read_file(from_a), "alpha");
    EXPECT_EQ(read_file(from_cat), "beta");
    EXPECT_NE(::access((bak + "/a.txt").c_str(), F_OK), 0);
    const struct timespec kept = modified_time(from_a);
    EXPECT_EQ(kept.tv_sec, 1623717000);
    EXPECT_EQ(kept.tv_nsec, 250000000);
    EXPECT_TRUE(logged(first, "[温馨提示] 创建目录: " + tmp / "tree/gone/deeper" + "\n"));
    EXPECT_TRUE(logged(first, "[温馨提示] 已恢复 '" + bak + "/猫_1.jpg' -> '" + from_cat + "'\n"));
    EXPECT_EQ(first.log.back(), "\n[温馨提示] 恢复结束。共恢复 2 个文件，0 个未恢复。\n");
    EXPECT_EQ(first.last_status, "恢复已结束");

    // Now every original path is taken and every backup is gone: both are refused.
    write_file(bak + "/a.txt", "alpha");  // a new file under the old backup name stays put
    const Outcome second = restore(journal);
    ASSERT_TRUE(second.summary);
    EXPECT_EQ(second.summary->restored, 0u);
    EXPECT_EQ(second.summary->refused, 2u);
    EXPECT_TRUE(logged(second, "[错误提醒] 未恢复 '" + from_a + "': 原路径已被占用\n"));
    EXPECT_EQ(read_file(from_a), "alpha");
    EXPECT_EQ(read_file(bak + "/a.txt"), "alpha");
    EXPECT_EQ(read_file(from_cat), "beta");
}

// One faulty line first, then a good one: the faulty line is refused with its reason,
// touches nothing, and the good line is restored all the same.
struct RefusalCase {
    const char* name;
    // Writes what the case needs below tmp and gives the journal's first line.
    std::string (*prepare)(const TempFolder& tmp);
    const char* expected;  // a part of the refusal line
};

std::string occupied_original(const TempFolder& tmp)
{
    write_file(tmp / "tree/a.txt", "someone else's");
    write_file(tmp / "bak/a.txt", "alpha");
    return journal_line(tmp / "tree/a.txt", tmp / "bak/a.txt", 5, alpha_sha1);
}
std::string changed_backup(const TempFolder& tmp)
{
    write_file(tmp / "bak/a.txt", "alphA");  // same size, other content
    return journal_line(tmp / "tree/a.txt", tmp / "bak/a.txt", 5, alpha_sha1);
}
std::string grown_backup(const TempFolder& tmp)
{
    write_file(tmp / "bak/a.txt", "alpha!");
    return journal_line(tmp / "tree/a.txt", tmp / "bak/a.txt", 5, alpha_sha1);
}
std::string vanished_backup(const TempFolder& tmp)
{
    return journal_line(tmp / "tree/a.txt", tmp / "bak/a.txt", 5, alpha_sha1);
}
std::string folder_as_backup(const TempFolder& tmp)
{
    ::mkdir((tmp / "bak/a.txt").c_str(), 0755);
    return journal_line(tmp / "tree/a.txt", tmp / "bak/a.txt", 5, alpha_sha1);
}
std::string parent_is_a_file(const TempFolder& tmp)
{
    write_file(tmp / "tree/blocker", "a file where a folder should be");
    write_file(tmp / "bak/a.txt", "alpha");
    return journal_line(tmp / "tree/blocker/a.txt", tmp / "bak/a.txt", 5, alpha_sha1);
}
std::string not_json(const TempFolder&) { return R"({"from": "/x", "to": )"; }
std::string missing_fields(const TempFolder& tmp)
{
    write_file(tmp / "bak/a.txt", "alpha");
    return R"({"from":")" + tmp / "tree/a.txt" + R"(","to":")" + tmp / "bak/a.txt" + R"(","size":5})";
}
std::string upper_case_digest(const TempFolder& tmp)
{
    write_file(tmp / "bak/a.txt", "alpha");
    return journal_line(tmp / "tree/a.txt", tmp / "bak/a.txt", 5, "BE76331B95DFC399CD776D2FC68021E0DB03CC4F");
}
std::string fractional_size(const TempFolder& tmp)
{
    write_file(tmp / "bak/a.txt", "alpha");
    std::string line = journal_line(tmp / "tree/a.txt", tmp / "bak/a.txt", 5, alpha_sha1);
    line.replace(line.find("\"size\":5"), 8, "\"size\":5.5");
    return line;
}

class JournalRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(JournalRefusalTest, RefusesThatLineAndGoesOn)
{
    TempFolder tmp;
    ASSERT_EQ(::mkdir((tmp / "bak").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tmp / "tree").c_str(), 0755), 0);
    const std::string faulty = GetParam().prepare(tmp);
    write_file(tmp / "bak/b.txt", "beta");
    const std::string journal = tmp / "journal.jsonl";
    write_file(journal, faulty + "\n\n" + journal_line(tmp / "tree/b.txt", tmp / "bak/b.txt", 4, beta_sha1));
    const bool backup_is_file = std::filesystem::is_regular_file(tmp.fs() / "bak/a.txt");
    const std::string bak_before = backup_is_file ? read_file(tmp / "bak/a.txt") : "";

    const Outcome outcome = restore(journal);
    ASSERT_TRUE(outcome.summary);
    EXPECT_EQ(outcome.summary->restored, 1u);
    EXPECT_EQ(outcome.summary->refused, 1u);
    EXPECT_EQ(read_file(tmp / "tree/b.txt"), "beta");
    int refusals = 0;
    for (const std::string& line : outcome.log) {
        if (line.rfind("[错误提醒] ", 0) != 0) continue;
        ++refusals;
        EXPECT_NE(line.find(GetParam().expected), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
    }
    EXPECT_EQ(refusals, 1);
    // Nothing of the faulty line moved: its backup is as it was.
    if (backup_is_file) {
        EXPECT_EQ(read_file(tmp / "bak/a.txt"), bak_before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalRefusalTest,
    ::testing::Values(RefusalCase{"OccupiedOriginal", occupied_original, "': 原路径已被占用"},
                      RefusalCase{"ChangedBackup", changed_backup, "已被改动"},
                      RefusalCase{"GrownBackup", grown_backup, "已被改动"},
                      RefusalCase{"VanishedBackup", vanished_backup, "已不存在"},
                      RefusalCase{"FolderAsBackup", folder_as_backup, "无法读取"},
                      RefusalCase{"ParentIsAFile", parent_is_a_file, "无法创建目录"},
                      RefusalCase{"NotJson", not_json, "第 1 行无法识别: 不是有效的 JSON"},
                      RefusalCase{"MissingFields", missing_fields, "第 1 行无法识别: 缺少字段或字段无效: sha1, modified, mtime, mtime_nsec"},
                      RefusalCase{"UpperCaseDigest", upper_case_digest, "第 1 行无法识别: 缺少字段或字段无效: sha1"},
                      RefusalCase{"FractionalSize", fractional_size, "第 1 行无法识别: 缺少字段或字段无效: size"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(JournalRestoreTest, JournalThatCannotBeReadIsOneError)
{
    TempFolder tmp;
    ASSERT_EQ(::mkdir((tmp / "a-folder.jsonl").c_str(), 0755), 0);
    for (const std::string& journal : {tmp / "missing.jsonl", tmp / "a-folder.jsonl"}) {
        const Outcome outcome = restore(journal);
        ASSERT_FALSE(outcome.summary) << journal;
        EXPECT_EQ(outcome.summary.error().message.rfind("无法读取 " + journal + ": ", 0), 0u)
            << outcome.summary.error().message;
        EXPECT_TRUE(outcome.log.empty());
    }
}
