// The window's construction, the folder chooser, the bridge and the log, driven on the
// real window class.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>
#include <functional>
#include <thread>
#include <vector>

#include "app/DuplicateFileCleaner.h"
#include "app/ReviewView.h"
#include "app/ScanMessageRelay.h"
#include "tests/app/ModalDriver.h"

using velkaro::app::DuplicateFileCleaner;
using velkaro::app::ScanMessageRelay;
using velkaro::app::ScannerSignals;

class WindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initial_window_data();
    void initial_window();
    void rows_are_in_order();
    void chooser_accepted_keeps_folder_and_changes_nothing_else();
    void chooser_cancelled_changes_nothing();
    void messages_from_threads_arrive_in_order_on_gui_thread();
    void gui_thread_emit_lands_at_once();
    void scan_finished_state();
    void log_inserts_at_cursor_without_line_break();
    void count_and_status_slots();
    void burst_of_counts_ends_on_the_last();
    void relay_sends_every_count_in_order_between_texts();
};

void WindowTest::initial_window_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("select_btn") << "select_btn"
                                << "选择文件夹" << true << true;
    QTest::newRow("path_label") << "path_label"
                                << "未选择任何文件夹" << true << true;
    QTest::newRow("cache_check") << "cache_check"
                                 << "使用指纹缓存" << true << true;
    QTest::newRow("scan_btn") << "scan_btn"
                              << "开始检索" << true << true;
    QTest::newRow("status_label") << "status_label"
                                  << "等待开始..." << true << true;
    QTest::newRow("log_area") << "log_area"
                              << "" << true << true;
    QTest::newRow("progress_bar") << "progress_bar"
                                  << "0%" << true << true;
    QTest::newRow("clean_btn") << "clean_btn"
                               << "自动清除" << false << true;
    QTest::newRow("undo_btn") << "undo_btn"
                              << "撤销清理" << false << true;
}

static QWidget* widget_named(DuplicateFileCleaner& window, const QString& name)
{
    const std::vector<std::pair<QString, QWidget*>> widgets{
        {"select_btn", window.select_btn},   {"path_label", window.path_label},     {"scan_btn", window.scan_btn},
        {"cache_check", window.cache_check}, {"status_label", window.status_label}, {"log_area", window.log_area},
        {"clean_btn", window.clean_btn},     {"progress_bar", window.progress_bar}, {"undo_btn", window.undo_btn}};
    for (const auto& [widget_name, widget] : widgets) {
        if (widget_name == name) return widget;
    }
    return nullptr;
}

static QString caption_of(QWidget* widget)
{
    if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
    if (auto* box = qobject_cast<QCheckBox*>(widget)) return box->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* edit = qobject_cast<QTextEdit*>(widget)) return edit->toPlainText();
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) return bar->text();
    return {};
}

void WindowTest::initial_window()
{
    QFETCH(QString, widget);
    QFETCH(QString, caption);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);

    DuplicateFileCleaner window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QString("Velkaro"));
    QCOMPARE(window.geometry(), QRect(100, 100, 800, 600));
    QVERIFY(window.parentWidget() == nullptr);
    QVERIFY(window.folder_path.isEmpty());
    QVERIFY(window.log_area->isReadOnly());

    QWidget* subject = widget_named(window, widget);
    QVERIFY(subject);
    // The log is a tab of its own, beside the review of the plan; the rest stand in the window.
    if (subject == window.log_area) {
        QCOMPARE(window.result_tabs->currentWidget(), subject);
        QVERIFY(window.isAncestorOf(subject));
    } else {
        QCOMPARE(subject->parentWidget(), static_cast<QWidget*>(&window));
    }
    QCOMPARE(caption_of(subject), caption);
    QCOMPARE(subject->isVisible(), visible);
    QCOMPARE(subject->isEnabled(), enabled);
}

