#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the next modal box or dialog the way a person would: a timer keeps looking
// for the active modal widget and hands it to the handler, which returns true once it
// has dealt with it.
class ModalDriver {
public:
    explicit ModalDriver(std::function<bool(QWidget*)> handler) : handler_(std::move(handler))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && handler_(modal)) {
                handled_ = true;
                timer_.stop();
            }
        });
        timer_.start();
    }

    bool handled() const { return handled_; }

private:
    std::function<bool(QWidget*)> handler_;
    QTimer timer_;
    bool handled_ = false;
};
