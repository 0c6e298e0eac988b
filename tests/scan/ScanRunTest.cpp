// Whole scans without a window: a table of trees, each checked for its counts, its
// events in order, the calls of the count and progress callbacks, and the report on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <cstdlib>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "clean/DuplicateSelector.h"
#include "report/xlsx/read/WorkbookReader.h"
#include "scan/ScanRun.h"
#include "tests/support/BytesRead.h"
#include "tests/support/TempFolder.h"

using velkaro::FileRecord;
using velkaro::scan::ScanEvent;
using velkaro::scan::ScanRun;
using velkaro::test::TempFolder;
using velkaro::test::bytes_read_so_far;
using velkaro::test::write_file;

namespace velkaro::scan {

void PrintTo(const ScanEvent& event, std::ostream* out)
{
    *out << "{kind " << static_cast<int>(event.kind) << ", path '" << event.path << "', count " << event.count
         << ", detail '" << event.detail << "'}";
}

}  // namespace velkaro::scan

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
    // Folders that cannot be listed, each with one event that gives this reason.
    std::size_t unlisted_folders = 0;
    const char* unlisted_reason = "";
    // Trash folders left out; the user's data folder (XDG_DATA_HOME) is "data" in the tree.
    std::size_t trash_folders = 0;
};

bool starts_with(const std::string& line, const std::string& lead)
{
    return line.rfind(lead, 0) == 0;
}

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

