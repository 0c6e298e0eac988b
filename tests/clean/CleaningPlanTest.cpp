/*
 * Checks that what a cleaning plan foretells is what a cleaning run does to real files in
 * temporary folders. PlanTree writes the files, keeps a row for each scanned one, writes the
 * report from those rows, makes plans from either and collects a run's events. A test builds its
 * tree, writes the report, makes a plan, perhaps steers it or changes files afterwards, and
 * compares fates and totals with the moves. Order matters: a row describes its file at the moment
 * the row is made, and a plan belongs to the report as it then stood. The last test plans from a
 * real scan instead.
 */
#include <gtest/gtest.h>
#include <QCryptographicHash>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "clean/CleaningPlan.h"
#include "clean/CleaningRun.h"
#include "clean/RecordStore.h"
#include "platform/FileSystem.h"
#include "record/ExactTime.h"
#include "record/FileRecord.h"
#include "report/ReportFile.h"
#include "report/xlsx/write/WorkbookStream.h"
#include "scan/ScanRun.h"
#include "tests/platform/OtherVolume.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using velkaro::Expected;
using velkaro::FileRecord;
using velkaro::clean::CleaningEvent;
using velkaro::clean::CleaningPlan;
using velkaro::clean::CleaningRun;
using velkaro::clean::KeepRefusal;
using velkaro::clean::StayReason;
using velkaro::clean::FileFate;
using velkaro::clean::KeptBecause;

// Gives the digest as 40 lowercase hex digits, the form the rows carry in their hash field. Empty
// content has a full digest too, so the empty files here group by digest like others, while an
// empty hash cell means a file that was never read.
std::string sha1_of(const std::string& content)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Sha1).toHex().toStdString();
}

// A tree of files, its report's rows as a scan would make them, and runs over it with every
// backup folder inside the tree.
class PlanTree {
public:
    // Takes over just the path: the TempFolder stays the caller's and has to outlive the tree,
    // which is why the tests declare it first.
    explicit PlanTree(const velkaro::test::TempFolder& folder) : root_(folder.path()) {}

    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    std::string report() const { return path("qv.xlsx"); }
    velkaro::clean::BackupFolderFor backup_folder() const
    {
        // The argument is ignored, so files from another volume are sent to the same bak as the
        // rest. That lets a test measure everything a run moved by looking at one folder. The path
        // is captured by value, so the function may outlive this call and the tree.
        return [bak = path("bak")](const std::string&) { return bak; };
    }

    // The file as the scan saw it: its row is made now, from its content and times.
    void file(const std::string& absolute, const std::string& content)
    {
        // The content must be on disk before row() runs, because row() reads the modification time
        // from the file. Writing to the path again later without a new row is how the tests make a
        // file that changed since the scan.
        velkaro::test::write_file(absolute, content);
        row(absolute, content);
    }
    // Adds a row for a file that already exists, without writing it. Links need this: they are
    // made by std::filesystem, and the caller passes the content that a scan would read through
    // them.
    void row(const std::string& absolute, const std::string& content)
    {
        const Expected<velkaro::platform::FileStatus> status = velkaro::platform::file_status(absolute);
        // A failed ASSERT leaves just this function, so the row is missing and the test goes on,
        // already marked as failed.
        ASSERT_TRUE(status) << absolute;
        const Expected<std::string> modified = velkaro::platform::format_local_time(status->modified);
        // The modification time fills both time fields, as the tests need no separate creation
        // time. The last field keeps the time with its nanoseconds, which the text in whole local
        // time does not carry.
        rows_.push_back(FileRecord{absolute, *modified, *modified, sha1_of(content),
                                   velkaro::exact_time_text(status->modified, status->modified_nanoseconds)});
    }
    // Call it before making a plan or starting a run: run() reads this report, and a plan made
    // before the report was replaced loses its choices, as
    // AreDroppedWithALineWhenTheReportChangedSinceThePlan expects.
    void write_report() const { ASSERT_TRUE(velkaro::report::write_report(report(), rows_)); }

    // The plan the window makes right after the scan: from the scan's rows, no reading back.
    CleaningPlan from_records() const
    {
        velkaro::clean::RecordStore records;
        // Copies each row, so rows_ stays whole and the tree can still write its report again or
        // make another plan. The rows go in as they were recorded, and nothing is refreshed from
        // the disk here.
        for (const FileRecord& record : rows_) records.add(record);
        Expected<CleaningPlan> plan = CleaningPlan::from_records(std::move(records), report(), backup_folder());
        EXPECT_TRUE(plan);
        return std::move(*plan);
    }
    CleaningPlan from_report() const
    {
        // Reads the rows back from the written report, so this way also covers what writing and
        // reading do to them. It must lead to the same forecast as from_records().
        Expected<CleaningPlan> plan = CleaningPlan::from_report(report(), backup_folder());
        EXPECT_TRUE(plan);
        return std::move(*plan);
    }

