// Cleaning runs through the real window: the missing-report box, the states the buttons
// go through, a whole scan-then-clean, a report that cannot be read, the run on its own
// thread with the window still alive, closing the window during a run, and the undo.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTest>
#include <QTextEdit>

#include <atomic>

#include "app/DuplicateFileCleaner.h"
#include "platform/WorkingFolderLock.h"
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowScan.h"
#include "tests/support/QtFiles.h"

using velkaro::app::DuplicateFileCleaner;
using velkaro::app::ScannerSignals;
using velkaro::test::write_file;

namespace {

// A click on the clean button, then the wait until the run on its own thread has ended
// and given the scan button back.
void clean(DuplicateFileCleaner& window)
{
    window.clean_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.scan_btn->isEnabled(), 30000);
}

QByteArray content(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

class CleanTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void missing_report_shows_the_box_and_changes_nothing();
    void scan_then_clean();
    void report_without_duplicates();
    void unreadable_report_keeps_everything();
    void another_run_in_the_working_folder_is_refused();
    void the_run_leaves_the_gui_thread_free();
    void closing_during_a_run_stops_after_the_move_under_way();
    void undo_restores_the_run_and_is_then_disabled();

private:
    QString report() const { return QDir(work_.path()).filePath("qv.xlsx"); }
    QString bak() const { return QDir(work_.path()).filePath("bak"); }
    // Every group's backups go into bak() instead of the bak at the drive's root.
    velkaro::clean::BackupFolderFor own_bak() const
    {
        return [bak = bak().toStdString()](const std::string&) { return bak; };
    }

    QTemporaryDir work_;  // working directory and backup root
};

void CleanTest::init()
{
    QVERIFY(QDir::setCurrent(work_.path()));
    QFile::remove(report());
    QDir(bak()).removeRecursively();
    for (const QString& journal : QDir(work_.path()).entryList({"velkaro-moves-*.jsonl"}, QDir::Files)) {
        QFile::remove(QDir(work_.path()).filePath(journal));
    }
}

void CleanTest::missing_report_shows_the_box_and_changes_nothing()
{
    DuplicateFileCleaner window;
    window.set_backup_folder_for_tests(own_bak());
    window.show();
    window.clean_btn->setVisible(true);
    window.status_label->setText("扫描完成，准备进行去重操作。");
    window.log_area->setPlainText("earlier\n");

    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool buttons_disabled_meanwhile = false;
    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return false;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons_disabled_meanwhile = !window.clean_btn->isEnabled() && !window.scan_btn->isEnabled();
        box->accept();
        return true;
    });
    window.clean_btn->click();

    QVERIFY(driver.handled());
    QCOMPARE(title, QString("错误提示"));
    QCOMPARE(text, QString("找不到 qv.xlsx 文件！"));
    QCOMPARE(icon, QMessageBox::Critical);
    QVERIFY(buttons_disabled_meanwhile);
    QVERIFY(window.clean_btn->isEnabled());
    QVERIFY(window.scan_btn->isEnabled());
    QCOMPARE(window.log_area->toPlainText(), QString("earlier\n"));
    QCOMPARE(window.status_label->text(), QString("扫描完成，准备进行去重操作。"));
    QVERIFY(!QFileInfo::exists(bak()));
}

