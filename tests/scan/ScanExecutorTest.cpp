// The worker pool on its own: each result reaches the taker once, under the handle of its
// path, the results waiting for the taker never pile up beyond the pool's limit, and a
// few files are spread over the workers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scan/ScanExecutor.h"

using velkaro::scan::FileFingerprint;
using velkaro::scan::FinishedTask;
using velkaro::scan::PathStore;
using velkaro::scan::ScanExecutor;
using velkaro::scan::TaskHandle;

namespace {

constexpr int worker_count = 20;

// A fingerprint that names its path: /files/N gives the modification time N.
std::optional<FileFingerprint> numbered(const std::string& path, int, TaskHandle)
{
    FileFingerprint fingerprint;
    fingerprint.modified_seconds = std::stoll(path.substr(path.rfind('/') + 1));
    return fingerprint;
}

}  // namespace

// The walk hands over everything before the taker starts; each batch it takes then holds
// no more than the limit, and every handle still names the path it was submitted with.
TEST(ScanExecutor, ResultsWaitWithinTheLimitAndKeepTheirHandles)
{
    constexpr std::size_t limit = 8;
    constexpr std::size_t tasks = 500;
    PathStore paths;
    ScanExecutor executor(worker_count, numbered, limit);
    for (std::size_t i = 0; i < tasks; ++i) {
        ASSERT_EQ(executor.submit(paths.add("/files/" + std::to_string(i))), i);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the workers run ahead

    std::vector<int> seen(tasks, 0);
    for (std::size_t taken = 0; taken < tasks;) {
        const std::deque<FinishedTask> batch = executor.take_finished();
        ASSERT_LE(batch.size(), limit);
        for (const FinishedTask& finished : batch) {
            ASSERT_LT(finished.handle, tasks);
            ASSERT_TRUE(finished.fingerprint);
            EXPECT_EQ(finished.fingerprint->modified_seconds, static_cast<std::int64_t>(finished.handle));
            ++seen[finished.handle];
        }
        taken += batch.size();
    }
    EXPECT_EQ(seen, std::vector<int>(tasks, 1));
}

// Workers waiting for room end at a shutdown that nobody takes anything before (a scan
// given up), instead of holding the process.
TEST(ScanExecutor, ShutdownEndsWorkersWaitingForRoom)
{
    PathStore paths;
    ScanExecutor executor(worker_count, numbered, 1);
    for (int i = 0; i < 100; ++i) executor.submit(paths.add("/files/" + std::to_string(i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    executor.shutdown();  // hangs here should a waiting worker never learn of it
}

// As many files as workers all run at once, each on a worker of its own: on a share every
// file waits on a round trip, and a worker holding several of them would wait on each in
// turn while others stood idle.
TEST(ScanExecutor, FewFilesGoOneToAWorker)
{
    std::mutex mutex;
    std::condition_variable all_running;
    int running = 0;
    bool all_ran_at_once = true;
    const auto waits_for_all = [&](const std::string& path, int worker, TaskHandle handle) {
        std::unique_lock<std::mutex> lock(mutex);
        ++running;
        all_running.notify_all();
        if (!all_running.wait_for(lock, std::chrono::seconds(10), [&] { return running >= worker_count; })) {
            all_ran_at_once = false;
        }
        return numbered(path, worker, handle);
    };
    PathStore paths;
    ScanExecutor executor(worker_count, waits_for_all);
    for (int i = 0; i < worker_count; ++i) executor.submit(paths.add("/files/" + std::to_string(i)));
    for (std::size_t taken = 0; taken < worker_count;) taken += executor.take_finished().size();
    EXPECT_TRUE(all_ran_at_once);
}