// Folders nested until their path is longer than the system takes: the deepest cannot be
// listed at all. Made with descriptors, since no single call may name such a path.
void folder_past_the_path_limit(const std::string& tree)
{
    write_file(tree + "/top.txt", "top");
    const std::string name(200, 'd');
    int fd = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t length = tree.size();
    while (fd >= 0 && length <= PATH_MAX) {
        const int made = ::mkdirat(fd, name.c_str(), 0755);
        const int next = made == 0 ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
        length += 1 + name.size();
    }
    ASSERT_GE(fd, 0);
    const int file = ::openat(fd, "lost.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ::close(fd);
    ASSERT_GE(file, 0);
    ::close(file);
}

// Trash: the user's own (below XDG_DATA_HOME) and a NAS's thumbnails in any folder are left
// out, told in one line; folders that only bear a volume trash name but lie in no volume's
// root are walked like any other.
void trash_folders(const std::string& tree)
{
    write_file(tree + "/a.txt", "same");
    write_file(tree + "/data/Trash/files/a.txt", "same");
    write_file(tree + "/data/Trash/info/a.txt.trashinfo", "[Trash Info]");
    write_file(tree + "/.Trash-0/files/b.txt", "b");
    write_file(tree + "/sub/.Trash/c.txt", "c");
    write_file(tree + "/sub/@eaDir/c.txt/SYNOPHOTO_THUMB_S.jpg", "c");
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

// Each tree scanned as by default and reading only possible copies: the counts, the
// progress and the failures are the same either way.
class ScanRunTest : public ::testing::TestWithParam<std::tuple<TreeCase, bool>> {};

TEST_P(ScanRunTest, CountsEventsAndReport)
{
    const TreeCase& tree_case = std::get<0>(GetParam());
    const bool possible_copies_only = std::get<1>(GetParam());
    TempFolder tmp;
    const std::string tree = tmp / "tree";
    make_folder(tree);
    tree_case.build(tree);
    if (HasFatalFailure()) return;
    const std::string report = tmp / "qv.xlsx";
    if (!tree_case.report_writable) make_folder(report);
    const char* const data_home = std::getenv("XDG_DATA_HOME");
    const std::string previous_data_home = data_home == nullptr ? "" : data_home;
    ::setenv("XDG_DATA_HOME", (tree + "/data").c_str(), 1);

    // Events come from any thread of the scan.
    std::mutex mutex;
    std::vector<ScanEvent> events;
    std::vector<std::size_t> counts;
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    std::vector<std::uint64_t> bytes_read;
    ScanRun run(
        tree,
        [&](const ScanEvent& event) {
            const std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
        },
        [&](std::size_t completed) { counts.push_back(completed); },
        [&](std::size_t done, std::size_t found, std::uint64_t bytes) {
            progress.emplace_back(done, found);
            bytes_read.push_back(bytes);
        },
        report);
    if (possible_copies_only) run.read_only_possible_copies();
    if (tree_case.walk_as_nobody) {
        const FilesAsNobody as_nobody;
        if (!as_nobody.active()) GTEST_SKIP() << "this thread cannot take another user's file access";
        run.start();
    } else {
        run.start();
    }
    // The report is written with the test's own rights: nobody may not write here.
    const velkaro::Expected<void> saved = run.finish();
    if (data_home == nullptr) {
        ::unsetenv("XDG_DATA_HOME");
    } else {
        ::setenv("XDG_DATA_HOME", previous_data_home.c_str(), 1);
    }

    EXPECT_EQ(run.files_found(), tree_case.found);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], ScanEvent::files_found(tree_case.found));
    EXPECT_EQ(events[1], ScanEvent::scan_started());
    const std::size_t failures =
        static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const ScanEvent& event) {
            return event.kind == ScanEvent::Kind::FileFailed;
        }));
    EXPECT_EQ(failures, tree_case.found - tree_case.records);
    // Whatever a folder that cannot be listed holds is missing from the report: it says so.
    std::size_t unlisted = 0;
    for (const ScanEvent& event : events) {
        if (event.kind != ScanEvent::Kind::FolderUnreadable) continue;
        ++unlisted;
        EXPECT_TRUE(starts_with(event.path, tree + "/")) << event.path;
        EXPECT_EQ(event.detail, tree_case.unlisted_reason);
    }
    EXPECT_EQ(unlisted, tree_case.unlisted_folders);
    EXPECT_EQ(run.folders_failed(), tree_case.unlisted_folders);
    EXPECT_EQ(std::count(events.begin(), events.end(), ScanEvent::trash_folders_skipped(tree_case.trash_folders)),
              tree_case.trash_folders > 0 ? 1 : 0);
    // Every hundredth file fingerprinted is told, once.
    std::vector<ScanEvent> processed;
    std::copy_if(events.begin(), events.end(), std::back_inserter(processed),
                 [](const ScanEvent& event) { return event.kind == ScanEvent::Kind::FilesProcessed; });
    std::vector<ScanEvent> expected_processed;
    for (std::size_t files = 100; files <= tree_case.records; files += 100) {
        expected_processed.push_back(ScanEvent::files_processed(files));
    }
    EXPECT_EQ(processed, expected_processed);

    std::vector<std::size_t> expected_counts(tree_case.records);
    for (std::size_t i = 0; i < expected_counts.size(); ++i) expected_counts[i] = i + 1;
    EXPECT_EQ(counts, expected_counts);
    ASSERT_EQ(progress.size(), tree_case.found);
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i], std::make_pair(i + 1, tree_case.found));
        if (i > 0) {
            EXPECT_GE(bytes_read[i], bytes_read[i - 1]);
        }
    }

    const ScanEvent end_of_scan = ScanEvent::scan_completed(tree_case.records);
    if (possible_copies_only) {
        // Told right after the end of the scan, whatever becomes of the report.
        const auto end = std::find(events.begin(), events.end(), end_of_scan);
        ASSERT_LT(end + 1, events.end());
        EXPECT_EQ(end[1], ScanEvent::files_not_read(run.files_not_read()));
        events.erase(end + 1);
    }
    if (tree_case.report_writable) {
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(events[events.size() - 2], end_of_scan);
        EXPECT_EQ(events.back(), ScanEvent::report_saved());
        const auto table = velkaro::xlsx::WorkbookReader().read(report);
        ASSERT_TRUE(table) << table.error().message;
        EXPECT_EQ(table->rows.size(), tree_case.records);
        // Every file read, and only those, as the bytes read.
        std::uint64_t report_bytes = 0;
        // Rows without a digest name files left unread.
        for (const auto& cells : table->rows) {
            if (!cells[3].empty()) report_bytes += std::filesystem::file_size(cells.front());
        }
        EXPECT_EQ(bytes_read.empty() ? 0 : bytes_read.back(), report_bytes);
    } else {
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message.rfind("无法保存 qv.xlsx: ", 0), 0u) << saved.error().message;
        EXPECT_EQ(events.back(), end_of_scan);
        EXPECT_TRUE(std::filesystem::is_directory(report));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, ScanRunTest,
    ::testing::Combine(::testing::Values(TreeCase{"EmptyTree", empty_tree, 0, 0, true},
                                         TreeCase{"MoreFilesThanWorkers", more_files_than_workers,
                                                  3 * ScanRun::worker_count + 5, 3 * ScanRun::worker_count + 5, true},
                                         TreeCase{"FoldersInFolders", folders_in_folders, 169, 169, true},
                                         TreeCase{"EveryFingerprintFailing", every_fingerprint_failing, 4, 0, true},
                                         TreeCase{"UnreadableSubfolder", unreadable_subfolder, 2, 2, true, true, 1,
                                                  "Permission denied"},
                                         TreeCase{"FolderPastThePathLimit", folder_past_the_path_limit, 1, 1, true,
                                                  false, 1, "File name too long"},
                                         TreeCase{"TrashFolders", trash_folders, 3, 3, true, false, 0, "", 2},
                                         TreeCase{"LoopOfFolderLinks", loop_of_folder_links, 2, 1, true},
                                         TreeCase{"ReportCannotBeWritten", report_in_the_way, 2, 2, false}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<TreeCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "ReadingPossibleCopiesOnly" : "");
    });