void CleanTest::scan_then_clean()
{
    QTemporaryDir tree;
    const QString root = tree.path();
    write_file(root + "/a.txt", "same");
    write_file(root + "/x/a.txt", "same");
    write_file(root + "/longer/a.txt", "same");
    write_file(root + "/unique.txt", "unique");

    DuplicateFileCleaner window;
    window.set_backup_folder_for_tests(own_bak());
    window.show();
    scan(window, root);
    clean(window);

    // The shortest path stays; the others take a.txt and a_1.txt in the backup folder.
    QVERIFY(QFile::exists(root + "/a.txt"));
    QVERIFY(!QFile::exists(root + "/x/a.txt"));
    QVERIFY(!QFile::exists(root + "/longer/a.txt"));
    QVERIFY(QFile::exists(root + "/unique.txt"));
    QVERIFY(QFile::exists(bak() + "/a.txt"));
    QVERIFY(QFile::exists(bak() + "/a_1.txt"));
    QVERIFY(!QFile::exists(report()));

    const QString log = window.log_area->toPlainText();
    const QString expected_tail = "[温馨提示] 开始执行自动清除...\n"
                                  "[温馨提示] 创建备份目录: "
                                  + bak()
                                  + "\n"
                                    "[温馨提示] '"
                                  + root + "/x/a.txt' -> '" + bak()
                                  + "/a.txt'\n"
                                    "[温馨提示] '"
                                  + root + "/longer/a.txt' -> '" + bak()
                                  + "/a_1.txt'\n"
                                    "[温馨提示] 已删除临时文件 qv.xlsx\n"
                                    "\n[温馨提示] 清理工作结束。共处理 2 个重复文件。\n";
    QVERIFY2(log.endsWith(expected_tail), qPrintable(log));
    QVERIFY(log.contains("[温馨提示] 扫描完毕，点击'自动清除'开始去重。\n[温馨提示] 开始执行自动清除"));
    QCOMPARE(window.status_label->text(), QString("清理已结束"));
    QCOMPARE(window.clean_btn->text(), QString("清理已结束"));
    QVERIFY(window.clean_btn->isVisible());
    QVERIFY(!window.clean_btn->isEnabled());
    QVERIFY(window.scan_btn->isEnabled());

    // A scan after a cleaning run: the finished button stays as it was until the scan ends.
    window.folder_path = root;
    window.start_scanning();
    QCOMPARE(window.clean_btn->text(), QString("清理已结束"));
    QVERIFY(window.clean_btn->isVisible());
    QVERIFY(!window.clean_btn->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(window.scan_btn->isEnabled(), 30000);
    QCOMPARE(window.clean_btn->text(), QString("自动清除"));
    QVERIFY(window.clean_btn->isEnabled());
}

void CleanTest::report_without_duplicates()
{
    QTemporaryDir tree;
    write_file(tree.path() + "/one.txt", "1");
    write_file(tree.path() + "/two.txt", "2");

    DuplicateFileCleaner window;
    window.set_backup_folder_for_tests(own_bak());
    window.show();
    scan(window, tree.path());
    const QString scan_log = window.log_area->toPlainText();

    QStringList statuses;
    connect(window.signals, &ScannerSignals::update_status, [&](const QString& status) { statuses << status; });
    clean(window);

    QCOMPARE(window.log_area->toPlainText().mid(scan_log.size()),
             QString("[温馨提示] 开始执行自动清除...\n"
                     "[温馨提示] 已删除临时文件 qv.xlsx\n"
                     "\n[温馨提示] 清理工作结束。共处理 0 个重复文件。\n"));
    QCOMPARE(statuses, (QStringList{"正在处理重复文件... 0/0", "清理已结束"}));
    QVERIFY(!QFileInfo::exists(bak()));
    QVERIFY(!QFile::exists(report()));
}

void CleanTest::unreadable_report_keeps_everything()
{
    write_file(report(), "this is not a workbook");
    DuplicateFileCleaner window;
    window.set_backup_folder_for_tests(own_bak());
    window.show();
    window.clean_btn->setVisible(true);
    clean(window);

    const QStringList lines = window.log_area->toPlainText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QString("[温馨提示] 开始执行自动清除..."));
    QVERIFY(lines[1].startsWith("[错误提醒] qv.xlsx 无法读取: "));
    QCOMPARE(window.status_label->text(), QString("清理未能开始"));
    QVERIFY(window.clean_btn->isEnabled());
    QVERIFY(window.scan_btn->isEnabled());
    QCOMPARE(window.clean_btn->text(), QString("自动清除"));
    QVERIFY(QFile::exists(report()));
    QVERIFY(!QFileInfo::exists(bak()));
}

