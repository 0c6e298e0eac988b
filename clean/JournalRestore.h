#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/Expected.h"

namespace velkaro::clean {

// Undoes a cleaning run from its journal: every file the run moved goes back to its
// original path. A file is moved back only where nothing stands at the original path and
// the backup still has the size and SHA-1 digest the journal recorded; anything else is
// refused with its reason and the rest goes on. Nothing is ever replaced or deleted, so a
// second run over the same journal restores nothing and harms nothing.
//
// The journal has one JSON object per line: "from" (the original path), "to" (the backup),
// "size", "sha1", "modified", "mtime" and "mtime_nsec".
class JournalRestore {
public:
    using TextSink = std::function<void(const std::string& text)>;

    struct Summary {
        std::size_t restored = 0;
        std::size_t refused = 0;  // lines that could not be read count here too
    };

    JournalRestore(std::string journal_path, TextSink log, TextSink status);

    // An error when the journal cannot be read at all; then nothing was moved.
    Expected<Summary> run();

private:
    // One line of the journal, counted from 1; empty lines are passed over.
    void restore_line(const std::string& line, std::size_t line_number, Summary& summary);

    std::string journal_path_;
    TextSink log_;
    TextSink status_;
};

}  // namespace velkaro::clean
