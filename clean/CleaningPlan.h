#pragma once

// A clean, from the report to its closing line:
//
//   plan       CleaningPlan::from_report (or from_records right after a scan): every group of
//              identical files, the file each keeps and, for every other file, a move into
//              the group's backup folder or a stay with its reason. Nothing else decides.
//   steer      keep_file / leave_group / leave_file / prefer_folder (the window, --keep-in)
//   check      CleaningRun: the report still the one planned from, else planned again
//   report     the counts of what stays (empty files, copies in backup folders, ...)
//   journal    created before the first move
//   per move   confirm byte for byte through the pinned handle, journal line, move
//              (PlanExecution); a planned stay is told with its reason and touches nothing
//   end        the report deleted or kept, the closing line
//
// The forecast after a scan is this plan's totals, so it tells what the run will do.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clean/BackupFolder.h"
#include "clean/RecordStore.h"
#include "clean/StayReason.h"
#include "platform/Expected.h"
#include "platform/FileSystem.h"
#include "record/FileRecord.h"

namespace velkaro::scan {
class ScanRun;
}

namespace velkaro::clean {

// What the plan does with one file of a group.
enum class FileFate : std::uint8_t {
    Kept,            // the file that stays for the group
    Moves,           // into the group's backup folder
    EmptyFile,       // every empty file stays (all share one digest; marker files matter where they are)
    InBackupFolder,  // a copy already inside a backup folder: never moved again, never kept while
                     // the group has a file outside one
    HiddenSystem,    // hidden+system on Windows (desktop.ini)
    SymbolicLink,    // a link: moved into a backup folder it would no longer restore as it was
    SameFileAsKept,  // another name (hard link) of the kept file, or the target of a kept link
    OtherNamesStay,  // has hard links outside the group; its move to another volume would copy it
    Changed,         // its size differs from the kept file's, or it is no longer a file: changed since the scan
    Unreadable,      // gone or not statable when planned (the error text is kept for its stay)
    LeftByUser,      // the user chose to leave this file, or its whole group, where it is
};

// Why a file cannot be the one a group keeps, when the user asks for it.
enum class KeepRefusal : std::uint8_t {
    None,  // kept
    EmptyFile,
    InBackupFolder,
    HiddenSystem,
    NotRestorable,
    SymbolicLink,
    Unreadable,
    Changed,  // since the scan
};

// What a clean of the plan would do, as the scan's last line tells it.
struct Forecast {
    std::size_t groups = 0;  // groups with at least one move
    std::size_t copies = 0;  // files moved
    std::uint64_t bytes = 0;
};

// A row of the report the plan could not take (its row number, counted as the
// spreadsheet does, and why).
struct RefusedRow {
    std::uint64_t row = 0;
    std::string why;
};

// Why the kept file of a group is the one that stays.
enum class KeptBecause : std::uint8_t {
    ShortestPath,          // the shortest path (code points)
    NewestOfEquallyShort,  // equally short and the most recently modified (or first in byte order)
    ChosenByUser,
    InPreferredFolder,
};

// The one value that says what a clean does. Built once from the report's rows (or the
// scan's own), it looks at each file of a group once (its entry status, and the status
// through the kept path) and gives each file its fate; the run follows it, confirming each
// move just before it happens, and the forecast is its totals.
//
// Left in place, and counted in the run's first lines:
// - empty files: all of them share one digest, moving them frees nothing, and marker files
//   such as __init__.py or .gitkeep matter where they are;
// - copies inside a backup folder (a scan of a drive root walks into it): never moved
//   again, and never kept while the group has a file outside a backup folder, so the
//   last original in the user's folders is not the one that leaves;
// - files marked both hidden and system on Windows (desktop.ini): a folder's own settings,
//   its icon and shown name, which mean nothing anywhere else.
// Each other file that stays is told of, with its reason, where the run reaches it.
class CleaningPlan {
public:
    // The SHA-1 of no bytes at all: the digest every empty file has.
    static constexpr std::string_view empty_file_digest = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

