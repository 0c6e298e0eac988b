#include "clean/PlanExecution.h"

#include <utility>

#include "clean/AbsolutePath.h"
#include "clean/BackupFolder.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

namespace velkaro::clean {

namespace {

const char* const progress_prefix = "正在处理重复文件... ";

// "{lead}'{path}': {reason}\n", the shape of every failure line of the run.
std::string failure_line(const char* lead, const std::string& path, const std::string& reason)
{
    std::string line = lead;
    line += '\'';
    line += platform::shown_path(path);
    line += "': ";
    line += reason;
    line += '\n';
    return line;
}

std::string skip_line(const std::string& src, const std::string& why)
{
    return "[温馨提示] 跳过 '" + platform::shown_path(src) + "': " + why + "\n";
}

// A path as a part of a line's reason.
std::string quoted(const std::string& path)
{
    return "'" + platform::shown_path(path) + "'";
}

const char* const not_moved_lead = "[错误提醒] 未移动 ";

// Set apart from a failed move: the run stops at once when its journal cannot be written.
constexpr const char* journal_failure_mark = "journal";

}  // namespace

PlanExecution::PlanExecution(CleaningRun::TextSink log, CleaningRun::TextSink status, MoveJournal* journal,
                             std::size_t total_duplicates, Settings settings)
    : log_(std::move(log)), status_(std::move(status)), journal_(journal), settings_(std::move(settings)),
      total_(total_duplicates), total_text_(std::to_string(total_duplicates)), rules_(platform::PathRules::native()),
      backup_move_(
          rules_,
          [this](const std::string& path) { return planned_names_.count(path) != 0 || platform::entry_exists(path); },
          [this](const std::string& src, const std::string& dest) { return record_then_move(src, dest); })
{
}

void PlanExecution::execute(const PlannedGroup& group)
{
    if (stopped()) return;
    // A kept path edited into a relative or roundabout form names no file for certain and
    // gives no true backup folder: the group's copies are compared with nothing and stay.
    if (const Expected<void> kept = check_absolute_path(rules_, group.keep.path); !kept) {
        const std::string reason =
            "保留的文件 " + quoted(group.keep.path) + " " + kept.error().message + "，无法与之比较";
        for (const FileRecord& duplicate : group.duplicates) log_(failure_line(not_moved_lead, duplicate.path, reason));
        summary_.failed += group.duplicates.size();
        count_handled(group.duplicates.size());
        return;
    }
    if (!ensure_backup_folder(group.bak_dir)) {
        count_handled(group.duplicates.size());
        return;
    }
    confirmation_.start_group(group.keep.path);
    for (const FileRecord& duplicate : group.duplicates) {
        // Asked between two duplicates only: a move under way always ends with its file
        // in one place and its journal line written.
        if (settings_.stop_requested && settings_.stop_requested()) {
            summary_.interrupted = true;
            return;
        }
        handle(duplicate, group);
        if (summary_.stopped) return;
        count_handled(1);
    }
}

void PlanExecution::count_handled(std::size_t duplicates)
{
    handled_ += duplicates;
    if (settings_.progress) settings_.progress(handled_, total_);
}

bool PlanExecution::ensure_backup_folder(const std::string& bak_dir)
{
    // A folder that was there before the run is used silently and asked for again in
    // later groups; something other than a folder in the way makes the creation fail.
    if (bak_dirs_created_.count(bak_dir) != 0 || platform::is_folder(bak_dir)) return true;
    // Private to whoever runs the clean: it gathers files from folders others may not read.
    const Expected<void> made = settings_.dry_run ? Expected<void>() : platform::create_private_folder(bak_dir);
    if (!made) {
        log_(failure_line("[错误提醒] 无法创建备份目录 ", bak_dir, made.error().message));
        ++summary_.failed;
        return false;
    }
    bak_dirs_created_.insert(bak_dir);
    log_("[温馨提示] 创建备份目录: " + platform::shown_path(bak_dir) + "\n");
    return true;
}

void PlanExecution::handle(const FileRecord& duplicate, const PlannedGroup& group)
{
    const std::string& src = duplicate.path;
    // Restore takes back only what this same check passes: a path it would refuse stays
    // where it is, or the file would be stuck in the backup folder.
    if (const Expected<void> checked = check_absolute_path(rules_, src); !checked) {
        log_(failure_line(not_moved_lead, src, checked.error().message + "，移走后无法恢复，保留在原处"));
        ++summary_.failed;
        return;
    }
    if (!confirmed(src, group.keep.path, leaving_copy_)) return;
    if (copy_would_leave_other_names(leaving_.status(), group.bak_dir)) {
        log_(skip_line(src, "另有硬链接留在原处，移到另一个卷需要复制，腾不出空间，未移动"));
        ++summary_.skipped;
        return;
    }
    if (settings_.before_move) settings_.before_move(src);

    const Expected<std::string> moved = backup_move_.move(src, group.bak_dir);
    (void)leaving_.close();
    if (!moved) {
        if (journal_failed_) {
            summary_.stopped = true;
            return;
        }
        if (moved.error().code == ErrorCode::Changed) {
            log_(skip_line(src, "在比较之后被改动或替换，未移动"));
            ++summary_.skipped;
            return;
        }
        log_(failure_line("[错误提醒] 移动失败 ", src, moved.error().message));
        ++summary_.failed;
        return;
    }
    ++summary_.moved;
    std::string line = "[温馨提示] '";
    line += platform::shown_path(src);
    line += "' -> '";
    line += platform::shown_path(moved.value());
    line += "'\n";
    log_(line);
    report_progress();
}

bool PlanExecution::confirmed(const std::string& src, const std::string& keep, ConfirmedCopy& copy)
{
    // Opened through its folder and never through a link: the file read here is the file
    // that moves.
    const Expected<void> opened = leaving_.open(src);
    if (!opened) {
        if (opened.error().code == ErrorCode::IsLink) {
            const Expected<platform::FileStatus> target = platform::file_status(src);
            if (target && confirmation_.is_kept_file(target->identity)) {
                log_(skip_line(src, "与保留的文件 " + quoted(keep) + " 是同一个文件"));
            } else {
                // Moved into a backup folder, a relative link would point at nothing.
                log_(skip_line(src, "是符号链接，移走后无法原样恢复"));
            }
            ++summary_.skipped;
            return false;
        }
        log_(failure_line("[错误提醒] 移动失败 ", src, opened.error().message));
        ++summary_.failed;
        return false;
    }
    if (!settings_.confirm_contents) {
        copy = ConfirmedCopy{};
        copy.size = leaving_.status().size;
        copy.modified = leaving_.status().modified;
        copy.modified_nanoseconds = leaving_.status().modified_nanoseconds;
        return true;
    }
    Confirmation confirmation = confirmation_.confirm(leaving_);
    switch (confirmation.verdict) {
    case ConfirmationVerdict::Identical:
        if (confirmation.copy.size == 0) {
            // Emptied since the scan, like its kept file: empty files stay where they are.
            log_(skip_line(src, "是空文件，保留在原处"));
            ++summary_.skipped;
            return false;
        }
        copy = std::move(confirmation.copy);
        return true;
    case ConfirmationVerdict::SameFile:
        // A hard link to the kept file, or the target of a kept link: moving it frees
        // nothing, and moving a link's target would leave the kept path dangling.
        log_(skip_line(src, "与保留的文件 " + quoted(keep) + " 是同一个文件"));
        break;
    case ConfirmationVerdict::DuplicateUnreadable:
        log_(failure_line("[错误提醒] 移动失败 ", src, confirmation.reason));
        ++summary_.failed;
        return false;
    case ConfirmationVerdict::KeptUnreadable:
        // Nothing shows the copy to be surplus, and the user has a fault to mend: a
        // failure, so the run says so in its exit status and keeps its report.
        log_(failure_line(not_moved_lead, src, "保留的文件 " + quoted(keep) + " 无法读取: " + confirmation.reason));
        ++summary_.failed;
        return false;
    case ConfirmationVerdict::ContentDiffers: log_(skip_line(src, "内容与保留的文件 " + quoted(keep) + " 不同")); break;
    }
    ++summary_.skipped;
    return false;
}

Expected<void> PlanExecution::record_then_move(const std::string& src, const std::string& dest)
{
    if (settings_.dry_run) {
        planned_names_.insert(dest);
        return {};
    }
    // Written before the move: if it cannot be, the file stays where it is.
    const Expected<void> recorded = journal_->record(src, dest, leaving_copy_);
    if (!recorded) {
        log_(failure_line("[错误提醒] 无法写入移动记录 ", journal_->path(), recorded.error().message));
        journal_failed_ = true;
        return make_error(journal_failure_mark);
    }
    Expected<void> moved = leaving_.move_to(dest);
    // The journal names this file at dest now, whether or not it got there: no later copy
    // of the run may be given the same name, or a restore would take one for the other.
    if (!moved) planned_names_.insert(dest);
    return moved;
}

void PlanExecution::report_progress()
{
    std::string text = progress_prefix;
    text += std::to_string(summary_.moved);
    text += '/';
    text += total_text_;
    status_(text);
}

}  // namespace velkaro::clean
