#pragma once

#include <QObject>
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

class QTimer;

namespace velkaro::app {

class ScannerSignals;

// Carries a scan's counts and log lines from its worker and monitor threads to the GUI
// thread, where it sends each of them through the bridge in the order in which they came;
// the cleaning run's and the restore's texts and progress take the same road from their
// thread. A queued call per count woke the GUI thread once per file, and on a scan of many
// small files that cost about as much as hashing them; here the GUI thread takes
// everything that has come in at once, at most at display rate, and sends the counts one
// by one. Of the progress that came in meanwhile only the latest is sent, after the rest:
// a bar shows no more than that, and a scan reports progress for every file.
class ScanMessageRelay : public QObject {
    Q_OBJECT

public:
    ScanMessageRelay(ScannerSignals* signals, QObject* parent);

    // Any thread.
    void send_count(int count);
    void send_log(const QString& message);
    void send_status(const QString& text);
    // bytes_read: during a scan, the sizes of the files read so far.
    void send_progress(int done, int total, qint64 bytes_read = 0);
    // Any thread: whatever was sent before reaches the bridge before any call that the
    // caller queues to the GUI thread afterwards.
    void flush();

Q_SIGNALS:
    // Queued to this object on the GUI thread, whatever thread emits it.
    void delivery_wanted();

private:
    // Counts that follow one another by one are kept as one message, from count to
    // last_count, and sent one by one: while the GUI thread falls behind a scan of a
    // million files, a message per count took about 20 MB.
    struct Message {
        enum class Kind { Count, Log, Status };
        Kind kind = Kind::Log;
        int count = 0;
        int last_count = 0;
        QString text;
    };

    void append(Message message);
    void deliver();  // GUI thread

    ScannerSignals* signals_;
    // Each delivery keeps the next one waiting this long, so that a burst of counts wakes
    // the GUI thread 25 times a second instead of once per count.
    static constexpr int delivery_interval_ms = 40;
    QTimer* pace_ = nullptr;

    std::mutex mutex_;
    std::vector<Message> waiting_;
    struct Progress {
        int done = 0;
        int total = 0;
        qint64 bytes_read = 0;
    };
    std::optional<Progress> progress_;
    // A delivery has been posted or is paced: what comes in meanwhile waits for it.
    bool delivery_due_ = false;
};

}  // namespace velkaro::app
