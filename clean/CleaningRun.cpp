#include "clean/CleaningRun.h"

#include <QDateTime>

#include <memory>
#include <utility>

#include "clean/CleaningPlan.h"
#include "clean/ConfirmationReadAhead.h"
#include "clean/MoveJournal.h"
#include "clean/PlanExecution.h"
#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "platform/PinnedFile.h"
#include "platform/Utf8.h"
#include "scan/FingerprintCache.h"

namespace velkaro::clean {

namespace {

// Files opened and read at once ahead of the run: enough to keep a disk's queue or a share's
// round trips busy, and cheap where everything is in the cache already.
constexpr std::size_t read_ahead_threads = 8;

// Deletes the report only where it is still the very file the run read: a scan that wrote
// a new one meanwhile keeps its report for its own cleaning run.
Expected<void> delete_read_report(const std::string& path, const platform::FileStatus& read)
{
    platform::PinnedFile report;
    const Expected<void> opened = report.open(path);
    if (!opened) return opened;
    if (!platform::same_unwritten_file(report.status(), read)) return make_error("replaced", ErrorCode::Changed);
    return report.remove();
}

}  // namespace

CleaningRun::CleaningRun(std::string report_path, EventSink events, BackupFolderFor backup_folder)
    : report_path_(std::move(report_path)), events_(std::move(events)), backup_folder_(std::move(backup_folder))
{
}

Expected<CleaningSummary> CleaningRun::run()
{
    using Kind = CleaningEvent::Kind;
    const auto tell = [this](Kind kind, std::size_t count = 0, std::string detail = {}) {
        CleaningEvent event;
        event.kind = kind;
        event.count = count;
        event.detail = std::move(detail);
        events_(event);
    };
    const QDateTime run_start = QDateTime::currentDateTime();
    journal_path_.clear();
    tell(Kind::Started);

    // The given plan holds while the report is the file it was made from, unwritten since:
    // a report edited or saved again in a spreadsheet is planned afresh, never mixed with
    // choices made on what it was.
    const CleaningPlan* given = plan_.get();
    if (given != nullptr) {
        const Expected<platform::FileStatus> now = platform::file_status(report_path_);
        if (!now || !platform::same_unwritten_file(*now, given->report_status())) given = nullptr;
    }
    Expected<CleaningPlan> planned = make_error("unused");
    if (given == nullptr) {
        planned = CleaningPlan::from_report(report_path_, backup_folder_);
        if (!planned) return planned.error();
        if (plan_ && plan_->has_choices()) tell(Kind::PlannedAfresh);
    }
    const CleaningPlan& plan = given != nullptr ? *given : *planned;
    for (const RefusedRow& refused : plan.refused_rows()) {
        CleaningEvent event;
        event.kind = Kind::RowRefused;
        event.path = plan.report_path();
        event.count = static_cast<std::size_t>(refused.row);
        event.detail = refused.why;
        events_(event);
    }
    if (plan.empty_files_left() > 0) tell(Kind::EmptyFilesLeft, plan.empty_files_left());
    if (plan.backup_copies_left() > 0) tell(Kind::BackupCopiesLeft, plan.backup_copies_left());
    if (plan.hidden_system_files_left() > 0) tell(Kind::HiddenSystemFilesLeft, plan.hidden_system_files_left());
    if (const std::size_t left = plan.left_by_user(); left > 0) tell(Kind::LeftByUser, left);

    // Without a record of where every file went, nothing moves at all.
    MoveJournal journal;
    if (!dry_run_ && plan.total_duplicates() > 0) {
        const platform::PathRules rules = platform::PathRules::native();
        // The record of the moves goes beside the report.
        const std::string folder = journal_folder_.empty() ? rules.parent_folder(report_path_) : journal_folder_;
        const Expected<void> created = journal.create(folder, run_start);
        if (!created) {
            return make_error("无法创建移动记录 '" + platform::shown_path(journal.path())
                              + "': " + created.error().message);
        }
        journal_path_ = journal.path();
    }

    {
        CleaningEvent started;
        started.kind = Kind::Progress;
        started.total = plan.total_duplicates();
        events_(started);
    }
    PlanExecution::Settings settings;
    settings.dry_run = dry_run_;
    settings.confirm_contents = confirm_contents_;
    settings.before_move = before_move_;
    settings.progress = progress_;
    settings.stop_requested = stop_requested_;
    if (progress_) progress_(0, plan.total_duplicates());
    PlanExecution execution(events_, dry_run_ ? nullptr : &journal, plan.total_duplicates(), std::move(settings));
    {
        // Only where the run reads the files it compares; gone before the report is deleted.
        std::unique_ptr<ConfirmationReadAhead> read_ahead;
        if (confirm_contents_ && plan.total_duplicates() > 0) {
            read_ahead = std::make_unique<ConfirmationReadAhead>(plan, read_ahead_threads);
        }
        for (std::size_t index = 0; index < plan.group_count() && !execution.stopped(); ++index) {
            if (read_ahead) read_ahead->reached(index);
            execution.execute(plan, index);
        }
    }
    if (!cache_folder_.empty()) {
        // Only a shortcut of the scans: a cache that cannot be opened or written is left as it is.
        (void)scan::FingerprintCache::forget_files(cache_folder_, execution.contents_differ());
    }
    CleaningSummary summary = execution.summary();
    summary.failed += plan.refused_rows().size();
    if (summary.interrupted) tell(Kind::Stopped, plan.total_duplicates() - execution.handled());

    const Expected<void> journal_closed = journal.finish();
    if (!journal_closed && !summary.stopped) {
        CleaningEvent event;
        event.kind = Kind::JournalNotWritable;
        event.path = journal.path();
        event.detail = journal_closed.error().message;
        events_(event);
        ++summary.failed;
    }
    if (journal.entries() == 0) journal_path_.clear();

    if (!dry_run_) {
        if (summary.stopped || summary.interrupted || (summary.moved == 0 && summary.failed > 0)) {
            // The report still lists what is left to do once the failure is mended.
            tell(Kind::ReportKept);
            summary.report_kept = true;
        } else {
            const Expected<void> deleted = delete_read_report(report_path_, plan.report_status());
            if (deleted) {
                tell(Kind::ReportDeleted);
            } else if (deleted.error().code == ErrorCode::Changed) {
                tell(Kind::ReportReplaced);
                summary.report_kept = true;
            } else {
                tell(Kind::ReportNotDeleted, 0, deleted.error().message);
                summary.report_kept = true;
            }
        }
    }

    tell(Kind::Finished);
    tell(Kind::Summed, summary.moved);
    return summary;
}

}  // namespace velkaro::clean
