#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "clean/BackupFolder.h"
#include "clean/DuplicateSelector.h"
#include "clean/RecordStore.h"
#include "platform/Expected.h"
#include "platform/FileSystem.h"
#include "record/FileRecord.h"

namespace velkaro::clean {

// One group of identical files as the run will handle it.
struct PlannedGroup {
    FileRecord keep;
    std::string bak_dir;
    std::vector<FileRecord> duplicates;  // in the order of their moves
};

// What a cleaning run is to do, worked out from the report before anything on disk is
// touched: the groups in order, each with its kept file, its backup folder and its
// duplicates. A free name in the backup folder is given to each duplicate as its turn
// comes (DestinationNames), since it depends on the moves before it.
//
// Left out of the groups, so that no run moves them:
// - empty files: all of them share one digest, moving them frees nothing, and marker files
//   such as __init__.py or .gitkeep matter where they are;
// - copies inside a backup folder (a scan of a drive root walks into it): never moved
//   again, and never kept while the group has a file outside a backup folder, so the
//   last original in the user's folders is not the one that leaves;
// - files marked both hidden and system on Windows (desktop.ini): a folder's own settings,
//   its icon and shown name, which mean nothing anywhere else.
class CleaningPlan {
public:
    // The SHA-1 of no bytes at all: the digest every empty file has.
    static constexpr std::string_view empty_file_digest = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

    // Reads the report at report_path; an error (one line) where it cannot be read.
    static Expected<CleaningPlan> from_report(const std::string& report_path, BackupFolderFor backup_folder);

    std::size_t total_duplicates() const { return total_duplicates_; }
    std::size_t group_count() const { return groups_.size(); }
    // The group's records, taken out of the compact store only when its turn comes.
    PlannedGroup group(std::size_t index) const;

    // Rows the report reader refused (a path holding a NUL), each as one line for the log.
    const std::vector<std::string>& refused_rows() const { return refused_rows_; }
    std::size_t empty_files_left() const { return empty_files_left_; }
    std::size_t backup_copies_left() const { return backup_copies_left_; }
    std::size_t hidden_system_files_left() const { return hidden_system_files_left_; }

    // The report as it was when it was read, so that only that very file is deleted.
    const platform::FileStatus& report_status() const { return report_status_; }

private:
    CleaningPlan() = default;
    void plan_groups(const RowSelection& selection);

    BackupFolderFor backup_folder_;
    RecordStore records_;
    std::vector<RowGroup> groups_;
    std::vector<std::string> refused_rows_;
    std::size_t total_duplicates_ = 0;
    std::size_t empty_files_left_ = 0;
    std::size_t backup_copies_left_ = 0;
    std::size_t hidden_system_files_left_ = 0;
    platform::FileStatus report_status_;
};

}  // namespace velkaro::clean
