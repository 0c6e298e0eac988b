/*
 * Drives the window through its own buttons and reads the outcome back from its log area. scan()
 * and clean() share one path: check that the button is enabled, click it with a handler ready for
 * modal boxes, then run the event loop until the scan button is enabled again. Failures go to Qt
 * Test and do not throw, so a caller has to ask whether the last step failed before it goes on.
 */
#include "DrillWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include "tests/app/ModalDriver.h"

DrillWindow::DrillWindow(const QString& bak_folder)
{
    window_.set_backup_folder_for_tests([bak = bak_folder.toStdString()](const std::string&) { return bak; });
    window_.show();
}

void DrillWindow::click_closing_stray_boxes(QPushButton* button)
{
    QString stray;
    // The handler stands ready before the click, since a box run with exec() would keep click()
    // from returning.
    ModalDriver driver([&stray](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        stray = box ? box->windowTitle() + ": " + box->text() : modal->metaObject()->className();
        modal->close();
        return true;
    });
    button->click();
    QVERIFY2(stray.isEmpty(), qPrintable("an unexpected modal box: " + stray));
}

void DrillWindow::scan(const QString& folder)
{
    QVERIFY2(window_.scan_btn->isEnabled(), "the scan button is disabled");
    window_.folder_path = folder;
    click_closing_stray_boxes(window_.scan_btn);
    // A failed QVERIFY2 returns from the helper alone; without this check the wait below would
    // still run.
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(window_.scan_btn->isEnabled(), scan_timeout_ms);
}

void DrillWindow::clean()
{
    QVERIFY2(window_.clean_btn->isEnabled(), "the clean button is disabled");
    click_closing_stray_boxes(window_.clean_btn);
    if (QTest::currentTestFailed()) return;
    // The run has its own thread; it has ended when the scan button is back.
    QTRY_VERIFY_WITH_TIMEOUT(window_.scan_btn->isEnabled(), scan_timeout_ms);
}

QString DrillWindow::log() const
{
    return window_.log_area->toPlainText();
}

QStringList DrillWindow::failure_lines() const
{
    QStringList lines;
    for (const QString& line : log().split('\n')) {
        if (line.startsWith("[ERROR] ") || line.startsWith("[错误提醒] ")) lines << line;
    }
    return lines;
}

void DrillWindow::check_usable() const
{
    QVERIFY(window_.scan_btn->isEnabled());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}
