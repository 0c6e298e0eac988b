// The fingerprint cache as a scan uses it: which files a rescan takes from the cache and
// which it reads again, what a cache that cannot be used does to a scan, and what leaves
// the cache. A file taken from the cache is told by its digest: the test overwrites the
// digests in the cache with zeros, so a file the rescan did not read shows zeros.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "clean/CleaningRun.h"
#include "report/xlsx/read/WorkbookReader.h"
#include "scan/ScanRun.h"
#include "tests/support/TestVolume.h"
#include "tests/support/BytesRead.h"
#include "tests/support/TempFolder.h"

using velkaro::scan::ScanEvent;
using velkaro::scan::ScanRun;
using velkaro::test::read_file;
using velkaro::test::TempFolder;
using velkaro::test::write_file;

namespace {

const std::string zeros(40, '0');

using Report = std::map<std::string, std::vector<std::string>>;  // path -> the row's other columns

struct Scan {
    Report rows;
    std::uint64_t bytes_read = 0;  // as the scan's progress told them last
    std::vector<ScanEvent> events;
    std::string report;
};

std::size_t events_of(const std::vector<ScanEvent>& events, ScanEvent::Kind kind)
{
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [kind](const ScanEvent& event) { return event.kind == kind; }));
}

class CacheScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* previous = std::getenv("XDG_CACHE_HOME");
        if (previous != nullptr) previous_cache_home_ = previous;
        had_cache_home_ = previous != nullptr;
        ::setenv("XDG_CACHE_HOME", (tmp / "cache-home").c_str(), 1);
        write_file(tree + "/photos/a.jpg", "content of a");
        write_file(tree + "/photos/other.jpg", "another content");
        write_file(tree + "/photos/copy of other.jpg", "another content");
        write_file(tree + "/docs/notes.txt", "notes");
        // Files changed within the last moment are read but not kept: let the clock pass that.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    void TearDown() override
    {
        if (had_cache_home_) {
            ::setenv("XDG_CACHE_HOME", previous_cache_home_.c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
    }

    // files_from: the size from which the cache is asked; the rules hold for files of every
    // size, and these are small.
    Scan scan(const std::string& root, bool use_cache, bool possible_copies_only = false, std::uint64_t files_from = 0)
    {
        Scan result;
        std::mutex mutex;
        const std::string report = tmp / ("qv-" + std::to_string(++scans_) + ".xlsx");
        result.report = report;
        ScanRun run(
            root,
            [&](const ScanEvent& event) {
                const std::lock_guard<std::mutex> lock(mutex);
                result.events.push_back(event);
            },
            {}, [&result](std::size_t, std::size_t, std::uint64_t bytes) { result.bytes_read = bytes; }, report);
        if (use_cache) run.use_fingerprint_cache({}, files_from);
        if (possible_copies_only) run.read_only_possible_copies();
        const velkaro::Expected<void> saved = run.run();
        EXPECT_TRUE(saved) << saved.error().message;
        const auto table = velkaro::xlsx::WorkbookReader().read(report);
        EXPECT_TRUE(table) << table.error().message;
        if (!table) return result;
        for (const auto& cells : table->rows) {
            EXPECT_EQ(table->columns.front(), "path");
            result.rows[cells.front()] = std::vector<std::string>(cells.begin() + 1, cells.end());
        }
        return result;
    }

    std::string hash_of(const Scan& scan, const std::string& name)
    {
        const auto row = scan.rows.find(tree + "/" + name);
        if (row == scan.rows.end()) return "(not in the report)";
        return row->second.at(2);  // created, modified, hash, modified_ns
    }

    // Runs statements on the cache as another program would, beside the scan.
    sqlite3* open_cache()
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        return db;
    }
    void execute(const std::string& statement)
    {
        sqlite3* db = open_cache();
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    std::set<std::string> cached_paths()
    {
        std::set<std::string> paths;
        sqlite3* db = open_cache();
        sqlite3_stmt* query = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT path FROM fingerprints", -1, &query, nullptr), SQLITE_OK);
        while (query != nullptr && sqlite3_step(query) == SQLITE_ROW) {
            paths.insert(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
        }
        sqlite3_finalize(query);
        sqlite3_close(db);
        return paths;
    }
    void zero_every_digest() { execute("UPDATE fingerprints SET sha1 = zeroblob(20)"); }

    TempFolder tmp;
    const std::string tree = tmp / "tree";
    const std::string database = tmp / "cache-home/velkaro/fingerprints.db";

private:
    std::string previous_cache_home_;
    bool had_cache_home_ = false;
    int scans_ = 0;
};

struct FileChange {
    const char* name;
    void (*change)(const std::string& tree);
    const char* scanned_name;  // the file whose row tells, after the change
    bool use_cache;
    bool taken_from_cache;
};

void PrintTo(const FileChange& change, std::ostream* out)
{
    *out << change.name;
}

struct stat status_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

void set_modified(const std::string& path, const timespec& modified)
{
    const timespec times[2] = {modified, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

const FileChange file_changes[] = {
    {"Unchanged", [](const std::string&) {}, "photos/a.jpg", true, true},
    {"SizeChanged", [](const std::string& tree) { write_file(tree + "/photos/a.jpg", "content of a, longer"); },
     "photos/a.jpg", true, false},
    {"ModificationTimeChanged",
     [](const std::string& tree) {
         timespec modified = status_of(tree + "/photos/a.jpg").st_mtim;
         modified.tv_sec -= 60;
         set_modified(tree + "/photos/a.jpg", modified);
     },
     "photos/a.jpg", true, false},
    // Same size, its modification time put back: only the change time shows the rewrite.
    {"RewrittenWithModificationTimePutBack",
     [](const std::string& tree) {
         const timespec modified = status_of(tree + "/photos/a.jpg").st_mtim;
         write_file(tree + "/photos/a.jpg", "CONTENT OF A");
         set_modified(tree + "/photos/a.jpg", modified);
     },
     "photos/a.jpg", true, false},
    {"Renamed",
     [](const std::string& tree) {
         ASSERT_EQ(std::rename((tree + "/photos/a.jpg").c_str(), (tree + "/photos/b.jpg").c_str()), 0);
     },
     "photos/b.jpg", true, false},
    // An editor's save: a new file with the same size and time takes the name.
    {"ReplacedUnderTheSameName",
     [](const std::string& tree) {
         const timespec modified = status_of(tree + "/photos/a.jpg").st_mtim;
         write_file(tree + "/photos/a.jpg.new", "CONTENT OF A");
         set_modified(tree + "/photos/a.jpg.new", modified);
         ASSERT_EQ(std::rename((tree + "/photos/a.jpg.new").c_str(), (tree + "/photos/a.jpg").c_str()), 0);
     },
     "photos/a.jpg", true, false},
    {"WithoutTheCache", [](const std::string&) {}, "photos/a.jpg", false, false},
};

class CacheRules : public CacheScan, public ::testing::WithParamInterface<FileChange> {};

TEST_P(CacheRules, ATakesFromTheCacheOnlyAFileInTheStateItWasRead)
{
    const FileChange& change = GetParam();
    const Scan first = scan(tree, true);
    ASSERT_EQ(cached_paths().size(), 4u);
    zero_every_digest();
    change.change(tree);
    if (HasFatalFailure()) return;

    const Scan rescan = scan(tree, change.use_cache);
    const Scan fresh = scan(tree, false);
    EXPECT_EQ(hash_of(rescan, change.scanned_name),
              change.taken_from_cache ? zeros : hash_of(fresh, change.scanned_name));
    EXPECT_NE(hash_of(fresh, change.scanned_name), zeros);
    // Files left as they were come from the cache; without it, from their content.
    EXPECT_EQ(hash_of(rescan, "photos/other.jpg"), change.use_cache ? zeros : hash_of(first, "photos/other.jpg"));
    EXPECT_EQ(rescan.rows.size(), fresh.rows.size());
    // What comes from the cache is not read: the bytes read are those of the files read.
    EXPECT_EQ(first.bytes_read, 47u);
    const std::uint64_t scanned_size = std::filesystem::file_size(tree + "/" + change.scanned_name);
    EXPECT_EQ(rescan.bytes_read, !change.use_cache ? fresh.bytes_read : change.taken_from_cache ? 0 : scanned_size);
    EXPECT_EQ(events_of(rescan.events, ScanEvent::Kind::CacheUnavailable), 0u);
    EXPECT_EQ(events_of(rescan.events, ScanEvent::Kind::CacheNotUpdated), 0u);
    if (!change.use_cache) {
        EXPECT_EQ(cached_paths().size(), 4u) << "a scan without the cache leaves it alone";
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, CacheRules, ::testing::ValuesIn(file_changes),
                         [](const auto& info) { return std::string(info.param.name); });

// On a local disk a file is read and hashed sooner than the cache finds it below 4 KiB: such a
// file is neither looked up (a digest planted for it does not show) nor kept, while one of
// 4 KiB is both.
TEST_F(CacheScan, OnALocalDiskOnlyFilesOfFourKibibytesAndMoreAreLookedUpAndKept)
{
    const std::uint64_t from = velkaro::scan::SettleMargins::lookups_pay_from;
    write_file(tree + "/big/below.bin", std::string(from - 1, 'b'));
    write_file(tree + "/big/from.bin", std::string(from, 'f'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Scan first = scan(tree + "/big", true, false, from);
    EXPECT_EQ(cached_paths(), std::set<std::string>{tree + "/big/from.bin"});
    zero_every_digest();

    const Scan rescan = scan(tree + "/big", true, false, from);
    EXPECT_EQ(hash_of(rescan, "big/from.bin"), zeros);
    EXPECT_EQ(hash_of(rescan, "big/below.bin"), hash_of(first, "big/below.bin"));
    EXPECT_NE(hash_of(rescan, "big/below.bin"), zeros);
}

// Changes that leave a file's times as they were, on volumes whose times are coarse or that
// keep no change time. Each starts from a.txt and b.txt with one content; a.txt then gets
// another content of the same size. A rescan must report what a scan without the cache
// reports, except where the README says such a volume cannot tell; there a clean, which
// compares the copies byte for byte, finds the difference and drops the entries, and the
// next rescan is right again.
enum class Change {
    SameTickRewrite,  // read and rewritten within one step of the volume's clock
    InodeReuse,       // deleted and made anew within that step, its time put back
    TimesPutBack,     // rewritten long after it was read, its modification time put back
    StaleEntry,       // the cache claims b.txt's digest for a.txt
};

struct Staleness {
    const char* name;
    TestVolume::Kind kind;
    Change change;
    bool stale_until_cleaned;
};

void PrintTo(const Staleness& row, std::ostream* out)
{
    *out << row.name;
}

using Kind = TestVolume::Kind;
const Staleness stalenesses[] = {
    {"LocalSameTickRewrite", Kind::Local, Change::SameTickRewrite, false},
    {"LocalInodeReuse", Kind::Local, Change::InodeReuse, false},
    {"LocalTimesPutBack", Kind::Local, Change::TimesPutBack, false},
    {"LocalStaleEntry", Kind::Local, Change::StaleEntry, true},
    {"WholeSecondsSameTickRewrite", Kind::Ext4WholeSeconds, Change::SameTickRewrite, false},
    {"WholeSecondsInodeReuse", Kind::Ext4WholeSeconds, Change::InodeReuse, false},
    {"WholeSecondsTimesPutBack", Kind::Ext4WholeSeconds, Change::TimesPutBack, false},
    {"WholeSecondsStaleEntry", Kind::Ext4WholeSeconds, Change::StaleEntry, true},
    // No change time: the modification time put back is all there is to see.
    {"FatSameTickRewrite", Kind::Fat, Change::SameTickRewrite, false},
    {"FatInodeReuse", Kind::Fat, Change::InodeReuse, false},
    {"FatTimesPutBack", Kind::Fat, Change::TimesPutBack, true},
    {"FatStaleEntry", Kind::Fat, Change::StaleEntry, true},
    {"ExfatSameTickRewrite", Kind::Exfat, Change::SameTickRewrite, false},
    {"ExfatInodeReuse", Kind::Exfat, Change::InodeReuse, false},
    {"ExfatTimesPutBack", Kind::Exfat, Change::TimesPutBack, true},
    {"ExfatStaleEntry", Kind::Exfat, Change::StaleEntry, true},
};

class StalenessByVolume : public CacheScan, public ::testing::WithParamInterface<Staleness> {};

TEST_P(StalenessByVolume, ARescanReportsWhatAScanWithoutTheCacheReports)
{
    const Staleness& row = GetParam();
    std::filesystem::create_directories(tmp / "volume");
    const TestVolume volume(row.kind, tmp / "volume");
    if (!volume.refusal().empty()) GTEST_SKIP() << volume.refusal();
    const std::string root = volume.root() + "/t";
    const std::string a = root + "/a.txt";
    const std::string b = root + "/b.txt";
    const bool whole_seconds = row.kind == Kind::Ext4WholeSeconds;

    if (row.change == Change::SameTickRewrite || row.change == Change::InodeReuse) {
        // From the start of a second, so that all of it falls within one.
        if (whole_seconds) {
            const auto now = std::chrono::system_clock::now();
            std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) + std::chrono::milliseconds(20));
        }
        write_file(a, "AAAA");
        write_file(b, "AAAA");
        // Longer than scans once waited for a file's times to settle.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    } else {
        write_file(a, "AAAA");
        write_file(b, row.change == Change::StaleEntry ? "BBBB" : "AAAA");
        const timespec long_ago{1577872800, 0};
        set_modified(a, long_ago);
        set_modified(b, long_ago);
        std::this_thread::sleep_for(std::chrono::milliseconds(whole_seconds ? 1200 : 200));
    }
    scan(root, true);
    const timespec modified = status_of(a).st_mtim;
    switch (row.change) {
    case Change::InodeReuse: ASSERT_EQ(std::remove(a.c_str()), 0); [[fallthrough]];
    case Change::SameTickRewrite:
    case Change::TimesPutBack:
        write_file(a, "CCCC");
        set_modified(a, modified);
        break;
    case Change::StaleEntry:
        execute("UPDATE fingerprints SET sha1 = (SELECT sha1 FROM fingerprints WHERE path = '" + b + "') WHERE path = '"
                + a + "'");
        break;
    }

    const Scan rescan = scan(root, true);
    const Scan fresh = scan(root, false);
    ASSERT_EQ(fresh.rows.size(), 2u);
    if (row.stale_until_cleaned) {
        EXPECT_NE(rescan.rows, fresh.rows) << "the README names this as what such a volume cannot tell";
    } else {
        EXPECT_EQ(rescan.rows, fresh.rows);
    }

    velkaro::clean::CleaningRun clean(
        rescan.report, [](const velkaro::clean::CleaningEvent&) {}, [this](const std::string&) { return tmp / "bak"; });
    clean.set_fingerprint_cache(tmp / "cache-home/velkaro");
    const auto cleaned = clean.run();
    ASSERT_TRUE(cleaned) << cleaned.error().message;
    EXPECT_EQ(cleaned->moved, 0u);
    EXPECT_EQ(scan(root, true).rows, fresh.rows);
    EXPECT_EQ(read_file(a), row.change == Change::StaleEntry ? "AAAA" : "CCCC");
}

INSTANTIATE_TEST_SUITE_P(Volumes, StalenessByVolume, ::testing::ValuesIn(stalenesses),
                         [](const auto& info) { return std::string(info.param.name); });

// A cache from before scans kept their start opens as it is. Its entries were kept a tenth
// of a second after their files' change times: still good where times are that fine, never
// where they are whole seconds.
TEST_F(CacheScan, ACacheFromBeforeScansKeptTheirStartServesFineTimesOnly)
{
    for (const Kind kind : {Kind::Local, Kind::Ext4WholeSeconds}) {
        SCOPED_TRACE(kind == Kind::Local ? "local" : "whole seconds");
        std::filesystem::remove_all(tmp / "cache-home");
        std::filesystem::remove_all(tmp / "volume");
        std::filesystem::create_directories(tmp / "volume");
        const TestVolume volume(kind, tmp / "volume");
        if (!volume.refusal().empty()) GTEST_SKIP() << volume.refusal();
        const std::string file = volume.root() + "/t/a.txt";
        write_file(file, "AAAA");
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        const Scan first = scan(volume.root() + "/t", true);
        execute("ALTER TABLE fingerprints DROP COLUMN scanned");
        zero_every_digest();

        const Scan rescan = scan(volume.root() + "/t", true);
        EXPECT_EQ(events_of(rescan.events, ScanEvent::Kind::CacheUnavailable), 0u);
        EXPECT_EQ(rescan.rows.at(file).at(2), kind == Kind::Local ? zeros : first.rows.at(file).at(2));
    }
}

// A clean that finds a copy differing from its report with no cache there, or an unusable
// one, neither makes a cache nor fails, and leaves what stands there as it was.
TEST_F(CacheScan, ACleanGoesOnWithoutAUsableCache)
{
    scan(tree, true);
    execute("UPDATE fingerprints SET sha1 = (SELECT sha1 FROM fingerprints WHERE path LIKE '%/a.jpg') "
            "WHERE path LIKE '%/notes.txt'");
    const Scan stale = scan(tree, true);
    ASSERT_EQ(hash_of(stale, "docs/notes.txt"), hash_of(stale, "photos/a.jpg"));
    const std::string garbage(4096, 'x');
    for (const bool garbage_there : {false, true}) {
        std::filesystem::remove_all(tmp / "cache-home");
        if (garbage_there) write_file(database, garbage);
        velkaro::clean::CleaningRun clean(
            stale.report, [](const velkaro::clean::CleaningEvent&) {},
            [this](const std::string&) { return tmp / "bak"; });
        clean.set_dry_run(true);
        clean.set_fingerprint_cache(tmp / "cache-home/velkaro");
        const auto cleaned = clean.run();
        ASSERT_TRUE(cleaned) << cleaned.error().message;
        EXPECT_EQ(cleaned->moved, 1u) << "the copy of other.jpg";
        EXPECT_EQ(std::filesystem::exists(tmp / "cache-home"), garbage_there);
        if (garbage_there) {
            EXPECT_EQ(read_file(database), garbage);
        }
    }
}

// Reading only possible copies, a file whose whole digest the cache knows is not read at
// all; a new file of its size is read whole, since its ends cannot be held against one
// whose ends were never read.
TEST_F(CacheScan, KnownDigestsCostNoReadWhenOnlyPossibleCopiesAreRead)
{
    const std::size_t size = 4 << 20;
    write_file(tree + "/big/a", std::string(size, 'a'));
    write_file(tree + "/big/b", std::string(size, 'a'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Scan first = scan(tree, true);
    std::string middle_changed(size, 'a');
    middle_changed[size / 2] = 'c';
    write_file(tree + "/big/c", middle_changed);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const std::uint64_t before = velkaro::test::bytes_read_so_far();
    const Scan rescan = scan(tree, true, true);
    const std::uint64_t bytes_read = velkaro::test::bytes_read_so_far() - before;
    EXPECT_GE(bytes_read, size);
    EXPECT_LT(bytes_read, size + (3 << 19)) << "a or b read, or c's ends twice over";
    EXPECT_EQ(rescan.rows.at(tree + "/big/a"), first.rows.at(tree + "/big/a"));
    EXPECT_EQ(rescan.rows.at(tree + "/big/c"), scan(tree, false).rows.at(tree + "/big/c"));
}

TEST_F(CacheScan, RescanReportsWhatAFreshScanReportsRowForRow)
{
    for (int i = 0; i < 200; ++i) write_file(tree + "/many/" + std::to_string(i) + ".bin", std::to_string(i % 37));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Scan first = scan(tree, true);
    ASSERT_EQ(cached_paths().size(), 204u);
    const Scan rescan = scan(tree, true);
    const Scan fresh = scan(tree, false);
    EXPECT_EQ(rescan.rows, fresh.rows);
    EXPECT_EQ(first.rows, fresh.rows);
}

// A corrupt cache, and a file where the cache's folder should be: the scan reads every
// file, says so once, and leaves what stands there as it was.
TEST_F(CacheScan, UnusableCacheIsPassedByWithOneEvent)
{
    const std::string garbage(4096, 'x');
    for (const std::string& where : {database, tmp / "cache-home/velkaro"}) {
        SCOPED_TRACE(where);
        std::filesystem::remove_all(tmp / "cache-home");
        write_file(where, garbage);
        const Scan cached = scan(tree, true);
        EXPECT_EQ(events_of(cached.events, ScanEvent::Kind::CacheUnavailable), 1u);
        ASSERT_GE(cached.events.size(), 3u);
        EXPECT_EQ(cached.events[1], ScanEvent::scan_started()) << "the scan's first events come first";
        EXPECT_EQ(cached.events[2].kind, ScanEvent::Kind::CacheUnavailable);
        EXPECT_FALSE(cached.events[2].detail.empty());
        EXPECT_EQ(cached.rows, scan(tree, false).rows);
        EXPECT_EQ(read_file(where), garbage);
    }
}

// The cache is the user's alone, whatever the umask: and a link put in the place of the
// database (another program's, say) is not followed: the scan goes without the cache and
// that database stays as it was, its journal mode too.
TEST_F(CacheScan, CacheIsPrivateAndFollowsNoLink)
{
    const mode_t umask_before = ::umask(0);
    scan(tree, true);
    ::umask(umask_before);
    EXPECT_EQ(status_of(tmp / "cache-home/velkaro").st_mode & 07777, 0700u);
    EXPECT_EQ(status_of(database).st_mode & 07777, 0600u);

    const std::string other = tmp / "other.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE settings (name TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const std::string other_before = read_file(other);
    ASSERT_EQ(std::remove(database.c_str()), 0);
    ASSERT_EQ(::symlink(other.c_str(), database.c_str()), 0);

    const Scan linked = scan(tree, true);
    EXPECT_EQ(events_of(linked.events, ScanEvent::Kind::CacheUnavailable), 1u);
    EXPECT_EQ(linked.rows, scan(tree, false).rows);
    EXPECT_EQ(read_file(other), other_before);
    EXPECT_FALSE(std::filesystem::exists(other + "-wal"));
}

// Another process holds the cache's write lock for longer than a scan waits: the scan
// still looks files up, reads the rest, and says once that it could not write.
TEST_F(CacheScan, CacheLockedByAnotherWriterIsReadButNotWritten)
{
    scan(tree, true);
    execute("DELETE FROM fingerprints WHERE path LIKE '%/notes.txt'");
    sqlite3* other = open_cache();
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    const Scan locked = scan(tree, true);
    EXPECT_EQ(events_of(locked.events, ScanEvent::Kind::CacheNotUpdated), 1u);
    EXPECT_EQ(events_of(locked.events, ScanEvent::Kind::CacheUnavailable), 0u);
    EXPECT_EQ(locked.rows, scan(tree, false).rows);

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(cached_paths().count(tree + "/docs/notes.txt"), 0u);
    scan(tree, true);
    EXPECT_EQ(cached_paths().count(tree + "/docs/notes.txt"), 1u);
}

// A scan drops the entries of files gone from its folder, and only of its folder: not
// those of a sibling whose name begins with the folder's.
TEST_F(CacheScan, FilesGoneLeaveTheCacheOfTheirFolderOnly)
{
    write_file(tree + "/photos2/b.jpg", "b");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    scan(tree, true);
    ASSERT_EQ(cached_paths().size(), 5u);
    ASSERT_EQ(std::remove((tree + "/photos/a.jpg").c_str()), 0);
    write_file(tree + "/photos2/c.jpg", "c");  // not seen by the scan of photos: stays out
    ASSERT_EQ(std::remove((tree + "/photos2/b.jpg").c_str()), 0);

    scan(tree + "/photos", true);
    EXPECT_EQ(cached_paths(), (std::set<std::string>{tree + "/photos/other.jpg", tree + "/photos/copy of other.jpg",
                                                     tree + "/docs/notes.txt", tree + "/photos2/b.jpg"}));
}

}  // namespace
