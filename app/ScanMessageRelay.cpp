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
    append(Message{true, count, QString()});
}

void ScanMessageRelay::send_log(const QString& message)
{
    append(Message{false, 0, message});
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
    Q_EMIT delivery_wanted();
}

void ScanMessageRelay::deliver()
{
    std::vector<Message> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        taken.swap(waiting_);
        // Nothing new since the last delivery: the next message is posted at once.
        if (taken.empty()) {
            delivery_due_ = false;
            return;
        }
    }
    // The bridge lives on this thread, so every emit below reaches its slot at once.
    for (const Message& message : taken) {
        if (message.is_count) {
            Q_EMIT signals_->update_count(message.count);
        } else {
            Q_EMIT signals_->log_message(message.text);
        }
    }
    pace_->start();
}

}  // namespace velkaro::app
