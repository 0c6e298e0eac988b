#include "scan/SettleMargins.h"

#include <algorithm>

namespace velkaro::scan {

namespace {

constexpr std::int64_t second = 1000000000;
// The system clock that stamps a change ticks every few milliseconds.
constexpr std::int64_t clock_tick = second / 10;
// A share's times come from the server's clock, which may run a few seconds behind ours:
// a write there during the scan can carry a time from before the scan started.
constexpr std::int64_t server_clock_lag = 8 * second;
// Beyond this many seconds from 1970 nanoseconds no longer fit in 64 bits with a margin.
constexpr std::int64_t far_seconds = 9000000000;

}  // namespace

SettleMargins::SettleMargins(std::int64_t scan_start, ClockSource clocks, std::uint64_t lookups_from)
    : scan_start_(scan_start), clocks_(std::move(clocks)), lookups_from_(lookups_from)
{
}

std::int64_t SettleMargins::since_epoch(std::int64_t seconds, std::int32_t nanoseconds)
{
    return std::clamp(seconds, -far_seconds, far_seconds) * second + nanoseconds;
}

std::int64_t SettleMargins::last_change(const platform::FileStatus& status)
{
    return std::max(since_epoch(status.modified, status.modified_nanoseconds),
                    since_epoch(status.changed, status.changed_nanoseconds));
}

std::int64_t SettleMargins::margin(const platform::VolumeClock& clock, const platform::FileStatus& status)
{
    // Steps much finer than the system clock's tick vanish within what is allowed for it.
    std::int64_t step = clock.step_nanoseconds < clock_tick / 100 ? 0 : clock.step_nanoseconds;
    // Times without a fraction of a second: a volume that keeps whole seconds only (ext4
    // with inodes of 128 bytes), whatever its kind promises.
    if (status.modified_nanoseconds == 0 && status.changed_nanoseconds == 0) step = std::max(step, second);
    return step + clock_tick + (clock.remote ? server_clock_lag : 0);
}

const platform::VolumeClock* SettleMargins::clock_of(const std::string& path, const platform::FileStatus& status)
{
    const std::uint64_t volume = status.identity.volume;
    auto known = std::find_if(volumes_.begin(), volumes_.end(), [volume](const auto& v) { return v.first == volume; });
    if (known != volumes_.end()) return &known->second;
    const Expected<platform::VolumeClock> clock = clocks_(path);
    // A volume that cannot be told is asked again next time.
    if (!clock) return nullptr;
    volumes_.emplace_back(volume, *clock);
    return &volumes_.back().second;
}

std::int64_t SettleMargins::settles_at(const std::string& path, const platform::FileStatus& status)
{
    const platform::VolumeClock* const clock = clock_of(path, status);
    // A volume that cannot be told is taken to be the coarsest.
    return last_change(status) + margin(clock != nullptr ? *clock : platform::volume_clock_of({}, true), status);
}

bool SettleMargins::lookup_pays(const std::string& path, const platform::FileStatus& status)
{
    if (status.size >= lookups_from_) return true;
    const platform::VolumeClock* const clock = clock_of(path, status);
    return clock == nullptr || clock->remote;
}

}  // namespace velkaro::scan
