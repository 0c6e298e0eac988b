#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVariant>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "clean/CleaningRun.h"
#include "clean/CleaningPlan.h"
#include "clean/RecordStore.h"
#include "platform/FileSystem.h"
#include "record/FileRecord.h"
#include "report/ReportFile.h"
#include "tests/platform/OtherVolume.h"
#include "tests/support/CleaningEvents.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using velkaro::clean::CleaningRun;
using velkaro::Expected;
using velkaro::FileRecord;

namespace {

using velkaro::clean::CleaningEvent;
using velkaro::clean::StayReason;
using Kind = CleaningEvent::Kind;
const std::string empty_sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

using velkaro::test::cleaning_event;

const CleaningEvent started = cleaning_event(Kind::Started);
const CleaningEvent deleted = cleaning_event(Kind::ReportDeleted);
const CleaningEvent finished = cleaning_event(Kind::Finished);
const CleaningEvent report_kept = cleaning_event(Kind::ReportKept);

// The status before the first duplicate: none of total done.
CleaningEvent progress(std::size_t total)
{
    return cleaning_event(Kind::Progress, {}, {}, 0, total);
}
CleaningEvent summed(std::size_t moved)
{
    return cleaning_event(Kind::Summed, {}, {}, moved);
}
CleaningEvent counted(Kind kind, std::size_t count)
{
    return cleaning_event(kind, {}, {}, count);
}
// A move, with the progress it makes: done of total moved.
CleaningEvent moved(const std::string& src, const std::string& dest, std::size_t done, std::size_t total)
{
    return cleaning_event(Kind::FileMoved, src, dest, done, total);
}
CleaningEvent stays(StayReason reason, const std::string& src, const std::string& kept, std::string detail = {})
{
    return cleaning_event(Kind::FileStays, src, kept, 0, 0, reason, std::move(detail));
}
CleaningEvent failure(Kind kind, const std::string& path, std::string detail = "{error}")
{
    return cleaning_event(kind, path, {}, 0, 0, StayReason::None, std::move(detail));
}

}  // namespace

namespace velkaro::clean {
void PrintTo(const CleaningEvent& e, std::ostream* out)
{
    *out << "{kind " << static_cast<int>(e.kind) << ", '" << e.path << "', '" << e.other_path << "', " << e.count << "/"
         << e.total << ", reason " << static_cast<int>(e.reason) << ", '" << e.detail << "'}";
}
}  // namespace velkaro::clean

namespace {

// An error's message, where "{error}" in the expected one stands for the system's own
// description of a failure: any non-empty text on the same line.
void expect_message(const std::string& actual, const std::string& expected)
{
    const std::size_t hole = expected.find("{error}");
    if (hole == std::string::npos) {
        EXPECT_EQ(actual, expected);
        return;
    }
    const std::string before = expected.substr(0, hole);
    const std::string after = expected.substr(hole + 7);
    const bool fits = actual.size() > before.size() + after.size() && actual.compare(0, before.size(), before) == 0
                      && actual.compare(actual.size() - after.size(), after.size(), after) == 0;
    EXPECT_TRUE(fits) << actual << "\nexpected: " << expected;
    if (fits) {
        EXPECT_EQ(actual.substr(before.size(), actual.size() - before.size() - after.size()).find('\n'),
                  std::string::npos);
    }
}

// An expected event may hold "{error}" as its detail where the system's own description
// of a failure goes: any non-empty text on one line.
void expect_events(const std::vector<CleaningEvent>& actual, const std::vector<CleaningEvent>& expected)
{
    ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        CleaningEvent seen = actual[i];
        if (expected[i].detail == "{error}") {
            EXPECT_FALSE(seen.detail.empty()) << "event " << i;
            EXPECT_EQ(seen.detail.find('\n'), std::string::npos) << "event " << i;
            seen.detail = "{error}";
        }
        EXPECT_EQ(seen, expected[i]) << "event " << i;
    }
}

// What stands in the test's folder before a run.
struct Entry {
    enum class Kind { File, Folder, SymbolicLink, HardLink };
    Kind kind;
    std::string path;  // below the test's folder
    // A file's content; a link's target ("{root}" standing for the test's folder), which a
    // hard link names below the test's folder.
    std::string content;
    fs::perms permissions = fs::perms::unknown;  // a folder's; unknown: as made
};

Entry file(const std::string& path, const std::string& content)
{
    return {Entry::Kind::File, path, content};
}
Entry folder(const std::string& path, fs::perms permissions = fs::perms::unknown)
{
    return {Entry::Kind::Folder, path, "", permissions};
}
Entry symbolic_link(const std::string& path, const std::string& target)
{
    return {Entry::Kind::SymbolicLink, path, target};
}
Entry hard_link(const std::string& path, const std::string& existing)
{
    return {Entry::Kind::HardLink, path, existing};
}

// A row of the report, its path below the test's folder.
struct ReportRow {
    std::string path;
    std::string hash;
    std::string modified = "2024-05-01 12:00:00";
};

std::vector<fs::path> journals_in(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("velkaro-moves-", 0) == 0) found.push_back(entry.path());
    }
    return found;
}

class CleaningRunTest : public ::testing::Test {
protected:
    void SetUp() override { report_path_ = path("qv.xlsx"); }

    std::string path(const std::string& relative) const { return (root_ / relative).string(); }
    std::string bak(const std::string& name) const { return path("bak/" + name); }
    // Every group's backups go into the folder bak of the test's own folder.
    velkaro::clean::BackupFolderFor own_bak() const
    {
        return [bak = path("bak")](const std::string&) { return bak; };
    }

    void write_file(const std::string& relative, const std::string& content) const
    {
        velkaro::test::write_file(path(relative), content);
    }
    std::string read_file(const std::string& relative) const { return velkaro::test::read_file(path(relative)); }
    bool exists(const std::string& relative) const { return fs::exists(fs::symlink_status(root_ / relative)); }
    // Tells identical copies apart: a move keeps a file's identity. Links are not followed.
    velkaro::platform::FileIdentity identity(const std::string& relative) const
    {
        const Expected<velkaro::platform::FileStatus> found = velkaro::platform::entry_status(path(relative));
        EXPECT_TRUE(found.has_value()) << relative;
        return found ? found->identity : velkaro::platform::FileIdentity{};
    }

    FileRecord record(const std::string& relative, const std::string& hash,
                      const std::string& modified = "2024-05-01 12:00:00") const
    {
        return FileRecord{path(relative), "2024-01-01 08:00:00", modified, hash};
    }
    void write_report(const std::vector<FileRecord>& records) const
    {
        ASSERT_TRUE(velkaro::report::write_report(report_path_, records));
    }
    void write_rows(const std::vector<ReportRow>& rows) const
    {
        std::vector<FileRecord> records;
        for (const ReportRow& row : rows) records.push_back(record(row.path, row.hash, row.modified));
        write_report(records);
    }

