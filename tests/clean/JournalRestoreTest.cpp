// Restoring from a cleaning run's journal: files go back with their times and missing
// folders, and every way a line can be unsafe or unreadable is refused on its own while
// the rest of the journal goes on. Each test's temporary folder stands in for a drive
// root: its own "bak" is the backup folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "clean/JournalRestore.h"
#include "clean/RestorableFiles.h"
#include "tests/platform/OtherVolume.h"
#include "tests/support/TempFolder.h"

using velkaro::clean::JournalRestore;
using velkaro::clean::RestoreEvent;
using Reason = velkaro::clean::RestoreEvent::Reason;
using velkaro::test::read_file;
using velkaro::test::TempFolder;
using velkaro::test::write_file;

namespace velkaro::clean {

void PrintTo(const RestoreEvent& event, std::ostream* out)
{
    *out << "{kind " << static_cast<int>(event.kind) << ", line " << event.line << ", path '" << event.path
         << "', backup '" << event.backup << "', folder '" << event.folder << "', reason "
         << static_cast<int>(event.reason) << ", detail '" << event.detail << "', count " << event.count << ", refused "
         << event.refused << "}";
}

}  // namespace velkaro::clean

namespace {

const std::string alpha_sha1 = "be76331b95dfc399cd776d2fc68021e0db03cc4f";
const std::string beta_sha1 = "a295e0bdde1938d1fbfd343e5a3e569e868e1465";

std::string journal_line(const std::string& from, const std::string& to, long long size, const std::string& sha1)
{
    return R"({"from":")" + from + R"(","to":")" + to + R"(","size":)" + std::to_string(size) + R"(,"sha1":")" + sha1
           + R"(","modified":"2021-06-15 08:30:00","mtime":1623717000,"mtime_nsec":250000000})";
}

struct Outcome {
    velkaro::Expected<JournalRestore::Summary> summary = velkaro::make_error("not run");
    std::vector<RestoreEvent> events;
};

// With drive, the backup folder is drive's own "bak"; without, the real rule's.
Outcome restore(const std::string& journal, const TempFolder* drive)
{
    Outcome outcome;
    const auto events = [&outcome](const RestoreEvent& event) { outcome.events.push_back(event); };
    if (drive == nullptr) {
        outcome.summary = JournalRestore(journal, events).run();
    } else {
        outcome.summary =
            JournalRestore(journal, events, [bak = *drive / "bak"](const std::string&) { return bak; }).run();
    }
    return outcome;
}

Outcome restore(const std::string& journal, const TempFolder& drive)
{
    return restore(journal, &drive);
}

// Every entry below folder, links not followed.
std::set<std::string> entries_below(const TempFolder& folder)
{
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.fs())) {
        entries.insert(velkaro::test::utf8_path(entry.path()));
    }
    return entries;
}

// The events of lines that were not restored, and of a journal that could not be read to its end.
std::vector<RestoreEvent> refusals(const Outcome& outcome)
{
    std::vector<RestoreEvent> refused;
    for (const RestoreEvent& event : outcome.events) {
        switch (event.kind) {
        case RestoreEvent::Kind::LineUnrecognised:
        case RestoreEvent::Kind::LineRefused:
        case RestoreEvent::Kind::NotRestored:
        case RestoreEvent::Kind::ReadInterrupted: refused.push_back(event); break;
        default: break;
        }
    }
    return refused;
}

