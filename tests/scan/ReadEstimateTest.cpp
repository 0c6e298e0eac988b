// What a scan tells of its reading, from progress fed at moments of a clock of the test's
// own: a table of scans at known rates, each followed tick by tick to its end.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "scan/ReadEstimate.h"

using velkaro::scan::ReadEstimate;
using namespace std::chrono_literals;

namespace {

struct ReadCase {
    const char* name;
    std::size_t files_found;
    // The size of file i as the scan counts it: 0 for one taken from the cache.
    std::function<std::uint64_t(std::size_t)> size_of;
    double files_per_second;
    // Files finish this many at a time, all at once: a lumpy rate.
    std::size_t lump;
    std::chrono::milliseconds tick;
    // How far off the time left may be once the rate has been watched for `settled_after`,
    // as a share of the true time left, give or take two seconds of rounding and lag.
    double tolerance;
    std::chrono::seconds settled_after;
    // The bytes to read as the first estimate after `settled_after` tells them.
    std::uint64_t expected_to_read;
};

constexpr std::uint64_t mib = 1024 * 1024;

class ReadEstimateTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadEstimateTest, FollowsTheScanToItsEnd)
{
    const ReadCase& read = GetParam();
    const ReadEstimate::Clock::time_point start{};
    ReadEstimate estimate;
    std::size_t done = 0;
    std::uint64_t bytes = 0;
    std::optional<std::chrono::seconds> last_left;
    std::optional<ReadEstimate::Clock::duration> last_change;
    bool to_read_checked = false;
    for (ReadEstimate::Clock::duration elapsed{}; done < read.files_found; elapsed += read.tick) {
        const double seconds = std::chrono::duration<double>(elapsed).count();
        const auto due = static_cast<std::size_t>(seconds * read.files_per_second) / read.lump * read.lump;
        for (; done < std::min(due, read.files_found); ++done) bytes += read.size_of(done);
        estimate.update(start + elapsed, done, read.files_found, bytes);
        const ReadEstimate::Shown& shown = estimate.shown();
        SCOPED_TRACE(testing::Message() << "at " << seconds << " s, " << done << " files done");
        EXPECT_EQ(shown.bytes_read, bytes);
        EXPECT_GE(shown.bytes_to_read, bytes);
        if (done == read.files_found) {
            EXPECT_TRUE(shown.exact);
            EXPECT_EQ(shown.bytes_to_read, bytes);
            EXPECT_FALSE(shown.time_left);
            break;
        }
        EXPECT_FALSE(shown.exact);
        // Nothing of the time left in the first seconds.
        if (elapsed < ReadEstimate::first_estimate_after) {
            EXPECT_FALSE(shown.time_left);
            continue;
        }
        // Then always, at a rate that goes on.
        if (elapsed >= ReadEstimate::first_estimate_after + ReadEstimate::rate_interval) {
            ASSERT_TRUE(shown.time_left);
        }
        // Taken anew a few times a second at most.
        if (shown.time_left != last_left) {
            if (last_change) {
                EXPECT_GE(elapsed - *last_change, ReadEstimate::rate_interval);
            }
            last_change = elapsed;
            last_left = shown.time_left;
        }
        if (elapsed < read.settled_after || !shown.time_left) continue;
        if (!to_read_checked) {
            EXPECT_NEAR(static_cast<double>(shown.bytes_to_read), static_cast<double>(read.expected_to_read),
                        0.01 * static_cast<double>(read.expected_to_read));
            to_read_checked = true;
        }
        const double truth = static_cast<double>(read.files_found - done) / read.files_per_second;
        // Files that come in lumps are done a lump's time sooner or later than a steady rate says.
        const double lump_time = static_cast<double>(read.lump - 1) / read.files_per_second;
        EXPECT_NEAR(static_cast<double>(shown.time_left->count()), truth, read.tolerance * truth + 2.0 + lump_time);
    }
    EXPECT_EQ(done, read.files_found);
    EXPECT_TRUE(to_read_checked);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ReadEstimateTest,
    testing::Values(
        // A steady rate gives the true time left as soon as it is told, and keeps to it.
        ReadCase{"SteadyRate", 600, [](std::size_t) { return mib; }, 10.0, 1, 100ms, 0.02, 3s, 600 * mib},
        // Ticks as uneven as the relay's deliveries: the same.
        ReadCase{"SteadyRateUnevenTicks", 600, [](std::size_t) { return mib; }, 10.0, 1, 170ms, 0.02, 3s, 600 * mib},
        // Every other file from the cache: no byte of theirs is read or to read, and the
        // time left, which their look-ups take too, is still the true one.
        ReadCase{"HalfFromTheCache", 600, [](std::size_t file) { return file % 2 == 0 ? mib : 0; }, 10.0, 1, 100ms,
                 0.02, 3s, 300 * mib},
        // Every file from the cache: nothing to read, and still the time the look-ups take.
        ReadCase{"AllFromTheCache", 6000, [](std::size_t) { return std::uint64_t{0}; }, 100.0, 1, 100ms, 0.02, 3s, 0},
        // Many small files and a few large ones among them: the same bytes per second.
        ReadCase{"MixedSizes", 2000, [](std::size_t file) { return file % 100 == 99 ? 90 * mib : mib / 10; }, 50.0, 1,
                 100ms, 0.1, 4s, 2000 * mib / 10 + 20 * 90 * mib - 20 * mib / 10},
        // Files come in lumps of ten every second: smoothed, the figure stays near the truth
        // instead of leaping with every lump.
        ReadCase{"LumpyRate", 400, [](std::size_t) { return 50 * mib; }, 10.0, 10, 40ms, 0.2, 8s, 400 * 50 * mib}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A first file that takes longer than the first seconds: no rate, so no time left, and
// nothing read yet to tell of.
TEST(ReadEstimate, TellsNoTimeLeftBeforeAnythingIsDone)
{
    ReadEstimate estimate;
    const ReadEstimate::Clock::time_point start{};
    for (auto elapsed = 0ms; elapsed <= 10s; elapsed += 100ms) estimate.update(start + elapsed, 0, 10, 0);
    EXPECT_FALSE(estimate.shown().time_left);
    EXPECT_EQ(estimate.shown().bytes_to_read, 0u);
    EXPECT_FALSE(estimate.shown().exact);
}

}  // namespace
