/*
 * Tells terminals from files and pipes and writes text to either, with one set of functions for
 * Windows and one for other systems. On Windows each of them starts from console_of, which looks
 * the handle up afresh, so no state is kept between calls. Elsewhere isatty decides, and text goes
 * out through the C stream.
 */
#include "platform/ConsoleStream.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>

#include <climits>
#include <string>
#else
#include <unistd.h>
#endif

namespace velkaro::platform {

#ifdef _WIN32

namespace {

// The console behind the stream, or nullptr when it goes to a file or a pipe.
HANDLE console_of(std::FILE* stream)
{
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle == -1) {
        return nullptr;
    }
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so its failure marks a file or pipe; the
    // mode itself is not used.
    return GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) ? reinterpret_cast<HANDLE>(handle) : nullptr;
}

}  // namespace

bool is_terminal(std::FILE* stream)
{
    return console_of(stream) != nullptr;
}

bool enable_line_redraw(std::FILE* stream)
{
    const HANDLE console = console_of(stream);
    DWORD mode = 0;
    if (console == nullptr || !GetConsoleMode(console, &mode)) {
        return false;
    }
    constexpr DWORD virtual_terminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    // The flag is added to the modes already set, and a console that refuses it yields false.
    return (mode & virtual_terminal) != 0 || SetConsoleMode(console, mode | virtual_terminal);
}

void write_text(std::FILE* stream, std::string_view utf8)
{
    const HANDLE console = console_of(stream);
    // The conversion below takes its length as an int, so a longer text goes out as bytes even to
    // a console.
    if (console == nullptr || utf8.size() > static_cast<std::size_t>(INT_MAX)) {
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
        std::fflush(stream);
        return;
    }
    // Whatever the C runtime still holds goes first, to keep the order.
    std::fflush(stream);
    const int length = static_cast<int>(utf8.size());
    // Without a buffer this call only measures: the three bytes of U+6587 give 1. Empty text gives
    // 0 and ends here.
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (wide_length <= 0) {
        return;
    }
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), wide_length);
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

#else

bool is_terminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

bool enable_line_redraw(std::FILE* stream)
{
    // There is no mode to switch on here, so being a terminal is enough.
    return is_terminal(stream);
}

void write_text(std::FILE* stream, std::string_view utf8)
{
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

#endif

}  // namespace velkaro::platform
