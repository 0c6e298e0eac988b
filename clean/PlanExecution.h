#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "clean/BackupMove.h"
#include "clean/CleaningPlan.h"
#include "clean/CleaningRun.h"
#include "clean/DuplicateConfirmation.h"
#include "clean/MoveJournal.h"
#include "clean/StayReason.h"
#include "platform/PathRules.h"
#include "platform/PinnedFile.h"

namespace velkaro::clean {

// Carries out a cleaning plan group by group, each file as the plan says: a file that stays
// gets its event and is not touched; a file that moves is opened, compared with the kept
// file through the handle that will move it, named in the journal, and moved, in that one
// straight line. A dry run does all of that but the journal line and the move, and counts the
// names it gives as taken, so that it shows the names a real run takes.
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
    PlanExecution(CleaningRun::EventSink events, MoveJournal* journal, std::size_t total_duplicates, Settings settings);

    void execute(const CleaningPlan& plan, std::size_t group);

    const CleaningSummary& summary() const { return summary_; }
    // No further duplicate is handled: the journal failed, or the caller asked to stop.
    bool stopped() const { return summary_.stopped || summary_.interrupted; }
    std::size_t handled() const { return handled_; }
    // The files whose content was found to differ from what the plan's digests said: the
    // duplicate and its kept file, either of which may carry a stale digest.
    const std::vector<std::string>& contents_differ() const { return contents_differ_; }

private:
    bool ensure_backup_folder(const std::string& bak_dir);
    void move(const std::string& src, const std::string& kept, const std::string& bak_dir);
    // Why the file just opened stays after all, found by comparing it with the kept file.
    StayNotice unconfirmed(const std::string& src, const std::string& kept);
    // Whether the file, read again from its start, still has the content that was compared.
    Expected<void> still_as_compared(platform::InputFile& file);
    void stay(const StayNotice& notice, std::string_view src, std::string_view kept);
    void tell_failure(CleaningEvent::Kind kind, const std::string& path, const std::string& detail);
    void count_handled(std::size_t duplicates);

    CleaningRun::EventSink events_;
    MoveJournal* journal_;
    Settings settings_;
    std::size_t total_;
    std::size_t handled_ = 0;
    // Filled anew for every move and stay: its strings keep their room, so that telling of
    // a move costs no allocation beyond what its paths need the first time.
    CleaningEvent event_;
    platform::PathRules rules_;
    DuplicateConfirmation confirmation_;
    platform::PinnedFile leaving_;
    ConfirmedCopy leaving_copy_;
    std::vector<char> reread_block_;
    std::unordered_set<std::string> bak_dirs_created_;
    BackupMove backup_names_;
    CleaningSummary summary_;
    std::vector<std::string> contents_differ_;
};

}  // namespace velkaro::clean
