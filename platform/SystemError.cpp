/*
 * Builds Error values from errno and Windows error numbers. The functions that take a number look
 * up its text and its ErrorCode separately and join the two in make_error, with a lead-in put
 * before the text where one is given. A lookup that yields no text falls back to the number
 * itself, so the message is not left empty. The errno half is compiled on both systems, the other
 * half on Windows alone.
 */
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

#include "platform/FileSystem.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/WindowsText.h"
#endif

namespace velkaro::platform {

namespace {

// strerror_r comes in two shapes (XSI returns a status, GNU returns the text); these
// overloads take whichever this C library provides.
[[maybe_unused]] const char* chosen_text(int status, const char* buffer)
{
    // On a nonzero status the buffer can't be relied on; null sends errno_text to its numbered
    // fallback.
    return status == 0 ? buffer : nullptr;
}

// The GNU form may return a fixed string and leave the buffer untouched, so the buffer is ignored
// here.
[[maybe_unused]] const char* chosen_text(const char* text, const char*)
{
    return text;
}

std::string errno_text(int error_number)
{
    char buffer[256] = {};
#ifdef _WIN32
    const char* text = strerror_s(buffer, sizeof buffer, error_number) == 0 ? buffer : nullptr;
#else
    const char* text = chosen_text(strerror_r(error_number, buffer, sizeof buffer), buffer);
#endif
    if (text == nullptr || *text == '\0') {
        return "Unknown error " + std::to_string(error_number);
    }
    // Copied into the returned string before buffer, which text may point into, goes out of scope.
    return text;
}

// Only these two conditions get a code of their own; EACCES, for one, becomes Failure and differs
// from others only by its text.
ErrorCode code_of_errno(int error_number)
{
    switch (error_number) {
    case ENOENT: return ErrorCode::NotFound;
    case EEXIST: return ErrorCode::AlreadyExists;
    default: return ErrorCode::Failure;
    }
}

}  // namespace

Error errno_error(int error_number)
{
    return make_error(errno_text(error_number), code_of_errno(error_number));
}

Error errno_error(int error_number, const std::string& lead_in)
{
    return make_error(lead_in + errno_text(error_number), code_of_errno(error_number));
}

Error not_a_regular_file_error()
{
    return make_error("Not a regular file");
}

Error not_a_file_error(const FileStatus& status)
{
    // As opening a file for reading words it (InputFile::adopt).
    return status.is_folder ? errno_error(EISDIR) : not_a_regular_file_error();
}

Error cloud_placeholder_error()
{
    return make_error("a cloud placeholder: reading it would download it", ErrorCode::CloudPlaceholder);
}

#ifdef _WIN32

namespace {

// One line of text: the system's messages end in a line break and may hold several.
std::string single_line(const std::string& text)
{
    std::string line;
    bool pending_blank = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
            // A blank is only noted here and written before the next visible character, so leading
            // and trailing ones vanish and a run becomes one: "One.\r\n Two.\r\n" gives "One.
            // Two.".
            pending_blank = !line.empty();
            continue;
        }
        if (pending_blank) {
            line += ' ';
            pending_blank = false;
        }
        line += c;
    }
    return line;
}

std::string windows_text(unsigned long error_code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast. IGNORE_INSERTS leaves marks such as %1 as they stand, since no arguments are
    // passed for them.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error_code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) {
        text = single_line(to_utf8(std::wstring(buffer, length)));
    }
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    // Reached when the system has no message for the number, and also when the message held
    // nothing but blanks.
    if (text.empty()) {
        text = "Windows error " + std::to_string(error_code);
    }
    return text;
}

ErrorCode code_of_windows_error(unsigned long error_code)
{
    switch (error_code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ErrorCode::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return ErrorCode::AlreadyExists;
    default: return ErrorCode::Failure;
    }
}

}  // namespace

Error windows_error(unsigned long error_code)
{
    return make_error(windows_text(error_code), code_of_windows_error(error_code));
}

Error windows_error(unsigned long error_code, const std::string& lead_in)
{
    return make_error(lead_in + windows_text(error_code), code_of_windows_error(error_code));
}

#endif

Error last_error()
{
#ifdef _WIN32
    // Must run directly after the failed call, as another system call in between may overwrite the
    // value.
    return windows_error(GetLastError());
#else
    return errno_error(errno);
#endif
}

}  // namespace velkaro::platform
