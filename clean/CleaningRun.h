#pragma once

#include <functional>
#include <string>

#include "clean/BackupFolder.h"
#include "platform/Expected.h"

namespace velkaro::clean {

// The body of one cleaning run, from its start message to its closing summary. The caller
// has already checked that the report exists and owns the buttons; every text goes out
// through the two callbacks, in order, as the run makes it.
class CleaningRun {
public:
    using TextSink = std::function<void(const std::string& text)>;

    // Each group's surplus copies go into backup_folder(kept path): the folder bak at the
    // root of the kept file's drive in the real program, a folder of their own in tests.
    CleaningRun(std::string report_path, TextSink log, TextSink status,
                BackupFolderFor backup_folder = drive_root_backup_folder());

    // A dry run gives the same texts for the moves it would make, but creates, moves,
    // records and deletes nothing; the report stays.
    void set_dry_run(bool dry_run) { dry_run_ = dry_run; }
    // Off only in benchmarks, which measure what confirming every move costs.
    void set_content_confirmation(bool confirm) { confirm_contents_ = confirm; }
    // Where the record of the run's moves goes; the report's folder unless set.
    void set_journal_folder(std::string folder) { journal_folder_ = std::move(folder); }

    // An error when the run could not start (a report that cannot be read, or that lacks a
    // column it needs, or no record of the moves can be created): then nothing was moved
    // and the report is kept. The message says why.
    Expected<void> run();

    // The record of this run's moves, once the run has moved something.
    const std::string& journal_path() const { return journal_path_; }

private:
    std::string report_path_;
    TextSink log_;
    TextSink status_;
    BackupFolderFor backup_folder_;
    std::string journal_folder_;
    std::string journal_path_;
    bool dry_run_ = false;
    bool confirm_contents_ = true;
};

}  // namespace velkaro::clean