    // Runs a clean over the report and keeps its events for moved_sources() and told_stay().
    // Without a plan the run has to work out the moves from the report by itself, as the DryRun
    // and RealRun cases do; with one it carries out that plan, choices included.
    Expected<velkaro::clean::CleaningSummary> run(bool dry_run, std::shared_ptr<const CleaningPlan> plan = {})
    {
        // Events are those of the latest run alone; without this, a second run on one tree would
        // also show the moves of the first.
        events_.clear();
        CleaningRun run(
            report(), [this](const CleaningEvent& event) { events_.push_back(event); }, backup_folder());
        run.set_dry_run(dry_run);
        run.set_plan(std::move(plan));
        return run.run();
    }
    const std::vector<CleaningEvent>& events() const { return events_; }
    // The sources of the run's moves.
    std::vector<std::string> moved_sources() const
    {
        std::vector<std::string> sources;
        for (const CleaningEvent& event : events_) {
            // A dry run tells of its moves with the same kind of event, so this list also holds
            // what would have been moved. The order is that of the events.
            if (event.kind == CleaningEvent::Kind::FileMoved) sources.push_back(event.path);
        }
        return sources;
    }
    // Whether the run told of this file staying, for this reason, with this kept file and detail.
    bool told_stay(StayReason reason, const std::string& path, const std::string& kept,
                   const std::string& detail = {}) const
    {
        // Builds the whole expected event and looks for an equal one, so the fields not set here
        // must have their default values in the run's event too. With no detail given, an event
        // that carries one does not match.
        CleaningEvent stay;
        stay.kind = CleaningEvent::Kind::FileStays;
        stay.path = path;
        stay.other_path = kept;
        stay.reason = reason;
        stay.detail = detail;
        return std::find(events_.begin(), events_.end(), stay) != events_.end();
    }

private:
    std::string root_;
    // In the order of the file() and row() calls. They are not updated when a file changes later,
    // which is what makes them stand for a past scan.
    std::vector<FileRecord> rows_;
    std::vector<CleaningEvent> events_;
};

// Adds up the sizes of the regular files below a folder. Taken before and after a run, the
// difference is what arrived: bak already holds a 3000-byte copy in the forecast tree, so an
// absolute size would be 3000 too high.
std::uint64_t bytes_under(const fs::path& folder)
{
    std::uint64_t bytes = 0;
    // A folder that does not exist yet counts as 0; the directory iterator would throw on it.
    if (!fs::exists(folder)) return 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    return bytes;
}

// --- the forecast is what a run moves ---------------------------------------------------

struct Outcome {
    // Empty for the runs, which report moves and not groups. The test then skips the comparison of
    // groups instead of failing on a made-up number.
    std::optional<std::size_t> groups;  // told by a plan only
    std::size_t copies = 0;
    std::uint64_t bytes = 0;
};

// One way of getting the numbers. The test body builds the same tree for each case and expects the
// same Outcome, so agreement between plan, dry run and real run follows from each matching one set
// of figures.
struct ForecastCase {
    std::string name;
    // What the forecast (or the run) over the tree says, after a file changed since the scan.
    std::function<Outcome(PlanTree& tree, const fs::path& bak)> measure;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ForecastCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ForecastCase& c, std::ostream* out)
{
    *out << c.name;
}

Outcome of_plan(const CleaningPlan& plan)
{
    return Outcome{plan.groups_to_clean(), plan.copies_to_move(), plan.bytes_to_free()};
}

class ForecastEqualsRun : public ::testing::TestWithParam<ForecastCase> {};

// Every kind of group on one tree: a hard link of the kept file, a file with another name
// outside its group on another volume, a copy on another volume, a copy in the backup
// folder, a copy changed after the scan, empty files, a symbolic link to a copy and a
// group of a link and its target alone.
TEST_P(ForecastEqualsRun, OnATreeWithEveryKindOfGroup)
{
    // Two of the groups need a copy on another volume, since a hard link cannot cross volumes and
    // a move there cannot be a plain rename. On a machine with a single volume the test is
    // skipped, not failed.
    const std::optional<fs::path> other = velkaro::test::other_volume();
    if (!other) GTEST_SKIP() << "no second volume";
    const velkaro::test::TempFolder folder;
    const velkaro::test::TempFolder far_folder(*other);
    const std::string far = far_folder.path();
    PlanTree tree(folder);

    // The sizes differ from group to group (3000, 5000 and 11 bytes), so a wrong byte total hints
    // at which copies were counted wrongly.
    const std::string a(3000, 'a');
    tree.file(tree.path("a.bin"), a);
    tree.file(tree.path("d/a.bin"), a);
    fs::create_directories(tree.path("hard"));
    fs::create_hard_link(tree.path("a.bin"), tree.path("hard/a.bin"));
    // A row() and not a file(): the hard link already exists, and writing through its path could
    // disturb a.bin, with which it shares its content. It stays, because moving it would free
    // nothing.
    tree.row(tree.path("hard/a.bin"), a);
    tree.file(tree.path("bak/a.bin"), a);
    tree.file(far + "/a.bin", a);
    tree.file(tree.path("changed/a.bin"), a);
    const std::string b(5000, 'b');
    tree.file(tree.path("b.bin"), b);
    tree.file(tree.path("dd/b.bin"), b);
    tree.file(far + "/b.bin", b);
    // No row names this second link, so it can be noticed only on the volume itself and not from
    // the report. Moving the far b.bin to bak would leave the content behind under this name, and
    // so the copy is not among the expected moves.
    fs::create_hard_link(far + "/b.bin", far + "/b-other-name.bin");
    tree.file(tree.path("e1"), "");
    tree.file(tree.path("e/e2"), "");
    tree.file(tree.path("l.txt"), "link target");
    tree.file(tree.path("ll/l.txt"), "link target");
    fs::create_directories(tree.path("links"));
    // The link points at the copy that is to move, not at the kept l.txt. The expected figures
    // count ll/l.txt as moved all the same, and the link itself as staying.
    fs::create_symlink(tree.path("ll/l.txt"), tree.path("links/l.txt"));
    tree.row(tree.path("links/l.txt"), "link target");
    tree.file(tree.path("t.txt"), "target");
    fs::create_symlink(tree.path("t.txt"), tree.path("t-link.txt"));
    tree.row(tree.path("t-link.txt"), "target");
    tree.write_report();
    // Comes after write_report(), so rows and report still give the digest of 3000 times 'a'. The
    // cases make their plans after this change, so a forecast that trusted the old row would count
    // 5 copies and 14011 bytes instead of 4 and 11011.
    velkaro::test::write_file(tree.path("changed/a.bin"), "grown since the scan");

    // a.bin keeps; d/a.bin and the far a.bin move. b.bin keeps; dd/b.bin moves. l.txt
    // keeps; ll/l.txt moves.
    const Outcome expected{3, 4, 2 * 3000 + 5000 + 11};
    // The measure may move files, so it is called once and the tree is not used again afterwards.
    // The expected bytes are 6000 for two copies of a.bin, 5000 for dd/b.bin and 11 for ll/l.txt,
    // 11011 together.
    const Outcome measured = GetParam().measure(tree, tree.path("bak"));
    if (measured.groups) {
        EXPECT_EQ(*measured.groups, *expected.groups);
    }
    EXPECT_EQ(measured.copies, expected.copies);
    EXPECT_EQ(measured.bytes, expected.bytes);
}

