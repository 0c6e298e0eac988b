/*
 * Converts between FILETIME and Unix time, and reads a file's change time. Seconds and nanoseconds
 * are split so that the fraction is never negative, which lets file_time put the two parts
 * together again without loss.
 */
#ifdef _WIN32

#include "platform/WindowsFileTime.h"

namespace velkaro::platform {

namespace {

constexpr std::int64_t ticks_per_second = 10000000;  // FILETIME counts 100 ns since 1601

std::int64_t ticks_since_1970(const FILETIME& time)
{
    constexpr std::int64_t seconds_1601_to_1970 = 11644473600LL;
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    // Negative for times before 1970, so the callers must correct the signs of quotient and
    // remainder.
    return ticks - seconds_1601_to_1970 * ticks_per_second;
}

}  // namespace

std::int64_t unix_seconds(const FILETIME& time)
{
    const std::int64_t since_1970 = ticks_since_1970(time);
    std::int64_t seconds = since_1970 / ticks_per_second;
    // Division rounds towards zero: one tick before 1970 gives 0 with remainder -1, and becomes
    // second -1.
    if (since_1970 % ticks_per_second < 0) {
        --seconds;  // the fraction is dropped towards the past, as for times after 1970
    }
    return seconds;
}

std::int32_t unix_nanoseconds_part(const FILETIME& time)
{
    std::int64_t fraction = ticks_since_1970(time) % ticks_per_second;
    // Matches the step back in unix_seconds: remainder -1 becomes 9999999 ticks, or 999999900 ns.
    if (fraction < 0) fraction += ticks_per_second;
    return static_cast<std::int32_t>(fraction * 100);
}

FILETIME file_time(std::int64_t seconds, std::int32_t nanoseconds)
{
    constexpr std::int64_t seconds_1601_to_1970 = 11644473600LL;
    // Nanoseconds short of a full tick are dropped: 150 gives one tick.
    const auto ticks =
        static_cast<std::uint64_t>((seconds + seconds_1601_to_1970) * ticks_per_second + nanoseconds / 100);
    FILETIME time{};
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

bool change_time_of(HANDLE file, FILETIME& change_time)
{
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        return false;
    }
    change_time.dwLowDateTime = basic.ChangeTime.LowPart;
    change_time.dwHighDateTime = static_cast<DWORD>(basic.ChangeTime.HighPart);
    return true;
}

}  // namespace velkaro::platform

#endif
