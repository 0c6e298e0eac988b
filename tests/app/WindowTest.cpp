// The window before a scan, the folder chooser, the relay to the window and the log, driven
// on the real window class.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <climits>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "app/DuplicateFileCleaner.h"
#include "app/ScanMessageRelay.h"
#include "tests/app/ModalDriver.h"

using velkaro::app::DuplicateFileCleaner;
using velkaro::app::ScanMessageRelay;
using velkaro::app::ScannerSignals;

// Qt Test runs each private slot as a test of its own. The class has no fields, so nothing passes
// from one test to the next through it; a new test builds the window or relay it needs as a local
// object.
class WindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void before_a_folder_is_chosen();
    void chooser_accepted_keeps_folder_and_changes_nothing_else();
    void chooser_cancelled_changes_nothing();
    void lines_from_threads_reach_the_log_in_order();
    void scan_finished_state();
    void log_inserts_at_cursor_without_line_break();
    void count_and_status_reach_the_status_line();
    void burst_of_counts_ends_on_the_last();
    void relay_sends_every_count_in_order_between_texts();
};

// The relay the window made for itself: the road the scan's threads and the cleaning run
// take to reach its widgets.
static ScanMessageRelay* relay_of(DuplicateFileCleaner& window)
{
    // findChild searches the window's object tree by type, so this works only while the relay is a
    // QObject descendant of the window. The pointer is borrowed: the window must outlive every use
    // of it, threads included.
    auto* relay = window.findChild<ScanMessageRelay*>();
    // QVERIFY returns without a value and so cannot stand in a function that returns a pointer.
    // qFatal ends the process instead, which is why callers use the result without a null check.
    if (relay == nullptr) qFatal("the window has no message relay");
    return relay;
}

void WindowTest::before_a_folder_is_chosen()
{
    DuplicateFileCleaner window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(window.folder_path.isEmpty());
    QCOMPARE(window.path_label->text(), QString("未选择任何文件夹"));
    QCOMPARE(window.status_label->text(), QString("等待开始..."));
    QVERIFY(window.log_area->toPlainText().isEmpty());
    QVERIFY(window.log_area->isReadOnly());
    const std::pair<const char*, QWidget*> offered[]{
        {"select_btn", window.select_btn},   {"path_label", window.path_label},
        {"cache_check", window.cache_check}, {"same_size_check", window.same_size_check},
        {"scan_btn", window.scan_btn},       {"status_label", window.status_label},
        {"log_area", window.log_area},       {"progress_bar", window.progress_bar}};
    for (const auto& [name, widget] : offered) {
        QVERIFY2(widget->isVisible(), name);
        QVERIFY2(widget->isEnabled(), name);
    }
    // Nothing to clean or undo yet.
    QVERIFY(!window.clean_btn->isVisible());
    QVERIFY(!window.undo_btn->isVisible());
}

void WindowTest::chooser_accepted_keeps_folder_and_changes_nothing_else()
{
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("照片 2024"));
    const QString chosen = QDir(root.path()).filePath("照片 2024");

    DuplicateFileCleaner window;
    window.show();
    QString caption;
    ModalDriver driver([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) return false;
        caption = dialog->windowTitle();
        // The folder itself, as the current one with nothing selected in it: a selection
        // made at once can be dropped when the dialog's listing of the folder comes in from
        // its own thread, and the folder above would then be taken.
        dialog->setDirectory(chosen);
        static_cast<QDialog*>(dialog)->accept();
        return true;
    });
    window.select_btn->click();

    QVERIFY(driver.handled());
    QCOMPARE(caption, QString("请选择要扫描的目录"));
    QCOMPARE(window.folder_path, chosen);
    QCOMPARE(window.path_label->text(), chosen);
    QCOMPARE(window.status_label->text(), QString("等待开始..."));
    QVERIFY(window.log_area->toPlainText().isEmpty());
    QVERIFY(window.scan_btn->isEnabled());
    QVERIFY(!window.clean_btn->isVisible());
}