    std::string filled(std::string text) const
    {
        for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root_.string());
        return text;
    }
    std::vector<CleaningEvent> filled(std::vector<CleaningEvent> events) const
    {
        for (CleaningEvent& event : events) {
            event.path = filled(event.path);
            event.other_path = filled(event.other_path);
        }
        return events;
    }

    void make_tree(const std::vector<Entry>& tree) const
    {
        for (const Entry& entry : tree) {
            const fs::path at = root_ / entry.path;
            if (entry.kind == Entry::Kind::File) {
                write_file(entry.path, entry.content);
                continue;
            }
            fs::create_directories(entry.kind == Entry::Kind::Folder ? at : at.parent_path());
            if (entry.kind == Entry::Kind::Folder && entry.permissions != fs::perms::unknown) {
                fs::permissions(at, entry.permissions);
            } else if (entry.kind == Entry::Kind::SymbolicLink) {
                fs::create_symlink(filled(entry.content), at);
            } else if (entry.kind == Entry::Kind::HardLink) {
                fs::create_hard_link(root_ / entry.content, at);
            }
        }
    }

    // Every entry below the test's folder: a file with its content, a folder, a link with its target.
    std::map<std::string, std::string> tree_now() const
    {
        std::map<std::string, std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            const std::string relative = fs::relative(entry.path(), root_).string();
            if (entry.is_symlink()) {
                entries[relative] = "link to " + fs::read_symlink(entry.path()).string();
            } else if (entry.is_directory()) {
                entries[relative] = "folder";
            } else {
                entries[relative] = "file: " + read_file(relative);
            }
        }
        return entries;
    }

    // The plan the scan makes of its sets of identical files (digest, paths), for the report
    // at report_path_ (an empty one where the test wrote none).
    velkaro::clean::CleaningPlan
    plan_of(const std::vector<std::pair<std::string, std::vector<std::string>>>& identical_sets) const
    {
        velkaro::clean::RecordStore records;
        for (const auto& [digest, paths] : identical_sets) {
            for (const std::string& file : paths) records.add(FileRecord{file, "", "2024-05-01 12:00:00", digest});
        }
        if (!fs::exists(report_path_)) velkaro::test::write_file(report_path_, "");
        Expected<velkaro::clean::CleaningPlan> plan =
            velkaro::clean::CleaningPlan::from_records(std::move(records), report_path_, own_bak());
        if (!plan) throw std::runtime_error(plan.error().message);
        return std::move(*plan);
    }

    // A run whose events are collected in events_, with its backup folder below root_.
    // on_progress is called as each progress event comes in: after the plan, before the first move.
    CleaningRun make_run(std::function<void()> on_progress = {})
    {
        return CleaningRun(
            report_path_,
            [this, on_progress](const CleaningEvent& event) {
                events_.push_back(event);
                if (event.kind == Kind::Progress && on_progress) on_progress();
            },
            own_bak());
    }

    Expected<velkaro::clean::CleaningSummary> run_cleaning(std::function<void()> on_progress = {})
    {
        return make_run(std::move(on_progress)).run();
    }

    const velkaro::test::TempFolder folder_;
    const fs::path root_ = folder_.fs();
    std::string report_path_;
    std::vector<CleaningEvent> events_;
};

struct Counts {
    std::size_t moved, skipped, failed;
};

// Events of a run below the test's folder, "{root}" standing for it.
CleaningEvent move_of(const std::string& src, const std::string& dest, std::size_t done, std::size_t total)
{
    return moved("{root}/" + src, "{root}/" + dest, done, total);
}
CleaningEvent stay_of(StayReason reason, const std::string& src, const std::string& kept, std::string detail = {})
{
    return stays(reason, "{root}/" + src, "{root}/" + kept, std::move(detail));
}
const CleaningEvent bak_made = cleaning_event(Kind::BackupFolderMade, "{root}/bak");

// A tree and its report, maybe a change made for real between the comparison of the first
// duplicate and its move, and then the run: its events and what is on disk.
struct RunCase {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    using Paths = std::vector<std::string>;
    using Check = std::function<void(const fs::path& root)>;

    std::string name;
    std::vector<Entry> tree;
    std::vector<ReportRow> report;
    std::vector<CleaningEvent> events;  // "{root}" for the test's folder, "{error}" for the system's words
    Counts counts;
    bool report_kept = false;
    Check change_before_move = {};
    Pairs moves = {};     // each the very file that stood at the first path, which is free now
    Paths in_place = {};  // the very entries that stood there before the run, links not followed
    Pairs contents = {};  // after the run, links followed
    Paths absent = {};
    Paths empty_folders = {};
    std::optional<fs::perms> bak_permissions = {};
    Check also = {};  // what only this case checks

    RunCase& keeping_the_report() { return report_kept = true, *this; }
    RunCase& changed_before_move(Check change) { return change_before_move = std::move(change), *this; }
    RunCase& moving(Pairs value) { return moves = std::move(value), *this; }
    RunCase& leaving(Paths value) { return in_place = std::move(value), *this; }
    RunCase& holding(Pairs value) { return contents = std::move(value), *this; }
    RunCase& without(Paths value) { return absent = std::move(value), *this; }
    RunCase& emptying(Paths value) { return empty_folders = std::move(value), *this; }
    RunCase& with_bak_permissions(fs::perms value) { return bak_permissions = value, *this; }
    RunCase& checking(Check check) { return also = std::move(check), *this; }
};

void PrintTo(const RunCase& c, std::ostream* out)
{
    *out << c.name;
}

class RunOverATree : public CleaningRunTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunOverATree, EventsAndDiskAfterTheRun)
{
    const RunCase& c = GetParam();
    make_tree(c.tree);
    write_rows(c.report);
    std::vector<std::pair<std::string, velkaro::platform::FileIdentity>> before;
    for (const auto& [from, to] : c.moves) before.emplace_back(to, identity(from));
    for (const std::string& entry : c.in_place) before.emplace_back(entry, identity(entry));

    CleaningRun run = make_run();
    if (c.change_before_move) {
        run.set_before_move([this, &c, changed = false](const std::string&) mutable {
            if (!std::exchange(changed, true)) c.change_before_move(root_);
        });
    }
    const Expected<velkaro::clean::CleaningSummary> result = run.run();

    ASSERT_TRUE(result);
    expect_events(events_, filled(c.events));
    EXPECT_EQ(result->moved, c.counts.moved);
    EXPECT_EQ(result->skipped, c.counts.skipped);
    EXPECT_EQ(result->failed, c.counts.failed);
    EXPECT_EQ(result->report_kept, c.report_kept);
    EXPECT_EQ(exists("qv.xlsx"), c.report_kept);
    for (const auto& [entry, identity_before] : before) EXPECT_EQ(identity(entry), identity_before) << entry;
    for (const auto& [from, to] : c.moves) EXPECT_FALSE(exists(from)) << from;
    for (const auto& [entry, content] : c.contents) EXPECT_EQ(read_file(entry), content) << entry;
    for (const std::string& entry : c.absent) EXPECT_FALSE(exists(entry)) << entry;
    for (const std::string& entry : c.empty_folders) EXPECT_TRUE(fs::is_empty(root_ / entry)) << entry;
    if (c.bak_permissions) {
        EXPECT_EQ(fs::status(root_ / "bak").permissions(), *c.bak_permissions);
    }
    if (c.also) c.also(root_);
}