std::vector<std::map<std::string, std::string>> read_rows(const std::string& report);

// The report of one finished scan of root, as rows by column name.
std::vector<std::map<std::string, std::string>> scan_report(const std::string& root, const std::string& report)
{
    ScanRun run(
        root, [](const ScanEvent&) {}, {}, {}, report);
    const velkaro::Expected<void> saved = run.run();
    EXPECT_TRUE(saved) << saved.error().message;
    return read_rows(report);
}

// A report's rows by column name.
std::vector<std::map<std::string, std::string>> read_rows(const std::string& report)
{
    std::vector<std::map<std::string, std::string>> rows;
    const auto table = velkaro::xlsx::WorkbookReader().read(report);
    EXPECT_TRUE(table) << table.error().message;
    if (!table) return rows;
    for (const auto& cells : table->rows) {
        auto& row = rows.emplace_back();
        for (std::size_t i = 0; i < table->columns.size() && i < cells.size(); ++i) row[table->columns[i]] = cells[i];
    }
    return rows;
}

// A folder given through links (a link to it, "..", a link among its parents) is walked
// under its one path without links: a restore, which follows no link, finds every moved
// file's way back.
TEST(ScanRoot, GivenThroughLinksIsWalkedUnderItsResolvedPath)
{
    TempFolder tmp;
    make_folder(tmp / "volume1");
    make_folder(tmp / "volume1/share");
    write_file(tmp / "volume1/share/a.txt", "same");
    write_file(tmp / "volume1/share/sub/b.txt", "same");
    make_folder(tmp / "data");
    make_link(tmp / "volume1/share", tmp / "data/share");
    make_link(tmp / "data", tmp / "data-link");
    if (HasFatalFailure()) return;
    char* resolved = ::realpath((tmp / "volume1/share").c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string real_root = resolved;
    std::free(resolved);

    const auto rows = scan_report(tmp / "data-link/share/sub/..", tmp / "qv.xlsx");
    std::vector<std::string> paths;
    for (const auto& row : rows) paths.push_back(row.at("path"));
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{real_root + "/a.txt", real_root + "/sub/b.txt"}));
}

// A folder on one of the kernel's own file systems is not listed: an empty scan that says
// so, where workers would otherwise read files that never end (/proc/self/task/*/pagemap).
TEST(ScanRoot, OnAKernelFileSystemGivesAnEmptyScanThatSaysSo)
{
    if (!std::filesystem::is_directory("/proc/self/task")) GTEST_SKIP() << "no proc mounted at /proc";
    TempFolder tmp;
    std::mutex mutex;
    std::vector<ScanEvent> events;
    ScanRun run(
        "/proc/self",
        [&](const ScanEvent& event) {
            const std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
        },
        {}, {}, tmp / "qv.xlsx");
    const velkaro::Expected<void> saved = run.run();
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(events, (std::vector<ScanEvent>{ScanEvent::files_found(0), ScanEvent::scan_started(),
                                              ScanEvent::kernel_folders_skipped(1), ScanEvent::scan_completed(0),
                                              ScanEvent::report_saved()}));
    EXPECT_TRUE(read_rows(tmp / "qv.xlsx").empty());
}

