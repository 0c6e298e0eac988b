/*
 * Runs scan, clean and restore end to end on real files in a temporary folder. A scan leaves a
 * report in the working folder, preparing a clean picks that report up and may take the folder's
 * lock, the clean moves copies and names its journal, and the restore works from that journal.
 * Workflow objects are made afresh for nearly every step, so what links the steps is the disk and
 * the returned values, not an object's memory. The fixture changes the current directory of the
 * whole process, so two of these tests must not run at once in one process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"
#include "scan/ScanRun.h"
#include "tests/support/TempFolder.h"
#include "workflow/Workflow.h"

namespace {

namespace fs = std::filesystem;
using velkaro::test::read_file;
using velkaro::test::TempFolder;
using velkaro::test::write_file;
using velkaro::workflow::Workflow;
using Refusal = Workflow::Refusal;

// Generic, because the same object is handed to the scan, the clean and the restore, whose events
// have different types.
const auto ignore = [](const auto&) {};

// Sets the event sink and nothing else; a test adds dry_run, keep_in or preferred itself.
Workflow::CleanOptions quiet_options()
{
    Workflow::CleanOptions options;
    options.events = ignore;
    return options;
}

// Every test works in a working folder of its own, where the report and the journals go,
// with the backups in a folder beside the tree.
class WorkflowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Read before the change below, since TearDown needs the folder the process came from.
        previous_ = fs::current_path();
        fs::create_directories(work_.fs() / "run");
        fs::current_path(work_.fs() / "run");
        // Asked for after the change instead of being built from work_: a refusal's folder is
        // compared with it as text, and a temporary folder reached through a link can have a
        // second spelling.
        cwd_ = *velkaro::platform::current_directory();
    }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time work_ goes; Windows will not delete a folder that is a process's current one.
    void TearDown() override { fs::current_path(previous_); }

    // The callback gives the same backup folder whatever it is asked about. It holds its own copy
    // of the path, so the workflow does not depend on the fixture's members.
    Workflow workflow() const
    {
        return Workflow([bak = work_ / "bak"](const std::string&) { return bak; });
    }

    // Three copies of a.bin, two of c.dat, two empty files and one of a kind.
    std::string make_tree() const
    {
        const std::string tree = work_ / "tree";
        write_file(tree + "/a.bin", std::string(3000, 'a'));
        write_file(tree + "/sub/a.bin", std::string(3000, 'a'));
        write_file(tree + "/longer/deeper/a.bin", std::string(3000, 'a'));
        write_file(tree + "/c.dat", std::string(100, 'c'));
        write_file(tree + "/x/c.dat", std::string(100, 'c'));
        // Equal in content like a pair of copies, which lets a test check that empty files stay
        // out of the plan.
        write_file(tree + "/e1", "");
        write_file(tree + "/e2", "");
        // Counted among the files found, but in no group.
        write_file(tree + "/u.txt", "unique");
        return tree;
    }

    // Scans tree and gathers each (done, found) pair the progress callback reports. started may be
    // null, for tests that only want the outcome.
    Workflow::ScanOutcome scan(const std::string& tree,
                               std::vector<std::pair<std::size_t, std::size_t>>* started = nullptr)
    {
        velkaro::scan::ScanRun run(tree, ignore, {});
        return workflow().scan_with_forecast(run, [started](std::size_t done, std::size_t found, std::uint64_t) {
            if (started) started->emplace_back(done, found);
        });
    }

    std::string report() const { return cwd_ + "/qv.xlsx"; }

    TempFolder work_;
    fs::path previous_;
    std::string cwd_;
};

TEST_F(WorkflowTest, LockIsRefusedWhileAnotherHoldsTheWorkingFolder)
{
    // Kept in a named variable because the lock lasts only as long as its holder.
    Workflow::Locked held = workflow().lock_working_folder();
    ASSERT_TRUE(held.lock);
    EXPECT_FALSE(held.refusal);

    // A second object, so the refusal is shown to follow the folder and not the Workflow that took
    // the lock.
    const Workflow other = workflow();
    Workflow::Locked refused = other.lock_working_folder();
    EXPECT_FALSE(refused.lock);
    ASSERT_TRUE(refused.refusal);
    EXPECT_EQ(*refused.refusal, (Refusal{Refusal::Kind::Busy, cwd_, {}}));
    // A clean waits too, once its report is there.
    write_file(report(), "not read before the lock");
    // The text written above is no workbook, so the answer Busy shows that the lock is tried
    // before the report's content matters.
    Workflow::CleanStart start = other.prepare_clean(false);
    EXPECT_FALSE(start.lock);
    ASSERT_TRUE(start.refusal);
    EXPECT_EQ(start.refusal->kind, Refusal::Kind::Busy);

    held.lock.reset();
    // The result is a temporary, so this lock is given up again at the end of the statement.
    EXPECT_TRUE(other.lock_working_folder().lock);
}

TEST_F(WorkflowTest, CleanWithoutReportIsRefusedAndTakesNoLock)
{
    const Workflow::CleanStart start = workflow().prepare_clean(false);
    ASSERT_TRUE(start.refusal);
    EXPECT_EQ(*start.refusal, (Refusal{Refusal::Kind::ReportMissing, {}, {}}));
    EXPECT_FALSE(start.lock);
    // start is still alive here, so a lock hidden in it would make this fail.
    EXPECT_TRUE(workflow().lock_working_folder().lock);
}

TEST_F(WorkflowTest, ScanWithForecastPlansWhatTheTreeHolds)
{
    const std::string tree = make_tree();
    std::vector<std::pair<std::size_t, std::size_t>> started;
    const Workflow::ScanOutcome outcome = scan(tree, &started);

    ASSERT_TRUE(outcome.report_saved());
    EXPECT_TRUE(fs::is_regular_file(report()));
    // One call, made before anything was processed, with 3 + 2 + 2 + 1 = 8 files found.
    EXPECT_EQ(started, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 8}}));
    EXPECT_EQ(outcome.files_failed, 0u);
    EXPECT_EQ(outcome.folders_failed, 0u);
    EXPECT_FALSE(outcome.plan_error);
    ASSERT_TRUE(outcome.plan);
    // The empty files are never moved.
    EXPECT_EQ(outcome.plan->groups_to_clean(), 2u);
    // One file of each group stays: 3 - 1 copies of a.bin and 2 - 1 of c.dat.
    EXPECT_EQ(outcome.plan->copies_to_move(), 3u);
    EXPECT_EQ(outcome.plan->bytes_to_free(), 2u * 3000u + 100u);
}

TEST_F(WorkflowTest, ScanWhoseReportCannotBeWrittenHasNoPlan)
{
    // A folder of the same name makes the save fail without relying on permissions, which an
    // administrator's account may bypass.
    fs::create_directory(report());  // a folder in the report's way
    const Workflow::ScanOutcome outcome = scan(make_tree());
    EXPECT_FALSE(outcome.saved);
    EXPECT_FALSE(outcome.report_saved());
    EXPECT_FALSE(outcome.plan);
    // Having no plan is not reported as a planning error when the save is what failed.
    EXPECT_FALSE(outcome.plan_error);
    EXPECT_TRUE(fs::is_directory(report()));
}

// A dry run moves nothing and may look on while another run holds the folder; the real
// clean then keeps in the preferred folder, gives the lock up at its end, and the restore
// puts every file back.
TEST_F(WorkflowTest, DryRunNeedsNoLockAndCleanKeepsInPreferredFolderUntilRestored)
{
    const std::string tree = make_tree();
    ASSERT_TRUE(scan(tree).report_saved());

    {
        // Held to the end of this block only; the real clean below needs the folder free.
        const Workflow::Locked other_run = workflow().lock_working_folder();
        ASSERT_TRUE(other_run.lock);
        Workflow::CleanStart start = workflow().prepare_clean(true);
        ASSERT_FALSE(start.refusal);
        EXPECT_FALSE(start.lock);
        Workflow::CleanOptions options = quiet_options();
        // The flag given to prepare_clean let the start go without a lock; this one keeps the
        // clean itself from moving files.
        options.dry_run = true;
        const Workflow::CleanOutcome dry = workflow().clean(std::move(start), std::move(options));
        ASSERT_TRUE(dry.summary);
        EXPECT_TRUE(dry.journal_path.empty());
        EXPECT_TRUE(fs::exists(tree + "/sub/a.bin"));
        EXPECT_TRUE(fs::exists(tree + "/x/c.dat"));
        EXPECT_FALSE(fs::exists(work_ / "bak"));
        // The report must outlive the dry run, because the next prepare_clean is refused without
        // one.
        EXPECT_TRUE(fs::is_regular_file(report()));
    }

    Workflow::CleanStart start = workflow().prepare_clean(false);
    ASSERT_FALSE(start.refusal);
    ASSERT_TRUE(start.lock);
    Workflow::CleanOptions options = quiet_options();
    // Only one copy of a.bin lies below this folder and no c.dat does, so exactly one group
    // changes the file it keeps. That is the 1 expected from the preferred callback.
    options.keep_in = {tree + "/longer"};
    std::vector<std::pair<std::string, std::size_t>> preferred;
    options.preferred = [&](const std::string& folder, std::size_t changed) {
        preferred.emplace_back(folder, changed);
    };
    // The lock travels into the clean with start, which is why the folder can be locked again
    // below although start is still in scope.
    const Workflow::CleanOutcome cleaned = workflow().clean(std::move(start), std::move(options));
    ASSERT_TRUE(cleaned.summary);
    EXPECT_EQ(cleaned.summary->moved, 3u);
    EXPECT_EQ(cleaned.summary->failed, 0u);
    EXPECT_EQ(preferred, (std::vector<std::pair<std::string, std::size_t>>{{tree + "/longer", 1}}));
    EXPECT_TRUE(fs::exists(tree + "/longer/deeper/a.bin"));
    EXPECT_FALSE(fs::exists(tree + "/a.bin"));
    EXPECT_FALSE(fs::exists(tree + "/sub/a.bin"));
    ASSERT_FALSE(cleaned.journal_path.empty());
    EXPECT_TRUE(workflow().lock_working_folder().lock);

    const auto restored = workflow().restore(cleaned.journal_path, ignore);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->restored, 3u);
    EXPECT_EQ(restored->refused, 0u);
    // Both moved copies had the same name and content, so the two must not have overwritten each
    // other in the backup folder.
    EXPECT_EQ(read_file(tree + "/a.bin"), std::string(3000, 'a'));
    EXPECT_EQ(read_file(tree + "/sub/a.bin"), std::string(3000, 'a'));
    EXPECT_EQ(read_file(tree + "/x/c.dat"), std::string(100, 'c'));
}

}  // namespace
