#include "cli/Console.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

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
#ifdef _WIN32
    const bool err_is_terminal = ::_isatty(::_fileno(stderr)) != 0;
    const bool out_is_terminal = ::_isatty(::_fileno(stdout)) != 0;
#else
    const bool err_is_terminal = ::isatty(STDERR_FILENO) == 1;
    const bool out_is_terminal = ::isatty(STDOUT_FILENO) == 1;
#endif
    return Console(stdout, stderr, err_is_terminal, err_is_terminal && out_is_terminal);
}

void Console::log(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const bool redraw = redraw_around_log_ && status_shown_;
    if (redraw) clear_locked();
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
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
    if (std::chrono::steady_clock::now() - last_draw_ >= redraw_interval) draw_locked();
}

void Console::end_status()
{
    if (!live_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (status_text_.empty()) return;
    draw_locked();
    std::fputc('\n', err_);
    std::fflush(err_);
    status_text_.clear();
    status_shown_ = false;
}

void Console::error(const std::string& line)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (status_shown_) clear_locked();
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fputc('\n', err_);
    std::fflush(err_);
    status_shown_ = false;
}

void Console::print(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}

void Console::draw_locked()
{
    // Carriage return, the text, then erase whatever a longer earlier text left behind.
    std::fputc('\r', err_);
    std::fwrite(status_text_.data(), 1, status_text_.size(), err_);
    std::fputs("\033[K", err_);
    std::fflush(err_);
    status_shown_ = true;
    last_draw_ = std::chrono::steady_clock::now();
}

void Console::clear_locked()
{
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
}

}  // namespace velkaro::cli