// The report carries each file's modification time to the nanosecond: two copies changed
// within one second are told apart, and a clean of it keeps the later one whatever order
// the workers finished in.
TEST(ScanReport, ExactModificationTimesDecideBetweenEquallyLongPaths)
{
    TempFolder tmp;
    make_folder(tmp / "tree");
    write_file(tmp / "tree/a/x.txt", "same");
    write_file(tmp / "tree/b/x.txt", "same");
    const std::pair<const char*, long> changes[] = {{"tree/a/x.txt", 900000000}, {"tree/b/x.txt", 100000000}};
    for (const auto& [name, nanoseconds] : changes) {
        const timespec times[2] = {{1709287200, nanoseconds}, {1709287200, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / name).c_str(), times, 0), 0);
    }

    const auto rows = scan_report(tmp / "tree", tmp / "qv.xlsx");
    ASSERT_EQ(rows.size(), 2u);
    std::vector<FileRecord> records;
    for (const auto& row : rows) {
        const bool a = row.at("path") == tmp / "tree/a/x.txt";
        EXPECT_EQ(row.at("modified_ns"), a ? "1709287200900000000" : "1709287200100000000");
        records.push_back(
            FileRecord{row.at("path"), row.at("created"), row.at("modified"), row.at("hash"), row.at("modified_ns")});
    }
    EXPECT_EQ(records[0].modified, records[1].modified);
    for (int order = 0; order < 2; ++order) {
        if (order == 1) std::swap(records[0], records[1]);
        const auto selection = velkaro::clean::select_duplicates(std::vector<FileRecord>(records));
        ASSERT_EQ(selection.groups.size(), 1u);
        EXPECT_EQ(selection.groups[0].keep_row.path, tmp / "tree/a/x.txt");
    }
}

// The scan's own sets of identical files, as a clean is planned from them: exactly the
// report's files grouped by digest (unique files left out), each set once, in the order of
// the digests, with sets of every size and paths of every length one after the other.
TEST(ScanIdenticalSets, AreTheReportsGroupsInReportOrderWithTheirExactTimes)
{
    TempFolder tmp;
    for (int content = 0; content < 40; ++content) {
        const int copies = 1 + content % 4;
        for (int copy = 0; copy < copies; ++copy) {
            const std::string folder(static_cast<std::size_t>(1 + (copy * 7 + content) % 30), 'd');
            write_file(tmp / "tree" + "/" + folder + "/f" + std::to_string(content),
                       "content " + std::to_string(content));
        }
    }
    ScanRun run(
        tmp / "tree", [](const ScanEvent&) {}, {}, {}, tmp / "qv.xlsx");
    const velkaro::Expected<void> saved = run.run();
    ASSERT_TRUE(saved) << saved.error().message;
    using Set = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;
    std::vector<Set> sets;
    run.for_each_identical_set([&sets](std::string_view digest, const std::vector<std::string>& paths,
                                       const std::vector<std::string>& times, const std::vector<std::uint32_t>& sizes) {
        Set& set = sets.emplace_back(std::string(digest), std::vector<std::pair<std::string, std::string>>());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            set.second.emplace_back(paths[i], times.at(i));
            EXPECT_EQ(sizes.at(i), std::filesystem::file_size(paths[i])) << paths[i];
        }
    });

    // The sets in the order their first row stands in the report, each set's rows in report order.
    std::vector<Set> expected;
    std::map<std::string, std::size_t> set_of_digest;
    for (const auto& row : read_rows(tmp / "qv.xlsx")) {
        const auto [at, added] = set_of_digest.emplace(row.at("hash"), expected.size());
        if (added) expected.emplace_back(row.at("hash"), std::vector<std::pair<std::string, std::string>>());
        expected[at->second].second.emplace_back(row.at("path"), row.at("modified_ns"));
    }
    expected.erase(
        std::remove_if(expected.begin(), expected.end(), [](const Set& set) { return set.second.size() < 2; }),
        expected.end());
    EXPECT_EQ(expected.size(), 30u);
    EXPECT_EQ(sets, expected);
}