// Another Velkaro holds the working folder: neither a cleaning run nor a scan starts, the
// log says why, and once the folder is free again the window cleans as usual.
void CleanTest::another_run_in_the_working_folder_is_refused()
{
    QTemporaryDir tree;
    write_file(tree.path() + "/a.txt", "same");
    write_file(tree.path() + "/b/a.txt", "same");
    DuplicateFileCleaner window;
    window.set_backup_folder_for_tests(own_bak());
    window.show();
    scan(window, tree.path());
    const auto report_content = [this] {
        QFile file(report());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray report_before = report_content();
    QVERIFY(!report_before.isEmpty());

    const QString busy = "[错误提醒] 另一个 Velkaro 正在此工作目录中检索或清理，请稍后再试\n";
    {
        auto other = velkaro::platform::WorkingFolderLock::take(QDir::currentPath().toStdString());
        QVERIFY(other.has_value());
        QString log = window.log_area->toPlainText();
        window.clean_btn->click();
        QCOMPARE(window.log_area->toPlainText(), log + busy);
        QCOMPARE(window.status_label->text(), QString("清理未能开始"));
        QVERIFY(window.clean_btn->isEnabled());
        QVERIFY(window.scan_btn->isEnabled());
        QVERIFY(QFile::exists(tree.path() + "/b/a.txt"));
        QCOMPARE(report_content(), report_before);

        log = window.log_area->toPlainText();
        window.scan_btn->click();
        QCOMPARE(window.log_area->toPlainText(), log + busy);
        QVERIFY(window.scan_btn->isEnabled());
        QCOMPARE(report_content(), report_before);
    }

    clean(window);
    QVERIFY(!QFile::exists(tree.path() + "/b/a.txt"));
    QCOMPARE(window.clean_btn->text(), QString("清理已结束"));
}

// A long run: every move waits on the run's thread, while a timer on the GUI thread keeps
// firing and finds the buttons as a run leaves them; the texts arrive whole and in order.
void CleanTest::the_run_leaves_the_gui_thread_free()
{
    QTemporaryDir tree;
    const QString root = tree.path();
    write_file(root + "/a.txt", "same");
    const int copies = 6;
    // Folders 1, 22, 333, ...: longer paths move later, so the order of the moves is known.
    const auto copy = [&root](int i) { return root + "/" + QString::number(i).repeated(i) + "/a.txt"; };
    for (int i = 1; i <= copies; ++i) write_file(copy(i), "same");
    DuplicateFileCleaner window;
    window.set_backup_folder_for_tests(own_bak());
    window.show();
    scan(window, root);
    const int scan_log_size = window.log_area->toPlainText().size();

    QThread* const gui_thread = QThread::currentThread();
    std::atomic<int> moves_off_the_gui_thread{0};
    window.set_before_move_for_tests([&](const std::string&) {
        if (QThread::currentThread() != gui_thread) ++moves_off_the_gui_thread;
        QThread::msleep(80);
    });
    QStringList statuses;
    connect(window.signals, &ScannerSignals::update_status, [&](const QString& status) { statuses << status; });
    int ticks = 0;
    bool buttons_held = true;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (window.scan_btn->isEnabled()) return;  // the run has ended
        buttons_held = buttons_held && !window.clean_btn->isEnabled() && window.select_btn->isEnabled();
    });
    timer.start(10);

    window.clean_btn->click();
    QVERIFY(!window.scan_btn->isEnabled());
    QVERIFY(!window.clean_btn->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(window.scan_btn->isEnabled(), 30000);
    timer.stop();

    QCOMPARE(moves_off_the_gui_thread.load(), copies);
    // Six moves of 80 ms each: a GUI thread held by the run would see none of these.
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    QVERIFY(buttons_held);
    QString expected = "[温馨提示] 开始执行自动清除...\n[温馨提示] 创建备份目录: " + bak() + "\n";
    QStringList expected_statuses{QString("正在处理重复文件... 0/%1").arg(copies)};
    for (int i = 1; i <= copies; ++i) {
        const QString dest = bak() + (i == 1 ? QString("/a.txt") : QString("/a_%1.txt").arg(i - 1));
        expected += "[温馨提示] '" + copy(i) + "' -> '" + dest + "'\n";
        expected_statuses << QString("正在处理重复文件... %1/%2").arg(i).arg(copies);
    }
    expected += "[温馨提示] 已删除临时文件 qv.xlsx\n\n[温馨提示] 清理工作结束。共处理 6 个重复文件。\n";
    expected_statuses << "清理已结束";
    QCOMPARE(window.log_area->toPlainText().mid(scan_log_size), expected);
    QCOMPARE(statuses, expected_statuses);
    QCOMPARE(window.status_label->text(), QString("清理已结束"));
    QCOMPARE(window.progress_bar->maximum(), copies);
    QCOMPARE(window.progress_bar->value(), copies);
    QCOMPARE(window.clean_btn->text(), QString("清理已结束"));
    QVERIFY(!window.clean_btn->isEnabled());

    // The undo is offered while its journal is there, and goes with it.
    QVERIFY(window.undo_btn->isEnabled());
    const QStringList journals = QDir(work_.path()).entryList({"velkaro-moves-*.jsonl"}, QDir::Files);
    QCOMPARE(journals.size(), 1);
    QVERIFY(QFile::remove(QDir(work_.path()).filePath(journals[0])));
    QTRY_VERIFY(!window.undo_btn->isEnabled());
    QVERIFY(window.undo_btn->isVisible());
}

