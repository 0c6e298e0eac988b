#include "ScanExecutor.h"

#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace velkaro {

// QThreadPool runs the tasks; what it lacks is taking them in the order they finish,
// which a queue of finished tasks behind one mutex provides.
class ScanExecutor::State {
public:
    State(int worker_count, TaskBody body) : body(std::move(body))
    {
        pool.setMaxThreadCount(worker_count);
        pool.setExpiryTimeout(-1);  // a fixed pool: idle workers stay until shutdown
    }

    void finish(TaskHandle handle, std::optional<FileRecord> record)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished.push_back(FinishedTask{handle, std::move(record)});
        }
        finished_changed.notify_one();
    }

    QThreadPool pool;
    TaskBody body;
    TaskHandle next_handle = 0;
    std::mutex mutex;
    std::condition_variable finished_changed;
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
    const TaskHandle handle = state_->next_handle++;
    State* state = state_.get();
    state->pool.start([state, handle, path]() { state->finish(handle, state->body(path)); });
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
}

}  // namespace velkaro