std::string run_case_name(const ::testing::TestParamInfo<RunCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    CleaningRun, RunOverATree,
    ::testing::Values(
        RunCase{"ReportWithoutDuplicatesOnlyDeletesTheReport",
                {file("src/a.txt", "a"), file("src/b.txt", "b")},
                {{"src/a.txt", "h1"}, {"src/b.txt", "h2"}},
                {started, progress(0), deleted, finished, summed(0)},
                {0, 0, 0}}
            .leaving({"src/a.txt", "src/b.txt"})
            .without({"bak"}),
        RunCase{"TwoGroupsShareOneBackupFolderCreatedOnce",
                {file("src/a.txt", "A"), file("src/copy/a.txt", "A"), file("src/b.txt", "B"), file("src/x/b.txt", "B"),
                 file("src/yy/b.txt", "B")},
                {{"src/copy/a.txt", "ha"},
                 {"src/a.txt", "ha"},
                 {"src/b.txt", "hb"},
                 {"src/yy/b.txt", "hb"},
                 {"src/x/b.txt", "hb"}},
                {started, progress(3), bak_made, move_of("src/copy/a.txt", "bak/a.txt", 1, 3),
                 move_of("src/x/b.txt", "bak/b.txt", 2, 3), move_of("src/yy/b.txt", "bak/b_1.txt", 3, 3), deleted,
                 finished, summed(3)},
                {3, 0, 0}}
            .moving({{"src/copy/a.txt", "bak/a.txt"}, {"src/x/b.txt", "bak/b.txt"}, {"src/yy/b.txt", "bak/b_1.txt"}})
            .leaving({"src/a.txt", "src/b.txt"})
            .holding({{"bak/b_1.txt", "B"}})
            // Made by the run, private to whoever ran it: it gathers files from many folders.
            .with_bak_permissions(fs::perms::owner_all),
        RunCase{"ExistingBackupFolderIsUsedAndItsNamesKept",
                {folder("bak", fs::perms(0755)), file("bak/a.txt", "earlier a"), file("bak/a_2.txt", "earlier a_2"),
                 file("src/a.txt", "same"), file("src/1/a.txt", "same"), file("src/2/a.txt", "same")},
                {{"src/1/a.txt", "h", "2024-01-02 00:00:00"},
                 {"src/2/a.txt", "h", "2024-01-01 00:00:00"},
                 {"src/a.txt", "h"}},
                {started, progress(2), move_of("src/1/a.txt", "bak/a_1.txt", 1, 2),
                 move_of("src/2/a.txt", "bak/a_3.txt", 2, 2), deleted, finished, summed(2)},
                {2, 0, 0}}
            .moving({{"src/1/a.txt", "bak/a_1.txt"}, {"src/2/a.txt", "bak/a_3.txt"}})
            .leaving({"src/a.txt"})
            .holding({{"bak/a.txt", "earlier a"}, {"bak/a_2.txt", "earlier a_2"}})
            .with_bak_permissions(fs::perms(0755)),  // not the run's own: left as it is
        RunCase{"VanishedDuplicateIsLoggedAndNotCounted",
                {file("src/k.txt", "same"), file("src/d1/k.txt", "same")},
                {{"src/k.txt", "h"}, {"src/d22/k.txt", "h"}, {"src/d1/k.txt", "h"}},
                {started, progress(2), bak_made, move_of("src/d1/k.txt", "bak/k.txt", 1, 2),
                 stay_of(StayReason::Unreadable, "src/d22/k.txt", "src/k.txt", "{error}"), deleted, finished,
                 summed(1)},
                {1, 0, 1}}
            .moving({{"src/d1/k.txt", "bak/k.txt"}})
            .leaving({"src/k.txt"})
            .without({"bak/k_1.txt"}),
        // A hard link or a symbolic link to the kept file is that file; so is the target of a
        // kept link, which must stay or the kept path would dangle.
        RunCase{"LinksToTheKeptFileAreSkipped",
                {file("src/k.txt", "kept"), hard_link("src/hard/k.txt", "src/k.txt"),
                 symbolic_link("src/soft/k.txt", "{root}/src/k.txt"), file("src/target/l.txt", "link target"),
                 symbolic_link("src/l.txt", "{root}/src/target/l.txt")},
                {{"src/soft/k.txt", "hk", "2024-01-01 00:00:00"},
                 {"src/k.txt", "hk"},
                 {"src/hard/k.txt", "hk", "2024-01-02 00:00:00"},
                 {"src/target/l.txt", "hl"},
                 {"src/l.txt", "hl"}},
                {started, progress(3), bak_made, stay_of(StayReason::SameFileAsKept, "src/hard/k.txt", "src/k.txt"),
                 stay_of(StayReason::SameFileAsKept, "src/soft/k.txt", "src/k.txt"),
                 stay_of(StayReason::SameFileAsKept, "src/target/l.txt", "src/l.txt"), deleted, finished, summed(0)},
                {0, 3, 0}}
            .leaving({"src/k.txt", "src/hard/k.txt", "src/soft/k.txt", "src/target/l.txt", "src/l.txt"})
            .holding({{"src/hard/k.txt", "kept"}, {"src/soft/k.txt", "kept"}, {"src/l.txt", "link target"}})
            .emptying({"bak"}),
        // Nothing moved because of failures: the report stays for a run once they are mended.
        RunCase{"BackupFolderThatCannotBeCreatedLeavesItsGroupsInPlace",
                {file("bak", "a file in the way"), file("src/a.txt", "a"), file("src/1/a.txt", "a"),
                 file("src/b.txt", "b"), file("src/1/b.txt", "b")},
                {{"src/a.txt", "ha"}, {"src/1/a.txt", "ha"}, {"src/b.txt", "hb"}, {"src/1/b.txt", "hb"}},
                {started, progress(2), failure(Kind::BackupFolderNotMade, "{root}/bak"),
                 failure(Kind::BackupFolderNotMade, "{root}/bak"), report_kept, finished, summed(0)},
                {0, 0, 2}}
            .keeping_the_report()
            .leaving({"src/1/a.txt", "src/1/b.txt", "qv.xlsx"})
            .holding({{"bak", "a file in the way"}}),
        // A kept file and its copy both emptied since the scan: the copy stays, told where the
        // run reaches it and counted in its progress, as any change since the scan.
        RunCase{"ACopyEmptiedSinceTheScanWithItsKeptFileStaysWithItsLine",
                {file("src/k.bin", ""), file("src/dups/k.bin", "")},
                {{"src/k.bin", "h"}, {"src/dups/k.bin", "h"}},
                {started, progress(1), bak_made, stay_of(StayReason::Emptied, "src/dups/k.bin", "src/k.bin"), deleted,
                 finished, summed(0)},
                {0, 1, 0}}
            .leaving({"src/k.bin", "src/dups/k.bin"}),
        // A scan of the drive root after an earlier clean: its copy in bak has the shortest path.
        RunCase{"CopiesInTheBackupFolderAreNeitherKeptNorMoved",
                {file("bak/a.txt", "twin"), file("src/a.txt", "twin"), file("src/1/a.txt", "twin")},
                {{"bak/a.txt", "h"}, {"src/a.txt", "h"}, {"src/1/a.txt", "h"}},
                {started, counted(Kind::BackupCopiesLeft, 1), progress(1), move_of("src/1/a.txt", "bak/a_1.txt", 1, 1),
                 deleted, finished, summed(1)},
                {1, 0, 0}}
            .moving({{"src/1/a.txt", "bak/a_1.txt"}})
            .leaving({"bak/a.txt", "src/a.txt"})
            .holding({{"src/a.txt", "twin"}, {"bak/a.txt", "twin"}}),
        RunCase{"EmptyFilesAndLinksStayWhereTheyAre",
                {file("pkg/__init__.py", ""), file("pkg/sub/__init__.py", ""), file("pkg/.gitkeep", ""),
                 file("k.txt", "twin"), file("sub/inner/t.txt", "twin"),
                 symbolic_link("sub/lnk", "inner/t.txt")},  // relative: dangling once moved
                {{"pkg/__init__.py", empty_sha1},
                 {"pkg/sub/__init__.py", empty_sha1},
                 {"pkg/.gitkeep", empty_sha1},
                 {"k.txt", "h"},
                 {"sub/lnk", "h"},
                 {"sub/inner/t.txt", "h"}},
                {started, counted(Kind::EmptyFilesLeft, 3), progress(2), bak_made,
                 stay_of(StayReason::SymbolicLink, "sub/lnk", "k.txt"), move_of("sub/inner/t.txt", "bak/t.txt", 1, 2),
                 deleted, finished, summed(1)},
                {1, 1, 0}}
            .moving({{"sub/inner/t.txt", "bak/t.txt"}})
            .leaving({"pkg/__init__.py", "pkg/sub/__init__.py", "pkg/.gitkeep", "k.txt", "sub/lnk"}),
        // A NUL would cut the path where the system reads it, and another file would move.
        RunCase{"ARowWhosePathHoldsANulIsRefused",
                {file("src/a.txt", "twin"), file("src/1/a.txt", "twin")},
                {{"src/a.txt", "h"}, {"src/1/a.txt", "h"}, {std::string("src/1/a.txt\0/../../a.txt", 24), "h"}},
                {started,
                 cleaning_event(Kind::RowRefused, "{root}/qv.xlsx", {}, 4, 0, StayReason::None, "path 中含有 NUL 字符"),
                 progress(1), bak_made, move_of("src/1/a.txt", "bak/a.txt", 1, 1), deleted, finished, summed(1)},
                {1, 0, 1}}
            .moving({{"src/1/a.txt", "bak/a.txt"}})
            .leaving({"src/a.txt"})
            .holding({{"src/a.txt", "twin"}})),
    run_case_name);