// Five ways to the same numbers: two plans, a dry run, a real run that plans for itself and a real
// run that is handed a plan. The last argument turns each name into part of a test name, so names
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    CleaningPlan, ForecastEqualsRun,
    ::testing::Values(ForecastCase{"PlanFromTheScansRecords",
                                   [](PlanTree& tree, const fs::path&) { return of_plan(tree.from_records()); }},
                      ForecastCase{"PlanFromTheReport",
                                   [](PlanTree& tree, const fs::path&) { return of_plan(tree.from_report()); }},
                      ForecastCase{"DryRun",
                                   [](PlanTree& tree, const fs::path&) {
                                       const auto summary = tree.run(true);
                                       EXPECT_TRUE(summary);
                                       Outcome outcome;
                                       for (const std::string& source : tree.moved_sources()) {
                                           ++outcome.copies;
                                           // Reading the size at the source works only because a
                                           // dry run leaves the files where they are; after a real
                                           // run these paths would be gone.
                                           outcome.bytes += fs::file_size(source);
                                       }
                                       EXPECT_EQ(outcome.copies, summary->moved);
                                       return outcome;
                                   }},
                      ForecastCase{"RealRun",
                                   [](PlanTree& tree, const fs::path& bak) {
                                       // Must be read before the run, as the copies land in this
                                       // folder. The difference matches the forecast only if the
                                       // run puts nothing but the moved copies into bak.
                                       const std::uint64_t before = bytes_under(bak);
                                       const auto summary = tree.run(false);
                                       EXPECT_TRUE(summary);
                                       EXPECT_EQ(summary->failed, 0u);
                                       return Outcome{std::nullopt, summary->moved, bytes_under(bak) - before};
                                   }},
                      // The window's path: the scan's plan handed to the run.
                      ForecastCase{"RealRunOfTheScansPlan",
                                   [](PlanTree& tree, const fs::path& bak) {
                                       const std::uint64_t before = bytes_under(bak);
                                       const auto summary =
                                           tree.run(false, std::make_shared<CleaningPlan>(tree.from_records()));
                                       EXPECT_TRUE(summary);
                                       return Outcome{std::nullopt, summary->moved, bytes_under(bak) - before};
                                   }}),
    [](const ::testing::TestParamInfo<ForecastCase>& info) { return info.param.name; });

// --- steering ---------------------------------------------------------------------------

// Where a file of the steering tree stands in the plan.
struct Place {
    std::size_t group;
    std::size_t file;
};

// Looks through the groups for an exact path, so callers can name a file without relying on the
// order in which the plan puts groups or files.
Place find(const CleaningPlan& plan, const std::string& path)
{
    for (std::size_t group = 0; group < plan.group_count(); ++group) {
        for (std::size_t file = 0; file < plan.file_count(group); ++file) {
            if (plan.path(group, file) == path) return Place{group, file};
        }
    }
    // ADD_FAILURE and not FAIL, which cannot be used in a function that returns a value. The test
    // is marked as failed but goes on with the first file of the first group.
    ADD_FAILURE() << "not planned: " << path;
    return Place{0, 0};
}

// A set of choices and what must come of it. The steer function sees just the plan and a lookup,
// not the tree, and the expected moves are relative paths because the temporary root is not known
// when the cases are listed.
struct SteerCase {
    std::string name;
    // Steers the plan (at tells where a relative path stands); refusals and the groups
    // that prefer_folder changed go into what, as text.
    std::function<void(CleaningPlan& plan, const std::function<Place(const char*)>& at, std::vector<std::string>& what)>
        steer;
    std::vector<std::string> what;  // refusals ("refused"), or the groups changed as kept paths
    std::set<std::string> moves;    // relative paths
    std::size_t left_by_user = 0;
};

void PrintTo(const SteerCase& c, std::ostream* out)
{
    *out << c.name;
}

class Steering : public ::testing::TestWithParam<SteerCase> {};

