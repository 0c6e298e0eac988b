#pragma once

#include <QPushButton>
#include <QString>
#include <QTest>

#include "app/DuplicateFileCleaner.h"

// A whole scan through the window: the folder chosen and the scan started as the buttons
// would, then the wait until the scan button comes back.
inline void scan(velkaro::app::DuplicateFileCleaner& window, const QString& folder)
{
    window.folder_path = folder;
    window.start_scanning();
    QTRY_VERIFY_WITH_TIMEOUT(window.scan_btn->isEnabled(), 30000);
}
