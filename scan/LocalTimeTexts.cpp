/*
 * Turns seconds since 1970 into local-time text by calendar arithmetic. write() takes the UTC
 * day's offset from look_up(), adds it and splits the sum into a date and a time of day; what this
 * path cannot serve goes to platform::format_local_time. look_up() learns the offset by parsing
 * the system's own text back into seconds, and remembers two days.
 */
#include "scan/LocalTimeTexts.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/FileSystem.h"

namespace velkaro::scan {

namespace {

constexpr std::int64_t seconds_per_day = 86400;

// Rounds down for a positive divisor, where plain division rounds towards zero: -1 / 86400 gives
// 0, and 0 > -1 makes it -1, so the second before 1970 falls in day -1.
std::int64_t floor_divide(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = floor_divide(year, 400);
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 146097 days make 400 years, and 719468 lie between 0000-03-01 and 1970-01-01. For 1970-01-01
    // the era is 4, the year in it 369 and the day of the year 306: 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate civil_from_days(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = floor_divide(days, 146097);
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    // Leap days are taken out before dividing by 365. Day 1460, the fourth year's leap day,
    // becomes 1459 and stays in year 3, where 1460 / 365 would give 4.
    const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    return CivilDate{static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The seconds since 1970 that a "YYYY-MM-DD HH:MM:SS" text names, read as if it were UTC;
// none for any other text, or a year outside 1000 to 9999.
std::optional<std::int64_t> seconds_named_by(const std::string& text)
{
    // The fixed length keeps every index below inside the text.
    if (text.size() != LocalTimeTexts::max_length) return std::nullopt;
    const auto number = [&text](std::size_t at, std::size_t length) -> std::optional<unsigned> {
        unsigned value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        }
        return value;
    };
    const auto year = number(0, 4);
    const auto month = number(5, 2);
    const auto day = number(8, 2);
    const auto hour = number(11, 2);
    const auto minute = number(14, 2);
    const auto second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || *year < 1000) return std::nullopt;
    return days_from_civil(*year, *month, *day) * seconds_per_day + *hour * 3600 + *minute * 60 + *second;
}

// Fills from the right, so a short value gets leading zeros: 7 in two places is "07".
void write_digits(char* out, unsigned value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

Expected<LocalTimeTexts::Day> LocalTimeTexts::look_up(std::int64_t day_number)
{
    for (const Day& day : days_) {
        if (day.number == day_number) return day;
    }
    Day day;
    day.number = day_number;
    const std::int64_t first = day_number * seconds_per_day;
    const Expected<std::string> first_text = platform::format_local_time(first);
    const Expected<std::string> last_text = platform::format_local_time(first + seconds_per_day - 1);
    if (first_text && last_text) {
        const std::optional<std::int64_t> first_local = seconds_named_by(*first_text);
        const std::optional<std::int64_t> last_local = seconds_named_by(*last_text);
        // At one hour ahead, day 0 reads 3600 and 89999 for 0 and 86399: both differ by 3600, so
        // the day is steady.
        day.steady = first_local && last_local && *first_local - first == *last_local - (first + seconds_per_day - 1);
        if (day.steady) day.offset = *first_local - first;
    }
    // A day that is not steady, or whose texts could not be had, is kept too, so asking again does
    // not probe it again while it stays here.
    days_[next_replaced_] = day;
    next_replaced_ = (next_replaced_ + 1) % days_.size();
    return day;
}

Expected<std::size_t> LocalTimeTexts::write(std::int64_t seconds_since_epoch, char* out)
{
    // Far enough from the ends of the range that a day's first and last second, and their
    // offsets, stay in it.
    constexpr std::int64_t limit = std::int64_t{1} << 50;
    if (seconds_since_epoch > -limit && seconds_since_epoch < limit) {
        const Expected<Day> day = look_up(floor_divide(seconds_since_epoch, seconds_per_day));
        if (day && day->steady) {
            // The local date may differ from the UTC one: 86000 with an offset of 3600 is 89600,
            // which is day 1 at 00:53:20.
            const std::int64_t local = seconds_since_epoch + day->offset;
            const std::int64_t days = floor_divide(local, seconds_per_day);
            const auto second_of_day = static_cast<unsigned>(local - days * seconds_per_day);
            const CivilDate date = civil_from_days(days);
            if (date.year >= 1000 && date.year <= 9999) {
                write_digits(out, static_cast<unsigned>(date.year), 4);
                out[4] = '-';
                write_digits(out + 5, date.month, 2);
                out[7] = '-';
                write_digits(out + 8, date.day, 2);
                out[10] = ' ';
                write_digits(out + 11, second_of_day / 3600, 2);
                out[13] = ':';
                write_digits(out + 14, second_of_day / 60 % 60, 2);
                out[16] = ':';
                write_digits(out + 17, second_of_day % 60, 2);
                return max_length;
            }
        }
    }
    const Expected<std::string> text = platform::format_local_time(seconds_since_epoch);
    if (!text) return text.error();
    // Checked before the copy, since out has room for capacity characters only; no terminating
    // zero is written.
    if (text->size() > capacity) return make_error("time out of range");
    std::copy(text->begin(), text->end(), out);
    return text->size();
}

}  // namespace velkaro::scan