// Steers a plan over three groups: x.bin with copies in p1, p2 and bak and a link to p1/x.bin;
// y.bin with a copy in p2; and the two empty files e1 and p1/e2. The planned moves are compared
// with the case first and with the run afterwards, so a failure shows whether the plan or the run
// is wrong.
TEST_P(Steering, TheRunMovesExactlyThePlannedMoves)
{
    const SteerCase& c = GetParam();
    const velkaro::test::TempFolder folder;
    PlanTree tree(folder);
    const std::string x(100, 'x');
    const std::string y(200, 'y');
    for (const char* name : {"x.bin", "p1/x.bin", "p2/x.bin", "bak/x.bin"}) tree.file(tree.path(name), x);
    fs::create_directories(tree.path("links"));
    fs::create_symlink(tree.path("p1/x.bin"), tree.path("links/x-link.bin"));
    tree.row(tree.path("links/x-link.bin"), x);
    for (const char* name : {"y.bin", "p2/y.bin"}) tree.file(tree.path(name), y);
    for (const char* name : {"e1", "p1/e2"}) tree.file(tree.path(name), "");
    tree.write_report();

    CleaningPlan plan = tree.from_records();
    std::vector<std::string> what;
    c.steer(
        plan, [&](const char* relative) { return find(plan, tree.path(relative)); }, what);
    EXPECT_EQ(what, c.what);
    // The expectation is read from the case's name: NoChoice and names containing "Refused" must
    // leave a plan without choices, and other names must leave one with choices. A new case has to
    // be named accordingly. It also shows that a refused keep_file() leaves no trace in the plan.
    EXPECT_EQ(plan.has_choices(), c.name != "NoChoice" && c.name.find("Refused") == std::string::npos);

    // Collected now because the plan is moved into the run below and must not be read after that.
    std::set<std::string> planned;
    for (std::size_t group = 0; group < plan.group_count(); ++group) {
        for (std::size_t file = 0; file < plan.file_count(group); ++file) {
            if (plan.fate(group, file) == FileFate::Moves) planned.insert(std::string(plan.path(group, file)));
        }
    }
    std::set<std::string> expected;
    for (const std::string& relative : c.moves) expected.insert(tree.path(relative));
    EXPECT_EQ(planned, expected);
    EXPECT_EQ(plan.copies_to_move(), expected.size());
    EXPECT_EQ(plan.left_by_user(), c.left_by_user);

    const auto summary = tree.run(false, std::make_shared<CleaningPlan>(std::move(plan)));
    ASSERT_TRUE(summary);
    const std::vector<std::string> sources = tree.moved_sources();
    EXPECT_EQ(std::set<std::string>(sources.begin(), sources.end()), expected);
    for (const char* name : {"x.bin", "p1/x.bin", "p2/x.bin", "y.bin", "p2/y.bin"}) {
        // Looks at the disk as well as at the events: a file is gone exactly when it was expected
        // to move.
        EXPECT_EQ(fs::exists(tree.path(name)), expected.count(tree.path(name)) == 0) << name;
    }
    // The run must tell of the files left by the user in a single event that carries their number,
    // and stay silent when there are none.
    const auto left_told = std::count_if(tree.events().begin(), tree.events().end(), [&c](const CleaningEvent& event) {
        return event.kind == CleaningEvent::Kind::LeftByUser && event.count == c.left_by_user;
    });
    EXPECT_EQ(left_told, c.left_by_user > 0 ? 1 : 0);
}

// Refusals come as one entry each, with why; a kept path stands for each group prefer_folder changed.
void refused_or_kept(KeepRefusal refused, std::vector<std::string>& what)
{
    switch (refused) {
    case KeepRefusal::None: return;
    case KeepRefusal::SymbolicLink: what.push_back("refused: link"); return;
    case KeepRefusal::EmptyFile: what.push_back("refused: empty"); return;
    case KeepRefusal::InBackupFolder: what.push_back("refused: in a backup folder"); return;
    // An unexpected refusal is written with its number, so it breaks the comparison with the
    // case's list and shows in the message instead of being lost.
    default: what.push_back("refused: " + std::to_string(static_cast<int>(refused))); return;
    }
}

// Prefers root/sub; each group it changed as its kept path, with "@" for root.
void preferred(CleaningPlan& plan, const std::string& root, const std::string& sub, std::vector<std::string>& what)
{
    // prefer_folder() returns the groups whose kept file it changed, so a group settled earlier
    // adds nothing here. Cutting off the root makes the text independent of the temporary folder:
    // with root /tmp/t, a kept /tmp/t/p2/x.bin becomes @/p2/x.bin.
    for (const std::size_t group : plan.prefer_folder(root + sub)) {
        EXPECT_EQ(plan.kept_because(group), KeptBecause::InPreferredFolder);
        what.push_back("@" + std::string(plan.path(group, plan.kept_file(group))).substr(root.size()));
    }
}

// The tree's root, told by the plan: the folder of x.bin.
std::string root_of(const CleaningPlan& plan, const std::function<Place(const char*)>& at)
{
    // x.bin lies directly in the root, so cutting the 6 characters of "/x.bin" leaves the root
    // without a final slash: /tmp/t/x.bin becomes /tmp/t. The path stays in the plan whatever is
    // kept, so this also works after steering.
    const std::string x(plan.path(at("x.bin").group, at("x.bin").file));
    return x.substr(0, x.size() - std::string("/x.bin").size());
}

// Leaves the plan as made, so NoChoice shows the default: x.bin and y.bin are kept and their
// copies move. The refused cases expect these same three moves.
const auto no_steering = [](CleaningPlan&, const std::function<Place(const char*)>&, std::vector<std::string>&) {};

