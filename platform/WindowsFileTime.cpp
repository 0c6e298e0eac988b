#ifdef _WIN32

#include "WindowsFileTime.h"

namespace velkaro::platform {

std::int64_t unix_seconds(const FILETIME& time)
{
    constexpr std::int64_t ticks_per_second = 10000000;  // FILETIME counts 100 ns since 1601
    constexpr std::int64_t seconds_1601_to_1970 = 11644473600LL;
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    const std::int64_t since_1970 = ticks - seconds_1601_to_1970 * ticks_per_second;
    std::int64_t seconds = since_1970 / ticks_per_second;
    if (since_1970 % ticks_per_second < 0) {
        --seconds;  // the fraction is dropped towards the past, as for times after 1970
    }
    return seconds;
}

}  // namespace velkaro::platform

#endif