bool told(const Outcome& outcome, const RestoreEvent& expected)
{
    for (const RestoreEvent& event : outcome.events) {
        if (event == expected) return true;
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

    const Outcome first = restore(journal, tmp);
    ASSERT_TRUE(first.summary) << first.summary.error().message;
    EXPECT_EQ(first.summary->restored, 2u);
    EXPECT_EQ(first.summary->refused, 0u);
    EXPECT_EQ(read_file(from_a), "alpha");
    EXPECT_EQ(read_file(from_cat), "beta");
    EXPECT_NE(::access((bak + "/a.txt").c_str(), F_OK), 0);
    const struct timespec kept = modified_time(from_a);
    EXPECT_EQ(kept.tv_sec, 1623717000);
    EXPECT_EQ(kept.tv_nsec, 250000000);
    EXPECT_TRUE(told(first, RestoreEvent::folder_created(1, from_a, bak + "/a.txt", tmp / "tree/gone/deeper")));
    EXPECT_TRUE(told(first, RestoreEvent::restored(2, from_cat, bak + "/猫_1.jpg", 2)));
    EXPECT_EQ(first.events.back(), RestoreEvent::finished(2, 0));

    // Now every original path is taken. Where the backup is gone, the file stands where the
    // journal says it came from, as after a move that never happened; where something new
    // has the backup's name, the line is refused.
    write_file(bak + "/a.txt", "alpha");  // a new file under the old backup name stays put
    const Outcome second = restore(journal, tmp);
    ASSERT_TRUE(second.summary);
    EXPECT_EQ(second.summary->restored, 0u);
    EXPECT_EQ(second.summary->refused, 1u);
    EXPECT_TRUE(told(second, RestoreEvent::not_restored(1, from_a, bak + "/a.txt", Reason::OriginalTaken)));
    EXPECT_TRUE(told(second, RestoreEvent::already_in_place(2, from_cat, bak + "/猫_1.jpg")));
    EXPECT_EQ(read_file(from_a), "alpha");
    EXPECT_EQ(read_file(bak + "/a.txt"), "alpha");
    EXPECT_EQ(read_file(from_cat), "beta");
}

// The refusal of a table's faulty first line; its paths are the case's from and to.
RestoreEvent refused_line(Reason reason, std::string detail = {}, std::string folder = {})
{
    return RestoreEvent::line_refused(1, {}, {}, reason, std::move(detail), std::move(folder));
}
RestoreEvent not_restored(Reason reason, std::string detail = {}, std::string folder = {})
{
    return RestoreEvent::not_restored(1, {}, {}, reason, std::move(detail), std::move(folder));
}
RestoreEvent unrecognised(std::string error)
{
    return RestoreEvent::line_unrecognised(1, std::move(error));
}

// One faulty line first, then a good one: the faulty line is refused with its reason,
// touches nothing, and the good line is restored all the same.
struct RefusalCase {
    const char* name;
    // What stands below the test's folder before the restore, beside its bak and tree:
    // "path=content" a file, "path/" a folder, "path->target" a symbolic link to target below it.
    std::vector<std::string> tree;
    // The faulty line's from and to, "{tmp}" standing for the test's folder, recorded with its size
    // and digest; or, where raw is given, the line as it is.
    std::string from, to;
    RestoreEvent expected;  // "{tmp}" in its folder standing for the test's folder
    std::string size = "5";
    std::string sha1 = alpha_sha1;
    std::string raw = "";
};

std::string filled(std::string text, const TempFolder& tmp)
{
    for (std::size_t at; (at = text.find("{tmp}")) != std::string::npos;) text.replace(at, 5, tmp.path());
    return text;
}

// A path as the journal's line gives it once read: the one escape the table uses undone.
std::string as_read(std::string text)
{
    for (std::size_t at; (at = text.find("\\u0000")) != std::string::npos;) text.replace(at, 6, 1, '\0');
    return text;
}

// Makes the case's tree below tmp and gives the journal's faulty first line.
std::string faulty_line(const RefusalCase& c, const TempFolder& tmp)
{
    for (const std::string& entry : c.tree) {
        const std::size_t link = entry.find("->");
        const std::size_t content = entry.find('=');
        if (link != std::string::npos) {
            std::filesystem::create_symlink(tmp.fs() / entry.substr(link + 2), tmp.fs() / entry.substr(0, link));
        } else if (content != std::string::npos) {
            write_file(tmp / entry.substr(0, content), entry.substr(content + 1));
        } else {
            std::filesystem::create_directories(tmp.fs() / entry);
        }
    }
    if (!c.raw.empty()) return filled(c.raw, tmp);
    std::string line = journal_line(filled(c.from, tmp), filled(c.to, tmp), 5, c.sha1);
    line.replace(line.find("\"size\":5"), 8, "\"size\":" + c.size);
    return line;
}

class JournalRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(JournalRefusalTest, RefusesThatLineAndGoesOn)
{
    TempFolder tmp;
    ASSERT_EQ(::mkdir((tmp / "bak").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tmp / "tree").c_str(), 0755), 0);
    const std::string faulty = faulty_line(GetParam(), tmp);
    write_file(tmp / "bak/b.txt", "beta");
    const std::string journal = tmp / "journal.jsonl";
    write_file(journal, faulty + "\n\n" + journal_line(tmp / "tree/b.txt", tmp / "bak/b.txt", 4, beta_sha1));
    const bool backup_is_file = std::filesystem::is_regular_file(tmp.fs() / "bak/a.txt");
    const std::string bak_before = backup_is_file ? read_file(tmp / "bak/a.txt") : "";
    std::set<std::string> entries_after = entries_below(tmp);
    entries_after.erase(tmp / "bak/b.txt");
    entries_after.insert(tmp / "tree/b.txt");

    const Outcome outcome = restore(journal, tmp);
    ASSERT_TRUE(outcome.summary);
    EXPECT_EQ(outcome.summary->restored, 1u);
    EXPECT_EQ(outcome.summary->refused, 1u);
    EXPECT_EQ(read_file(tmp / "tree/b.txt"), "beta");
    RestoreEvent expected = GetParam().expected;
    if (expected.kind != RestoreEvent::Kind::LineUnrecognised) {
        expected.path = as_read(filled(GetParam().from, tmp));
        expected.backup = filled(GetParam().to, tmp);
    }
    expected.folder = filled(expected.folder, tmp);
    EXPECT_EQ(refusals(outcome), std::vector<RestoreEvent>{expected});
    // Nothing of the faulty line moved, and nothing was made for it: its backup is as it
    // was, and no folder appeared anywhere.
    if (backup_is_file) {
        EXPECT_EQ(read_file(tmp / "bak/a.txt"), bak_before);
    }
    EXPECT_EQ(entries_below(tmp), entries_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalRefusalTest,
    ::testing::Values(
        RefusalCase{"OccupiedOriginal",
                    {"tree/a.txt=someone else's", "bak/a.txt=alpha"},
                    "{tmp}/tree/a.txt",
                    "{tmp}/bak/a.txt",
                    not_restored(Reason::OriginalTaken)},
        RefusalCase{"VanishedBackup", {}, "{tmp}/tree/a.txt", "{tmp}/bak/a.txt", not_restored(Reason::BackupMissing)},
        RefusalCase{"FolderAsBackup",
                    {"bak/a.txt/"},
                    "{tmp}/tree/a.txt",
                    "{tmp}/bak/a.txt",
                    not_restored(Reason::BackupUnreadable, "Is a directory")},
        RefusalCase{"ParentIsAFile",
                    {"tree/blocker=a file where a folder should be", "bak/a.txt=alpha"},
                    "{tmp}/tree/blocker/a.txt",
                    "{tmp}/bak/a.txt",
                    not_restored(Reason::FolderNotMade, "Not a directory", "{tmp}/tree/blocker")},
        RefusalCase{"NotJson", {}, "", "", unrecognised("不是有效的 JSON 对象"), "", "", R"({"from": "/x", "to": )"},
        RefusalCase{"MissingFields",
                    {"bak/a.txt=alpha"},
                    "",
                    "",
                    unrecognised("缺少字段或字段无效: sha1, modified, mtime, mtime_nsec"),
                    "",
                    "",
                    R"({"from":"{tmp}/tree/a.txt","to":"{tmp}/bak/a.txt","size":5})"},
        RefusalCase{"UpperCaseDigest",
                    {"bak/a.txt=alpha"},
                    "{tmp}/tree/a.txt",
                    "{tmp}/bak/a.txt",
                    unrecognised("缺少字段或字段无效: sha1"),
                    "5",
                    "BE76331B95DFC399CD776D2FC68021E0DB03CC4F"},
        RefusalCase{"FractionalSize",
                    {"bak/a.txt=alpha"},
                    "{tmp}/tree/a.txt",
                    "{tmp}/bak/a.txt",
                    unrecognised("缺少字段或字段无效: size"),
                    "5.5"},
        // Lines that would lead a restore elsewhere than from a backup folder straight to a
        // plain path: refused by their number before anything is made.
        RefusalCase{"RelativeOriginal",
                    {"bak/a.txt=alpha"},
                    "tree/a.txt",
                    "{tmp}/bak/a.txt",
                    refused_line(Reason::OriginalNotPlain, "不是绝对路径")},
        RefusalCase{"ClimbingOriginal",
                    {"bak/a.txt=alpha"},
                    "{tmp}/tree/../made/deeper/a.txt",
                    "{tmp}/bak/a.txt",
                    refused_line(Reason::OriginalNotPlain, "含有 '.' 或 '..' 路径段")},
        RefusalCase{"DotInOriginal",
                    {"bak/a.txt=alpha"},
                    "{tmp}/tree/./a.txt",
                    "{tmp}/bak/a.txt",
                    refused_line(Reason::OriginalNotPlain, "含有 '.' 或 '..' 路径段")},
        RefusalCase{"DoubledSeparator",
                    {"bak/a.txt=alpha"},
                    "{tmp}/tree//made/a.txt",
                    "{tmp}/bak/a.txt",
                    refused_line(Reason::OriginalNotPlain, "含有空的路径段 (多余的分隔符)")},
        RefusalCase{"TrailingSeparator",
                    {"bak/a.txt=alpha"},
                    "{tmp}/tree/a.txt/",
                    "{tmp}/bak/a.txt",
                    refused_line(Reason::OriginalNotPlain, "含有空的路径段 (多余的分隔符)")},
        RefusalCase{"NulInOriginal",
                    {"bak/a.txt=alpha"},
                    "{tmp}/tree/a.txt\\u0000/../../made",
                    "{tmp}/bak/a.txt",
                    refused_line(Reason::OriginalNotPlain, "含有空字符")},
        RefusalCase{"BackupOutsideBak",
                    {"elsewhere/a.txt=alpha"},
                    "{tmp}/tree/a.txt",
                    "{tmp}/elsewhere/a.txt",
                    refused_line(Reason::BackupOutsideBakFolder)},
        RefusalCase{"BackupDeeperInBak",
                    {"bak/sub/a.txt=alpha"},
                    "{tmp}/tree/a.txt",
                    "{tmp}/bak/sub/a.txt",
                    refused_line(Reason::BackupOutsideBakFolder)},
        RefusalCase{"BackupClimbingOut",
                    {"elsewhere/a.txt=alpha"},
                    "{tmp}/tree/a.txt",
                    "{tmp}/bak/../elsewhere/a.txt",
                    refused_line(Reason::BackupNotPlain, "含有 '.' 或 '..' 路径段")},
        RefusalCase{"BackupIsALink",
                    {"elsewhere/a.txt=alpha", "bak/a.txt->elsewhere/a.txt"},
                    "{tmp}/tree/a.txt",
                    "{tmp}/bak/a.txt",
                    refused_line(Reason::BackupIsLink)},
        RefusalCase{"LinkOnTheWay",
                    {"bak/a.txt=alpha", "elsewhere/", "tree/link->elsewhere"},
                    "{tmp}/tree/link/a.txt",
                    "{tmp}/bak/a.txt",
                    refused_line(Reason::LinkOnTheWay, {}, "{tmp}/tree/link")},
        RefusalCase{"LinkAboveMissingFolders",
                    {"bak/a.txt=alpha", "elsewhere/", "tree/link->elsewhere"},
                    "{tmp}/tree/link/made/deeper/a.txt",
                    "{tmp}/bak/a.txt",
                    refused_line(Reason::LinkOnTheWay, {}, "{tmp}/tree/link")},
        RefusalCase{"DanglingLinkOnTheWay",
                    {"bak/a.txt=alpha", "tree/link->made"},
                    "{tmp}/tree/link/deeper/a.txt",
                    "{tmp}/bak/a.txt",
                    refused_line(Reason::LinkOnTheWay, {}, "{tmp}/tree/link")}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(JournalRestoreTest, JournalThatCannotBeReadIsOneError)
{
    TempFolder tmp;
    ASSERT_EQ(::mkdir((tmp / "a-folder.jsonl").c_str(), 0755), 0);
    for (const std::string& journal : {tmp / "missing.jsonl", tmp / "a-folder.jsonl"}) {
        const Outcome outcome = restore(journal, tmp);
        ASSERT_FALSE(outcome.summary) << journal;
        EXPECT_EQ(outcome.summary.error().message.rfind("无法读取 " + journal + ": ", 0), 0u)
            << outcome.summary.error().message;
        EXPECT_TRUE(outcome.events.empty());
    }
}

// Without a test's own drive root, only a "bak" right under the root of the file system is
// a backup folder: one deeper down is refused.
TEST(JournalRestoreTest, RealRuleTakesOnlyBakAtTheRoot)
{
    TempFolder tmp;
    write_file(tmp / "bak/a.txt", "alpha");
    const std::string journal = tmp / "journal.jsonl";
    write_file(journal, journal_line(tmp / "tree/a.txt", tmp / "bak/a.txt", 5, alpha_sha1) + "\n");

    const Outcome outcome = restore(journal, nullptr);
    ASSERT_TRUE(outcome.summary);
    EXPECT_EQ(outcome.summary->restored, 0u);
    EXPECT_EQ(outcome.summary->refused, 1u);
    EXPECT_TRUE(told(
        outcome, RestoreEvent::line_refused(1, tmp / "tree/a.txt", tmp / "bak/a.txt", Reason::BackupOutsideBakFolder)));
    EXPECT_EQ(read_file(tmp / "bak/a.txt"), "alpha");
    EXPECT_FALSE(std::filesystem::exists(tmp.fs() / "tree"));
}

// A line far beyond any real one is refused by its number without being held, and lines
// around it still count. A line cut off part way is refused by its number in the middle of
// the journal; as its last line, where a run that found its drive full stopped, it names
// no move and is only noted; a last line that lacks only its line end is a move like any other.
TEST(JournalRestoreTest, OverlongAndCutOffLinesAreRefusedByTheirNumbers)
{
    TempFolder tmp;
    write_file(tmp / "bak/a.txt", "alpha");
    write_file(tmp / "bak/b.txt", "beta");
    const std::string good_a = journal_line(tmp / "tree/a.txt", tmp / "bak/a.txt", 5, alpha_sha1);
    const std::string good_b = journal_line(tmp / "tree/b.txt", tmp / "bak/b.txt", 4, beta_sha1);
    // Lines just within the bound and just beyond it, and one of several megabytes that
    // looks like the start of a record.
    const std::string padded_a = good_a + std::string(64 * 1024 - good_a.size(), ' ');
    const std::string just_beyond(64 * 1024 + 1, 'x');
    const std::string huge = R"({"from":")" + std::string(5 * 1024 * 1024, 'y');
    const std::string cut = good_a.substr(0, 40);
    const std::string journal = tmp / "journal.jsonl";
    write_file(journal, padded_a + "\n" + just_beyond + "\n" + huge + "\n" + cut + "\n" + good_b + "\n" + cut);

    const Outcome outcome = restore(journal, tmp);
    ASSERT_TRUE(outcome.summary);
    EXPECT_EQ(outcome.summary->restored, 2u);
    EXPECT_EQ(outcome.summary->refused, 3u);
    EXPECT_EQ(read_file(tmp / "tree/a.txt"), "alpha");
    EXPECT_EQ(read_file(tmp / "tree/b.txt"), "beta");
    EXPECT_EQ(refusals(outcome),
              (std::vector<RestoreEvent>{RestoreEvent::line_too_long(2), RestoreEvent::line_too_long(3),
                                         RestoreEvent::line_unrecognised(4, "不是有效的 JSON 对象")}));
    EXPECT_TRUE(told(outcome, RestoreEvent::torn_last_line(6)));
    EXPECT_EQ(outcome.events.back(), RestoreEvent::finished(2, 3));

    std::filesystem::rename(tmp.fs() / "tree/b.txt", tmp.fs() / "bak/b.txt");
    write_file(journal, good_b);
    const Outcome whole_last_line = restore(journal, tmp);
    ASSERT_TRUE(whole_last_line.summary);
    EXPECT_EQ(whole_last_line.events.back(), RestoreEvent::finished(1, 0));
    EXPECT_EQ(read_file(tmp / "tree/b.txt"), "beta");
}

// The cleaning run writes each line before its move: a line whose move never happened
// finds the file still in place, which is noted and counted neither way. Only the very
// file recorded counts as in place.
TEST(JournalRestoreTest, FileStillInPlaceIsNotedNotRefused)
{
    TempFolder tmp;
    write_file(tmp / "tree/a.txt", "alpha");  // never moved
    write_file(tmp / "tree/c.txt", "gamma");  // another content than the line records
    ASSERT_TRUE(std::filesystem::create_directory(tmp.fs() / "bak"));
    const std::string journal = tmp / "journal.jsonl";
    write_file(journal, journal_line(tmp / "tree/a.txt", tmp / "bak/a.txt", 5, alpha_sha1) + "\n"
                            + journal_line(tmp / "tree/c.txt", tmp / "bak/c.txt", 5, alpha_sha1) + "\n");

    const Outcome outcome = restore(journal, tmp);
    ASSERT_TRUE(outcome.summary);
    EXPECT_EQ(outcome.summary->restored, 0u);
    EXPECT_EQ(outcome.summary->refused, 1u);
    EXPECT_TRUE(told(outcome, RestoreEvent::already_in_place(1, tmp / "tree/a.txt", tmp / "bak/a.txt")));
    EXPECT_EQ(refusals(outcome), std::vector<RestoreEvent>{RestoreEvent::not_restored(
                                     2, tmp / "tree/c.txt", tmp / "bak/c.txt", Reason::OriginalTaken)});
    EXPECT_EQ(read_file(tmp / "tree/a.txt"), "alpha");
    EXPECT_EQ(read_file(tmp / "tree/c.txt"), "gamma");
    EXPECT_EQ(outcome.events.back(), RestoreEvent::finished(0, 1));
}

// A backup written to after its move (a program still held it open) is the newest version
// of the file: it goes back to a free original path all the same, and its line says so,
// while an occupied original path still refuses it and leaves both as they are.
TEST(JournalRestoreTest, ABackupChangedAfterItsMoveGoesBackAndSaysSo)
{
    TempFolder tmp;
    write_file(tmp / "bak/a.txt", "alphA, saved again");
    write_file(tmp / "bak/b.txt", "betA");
    write_file(tmp / "tree/b.txt", "someone else's");
    const std::string journal = tmp / "journal.jsonl";
    write_file(journal, journal_line(tmp / "tree/a.txt", tmp / "bak/a.txt", 5, alpha_sha1) + "\n"
                            + journal_line(tmp / "tree/b.txt", tmp / "bak/b.txt", 4, beta_sha1) + "\n");

    const Outcome outcome = restore(journal, tmp);
    ASSERT_TRUE(outcome.summary);
    EXPECT_EQ(outcome.summary->restored, 1u);
    EXPECT_EQ(outcome.summary->refused, 1u);
    EXPECT_TRUE(told(outcome, RestoreEvent::restored_changed(1, tmp / "tree/a.txt", tmp / "bak/a.txt", 1)));
    EXPECT_EQ(read_file(tmp / "tree/a.txt"), "alphA, saved again");
    EXPECT_FALSE(std::filesystem::exists(tmp.fs() / "bak/a.txt"));
    EXPECT_EQ(refusals(outcome), std::vector<RestoreEvent>{RestoreEvent::not_restored(
                                     2, tmp / "tree/b.txt", tmp / "bak/b.txt", Reason::OriginalTaken)});
    EXPECT_EQ(read_file(tmp / "bak/b.txt"), "betA");
    EXPECT_EQ(read_file(tmp / "tree/b.txt"), "someone else's");
}

// The count the window's undo offers: only lines whose backup is still a plain file and
// whose original path is free, read with the restore's own bounded reader; none once the
// restore has run.
// A file last changed before 1970 has a negative time in its journal line, and comes back
// all the same, with that time.
TEST(JournalRestoreTest, AFileLastChangedBefore1970ComesBack)
{
    TempFolder tmp;
    const std::string bak = tmp / "bak";
    ASSERT_EQ(::mkdir(bak.c_str(), 0755), 0);
    write_file(bak + "/a.txt", "alpha");
    const struct timespec times[2] = {{0, 0}, {-144000000, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (bak + "/a.txt").c_str(), times, 0), 0);
    std::string line = journal_line(tmp / "tree/a.txt", bak + "/a.txt", 5, alpha_sha1);
    const std::string after_1970 = R"("modified":"2021-06-15 08:30:00","mtime":1623717000)";
    ASSERT_NE(line.find(after_1970), std::string::npos);
    line.replace(line.find(after_1970), after_1970.size(), R"("modified":"1965-06-09 04:00:00","mtime":-144000000)");
    const std::string journal = tmp / "velkaro-moves-20240301-101010.jsonl";
    write_file(journal, line + "\n");

    const Outcome outcome = restore(journal, tmp);
    ASSERT_TRUE(outcome.summary) << outcome.summary.error().message;
    EXPECT_EQ(outcome.summary->restored, 1u) << ::testing::PrintToString(outcome.events);
    EXPECT_EQ(read_file(tmp / "tree/a.txt"), "alpha");
    EXPECT_EQ(modified_time(tmp / "tree/a.txt").tv_sec, -144000000);
}

TEST(JournalRestoreTest, RestorableFilesCountsWhatTheRestoreWouldMoveBack)
{
    TempFolder tmp;
    write_file(tmp / "bak/a.txt", "alpha");
    write_file(tmp / "bak/b.txt", "beta");
    write_file(tmp / "tree/c.txt", "alpha");  // the original path is taken
    write_file(tmp / "bak/c.txt", "alpha");
    ASSERT_EQ(::symlink((tmp / "bak/a.txt").c_str(), (tmp / "bak/l.txt").c_str()), 0);
    const std::string journal = tmp / "journal.jsonl";
    write_file(journal, journal_line(tmp / "tree/a.txt", tmp / "bak/a.txt", 5, alpha_sha1) + "\n"
                            + journal_line(tmp / "tree/c.txt", tmp / "bak/c.txt", 5, alpha_sha1) + "\n"
                            + journal_line(tmp / "tree/l.txt", tmp / "bak/l.txt", 5, alpha_sha1) + "\n"
                            + journal_line(tmp / "tree/m.txt", tmp / "bak/m.txt", 5, alpha_sha1) + "\n"
                            + std::string(100 * 1024, ' ') + "\nnot json\n"
                            + journal_line(tmp / "tree/b.txt", tmp / "bak/b.txt", 4, beta_sha1));

    const velkaro::Expected<std::size_t> before = velkaro::clean::RestorableFiles::count(journal);
    ASSERT_TRUE(before) << before.error().message;
    EXPECT_EQ(*before, 2u);
    ASSERT_TRUE(restore(journal, tmp).summary);
    const velkaro::Expected<std::size_t> after = velkaro::clean::RestorableFiles::count(journal);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, 0u);
    EXPECT_FALSE(velkaro::clean::RestorableFiles::count(tmp / "no-such-journal.jsonl"));
}

namespace {

// Ctrl+C during a restore: the file under way comes back whole, the lines after it are
// left for a later run of the same journal, which then finishes the job.
TEST(JournalRestoreTest, AStopRequestLeavesTheLinesAfterTheFileUnderWay)
{
    TempFolder tmp;
    const std::string bak = tmp / "bak";
    ASSERT_EQ(::mkdir(bak.c_str(), 0755), 0);
    write_file(bak + "/a.txt", "alpha");
    write_file(bak + "/b.txt", "beta");
    const std::string from_a = tmp / "tree/a.txt";
    const std::string from_b = tmp / "tree/b.txt";
    const std::string journal = tmp / "velkaro-moves-20240301-101010.jsonl";
    write_file(journal, journal_line(from_a, bak + "/a.txt", 5, alpha_sha1) + "\n\n"
                            + journal_line(from_b, bak + "/b.txt", 4, beta_sha1) + "\n");

    Outcome outcome;
    JournalRestore run(
        journal, [&outcome](const RestoreEvent& event) { outcome.events.push_back(event); },
        [bak](const std::string&) { return bak; });
    run.set_stop_request(
        [&outcome] { return !outcome.events.empty() && outcome.events.back().kind == RestoreEvent::Kind::Restored; });
    outcome.summary = run.run();

    ASSERT_TRUE(outcome.summary);
    EXPECT_TRUE(outcome.summary->interrupted);
    EXPECT_EQ(outcome.summary->restored, 1u);
    EXPECT_EQ(read_file(from_a), "alpha");
    EXPECT_EQ(read_file(bak + "/b.txt"), "beta");
    EXPECT_TRUE(told(outcome, RestoreEvent::stopped(1)));

    const Outcome again = restore(journal, tmp);
    ASSERT_TRUE(again.summary);
    EXPECT_EQ(again.summary->restored, 1u);
    EXPECT_EQ(read_file(from_b), "beta");
}

}  // namespace
// A backup folder only its owner may enter keeps what it holds private; the folders a
// restore makes to put a file back must not open it to everyone.
TEST(JournalRestoreTest, FoldersItMakesAreNoMoreOpenThanTheBackupFolder)
{
    TempFolder tmp;
    const std::string bak = tmp / "bak";
    ASSERT_EQ(::mkdir(bak.c_str(), 0750), 0);
    write_file(bak + "/a.txt", "alpha");
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(::chown(bak.c_str(), 65534, 65534), 0);
    }
    const std::string journal = tmp / "velkaro-moves-20240301-101010.jsonl";
    write_file(journal, journal_line(tmp / "home/alice/private/a.txt", bak + "/a.txt", 5, alpha_sha1) + "\n");

    const Outcome outcome = restore(journal, tmp);
    ASSERT_TRUE(outcome.summary) << outcome.summary.error().message;
    EXPECT_EQ(outcome.summary->restored, 1u);
    for (const char* made : {"home", "home/alice", "home/alice/private"}) {
        SCOPED_TRACE(made);
        struct stat status {};
        ASSERT_EQ(::lstat((tmp / made).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777 & ~0750u, 0u) << std::oct << (status.st_mode & 0777);
        if (as_root) {
            EXPECT_EQ(status.st_uid, 65534u);
            EXPECT_EQ(status.st_gid, 65534u);
        }
    }
}

namespace {

// A backup folder on FAT or exFAT keeps a file's modification time only to its step; the
// journal holds it exactly. Simulated here by giving the backup the time its volume would
// have kept (no FAT volume can be mounted where these tests run).
struct TimeCase {
    const char* name;
    struct timespec backup;    // the backup's time before the restore
    struct timespec restored;  // the restored file's time after it
};

void PrintTo(const TimeCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr struct timespec recorded = {1623717007, 123456789};

class JournalRestoreTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(JournalRestoreTimeTest, RestoredFileGetsTheRecordedTimeWhereItsBackupCutIt)
{
    const TimeCase& c = GetParam();
    // On this volume the restore renames; on another one it copies, and the copy is the
    // file restored.
    for (const bool across_volumes : {false, true}) {
        const std::optional<std::filesystem::path> other = velkaro::test::other_volume();
        if (across_volumes && !other) continue;
        TempFolder tmp;
        const std::unique_ptr<TempFolder> drive = across_volumes ? std::make_unique<TempFolder>(*other) : nullptr;
        const TempFolder& bak_drive = across_volumes ? *drive : tmp;
        const std::string backup = bak_drive / "bak/a.txt";
        write_file(backup, "alpha");
        const struct timespec times[2] = {{1600000000, 0}, c.backup};
        ASSERT_EQ(::utimensat(AT_FDCWD, backup.c_str(), times, 0), 0);
        std::string line = journal_line(tmp / "tree/a.txt", backup, 5, alpha_sha1);
        const std::string written = R"("mtime":1623717000,"mtime_nsec":250000000)";
        line.replace(line.find(written), written.size(), R"("mtime":1623717007,"mtime_nsec":123456789)");
        const std::string journal = tmp / "journal.jsonl";
        write_file(journal, line + "\n");

        const Outcome outcome = restore(journal, bak_drive);
        ASSERT_TRUE(outcome.summary);
        EXPECT_EQ(outcome.events.back(), RestoreEvent::finished(1, 0)) << ::testing::PrintToString(outcome.events);
        const struct timespec now = modified_time(tmp / "tree/a.txt");
        EXPECT_EQ(now.tv_sec, c.restored.tv_sec)
            << "across volumes: " << across_volumes << ::testing::PrintToString(outcome.events);
        EXPECT_EQ(now.tv_nsec, c.restored.tv_nsec) << "across volumes: " << across_volumes;
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, JournalRestoreTimeTest,
                         ::testing::Values(TimeCase{"ExactKeepsIt", recorded, recorded},
                                           TimeCase{"NtfsTicks", {1623717007, 123456700}, recorded},
                                           TimeCase{"ExFatCentiseconds", {1623717007, 120000000}, recorded},
                                           TimeCase{"ExFatWholeSeconds", {1623717007, 0}, recorded},
                                           TimeCase{"FatEvenSeconds", {1623717006, 0}, recorded},
                                           // Not the recorded time cut short: the backup's own time, which stays.
                                           TimeCase{"ChangedSinceKeepsItsOwn", {1623717100, 0}, {1623717100, 0}},
                                           TimeCase{"RoundedUpIsNotCut", {1623717008, 0}, {1623717008, 0}}),
                         [](const ::testing::TestParamInfo<TimeCase>& info) { return info.param.name; });

}  // namespace