INSTANTIATE_TEST_SUITE_P(CleaningPlan, Steering,
                         ::testing::Values(SteerCase{"NoChoice", no_steering, {}, {"p1/x.bin", "p2/x.bin", "p2/y.bin"}},
                                           SteerCase{"KeepAnother",
                                                     [](CleaningPlan& plan, const auto& at, auto& what) {
                                                         // Choosing p2/x.bin makes the former kept file an
                                                         // ordinary copy, so x.bin now moves in its place.
                                                         // The group of y.bin is not touched by the choice.
                                                         const Place chosen = at("p2/x.bin");
                                                         refused_or_kept(plan.keep_file(chosen.group, chosen.file),
                                                                         what);
                                                         EXPECT_EQ(plan.kept_file(chosen.group), chosen.file);
                                                         EXPECT_EQ(plan.kept_because(chosen.group),
                                                                   KeptBecause::ChosenByUser);
                                                     },
                                                     {},
                                                     {"x.bin", "p1/x.bin", "p2/y.bin"}},
                                           SteerCase{"KeepLinkRefused",
                                                     [](CleaningPlan& plan, const auto& at, auto& what) {
                                                         const Place link = at("links/x-link.bin");
                                                         refused_or_kept(plan.keep_file(link.group, link.file), what);
                                                     },
                                                     {"refused: link"},
                                                     {"p1/x.bin", "p2/x.bin", "p2/y.bin"}},
                                           SteerCase{"KeepEmptyRefused",
                                                     [](CleaningPlan& plan, const auto& at, auto& what) {
                                                         const Place empty = at("p1/e2");
                                                         refused_or_kept(plan.keep_file(empty.group, empty.file), what);
                                                     },
                                                     {"refused: empty"},
                                                     {"p1/x.bin", "p2/x.bin", "p2/y.bin"}},
                                           SteerCase{"KeepBackupCopyRefused",
                                                     [](CleaningPlan& plan, const auto& at, auto& what) {
                                                         const Place copy = at("bak/x.bin");
                                                         refused_or_kept(plan.keep_file(copy.group, copy.file), what);
                                                     },
                                                     {"refused: in a backup folder"},
                                                     {"p1/x.bin", "p2/x.bin", "p2/y.bin"}},
                                           // The link stays as the user's choice too: it would have stayed anyway.
                                           SteerCase{"LeaveGroup",
                                                     [](CleaningPlan& plan, const auto& at, auto&) {
                                                         // The count of 3 is p1/x.bin, p2/x.bin and the link.
                                                         // The kept x.bin and the copy already in bak are not
                                                         // counted as left by the user.
                                                         plan.leave_group(at("x.bin").group, true);
                                                     },
                                                     {},
                                                     {"p2/y.bin"},
                                                     3},
                                           SteerCase{"LeaveFile",
                                                     [](CleaningPlan& plan, const auto& at, auto&) {
                                                         const Place left = at("p1/x.bin");
                                                         plan.leave_file(left.group, left.file, true);
                                                     },
                                                     {},
                                                     {"p2/x.bin", "p2/y.bin"},
                                                     1},
                                           // p2 holds a copy of both groups; p1 then changes none, since p2 came first.
                                           SteerCase{"PreferredFoldersInTheirOrder",
                                                     [](CleaningPlan& plan, const auto& at, auto& what) {
                                                         // After p2 both groups keep their p2 copy.
                                                         // Preferring p1 then finds the x group already
                                                         // settled by an earlier folder and no y.bin of its
                                                         // own, so it reports no change.
                                                         const std::string root = root_of(plan, at);
                                                         preferred(plan, root, "/p2", what);
                                                         preferred(plan, root, "/p1", what);
                                                     },
                                                     {"@/p2/x.bin", "@/p2/y.bin"},
                                                     {"x.bin", "p1/x.bin", "y.bin"}},
                                           SteerCase{"EarlierFolderWins",
                                                     [](CleaningPlan& plan, const auto& at, auto& what) {
                                                         // The other order: p1 settles the x group first, so
                                                         // p2 can change only the y group, where p1 has no
                                                         // copy. The kept files end up in two different
                                                         // folders.
                                                         const std::string root = root_of(plan, at);
                                                         preferred(plan, root, "/p1", what);
                                                         preferred(plan, root, "/p2", what);
                                                     },
                                                     {"@/p1/x.bin", "@/p2/y.bin"},
                                                     {"x.bin", "p2/x.bin", "y.bin"}}),
                         [](const ::testing::TestParamInfo<SteerCase>& info) { return info.param.name; });

// Any sequence of choices leaves a plan whose totals are the sum of its groups, with one
// kept file in every group that has a file outside the backup folder, a file the user last
// chose still kept, nothing left by the user moving, and a run that moves exactly its moves.
// A report of the four columns of old in which the files a scan never read have no digest:
// those are nobody's copies, however alike, and a clean moves none of them.
TEST(CleaningPlanRows, WithoutADigestAreNoGroupInAFourColumnReport)
{
    const velkaro::test::TempFolder folder;
    PlanTree tree(folder);
    velkaro::xlsx::WorkbookStream book;
    ASSERT_TRUE(book.open(tree.report(), {"path", "created", "modified", "hash"}));
    // The flag says whether the row gets a digest. The two pairs are alike apart from that, so the
    // missing digest alone explains why a/x and b/x are no group.
    const std::pair<const char*, bool> files[] = {{"a/x", false}, {"b/x", false}, {"c/y", true}, {"dd/y", true}};
    for (const auto& [name, digested] : files) {
        const std::string path = tree.path(name);
        // The content is the name from its slash on: a/x and b/x both hold "/x", c/y and dd/y both
        // hold "/y". Each pair is thus truly identical on disk.
        const std::string content = std::string(name).substr(std::string(name).find('/'));
        velkaro::test::write_file(path, content);
        const std::string hash = digested ? sha1_of(content) : "";
        // The views point into path and hash, which is why both are named variables that live
        // until append() has returned. The four texts follow the order of the headings given to
        // open().
        const std::string_view texts[] = {path, "2024-03-01 12:00:00", "2024-03-01 12:00:00", hash};
        ASSERT_TRUE(book.append(texts));
    }
    // The report has to be committed before from_report() reads it back.
    ASSERT_TRUE(book.commit());

    const CleaningPlan plan = tree.from_report();
    EXPECT_EQ(plan.groups_to_clean(), 1u);
    EXPECT_EQ(plan.copies_to_move(), 1u);
    ASSERT_TRUE(tree.run(false));
    EXPECT_EQ(tree.moved_sources(), std::vector<std::string>{tree.path("dd/y")});
    EXPECT_TRUE(fs::exists(tree.path("a/x")) && fs::exists(tree.path("b/x")));
}

