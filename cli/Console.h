#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace velkaro::cli {

// Standard output and standard error of the command line. Log texts go to the output
// exactly as the window's log would show them; status texts become one live line on
// standard error, redrawn in place, and only when standard error is a terminal. Safe to
// call from several threads at once: the scan logs from its workers.
class Console {
public:
    // live: whether status texts are drawn at all; redraw_around_log: whether the live
    // line must be cleared before a log text and drawn again after it (both streams on
    // one terminal).
    Console(std::FILE* out, std::FILE* err, bool live, bool redraw_around_log);
    // stdout and stderr, live when standard error is a terminal.
    static Console standard();

    // A log text, which carries its own line end.
    void log(const std::string& text);

    // Whether a status text given now would be drawn: lets callers skip building texts
    // that nobody would see. Redraws come at most ten times a second.
    bool status_due() const;
    // Keeps the text as the live line, drawn when it is due.
    void status(const std::string& text);
    // Draws the latest status text for good and ends its line.
    void end_status();

    // One line for the user on standard error (usage, refusals before a run starts).
    void error(const std::string& line);
    // Plain text on standard output (help, version).
    void print(const std::string& text);

private:
    void draw_locked();
    void clear_locked();

    std::FILE* out_;
    std::FILE* err_;
    bool live_;
    bool redraw_around_log_;
    mutable std::mutex mutex_;
    std::string status_text_;
    bool status_shown_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace velkaro::cli
