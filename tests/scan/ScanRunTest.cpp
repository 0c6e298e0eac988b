// Whole scans without a window: a table of trees, each checked for its counts, its log
// lines in order, the calls of the count and progress callbacks, and the report on disk.
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "report/ReportFile.h"
#include "scan/ScanRun.h"
#include "tests/support/TempFolder.h"

using velkaro::scan::ScanRun;
using velkaro::test::TempFolder;
using velkaro::test::write_file;

namespace {

void make_folder(const std::string& path)
{
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}

void make_link(const std::string& target, const std::string& link)
{
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

// While it lives, this thread opens files as the user nobody, without root's right to
// read any folder; threads started meanwhile inherit that. Root cannot be refused a
// listing otherwise.
class FilesAsNobody {
public:
    FilesAsNobody() : previous_(::setfsuid(nobody)) { active_ = ::setfsuid(nobody) == nobody; }
    ~FilesAsNobody() { ::setfsuid(previous_); }
    bool active() const { return active_; }

private:
    static constexpr uid_t nobody = 65534;
    int previous_;
    bool active_ = false;
};

struct TreeCase {
    const char* name;
    void (*build)(const std::string& tree);
    std::size_t found;     // files of the counting walk
    std::size_t records;   // files fingerprinted
    bool report_writable;  // else a folder stands where the report goes
    bool walk_as_nobody = false;
};

void empty_tree(const std::string& tree)
{
    make_folder(tree + "/empty");
    make_folder(tree + "/empty/too");
}

void more_files_than_workers(const std::string& tree)
{
    for (int i = 0; i < 3 * ScanRun::worker_count + 5; ++i) {
        write_file(tree + "/f" + std::to_string(i), std::to_string(i % 7));
    }
}

// Enough folders for the counting walk's threads to share them out.
void folders_in_folders(const std::string& tree)
{
    write_file(tree + "/top.txt", "top");
    std::vector<std::string> level{tree};
    for (int depth = 0; depth < 3; ++depth) {
        std::vector<std::string> next;
        for (const auto& folder : level) {
            for (int i = 0; i < 4; ++i) {
                const std::string sub = folder + "/d" + std::to_string(i);
                make_folder(sub);
                write_file(sub + "/a", sub);
                write_file(sub + "/b", "same");
                next.push_back(sub);
            }
        }
        level = std::move(next);
    }
}

void every_fingerprint_failing(const std::string& tree)
{
    for (const char* name : {"/p1", "/p2", "/p3"}) ASSERT_EQ(::mkfifo((tree + name).c_str(), 0600), 0);
    make_link(tree + "/nowhere", tree + "/dangling");
}

void unreadable_subfolder(const std::string& tree)
{
    write_file(tree + "/a.txt", "a");
    make_folder(tree + "/open");
    write_file(tree + "/open/b.txt", "b");
    make_folder(tree + "/closed");
    write_file(tree + "/closed/hidden.txt", "hidden");
    ASSERT_EQ(::chmod((tree + "/closed").c_str(), 0), 0);
}

void loop_of_folder_links(const std::string& tree)
{
    make_folder(tree + "/a");
    write_file(tree + "/a/x.txt", "x");
    make_link("..", tree + "/a/up");
    make_link(tree + "/a", tree + "/b");
    make_link(tree + "/c", tree + "/c");  // a link to itself counts as a file and fails
}

void report_in_the_way(const std::string& tree)
{
    write_file(tree + "/a.txt", "a");
    write_file(tree + "/b.txt", "b");
}

class ScanRunTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ScanRunTest, CountsLogsAndReport)
{
    const TreeCase& tree_case = GetParam();
    TempFolder tmp;
    const std::string tree = tmp / "tree";
    make_folder(tree);
    tree_case.build(tree);
    if (HasFatalFailure()) return;
    const std::string report = tmp / "qv.xlsx";
    if (!tree_case.report_writable) make_folder(report);

    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::size_t> counts;
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    ScanRun run(
        tree,
        [&](const std::string& text) {
            const std::lock_guard<std::mutex> lock(mutex);
            log.push_back(text);
        },
        [&](std::size_t completed) { counts.push_back(completed); },
        [&](std::size_t done, std::size_t found) { progress.emplace_back(done, found); }, report);
    if (tree_case.walk_as_nobody) {
        const FilesAsNobody as_nobody;
        if (!as_nobody.active()) GTEST_SKIP() << "this thread cannot take another user's file access";
        run.start();
    } else {
        run.start();
    }
    // The report is written with the test's own rights: nobody may not write here.
    const velkaro::Expected<void> saved = run.finish();

    EXPECT_EQ(run.files_found(), tree_case.found);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "[温馨提示] 发现总共 " + std::to_string(tree_case.found) + " 个文件\n");
    EXPECT_EQ(log[1], "[温馨提示] 开始扫描文件...\n");
    const std::size_t failures =
        static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const std::string& line) {
            return line.rfind("[ERROR] Error processing ", 0) == 0;
        }));
    EXPECT_EQ(failures, tree_case.found - tree_case.records);

    std::vector<std::size_t> expected_counts(tree_case.records);
    for (std::size_t i = 0; i < expected_counts.size(); ++i) expected_counts[i] = i + 1;
    EXPECT_EQ(counts, expected_counts);
    ASSERT_EQ(progress.size(), tree_case.found);
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i], std::make_pair(i + 1, tree_case.found));
    }

    const std::string end_of_scan = "[温馨提示] 扫描完成，共处理 " + std::to_string(tree_case.records) + " 个文件\n";
    if (tree_case.report_writable) {
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(log[log.size() - 2], end_of_scan);
        EXPECT_EQ(log.back(), "[温馨提示] 数据已保存到 qv.xlsx\n");
        const auto table = velkaro::report::read_report(report);
        ASSERT_TRUE(table) << table.error().message;
        EXPECT_EQ(table->rows.size(), tree_case.records);
    } else {
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message.rfind("无法保存 qv.xlsx: ", 0), 0u) << saved.error().message;
        EXPECT_EQ(log.back(), end_of_scan);
        EXPECT_TRUE(std::filesystem::is_directory(report));
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, ScanRunTest,
                         ::testing::Values(TreeCase{"EmptyTree", empty_tree, 0, 0, true},
                                           TreeCase{"MoreFilesThanWorkers", more_files_than_workers,
                                                    3 * ScanRun::worker_count + 5, 3 * ScanRun::worker_count + 5, true},
                                           TreeCase{"FoldersInFolders", folders_in_folders, 169, 169, true},
                                           TreeCase{"EveryFingerprintFailing", every_fingerprint_failing, 4, 0, true},
                                           TreeCase{"UnreadableSubfolder", unreadable_subfolder, 2, 2, true, true},
                                           TreeCase{"LoopOfFolderLinks", loop_of_folder_links, 2, 1, true},
                                           TreeCase{"ReportCannotBeWritten", report_in_the_way, 2, 2, false}),
                         [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

}  // namespace
