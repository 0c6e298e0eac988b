#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "clean/CleaningPlan.h"

namespace velkaro::clean {

// Reads the files that a cleaning run is about to compare, a few groups ahead of it and a
// few files at once, into the system's cache. The run compares one copy after the other,
// and on a cold disk or a share each of its opens and reads would otherwise wait alone;
// with the files on their way, its waits overlap. It never decides anything: every
// comparison and move happens in the run, exactly as without it. The plan must outlive it
// and stay unchanged while it reads.
class ConfirmationReadAhead {
public:
    ConfirmationReadAhead(const CleaningPlan& plan, std::size_t threads);
    ~ConfirmationReadAhead();
    ConfirmationReadAhead(const ConfirmationReadAhead&) = delete;
    ConfirmationReadAhead& operator=(const ConfirmationReadAhead&) = delete;

    // The run has reached this group: the read goes on up to a window beyond it.
    void reached(std::size_t group);

    // Groups read ahead of the run at most, and bytes asked for of each file: a small file
    // whole, a large one only its start, which the comparison reads first.
    static constexpr std::size_t groups_ahead = 256;
    static constexpr std::size_t bytes_per_file = 1 << 20;
    // Once this many files in a row were in the cache already, reading ahead costs more than
    // it saves (the run finds them there anyway): only one group in probe_stride is looked
    // at, so that a part of the tree that is not in the cache is still noticed.
    static constexpr unsigned cached_streak_limit = 64;
    static constexpr std::size_t probe_stride = 32;

private:
    void read_groups();
    void read_group(std::size_t group, std::vector<char>& scratch);
    void read_file(std::size_t group, std::size_t file, std::vector<char>& scratch);

    const CleaningPlan& plan_;
    std::mutex mutex_;
    std::condition_variable may_go_on_;
    std::size_t next_group_ = 0;  // under mutex_
    // Also read between two files of a group, without the lock: a large group is left off as
    // soon as the run has passed it or the run is over.
    std::atomic<std::size_t> run_group_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned> cached_streak_{0};
    std::vector<std::thread> readers_;
};

}  // namespace velkaro::clean