    // Reads the report at report_path (an error, one line, where it cannot be read) and
    // plans it.
    static Expected<CleaningPlan> from_report(const std::string& report_path, BackupFolderFor backup_folder);
    // The same from rows the caller already holds (the scan's own identical sets, with the
    // modified_ns texts of the report), for the report at report_path just written: no
    // reading back.
    static Expected<CleaningPlan> from_records(RecordStore records, const std::string& report_path,
                                               BackupFolderFor backup_folder);
    // From a scan that has just saved its report: its identical sets, which it then gives up.
    static Expected<CleaningPlan> from_scan(scan::ScanRun& run, BackupFolderFor backup_folder);

    // --- the groups: every digest with two or more rows, in the order the run handles them
    std::size_t group_count() const;
    // The file the rules keep first (the shortest path, then the newest), then the others
    // in the order of their moves. The order stays when the user steers.
    std::size_t file_count(std::size_t group) const;
    std::string_view path(std::size_t group, std::size_t file) const;
    std::string_view modified(std::size_t group, std::size_t file) const;     // the report's text ("" if none)
    std::string_view modified_ns(std::size_t group, std::size_t file) const;  // exact time text ("" if none)
    FileFate fate(std::size_t group, std::size_t file) const;
    std::size_t kept_file(std::size_t group) const;  // npos where nothing is kept (a group of empty files)
    KeptBecause kept_because(std::size_t group) const;
    std::string backup_folder(std::size_t group) const;  // where its moves go ("" where nothing is kept)
    std::uint64_t file_size(std::size_t group) const;    // the size of the content (0 if unknown)
    std::size_t moves(std::size_t group) const;          // files with FileFate::Moves
    // Files the run reaches one by one: every file but the kept one, the counted stays
    // (empty, in a backup folder, hidden+system) and those the user left.
    std::size_t duplicates(std::size_t group) const;
    // Whether the run reaches a file of this fate one by one, with its progress and its event.
    static bool reached_by_run(FileFate fate);
    std::uint64_t bytes_freed(std::size_t group) const;  // moves * file_size
    // Groups that free anything, largest first (ties: group order): the review's order.
    std::vector<std::uint32_t> groups_by_space_freed() const;
    // Whether the user left the whole group where it is.
    bool group_left(std::size_t group) const;
    // Why this file stays where the run reaches it, with the system's words where it has
    // them (no reason for Kept, Moves and the stays that are only counted: empty files,
    // copies in backup folders, hidden+system files, files the user left).
    StayNotice stay_notice(std::size_t group, std::size_t file) const;

    // --- the totals: the forecast
    std::size_t groups_to_clean() const;  // groups with at least one move
    std::size_t copies_to_move() const;
    std::uint64_t bytes_to_free() const;
    Forecast forecast() const;

    // --- steering, for this report only. Each re-derives the group's fates with the same rules.
    // Keep this file instead: refused, with why, for a file that cannot be kept (empty,
    // link, inside a backup folder, hidden+system, unreadable, changed).
    [[nodiscard]] KeepRefusal keep_file(std::size_t group, std::size_t file);
    void leave_group(std::size_t group, bool left);                   // every file of the group stays
    void leave_file(std::size_t group, std::size_t file, bool left);  // this copy stays
    // In every group with a keepable file under folder, such a file is kept (the first of them
    // in the group's order = shortest path, then newest). Folders preferred earlier win, and
    // a file the user chose with keep_file wins over any folder.
    // Gives the groups whose kept file changed.
    // touched, where given, gets every group the folder decides now, changed or not: in those
    // the kept file may stay the same but is kept for another reason.
    std::vector<std::size_t> prefer_folder(const std::string& folder, std::vector<std::size_t>* touched = nullptr);
    bool has_choices() const;  // any of the four above changed anything

