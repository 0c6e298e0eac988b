// The exact modification time's text: written from the status's seconds and nanoseconds,
// read back only in its one form, and ordered as the times are, however far from 1970.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "record/ExactTime.h"

using velkaro::compare_exact_times;
using velkaro::exact_time_text;
using velkaro::is_exact_time;

namespace {

struct TextCase {
    std::int64_t seconds;
    std::int32_t nanoseconds;
    const char* text;
};

class ExactTimeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ExactTimeText, WrittenInItsOneForm)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(exact_time_text(c.seconds, c.nanoseconds), c.text);
    EXPECT_TRUE(is_exact_time(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    ExactTime, ExactTimeText,
    ::testing::Values(TextCase{0, 0, "0"}, TextCase{0, 7, "7"}, TextCase{1, 0, "1000000000"},
                      TextCase{1709287200, 100000000, "1709287200100000000"},
                      // Before 1970 the seconds are rounded towards the past, the fraction counts back up.
                      TextCase{-1, 500000000, "-500000000"}, TextCase{-1, 0, "-1000000000"},
                      TextCase{-2, 999999999, "-1000000001"},
                      // Far beyond what 64 bits of nanoseconds hold, either way.
                      TextCase{std::numeric_limits<std::int64_t>::max(), 999999999, "9223372036854775807999999999"},
                      TextCase{std::numeric_limits<std::int64_t>::min(), 0, "-9223372036854775808000000000"}));

TEST(ExactTime, OnlyItsOneFormIsRead)
{
    for (const char* text :
         {"", "-", "-0", "00", "01", "+1", "1.5", " 1", "1e9", "12a", "123456789012345678901234567890"}) {
        EXPECT_FALSE(is_exact_time(text)) << '"' << text << '"';
    }
}

TEST(ExactTime, OrderedAsTheTimes)
{
    // Ascending: signs, lengths and digits all decide somewhere.
    const char* ascending[] = {"-9223372036854775808000000000",
                               "-1000000001",
                               "-1000000000",
                               "-999999999",
                               "-2",
                               "0",
                               "1",
                               "9",
                               "10",
                               "999999999",
                               "1000000000",
                               "1709287200100000000",
                               "1709287200900000000",
                               "9223372036854775807999999999"};
    for (const char* a : ascending) {
        bool b_earlier = true;  // until a itself comes up
        for (const char* b : ascending) {
            if (std::string(a) == b) {
                b_earlier = false;
                EXPECT_EQ(compare_exact_times(a, b), 0) << a;
                continue;
            }
            EXPECT_EQ(compare_exact_times(a, b) > 0, b_earlier) << a << " against " << b;
            EXPECT_EQ(compare_exact_times(a, b) < 0, !b_earlier) << a << " against " << b;
        }
    }
}

}  // namespace
