#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clean/BackupFolder.h"
#include "clean/CleaningPlan.h"
#include "clean/CleaningRun.h"
#include "clean/JournalRestore.h"
#include "platform/Expected.h"
#include "platform/WorkingFolderLock.h"
#include "scan/ScanRun.h"

namespace velkaro::workflow {

// What the window and the command line do around the core's runs, once for both: the
// working folder's lock, the scan with what a clean of its report would do, the checks
// before a clean, the clean and the restore. It words nothing: a refusal is a value the
// texts layer words, and every run's sinks are the caller's, passed on unchanged.
class Workflow {
public:
    // Why a scan or a clean did not start.
    struct Refusal {
        enum class Kind : std::uint8_t {
            NoWorkingFolder,  // the working folder cannot be told; message says why
            Busy,             // another scan or cleaning run holds the working folder
            CouldNotLock,     // the working folder (folder) could not be locked; message says why
            NoReportPath,     // where the report lies cannot be told; message says why
            ReportMissing,    // there is no report to clean by
        };
        Kind kind = Kind::Busy;
        std::string folder;
        std::string message;

        bool operator==(const Refusal& other) const
        {
            return kind == other.kind && folder == other.folder && message == other.message;
        }
    };

    using Lock = std::unique_ptr<platform::WorkingFolderLock>;

    // The working folder's lock, or why there is none.
    struct Locked {
        Lock lock;
        std::optional<Refusal> refusal;
    };

    struct ScanOutcome {
        // The report written, or why not.
        Expected<void> saved;
        // Out of memory, or a thread of the scan could not start: the exception's own
        // description. The scan ended there, without a report.
        std::optional<std::string> exhausted;
        // What a clean of the report would do, made from the scan's own results; none where
        // the report was not written or the plan could not be made (plan_error says why).
        std::shared_ptr<clean::CleaningPlan> plan;
        std::optional<Error> plan_error;
        std::size_t files_failed = 0;
        std::size_t folders_failed = 0;

        bool report_saved() const { return !exhausted && saved.has_value(); }
    };

    // The report to clean by and, unless the clean is a dry run, the working folder's lock;
    // or why the clean cannot start.
    struct CleanStart {
        std::string report_path;
        Lock lock;
        std::optional<Refusal> refusal;
    };

    // Called once for each folder given to keep files in: the folder as the report names
    // it, and in how many groups the kept file changed for it.
    using PreferenceSink = std::function<void(const std::string& folder, std::size_t groups_changed)>;

    struct CleanOptions {
        clean::CleaningRun::EventSink events;
        clean::CleaningRun::ProgressSink progress;
        clean::CleaningRun::StopRequest stop_requested;
        clean::CleaningRun::MomentHook before_move;
        // The plan the clean carries out while the report is still the one it was made from.
        std::shared_ptr<const clean::CleaningPlan> plan;
        // Where no plan is given: folders whose files the clean keeps first, in this order.
        std::vector<std::string> keep_in;
        PreferenceSink preferred;
        bool dry_run = false;
    };

    struct CleanOutcome {
        Expected<clean::CleaningSummary> summary;
        // The record of the run's moves, where it moved something.
        std::string journal_path;
    };

    // Each group's surplus copies go into backup_folder(kept path); the restore looks for
    // them there.
    explicit Workflow(clean::BackupFolderFor backup_folder = clean::drive_root_backup_folder());

    // A folder as the user gave it, made absolute against the current directory (on Windows
    // "D:photos" and "D:" against drive D:'s own current folder, as cmd reads them): the
    // scan keeps it in every record, and the report outlives its working directory.
    static std::string absolute_folder(const std::string& folder);

    // Keeps a second scan or cleaning run out of the current directory, where the report
    // and the journals go, until the lock is given up.
    Locked lock_working_folder() const;

    // Both walks and every file of run, the report, then the plan of a clean of that report.
    // started, where given, hears 0 of the files found once the walks are done, so that a
    // progress bar can leave its busy state. On the caller's thread; run must be new.
    ScanOutcome scan_with_forecast(scan::ScanRun& run, const scan::ScanRun::ProgressSink& started = {}) const;

    // The report's checks and, unless a dry run, the lock: what a clean needs before it runs.
    CleanStart prepare_clean(bool dry_run) const;
    // The clean of start's report on the caller's thread; the lock goes as the run ends.
    CleanOutcome clean(CleanStart start, CleanOptions options) const;
    // The plan of the report with the folders preferred in the order given, each told to
    // preferred; none where the report cannot be read (the run says why, as it would
    // without folders).
    std::shared_ptr<const clean::CleaningPlan> plan_keeping_in(const std::string& report_path,
                                                               const std::vector<std::string>& folders,
                                                               const PreferenceSink& preferred) const;

    // Puts the files of a clean's journal back, on the caller's thread.
    Expected<clean::JournalRestore::Summary> restore(const std::string& journal_path,
                                                     clean::JournalRestore::EventSink events,
                                                     clean::JournalRestore::StopRequest stop_requested = {}) const;

private:
    clean::BackupFolderFor backup_folder_;
};

}  // namespace velkaro::workflow
