// How long after a file's last change the scan waits before keeping its digest, by the
// volume it lies on; the volumes are described to it, as the platform would.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "scan/SettleMargins.h"

using velkaro::scan::SettleMargins;
namespace platform = velkaro::platform;

namespace {

// Margins and times are in nanoseconds; this factor turns the table's milliseconds into them and
// back.
constexpr std::int64_t millisecond = 1000000;

struct Margin {
    const char* file_system;
    bool remote;
    bool whole_seconds;  // the file's times have no fraction
    std::int64_t milliseconds;
};

// gtest finds this by argument-dependent lookup and prints a failing row with it, so it has to
// stay in the same namespace as Margin.
std::ostream& operator<<(std::ostream& out, const Margin& row)
{
    return out << row.file_system << (row.remote ? " share" : "") << (row.whole_seconds ? ", whole seconds" : "");
}

// The change time is five seconds later than the modification time, so a result shows which of the
// two was used. With whole_seconds both fractions are zero, and nothing else in the status hints
// at a coarse clock.
platform::FileStatus status_with(bool whole_seconds)
{
    platform::FileStatus status;
    status.modified = 1700000000;
    status.changed = 1700000005;
    status.modified_nanoseconds = whole_seconds ? 0 : 250000000;
    status.changed_nanoseconds = whole_seconds ? 0 : 500000000;
    return status;
}

class SettleMargin : public testing::TestWithParam<Margin> {};

TEST_P(SettleMargin, CoversOneStepOfTheVolumesClock)
{
    const Margin& row = GetParam();
    const platform::VolumeClock clock = platform::volume_clock_of(row.file_system, row.remote);
    // Integer division drops anything below a millisecond, so a margin is only checked to that
    // precision.
    EXPECT_EQ(SettleMargins::margin(clock, status_with(row.whole_seconds)) / millisecond, row.milliseconds);
}

INSTANTIATE_TEST_SUITE_P(Volumes, SettleMargin,
                         testing::Values(Margin{"ext4", false, false, 100}, Margin{"NTFS", false, false, 100},
                                         // ext4 with inodes of 128 bytes, told by the times alone
                                         Margin{"ext4", false, true, 1100}, Margin{"hfsplus", false, false, 1100},
                                         Margin{"vfat", false, true, 2100}, Margin{"exfat", false, false, 2100},
                                         Margin{"FAT32", false, true, 2100}, Margin{"exFAT", false, false, 2100},
                                         // The server's clock may lag ours.
                                         Margin{"NTFS", true, false, 10100}, Margin{"cifs", false, false, 10100},
                                         Margin{"nfs", false, true, 10100}, Margin{"fuse", false, false, 10100}));

TEST(SettleMargins, AsksForEachVolumeOnceAndTakesOneItCannotTellForTheCoarsest)
{
    int asked = 0;
    bool tellable = false;
    // The lambda captures by reference, so setting tellable later changes what the same margins
    // object is told.
    SettleMargins margins(0, [&](const std::string& path) -> velkaro::Expected<platform::VolumeClock> {
        ++asked;
        EXPECT_EQ(path, "/mnt/stick/a.jpg");
        if (!tellable) return velkaro::make_error("gone");
        return platform::volume_clock_of("ext4", false);
    });
    platform::FileStatus status = status_with(false);
    status.identity.volume = 7;
    const std::int64_t last_change = SettleMargins::last_change(status);
    // The later time counts: 1700000005 s and 500000000 ns, not the modification at 1700000000.25
    // s.
    EXPECT_EQ(last_change, 1700000005500000000);
    // The failed query yields 10100 ms, the same margin as a share's.
    EXPECT_EQ(margins.settles_at("/mnt/stick/a.jpg", status), last_change + 10100 * millisecond);
    tellable = true;
    // A failure is not kept: this call asks again and gets ext4's 100 ms.
    EXPECT_EQ(margins.settles_at("/mnt/stick/a.jpg", status), last_change + 100 * millisecond);
    EXPECT_EQ(margins.settles_at("/mnt/stick/a.jpg", status), last_change + 100 * millisecond);
    // Three calls, two queries: the failed one and the answered one, which the third call reuses.
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(margins.settled("/mnt/stick/a.jpg", status)) << "changed after the scan's start, 1970";
}

}  // namespace
