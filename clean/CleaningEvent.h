#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "clean/StayReason.h"

namespace velkaro::clean {

// One thing a cleaning run did or found, in the order it happened. Plain data: paths as the
// run has them (not yet made fit to show), counts, and the system's own words where a
// failure has them; the texts layer words it.
struct CleaningEvent {
    enum class Kind : std::uint8_t {
        Started,
        PlannedAfresh,          // the report changed since the scan: the user's choices are dropped
        RowRefused,             // path: the report; count: its row; detail: why
        EmptyFilesLeft,         // count
        BackupCopiesLeft,       // count: copies inside backup folders
        HiddenSystemFilesLeft,  // count
        LeftByUser,             // count
        Progress,               // count: files moved so far; total: the duplicates of the plan
        BackupFolderMade,       // path
        BackupFolderNotMade,    // path, detail
        FileMoved,              // path -> other_path; count, total: the progress after it (also in a dry run)
        FileStays,              // reason; path; other_path: the kept file; detail
        JournalNotWritable,     // path: the journal; detail
        Stopped,                // count: duplicates left where they are, as the caller asked
        ReportKept,             // the run did not complete: the report stays for the next one
        ReportDeleted,
        ReportReplaced,    // a newer scan wrote it meanwhile: it stays
        ReportNotDeleted,  // detail
        Finished,          // the run is over (for the status line)
        Summed,            // count: files moved, the run's closing words
    };

    Kind kind = Kind::Started;
    std::string path;
    std::string other_path;
    std::size_t count = 0;
    std::size_t total = 0;
    StayReason reason = StayReason::None;
    std::string detail;

    bool operator==(const CleaningEvent& other) const
    {
        return kind == other.kind && path == other.path && other_path == other.other_path && count == other.count
               && total == other.total && reason == other.reason && detail == other.detail;
    }
    bool operator!=(const CleaningEvent& other) const { return !(*this == other); }
};

}  // namespace velkaro::clean
