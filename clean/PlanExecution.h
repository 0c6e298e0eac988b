#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>

#include "clean/BackupMove.h"
#include "clean/CleaningPlan.h"
#include "clean/CleaningRun.h"
#include "clean/DuplicateConfirmation.h"
#include "clean/MoveJournal.h"
#include "platform/PathRules.h"
#include "platform/PinnedFile.h"

namespace velkaro::clean {

// Carries out a cleaning plan one duplicate at a time: opens the duplicate, compares it
// with the kept file through the handle that will move it, writes its journal line, moves
// it, and logs. A dry run does all of that but the line and the move, and counts the names
// it gives as taken, so that it shows the names a real run takes.
//
// The journal line reaches the system before its move, so whenever the process dies, a
// file in a backup folder is named by a complete line; a line whose move did not happen is
// harmless, since restore finds the file still in its place.
class PlanExecution {
public:
    struct Settings {
        bool dry_run = false;
        bool confirm_contents = true;
        CleaningRun::MomentHook before_move;
        CleaningRun::ProgressSink progress;
        CleaningRun::StopRequest stop_requested;
    };

    // journal is null for a dry run.
    PlanExecution(CleaningRun::TextSink log, CleaningRun::TextSink status, MoveJournal* journal,
                  std::size_t total_duplicates, Settings settings);

    void execute(const PlannedGroup& group);

    const CleaningSummary& summary() const { return summary_; }
    // No further duplicate is handled: the journal failed, or the caller asked to stop.
    bool stopped() const { return summary_.stopped || summary_.interrupted; }
    std::size_t handled() const { return handled_; }

private:
    bool ensure_backup_folder(const std::string& bak_dir);
    void handle(const FileRecord& duplicate, const PlannedGroup& group);
    // The comparison's verdict as the run acts on it; false where the file stays.
    bool confirmed(const std::string& src, const std::string& keep, ConfirmedCopy& copy);
    Expected<void> record_then_move(const std::string& src, const std::string& dest);
    void report_progress();
    void count_handled(std::size_t duplicates);

    CleaningRun::TextSink log_;
    CleaningRun::TextSink status_;
    MoveJournal* journal_;
    Settings settings_;
    std::size_t total_;
    std::size_t handled_ = 0;
    std::string total_text_;
    platform::PathRules rules_;
    DuplicateConfirmation confirmation_;
    platform::PinnedFile leaving_;
    ConfirmedCopy leaving_copy_;
    std::unordered_set<std::string> bak_dirs_created_;
    std::unordered_set<std::string> planned_names_;
    BackupMove backup_move_;
    bool journal_failed_ = false;
    CleaningSummary summary_;
};

}  // namespace velkaro::clean
