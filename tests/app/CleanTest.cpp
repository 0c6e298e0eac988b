// Cleaning runs through the real window: the missing-report box, the states the buttons
// go through, a whole scan-then-clean, and a report that cannot be read.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include "app/DuplicateFileCleaner.h"
#include "platform/WorkingFolderLock.h"
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowScan.h"
#include "tests/support/QtFiles.h"

using velkaro::app::DuplicateFileCleaner;
using velkaro::app::ScannerSignals;
using velkaro::test::write_file;

class CleanTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void missing_report_shows_the_box_and_changes_nothing();
    void scan_then_clean();
    void report_without_duplicates();
    void unreadable_report_keeps_everything();
    void another_run_in_the_working_folder_is_refused();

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
    window.clean_btn->click();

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
                                  "[温馨提示] 创建备份目录: " + bak() + "\n"
                                  "[温馨提示] '" + root + "/x/a.txt' -> '" + bak() + "/a.txt'\n"
                                  "[温馨提示] '" + root + "/longer/a.txt' -> '" + bak() + "/a_1.txt'\n"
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
    window.clean_btn->click();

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
    window.clean_btn->click();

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

    window.clean_btn->click();
    QVERIFY(!QFile::exists(tree.path() + "/b/a.txt"));
    QCOMPARE(window.clean_btn->text(), QString("清理已结束"));
}

QTEST_MAIN(CleanTest)
#include "CleanTest.moc"
