#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "scan/PathStore.h"
#include "scan/ReadOrder.h"

namespace velkaro::scan {

// One thread that reads the files of a disk with a seek penalty into the system's cache,
// one after the other in the order given, so that the disk only ever has this one reader's
// next read before it; the workers hash each file from the cache once it is through, so the
// disk never waits for the hashing. It runs a window ahead of the workers: so much read
// that no worker has taken yet, and no more, so that nothing read is pushed out of the
// cache before a worker gets to it. A file larger than the window is left for its worker
// to read itself, alone, while the reader waits.
class DiskOrderReader {
public:
    // files: in reading order, each one's place there its position. The store and the
    // files must stay as they are until the reader has ended. Starts the thread; throws
    // std::system_error where it cannot start.
    DiskOrderReader(const PathStore& paths, const std::vector<ReadOrder::PlacedFile>& files,
                    std::uint64_t window_bytes = default_window_bytes);
    ~DiskOrderReader();  // stop()
    DiskOrderReader(const DiskOrderReader&) = delete;
    DiskOrderReader& operator=(const DiskOrderReader&) = delete;

    // Blocks until the reader is past the file at position: read ahead, or left to the
    // caller. From the workers.
    void wait_for(std::size_t position);
    // The caller is done with the file at position: what the reader read of it leaves the
    // window.
    void done(std::size_t position);
    // Ends the reader and lets every waiting worker on; the files not read yet are read by
    // their workers.
    void stop();

    static constexpr std::uint64_t default_window_bytes = 64ull << 20;

private:
    void read_all();

    const PathStore& paths_;
    const std::vector<ReadOrder::PlacedFile>& files_;
    const std::uint64_t window_bytes_;

    std::mutex mutex_;
    std::condition_variable passed_changed_;
    std::condition_variable room_freed_;
    std::size_t passed_ = 0;  // positions below this are through
    std::uint64_t bytes_ahead_ = 0;
    // What was read of each file through but not done, by position: at most a window's worth.
    std::unordered_map<std::size_t, std::uint64_t> ahead_;
    bool stopping_ = false;
    std::thread thread_;  // last: it ends before what it uses goes away
};

}  // namespace velkaro::scan
