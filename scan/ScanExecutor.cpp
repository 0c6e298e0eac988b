#include "scan/ScanExecutor.h"

#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace velkaro::scan {

// QThreadPool provides the fixed set of worker threads. Each of them runs one long task
// that keeps taking the oldest waiting path, so a submission is a push onto a queue:
// handing every file to the pool as a task of its own made each submission wake a
// thread, and on a machine with few cores the walk that submits then waited on the
// workers it had just woken.
// Every hand-over between threads goes through a mutex of our own, which a
// ThreadSanitizer build can see into (Qt's own locks it cannot).
class ScanExecutor::State {
public:
    State(int worker_count, TaskBody body) : body(std::move(body))
    {
        pool.setMaxThreadCount(worker_count);
        pool.setExpiryTimeout(-1);
        for (int i = 0; i < worker_count; ++i) pool.start([this, i] { work(i); });
    }

    void work(int worker)
    {
        for (;;) {
            PendingTask task;
            {
                std::unique_lock<std::mutex> lock(pending_mutex);
                work_ready.wait(lock, [this] { return !pending.empty() || closing; });
                if (pending.empty()) return;  // closing, and nothing left to do
                task = std::move(pending.front());
                pending.pop_front();
                // The submitter wakes one worker when work appears; the woken pass it on.
                if (!pending.empty()) work_ready.notify_one();
            }
            std::optional<FileFingerprint> fingerprint = body(task.path.text(), worker);
            std::lock_guard<std::mutex> lock(finished_mutex);
            finished.push_back(FinishedTask{task.handle, fingerprint});
            // Only a waiting taker needs waking: one wake-up per finished file would cost a
            // thread switch per file. Notified under the lock: once the last task is taken,
            // the executor may go away.
            if (taker_waiting) finished_changed.notify_one();
        }
    }

    struct PendingTask {
        TaskHandle handle = 0;
        PathStore::PathRef path;
    };

    TaskBody body;
    TaskHandle next_handle = 0;

    std::mutex pending_mutex;
    std::condition_variable work_ready;
    std::deque<PendingTask> pending;  // in submission order
    bool closing = false;

    std::mutex finished_mutex;
    std::condition_variable finished_changed;
    std::deque<FinishedTask> finished;  // in the order the tasks finished
    bool taker_waiting = false;

    QThreadPool pool;  // last: its threads end before the queues they use go away
};

ScanExecutor::ScanExecutor(int worker_count, TaskBody body)
    : state_(std::make_unique<State>(worker_count, std::move(body)))
{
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
        state_->pending.push_back(State::PendingTask{handle, path});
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
    if (state.finished.empty()) {
        state.taker_waiting = true;
        state.finished_changed.wait(lock, [&state] { return !state.finished.empty(); });
        state.taker_waiting = false;
    }
    taken.swap(state.finished);
    return taken;
}

void ScanExecutor::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(state_->pending_mutex);
        state_->closing = true;
    }
    state_->work_ready.notify_all();
    state_->pool.waitForDone();
    // A worker's last touch of the state is under this mutex; taking it once more puts
    // those last steps before whatever follows the shutdown, also for ThreadSanitizer.
    std::lock_guard<std::mutex> lock(state_->finished_mutex);
}

}  // namespace velkaro::scan
