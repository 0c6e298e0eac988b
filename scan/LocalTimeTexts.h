#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/Expected.h"

namespace velkaro::scan {

// The report's local-time texts ("YYYY-MM-DD HH:MM:SS"), as platform::format_local_time
// writes them, at a fraction of its cost: asking the system for the local time takes a
// lock that every worker of a scan shares, twice a file. The system is asked about a day
// (of UTC) once, at its first and last second; where both give the same offset from UTC,
// every time of that day is that offset away and is written out by arithmetic. A day with
// a change of offset in it, and a year outside 1000 to 9999, is asked of the system each
// time. For one thread at a time.
class LocalTimeTexts {
public:
    static constexpr std::size_t max_length = 19;  // the fast form's; the system's may be longer
    static constexpr std::size_t capacity = 23;    // of out: room for a longer year
    // Writes the text into out and gives its length.
    Expected<std::size_t> write(std::int64_t seconds_since_epoch, char* out);

private:
    struct Day {
        std::int64_t number = INT64_MIN;  // days since 1970 in UTC; INT64_MIN: none yet
        bool steady = false;              // one offset all day long
        std::int64_t offset = 0;          // local minus UTC, in seconds
    };
    Expected<Day> look_up(std::int64_t day_number);

    std::array<Day, 2> days_{};  // the last two days asked: a file's creation and modification
    std::size_t next_replaced_ = 0;
};

}  // namespace velkaro::scan
