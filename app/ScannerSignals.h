#pragma once

#include <QObject>
#include <QString>

namespace velkaro::app {

// The one road by which the scan's threads and the cleaning run report to the window.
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
};

}  // namespace velkaro::app
