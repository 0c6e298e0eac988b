/*
 * Keeps a redrawn status line from mixing with other output. One mutex guards the drawing state
 * and the writes; draw_locked and clear_locked do not take it, so their callers must already hold
 * it. A status text is stored first and drawn only once the interval has passed, and end_status
 * draws whatever was stored last.
 */
#include "cli/Console.h"

#include "platform/ConsoleStream.h"

namespace velkaro::cli {

namespace {

constexpr std::chrono::milliseconds redraw_interval{100};

}  // namespace

Console::Console(std::FILE* out, std::FILE* err, bool live, bool redraw_around_log)
    : out_(out), err_(err), live_(live), redraw_around_log_(redraw_around_log)
{
}

Console Console::standard()
{
    // A terminal that cannot redraw a line in place gets no live line at all.
    const bool err_is_terminal = platform::enable_line_redraw(stderr);
    const bool out_is_terminal = platform::is_terminal(stdout);
    return Console(stdout, stderr, err_is_terminal, err_is_terminal && out_is_terminal);
}

void Console::log(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // With only one of the streams on a terminal, log texts cannot disturb the live line, so it
    // stays untouched.
    const bool redraw = redraw_around_log_ && status_shown_;
    if (redraw) clear_locked();
    platform::write_text(out_, text);
    if (redraw) draw_locked();
}

bool Console::status_due() const
{
    if (!live_) return false;
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::chrono::steady_clock::now() - last_draw_ >= redraw_interval;
}

void Console::status(const std::string& text)
{
    if (!live_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    status_text_ = text;
    // A text arriving 40 ms after the last draw is only stored; one arriving after 100 ms is
    // drawn.
    if (std::chrono::steady_clock::now() - last_draw_ >= redraw_interval) draw_locked();
}

void Console::end_status()
{
    if (!live_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    // Nothing stored means no line to finish, so a repeated call adds no blank line.
    if (status_text_.empty()) return;
    draw_locked();
    platform::write_text(err_, "\n");
    status_text_.clear();
    status_shown_ = false;
}

void Console::error(const std::string& line)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (status_shown_) clear_locked();
    platform::write_text(err_, line + "\n");
    // The stored text is kept, so the next due status or end_status draws the line again below the
    // error.
    status_shown_ = false;
}

void Console::print(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    platform::write_text(out_, text);
}

void Console::draw_locked()
{
    // Carriage return, the text, then erase whatever a longer earlier text left behind.
    platform::write_text(err_, "\r" + status_text_ + "\033[K");
    status_shown_ = true;
    // A redraw made by log counts too and puts off the next status draw.
    last_draw_ = std::chrono::steady_clock::now();
}

void Console::clear_locked()
{
    platform::write_text(err_, "\r\033[K");
}

}  // namespace velkaro::cli