void WindowTest::chooser_cancelled_changes_nothing()
{
    DuplicateFileCleaner window;
    window.show();
    ModalDriver driver([](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) return false;
        dialog->reject();
        return true;
    });
    window.select_btn->click();

    QVERIFY(driver.handled());
    QVERIFY(window.folder_path.isEmpty());
    QCOMPARE(window.path_label->text(), QString("未选择任何文件夹"));
}

void WindowTest::lines_from_threads_reach_the_log_in_order()
{
    DuplicateFileCleaner window;
    ScanMessageRelay* relay = relay_of(window);
    constexpr int kThreads = 4;
    constexpr int kMessages = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. Each line
        // carries its thread and its number there: the eighteenth line of thread 2 is "t2-17".
        threads.emplace_back([relay, t] {
            for (int m = 0; m < kMessages; ++m) relay->send_log(QString("t%1-%2\n").arg(t).arg(m));
        });
    }
    // Joining first means all 800 log lines are sent before the status. It also keeps the GUI
    // thread out of its event loop, which the two checks after it rely on.
    for (auto& thread : threads) thread.join();
    relay->send_status("清理已结束");

    // Nothing lands while the GUI thread has not returned to its event loop.
    QVERIFY(window.log_area->toPlainText().isEmpty());
    QCOMPARE(window.status_label->text(), QString("等待开始..."));
    // A single pass must deliver everything queued so far; the checks below do not wait any
    // longer.
    QCoreApplication::processEvents();

    // Each message ends in a line break, so the split leaves an empty piece after the last one.
    // Without SkipEmptyParts the size would be 801 instead of 800.
    const QStringList lines = window.log_area->toPlainText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), kThreads * kMessages);
    // next[t] is the number expected from thread t. Threads may interleave freely: t0-0, t1-0,
    // t0-1 passes, but t0-1 before t0-0 fails, as does a lost or doubled line.
    std::vector<int> next(kThreads, 0);
    for (const QString& line : lines) {
        const QStringList parts = line.mid(1).split('-');
        const int thread = parts[0].toInt();
        QCOMPARE(parts[1].toInt(), next[thread]);
        ++next[thread];
    }
    QCOMPARE(window.status_label->text(), QString("清理已结束"));
}

void WindowTest::scan_finished_state()
{
    QTemporaryDir cwd;
    // The current directory belongs to the whole process and the report goes there, so it is set
    // before the scan starts.
    QVERIFY(QDir::setCurrent(cwd.path()));
    DuplicateFileCleaner window;
    window.show();
    // The buttons are put by hand into the state a finished cleaning leaves, so the checks below
    // show that the scan resets them. With the scan button disabled here, the wait cannot pass on
    // its starting state.
    window.scan_btn->setEnabled(false);
    window.clean_btn->setText("清理已结束");
    window.clean_btn->setEnabled(false);

    // A scan with no files: the real scan_complete path, report written in cwd.
    QVERIFY(QDir(cwd.path()).mkpath("empty"));
    window.folder_path = QDir(cwd.path()).filePath("empty");
    window.start_scanning();
    QTRY_VERIFY(window.scan_btn->isEnabled());

    QCOMPARE(window.status_label->text(), QString("扫描完成，准备进行去重操作。"));
    QVERIFY(window.clean_btn->isVisible());
    QVERIFY(window.clean_btn->isEnabled());
    QCOMPARE(window.clean_btn->text(), QString("自动清除"));
    QVERIFY(window.log_area->toPlainText().endsWith("[温馨提示] 扫描完毕，点击'自动清除'开始去重。\n"));
}

