#include "scan/ScanExecutor.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace velkaro::scan {

// A fixed set of worker threads, each of which keeps taking the oldest waiting path, so a
// submission is a push onto a queue: handing every file to a pool as a task of its own
// made each submission wake a thread, and on a machine with few cores the walk that
// submits then waited on the workers it had just woken.
// Every hand-over between threads goes through a mutex of our own, which a
// ThreadSanitizer build can see into. Plain std::threads rather than a QThreadPool: a
// thread that cannot start (a thread or memory limit) then throws where it is started,
// where a pool would only warn and leave the scan waiting for work nobody does.
class ScanExecutor::State {
public:
    State(TaskBody body, std::size_t finished_limit) : body(std::move(body)), finished_limit(finished_limit) {}
    ~State() { stop_workers(); }

    // Throws std::system_error when a thread cannot start, after ending those that did.
    void start_workers(int worker_count)
    {
        try {
            // Set before any worker starts: the workers read it while the others start.
            planned_workers = static_cast<std::size_t>(worker_count);
            workers.reserve(planned_workers);
            for (int i = 0; i < worker_count; ++i) workers.emplace_back([this, i] { work(i); });
        } catch (...) {
            stop_workers();
            throw;
        }
    }

    // What is still waiting is dropped: after a normal scan nothing is, and after a
    // failure nobody wants the rest.
    void stop_workers()
    {
        {
            std::lock_guard<std::mutex> lock(pending_mutex);
            closing = true;
            pending.clear();
        }
        work_ready.notify_all();
        {
            std::lock_guard<std::mutex> lock(finished_mutex);
            finished_closing = true;
        }
        room_freed.notify_all();
        for (std::thread& worker : workers) {
            if (worker.joinable()) worker.join();
        }
    }

    void work(int worker)
    {
        // An exception must not leave a thread's body (that ends the process): the first
        // one goes to the taker, which throws it on its own thread.
        try {
            work_on(worker);
        } catch (...) {
            std::lock_guard<std::mutex> lock(finished_mutex);
            if (!failure) failure = std::current_exception();
            finished_changed.notify_one();
        }
    }

    void work_on(int worker)
    {
        std::vector<PathStore::PathRef> paths;
        std::vector<FinishedTask> results;
        for (;;) {
            TaskHandle first_handle = 0;
            {
                std::unique_lock<std::mutex> lock(pending_mutex);
                work_ready.wait(lock, [this] { return !pending.empty() || closing; });
                if (pending.empty()) return;  // closing, and nothing left to do
                // A few paths at a time while many wait: one hand-over for several files.
                // Never so many that another worker finds nothing left: on a share, every
                // worker waiting on a round trip of its own is what makes the scan fast.
                const std::size_t share = pending.size() / (2 * planned_workers);
                const std::size_t count = std::clamp<std::size_t>(share, 1, max_batch);
                paths.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
                // Paths leave in submission order, so the count of those taken is the handle.
                first_handle = next_started;
                next_started += count;
                // The submitter wakes one worker when work appears; the woken pass it on.
                if (!pending.empty()) work_ready.notify_one();
            }
            results.clear();
            for (std::size_t i = 0; i < paths.size(); ++i) {
                results.push_back(FinishedTask{first_handle + i, body(paths[i].text(), worker, first_handle + i)});
            }
            hand_over(results);
        }
    }

    // The results go to the taker in as few hand-overs as the limit allows.
    void hand_over(std::vector<FinishedTask>& results)
    {
        std::unique_lock<std::mutex> lock(finished_mutex);
        for (auto next = results.begin(); next != results.end();) {
            if (finished.size() >= finished_limit && !finished_closing) {
                ++workers_waiting_for_room;
                room_freed.wait(lock, [this] { return finished.size() < finished_limit || finished_closing; });
                --workers_waiting_for_room;
            }
            const std::size_t room = finished_closing ? results.end() - next : finished_limit - finished.size();
            const auto last = next + static_cast<std::ptrdiff_t>(std::min<std::size_t>(room, results.end() - next));
            std::move(next, last, std::back_inserter(finished));
            next = last;
            // Only a waiting taker needs waking: one wake-up per finished file would cost a
            // thread switch per file. Notified under the lock: once the last task is taken,
            // the executor may go away.
            if (taker_waiting) finished_changed.notify_one();
        }
    }

    // Paths one worker takes at once, at most.
    static constexpr std::size_t max_batch = 32;
    std::size_t planned_workers = 1;

    TaskBody body;
    const std::size_t finished_limit;
    TaskHandle next_handle = 0;

    std::mutex pending_mutex;
    std::condition_variable work_ready;
    // In submission order: the walk submits far faster than files are read, so on a large
    // tree most of it waits here at once, and each waiting file is only its path.
    std::deque<PathStore::PathRef> pending;
    TaskHandle next_started = 0;
    bool closing = false;

    std::mutex finished_mutex;
    std::condition_variable finished_changed;
    std::deque<FinishedTask> finished;  // in the order the tasks finished
    bool taker_waiting = false;
    std::condition_variable room_freed;
    std::size_t workers_waiting_for_room = 0;
    bool finished_closing = false;  // no worker waits for room any more
    std::exception_ptr failure;     // the first exception a task threw

    std::vector<std::thread> workers;  // last: they end before the queues they use go away
};

ScanExecutor::ScanExecutor(int worker_count, TaskBody body, std::size_t finished_limit)
    : state_(std::make_unique<State>(std::move(body), finished_limit > 0 ? finished_limit : 1))
{
    state_->start_workers(worker_count);
}

ScanExecutor::~ScanExecutor()
{
    shutdown();
}

TaskHandle ScanExecutor::submit(PathStore::PathRef path)
{
    const TaskHandle handle = state_->next_handle++;
    bool was_empty = false;
    {
        std::lock_guard<std::mutex> lock(state_->pending_mutex);
        was_empty = state_->pending.empty();
        state_->pending.push_back(path);
    }
    // Waking a worker for every file would make the walk wait on the workers it wakes;
    // while work is waiting, some worker is already on its way to take it.
    if (was_empty) state_->work_ready.notify_one();
    return handle;
}

std::deque<FinishedTask> ScanExecutor::take_finished()
{
    State& state = *state_;
    std::deque<FinishedTask> taken;
    // Everything finished so far comes over at once: one lock for many files.
    std::unique_lock<std::mutex> lock(state.finished_mutex);
    if (state.finished.empty() && !state.failure) {
        state.taker_waiting = true;
        state.finished_changed.wait(lock, [&state] { return !state.finished.empty() || state.failure; });
        state.taker_waiting = false;
    }
    if (state.failure) std::rethrow_exception(state.failure);
    taken.swap(state.finished);
    if (state.workers_waiting_for_room > 0) state.room_freed.notify_all();
    return taken;
}

void ScanExecutor::shutdown()
{
    state_->stop_workers();
    // A worker's last touch of the state is under this mutex; taking it once more puts
    // those last steps before whatever follows the shutdown, also for ThreadSanitizer.
    std::lock_guard<std::mutex> lock(state_->finished_mutex);
}

}  // namespace velkaro::scan
