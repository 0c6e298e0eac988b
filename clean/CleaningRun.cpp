#include "clean/CleaningRun.h"

#include <QDateTime>

#include <utility>

#include "clean/CleaningPlan.h"
#include "clean/MoveJournal.h"
#include "clean/PlanExecution.h"
#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "platform/PinnedFile.h"
#include "platform/Utf8.h"

namespace velkaro::clean {

namespace {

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

CleaningRun::CleaningRun(std::string report_path, TextSink log, TextSink status, BackupFolderFor backup_folder)
    : report_path_(std::move(report_path)), log_(std::move(log)), status_(std::move(status)),
      backup_folder_(std::move(backup_folder))
{
}

Expected<CleaningSummary> CleaningRun::run()
{
    const QDateTime run_start = QDateTime::currentDateTime();
    journal_path_.clear();
    log_("[温馨提示] 开始执行自动清除...\n");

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
        if (plan_ && plan_->has_choices()) {
            log_("[温馨提示] qv.xlsx 在检索之后被改动过，已按它重新计划，检索结果中所做的选择未被采用\n");
        }
    }
    const CleaningPlan& plan = given != nullptr ? *given : *planned;
    for (const std::string& line : plan.refused_rows()) log_(line);
    if (plan.empty_files_left() > 0) {
        log_("[温馨提示] " + std::to_string(plan.empty_files_left()) + " 个空文件保留在原处，不作处理\n");
    }
    if (plan.backup_copies_left() > 0) {
        log_("[温馨提示] 备份目录中的 " + std::to_string(plan.backup_copies_left()) + " 个文件保留在原处，不作处理\n");
    }
    if (plan.hidden_system_files_left() > 0) {
        log_("[温馨提示] " + std::to_string(plan.hidden_system_files_left()) + " 个系统隐藏文件保留在原处，不作处理\n");
    }
    if (const std::size_t left = plan.left_by_user(); left > 0) {
        log_("[温馨提示] 按你的选择，" + std::to_string(left) + " 个文件保留在原处，不作处理\n");
    }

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

    status_("正在处理重复文件... 0/" + std::to_string(plan.total_duplicates()));
    PlanExecution::Settings settings;
    settings.dry_run = dry_run_;
    settings.confirm_contents = confirm_contents_;
    settings.before_move = before_move_;
    settings.progress = progress_;
    settings.stop_requested = stop_requested_;
    if (progress_) progress_(0, plan.total_duplicates());
    PlanExecution execution(log_, status_, dry_run_ ? nullptr : &journal, plan.total_duplicates(), std::move(settings));
    for (std::size_t index = 0; index < plan.group_count() && !execution.stopped(); ++index) {
        execution.execute(plan, index);
    }
    CleaningSummary summary = execution.summary();
    summary.failed += plan.refused_rows().size();
    if (summary.interrupted) {
        log_("[温馨提示] 清理已按要求停止，其余 " + std::to_string(plan.total_duplicates() - execution.handled())
             + " 个重复文件保留在原处\n");
    }

    const Expected<void> journal_closed = journal.finish();
    if (!journal_closed && !summary.stopped) {
        log_("[错误提醒] 无法写入移动记录 '" + platform::shown_path(journal.path())
             + "': " + journal_closed.error().message + "\n");
        ++summary.failed;
    }
    if (journal.entries() == 0) journal_path_.clear();

    if (!dry_run_) {
        if (summary.stopped || summary.interrupted || (summary.moved == 0 && summary.failed > 0)) {
            // The report still lists what is left to do once the failure is mended.
            log_("[温馨提示] 清理未能完成，保留 qv.xlsx\n");
            summary.report_kept = true;
        } else {
            const Expected<void> deleted = delete_read_report(report_path_, plan.report_status());
            if (deleted) {
                log_("[温馨提示] 已删除临时文件 qv.xlsx\n");
            } else if (deleted.error().code == ErrorCode::Changed) {
                log_("[温馨提示] qv.xlsx 已被新的检索结果替换，保留不删\n");
                summary.report_kept = true;
            } else {
                log_("[温馨提示] 删除 qv.xlsx 失败: " + deleted.error().message + "\n");
                summary.report_kept = true;
            }
        }
    }

    status_("清理已结束");
    log_("\n[温馨提示] 清理工作结束。共处理 " + std::to_string(summary.moved) + " 个重复文件。\n");
    return summary;
}

}  // namespace velkaro::clean
