#include "scan/ReadEstimate.h"

#include <algorithm>
#include <cmath>

namespace velkaro::scan {

namespace {

// The seconds that rate takes for left, or none where it says nothing (no rate yet).
std::optional<double> seconds_for(double left, double rate)
{
    if (rate <= 0) return std::nullopt;
    return std::max(left, 0.0) / rate;
}

}  // namespace

void ReadEstimate::update(Clock::time_point now, std::size_t files_done, std::size_t files_found,
                          std::uint64_t bytes_read)
{
    shown_.bytes_read = bytes_read;
    shown_.exact = files_done >= files_found;
    if (shown_.exact) {
        shown_.bytes_to_read = bytes_read;
        shown_.time_left.reset();
        return;
    }
    const double share = files_done > 0 ? static_cast<double>(files_found) / static_cast<double>(files_done) : 1.0;
    shown_.bytes_to_read =
        std::max(bytes_read, static_cast<std::uint64_t>(std::llround(static_cast<double>(bytes_read) * share)));

    const Sample sample{now, files_done, bytes_read};
    if (!first_) {
        first_ = now;
        last_rate_sample_ = sample;
        return;
    }
    const Clock::duration since_rate = now - last_rate_sample_.at;
    if (since_rate < rate_interval) return;

    // An average over the last `smoothing` seconds or so, however unevenly the moments fall;
    // until that long has passed, in effect over the time since the first moment: a start
    // from the first rate alone, or from zero, would be far off for the first seconds.
    const double seconds = std::chrono::duration<double>(since_rate).count();
    const double weight = 1.0 - std::exp(-seconds / std::chrono::duration<double>(smoothing).count());
    byte_rate_ += weight * (static_cast<double>(bytes_read - last_rate_sample_.bytes_read) / seconds - byte_rate_);
    file_rate_ += weight * (static_cast<double>(files_done - last_rate_sample_.files_done) / seconds - file_rate_);
    rate_weight_ += weight * (1.0 - rate_weight_);
    last_rate_sample_ = sample;
    if (now - *first_ < first_estimate_after) return;

    // Bytes tell the time of large files, files that of small ones, whose opening costs more
    // than their reading, and of those from the cache: the longer of the two.
    const std::optional<double> by_bytes =
        seconds_for(static_cast<double>(shown_.bytes_to_read - bytes_read), byte_rate_ / rate_weight_);
    const std::optional<double> by_files =
        seconds_for(static_cast<double>(files_found - files_done), file_rate_ / rate_weight_);
    if (!by_bytes && !by_files) {
        shown_.time_left.reset();
        return;
    }
    const double left = std::max(by_bytes.value_or(0.0), by_files.value_or(0.0));
    shown_.time_left = std::chrono::seconds(std::llround(std::ceil(left)));
}

}  // namespace velkaro::scan