// The window is closed while a file is on its way: that move ends, with its journal line,
// the run moves nothing after it and keeps the report, and then the window goes.
void CleanTest::closing_during_a_run_stops_after_the_move_under_way()
{
    QTemporaryDir tree;
    const QString root = tree.path();
    write_file(root + "/a.txt", "same");
    for (const char* folder : {"1", "22", "333"}) write_file(root + "/" + folder + "/a.txt", "same");
    DuplicateFileCleaner window;
    window.set_backup_folder_for_tests(own_bak());
    window.show();
    scan(window, root);

    bool accepted_at_once = true;
    window.set_before_move_for_tests([&](const std::string& src) {
        if (src != (root + "/1/a.txt").toStdString()) return;
        // As the close box would, while the run's thread stands between comparison and move.
        // Called by name, so that no object of this thread's making crosses to the GUI thread
        // through Qt's event queue, a handover ThreadSanitizer cannot follow.
        QMetaObject::invokeMethod(&window, "close", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, accepted_at_once));
    });
    window.clean_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 30000);

    QVERIFY(!accepted_at_once);
    QVERIFY(!QFile::exists(root + "/1/a.txt"));
    QCOMPARE(content(bak() + "/a.txt"), QByteArray("same"));
    QVERIFY(QFile::exists(root + "/22/a.txt"));
    QVERIFY(QFile::exists(root + "/333/a.txt"));
    QVERIFY(QFile::exists(report()));
    const QStringList journals = QDir(work_.path()).entryList({"velkaro-moves-*.jsonl"}, QDir::Files);
    QCOMPARE(journals.size(), 1);
    QCOMPARE(content(QDir(work_.path()).filePath(journals[0])).count('\n'), 1);
    const QString log = window.log_area->toPlainText();
    QVERIFY2(log.contains("[温馨提示] 窗口关闭中：当前文件移动完成后停止清理\n"), qPrintable(log));
    QVERIFY2(log.endsWith("[温馨提示] '" + root + "/1/a.txt' -> '" + bak()
                          + "/a.txt'\n"
                            "[温馨提示] 清理已按要求停止，其余 2 个重复文件保留在原处\n"
                            "[温馨提示] 清理未能完成，保留 qv.xlsx\n"
                            "\n[温馨提示] 清理工作结束。共处理 1 个重复文件。\n"),
             qPrintable(log));
}

