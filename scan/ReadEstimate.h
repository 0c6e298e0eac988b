#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velkaro::scan {

// What a scan's progress lets one tell of its reading: the bytes read, the bytes it will
// have read in all, and the time left once the rate has been watched for a while. It is
// told the scan's progress at moments of the caller's clock and reads no clock itself.
//
// Sizes are known only as the workers look at the files, so the bytes to read are the
// bytes read so far spread over every file found, as long as some file is still to come:
// files done, those taken from the fingerprint cache included, read their share of the
// tree, and the rest is read at the same bytes per file. A file taken from the cache is
// done with no byte read: it stays out of the bytes read, and so out of the bytes to read.
class ReadEstimate {
public:
    using Clock = std::chrono::steady_clock;

    // No time left is told before the reading has been watched this long: the first
    // seconds (threads starting, the first folders' files cold) say little of the rest.
    static constexpr std::chrono::seconds first_estimate_after{3};
    // The rate, and with it the time left, is taken anew at most this often...
    static constexpr std::chrono::milliseconds rate_interval{500};
    // ...and smoothed over about this long: bytes count once their file is done, so a large
    // file comes in one lump, and a figure that leapt with each would tell nothing.
    static constexpr std::chrono::seconds smoothing{8};

    struct Shown {
        std::uint64_t bytes_read = 0;
        std::uint64_t bytes_to_read = 0;
        bool exact = false;  // every file is done: bytes_to_read is what was read
        std::optional<std::chrono::seconds> time_left;
    };

    // files_done: finished files of files_found, failed ones and those from the cache
    // included; bytes_read: the sizes of the files read so far. Moments come in order.
    void update(Clock::time_point now, std::size_t files_done, std::size_t files_found, std::uint64_t bytes_read);
    const Shown& shown() const { return shown_; }

private:
    struct Sample {
        Clock::time_point at;
        std::size_t files_done = 0;
        std::uint64_t bytes_read = 0;
    };

    std::optional<Clock::time_point> first_;
    Sample last_rate_sample_;
    // Per second, smoothed from zero: each divided by rate_weight_ is the rate, once the
    // first was taken (rate_weight_ above 0).
    double byte_rate_ = 0;
    double file_rate_ = 0;
    double rate_weight_ = 0;
    Shown shown_;
};

}  // namespace velkaro::scan
