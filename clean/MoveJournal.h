#pragma once

#include <QDateTime>

#include <chrono>
#include <cstddef>
#include <string>

#include "clean/DuplicateConfirmation.h"
#include "platform/Expected.h"
#include "platform/OutputFile.h"

namespace velkaro::clean {

// The lasting record of one cleaning run's moves, from which the run can be undone: the
// file "velkaro-moves-YYYYMMDD-HHMMSS.jsonl" (the run's local start time, "_1", "_2", ...
// before ".jsonl" where that name is taken), one JSON object per line and move:
//   {"from": original path, "to": path in the backup folder, "size": bytes,
//    "sha1": 40 hex digits, "modified": "YYYY-MM-DD HH:MM:SS" local time,
//    "mtime": seconds since 1970, "mtime_nsec": 0..999999999}
// Each line reaches the system before its move is tried (a move that then fails leaves its
// line), so a crash of the process loses none and no file moves unrecorded; it is made
// durable on disk about once a second and when the run ends.
class MoveJournal {
public:
    static constexpr const char* file_prefix = "velkaro-moves-";
    static constexpr const char* file_suffix = ".jsonl";

    // Creates the journal in folder, exclusively: never a file the run did not create.
    Expected<void> create(const std::string& folder, const QDateTime& run_start);
    Expected<void> record(const std::string& from, const std::string& to, const ConfirmedCopy& copy);
    // Makes the journal durable and closes it. A journal that holds no move is removed:
    // it was created by this run a moment ago and records nothing.
    Expected<void> finish();

    const std::string& path() const { return path_; }
    std::size_t entries() const { return entries_; }

    // One journal line, without its line end; exposed for readers and tests of the format.
    static std::string line(const std::string& from, const std::string& to, const ConfirmedCopy& copy);

private:
    platform::OutputFile file_;
    std::string path_;
    std::size_t entries_ = 0;
    std::chrono::steady_clock::time_point last_sync_;
};

}  // namespace velkaro::clean