    // --- for the run
    const std::vector<RefusedRow>& refused_rows() const { return refused_rows_; }
    std::size_t empty_files_left() const { return empty_files_left_; }
    std::size_t backup_copies_left() const { return backup_copies_left_; }
    std::size_t hidden_system_files_left() const { return hidden_system_files_left_; }
    std::size_t left_by_user() const;      // files the user's choices leave where they are
    std::size_t total_duplicates() const;  // the progress total "正在处理重复文件... 0/N"
    const platform::FileStatus& report_status() const { return report_status_; }  // the report as planned from
    const std::string& report_path() const { return report_path_; }

private:
    // What the plan knows of one file, looked at once: a few bytes, no text.
    enum class Kind : std::uint8_t { Regular, Link, Folder, Special, Gone };
    struct FileFacts {
        std::uint64_t size = 0;           // of the content (a link's target)
        platform::FileIdentity identity;  // of the content (a link's target)
        std::uint32_t row = 0;            // in records_
        Kind kind = Kind::Gone;
        std::uint8_t place = 0;  // Place bits: where it lies, what its path allows, the user's choice
        FileFate fate = FileFate::Moves;
        StayReason reason = StayReason::None;  // why it stays, where it does
    };
    struct Group {
        std::uint32_t first = 0;  // into files_
        std::uint32_t count = 0;
        std::uint32_t kept = no_file;       // index in the group
        std::uint32_t chosen = no_file;     // the user's keep_file
        std::uint32_t preferred = no_file;  // the first file under the earliest preferred folder
        std::uint32_t moves = 0;
        std::uint32_t duplicates = 0;    // files the run reaches one by one (its progress)
        std::uint64_t content_size = 0;  // of the file the rules keep, where it can be read
        KeptBecause because = KeptBecause::ShortestPath;
        bool empty = false;        // the empty files' digest
        bool has_outside = false;  // its first file lies outside every backup folder
        bool left = false;
    };
    static constexpr std::uint32_t no_file = std::numeric_limits<std::uint32_t>::max();

    CleaningPlan() = default;
    // By row, the size the scan saw each file at, as ScanRun::for_each_identical_set gives
    // them (ScanRun::size_not_seen where it cannot vouch for it); empty where every file is
    // to be looked at.
    static Expected<CleaningPlan> from_records(RecordStore records, std::vector<std::uint32_t> seen_sizes,
                                               const std::string& report_path, BackupFolderFor backup_folder);
    void plan_groups(const std::vector<std::uint32_t>& seen_sizes = {});
    void look_at_all(const std::vector<std::uint32_t>& files);
    // Safe to call from several threads at once: it changes nothing of the plan.
    FileFacts look_at(std::uint32_t row, std::string& failure) const;
    // What look_at would have found of a file the scan saw, of this size, without a look.
    FileFacts seen_file(std::uint32_t row, std::uint64_t size) const;
    // The one place that decides: the group's kept file and every file's fate, from the
    // facts, the rules' choice and the user's.
    void derive(std::size_t group);
    bool keepable(const Group& group, const FileFacts& file) const;
    KeepRefusal refusal(const Group& group, const FileFacts& file) const;
    const FileFacts& facts(std::size_t group, std::size_t file) const;
    std::string_view failure_text(std::uint32_t file) const;

    BackupFolderFor backup_folder_;
    std::string report_path_;
    RecordStore records_;
    std::vector<Group> groups_;
    std::vector<FileFacts> files_;
    // The system's texts of the few files that could not be looked at, by index in files_.
    std::vector<std::pair<std::uint32_t, std::string>> failure_texts_;
    std::vector<std::string> preferred_folders_;
    std::vector<RefusedRow> refused_rows_;
    std::size_t empty_files_left_ = 0;
    std::size_t backup_copies_left_ = 0;
    std::size_t hidden_system_files_left_ = 0;
    std::size_t groups_to_clean_ = 0;
    std::size_t copies_to_move_ = 0;
    std::uint64_t bytes_to_free_ = 0;
    platform::FileStatus report_status_;
};

}  // namespace velkaro::clean