// An editor's save: the new version is written beside and renamed over the old one.
void save_new_version_of_src_1_doc(const fs::path& root)
{
    velkaro::test::write_file((root / "src/1/.doc.tmp").string(), "new version");
    fs::rename(root / "src/1/.doc.tmp", root / "src/1/doc.bin");
}

// Saved in place with other bytes of the same size, its modification time put back, as
// copy tools do: only the change time shows it.
void rewrite_src_1_doc_with_its_times_put_back(const fs::path& root)
{
    const fs::path doc = root / "src/1/doc.bin";
    const fs::file_time_type modified = fs::last_write_time(doc);
    velkaro::test::write_file(doc.string(), "TWIN");
    fs::last_write_time(doc, modified);
}

// Others change the tree at the worst moment: each case's change happens for real between
// the comparison of the duplicate src/1/doc.bin and its move.
INSTANTIATE_TEST_SUITE_P(
    ChangedBeforeItsMove, RunOverATree,
    ::testing::Values(
        RunCase{"AFileRewrittenWithItsTimePutBackStays",
                {file("src/doc.bin", "twin"), file("src/1/doc.bin", "twin")},
                {{"src/doc.bin", "h"}, {"src/1/doc.bin", "h"}},
                {started, progress(1), bak_made,
                 stay_of(StayReason::ChangedSinceCompared, "src/1/doc.bin", "src/doc.bin"), deleted, finished,
                 summed(0)},
                {0, 1, 0}}
            .changed_before_move(rewrite_src_1_doc_with_its_times_put_back)
            .leaving({"src/doc.bin", "src/1/doc.bin"})
            .holding({{"src/1/doc.bin", "TWIN"}})
            .emptying({"bak"}),
        RunCase{"AFileReplacedByRenameAfterItsComparisonStays",
                {file("src/doc.bin", "twin"), file("src/1/doc.bin", "twin")},
                {{"src/doc.bin", "h"}, {"src/1/doc.bin", "h"}},
                {started, progress(1), bak_made,
                 stay_of(StayReason::ChangedSinceCompared, "src/1/doc.bin", "src/doc.bin"), deleted, finished,
                 summed(0)},
                {0, 1, 0}}
            .changed_before_move(save_new_version_of_src_1_doc)
            .leaving({"src/doc.bin"})
            .holding({{"src/1/doc.bin", "new version"}})
            .emptying({"bak"}),
        // The journal line of a move that then did not happen still names its backup: the next
        // copy of the same name must get another one, or a restore would take one for the other.
        RunCase{"ANameItsMoveDidNotTakeIsNotGivenAgain",
                {file("src/doc.bin", "twin"), file("src/1/doc.bin", "twin"), file("src/2/doc.bin", "twin")},
                {{"src/doc.bin", "h"}, {"src/1/doc.bin", "h"}, {"src/2/doc.bin", "h"}},
                {started, progress(2), bak_made,
                 stay_of(StayReason::ChangedSinceCompared, "src/1/doc.bin", "src/doc.bin"),
                 move_of("src/2/doc.bin", "bak/doc_1.bin", 1, 2), deleted, finished, summed(1)},
                {1, 1, 0}}
            .changed_before_move(save_new_version_of_src_1_doc)
            .moving({{"src/2/doc.bin", "bak/doc_1.bin"}})
            .leaving({"src/doc.bin"})
            .holding({{"src/1/doc.bin", "new version"}, {"bak/doc_1.bin", "twin"}})
            .checking([](const fs::path& root) {
                const std::vector<fs::path> journals = journals_in(root);
                ASSERT_EQ(journals.size(), 1u);
                std::ifstream in(journals[0], std::ios::binary);
                std::vector<std::string> targets;
                for (std::string line; std::getline(in, line);) {
                    const QJsonObject entry = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
                    targets.push_back(entry.value("to").toString().toStdString());
                }
                EXPECT_EQ(targets, (std::vector<std::string>{(root / "bak/doc.bin").string(),
                                                             (root / "bak/doc_1.bin").string()}));
            }),
        RunCase{"AFolderSwappedForALinkLeadsNothingOut",
                {file("src/doc.bin", "twin"), file("src/1/doc.bin", "twin"),
                 file("elsewhere/doc.bin", "twin")},  // no one's duplicate: it was never scanned
                {{"src/doc.bin", "h"}, {"src/1/doc.bin", "h"}},
                {started, progress(1), bak_made,
                 stay_of(StayReason::ChangedSinceCompared, "src/1/doc.bin", "src/doc.bin"), deleted, finished,
                 summed(0)},
                {0, 1, 0}}
            .changed_before_move([](const fs::path& root) {
                fs::rename(root / "src/1", root / "src/1.old");
                fs::create_directory_symlink(root / "elsewhere", root / "src/1");
            })
            .leaving({"src/doc.bin", "elsewhere/doc.bin"})
            .holding({{"elsewhere/doc.bin", "twin"}, {"src/1.old/doc.bin", "twin"}})
            .emptying({"bak"}),
        RunCase{"AReportWrittenByANewerScanIsKept",
                {file("src/a.txt", "twin"), file("src/1/a.txt", "twin")},
                {{"src/a.txt", "h"}, {"src/1/a.txt", "h"}},
                {started, progress(1), bak_made, move_of("src/1/a.txt", "bak/a.txt", 1, 1),
                 cleaning_event(Kind::ReportReplaced), finished, summed(1)},
                {1, 0, 0}}
            .keeping_the_report()
            .changed_before_move([](const fs::path& root) {
                const std::string newer = (root / "newer.xlsx").string();
                ASSERT_TRUE(velkaro::report::write_report(
                    newer,
                    {FileRecord{(root / "src/a.txt").string(), "2024-01-01 08:00:00", "2024-05-01 12:00:00", "h2"}}));
                fs::rename(newer, root / "qv.xlsx");
            })
            .moving({{"src/1/a.txt", "bak/a.txt"}})
            .leaving({"src/a.txt"})
            .checking([](const fs::path& root) {
                std::vector<FileRecord> newer;
                ASSERT_TRUE(velkaro::report::for_each_record((root / "qv.xlsx").string(),
                                                             [&newer](const FileRecord& r) { newer.push_back(r); }));
                EXPECT_EQ(newer.front().hash, "h2");
            })),
    run_case_name);