void WindowTest::log_inserts_at_cursor_without_line_break()
{
    DuplicateFileCleaner window;
    window.append_log("ab");
    window.append_log("cd");
    // append_log adds no line break, so callers that want separate lines must send their own "\n".
    QCOMPARE(window.log_area->toPlainText(), QString("abcd"));

    QTextCursor cursor = window.log_area->textCursor();
    cursor.setPosition(1);
    // The first setPosition moves both ends of the selection to 1, and KeepAnchor then moves only
    // the cursor to 3. That covers characters 1 and 2 of "abcd", so inserting "X" replaces them
    // and gives "aXd".
    cursor.setPosition(3, QTextCursor::KeepAnchor);  // "bc" selected, as a user's drag would
    // textCursor() returns a copy, so the selection has no effect on the widget until it is set
    // back.
    window.log_area->setTextCursor(cursor);
    window.append_log("X");
    QCOMPARE(window.log_area->toPlainText(), QString("aXd"));
}

void WindowTest::count_and_status_reach_the_status_line()
{
    DuplicateFileCleaner window;
    ScanMessageRelay* relay = relay_of(window);
    relay->send_count(1234567);
    QTRY_COMPARE(window.status_label->text(), QString("已完成扫描: 1234567 个文件"));
    relay->send_status("正在处理重复文件... 3/7");
    QTRY_COMPARE(window.status_label->text(), QString("正在处理重复文件... 3/7"));
}

// Counts come far faster than anyone can read them: the line shows the first at once and
// then the latest at display rate, ending on the last; a status text set meanwhile is
// never covered by a count that was still waiting.
void WindowTest::burst_of_counts_ends_on_the_last()
{
    DuplicateFileCleaner window;
    // These calls come straight from the GUI thread with no event loop between them, so count 1 is
    // still on the line afterwards and 1000 appears only once QTRY_COMPARE runs events.
    for (int count = 1; count <= 1000; ++count) window.update_scan_label(count);
    QCOMPARE(window.status_label->text(), QString("已完成扫描: 1 个文件"));
    QTRY_COMPARE(window.status_label->text(), QString("已完成扫描: 1000 个文件"));

    window.update_scan_label(1001);
    window.update_scan_label(1002);
    window.update_status_label("正在处理重复文件... 0/3");
    // The wait runs the event loop long enough for a pending 1002 to be shown if the status text
    // had not displaced it.
    QTest::qWait(100);
    QCOMPARE(window.status_label->text(), QString("正在处理重复文件... 0/3"));
}

// The relay keeps a run of counts as one message: what reaches the bridge is still every
// count, in order, with the texts sent between them in their places.
void WindowTest::relay_sends_every_count_in_order_between_texts()
{
    // A variable can be called signals only when Qt's lowercase keyword macros are switched off.
    // It is declared before the relay, so it is destroyed after it.
    ScannerSignals signals;
    ScanMessageRelay relay(&signals, nullptr);
    // All three slots append to one list, so the order between counts and texts is checked too,
    // not just the order within each kind.
    QStringList received;
    QObject::connect(&signals, &ScannerSignals::update_count, [&](int count) { received << QString::number(count); });
    QObject::connect(&signals, &ScannerSignals::log_message, [&](const QString& text) { received << text; });
    QObject::connect(&signals, &ScannerSignals::update_status, [&](const QString& text) { received << text; });

    std::thread sender([&relay] {
        for (int count = 1; count <= 3; ++count) relay.send_count(count);
        relay.send_log("line");
        relay.send_count(4);
        // The values from here on try the edges of a run: a repeat (5, 5), a gap (5 to 7), a
        // restart at 1 after a text, and INT_MAX followed by INT_MIN, where computing "last plus
        // one" would overflow.
        relay.send_count(5);
        relay.send_count(5);
        relay.send_count(7);
        relay.send_status("status");
        relay.send_count(1);
        relay.send_count(2);
        relay.send_count(INT_MAX - 1);
        relay.send_count(INT_MAX);
        relay.send_count(INT_MIN);
    });
    sender.join();
    QCoreApplication::processEvents();

    const QStringList expected{"1",
                               "2",
                               "3",
                               "line",
                               "4",
                               "5",
                               "5",
                               "7",
                               "status",
                               "1",
                               "2",
                               QString::number(INT_MAX - 1),
                               QString::number(INT_MAX),
                               QString::number(INT_MIN)};
    QCOMPARE(received, expected);
}

// This supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
