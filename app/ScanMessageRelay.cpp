/*
 * Senders on any thread put messages in a list under a mutex, and the GUI thread empties it in
 * batches. The sender that finds no delivery due posts one; later senders only add to the list.
 * After a batch that held something, a single-shot timer brings the next pass, and a pass that
 * finds nothing ends the cycle, so that the next sender posts again.
 */
#include "app/ScanMessageRelay.h"

#include <QTimer>

#include <utility>

#include "app/ScannerSignals.h"

namespace velkaro::app {

ScanMessageRelay::ScanMessageRelay(ScannerSignals* signals, QObject* parent)
    : QObject(parent), signals_(signals), pace_(new QTimer(this))
{
    pace_->setSingleShot(true);
    pace_->setInterval(delivery_interval_ms);
    connect(pace_, &QTimer::timeout, this, &ScanMessageRelay::deliver);
    // Queued, so a relay that is gone is never called.
    connect(this, &ScanMessageRelay::delivery_wanted, this, &ScanMessageRelay::deliver, Qt::QueuedConnection);
}

void ScanMessageRelay::send_count(int count)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counts 5, 6, 7 become one message from 5 to 7; a following 9, or an 8 after a log line,
        // starts a new one, which keeps the order. The sum is made in long long because last_count
        // + 1 could overflow an int.
        if (!waiting_.empty() && waiting_.back().kind == Message::Kind::Count
            && static_cast<long long>(waiting_.back().last_count) + 1 == count) {
            waiting_.back().last_count = count;
        } else {
            waiting_.push_back(Message{Message::Kind::Count, count, count, QString()});
        }
        first = !delivery_due_;
        delivery_due_ = true;
    }
    if (first) Q_EMIT delivery_wanted();
}

void ScanMessageRelay::send_log(const QString& message)
{
    append(Message{Message::Kind::Log, 0, 0, message});
}

void ScanMessageRelay::send_status(const QString& text)
{
    append(Message{Message::Kind::Status, 0, 0, text});
}

void ScanMessageRelay::send_progress(int done, int total, qint64 bytes_read)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        progress_ = Progress{done, total, bytes_read};
        first = !delivery_due_;
        delivery_due_ = true;
    }
    if (first) Q_EMIT delivery_wanted();
}

void ScanMessageRelay::append(Message message)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(std::move(message));
        first = !delivery_due_;
        delivery_due_ = true;
    }
    if (first) Q_EMIT delivery_wanted();
}

void ScanMessageRelay::flush()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        delivery_due_ = true;
    }
    // Emitted even when a delivery is already due: that one may still be waiting for the timer,
    // and would come after a call the caller queues next.
    Q_EMIT delivery_wanted();
}

void ScanMessageRelay::deliver()
{
    std::vector<Message> taken;
    std::optional<Progress> progress;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap keeps the lock short: senders do not wait for the slots called below, and a
        // slot that sends something itself does not deadlock on mutex_.
        taken.swap(waiting_);
        progress.swap(progress_);
        // Nothing new since the last delivery: the next message is posted at once.
        if (taken.empty() && !progress) {
            delivery_due_ = false;
            return;
        }
    }
    // The bridge lives on this thread, so every emit below reaches its slot at once.
    for (const Message& message : taken) {
        switch (message.kind) {
        case Message::Kind::Count:
            // The end is tested after the emit, so count never goes past last_count, even at the
            // largest int.
            for (int count = message.count;; ++count) {
                Q_EMIT signals_->update_count(count);
                if (count == message.last_count) break;
            }
            break;
        case Message::Kind::Log: Q_EMIT signals_->log_message(message.text); break;
        case Message::Kind::Status: Q_EMIT signals_->update_status(message.text); break;
        }
    }
    if (progress) Q_EMIT signals_->update_progress(progress->done, progress->total, progress->bytes_read);
    // delivery_due_ stays true here, so senders post nothing until the timer's pass.
    pace_->start();
}

}  // namespace velkaro::app
