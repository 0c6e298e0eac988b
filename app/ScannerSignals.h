#pragma once

#include <QObject>
#include <QString>

namespace velkaro::app {

// The one road by which the scan's threads, the cleaning run and the restore report to the
// window.
// Emitting is safe from any thread: Qt queues a call from another thread to the GUI
// thread in emission order, and delivers a call made on the GUI thread at once.
class ScannerSignals : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void update_count(int count);
    void scan_complete();
    void log_message(const QString& message);
    void update_status(const QString& text);
    // done of total for the progress bar; with a total of 0 there is nothing to do, and the bar is full.
    // bytes_read: during a scan, the sizes of the files read so far; 0 for other runs.
    void update_progress(int done, int total, qint64 bytes_read);
};

}  // namespace velkaro::app
