/*
 * Tells the time step of a path's volume on systems other than Windows. The number statfs reports
 * for the file system is looked up in a table of names, and the name found goes to
 * volume_clock_of, which gives the clock.
 */
#ifndef _WIN32

#include <sys/vfs.h>

#include <cerrno>
#include <cstdint>

#include "platform/SystemError.h"
#include "platform/VolumeClock.h"

namespace velkaro::platform {

namespace {

// statfs's f_type of the file systems VolumeClock knows, by the names it knows them by.
struct Magic {
    std::uint32_t number;
    const char* name;
};

constexpr Magic magics[] = {
    {0xEF53, "ext4"},      {0x58465342, "xfs"},   {0x9123683E, "btrfs"},    {0x01021994, "tmpfs"},
    {0x858458F6, "ramfs"}, {0xF2F52010, "f2fs"},  {0x2FC12FC1, "zfs"},      {0xCA451A4E, "bcachefs"},
    {0x3153464A, "jfs"},   {0x3434, "nilfs2"},    {0x794C7630, "overlay"},  {0x5346544E, "ntfs"},
    {0x7366746E, "ntfs3"}, {0x4244, "hfs"},       {0x482B, "hfsplus"},      {0x52654973, "reiserfs"},
    {0x9660, "iso9660"},   {0x15013346, "udf"},   {0x73717368, "squashfs"}, {0xE0F5E1E2, "erofs"},
    {0x4D44, "vfat"},      {0x2011BAB0, "exfat"}, {0x6969, "nfs"},          {0xFF534D42, "cifs"},
    {0xFE534D42, "smb2"},  {0x517B, "smbfs"},     {0x01021997, "9p"},       {0x00C36400, "ceph"},
    {0x5346414F, "afs"},   {0x65735546, "fuse"},
};

}  // namespace

Expected<VolumeClock> volume_clock(const std::string& path)
{
    // The word struct is needed here, since a function has the same name.
    struct statfs volume {};
    if (::statfs(path.c_str(), &volume) != 0) return errno_error(errno);
    // The type of f_type differs between architectures; as 32 unsigned bits, a number with its top
    // bit set, such as 0x9123683E, still matches the table.
    const auto type = static_cast<std::uint32_t>(volume.f_type);
    for (const Magic& magic : magics) {
        if (magic.number == type) return volume_clock_of(magic.name, false);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string unknown = "0x";
    // Eight digits, highest first, zeros kept: 0x1234 becomes "0x00001234".
    for (int shift = 28; shift >= 0; shift -= 4) unknown += digits[(type >> shift) & 0xF];
    return volume_clock_of(unknown, false);
}

}  // namespace velkaro::platform

#endif
