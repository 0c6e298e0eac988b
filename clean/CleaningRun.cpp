#include "CleaningRun.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "BackupMove.h"
#include "DuplicateSelector.h"
#include "FileRecord.h"
#include "FileSystem.h"
#include "PathRules.h"
#include "ReportFile.h"
#include "ReportTable.h"

namespace velkaro {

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

// The rows as records, the cells moved out of the table since it is not needed afterwards.
// The columns are found by name; a row shorter than the header reads its missing cells
// as empty texts.
Expected<std::vector<FileRecord>> records_from(ReportTable&& table)
{
    const int path_column = table.column_index("path");
    const int created_column = table.column_index("created");
    const int modified_column = table.column_index("modified");
    const int hash_column = table.column_index("hash");

    std::string missing;
    const auto note_missing = [&missing](int column, const char* name) {
        if (column >= 0) return;
        if (!missing.empty()) missing += ", ";
        missing += name;
    };
    note_missing(path_column, "path");
    note_missing(modified_column, "modified");
    note_missing(hash_column, "hash");
    if (!missing.empty()) return make_error("qv.xlsx 缺少列: " + missing);

    const auto take_cell = [](std::vector<std::string>& row, int column) {
        if (column < 0 || static_cast<std::size_t>(column) >= row.size()) return std::string();
        return std::move(row[static_cast<std::size_t>(column)]);
    };
    std::vector<FileRecord> records;
    records.reserve(table.rows.size());
    for (std::vector<std::string>& row : table.rows) {
        FileRecord& record = records.emplace_back();
        record.path = take_cell(row, path_column);
        record.created = take_cell(row, created_column);
        record.modified = take_cell(row, modified_column);
        record.hash = take_cell(row, hash_column);
    }
    return records;
}

}  // namespace

CleaningRun::CleaningRun(std::string report_path, TextSink log, TextSink status, std::string backup_root)
    : report_path_(std::move(report_path)),
      log_(std::move(log)),
      status_(std::move(status)),
      backup_root_(std::move(backup_root))
{
    const platform::PathRules rules = platform::PathRules::native();
    while (!backup_root_.empty() && rules.is_separator(backup_root_.back())) backup_root_.pop_back();
}

Expected<void> CleaningRun::run()
{
    log_("[温馨提示] 开始执行自动清除...\n");

    DuplicateSelection selection;
    {
        Expected<ReportTable> table = report::read_report(report_path_);
        if (!table) return make_error("qv.xlsx 无法读取: " + table.error().message);
        Expected<std::vector<FileRecord>> records = records_from(std::move(table.value()));
        if (!records) return records.error();
        selection = select_duplicates(std::move(records.value()));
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

    const platform::PathRules rules = platform::PathRules::native();
    const BackupMove backup_move(rules);
    std::unordered_set<std::string> bak_dirs_created;

    for (const DuplicateGroup& group : selection.groups) {
        const std::string& keep = group.keep_row.path;
        const std::string bak_dir = backup_root_ + rules.backup_dir(keep);

        // A folder that was there before the run is used silently and asked for again in
        // later groups; something other than a folder in the way makes the creation fail.
        if (bak_dirs_created.count(bak_dir) == 0 && !platform::is_folder(bak_dir)) {
            const Expected<void> made = platform::create_directories(bak_dir);
            if (!made) {
                log_(failure_line("[错误提醒] 无法创建备份目录 ", bak_dir, made.error().message));
                continue;
            }
            bak_dirs_created.insert(bak_dir);
            log_("[温馨提示] 创建备份目录: " + bak_dir + "\n");
        }

        // A hard link to the kept file, a link to it, or the target of a kept link:
        // moving it frees nothing, and moving a link's target would leave the kept path
        // dangling. Where a look-up fails, the move below reports why.
        const Expected<platform::FileIdentity> kept_identity = platform::file_identity(keep);
        for (const FileRecord& duplicate : group.remove_rows) {
            const std::string& src = duplicate.path;
            const Expected<platform::FileIdentity> identity =
                kept_identity ? platform::file_identity(src) : Expected<platform::FileIdentity>(kept_identity.error());
            if (identity && *identity == *kept_identity) {
                std::string line = "[温馨提示] 跳过 '";
                line += src;
                line += "': 与保留的文件 '";
                line += keep;
                line += "' 是同一个文件\n";
                log_(line);
                continue;
            }

            const Expected<std::string> moved = backup_move.move(src, bak_dir);
            if (!moved) {
                log_(failure_line("[错误提醒] 移动失败 ", src, moved.error().message));
                continue;
            }
            ++processed_duplicates;
            std::string line = "[温馨提示] '";
            line += src;
            line += "' -> '";
            line += moved.value();
            line += "'\n";
            log_(line);
            status_(progress_text(processed_duplicates));
        }
    }

    const Expected<void> deleted = report::delete_report(report_path_);
    if (deleted) {
        log_("[温馨提示] 已删除临时文件 qv.xlsx\n");
    } else {
        log_("[温馨提示] 删除 qv.xlsx 失败: " + deleted.error().message + "\n");
    }

    status_("清理已结束");
    log_("\n[温馨提示] 清理工作结束。共处理 " + std::to_string(processed_duplicates) + " 个重复文件。\n");
    return {};
}

}  // namespace velkaro
