#pragma once

#include <QString>
#include <QStringList>

#include "app/DuplicateFileCleaner.h"

class QPushButton;

// The real window as a drill drives it: scans and cleaning runs through its buttons, with
// every group's backups in one folder of the drill's own, every wait bounded, and any modal box
// that should not have appeared closed and reported instead of blocking the drill.
class DrillWindow {
public:
    static constexpr int scan_timeout_ms = 120000;

    explicit DrillWindow(const QString& bak_folder);

    velkaro::app::DuplicateFileCleaner& window() { return window_; }

    // Clicks the scan button and waits for the scan to end. Reports through Qt Test.
    void scan(const QString& folder);
    // Clicks the clean button, which must be enabled; the run ends before the click returns.
    void clean();

    QString log() const;
    // Every line that reports a failure: those tagged "[ERROR] " or "[错误提醒] ".
    QStringList failure_lines() const;
    // The window is ready for the next scan: the scan button enabled and no box open.
    void check_usable() const;

private:
    void click_closing_stray_boxes(QPushButton* button);

    velkaro::app::DuplicateFileCleaner window_;
};
