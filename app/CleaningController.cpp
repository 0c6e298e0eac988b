#include "app/CleaningController.h"

#include <QString>

#include <exception>
#include <string>
#include <utility>

#include "app/ScanMessageRelay.h"
#include "clean/RestorableFiles.h"
#include "platform/WorkingFolderLock.h"
#include "texts/CleaningTexts.h"

namespace velkaro::app {

namespace {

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
    connect(this, &CleaningController::worker_done, this, &CleaningController::on_worker_done, Qt::QueuedConnection);
}

CleaningController::~CleaningController()
{
    request_stop();
    if (worker_.joinable()) worker_.join();
}

void CleaningController::start_cleaning(std::string report_path, std::unique_ptr<platform::WorkingFolderLock> lock,
                                        clean::BackupFolderFor backup_folder,
                                        std::shared_ptr<const clean::CleaningPlan> plan,
                                        clean::CleaningRun::MomentHook before_move)
{
    // The lock is shared so that the body stays copyable for std::function.
    std::shared_ptr<platform::WorkingFolderLock> held(std::move(lock));
    start(false, [this, report_path = std::move(report_path), held, backup_folder = std::move(backup_folder),
                  plan = std::move(plan), before_move = std::move(before_move)]() mutable {
        clean::CleaningRun run(
            report_path,
            texts::cleaning_texts(
                [this](const std::string& text) { messages_->send_log(QString::fromStdString(text)); },
                [this](const std::string& text) { messages_->send_status(QString::fromStdString(text)); }),
            std::move(backup_folder));
        run.set_plan(std::move(plan));
        run.set_before_move(std::move(before_move));
        run.set_progress([this](std::size_t handled, std::size_t total) {
            messages_->send_progress(static_cast<int>(handled), static_cast<int>(total));
        });
        run.set_stop_request([this] { return stop_requested_.load(); });
        Expected<clean::CleaningSummary> summary = run.run();
        // Another scan or cleaning run may have the folder as soon as this one is done.
        held.reset();
        if (!summary) {
            outcome_.error = summary.error();
            return;
        }
        outcome_.cleaning = *summary;
        outcome_.journal_path = run.journal_path();
        outcome_.restorable = restorable_files(outcome_.journal_path);
    });
}

void CleaningController::start_restore(std::string journal_path, clean::BackupFolderFor backup_folder)
{
    start(true, [this, journal_path = std::move(journal_path), backup_folder = std::move(backup_folder)]() mutable {
        outcome_.restore = true;
        outcome_.journal_path = journal_path;
        clean::JournalRestore restore(
            journal_path, [this](const std::string& text) { messages_->send_log(QString::fromStdString(text)); },
            [this](const std::string& text) { messages_->send_status(QString::fromStdString(text)); },
            std::move(backup_folder));
        Expected<clean::JournalRestore::Summary> summary = restore.run();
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
    if (worker_.joinable()) return;
    restoring_ = restore;
    stop_requested_ = false;
    outcome_ = Outcome{};
    worker_ = std::thread([this, body = std::move(body)] {
        // Out of memory (or a thread the run needs cannot start): the run ends where it
        // stands, every file whole, and says so instead of ending the process.
        try {
            body();
        } catch (const std::exception& limit) {
            outcome_.error = make_error(std::string("内存或线程不足，运行已中止: ") + limit.what());
        }
        // Every text of the run reaches the window before the run's end does.
        messages_->flush();
        Q_EMIT worker_done();
    });
}

void CleaningController::on_worker_done()
{
    if (worker_.joinable()) worker_.join();
    Q_EMIT finished();
}

}  // namespace velkaro::app
