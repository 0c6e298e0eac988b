#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scan/FileFingerprint.h"
#include "scan/PathStore.h"

namespace velkaro::scan {

using TaskHandle = std::uint64_t;

struct FinishedTask {
    TaskHandle handle;
    std::optional<FileFingerprint> fingerprint;  // none when fingerprinting failed
};

// A fixed pool of worker threads: submit() returns a handle at once, workers take tasks in
// submission order as they become free (a few at a time while many wait), and finished
// tasks are taken in the order in which they were handed over. At most finished_limit
// finished tasks wait to be taken: a worker with a result beyond that waits for the taker.
class ScanExecutor {
public:
    // On a million small files the workers outran the thread writing the report, and the
    // results waiting for it took about 100 MB; this many take about 2 MB.
    static constexpr std::size_t default_finished_limit = 16384;

    // worker: which of the workers runs the task, 0 to worker_count - 1; a worker runs one
    // task at a time, so what the body keeps per worker needs no lock. handle: the task's.
    using TaskBody =
        std::function<std::optional<FileFingerprint>(const std::string& path, int worker, TaskHandle handle)>;

    // Throws std::system_error when a worker thread cannot start (a thread or memory limit).
    // finished_limit: at least 1.
    ScanExecutor(int worker_count, TaskBody body, std::size_t finished_limit = default_finished_limit);
    ~ScanExecutor();  // shuts down, waiting for the workers
    ScanExecutor(const ScanExecutor&) = delete;
    ScanExecutor& operator=(const ScanExecutor&) = delete;

    // Handles are numbered 0, 1, 2, ... in submission order. The store must keep the path
    // until the task has finished.
    TaskHandle submit(PathStore::PathRef path);

    // Blocks until some task has finished that was not taken yet, and takes every such
    // task (never more than finished_limit), in the order in which they finished. From one
    // thread only. A task that threw
    // (out of memory) makes it throw that exception here, on the taker's thread.
    std::deque<FinishedTask> take_finished();

    // Waits until every worker thread has ended; no submission afterwards.
    void shutdown();

private:
    class State;
    std::unique_ptr<State> state_;
};

}  // namespace velkaro::scan
