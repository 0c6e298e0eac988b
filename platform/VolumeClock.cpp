#include "platform/VolumeClock.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace velkaro::platform {

namespace {

constexpr std::int64_t nanosecond = 1;
constexpr std::int64_t second = 1000000000;

struct KnownFileSystem {
    std::string_view name;
    std::int64_t step;
    bool remote;
};

// Steps as the file system stores its times. ext2/3/4 store nanoseconds in inodes of 256
// bytes and whole seconds in inodes of 128, which only the files' own times tell apart.
constexpr std::array<KnownFileSystem, 40> known_file_systems{{
    {"ext2", nanosecond, false},
    {"ext3", nanosecond, false},
    {"ext4", nanosecond, false},
    {"xfs", nanosecond, false},
    {"btrfs", nanosecond, false},
    {"tmpfs", nanosecond, false},
    {"ramfs", nanosecond, false},
    {"f2fs", nanosecond, false},
    {"zfs", nanosecond, false},
    {"bcachefs", nanosecond, false},
    {"jfs", nanosecond, false},
    {"nilfs2", nanosecond, false},
    {"overlay", nanosecond, false},
    {"ntfs", 100 * nanosecond, false},
    {"ntfs3", 100 * nanosecond, false},
    {"refs", 100 * nanosecond, false},
    {"hfs", second, false},
    {"hfsplus", second, false},
    {"reiserfs", second, false},
    {"iso9660", second, false},
    {"cdfs", second, false},
    {"udf", second, false},
    {"squashfs", second, false},
    {"erofs", second, false},
    {"fat", 2 * second, false},
    {"fat12", 2 * second, false},
    {"fat16", 2 * second, false},
    {"fat32", 2 * second, false},
    {"vfat", 2 * second, false},
    {"msdos", 2 * second, false},
    {"exfat", 2 * second, false},
    {"nfs", 2 * second, true},
    {"cifs", 2 * second, true},
    {"smb2", 2 * second, true},
    {"smbfs", 2 * second, true},
    {"9p", 2 * second, true},
    {"ceph", 2 * second, true},
    {"afs", 2 * second, true},
    // Its driver may be anything, a network one among them.
    {"fuse", 2 * second, true},
    {"fuseblk", 2 * second, true},
}};

// FAT's; also the least a network share is given, whatever the server says it keeps: a
// Samba server names every volume NTFS, FAT sticks on a router among them.
constexpr std::int64_t coarsest_step = 2 * second;

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

VolumeClock volume_clock_of(std::string_view file_system, bool remote)
{
    VolumeClock clock{std::string(file_system), coarsest_step, remote};
    for (const KnownFileSystem& known : known_file_systems) {
        if (same_name(known.name, file_system)) {
            clock.remote = remote || known.remote;
            clock.step_nanoseconds = clock.remote ? std::max(known.step, coarsest_step) : known.step;
            return clock;
        }
    }
    return clock;
}

}  // namespace velkaro::platform
