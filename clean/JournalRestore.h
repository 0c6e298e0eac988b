#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "clean/BackupFolder.h"
#include "clean/JournalEntry.h"
#include "clean/RestoreEvent.h"
#include "platform/Expected.h"
#include "platform/NoFollowFolder.h"
#include "scan/FileDigester.h"

namespace velkaro::clean {

// Undoes a cleaning run from its journal: every file the run moved goes back to its
// original path. A file is moved back only where nothing stands at the original path and
// the backup still has the size and SHA-1 digest the journal recorded; anything else is
// refused with its reason and the rest goes on. Nothing is ever replaced or deleted, so a
// second run over the same journal restores nothing and harms nothing. What happens goes
// out as RestoreEvents, which the texts layer words.
//
// The journal is not trusted beyond that: a line is followed only from a file directly in
// a backup folder to a plain absolute path, and never through a symbolic link or junction
// on the way there, so that a damaged or forged journal cannot move a file anywhere else.
// The cleaning run writes each line before its move, so a line whose move never happened
// finds its file still at the original path: that is told, and neither restored nor
// refused.
//
// The journal's lines are JournalEntry's.
class JournalRestore {
public:
    using EventSink = std::function<void(const RestoreEvent& event)>;

    struct Summary {
        std::size_t restored = 0;
        std::size_t refused = 0;   // lines that could not be read count here too
        bool interrupted = false;  // the caller asked to stop: the lines after the last one handled were left
    };
    // Asked before each line; true leaves that line and the rest untouched.
    using StopRequest = std::function<bool()>;

    // backup_folder tells the backup folder of a backup's drive; tests give one inside their own folder.
    JournalRestore(std::string journal_path, EventSink events,
                   BackupFolderFor backup_folder = drive_root_backup_folder());

    void set_stop_request(StopRequest stop_requested) { stop_requested_ = std::move(stop_requested); }

    // An error when the journal cannot be read at all; then nothing was moved.
    Expected<Summary> run();

private:
    // One line of the journal, counted from 1; empty lines are passed over.
    void restore_line(const std::string& line, std::size_t line_number, Summary& summary);
    // Gives the file just restored as name in parent the modification time the journal
    // recorded, which its backup could hold only in part.
    void set_recorded_time(const platform::NoFollowFolder& parent, const std::string& name,
                           const platform::FileIdentity& backup_identity, const JournalEntry& entry,
                           std::size_t line_number);
    // Counts the refusal the event tells of, and tells it.
    void tell_refused(RestoreEvent event, Summary& summary);

    std::string journal_path_;
    EventSink events_;
    BackupFolderFor backup_folder_;
    StopRequest stop_requested_;
    // One digest context and read buffer for every backup of the journal.
    scan::FileDigester digester_;
};

}  // namespace velkaro::clean
