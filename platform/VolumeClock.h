#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Expected.h"

namespace velkaro::platform {

// How finely a volume's file times tell one write from the next. A write within one step
// of the last leaves every time of the file as it was: FAT keeps modification times in
// steps of two seconds, ext4 with small inodes and many older file systems in whole
// seconds. FAT and exFAT keep no change time at all (their drivers give the modification
// time in its place), so a file whose modification time is put back shows nothing there.
struct VolumeClock {
    std::string file_system;  // the system's own name for it: "ext4", "vfat", "NTFS", "exFAT"...
    std::int64_t step_nanoseconds = 0;
    // A network share: its times come from the server's clock and file system, neither of
    // which this computer can see.
    bool remote = false;
};

// The clock of the volume that holds path (a file or a folder), from the kind of its file
// system (statfs on Linux, GetVolumeInformation and the drive's type on Windows).
Expected<VolumeClock> volume_clock(const std::string& path);

// The clock of a file system known by its name, as Linux's mount table or Windows'
// GetVolumeInformation spells it (case does not matter). A name not known, and a FUSE
// volume whose driver cannot be told, is given the coarsest step, FAT's: too coarse a step
// costs a file read again, too fine one a stale digest.
VolumeClock volume_clock_of(std::string_view file_system, bool remote);

}  // namespace velkaro::platform
