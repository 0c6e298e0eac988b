#pragma once

// Where files lie on their disk, and whether the disk pays for moving between them: on a
// hard disk every jump of the head costs several milliseconds, so a scan there reads the
// files in the order they lie in rather than in the order the walk met them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkaro::platform {

// Where a regular file's content begins on its volume.
struct DiskPlace {
    // From the first extent: its byte offset on the device (Linux FIEMAP) or its first
    // cluster (Windows). Where the system gives no extent (an empty file, content kept in
    // the file's own record, a file system without the call) the file's inode number or
    // file ID, which orders such files as their records lie; from_extent is false then.
    std::uint64_t place = 0;
    bool from_extent = false;
    std::uint64_t volume = 0;  // st_dev or the volume's serial number: places compare within one only
};

// The place of the regular file at path, opened to read without following a link in its
// last part, without waiting on a FIFO and without recalling a cloud placeholder; none
// where it cannot be opened that way or is no regular file.
std::optional<DiskPlace> disk_place(const std::string& path);

// What the system says of the medium that holds a folder.
enum class VolumeMedium {
    Unknown,        // it does not say (a loop device, a file system without a device of its own)
    SeekPenalty,    // a disk whose reads pay for seeks (it says so; many virtual and USB disks say so wrongly)
    NoSeekPenalty,  // solid state
    Network,        // a share: waiting on round trips, not on seeks, so many readers side by side pay
};
VolumeMedium volume_medium(const std::string& folder);

// The seconds one read of the file's first 4 KiB takes past the system's cache, straight
// from the device (O_DIRECT; FILE_FLAG_NO_BUFFERING on Windows): how long the disk takes to
// get there from wherever its head was. None where such a read is not possible.
std::optional<double> uncached_read_seconds(const std::string& path);

// The Windows answers, decided here so that they are tested on every build. Each takes the
// bytes DeviceIoControl returned, in the layout of the structure the call fills.

// FSCTL_GET_RETRIEVAL_POINTERS (RETRIEVAL_POINTERS_BUFFER): the first extent's first
// cluster; none where no extent came back or the first one is not on the disk (LCN -1:
// sparse, or compressed in the file's own record).
std::optional<std::uint64_t> first_cluster(const unsigned char* answer, std::size_t bytes);
// IOCTL_STORAGE_QUERY_PROPERTY with StorageDeviceSeekPenaltyProperty
// (DEVICE_SEEK_PENALTY_DESCRIPTOR): IncursSeekPenalty; none where the answer is short.
std::optional<bool> incurs_seek_penalty(const unsigned char* answer, std::size_t bytes);

// The Linux answers, decided from what the system gave.

// Whether a file system of this statfs type, mounted with this type in the mount table
// (empty where that is unknown), is a share: NFS, SMB/CIFS, 9p, Ceph, AFS and every FUSE
// file system but fuseblk (sshfs, rclone, gvfs... talk to a server; fuseblk, as ntfs-3g
// mounts a USB disk, sits on a local block device).
bool is_network_file_system(std::uint32_t statfs_type, std::string_view mount_type);
#ifndef _WIN32
// What sysfs_root (/sys) says of the block device major:minor: its queue/rotational, or
// for a partition, which has no queue of its own, its disk's; Unknown for a loop device.
VolumeMedium block_device_medium(const std::string& sysfs_root, unsigned major_number, unsigned minor_number);
#endif

}  // namespace velkaro::platform
