#include "clean/CleaningPlan.h"

#include <utility>

#include "platform/PathRules.h"
#include "report/ReportFile.h"

namespace velkaro::clean {

Expected<CleaningPlan> CleaningPlan::from_report(const std::string& report_path, BackupFolderFor backup_folder)
{
    CleaningPlan plan;
    plan.backup_folder_ = std::move(backup_folder);
    const std::string name = platform::PathRules::native().base_name(report_path);
    const Expected<platform::FileStatus> before = platform::file_status(report_path);
    if (!before) return make_error(name + " 无法读取: " + before.error().message);
    // The records go straight from the report into a compact store, so that a report of a
    // million files neither takes much memory nor long before the first move.
    RecordStore& records = plan.records_;
    std::vector<std::string>& refused = plan.refused_rows_;
    if (const Expected<void> read = report::for_each_record(
            report_path, [&records](const FileRecord& record) { records.add(record); },
            [&refused, &name](std::uint64_t row, const std::string& why) {
                refused.push_back("[错误提醒] 跳过 " + name + " 第 " + std::to_string(row) + " 行: " + why + "\n");
            });
        !read) {
        return read.error();
    }
    // A scan that replaced the report meanwhile leaves it for its own cleaning run.
    const Expected<platform::FileStatus> after = platform::file_status(report_path);
    if (!after || !platform::same_unwritten_file(*before, *after)) return make_error(name + " 在读取时被替换或改动");
    plan.report_status_ = *after;
    plan.plan_groups(select_duplicate_rows(plan.records_));
    return plan;
}

void CleaningPlan::plan_groups(const RowSelection& selection)
{
    const platform::PathRules rules = platform::PathRules::native();
    std::vector<std::uint32_t> outside;
    groups_.reserve(selection.groups.size());
    for (const RowGroup& rows : selection.groups) {
        const std::size_t size = rows.remove_rows.size() + 1;
        if (records_.hash(rows.keep_row) == empty_file_digest) {
            empty_files_left_ += size;
            continue;
        }
        // The order of the selection stays; only copies inside a backup folder step aside.
        outside.clear();
        const auto take = [&](std::uint32_t row) {
            const std::string path(records_.path(row));
            if (is_inside_folder(rules, path, backup_folder_(path))) {
                ++backup_copies_left_;
            } else if (platform::is_hidden_system_file(path)) {
                ++hidden_system_files_left_;
            } else {
                outside.push_back(row);
            }
        };
        take(rows.keep_row);
        for (const std::uint32_t row : rows.remove_rows) take(row);
        if (outside.size() < 2) continue;
        RowGroup& planned = groups_.emplace_back();
        planned.keep_row = outside.front();
        planned.remove_rows.assign(outside.begin() + 1, outside.end());
        total_duplicates_ += planned.remove_rows.size();
    }
}

PlannedGroup CleaningPlan::group(std::size_t index) const
{
    const RowGroup& rows = groups_[index];
    PlannedGroup group;
    group.keep = records_.record(rows.keep_row);
    group.bak_dir = backup_folder_(group.keep.path);
    group.duplicates.reserve(rows.remove_rows.size());
    for (const std::uint32_t row : rows.remove_rows) group.duplicates.push_back(records_.record(row));
    return group;
}

}  // namespace velkaro::clean
