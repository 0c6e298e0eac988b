#pragma once

#include <QObject>

#include <memory>
#include <string>
#include <thread>

#include "scan/ScanRun.h"
#include "workflow/Workflow.h"

namespace velkaro::app {

class ScanMessageRelay;

// Runs a scan and its forecast off the GUI thread, so that the window keeps painting
// however large the tree: both walks, every file, the report and the plan of a clean of
// it. The window gives the sinks and words every line; `finished` comes on the GUI thread
// after every count and line of the scan has reached the window through the relay.
// A scan cannot be stopped part way: closing the window lets it finish and write its report.
// One scan at a time.
class ScanController : public QObject {
    Q_OBJECT

public:
    using Outcome = workflow::Workflow::ScanOutcome;

    ScanController(ScanMessageRelay* messages, QObject* parent);
    // Waits for a scan still under way, which writes its report before the window goes.
    ~ScanController() override;

    bool running() const { return monitor_.joinable(); }
    // The current scan with its pool of 20 workers: none before the first scan, replaced at
    // every start, kept after its scan until the next one.
    const scan::ScanRun* executor() const { return executor_.get(); }
    // What the scan that has just ended left, read in a slot of `finished`.
    const Outcome& outcome() const { return outcome_; }
    // The plan, handed over once, so that it goes when its taker lets it go.
    std::shared_ptr<clean::CleaningPlan> take_plan() { return std::move(outcome_.plan); }

    // How a scan reads the tree, as the window's check boxes say.
    struct Choices {
        bool use_fingerprint_cache = true;
        bool same_size_only = false;  // ScanRun::read_only_possible_copies
    };

    // The scan of root with the given sinks, made here and run on a thread of its own. The
    // working folder's lock goes with the scan and is given up once its report is written.
    void start(std::string root, Choices choices, workflow::Workflow workflow, workflow::Workflow::Lock lock,
               scan::ScanRun::EventSink events, scan::ScanRun::CountSink count, scan::ScanRun::ProgressSink progress);

Q_SIGNALS:
    void finished();
    // From the scan's thread, queued to the GUI thread (see CleaningController::worker_done).
    void worker_done();

private:
    // The body of the scan's thread.
    void monitor_progress();
    void on_worker_done();  // GUI thread

    ScanMessageRelay* messages_;
    std::unique_ptr<scan::ScanRun> executor_;
    workflow::Workflow workflow_;
    workflow::Workflow::Lock lock_;
    scan::ScanRun::ProgressSink progress_;
    std::thread monitor_;
    // Written by the scan's thread before it posts its end, read on the GUI thread after.
    Outcome outcome_;
};

}  // namespace velkaro::app
