#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "clean/BackupFolder.h"
#include "clean/CleaningEvent.h"
#include "platform/Expected.h"

namespace velkaro::clean {

class CleaningPlan;

// What a cleaning run did, for the exit status and the window: counted, never read back
// from the texts.
struct CleaningSummary {
    std::size_t moved = 0;
    std::size_t skipped = 0;   // left in place on purpose: changed, linked, or the same file as the kept one
    std::size_t failed = 0;    // moves that failed, and backup folders that could not be made
    bool stopped = false;      // a journal line could not be written: no further file moved
    bool interrupted = false;  // the caller asked to stop: the duplicates after the last one handled stay
    bool report_kept = false;
};

// The body of one cleaning run, from its start message to its closing summary: the plan
// (CleaningPlan: the one given, or one worked out from the report), then carried out one
// duplicate at a time.
// The caller has already checked that the report exists and owns the buttons; what the run
// does goes out as events, in order, as it happens (texts::cleaning_texts words them).
class CleaningRun {
public:
    using EventSink = std::function<void(const CleaningEvent& event)>;
    // Called in tests between the comparison of a duplicate and its move, with its path.
    using MomentHook = std::function<void(const std::string& src)>;
    // Duplicates handled (moved, left in place or failed) of all the plan's duplicates:
    // once with 0 before the first, then after each.
    using ProgressSink = std::function<void(std::size_t handled, std::size_t total)>;
    // Asked before each duplicate, on the run's thread; true stops the run there.
    using StopRequest = std::function<bool()>;

    // Each group's surplus copies go into backup_folder(kept path): the folder bak at the
    // root of the kept file's drive in the real program, a folder of their own in tests.
    CleaningRun(std::string report_path, EventSink events, BackupFolderFor backup_folder = drive_root_backup_folder());

    // A dry run gives the same events for the moves it would make (it compares the files as
    // a real run does), but creates, moves, records and deletes nothing; the report stays.
    void set_dry_run(bool dry_run) { dry_run_ = dry_run; }
    // Off only in benchmarks, which measure what confirming every move costs.
    void set_content_confirmation(bool confirm) { confirm_contents_ = confirm; }
    // Where the record of the run's moves goes; the report's folder unless set.
    void set_journal_folder(std::string folder) { journal_folder_ = std::move(folder); }
    void set_before_move(MomentHook hook) { before_move_ = std::move(hook); }
    void set_progress(ProgressSink progress) { progress_ = std::move(progress); }
    void set_stop_request(StopRequest stop_requested) { stop_requested_ = std::move(stop_requested); }
    // The plan to carry out, with the user's choices: followed while the report is still
    // the very file it was made from; otherwise the run plans the report afresh and says
    // that the choices were dropped.
    void set_plan(std::shared_ptr<const CleaningPlan> plan) { plan_ = std::move(plan); }
    // The folder of the scans' fingerprint cache: where the run finds a duplicate whose
    // content differs from its kept file's after all, the entries of both files go, so that
    // the next scan reads them again. The run never takes anything from the cache, makes
    // none where there is none, and goes on as if nothing happened where it cannot be used;
    // a dry run, too, drops them (they are no file of the user's).
    void set_fingerprint_cache(std::string folder) { cache_folder_ = std::move(folder); }

    // An error when the run could not start (a report that cannot be read, or that lacks a
    // column it needs, or no record of the moves can be created): then nothing was moved
    // and the report is kept. The message says why.
    Expected<CleaningSummary> run();

    // The record of this run's moves, once the run has moved something.
    const std::string& journal_path() const { return journal_path_; }

private:
    std::string report_path_;
    EventSink events_;
    BackupFolderFor backup_folder_;
    std::string journal_folder_;
    std::string journal_path_;
    std::string cache_folder_;
    MomentHook before_move_;
    ProgressSink progress_;
    StopRequest stop_requested_;
    std::shared_ptr<const CleaningPlan> plan_;
    bool dry_run_ = false;
    bool confirm_contents_ = true;
};

}  // namespace velkaro::clean