// The dry run shows exactly the moves a real run then makes, free names included (names
// already in the backup folder and names the same run gave before count as taken), and
// changes nothing: no backup folder, no journal, every file and the report as they were.
struct DryRunCase {
    std::string name;
    std::vector<Entry> tree;
    std::vector<ReportRow> report;
    std::vector<CleaningEvent> events;  // of the dry run, as for RunCase
};

void PrintTo(const DryRunCase& c, std::ostream* out)
{
    *out << c.name;
}

class DryRun : public CleaningRunTest, public ::testing::WithParamInterface<DryRunCase> {};

std::vector<CleaningEvent> moves_of(const std::vector<CleaningEvent>& events)
{
    std::vector<CleaningEvent> moves;
    for (const CleaningEvent& event : events) {
        if (event.kind == Kind::FileMoved) moves.push_back(event);
    }
    return moves;
}

TEST_P(DryRun, ShowsTheMovesTheRealRunMakesAndChangesNothing)
{
    const DryRunCase& c = GetParam();
    make_tree(c.tree);
    write_rows(c.report);
    const std::map<std::string, std::string> before = tree_now();

    CleaningRun dry = make_run();
    dry.set_dry_run(true);
    ASSERT_TRUE(dry.run());

    expect_events(events_, filled(c.events));
    EXPECT_EQ(tree_now(), before);
    const std::vector<CleaningEvent> planned = moves_of(events_);
    events_.clear();
    ASSERT_TRUE(run_cleaning());
    EXPECT_EQ(moves_of(events_), planned);
}

std::vector<Entry> four_copies_each_of_a_and_b()
{
    std::vector<Entry> tree{file("bak/a.txt", "from before"), file("bak/a_2.txt", "from before"),
                            folder("bak/b_1.log"),  // a folder takes a name too
                            file("bak/b.log", "from before")};
    for (const std::string folder : {"src/", "src/1/", "src/22/", "src/333/"}) {
        tree.push_back(file(folder + "a.txt", "a"));
        tree.push_back(file(folder + "b.log", "b"));
    }
    return tree;
}

INSTANTIATE_TEST_SUITE_P(
    CleaningRun, DryRun,
    ::testing::Values(
        DryRunCase{"ACopyThatDiffersIsShownAsSkipped",
                   {file("src/a.txt", "twin"), file("src/1/a.txt", "twin"), file("src/2/a.txt", "twin"),
                    file("src/3/a.txt", "not a twin any more")},
                   {{"src/a.txt", "h"}, {"src/1/a.txt", "h"}, {"src/2/a.txt", "h"}, {"src/3/a.txt", "h"}},
                   {started, progress(3), bak_made, move_of("src/1/a.txt", "bak/a.txt", 1, 3),
                    move_of("src/2/a.txt", "bak/a_1.txt", 2, 3),
                    stay_of(StayReason::ContentDiffers, "src/3/a.txt", "src/a.txt"), finished, summed(2)}},
        DryRunCase{"NamesTakenInTheBackupFolderAndByTheRunItself",
                   four_copies_each_of_a_and_b(),
                   {{"src/a.txt", "ha"},
                    {"src/b.log", "hb"},
                    {"src/1/a.txt", "ha"},
                    {"src/1/b.log", "hb"},
                    {"src/22/a.txt", "ha"},
                    {"src/22/b.log", "hb"},
                    {"src/333/a.txt", "ha"},
                    {"src/333/b.log", "hb"}},
                   {started, progress(6), move_of("src/1/a.txt", "bak/a_1.txt", 1, 6),
                    move_of("src/22/a.txt", "bak/a_3.txt", 2, 6), move_of("src/333/a.txt", "bak/a_4.txt", 3, 6),
                    move_of("src/1/b.log", "bak/b_2.log", 4, 6), move_of("src/22/b.log", "bak/b_3.log", 5, 6),
                    move_of("src/333/b.log", "bak/b_4.log", 6, 6), finished, summed(6)}}),
    [](const ::testing::TestParamInfo<DryRunCase>& info) { return info.param.name; });

TEST_F(CleaningRunTest, ReportThatCannotBeDeletedIsNoticedAndTheRunEnds)
{
    write_file("src/a.txt", "a");
    write_file("src/1/a.txt", "a");
    write_report({record("src/a.txt", "h"), record("src/1/a.txt", "h")});

    // Something else takes the report's name while the run is under way.
    ASSERT_TRUE(run_cleaning([this] {
        if (fs::is_regular_file(report_path_)) {
            fs::remove(report_path_);
            fs::create_directory(report_path_);
        }
    }));

    expect_events(events_, {started, progress(1), cleaning_event(Kind::BackupFolderMade, path("bak")),
                            moved(path("src/1/a.txt"), bak("a.txt"), 1, 1), failure(Kind::ReportNotDeleted, {}),
                            finished, summed(1)});
    EXPECT_TRUE(fs::is_directory(report_path_));
}

// A file that is no longer anyone's duplicate at the moment of its move stays where it is,
// with one notice, and is not counted; every such change since the scan, and the report
// itself being wrong, has its row.
struct ChangeCase {
    std::string name;
    std::string kept_content;
    std::string duplicate_content;
    std::function<void(const fs::path& kept, const fs::path& duplicate)> change;
    bool kept_unreadable;  // else the contents differ
};

void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ChangedSinceTheScan : public CleaningRunTest, public ::testing::WithParamInterface<ChangeCase> {};