// Applies 60 random choices to a plan for each of 12 seeds, recounts the totals from the single
// fates after each step, and finally runs the plan. Besides ordinary copies, the tree has a hard
// link, a symbolic link, a group that lies wholly in bak and a group of empty files, so choices
// also fall on files that cannot be kept or moved.
TEST(CleaningPlanChoices, AnySequenceKeepsTheTotalsAndTheKeptFilesTrue)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        // Names the seed in a failure. The engine gives the same numbers everywhere, but the
        // standard leaves the distribution's method open, so a seed repeats its steps only with
        // the same standard library.
        SCOPED_TRACE("seed " + std::to_string(seed));
        const velkaro::test::TempFolder folder;
        PlanTree tree(folder);
        const std::string x(100, 'x');
        for (const char* name : {"x.bin", "p1/x.bin", "p2/x.bin", "p3/deep/x.bin", "bak/x.bin"}) {
            tree.file(tree.path(name), x);
        }
        fs::create_directories(tree.path("hard"));
        fs::create_hard_link(tree.path("p2/x.bin"), tree.path("hard/x.bin"));
        tree.row(tree.path("hard/x.bin"), x);
        fs::create_directories(tree.path("links"));
        fs::create_symlink(tree.path("p1/x.bin"), tree.path("links/x.bin"));
        tree.row(tree.path("links/x.bin"), x);
        for (const char* name : {"y.bin", "p1/y.bin", "p2/y.bin"}) tree.file(tree.path(name), std::string(200, 'y'));
        for (const char* name : {"p3/z.bin", "p2/zz.bin"}) tree.file(tree.path(name), std::string(300, 'z'));
        for (const char* name : {"bak/w1", "bak/w2"}) tree.file(tree.path(name), "only backups");
        for (const char* name : {"e1", "p1/e2"}) tree.file(tree.path(name), "");
        tree.write_report();

        CleaningPlan plan = tree.from_records();
        const std::vector<std::string> folders{"p1", "p2", "p3", "p3/deep", "bak", "links", "hard"};
        std::mt19937 random(seed);
        // A number from 0 to count - 1. The count must not be 0, since count - 1 would wrap round
        // to the largest value.
        const auto pick = [&random](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
        };
        // Together with the two sets below, a record of the choices kept apart from the plan, by
        // which the plan is judged. The group and file numbers are held across steps, so choices
        // must not reorder the plan.
        std::map<std::size_t, std::size_t> chosen;                 // group -> the file last kept by choice
        // Marks on files and on groups are recorded separately. If a file is left, then its group
        // is left and released again, the file's own mark must still hold it back.
        std::set<std::pair<std::size_t, std::size_t>> left_files;  // (group, file)
        std::set<std::size_t> left_groups;
        for (int step = 0; step < 60; ++step) {
            const std::size_t group = pick(plan.group_count());
            const std::size_t file = pick(plan.file_count(group));
            const bool left = pick(2) == 0;
            switch (pick(4)) {
            case 0:
                // Only an accepted choice is recorded. A refused one must leave the earlier kept
                // file in place, which the check on chosen below then confirms.
                if (plan.keep_file(group, file) == KeepRefusal::None) chosen[group] = file;
                break;
            case 1:
                plan.leave_group(group, left);
                if (left) left_groups.insert(group);
                else left_groups.erase(group);
                break;
            case 2:
                plan.leave_file(group, file, left);
                if (left) left_files.insert({group, file});
                else left_files.erase({group, file});
                break;
            // A preferred folder is not written down in chosen: it may change groups without a
            // choice by the user, but must not override a file that the user picked, even when it
            // comes later.
            default: plan.prefer_folder(tree.path(folders[pick(folders.size())])); break;
            }

            // Counted afresh from the fates after each choice, so a total that goes wrong shows at
            // the step that caused it.
            std::size_t groups = 0;
            std::size_t copies = 0;
            std::uint64_t bytes = 0;
            for (std::size_t g = 0; g < plan.group_count(); ++g) {
                std::size_t moves = 0;
                std::size_t kept = 0;
                bool outside = false;
                for (std::size_t f = 0; f < plan.file_count(g); ++f) {
                    const std::string path(plan.path(g, f));
                    const FileFate fate = plan.fate(g, f);
                    // rfind() with position 0 can match only at the start, so this asks whether
                    // the path does not begin with the backup folder. One such file is enough for
                    // the group to need a kept file.
                    outside = outside || path.rfind(tree.path("bak/"), 0) != 0;
                    moves += fate == FileFate::Moves ? 1 : 0;
                    kept += fate == FileFate::Kept ? 1 : 0;
                    if (fate == FileFate::Kept) {
                        EXPECT_EQ(plan.kept_file(g), f) << path;
                    }
                    if (fate == FileFate::Moves) {
                        // A file may move only if neither its own mark nor its group's is set; the
                        // sum of the two counts must be 0.
                        EXPECT_EQ(left_groups.count(g) + left_files.count({g, f}), 0u) << path;
                        EXPECT_NE(path, tree.path("links/x.bin"));
                        EXPECT_NE(path.rfind(tree.path("bak/"), 0), 0u) << path;
                    }
                }
                const std::string_view first = plan.path(g, 0);
                // The empty group is recognised by its first path. Both names are tried because
                // the test does not rely on which of them the plan puts first.
                const bool empty = first == tree.path("e1") || first == tree.path("p1/e2");
                // No kept file for the empty files and for bak/w1 and bak/w2, exactly one for the
                // other groups. Marks by the user play no part: a group that was left still has
                // its kept file.
                EXPECT_EQ(kept, outside && !empty ? 1u : 0u) << plan.path(g, 0);
                if (chosen.count(g) != 0) {
                    EXPECT_EQ(plan.kept_file(g), chosen[g]);
                }
                EXPECT_EQ(plan.moves(g), moves);
                // Files in a group have one size, so two moving copies of y.bin free 2 * 200 = 400
                // bytes, and a group without moves frees 0.
                EXPECT_EQ(plan.bytes_freed(g), moves * plan.file_size(g));
                groups += moves > 0 ? 1 : 0;
                copies += moves;
                bytes += plan.bytes_freed(g);
            }
            // ASSERT stops at the first wrong step; later steps would most likely repeat the same
            // difference and hide its cause.
            ASSERT_EQ(plan.groups_to_clean(), groups) << "step " << step;
            ASSERT_EQ(plan.copies_to_move(), copies) << "step " << step;
            ASSERT_EQ(plan.bytes_to_free(), bytes) << "step " << step;
        }

        // The fates are copied out before the plan is moved into the run, which must then move
        // just these files.
        std::set<std::string> planned;
        for (std::size_t g = 0; g < plan.group_count(); ++g) {
            for (std::size_t f = 0; f < plan.file_count(g); ++f) {
                if (plan.fate(g, f) == FileFate::Moves) planned.insert(std::string(plan.path(g, f)));
            }
        }
        const auto summary = tree.run(false, std::make_shared<CleaningPlan>(std::move(plan)));
        ASSERT_TRUE(summary);
        const std::vector<std::string> sources = tree.moved_sources();
        EXPECT_EQ(std::set<std::string>(sources.begin(), sources.end()), planned);
    }
}

