#include "ScanExecutor.h"

#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace velkaro {

// QThreadPool runs the tasks; what it lacks is taking them in the order they finish,
// which a queue of finished tasks behind one mutex provides.
// Paths reach the workers through a queue behind the same mutex rather than inside the
// pool's tasks: QThreadPool hands its tasks over under a lock of Qt's own, which a
// ThreadSanitizer build cannot see into (Qt is not built with it), so every hand-over
// between our threads goes through a lock that it can check.
class ScanExecutor::State {
public:
    State(int worker_count, TaskBody body) : body(std::move(body))
    {
        pool.setMaxThreadCount(worker_count);
        pool.setExpiryTimeout(-1);  // a fixed pool: idle workers stay until shutdown
    }

    // Runs on a worker: every pool task takes the oldest waiting path, so tasks still
    // start in submission order.
    void run_next()
    {
        PendingTask task;
        {
            std::lock_guard<std::mutex> lock(mutex);
            task = std::move(pending.front());
            pending.pop_front();
        }
        finish(task.handle, body(task.path));
    }

    void finish(TaskHandle handle, std::optional<FileRecord> record)
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished.push_back(FinishedTask{handle, std::move(record)});
        // Notified under the lock: once the last task is taken, the executor may go away.
        finished_changed.notify_one();
    }

    struct PendingTask {
        TaskHandle handle = 0;
        std::string path;
    };

    QThreadPool pool;
    TaskBody body;
    TaskHandle next_handle = 0;
    std::mutex mutex;
    std::condition_variable finished_changed;
    std::deque<PendingTask> pending;
    std::deque<FinishedTask> finished;
};

ScanExecutor::ScanExecutor(int worker_count, TaskBody body)
    : state_(std::make_unique<State>(worker_count, std::move(body)))
{
}

ScanExecutor::~ScanExecutor()
{
    shutdown();
}

TaskHandle ScanExecutor::submit(const std::string& path)
{
    State* state = state_.get();
    const TaskHandle handle = state->next_handle++;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->pending.push_back(State::PendingTask{handle, path});
    }
    state->pool.start([state]() { state->run_next(); });
    return handle;
}

FinishedTask ScanExecutor::wait_next_finished()
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->finished_changed.wait(lock, [this] { return !state_->finished.empty(); });
    FinishedTask task = std::move(state_->finished.front());
    state_->finished.pop_front();
    return task;
}

void ScanExecutor::shutdown()
{
    state_->pool.waitForDone();
    // A worker's last touch of the state is under the mutex; taking it once more puts
    // those last steps before whatever follows the shutdown, also for ThreadSanitizer.
    std::lock_guard<std::mutex> lock(state_->mutex);
}

}  // namespace velkaro
