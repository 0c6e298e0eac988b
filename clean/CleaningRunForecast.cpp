#include "clean/CleaningRunForecast.h"

#include <cstdio>
#include <iterator>
#include <utility>

#include "clean/CleaningPlan.h"
#include "platform/FileSystem.h"
#include "platform/PinnedFile.h"

namespace velkaro::clean {

Expected<CleaningRunForecast> CleaningRunForecast::from_report(const std::string& report_path,
                                                               BackupFolderFor backup_folder)
{
    const Expected<CleaningPlan> plan = CleaningPlan::from_report(report_path, std::move(backup_folder));
    if (!plan) return plan.error();
    CleaningRunForecast forecast;
    platform::PinnedFile copy;
    for (std::size_t index = 0; index < plan->group_count(); ++index) {
        const PlannedGroup group = plan->group(index);
        const Expected<platform::FileStatus> kept = platform::file_status(group.keep.path);
        if (!kept || !kept->is_regular) continue;
        std::size_t group_copies = 0;
        for (const FileRecord& duplicate : group.duplicates) {
            if (!copy.open(duplicate.path)) continue;
            const platform::FileStatus status = copy.status();
            (void)copy.close();
            if (status.identity == kept->identity || status.size == 0) continue;
            ++group_copies;
            forecast.bytes_ += status.size;
        }
        if (group_copies == 0) continue;
        ++forecast.groups_;
        forecast.copies_ += group_copies;
    }
    return forecast;
}

std::string CleaningRunForecast::summary_line() const
{
    return "[温馨提示] 发现 " + std::to_string(groups_) + " 组重复文件，可移走 " + std::to_string(copies_)
        + " 个文件，共 " + size_text(bytes_) + "\n";
}

std::string CleaningRunForecast::size_text(std::uint64_t bytes)
{
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // 1023.95 KB would read "1024.0 KB": such a value is shown in the next unit instead.
    while (value >= 1023.95 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace velkaro::clean
