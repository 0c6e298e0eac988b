#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velkaro {

// A file time to the nanosecond as the report carries it: the nanoseconds since
// 1970-01-01 00:00:00 UTC as a decimal integer, "-" before it for earlier times. Unlike the
// local-time texts it is free of time zones and of the hour that repeats when clocks go
// back, and it tells apart two changes within one second.
//
// Kept as text and compared as text, so that every time a file system can hold (years far
// beyond what 64 bits of nanoseconds reach) is written and ordered without overflow.

// Room for the longest text: a sign, the 19 digits of any 64-bit count of seconds, 9 more.
inline constexpr std::size_t exact_time_max_length = 1 + 19 + 9;

// Writes the text of seconds + nanoseconds / 10^9 (nanoseconds 0..999999999, seconds
// rounded towards the past as the system gives them) to out, which has room for
// exact_time_max_length characters; gives its length.
inline std::size_t write_exact_time(std::int64_t seconds, std::int32_t nanoseconds, char* out)
{
    constexpr std::uint32_t per_second = 1000000000;
    // The magnitude as whole seconds and nanoseconds beyond them: for a time before 1970
    // the seconds count towards the past and the fraction back towards 1970.
    const bool negative = seconds < 0;
    std::uint64_t whole = 0;
    std::uint32_t fraction = static_cast<std::uint32_t>(nanoseconds);
    if (negative) {
        whole = static_cast<std::uint64_t>(-(seconds + 1));  // never overflows, even for the smallest value
        if (fraction == 0) {
            ++whole;
        } else {
            fraction = per_second - fraction;
        }
    } else {
        whole = static_cast<std::uint64_t>(seconds);
    }
    char digits[exact_time_max_length];
    std::size_t count = 0;
    // Digits from the last: the nine of the fraction, padded only where whole seconds precede.
    for (int i = 0; i < 9 && (fraction > 0 || whole > 0 || count == 0); ++i) {
        digits[count++] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    for (; whole > 0; whole /= 10) digits[count++] = static_cast<char>('0' + whole % 10);
    std::size_t length = 0;
    if (negative) out[length++] = '-';
    while (count > 0) out[length++] = digits[--count];
    return length;
}

inline std::string exact_time_text(std::int64_t seconds, std::int32_t nanoseconds)
{
    char text[exact_time_max_length];
    return std::string(text, write_exact_time(seconds, nanoseconds, text));
}

// Whether text is an exact time in the one form write_exact_time gives: no leading zeros,
// no "+", no "-0", at most exact_time_max_length characters. Anything else is taken as no
// exact time at all.
inline bool is_exact_time(std::string_view text)
{
    const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    if (digits.empty() || text.size() > exact_time_max_length) return false;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    if (digits[0] == '0') return digits.size() == 1 && digits.size() == text.size();
    return true;
}

// Negative, zero or positive as a is earlier than, equal to or later than b; both must be
// exact times (is_exact_time).
inline int compare_exact_times(std::string_view a, std::string_view b)
{
    const bool a_negative = a[0] == '-';
    const bool b_negative = b[0] == '-';
    if (a_negative != b_negative) return a_negative ? -1 : 1;
    // Equal signs: without leading zeros the longer magnitude is the larger.
    int magnitude = 0;
    if (a.size() != b.size()) {
        magnitude = a.size() < b.size() ? -1 : 1;
    } else {
        const int compared = a.compare(b);
        magnitude = compared < 0 ? -1 : (compared > 0 ? 1 : 0);
    }
    return a_negative ? -magnitude : magnitude;
}

}  // namespace velkaro
