#pragma once

#include <functional>
#include <string>

#include "Expected.h"

namespace velkaro {

// The body of one cleaning run, from its start message to its closing summary. The caller
// has already checked that the report exists and owns the buttons; every text goes out
// through the two callbacks, in order, as the run makes it.
class CleaningRun {
public:
    using TextSink = std::function<void(const std::string& text)>;

    // backup_root is empty in the real program, so backup folders sit at drive roots;
    // tests put a folder of their own in front of every backup folder.
    CleaningRun(std::string report_path, TextSink log, TextSink status, std::string backup_root = {});

    // An error when the run could not start (a report that cannot be read, or that lacks a
    // column it needs): then nothing was moved and the report is kept. The message says why.
    Expected<void> run();

private:
    std::string report_path_;
    TextSink log_;
    TextSink status_;
    std::string backup_root_;
};

}  // namespace velkaro
