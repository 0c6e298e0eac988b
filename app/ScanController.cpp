#include "app/ScanController.h"

#include <utility>

#include "app/ScanMessageRelay.h"
#include "platform/WorkingFolderLock.h"

namespace velkaro::app {

ScanController::ScanController(ScanMessageRelay* messages, QObject* parent) : QObject(parent), messages_(messages)
{
    connect(this, &ScanController::worker_done, this, &ScanController::on_worker_done, Qt::QueuedConnection);
}

ScanController::~ScanController()
{
    if (monitor_.joinable()) monitor_.join();
}

void ScanController::start(std::string root, Choices choices, workflow::Workflow workflow,
                           workflow::Workflow::Lock lock, scan::ScanRun::EventSink events,
                           scan::ScanRun::CountSink count, scan::ScanRun::ProgressSink progress)
{
    if (monitor_.joinable()) return;
    outcome_ = Outcome{};
    workflow_ = std::move(workflow);
    lock_ = std::move(lock);
    progress_ = progress;
    executor_ =
        std::make_unique<scan::ScanRun>(std::move(root), std::move(events), std::move(count), std::move(progress));
    if (choices.use_fingerprint_cache) executor_->use_fingerprint_cache();
    if (choices.same_size_only) executor_->read_only_possible_copies();
    // Both walks of the tree run on this thread too: on a large tree or a slow share they
    // take long, and the window keeps painting meanwhile.
    monitor_ = std::thread(&ScanController::monitor_progress, this);
}

void ScanController::monitor_progress()
{
    outcome_ = workflow_.scan_with_forecast(*executor_, progress_);
    // The report is in place: a cleaning run, this window's own too, may start.
    lock_.reset();
    // Every count and line of the scan reaches the window before the end of the scan.
    messages_->flush();
    Q_EMIT worker_done();
}

void ScanController::on_worker_done()
{
    if (monitor_.joinable()) monitor_.join();
    Q_EMIT finished();
}

}  // namespace velkaro::app
