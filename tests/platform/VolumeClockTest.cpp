// The step of a volume's file times, by the name of its file system as Linux and Windows
// give it, and from the system for a real folder.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/VolumeClock.h"
#include "tests/support/TempFolder.h"

namespace platform = velkaro::platform;

namespace {

constexpr std::int64_t second = 1000000000;

struct Named {
    const char* name;
    bool remote;  // as the system says of the drive
    std::int64_t step;
    bool remote_clock;
};

std::ostream& operator<<(std::ostream& out, const Named& row)
{
    return out << row.name << (row.remote ? " (remote)" : "");
}

class VolumeClockByName : public testing::TestWithParam<Named> {};

TEST_P(VolumeClockByName, GivesTheStepItsTimesAreKeptIn)
{
    const platform::VolumeClock clock = platform::volume_clock_of(GetParam().name, GetParam().remote);
    EXPECT_EQ(clock.file_system, GetParam().name);
    EXPECT_EQ(clock.step_nanoseconds, GetParam().step);
    EXPECT_EQ(clock.remote, GetParam().remote_clock);
}

INSTANTIATE_TEST_SUITE_P(
    Names, VolumeClockByName,
    testing::Values(Named{"ext4", false, 1, false}, Named{"btrfs", false, 1, false}, Named{"NTFS", false, 100, false},
                    Named{"hfsplus", false, second, false}, Named{"vfat", false, 2 * second, false},
                    Named{"exfat", false, 2 * second, false}, Named{"FAT32", false, 2 * second, false},
                    Named{"exFAT", false, 2 * second, false},
                    // A share's server may keep its files anywhere.
                    Named{"NTFS", true, 2 * second, true}, Named{"cifs", false, 2 * second, true},
                    Named{"nfs", false, 2 * second, true},
                    // exfat-fuse, ntfs-3g and sshfs alike.
                    Named{"fuse", false, 2 * second, true}, Named{"0x12345678", false, 2 * second, false}));

TEST(VolumeClock, OfARealFolderIsItsVolumes)
{
    velkaro::test::TempFolder folder;
    const auto clock = platform::volume_clock(folder.path());
    ASSERT_TRUE(clock) << clock.error().message;
    EXPECT_FALSE(clock->file_system.empty());
    EXPECT_GT(clock->step_nanoseconds, 0);
}

}  // namespace
