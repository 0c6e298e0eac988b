#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Expected.h"
#include "platform/FileSystem.h"
#include "platform/VolumeClock.h"

namespace velkaro::scan {

// When a file's times are sure to show any further write: one step of its volume's clock
// after its last change, and a little more for the system's own clock, which stamps a
// change from a tick some milliseconds old. Until then a write of the same size could
// leave every time of the file as it was, so that a digest read before that moment cannot
// be kept for the file's times. One per worker: each remembers the volumes it met.
class SettleMargins {
public:
    using ClockSource = std::function<Expected<platform::VolumeClock>(const std::string& path)>;

    // Below this size a file on a local disk is read and hashed sooner than the cache finds
    // it (measured on warm trees of 1 to 64 KiB files: the two cost the same at about 4 KiB).
    static constexpr std::uint64_t lookups_pay_from = 4096;

    // scan_start: nanoseconds since 1970 at the start of the scan, before any file is read.
    // lookups_from: the size from which a file on a local disk is looked up in the cache.
    explicit SettleMargins(std::int64_t scan_start, ClockSource clocks = platform::volume_clock,
                           std::uint64_t lookups_from = lookups_pay_from);

    // The moment, in nanoseconds since 1970, from which a digest read of the file with this
    // status is the digest of the content these times stand for.
    std::int64_t settles_at(const std::string& path, const platform::FileStatus& status);
    // Whether what this scan reads of the file may be kept for its status.
    bool settled(const std::string& path, const platform::FileStatus& status)
    {
        return settles_at(path, status) <= scan_start_;
    }
    // Whether the cache pays for the file: from lookups_from bytes on a local disk; on a
    // network share (or a volume that cannot be told from one) every read is a round trip,
    // and it pays for any file. One that it does not pay for is neither looked up nor kept.
    bool lookup_pays(const std::string& path, const platform::FileStatus& status);

    // A file time in nanoseconds since 1970; times some centuries away are held at the
    // range's ends instead of overflowing it, with room for a margin.
    static std::int64_t since_epoch(std::int64_t seconds, std::int32_t nanoseconds);
    // The later of the file's modification and change times, in nanoseconds since 1970.
    static std::int64_t last_change(const platform::FileStatus& status);
    // How long after a file's last change its times settle on a volume with this clock.
    static std::int64_t margin(const platform::VolumeClock& clock, const platform::FileStatus& status);

private:
    // The clock of the file's volume, asked once per volume; none where it cannot be told.
    const platform::VolumeClock* clock_of(const std::string& path, const platform::FileStatus& status);

    std::int64_t scan_start_;
    ClockSource clocks_;
    std::uint64_t lookups_from_;
    std::vector<std::pair<std::uint64_t, platform::VolumeClock>> volumes_;  // by the volume's identity
};

}  // namespace velkaro::scan
