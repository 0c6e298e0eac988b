#ifndef _WIN32

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/DiskPlace.h"
#include "platform/OwnedHandle.h"

namespace velkaro::platform {

namespace {

constexpr int read_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The mount table's line for the device: its type and its source ("36 27 8:1 / /media/usb
// rw - ext4 /dev/sdb1 rw"). A file system without a block device of its own (btrfs, a
// fuseblk mount) shows an anonymous device there, and names its real one as the source.
struct MountLine {
    std::string type;
    std::string source;
};
MountLine mount_line(dev_t device)
{
    MountLine found;
    std::FILE* const table = std::fopen("/proc/self/mountinfo", "re");
    if (table == nullptr) return found;
    const std::unique_ptr<std::FILE, FileCloser> closer(table);
    char* line = nullptr;
    std::size_t capacity = 0;
    while (::getline(&line, &capacity, table) > 0) {
        unsigned int major_number = 0;
        unsigned int minor_number = 0;
        const char* const separator = std::strstr(line, " - ");
        if (separator == nullptr || std::sscanf(line, "%*s %*s %u:%u", &major_number, &minor_number) != 2
            || major_number != major(device) || minor_number != minor(device)) {
            continue;
        }
        char type[64] = {};
        char source[4096] = {};
        if (std::sscanf(separator + 3, "%63s %4095s", type, source) >= 1) {
            found = MountLine{type, source};
        }
    }
    std::free(line);
    return found;
}

}  // namespace

std::optional<DiskPlace> disk_place(const std::string& path)
{
    const OwnedHandle file(::open(path.c_str(), read_flags));
    if (!file.is_open()) return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    DiskPlace place;
    place.volume = status.st_dev;
    place.place = status.st_ino;
    // Only the first extent: where the content begins is where the head goes first.
    alignas(struct fiemap) unsigned char ask[sizeof(struct fiemap) + sizeof(struct fiemap_extent)] = {};
    auto* const map = reinterpret_cast<struct fiemap*>(ask);
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_extent_count = 1;
    const struct fiemap_extent& extent = map->fm_extents[0];
    if (::ioctl(file.get(), FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents > 0
        && (extent.fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DATA_INLINE)) == 0) {
        place.place = extent.fe_physical;
        place.from_extent = true;
    }
    return place;
}

VolumeMedium block_device_medium(const std::string& sysfs_root, unsigned major_number, unsigned minor_number)
{
    const std::string device =
        sysfs_root + "/dev/block/" + std::to_string(major_number) + ":" + std::to_string(minor_number);
    // A loop device is a disk image in a file, and says what the kernel guessed of the
    // file's own volume (a FUSE file gets "not rotational"): it cannot tell.
    struct stat loop {};
    if (::stat((device + "/loop").c_str(), &loop) == 0) return VolumeMedium::Unknown;
    // A partition's folder lies inside its disk's: .../block/sda/sda1.
    for (const char* const queue : {"/queue/rotational", "/../queue/rotational"}) {
        std::ifstream answer(device + queue);
        int rotational = -1;
        if (answer >> rotational) {
            if (rotational == 1) return VolumeMedium::SeekPenalty;
            if (rotational == 0) return VolumeMedium::NoSeekPenalty;
        }
    }
    return VolumeMedium::Unknown;
}

VolumeMedium volume_medium(const std::string& folder)
{
    struct stat status {};
    struct statfs about {};
    if (::stat(folder.c_str(), &status) != 0 || ::statfs(folder.c_str(), &about) != 0) return VolumeMedium::Unknown;
    const MountLine mount = mount_line(status.st_dev);
    if (is_network_file_system(static_cast<std::uint32_t>(about.f_type), mount.type)) return VolumeMedium::Network;
    dev_t device = status.st_dev;
    struct stat source {};
    if (major(device) == 0) {
        if (mount.source.rfind("/dev/", 0) != 0 || ::stat(mount.source.c_str(), &source) != 0
            || !S_ISBLK(source.st_mode)) {
            return VolumeMedium::Unknown;
        }
        device = source.st_rdev;
    }
    return block_device_medium("/sys", major(device), minor(device));
}

std::optional<double> uncached_read_seconds(const std::string& path)
{
    const OwnedHandle file(::open(path.c_str(), read_flags | O_DIRECT));
    if (!file.is_open()) return std::nullopt;
    // O_DIRECT reads into memory aligned to the device's blocks.
    constexpr std::size_t size = 4096;
    void* block = nullptr;
    if (::posix_memalign(&block, size, size) != 0) return std::nullopt;
    const std::unique_ptr<void, decltype(&std::free)> owned(block, &std::free);
    const auto start = std::chrono::steady_clock::now();
    const ssize_t got = ::pread(file.get(), block, size, 0);
    const auto end = std::chrono::steady_clock::now();
    if (got <= 0) return std::nullopt;
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace velkaro::platform

#endif
