#include "clean/CleaningRunForecast.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "clean/CleaningPlan.h"
#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "platform/Utf8.h"

namespace velkaro::clean {

CleaningRunForecast::CleaningRunForecast(BackupFolderFor backup_folder) : backup_folder_(std::move(backup_folder)) {}

void CleaningRunForecast::add_identical_files(std::string_view digest, const std::vector<std::string>& paths)
{
    if (digest == CleaningPlan::empty_file_digest) return;
    const platform::PathRules rules = platform::PathRules::native();
    // The files a run could keep or move, each file once.
    std::vector<platform::FileStatus> files;
    std::vector<const std::string*> file_paths;
    bool has_other_names = false;
    for (const std::string& path : paths) {
        if (is_inside_folder(rules, path, backup_folder_(path)) || platform::is_hidden_system_file(path)) continue;
        const Expected<platform::FileStatus> status = platform::entry_status(path);
        if (!status || !status->is_regular || status->size == 0) continue;
        const bool seen = std::any_of(files.begin(), files.end(), [&](const platform::FileStatus& file) {
            return file.identity == status->identity;
        });
        if (seen) continue;
        files.push_back(*status);
        file_paths.push_back(&path);
        has_other_names = has_other_names || status->link_count > 1;
    }
    if (files.size() < 2) return;
    std::size_t moved = files.size() - 1;
    if (has_other_names) {
        // A file with names outside the group stays where its move would have to copy it;
        // whether that matters depends on the file the run keeps, and its backup folder.
        const std::size_t kept = kept_file(files, file_paths);
        const std::string bak_dir = backup_folder_(*file_paths[kept]);
        for (std::size_t index = 0; index < files.size(); ++index) {
            if (index != kept && copy_would_leave_other_names(files[index], bak_dir)) --moved;
        }
        if (moved == 0) return;
    }
    ++groups_;
    copies_ += moved;
    // Whichever file stays, the others are the same content and so the same size.
    bytes_ += moved * files.front().size;
}

std::size_t CleaningRunForecast::kept_file(const std::vector<platform::FileStatus>& files,
                                           const std::vector<const std::string*>& paths)
{
    // As the selection chooses: the shortest path, then the most recently modified, then
    // the path's bytes.
    std::size_t kept = 0;
    std::size_t kept_length = platform::code_point_count(*paths[0]);
    for (std::size_t index = 1; index < files.size(); ++index) {
        const std::size_t length = platform::code_point_count(*paths[index]);
        const platform::FileStatus& file = files[index];
        const platform::FileStatus& best = files[kept];
        const bool same_time = file.modified == best.modified && file.modified_nanoseconds == best.modified_nanoseconds;
        const bool newer = file.modified != best.modified ? file.modified > best.modified
                                                          : file.modified_nanoseconds > best.modified_nanoseconds;
        // A full tie goes to the path that sorts first byte by byte, as in the selection.
        const bool first_path = same_time && *paths[index] < *paths[kept];
        if (length < kept_length || (length == kept_length && (newer || first_path))) {
            kept = index;
            kept_length = length;
        }
    }
    return kept;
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
