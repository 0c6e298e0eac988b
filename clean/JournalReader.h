#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/Expected.h"
#include "platform/InputFile.h"

namespace velkaro::clean {

// Reads a journal line by line in bounded memory. A journal line holds two paths and a
// few numbers; a longer one is no line of a cleaning run, and is passed on as overlong
// without being held, so a hostile journal costs time in proportion to its size and no
// more memory than one sane line.
class JournalReader {
public:
    static constexpr std::size_t max_line_size = 64 * 1024;

    struct Line {
        std::size_t number = 0;  // counted from 1, blank lines included
        bool overlong = false;   // then text is empty
        bool ended = true;       // false for a last line without its line end, which may be torn
        std::string text;        // without its line end
    };
    using LineSink = std::function<void(const Line& line)>;

    // Read as raw bytes through the platform layer: the journal's name needs no locale
    // conversion, and a folder or FIFO in its place is refused rather than waited on.
    Expected<void> open(const std::string& journal_path);

    // Passes every line to sink, a last line without its line end too (the run that wrote
    // it may have stopped, or found its drive full, part way through it). A read error
    // ends the reading; the line it cut is not passed.
    Expected<void> read_lines(const LineSink& sink);

private:
    platform::InputFile journal_;
};

}  // namespace velkaro::clean
