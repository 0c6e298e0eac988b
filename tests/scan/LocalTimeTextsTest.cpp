#include "scan/LocalTimeTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>

#include "platform/FileSystem.h"

using velkaro::scan::LocalTimeTexts;

namespace {

class LocalTimeTextsTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        const char* zone = std::getenv("TZ");
        saved_zone_ = zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
        setenv("TZ", GetParam(), 1);
        tzset();
    }
    void TearDown() override
    {
        if (saved_zone_) {
            setenv("TZ", saved_zone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::optional<std::string> saved_zone_;
};

// Every text is the one the system's own formatting gives: across changes of offset (whole
// and half hours, both ways), before 1970, and far from today.
TEST_P(LocalTimeTextsTest, WritesWhatTheSystemWrites)
{
    LocalTimeTexts texts;
    std::mt19937_64 random(42);
    const auto check = [&texts](std::int64_t seconds) {
        char out[LocalTimeTexts::capacity];
        const auto length = texts.write(seconds, out);
        const auto expected = velkaro::platform::format_local_time(seconds);
        ASSERT_EQ(length.has_value(), expected.has_value()) << seconds;
        if (expected) ASSERT_EQ(std::string(out, *length), *expected) << seconds;
    };
    // Every quarter hour of 2026, which holds both of the year's changes in every zone here.
    for (std::int64_t seconds = 1767225600; seconds < 1798761600; seconds += 900) check(seconds);
    // Times of many days, from 1850 to 2150, in no order: the remembered days change often.
    for (int i = 0; i < 20000; ++i) check(-3786825600 + static_cast<std::int64_t>(random() % 9467280000ull));
    // The edges of the fast form's years and beyond.
    for (const std::int64_t seconds : {-30610224000LL, -30610224001LL, 253402300799LL, 253402300800LL, -1LL, 0LL}) {
        check(seconds);
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTimeTextsTest,
                         testing::Values("UTC", "Asia/Shanghai", "Europe/Berlin", "America/New_York",
                                         "Australia/Lord_Howe", "Asia/Kolkata", "Pacific/Chatham"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (c == '/') c = '_';
                             }
                             return name;
                         });

}  // namespace