void WindowTest::rows_are_in_order()
{
    DuplicateFileCleaner window;
    auto* layout = qobject_cast<QVBoxLayout*>(window.layout());
    QVERIFY(layout);
    QCOMPARE(layout->count(), 7);
    auto* folder_row = qobject_cast<QHBoxLayout*>(layout->itemAt(0)->layout());
    QVERIFY(folder_row);
    QCOMPARE(folder_row->count(), 3);
    QCOMPARE(folder_row->itemAt(0)->widget(), static_cast<QWidget*>(window.select_btn));
    QCOMPARE(folder_row->itemAt(1)->widget(), static_cast<QWidget*>(window.path_label));
    QCOMPARE(folder_row->itemAt(2)->widget(), static_cast<QWidget*>(window.cache_check));
    QCOMPARE(layout->itemAt(1)->widget(), static_cast<QWidget*>(window.scan_btn));
    QCOMPARE(layout->itemAt(2)->widget(), static_cast<QWidget*>(window.status_label));
    QCOMPARE(layout->itemAt(3)->widget(), static_cast<QWidget*>(window.progress_bar));
    QCOMPARE(layout->itemAt(4)->widget(), static_cast<QWidget*>(window.result_tabs));
    QCOMPARE(window.result_tabs->count(), 2);
    QCOMPARE(window.result_tabs->widget(0), static_cast<QWidget*>(window.review_view));
    QCOMPARE(window.result_tabs->tabText(0), QString("检索结果"));
    QCOMPARE(window.result_tabs->widget(1), static_cast<QWidget*>(window.log_area));
    QCOMPARE(window.result_tabs->tabText(1), QString("日志"));
    QCOMPARE(layout->itemAt(5)->widget(), static_cast<QWidget*>(window.clean_btn));
    QCOMPARE(layout->itemAt(6)->widget(), static_cast<QWidget*>(window.undo_btn));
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
        dialog->setDirectory(root.path());
        dialog->selectFile(chosen);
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

void WindowTest::messages_from_threads_arrive_in_order_on_gui_thread()
{
    DuplicateFileCleaner window;
    constexpr int kThreads = 4;
    constexpr int kMessages = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&window, t] {
            for (int m = 0; m < kMessages; ++m) {
                Q_EMIT window.signals->log_message(QString("t%1-%2\n").arg(t).arg(m));
            }
        });
    }
    for (auto& thread : threads) thread.join();

    // Nothing lands while the GUI thread has not returned to its event loop.
    QVERIFY(window.log_area->toPlainText().isEmpty());
    QCoreApplication::processEvents();

    const QStringList lines = window.log_area->toPlainText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), kThreads * kMessages);
    std::vector<int> next(kThreads, 0);
    for (const QString& line : lines) {
        const QStringList parts = line.mid(1).split('-');
        const int thread = parts[0].toInt();
        QCOMPARE(parts[1].toInt(), next[thread]);
        ++next[thread];
    }
}

void WindowTest::gui_thread_emit_lands_at_once()
{
    DuplicateFileCleaner window;
    Q_EMIT window.signals->log_message("[温馨提示] 一\n");
    QCOMPARE(window.log_area->toPlainText(), QString("[温馨提示] 一\n"));
    Q_EMIT window.signals->update_status("清理已结束");
    QCOMPARE(window.status_label->text(), QString("清理已结束"));
}

void WindowTest::scan_finished_state()
{
    QTemporaryDir cwd;
    QVERIFY(QDir::setCurrent(cwd.path()));
    DuplicateFileCleaner window;
    window.show();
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
    QCOMPARE(window.log_area->toPlainText(), QString("abcd"));

    QTextCursor cursor = window.log_area->textCursor();
    cursor.setPosition(1);
    cursor.setPosition(3, QTextCursor::KeepAnchor);  // "bc" selected, as a user's drag would
    window.log_area->setTextCursor(cursor);
    window.append_log("X");
    QCOMPARE(window.log_area->toPlainText(), QString("aXd"));
}

void WindowTest::count_and_status_slots()
{
    DuplicateFileCleaner window;
    window.update_scan_label(1234567);
    QCOMPARE(window.status_label->text(), QString("已完成扫描: 1234567 个文件"));
    window.update_status_label("正在处理重复文件... 3/7");
    QCOMPARE(window.status_label->text(), QString("正在处理重复文件... 3/7"));
}

// Counts come far faster than anyone can read them: the line shows the first at once and
// then the latest at display rate, ending on the last; a status text set meanwhile is
// never covered by a count that was still waiting.
void WindowTest::burst_of_counts_ends_on_the_last()
{
    DuplicateFileCleaner window;
    for (int count = 1; count <= 1000; ++count) window.update_scan_label(count);
    QCOMPARE(window.status_label->text(), QString("已完成扫描: 1 个文件"));
    QTRY_COMPARE(window.status_label->text(), QString("已完成扫描: 1000 个文件"));

    window.update_scan_label(1001);
    window.update_scan_label(1002);
    window.update_status_label("正在处理重复文件... 0/3");
    QTest::qWait(100);
    QCOMPARE(window.status_label->text(), QString("正在处理重复文件... 0/3"));
}

// The relay keeps a run of counts as one message: what reaches the bridge is still every
// count, in order, with the texts sent between them in their places.
void WindowTest::relay_sends_every_count_in_order_between_texts()
{
    ScannerSignals signals;
    ScanMessageRelay relay(&signals, nullptr);
    QStringList received;
    QObject::connect(&signals, &ScannerSignals::update_count, [&](int count) { received << QString::number(count); });
    QObject::connect(&signals, &ScannerSignals::log_message, [&](const QString& text) { received << text; });
    QObject::connect(&signals, &ScannerSignals::update_status, [&](const QString& text) { received << text; });

    std::thread sender([&relay] {
        for (int count = 1; count <= 3; ++count) relay.send_count(count);
        relay.send_log("line");
        relay.send_count(4);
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

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
