// Where files lie on their disk and what the system says of the disk: the Windows answers
// decided from their bytes on every build, the Linux ones from fake sysfs trees.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/DiskPlace.h"
#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"

namespace platform = velkaro::platform;
using velkaro::test::TempFolder;
using velkaro::test::write_file;

namespace {

template <typename Number>
void put(std::vector<unsigned char>& bytes, std::size_t offset, Number number)
{
    std::memcpy(bytes.data() + offset, &number, sizeof number);
}

// RETRIEVAL_POINTERS_BUFFER with one extent: ExtentCount, StartingVcn, NextVcn, Lcn.
std::vector<unsigned char> retrieval_pointers(std::uint32_t extents, std::int64_t lcn)
{
    std::vector<unsigned char> bytes(32, 0);
    put(bytes, 0, extents);
    put(bytes, 16, std::int64_t{16});
    put(bytes, 24, lcn);
    return bytes;
}

TEST(WindowsDiskAnswers, GiveTheFirstClusterOfAFileOnTheDisk)
{
    const auto first = [](const std::vector<unsigned char>& bytes) {
        return platform::first_cluster(bytes.data(), bytes.size());
    };
    EXPECT_EQ(first(retrieval_pointers(1, 123456)), std::optional<std::uint64_t>(123456));
    EXPECT_EQ(first(retrieval_pointers(3, 0)), std::optional<std::uint64_t>(0));
    EXPECT_EQ(first(retrieval_pointers(1, -1)), std::nullopt);  // sparse or compressed
    EXPECT_EQ(first(retrieval_pointers(0, 99)), std::nullopt);  // no extent: content in the record
    std::vector<unsigned char> short_answer = retrieval_pointers(1, 5);
    short_answer.resize(24);
    EXPECT_EQ(first(short_answer), std::nullopt);
}

TEST(WindowsDiskAnswers, TellWhetherTheDeviceIncursASeekPenalty)
{
    // DEVICE_SEEK_PENALTY_DESCRIPTOR: Version, Size, IncursSeekPenalty.
    const auto penalty = [](std::uint32_t size, unsigned char incurs, std::size_t returned) {
        std::vector<unsigned char> bytes(12, 0);
        put(bytes, 0, std::uint32_t{12});
        put(bytes, 4, size);
        bytes[8] = incurs;
        return platform::incurs_seek_penalty(bytes.data(), returned);
    };
    EXPECT_EQ(penalty(12, 1, 12), std::optional<bool>(true));
    EXPECT_EQ(penalty(12, 0, 12), std::optional<bool>(false));
    EXPECT_EQ(penalty(12, 1, 8), std::nullopt);
    EXPECT_EQ(penalty(8, 1, 12), std::nullopt);
}

struct Mount {
    std::uint32_t statfs_type;
    const char* mount_type;
    bool share;
};

class NetworkMounts : public testing::TestWithParam<Mount> {};

TEST_P(NetworkMounts, KeepTheirReadersSideBySide)
{
    EXPECT_EQ(platform::is_network_file_system(GetParam().statfs_type, GetParam().mount_type), GetParam().share)
        << GetParam().mount_type << " " << std::hex << GetParam().statfs_type;
}

INSTANTIATE_TEST_SUITE_P(Linux, NetworkMounts,
                         testing::Values(Mount{0xEF53, "ext4", false}, Mount{0x6969, "nfs4", true},
                                         Mount{0xFF534D42, "cifs", true}, Mount{0xFE534D42, "smb3", true},
                                         Mount{0x65735546, "fuse.sshfs", true}, Mount{0x65735546, "fuseblk", false},
                                         Mount{0x9123683E, "btrfs", false},
                                         // without the mount table, by the type alone
                                         Mount{0x6969, "", true}, Mount{0x517B, "", true}, Mount{0x65735546, "", true},
                                         Mount{0xEF53, "", false}));

TEST(DiskPlace, OfAFileIsOnItsVolumeAndNoneOfAFolder)
{
    TempFolder tmp;
    write_file(tmp / "a.bin", std::string(100000, 'a'));
    const std::optional<platform::DiskPlace> place = platform::disk_place(tmp / "a.bin");
    ASSERT_TRUE(place);
    const velkaro::Expected<platform::FileStatus> status = platform::file_status(tmp / "a.bin");
    ASSERT_TRUE(status);
    EXPECT_EQ(place->volume, status->identity.volume);
    // Without an extent the place is the file's own number.
    if (!place->from_extent) EXPECT_EQ(place->place, status->identity.index);
    EXPECT_FALSE(platform::disk_place(tmp.path()));
    EXPECT_FALSE(platform::disk_place(tmp / "missing"));
    // A folder of this machine's own disk is no share, whatever its disk says of seeks.
    EXPECT_NE(platform::volume_medium(tmp.path()), platform::VolumeMedium::Network);
}

#ifndef _WIN32
// A fake /sys: a disk that says it rotates with a partition inside it, a solid-state disk,
// a disk that does not say, a loop device, and a device that is not there.
TEST(BlockDevices, SayWhetherTheyPayForSeeksThroughTheirDisk)
{
    TempFolder sys;
    const auto answer = [&](const std::string& file, const std::string& text) { write_file(sys / file, text); };
    answer("devices/sda/queue/rotational", "1\n");
    std::filesystem::create_directories(velkaro::test::fs_path(sys / "devices/sda/sda1"));
    answer("devices/nvme0n1/queue/rotational", "0\n");
    answer("devices/vdb/queue/scheduler", "none\n");
    answer("devices/loop1/queue/rotational", "0\n");
    answer("devices/loop1/loop/backing_file", "/mnt/fuse/disk.img\n");
    std::filesystem::create_directories(velkaro::test::fs_path(sys / "dev/block"));
    for (const auto& [device, target] : {std::pair<const char*, const char*>{"8:0", "../../devices/sda"},
                                         {"8:1", "../../devices/sda/sda1"},
                                         {"259:0", "../../devices/nvme0n1"},
                                         {"252:16", "../../devices/vdb"},
                                         {"7:1", "../../devices/loop1"}}) {
        std::filesystem::create_directory_symlink(target, velkaro::test::fs_path(sys / "dev/block/" + device));
    }
    using Medium = platform::VolumeMedium;
    EXPECT_EQ(platform::block_device_medium(sys.path(), 8, 0), Medium::SeekPenalty);
    EXPECT_EQ(platform::block_device_medium(sys.path(), 8, 1), Medium::SeekPenalty);
    EXPECT_EQ(platform::block_device_medium(sys.path(), 259, 0), Medium::NoSeekPenalty);
    EXPECT_EQ(platform::block_device_medium(sys.path(), 252, 16), Medium::Unknown);
    EXPECT_EQ(platform::block_device_medium(sys.path(), 7, 1), Medium::Unknown);
    EXPECT_EQ(platform::block_device_medium(sys.path(), 7, 9), Medium::Unknown);
}
#endif

}  // namespace
