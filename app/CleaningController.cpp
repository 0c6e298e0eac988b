/*
 * Runs one clean or restore at a time on a worker thread and hands its result back to the thread
 * the controller lives in. Both entry points wrap their work in a body for `start`, which resets
 * the shared outcome, launches the thread and turns an exception into an error. Texts and progress
 * go through the relay; then `worker_done` is queued, its slot joins the thread, and `finished`
 * tells listeners the outcome can be read.
 */
#include "app/CleaningController.h"

#include <QString>

#include <exception>
#include <string>
#include <utility>

#include "app/ScanMessageRelay.h"
#include "clean/RestorableFiles.h"
#include "platform/WorkingFolderLock.h"
#include "texts/CleaningTexts.h"
#include "texts/RestoreTexts.h"
#include "texts/WorkflowTexts.h"

namespace velkaro::app {

namespace {

// A journal that cannot be counted gives 0, the same as one with nothing left to move back.
std::size_t restorable_files(const std::string& journal_path)
{
    if (journal_path.empty()) return 0;
    const Expected<std::size_t> count = clean::RestorableFiles::count(journal_path);
    return count ? *count : 0;
}

}  // namespace

CleaningController::CleaningController(ScanMessageRelay* messages, QObject* parent)
    : QObject(parent), messages_(messages)
{
    // Queued, so the slot runs in this object's thread: called directly on the worker, it would
    // make the thread join itself.
    connect(this, &CleaningController::worker_done, this, &CleaningController::on_worker_done, Qt::QueuedConnection);
}

CleaningController::~CleaningController()
{
    // The body uses this object, so the thread must end before the members go; asking first lets a
    // cleaning run end early.
    request_stop();
    if (worker_.joinable()) worker_.join();
}

void CleaningController::start_cleaning(workflow::Workflow workflow, workflow::Workflow::CleanStart start,
                                        std::shared_ptr<const clean::CleaningPlan> plan,
                                        clean::CleaningRun::MomentHook before_move)
{
    // Shared so that the body stays copyable for std::function; the lock in it goes as the run ends.
    auto ready = std::make_shared<workflow::Workflow::CleanStart>(std::move(start));
    // The parameter `start` hides the member function, hence `this->`. The body moves its captures
    // out, so it can run only once.
    this->start(false, [this, workflow = std::move(workflow), ready, plan = std::move(plan),
                        before_move = std::move(before_move)]() mutable {
        workflow::Workflow::CleanOptions options;
        options.events = texts::cleaning_texts(
            [this](const std::string& text) { messages_->send_log(QString::fromStdString(text)); },
            [this](const std::string& text) { messages_->send_status(QString::fromStdString(text)); });
        options.progress = [this](std::size_t handled, std::size_t total) {
            messages_->send_progress(static_cast<int>(handled), static_cast<int>(total));
        };
        options.stop_requested = [this] { return stop_requested_.load(); };
        options.before_move = std::move(before_move);
        options.plan = std::move(plan);
        workflow::Workflow::CleanOutcome cleaned = workflow.clean(std::move(*ready), std::move(options));
        if (!cleaned.summary) {
            outcome_.error = cleaned.summary.error();
            return;
        }
        outcome_.cleaning = *cleaned.summary;
        outcome_.journal_path = cleaned.journal_path;
        outcome_.restorable = restorable_files(outcome_.journal_path);
    });
}

void CleaningController::start_restore(workflow::Workflow workflow, std::string journal_path)
{
    start(true, [this, workflow = std::move(workflow), journal_path = std::move(journal_path)]() mutable {
        // Set first, so that a restore cut short by an exception is still reported as a restore.
        outcome_.restore = true;
        outcome_.journal_path = journal_path;
        Expected<clean::JournalRestore::Summary> summary = workflow.restore(
            journal_path,
            texts::restore_texts(
                [this](const std::string& text) { messages_->send_log(QString::fromStdString(text)); },
                [this](const std::string& text) { messages_->send_status(QString::fromStdString(text)); }));
        if (summary) {
            outcome_.restored = *summary;
        } else {
            outcome_.error = summary.error();
        }
        outcome_.restorable = restorable_files(journal_path);
    });
}

void CleaningController::start(bool restore, std::function<void()> body)
{
    // The thread stays joinable until on_worker_done, so a start before then is silently dropped;
    // assigning to a joinable std::thread would end the process.
    if (worker_.joinable()) return;
    restoring_ = restore;
    // A stop meant for an earlier run must not end this one.
    stop_requested_ = false;
    outcome_ = Outcome{};
    worker_ = std::thread([this, body = std::move(body)] {
        // Out of memory (or a thread the run needs cannot start): the run ends where it
        // stands, every file whole, and says so instead of ending the process.
        try {
            body();
        } catch (const std::exception& limit) {
            outcome_.error = make_error(texts::out_of_memory_message(limit.what()));
        }
        // Every text of the run reaches the window before the run's end does.
        messages_->flush();
        Q_EMIT worker_done();
    });
}

void CleaningController::on_worker_done()
{
    // Joined before `finished` goes out, so its slots see running() false and can start another
    // run.
    if (worker_.joinable()) worker_.join();
    Q_EMIT finished();
}

}  // namespace velkaro::app
