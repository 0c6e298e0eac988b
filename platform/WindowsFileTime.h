#pragma once

#ifdef _WIN32

#include <windows.h>

#include <cstdint>

namespace velkaro::platform {

// Whole seconds since 1970 for a Windows file time, the fraction dropped towards the past.
std::int64_t unix_seconds(const FILETIME& time);

// The nanoseconds that unix_seconds dropped, 0..999999900.
std::int32_t unix_nanoseconds_part(const FILETIME& time);

// The Windows file time of seconds since 1970 and the nanoseconds beyond, to its 100 ns.
FILETIME file_time(std::int64_t seconds, std::int32_t nanoseconds);

// The file's change time (ChangeTime): moved by every write and every change of its
// attributes or times, which GetFileInformationByHandle does not give. False, with
// GetLastError set, where the system refuses to tell.
bool change_time_of(HANDLE file, FILETIME& change_time);

}  // namespace velkaro::platform

#endif
