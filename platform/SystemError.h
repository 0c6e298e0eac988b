#pragma once

// Turns the operating system's error numbers into Error values carrying the system's own
// one-line description. Internal to the platform layer.

#include <string>

#include "platform/Expected.h"

namespace velkaro::platform {

// An errno value (also the C runtime's on Windows), e.g. "No such file or directory".
Error errno_error(int error_number);

// The same, with the system's description after a lead-in that says what went wrong.
Error errno_error(int error_number, const std::string& lead_in);

// The error of the system call that just failed: errno on POSIX, GetLastError() on Windows.
Error last_error();

// What opening refuses when the path names a FIFO, socket, device or other special file.
Error not_a_regular_file_error();

#ifdef _WIN32
// A GetLastError() value, described by FormatMessageW in the user's language.
Error windows_error(unsigned long error_code);
Error windows_error(unsigned long error_code, const std::string& lead_in);
#endif

}  // namespace velkaro::platform
