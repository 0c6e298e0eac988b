#include "workflow/Workflow.h"

#include <QDir>
#include <QString>

#include <exception>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/ResolvedFolder.h"
#include "report/ReportFile.h"

namespace velkaro::workflow {

Workflow::Workflow(clean::BackupFolderFor backup_folder) : backup_folder_(std::move(backup_folder)) {}

std::string Workflow::absolute_folder(const std::string& folder)
{
    const Expected<std::string> absolute = platform::absolute_path(folder);
    const QString path = QString::fromStdString(absolute ? *absolute : folder);
    return QDir::cleanPath(QDir::current().absoluteFilePath(path)).toStdString();
}

Workflow::Locked Workflow::lock_working_folder() const
{
    const Expected<std::string> folder = platform::current_directory();
    if (!folder) return {nullptr, Refusal{Refusal::Kind::NoWorkingFolder, {}, folder.error().message}};
    Expected<platform::WorkingFolderLock> lock = platform::WorkingFolderLock::take(*folder);
    if (!lock) {
        if (lock.error().code == ErrorCode::Busy) return {nullptr, Refusal{Refusal::Kind::Busy, *folder, {}}};
        return {nullptr, Refusal{Refusal::Kind::CouldNotLock, *folder, lock.error().message}};
    }
    return {std::make_unique<platform::WorkingFolderLock>(std::move(*lock)), std::nullopt};
}

Workflow::ScanOutcome Workflow::scan_with_forecast(scan::ScanRun& run, const scan::ScanRun::ProgressSink& started) const
{
    ScanOutcome outcome;
    // Out of memory, or the scan's workers cannot start: no report, and the caller goes on
    // (an exception leaving a thread of the window would end the process).
    try {
        run.start();
        if (started) started(0, run.files_found(), 0);
        outcome.saved = run.finish();
        outcome.files_failed = run.files_failed();
        outcome.folders_failed = run.folders_failed();
        if (outcome.saved) {
            // Its totals are what a clean of this report would free: made from the scan's
            // own results, the report is not read back.
            Expected<clean::CleaningPlan> plan = clean::CleaningPlan::from_scan(run, backup_folder_);
            if (plan) {
                outcome.plan = std::make_shared<clean::CleaningPlan>(std::move(*plan));
            } else {
                outcome.plan_error = plan.error();
            }
        }
    } catch (const std::exception& limit) {
        outcome.exhausted = limit.what();
        outcome.plan.reset();
        outcome.plan_error.reset();
    }
    return outcome;
}

Workflow::CleanStart Workflow::prepare_clean(bool dry_run) const
{
    CleanStart start;
    Expected<std::string> path = report::report_path();
    if (!path) {
        start.refusal = Refusal{Refusal::Kind::NoReportPath, {}, path.error().message};
        return start;
    }
    if (!report::report_exists(*path)) {
        start.refusal = Refusal{Refusal::Kind::ReportMissing, {}, {}};
        return start;
    }
    start.report_path = std::move(*path);
    // A dry run moves nothing and keeps the report, so it may look on while a run is under way.
    if (dry_run) return start;
    Locked locked = lock_working_folder();
    start.lock = std::move(locked.lock);
    start.refusal = std::move(locked.refusal);
    return start;
}

Workflow::CleanOutcome Workflow::clean(CleanStart start, CleanOptions options) const
{
    clean::CleaningRun run(start.report_path, std::move(options.events), backup_folder_);
    run.set_dry_run(options.dry_run);
    if (const Expected<std::string> cache = platform::user_cache_folder()) run.set_fingerprint_cache(*cache);
    if (options.plan) {
        run.set_plan(std::move(options.plan));
    } else if (!options.keep_in.empty()) {
        run.set_plan(plan_keeping_in(start.report_path, options.keep_in, options.preferred));
    }
    run.set_before_move(std::move(options.before_move));
    if (options.progress) run.set_progress(std::move(options.progress));
    if (options.stop_requested) run.set_stop_request(std::move(options.stop_requested));
    CleanOutcome outcome{run.run(), {}};
    // Another scan or cleaning run may have the folder as soon as this one is done.
    start.lock.reset();
    outcome.journal_path = run.journal_path();
    return outcome;
}

std::shared_ptr<const clean::CleaningPlan> Workflow::plan_keeping_in(const std::string& report_path,
                                                                     const std::vector<std::string>& folders,
                                                                     const PreferenceSink& preferred) const
{
    Expected<clean::CleaningPlan> plan = clean::CleaningPlan::from_report(report_path, backup_folder_);
    if (!plan) return nullptr;
    for (const std::string& given : folders) {
        // As the scan reads its folder, so that the report's paths lie under it.
        std::string folder = absolute_folder(given);
        if (const Expected<std::string> resolved = platform::resolved_folder(folder)) folder = *resolved;
        const std::size_t changed = plan->prefer_folder(folder).size();
        if (preferred) preferred(folder, changed);
    }
    return std::make_shared<const clean::CleaningPlan>(std::move(*plan));
}

Expected<clean::JournalRestore::Summary> Workflow::restore(const std::string& journal_path,
                                                           clean::JournalRestore::EventSink events,
                                                           clean::JournalRestore::StopRequest stop_requested) const
{
    clean::JournalRestore run(journal_path, std::move(events), backup_folder_);
    if (stop_requested) run.set_stop_request(std::move(stop_requested));
    return run.run();
}

}  // namespace velkaro::workflow