void rewrite(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

TEST_P(ChangedSinceTheScan, DuplicateStaysWithANotice)
{
    const ChangeCase& c = GetParam();
    write_file("src/k.bin", c.kept_content);
    write_file("src/dups/k.bin", c.duplicate_content);
    write_report({record("src/k.bin", "h"), record("src/dups/k.bin", "h")});
    if (c.change) c.change(root_ / "src/k.bin", root_ / "src/dups/k.bin");
    const std::string duplicate_before = read_file("src/dups/k.bin");

    const auto result = run_cleaning();
    ASSERT_TRUE(result);

    // A kept file that cannot be read is a fault to mend, not a copy that differs: it
    // counts as failed, and the report stays for the run after the mend.
    const CleaningEvent stay =
        c.kept_unreadable ? stays(StayReason::KeptUnreadable, path("src/dups/k.bin"), path("src/k.bin"), "{error}")
                          : stays(StayReason::ContentDiffers, path("src/dups/k.bin"), path("src/k.bin"));
    expect_events(events_, {started, progress(1), cleaning_event(Kind::BackupFolderMade, path("bak")), stay,
                            c.kept_unreadable ? report_kept : deleted, finished, summed(0)});
    EXPECT_EQ(result->failed, c.kept_unreadable ? 1u : 0u);
    EXPECT_EQ(result->skipped, c.kept_unreadable ? 0u : 1u);
    EXPECT_EQ(exists("qv.xlsx"), c.kept_unreadable);
    EXPECT_EQ(read_file("src/dups/k.bin"), duplicate_before);
    EXPECT_TRUE(fs::is_empty(root_ / "bak"));
    // A run that moved nothing leaves no record of moves behind.
    EXPECT_TRUE(journals_in(root_).empty());
}

std::string big(char last)
{
    std::string content(3 * 1024 * 1024 + 17, 'b');
    for (std::size_t i = 0; i < content.size(); i += 4096) content[i] = static_cast<char>(i / 4096);
    content.back() = last;
    return content;
}

INSTANTIATE_TEST_SUITE_P(
    CleaningRun, ChangedSinceTheScan,
    ::testing::Values(
        ChangeCase{"KeptFileDeleted", "twin", "twin", [](const fs::path& kept, const fs::path&) { fs::remove(kept); },
                   true},
        ChangeCase{"KeptFileReplacedByAFolder", "twin", "twin",
                   [](const fs::path& kept, const fs::path&) {
                       fs::remove(kept);
                       fs::create_directory(kept);
                   },
                   true},
        ChangeCase{"KeptFileRewritten", "twin", "twin",
                   [](const fs::path& kept, const fs::path&) { rewrite(kept, "TWIN"); }, false},
        ChangeCase{"DuplicateRewritten", "twin", "twin",
                   [](const fs::path&, const fs::path& duplicate) { rewrite(duplicate, "twin and more"); }, false},
        // As after an edit of the report, or two different files with one SHA-1 digest.
        ChangeCase{"TwoDifferentFilesShareADigest", "same size, first", "same size, other", {}, false},
        ChangeCase{"LargeFilesDifferOnlyInTheirLastByte", big('x'), big('y'), {}, false}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

std::string sha1_of(const std::string& content)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Sha1).toHex().toStdString();
}

// The record of a run holds, for every move, where the file came from and went to, and
// what a restore needs to know the backup is still that file, for any path at all.
TEST_F(CleaningRunTest, JournalRecordsEveryMoveExactly)
{
    const std::string odd_name = "line\nbreak\x01\ttab \"quoted\" back\\slash 照片.jpg";
    const std::string large = big('z');
    write_file("src/" + odd_name, "small twin");
    write_file("src/dups/" + odd_name, "small twin");
    write_file("src/large.bin", large);
    write_file("src/dups/large.bin", large);
    fs::last_write_time(root_ / "src/dups/large.bin",
                        std::chrono::time_point_cast<std::chrono::seconds>(fs::last_write_time(root_ / "src/large.bin"))
                            - std::chrono::hours(48) + std::chrono::microseconds(123456));
    write_report({record("src/" + odd_name, "h1"), record("src/dups/" + odd_name, "h1"), record("src/large.bin", "h2"),
                  record("src/dups/large.bin", "h2")});

    CleaningRun run = make_run();
    ASSERT_TRUE(run.run());

    // The move's event names the file exactly, as the journal below does (its line shows
    // the control characters escaped).
    EXPECT_NE(std::find(events_.begin(), events_.end(), moved(path("src/dups/" + odd_name), bak(odd_name), 1, 2)),
              events_.end())
        << ::testing::PrintToString(events_);

    const std::vector<fs::path> journals = journals_in(root_);
    ASSERT_EQ(journals.size(), 1u);
    EXPECT_EQ(run.journal_path(), journals[0].string());
    const std::string name = journals[0].filename().string();
    EXPECT_TRUE(
        QRegularExpression("^velkaro-moves-\\d{8}-\\d{6}\\.jsonl$").match(QString::fromStdString(name)).hasMatch())
        << name;

    struct Expectation {
        std::string from, to, content;
    };
    const std::vector<Expectation> expected{{path("src/dups/" + odd_name), bak(odd_name), "small twin"},
                                            {path("src/dups/large.bin"), bak("large.bin"), large}};
    std::ifstream in(journals[0], std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        QJsonParseError error{};
        const QJsonObject entry = QJsonDocument::fromJson(QByteArray::fromStdString(lines[i]), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[i];
        EXPECT_EQ(entry.value("from").toString().toStdString(), expected[i].from);
        EXPECT_EQ(entry.value("to").toString().toStdString(), expected[i].to);
        EXPECT_EQ(read_file(entry.value("to").toString().toStdString().substr(root_.string().size() + 1)),
                  expected[i].content);
        EXPECT_EQ(entry.value("size").toVariant().toLongLong(), static_cast<qint64>(expected[i].content.size()));
        EXPECT_EQ(entry.value("sha1").toString().toStdString(), sha1_of(expected[i].content));
        const Expected<velkaro::platform::FileStatus> status = velkaro::platform::file_status(expected[i].to);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(entry.value("mtime").toVariant().toLongLong(), status->modified);
        EXPECT_EQ(entry.value("mtime_nsec").toInt(), status->modified_nanoseconds);
        EXPECT_EQ(entry.value("modified").toString().toStdString(),
                  velkaro::platform::format_local_time(status->modified).value());
    }
    const Expected<velkaro::platform::FileStatus> large_status = velkaro::platform::file_status(bak("large.bin"));
    ASSERT_TRUE(large_status.has_value());
    EXPECT_EQ(large_status->modified_nanoseconds, 123456000);
}

TEST_F(CleaningRunTest, WithoutAJournalNothingMoves)
{
    write_file("src/a.txt", "twin");
    write_file("src/1/a.txt", "twin");
    write_report({record("src/a.txt", "h"), record("src/1/a.txt", "h")});

    CleaningRun run = make_run();
    run.set_journal_folder(path("no such folder"));
    const Expected<velkaro::clean::CleaningSummary> result = run.run();

    ASSERT_FALSE(result);
    expect_message(result.error().message, "无法创建移动记录 '" + path("no such folder/velkaro-moves-") + "{error}");
    expect_events(events_, {started});
    EXPECT_TRUE(exists("src/1/a.txt"));
    EXPECT_FALSE(exists("bak"));
    EXPECT_TRUE(exists("qv.xlsx"));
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

// A workbook with the report's columns whose worksheet, after its header, nests elements
// far deeper than any workbook does: a report that no reading takes.
void write_deeply_nested_workbook(const std::string& path)
{
    write_workbook(path, {"path", "created", "modified", "hash"});
    std::string sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row>";
    for (const char* name : {"path", "created", "modified", "hash"}) {
        sheet += std::string("<c t=\"inlineStr\"><is><t>") + name + "</t></is></c>";
    }
    sheet += "</row>";
    for (int depth = 0; depth < 1000; ++depth) sheet += "<x>";
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), 0, &error);
    ASSERT_NE(zip, nullptr);
    zip_source_t* source = zip_source_buffer(zip, sheet.data(), sheet.size(), 0);
    ASSERT_EQ(zip_file_replace(zip, zip_name_locate(zip, "xl/worksheets/sheet1.xml", 0), source, 0), 0);
    ASSERT_EQ(zip_close(zip), 0);
}

struct BadReportCase {
    std::string name;
    std::function<void(const std::string& path)> write;
    std::string error;  // "{error}" stands for the reader's own description
};

void PrintTo(const BadReportCase& c, std::ostream* out)
{
    *out << c.name;
}

class BadReport : public CleaningRunTest, public ::testing::WithParamInterface<BadReportCase> {};

TEST_P(BadReport, StopsAfterTheStartLineKeepingEverything)
{
    write_file("src/a.txt", "a");
    write_file("src/1/a.txt", "a");
    GetParam().write(report_path_);
    const std::string report_before = read_file("qv.xlsx");

    const Expected<velkaro::clean::CleaningSummary> result = run_cleaning();

    ASSERT_FALSE(result);
    expect_message(result.error().message, GetParam().error);
    expect_events(events_, {started});
    EXPECT_EQ(read_file("qv.xlsx"), report_before);
    EXPECT_FALSE(exists("bak"));
    EXPECT_TRUE(exists("src/1/a.txt"));
}

INSTANTIATE_TEST_SUITE_P(CleaningRun, BadReport,
                         ::testing::Values(BadReportCase{"Garbage", write_garbage, "qv.xlsx 无法读取: {error}"},
                                           BadReportCase{"NoHashColumn",
                                                         [](const std::string& path) {
                                                             write_workbook(path, {"path", "created", "modified"});
                                                         },
                                                         "qv.xlsx 缺少列: hash"},
                                           BadReportCase{"NoPathNorModifiedColumn",
                                                         [](const std::string& path) {
                                                             write_workbook(path, {"created", "hash"});
                                                         },
                                                         "qv.xlsx 缺少列: path, modified"},
                                           BadReportCase{"NestedBeyondTheBound", write_deeply_nested_workbook,
                                                         "qv.xlsx 无法读取: xl/worksheets/sheet1.xml: elements nest "
                                                         "more than 256 deep"}),
                         [](const ::testing::TestParamInfo<BadReportCase>& info) { return info.param.name; });

}  // namespace