// The plan is made at the end of the scan and carried out later: a planned move whose file
// became a link, a folder or other content since, or whose kept file became a link to it,
// stays where it is with its line, and only the untouched copy moves.
TEST(CleaningPlanChoices, APlannedMoveStillStaysWhereItsFilesChangedSinceThePlan)
{
    const velkaro::test::TempFolder folder;
    PlanTree tree(folder);
    const std::string x(100, 'x');
    for (const char* name : {"x.bin", "p1/x.bin", "p2/x.bin", "p3/x.bin", "p4/x.bin"}) tree.file(tree.path(name), x);
    for (const char* name : {"y.bin", "p1/y.bin"}) tree.file(tree.path(name), "yy");
    tree.write_report();
    // Not scanned: the target of a link made later.
    velkaro::test::write_file(tree.path("elsewhere/x.bin"), x);
    // Made while the files are still as scanned. The loop below makes sure that the five files
    // really are planned moves, since otherwise their staying would prove nothing.
    auto plan = std::make_shared<CleaningPlan>(tree.from_records());
    for (const char* name : {"p1/x.bin", "p2/x.bin", "p3/x.bin", "p4/x.bin", "p1/y.bin"}) {
        const Place place = find(*plan, tree.path(name));
        ASSERT_EQ(plan->fate(place.group, place.file), FileFate::Moves) << name;
    }

    fs::remove(tree.path("p1/x.bin"));
    // The new target has the same content as x.bin, so comparing content would find nothing wrong.
    // The run must notice that the path is now a link.
    fs::create_symlink(tree.path("elsewhere/x.bin"), tree.path("p1/x.bin"));
    fs::remove(tree.path("p2/x.bin"));
    fs::create_directory(tree.path("p2/x.bin"));
    // Still 100 bytes, with a capital letter instead of a small one, so the size does not give the
    // change away and the content has to be compared.
    velkaro::test::write_file(tree.path("p3/x.bin"), std::string(100, 'X'));
    fs::remove(tree.path("y.bin"));
    // Here the kept file changes, not the copy. If p1/y.bin moved now, y.bin would point at
    // nothing and the content would be left only in the backup folder.
    fs::create_symlink(tree.path("p1/y.bin"), tree.path("y.bin"));
    const auto summary = tree.run(false, plan);

    ASSERT_TRUE(summary);
    EXPECT_EQ(tree.moved_sources(), std::vector<std::string>{tree.path("p4/x.bin")});
    EXPECT_TRUE(fs::is_symlink(tree.path("p1/x.bin")));
    EXPECT_TRUE(fs::is_directory(tree.path("p2/x.bin")));
    EXPECT_EQ(velkaro::test::read_file(tree.path("p3/x.bin")), std::string(100, 'X'));
    EXPECT_EQ(velkaro::test::read_file(tree.path("p1/y.bin")), "yy");
    EXPECT_TRUE(tree.told_stay(StayReason::SymbolicLink, tree.path("p1/x.bin"), tree.path("x.bin")));
    // The detail is the system's own text for trying to read a folder, and it has to match
    // exactly.
    EXPECT_TRUE(tree.told_stay(StayReason::Unreadable, tree.path("p2/x.bin"), tree.path("x.bin"), "Is a directory"));
    EXPECT_TRUE(tree.told_stay(StayReason::ContentDiffers, tree.path("p3/x.bin"), tree.path("x.bin")));
    EXPECT_TRUE(tree.told_stay(StayReason::SameFileAsKept, tree.path("p1/y.bin"), tree.path("y.bin")));
    EXPECT_EQ(summary->moved, 1u);
}

