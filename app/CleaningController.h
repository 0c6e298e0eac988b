#pragma once

#include <QObject>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "clean/BackupFolder.h"
#include "clean/CleaningPlan.h"
#include "clean/CleaningRun.h"
#include "clean/JournalRestore.h"
#include "platform/Expected.h"
#include "workflow/Workflow.h"

namespace velkaro::app {

class ScanMessageRelay;

// Runs a cleaning run, or the restore that undoes one, on a thread of its own, so that the
// window keeps painting and taking input however long it takes. The window only watches:
// every text and every step of progress reaches the bridge through the relay in the order
// the run made them, and `finished` comes after the last of them, on the GUI thread.
// One run at a time.
class CleaningController : public QObject {
    Q_OBJECT

public:
    // What the run that has just ended left, read in a slot of `finished`.
    struct Outcome {
        bool restore = false;        // a restore, not a cleaning run
        std::optional<Error> error;  // it could not start; the log says why
        clean::CleaningSummary cleaning;
        clean::JournalRestore::Summary restored;
        std::string journal_path;  // the cleaning run's journal, where it moved something
        // The files of journal_path (or of the restored journal) that a restore could
        // still move back; counted on the run's thread, after the run.
        std::size_t restorable = 0;
    };

    CleaningController(ScanMessageRelay* messages, QObject* parent);
    // Asks a run still under way to stop before its next move, and waits for it.
    ~CleaningController() override;

    bool running() const { return worker_.joinable(); }
    // Whether the run under way, or the last one, is a restore.
    bool restoring() const { return restoring_; }
    const Outcome& outcome() const { return outcome_; }

    // The clean that workflow.prepare_clean made ready: the working folder's lock goes with
    // the run and is given up when it ends. The plan, where given, is what the run carries
    // out while the report is still the one it was made from (CleaningRun::set_plan); the
    // GUI thread leaves it alone until the run ends.
    void start_cleaning(workflow::Workflow workflow, workflow::Workflow::CleanStart start,
                        std::shared_ptr<const clean::CleaningPlan> plan = {},
                        clean::CleaningRun::MomentHook before_move = {});
    void start_restore(workflow::Workflow workflow, std::string journal_path);
    // Any thread: a cleaning run lets the move under way finish and moves nothing after it.
    // A restore goes on to its end.
    void request_stop() { stop_requested_ = true; }

Q_SIGNALS:
    void finished();
    // From the worker, queued to the GUI thread. A signal rather than a queued functor:
    // its connection is made on the GUI thread, so the worker hands over no object of
    // its own (a handover through Qt's event queue that ThreadSanitizer cannot follow).
    void worker_done();

private:
    void start(bool restore, std::function<void()> body);
    void on_worker_done();  // GUI thread

    ScanMessageRelay* messages_;
    std::thread worker_;
    std::atomic<bool> stop_requested_{false};
    bool restoring_ = false;
    // Written by the worker before it posts its end, read on the GUI thread after.
    Outcome outcome_;
};

}  // namespace velkaro::app