// The scan vouches for the size of a plain file with one name only: a symbolic link, or a
// file with another name, is for the plan to look at.
TEST(ScanIdenticalSets, GiveSeenSizesOfPlainFilesWithOneNameOnly)
{
    TempFolder tmp;
    write_file(tmp / "tree/plain", "same");
    write_file(tmp / "tree/other", "same");
    write_file(tmp / "tree/hard", "same");
    std::filesystem::create_hard_link(tmp / "tree/hard", tmp / "outside");
    std::filesystem::create_symlink(tmp / "tree/plain", tmp / "tree/link");
    ScanRun run(
        tmp / "tree", [](const ScanEvent&) {}, {}, {}, tmp / "qv.xlsx");
    ASSERT_TRUE(run.run());
    std::map<std::string, std::uint32_t> seen;
    run.for_each_identical_set([&seen](std::string_view, const std::vector<std::string>& paths,
                                       const std::vector<std::string>&, const std::vector<std::uint32_t>& sizes) {
        for (std::size_t i = 0; i < paths.size(); ++i) seen[paths[i]] = sizes.at(i);
    });
    const std::map<std::string, std::uint32_t> expected{{tmp / "tree/plain", 4},
                                                        {tmp / "tree/other", 4},
                                                        {tmp / "tree/hard", ScanRun::size_not_seen},
                                                        {tmp / "tree/link", ScanRun::size_not_seen}};
    EXPECT_EQ(seen, expected);
}

// Reading only possible copies: a file of a size no other file has, and files of one size
// whose first or last blocks differ, are listed with their times and no digest, and not
// read whole; files alike at both ends, and files too short to have two blocks, are read
// whole and get the digests a full scan gives. The plan sees only the files with one.
TEST(ScanPossibleCopies, ReadOnlyFilesThatCanBeCopies)
{
    TempFolder tmp;
    const std::string tree = tmp / "tree";
    const std::size_t large = 3 << 20;  // many blocks of either end
    const std::string base(large, 'x');
    const auto changed_at = [&base](std::size_t at, std::size_t extra) {
        std::string content = base + std::string(extra, 'x');
        content[at < content.size() ? at : content.size() - 1] = 'y';
        return content;
    };
    // name, content, whether it gets a digest
    const std::vector<std::tuple<std::string, std::string, bool>> files = {
        {"alone", base + "lonely size", false},
        {"first_a", changed_at(0, 1), false},
        {"first_b", base + "x", false},
        {"last_a", changed_at(SIZE_MAX, 2), false},
        {"last_b", base + "xx", false},
        {"middle_a", changed_at(large / 2, 3), true},
        {"middle_b", base + "xxx", true},
        {"copy_a", changed_at(7, 4), true},
        {"sub/copy_b", changed_at(7, 4), true},
        {"short_a", "short one", true},
        {"short_b", "short two", true},
        {"sub/short_a", "short one", true},
        {"empty_a", "", true},
        {"sub/empty_b", "", true},
    };
    for (const auto& [name, content, digested] : files) write_file(tree + "/" + name, content);
    ASSERT_EQ(::mkfifo((tree + "/fifo").c_str(), 0600), 0);

    const auto full = scan_report(tree, tmp / "full.xlsx");
    std::vector<ScanEvent> events;
    std::mutex mutex;
    ScanRun run(
        tree,
        [&](const ScanEvent& event) {
            const std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
        },
        {}, {}, tmp / "qv.xlsx");
    run.read_only_possible_copies();
    const std::uint64_t read_before = bytes_read_so_far();
    ASSERT_TRUE(run.run());
    const std::uint64_t bytes_read = bytes_read_so_far() - read_before;
    // The middles and the copies whole, the others' ends, and the report's own parts.
    EXPECT_LT(bytes_read, 4 * large + (2 << 20));

    std::map<std::string, std::map<std::string, std::string>> full_by_path;
    for (const auto& row : full) full_by_path[row.at("path")] = row;
    const auto rows = read_rows(tmp / "qv.xlsx");
    ASSERT_EQ(rows.size(), files.size());
    std::size_t without_digest = 0;
    for (const auto& [name, content, digested] : files) {
        const std::string path = tree + "/" + name;
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&path](const auto& r) { return r.at("path") == path; });
        ASSERT_NE(row, rows.end()) << name;
        const auto& like = full_by_path.at(path);
        EXPECT_EQ(row->at("hash"), digested ? like.at("hash") : "") << name;
        for (const char* column : {"created", "modified", "modified_ns"}) EXPECT_EQ(row->at(column), like.at(column));
        if (!digested) ++without_digest;
    }
    EXPECT_EQ(run.files_not_read(), without_digest);
    EXPECT_EQ(run.files_failed(), 1u);
    EXPECT_NE(std::find(events.begin(), events.end(), ScanEvent::files_not_read(without_digest)), events.end());

    std::vector<std::vector<std::string>> sets;
    run.for_each_identical_set([&sets](std::string_view, const std::vector<std::string>& paths,
                                       const std::vector<std::string>&, const std::vector<std::uint32_t>&) {
        sets.emplace_back(paths);
        std::sort(sets.back().begin(), sets.back().end());
    });
    std::sort(sets.begin(), sets.end());
    const std::vector<std::vector<std::string>> expected{{tree + "/copy_a", tree + "/sub/copy_b"},
                                                         {tree + "/empty_a", tree + "/sub/empty_b"},
                                                         {tree + "/short_a", tree + "/sub/short_a"}};
    EXPECT_EQ(sets, expected);
}

}  // namespace