// --- a report saved again after the plan ------------------------------------------------

TEST(CleaningPlanChoices, AreDroppedWithALineWhenTheReportChangedSinceThePlan)
{
    const velkaro::test::TempFolder folder;
    PlanTree tree(folder);
    tree.file(tree.path("k.txt"), "twin");
    tree.file(tree.path("sub/k.txt"), "twin");
    tree.write_report();
    auto plan = std::make_shared<CleaningPlan>(tree.from_records());
    // The choice reverses the default: with sub/k.txt kept, k.txt would move. After the fresh plan
    // the opposite happens, so the moved file itself shows whether the choice was dropped.
    const Place chosen = find(*plan, tree.path("sub/k.txt"));
    ASSERT_EQ(plan->keep_file(chosen.group, chosen.file), KeepRefusal::None);

    // As a spreadsheet saves it: the same rows, another file.
    fs::remove(tree.report());
    // The rows are the same as before, so it is the replaced report and not its content that sets
    // the plan aside.
    tree.write_report();
    const auto summary = tree.run(false, plan);

    ASSERT_TRUE(summary);
    // Guards the index below: the line about planning afresh must be the second event, before any
    // move is told.
    ASSERT_GE(tree.events().size(), 2u);
    EXPECT_EQ(tree.events()[1].kind, CleaningEvent::Kind::PlannedAfresh);
    EXPECT_EQ(tree.moved_sources(), std::vector<std::string>{tree.path("sub/k.txt")});
    EXPECT_TRUE(fs::exists(tree.path("k.txt")));
}

// --- the plan of a scan that has just ended ---------------------------------------------

// What the scan saw of plain files with one name stands for a look at them: a copy gone
// since the scan still counts as a move (the run tells of it when it gets there). A group
// with a hard link or a symbolic link in it is looked at as a plan from the report would.
TEST(CleaningPlanFromScan, TakesPlainFilesAsTheScanSawThemAndLooksAtTheRest)
{
    // Three groups in a tree that a real scan reads: a.bin with a plain copy, b.bin with a copy
    // and a hard link, and t.txt with a symbolic link to it. Only the first consists of plain
    // files with one name each.
    const velkaro::test::TempFolder folder;
    const std::string a(3000, 'a');
    velkaro::test::write_file(folder / "tree/a.bin", a);
    velkaro::test::write_file(folder / "tree/p/a.bin", a);
    const std::string b(5000, 'b');
    velkaro::test::write_file(folder / "tree/b.bin", b);
    velkaro::test::write_file(folder / "tree/d/b.bin", b);
    fs::create_directories(folder.fs() / "tree/hard");
    fs::create_hard_link(folder.fs() / "tree/b.bin", folder.fs() / "tree/hard/b.bin");
    velkaro::test::write_file(folder / "tree/t.txt", "target");
    fs::create_symlink(folder.fs() / "tree/t.txt", folder.fs() / "tree/t-link.txt");
    // The report lies beside the tree and not in it, so it is not among the files scanned.
    velkaro::scan::ScanRun run(
        folder / "tree", [](const velkaro::scan::ScanEvent&) {}, {}, {}, folder / "qv.xlsx");
    ASSERT_TRUE(run.run());
    // Both copies vanish after the scan and before the plan. The plan still counts p/a.bin as a
    // move, since its group is taken as scanned, but finds d/b.bin unreadable, since the hard link
    // in that group makes it look at the files.
    fs::remove(folder.fs() / "tree/p/a.bin");
    fs::remove(folder.fs() / "tree/d/b.bin");

    const Expected<CleaningPlan> plan =
        CleaningPlan::from_scan(run, [bak = folder / "bak"](const std::string&) { return bak; });
    ASSERT_TRUE(plan) << plan.error().message;
    std::map<std::string, FileFate> fates;
    for (std::size_t group = 0; group < plan->group_count(); ++group) {
        for (std::size_t file = 0; file < plan->file_count(group); ++file) {
            fates[std::string(plan->path(group, file))] = plan->fate(group, file);
        }
    }
    const std::map<std::string, FileFate> expected{
        {folder / "tree/a.bin", FileFate::Kept},
        {folder / "tree/p/a.bin", FileFate::Moves},
        {folder / "tree/b.bin", FileFate::Kept},
        {folder / "tree/d/b.bin", FileFate::Unreadable},
        {folder / "tree/hard/b.bin", FileFate::SameFileAsKept},
        {folder / "tree/t.txt", FileFate::Kept},
        {folder / "tree/t-link.txt", FileFate::SameFileAsKept},
    };
    // Comparing whole maps also catches a file that is missing from the plan or one too many. The
    // total of one move and 3000 bytes is the vanished p/a.bin alone.
    EXPECT_EQ(fates, expected);
    EXPECT_EQ(plan->copies_to_move(), 1u);
    EXPECT_EQ(plan->bytes_to_free(), 3000u);
}

}  // namespace
