#include "clean/CleaningRunForecast.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "clean/CleaningPlan.h"
#include "platform/FileSystem.h"
#include "platform/PathRules.h"

namespace velkaro::clean {

CleaningRunForecast::CleaningRunForecast(BackupFolderFor backup_folder) : backup_folder_(std::move(backup_folder)) {}

void CleaningRunForecast::add_identical_files(std::string_view digest, const std::vector<std::string>& paths)
{
    if (digest == CleaningPlan::empty_file_digest) return;
    const platform::PathRules rules = platform::PathRules::native();
    // The files a run could keep or move, each file once.
    std::vector<platform::FileStatus> files;
    for (const std::string& path : paths) {
        if (is_inside_folder(rules, path, backup_folder_(path)) || platform::is_hidden_system_file(path)) continue;
        const Expected<platform::FileStatus> status = platform::entry_status(path);
        if (!status || !status->is_regular || status->size == 0) continue;
        const bool seen = std::any_of(files.begin(), files.end(), [&](const platform::FileStatus& file) {
            return file.identity == status->identity;
        });
        if (!seen) files.push_back(*status);
    }
    if (files.size() < 2) return;
    ++groups_;
    copies_ += files.size() - 1;
    // Whichever file stays, the others are the same content and so the same size.
    for (std::size_t index = 1; index < files.size(); ++index) bytes_ += files[index].size;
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