// The undo button: offered once a run has moved something, held during scans and cleans,
// asking first and naming the number of files; the restore puts every file back byte for
// byte with its time, and the button is then disabled, so a second press does nothing.
void CleanTest::undo_restores_the_run_and_is_then_disabled()
{
    QTemporaryDir tree;
    const QString root = tree.path();
    write_file(root + "/a.bin", QByteArray("\x00\x01\xfe\xff same", 10));
    write_file(root + "/x/a.bin", QByteArray("\x00\x01\xfe\xff same", 10));
    write_file(root + "/照片/a.bin", QByteArray("\x00\x01\xfe\xff same", 10));
    const QDateTime old_time = QDateTime::fromString("2019-03-03T03:03:03", Qt::ISODate);
    {
        QFile file(root + "/照片/a.bin");
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old_time, QFileDevice::FileModificationTime));
    }
    DuplicateFileCleaner window;
    window.set_backup_folder_for_tests(own_bak());
    window.show();
    QVERIFY(!window.undo_btn->isVisible());
    scan(window, root);
    QVERIFY(!window.undo_btn->isVisible());
    clean(window);
    QVERIFY(!QFile::exists(root + "/x/a.bin"));
    QVERIFY(!QFile::exists(root + "/照片/a.bin"));
    QVERIFY(window.undo_btn->isVisible());
    QVERIFY(window.undo_btn->isEnabled());
    QCOMPARE(window.undo_btn->text(), QString("撤销清理"));

    // Held while a scan runs, offered again after it.
    window.folder_path = root;
    window.start_scanning();
    QVERIFY(!window.undo_btn->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(window.scan_btn->isEnabled(), 30000);
    QVERIFY(window.undo_btn->isEnabled());

    const auto answer_with = [](QMessageBox::StandardButton button, QString& text) {
        return [button, &text](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box || box->windowTitle() != "撤销清理") return false;
            text = box->text();
            box->button(button)->click();
            return true;
        };
    };
    QString question;
    {
        ModalDriver no(answer_with(QMessageBox::No, question));
        window.undo_btn->click();
        QVERIFY(no.handled());
    }
    QCOMPARE(question, QString("确定要撤销上次清理吗？\n2 个文件将从备份目录移回原处。"));
    QVERIFY(!QFile::exists(root + "/x/a.bin"));
    QVERIFY(window.undo_btn->isEnabled());

    const QString log_before = window.log_area->toPlainText();
    {
        ModalDriver yes(answer_with(QMessageBox::Yes, question));
        window.undo_btn->click();
        QVERIFY(yes.handled());
    }
    QVERIFY(!window.undo_btn->isEnabled());
    QVERIFY(!window.scan_btn->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(window.scan_btn->isEnabled(), 30000);

    const QByteArray same("\x00\x01\xfe\xff same", 10);
    QCOMPARE(content(root + "/x/a.bin"), same);
    QCOMPARE(content(root + "/照片/a.bin"), same);
    QCOMPARE(QFileInfo(root + "/照片/a.bin").lastModified(), old_time);
    QCOMPARE(content(root + "/a.bin"), same);
    QCOMPARE(QDir(bak()).entryList(QDir::Files), QStringList());
    const QString restore_log = window.log_area->toPlainText().mid(log_before.size());
    QVERIFY2(restore_log.startsWith("[温馨提示] 开始恢复: "), qPrintable(restore_log));
    QCOMPARE(restore_log.count("[温馨提示] 已恢复 '"), 2);
    QVERIFY2(restore_log.endsWith("\n[温馨提示] 恢复结束。共恢复 2 个文件，0 个未恢复。\n"), qPrintable(restore_log));
    QCOMPARE(window.status_label->text(), QString("恢复已结束"));
    QVERIFY(window.undo_btn->isVisible());
    QVERIFY(!window.undo_btn->isEnabled());

    // A second press, were it to reach the slot, asks nothing and changes nothing.
    const QString log_after = window.log_area->toPlainText();
    ModalDriver none([](QWidget*) { return true; });
    window.undo_cleaning();
    QTest::qWait(50);
    QVERIFY(!none.handled());
    QCOMPARE(window.log_area->toPlainText(), log_after);
    QCOMPARE(content(root + "/x/a.bin"), same);
}

QTEST_MAIN(CleanTest)
#include "CleanTest.moc"