namespace {

// A path that restore would refuse (not absolute, or with an empty, "." or ".." part) is
// never moved: once in the backup folder the file could not come back. Such a report was
// edited by hand, and the run says so as a failure.
struct RefusedPathCase {
    std::string name;
    std::string kept;       // as the report gives it: "{root}" stands for the test's folder,
    std::string duplicate;  // "{long}" for a long folder name; relative to the test's folder
    StayReason reason;      // why the duplicate stays,
    std::string fault;      // and what is wrong with the path
};

void PrintTo(const RefusedPathCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedPath : public CleaningRunTest, public ::testing::WithParamInterface<RefusedPathCase> {
protected:
    // Long enough that a relative path to it is still the longer one, and not kept.
    const std::string long_name_ = std::string(80, 'd');

    std::string filled(std::string text) const
    {
        for (const auto& [hole, value] : {std::pair<std::string, std::string>{"{root}", root_.string()},
                                          std::pair<std::string, std::string>{"{long}", long_name_}}) {
            for (std::size_t at; (at = text.find(hole)) != std::string::npos;) text.replace(at, hole.size(), value);
        }
        return text;
    }
};

TEST_P(RefusedPath, StaysInPlaceAsAFailure)
{
    const RefusedPathCase& c = GetParam();
    write_file("src/a.txt", "twin");
    write_file("src/1/" + long_name_ + "/a.txt", "twin");
    write_file("other/b.txt", "second");
    write_file("other/2/b.txt", "second");
    write_report({FileRecord{filled(c.kept), "2024-01-01 08:00:00", "2024-05-01 12:00:00", "h"},
                  FileRecord{filled(c.duplicate), "2024-01-01 08:00:00", "2024-05-01 12:00:00", "h"},
                  record("other/b.txt", "h2"), record("other/2/b.txt", "h2")});

    // Relative paths in the report then name the test's files, as they would from the
    // working folder of a run.
    const fs::path previous = fs::current_path();
    fs::current_path(root_);
    const auto result = run_cleaning();
    fs::current_path(previous);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->failed, 1u);
    EXPECT_EQ(result->moved, 1u);
    EXPECT_NE(std::find(events_.begin(), events_.end(), stays(c.reason, filled(c.duplicate), filled(c.kept), c.fault)),
              events_.end())
        << ::testing::PrintToString(events_);
    EXPECT_EQ(read_file("src/1/" + long_name_ + "/a.txt"), "twin");
    EXPECT_EQ(read_file("src/a.txt"), "twin");
    EXPECT_FALSE(exists("bak/a.txt"));
    EXPECT_TRUE(exists("bak/b.txt"));  // the rest of the run goes on
}

INSTANTIATE_TEST_SUITE_P(
    CleaningRun, RefusedPath,
    ::testing::Values(RefusedPathCase{"RelativeDuplicate", "{root}/src/a.txt", "src/1/{long}/a.txt",
                                      StayReason::NotRestorable, "不是绝对路径"},
                      RefusedPathCase{"DotDotPart", "{root}/src/a.txt", "{root}/src/x/../1/{long}/a.txt",
                                      StayReason::NotRestorable, "含有 '.' 或 '..' 路径段"},
                      RefusedPathCase{"DotPart", "{root}/src/a.txt", "{root}/src/./1/{long}/a.txt",
                                      StayReason::NotRestorable, "含有 '.' 或 '..' 路径段"},
                      RefusedPathCase{"EmptyPart", "{root}/src/a.txt", "{root}/src//1/{long}/a.txt",
                                      StayReason::NotRestorable, "含有空的路径段 (多余的分隔符)"},
                      // A relative kept path names no file for certain: the copy is compared with nothing.
                      RefusedPathCase{"RelativeKeptFile", "src/a.txt", "{root}/src/1/{long}/a.txt",
                                      StayReason::KeptNotRestorable, "不是绝对路径"}),
    [](const ::testing::TestParamInfo<RefusedPathCase>& info) { return info.param.name; });

// The window and the command line watch a run through these two hooks: its progress over
// every duplicate, whatever becomes of it, and a stop asked for while a move is under way.
TEST_F(CleaningRunTest, ProgressCountsEveryDuplicateHandled)
{
    write_file("src/k.txt", "same");
    write_file("src/d1/k.txt", "same");
    write_file("src/d333/k.txt", "other");  // differs from the kept file: stays
    write_report({record("src/k.txt", "h"), record("src/d22/k.txt", "h"), record("src/d1/k.txt", "h"),
                  record("src/d333/k.txt", "h")});
    std::vector<std::pair<std::size_t, std::size_t>> steps;
    CleaningRun run = make_run();
    run.set_progress([&steps](std::size_t handled, std::size_t total) { steps.emplace_back(handled, total); });

    const auto result = run.run();

    ASSERT_TRUE(result);
    EXPECT_EQ(result->moved, 1u);
    const std::vector<std::pair<std::size_t, std::size_t>> expected{{0, 3}, {1, 3}, {2, 3}, {3, 3}};
    EXPECT_EQ(steps, expected);
}

TEST_F(CleaningRunTest, AStopRequestEndsTheRunAfterTheMoveUnderWay)
{
    write_file("src/a.txt", "same");
    write_file("src/1/a.txt", "same");
    write_file("src/2/a.txt", "same");
    write_file("src/3/a.txt", "same");
    write_report(
        {record("src/a.txt", "h"), record("src/1/a.txt", "h"), record("src/2/a.txt", "h"), record("src/3/a.txt", "h")});
    bool stop = false;
    CleaningRun run = make_run();
    run.set_journal_folder(path(""));
    run.set_before_move([&stop](const std::string&) { stop = true; });
    run.set_stop_request([&stop] { return stop; });

    const auto result = run.run();

    ASSERT_TRUE(result);
    EXPECT_EQ(result->moved, 1u);
    EXPECT_TRUE(result->interrupted);
    EXPECT_TRUE(result->report_kept);
    expect_events(events_, {started, progress(3), cleaning_event(Kind::BackupFolderMade, path("bak")),
                            moved(path("src/1/a.txt"), bak("a.txt"), 1, 3), counted(Kind::Stopped, 2), report_kept,
                            finished, summed(1)});
    EXPECT_TRUE(exists("src/2/a.txt"));
    EXPECT_TRUE(exists("src/3/a.txt"));
    EXPECT_TRUE(exists("qv.xlsx"));
    ASSERT_FALSE(run.journal_path().empty());
    const std::string journal = velkaro::test::read_file(run.journal_path());
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 1);
}