// Read in disk order, a tree gives the report it gives read by the workers side by side,
// row for row; and so does a rescan with the fingerprint cache, which reads nothing it knows.
TEST(ScanInDiskOrder, GivesTheReportOfTheWorkersReadingSideBySide)
{
    TempFolder tmp;
    for (int content = 0; content < 150; ++content) {
        const std::string text(static_cast<std::size_t>(content * 997 % 70000), static_cast<char>('a' + content % 7));
        write_file(tmp / "tree/d" + std::to_string(content % 9) + "/f" + std::to_string(content), text);
    }
    write_file(tmp / "tree/empty", "");
    make_link("d1/f1", tmp / "tree/link");
    ::mkfifo((tmp / "tree/fifo").c_str(), 0644);
    const auto scan = [&](ScanRun::ReadMode mode, bool cache, const std::string& report) {
        std::vector<ScanEvent> events;
        std::mutex events_mutex;
        ScanRun run(
            tmp / "tree",
            [&](const ScanEvent& event) {
                const std::lock_guard<std::mutex> lock(events_mutex);
                events.push_back(event);
            },
            {}, {}, report);
        run.read_files(mode);
        if (cache) run.use_fingerprint_cache(tmp / "cache");
        EXPECT_TRUE(run.run());
        EXPECT_EQ(run.reads_in_disk_order(), mode == ScanRun::ReadMode::DiskOrder);
        EXPECT_EQ(run.files_failed(), 1u);  // the FIFO
        const auto said = std::count(events.begin(), events.end(), ScanEvent::read_in_disk_order());
        EXPECT_EQ(said, mode == ScanRun::ReadMode::DiskOrder ? 1 : 0);
        std::vector<std::map<std::string, std::string>> rows = read_rows(report);
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const auto side_by_side = scan(ScanRun::ReadMode::Parallel, false, tmp / "parallel.xlsx");
    EXPECT_EQ(side_by_side.size(), 152u);
    EXPECT_EQ(scan(ScanRun::ReadMode::DiskOrder, false, tmp / "ordered.xlsx"), side_by_side);
    EXPECT_EQ(scan(ScanRun::ReadMode::DiskOrder, true, tmp / "first.xlsx"), side_by_side);
    EXPECT_EQ(scan(ScanRun::ReadMode::DiskOrder, true, tmp / "rescan.xlsx"), side_by_side);
}
