#include "clean/CleaningRun.h"

#include <QDateTime>

#include <unordered_set>
#include <utility>
#include <vector>

#include "clean/BackupMove.h"
#include "clean/DuplicateConfirmation.h"
#include "clean/DuplicateSelector.h"
#include "clean/MoveJournal.h"
#include "clean/RecordStore.h"
#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "record/FileRecord.h"
#include "report/ReportFile.h"

namespace velkaro::clean {

namespace {

const char* const progress_prefix = "正在处理重复文件... ";

// "{lead}'{path}': {reason}\n", the shape of every failure line of the run.
std::string failure_line(const char* lead, const std::string& path, const std::string& reason)
{
    std::string line = lead;
    line += '\'';
    line += path;
    line += "': ";
    line += reason;
    line += '\n';
    return line;
}

// The folder that holds path: where the record of the moves goes, beside the report.
std::string folder_of(const platform::PathRules& rules, const std::string& path)
{
    std::size_t end = path.size();
    while (end > 0 && !rules.is_separator(path[end - 1])) --end;
    if (end == 0) return ".";
    const std::size_t separator = end - 1;
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

// One group's records, taken out of the store only when the group's turn comes.
DuplicateGroup group_of(const RecordStore& records, const RowGroup& rows)
{
    DuplicateGroup group;
    group.keep_row = records.record(rows.keep_row);
    group.hash = group.keep_row.hash;
    group.remove_rows.reserve(rows.remove_rows.size());
    for (const std::uint32_t row : rows.remove_rows) group.remove_rows.push_back(records.record(row));
    return group;
}

std::string skip_line(const std::string& src, const std::string& why)
{
    return "[温馨提示] 跳过 '" + src + "': " + why + "\n";
}

}  // namespace

CleaningRun::CleaningRun(std::string report_path, TextSink log, TextSink status, BackupFolderFor backup_folder)
    : report_path_(std::move(report_path)),
      log_(std::move(log)),
      status_(std::move(status)),
      backup_folder_(std::move(backup_folder))
{
}

Expected<void> CleaningRun::run()
{
    const QDateTime run_start = QDateTime::currentDateTime();
    journal_path_.clear();
    log_("[温馨提示] 开始执行自动清除...\n");

    // The records go straight from the report into a compact store, so that a report of a
    // million files neither takes much memory nor long before the first move.
    RecordStore records;
    if (const Expected<void> read = report::for_each_record(
            report_path_, [&records](const FileRecord& record) { records.add(record); });
        !read) {
        return read.error();
    }
    const RowSelection selection = select_duplicate_rows(records);

    const platform::PathRules rules = platform::PathRules::native();
    // Without a record of where every file went, nothing moves at all.
    MoveJournal journal;
    if (!dry_run_ && !selection.groups.empty()) {
        const std::string folder = journal_folder_.empty() ? folder_of(rules, report_path_) : journal_folder_;
        const Expected<void> created = journal.create(folder, run_start);
        if (!created) {
            return make_error("无法创建移动记录 '" + journal.path() + "': " + created.error().message);
        }
        journal_path_ = journal.path();
    }

    const std::string total_text = std::to_string(selection.total_duplicates);
    std::size_t processed_duplicates = 0;
    const auto progress_text = [&total_text](std::size_t processed) {
        std::string text = progress_prefix;
        text += std::to_string(processed);
        text += '/';
        text += total_text;
        return text;
    };
    status_(progress_text(0));

    // A dry run takes the names it would give as taken, so that it shows the same names.
    std::unordered_set<std::string> planned_names;
    const BackupMove backup_move =
        dry_run_ ? BackupMove(
                       rules,
                       [&planned_names](const std::string& path) {
                           return planned_names.count(path) != 0 || platform::entry_exists(path);
                       },
                       [&planned_names](const std::string&, const std::string& dest) -> Expected<void> {
                           planned_names.insert(dest);
                           return {};
                       })
                 : BackupMove(rules);
    std::unordered_set<std::string> bak_dirs_created;
    bool journal_failed = false;

    for (const RowGroup& rows : selection.groups) {
        if (journal_failed) break;
        const DuplicateGroup group = group_of(records, rows);
        const std::string& keep = group.keep_row.path;
        const std::string bak_dir = backup_folder_(keep);

        // A folder that was there before the run is used silently and asked for again in
        // later groups; something other than a folder in the way makes the creation fail.
        if (bak_dirs_created.count(bak_dir) == 0 && !platform::is_folder(bak_dir)) {
            const Expected<void> made = dry_run_ ? Expected<void>() : platform::create_directories(bak_dir);
            if (!made) {
                log_(failure_line("[错误提醒] 无法创建备份目录 ", bak_dir, made.error().message));
                continue;
            }
            bak_dirs_created.insert(bak_dir);
            log_("[温馨提示] 创建备份目录: " + bak_dir + "\n");
        }

        DuplicateConfirmation confirmation(keep);
        for (const FileRecord& duplicate : group.remove_rows) {
            const std::string& src = duplicate.path;
            // Only a file that still is a true duplicate at this moment leaves its folder.
            Confirmation confirmed;
            if (confirm_contents_) {
                confirmed = confirmation.confirm(src);
            } else {
                confirmed.verdict = ConfirmationVerdict::Identical;
            }
            switch (confirmed.verdict) {
            case ConfirmationVerdict::Identical:
                break;
            case ConfirmationVerdict::SameFile:
                // A hard link to the kept file, a link to it, or the target of a kept link:
                // moving it frees nothing, and moving a link's target would leave the kept
                // path dangling.
                log_(skip_line(src, "与保留的文件 '" + keep + "' 是同一个文件"));
                continue;
            case ConfirmationVerdict::DuplicateUnreadable:
                log_(failure_line("[错误提醒] 移动失败 ", src, confirmed.reason));
                continue;
            case ConfirmationVerdict::KeptUnreadable:
                log_(skip_line(src, "保留的文件 '" + keep + "' 无法读取: " + confirmed.reason));
                continue;
            case ConfirmationVerdict::ContentDiffers:
                log_(skip_line(src, "内容与保留的文件 '" + keep + "' 不同"));
                continue;
            }

            const Expected<std::string> moved = backup_move.move(src, bak_dir);
            if (!moved) {
                log_(failure_line("[错误提醒] 移动失败 ", src, moved.error().message));
                continue;
            }
            const Expected<void> recorded =
                dry_run_ ? Expected<void>() : journal.record(src, moved.value(), confirmed.copy);
            ++processed_duplicates;
            std::string line = "[温馨提示] '";
            line += src;
            line += "' -> '";
            line += moved.value();
            line += "'\n";
            log_(line);
            status_(progress_text(processed_duplicates));
            if (!recorded) {
                // The file is in its backup folder, but no record says so: stop before any
                // further file leaves its place unrecorded.
                log_(failure_line("[错误提醒] 无法写入移动记录 ", journal.path(), recorded.error().message));
                journal_failed = true;
                break;
            }
        }
    }

    const Expected<void> journal_closed = journal.finish();
    if (!journal_closed && !journal_failed) {
        log_(failure_line("[错误提醒] 无法写入移动记录 ", journal.path(), journal_closed.error().message));
    }
    if (journal.entries() == 0) journal_path_.clear();

    if (!dry_run_) {
        const Expected<void> deleted = report::delete_report(report_path_);
        if (deleted) {
            log_("[温馨提示] 已删除临时文件 qv.xlsx\n");
        } else {
            log_("[温馨提示] 删除 qv.xlsx 失败: " + deleted.error().message + "\n");
        }
    }

    status_("清理已结束");
    log_("\n[温馨提示] 清理工作结束。共处理 " + std::to_string(processed_duplicates) + " 个重复文件。\n");
    return {};
}

}  // namespace velkaro::clean