// The forecast after a scan counts what a run would move of the sets of identical files
// the scan found: less every copy the run would leave in place.
TEST_F(CleaningRunTest, ForecastCountsOnlyWhatARunWouldMove)
{
    const std::string empty(velkaro::clean::CleaningPlan::empty_file_digest);
    write_file("k.bin", std::string(3000, 'x'));
    write_file("d/k.bin", std::string(3000, 'x'));
    write_file("dd/k.bin", std::string(3000, 'x'));
    fs::create_directories(root_ / "links");
    fs::create_symlink(root_ / "k.bin", root_ / "links/symbolic.bin");
    fs::create_hard_link(root_ / "k.bin", root_ / "links/hard.bin");
    write_file("p.txt", "pp");
    write_file("q/p.txt", "pp");
    write_file("bak/p.txt", "pp");  // inside the backup folder: neither kept nor moved
    write_file("e1", "");
    write_file("e2/e", "");
    write_file("gone-empty.txt", "");  // emptied since the scan, under another digest
    write_file("full.txt", "full");
    write_file("l.txt", "link only");
    fs::create_symlink(root_ / "l.txt", root_ / "l-link.txt");
    const auto paths = [this](std::initializer_list<const char*> names) {
        std::vector<std::string> all;
        for (const char* name : names) all.push_back(path(name));
        return all;
    };

    const velkaro::clean::CleaningPlan forecast =
        plan_of({{std::string(40, 'a'),
                  paths({"k.bin", "d/k.bin", "dd/k.bin", "links/symbolic.bin", "links/hard.bin", "gone/k.bin"})},
                 {std::string(40, 'b'), paths({"p.txt", "q/p.txt", "bak/p.txt"})},
                 {empty, paths({"e1", "e2/e"})},
                 {std::string(40, 'c'), paths({"gone-empty.txt", "full.txt"})},
                 {std::string(40, 'd'), paths({"l.txt", "l-link.txt"})}});

    EXPECT_EQ(forecast.groups_to_clean(), 2u);
    EXPECT_EQ(forecast.copies_to_move(), 3u);
    EXPECT_EQ(forecast.bytes_to_free(), 6002u);
    const velkaro::clean::Forecast totals = forecast.forecast();
    EXPECT_EQ(totals.groups, 2u);
    EXPECT_EQ(totals.copies, 3u);
    EXPECT_EQ(totals.bytes, 6002u);
}

// One name of a file whose other names stay: moved to another volume it would be copied,
// freeing nothing. The run leaves it with a line, and the forecast does not count it; where
// the run keeps such a file, the others of its group still move.
TEST_F(CleaningRunTest, AFileWithOtherNamesIsNotCopiedToAnotherVolume)
{
    const std::optional<fs::path> other = velkaro::test::other_volume();
    if (!other) GTEST_SKIP() << "no second volume to copy to";
    const velkaro::test::TempFolder far(*other);
    const std::string content(5000, 'l');
    write_file("k.bin", content);
    write_file("dd/k.bin", content);
    velkaro::test::write_file(far / "d/k.bin", content);
    fs::create_hard_link(far.fs() / "d/k.bin", far.fs() / "other-name.bin");
    write_file("long/long/long/long/long/long/x.bin", "x content");
    velkaro::test::write_file(far / "x.bin", "x content");
    fs::create_hard_link(far.fs() / "x.bin", far.fs() / "x-other-name.bin");
    write_report({record("k.bin", "hk"), record("dd/k.bin", "hk"), FileRecord{far / "d/k.bin", "", "", "hk"},
                  record("long/long/long/long/long/long/x.bin", "hx"), FileRecord{far / "x.bin", "", "", "hx"}});

    const velkaro::clean::CleaningPlan forecast =
        plan_of({{std::string(40, 'a'), {path("k.bin"), path("dd/k.bin"), far / "d/k.bin"}},
                 {std::string(40, 'b'), {path("long/long/long/long/long/long/x.bin"), far / "x.bin"}}});
    const Expected<velkaro::clean::CleaningSummary> run = run_cleaning();

    ASSERT_TRUE(run);
    EXPECT_EQ(run->moved, 2u);
    EXPECT_EQ(run->skipped, 1u);
    EXPECT_EQ(run->failed, 0u);
    EXPECT_EQ(forecast.copies_to_move(), run->moved);
    EXPECT_EQ(forecast.bytes_to_free(), 5000u + 9u);
    EXPECT_NE(
        std::find(events_.begin(), events_.end(), stays(StayReason::OtherNamesStay, far / "d/k.bin", path("k.bin"))),
        events_.end())
        << ::testing::PrintToString(events_);
    EXPECT_EQ(velkaro::test::read_file(far / "d/k.bin"), content);
    EXPECT_EQ(fs::hard_link_count(far.fs() / "other-name.bin"), 2u);
    EXPECT_FALSE(exists("long/long/long/long/long/long/x.bin"));
}

}  // namespace
