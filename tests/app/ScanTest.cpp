// Whole scans through the real window: the folder test, the walk, the monitor's counts
// and messages, the report, and what happens when the report cannot be written.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QLabel>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "app/DuplicateFileCleaner.h"
#include "app/ScanController.h"
#include "report/xlsx/read/WorkbookReader.h"
#include "tests/app/ModalDriver.h"
#include "tests/app/WindowScan.h"
#include "tests/support/QtFiles.h"

using velkaro::app::DuplicateFileCleaner;
using velkaro::app::ScannerSignals;
using velkaro::test::write_file;

namespace {

// Files 0..count-1 with distinct contents, plus `fifos` FIFOs, which every scan lists
// as files but cannot fingerprint.
void make_flat_tree(const QString& folder, int count, int fifos = 0)
{
    // Succeeds as well when the folder is already there, so a test may pass the root of its
    // temporary tree itself.
    QDir().mkpath(folder);
    // Each file holds its own number as text, so no two have the same contents, yet f0 to f9 are
    // all one byte long: equal sizes, no duplicates.
    for (int i = 0; i < count; ++i) write_file(folder + QString("/f%1.txt").arg(i), QByteArray::number(i));
    for (int i = 0; i < fifos; ++i) {
        // mkfifo returns 0 on success. A failed QCOMPARE marks the test as failed but returns only
        // from this helper, so the calling test still goes on.
        QCOMPARE(mkfifo(QFile::encodeName(folder + QString("/pipe%1").arg(i)).constData(), 0600), 0);
    }
}

// The "path" column of the report as a set: the order of the rows is lost and repeated paths fold
// into one, so its size counts distinct paths. A report that cannot be read gives an empty set.
std::set<std::string> report_paths(const QString& cwd)
{
    auto table = velkaro::xlsx::WorkbookReader().read(QDir(cwd).filePath("qv.xlsx").toStdString());
    std::set<std::string> paths;
    if (!table) return paths;
    const int column = table->column_index("path");
    for (const auto& row : table->rows) paths.insert(row[column]);
    return paths;
}

// -1 when the report cannot be read, which keeps that case apart from a readable report without
// rows, whose count is 0.
int report_row_count(const QString& cwd)
{
    auto table = velkaro::xlsx::WorkbookReader().read(QDir(cwd).filePath("qv.xlsx").toStdString());
    return table ? static_cast<int>(table->rows.size()) : -1;
}

}  // namespace

class ScanTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void folder_test_refuses_data();
    void folder_test_refuses();
    void walk_finds_files_as_the_rules_say();
    void chosen_folder_may_be_a_link();
    void folder_ending_in_separator_gets_no_doubled_separator();
    void counts_and_progress_lines_data();
    void counts_and_progress_lines();
    void failed_files_are_counted_nowhere();
    void whole_scan_message_order();
    void second_scan_replaces_log_and_report();
    void cache_box_decides_whether_the_cache_is_used();
    void same_size_box_leaves_files_without_a_copy_unread();
    void clean_button_cannot_start_a_run_during_a_scan();
    void report_that_cannot_be_written();
    void progress_bar_runs_over_the_files_found();
    void status_line_shows_the_bytes_read();
    void summary_line_counts_what_a_clean_would_move();

private:
    // Made with the test object and shared by all its tests. It serves as the current folder in
    // which the scans leave qv.xlsx, apart from the trees that are scanned.
    QTemporaryDir cwd_;
};

// Qt Test runs this before each test and each data row. The report goes to the current folder
// under a fixed name, so an old one has to go first, or a test could read the rows of the test
// before it.
void ScanTest::init()
{
    QVERIFY(cwd_.isValid());
    QVERIFY(QDir::setCurrent(cwd_.path()));
    // The result is not checked, since there is nothing to remove before the first test. This
    // removes a file only, not a folder of that name.
    QFile::remove(QDir(cwd_.path()).filePath("qv.xlsx"));
}

void ScanTest::folder_test_refuses_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("nothing chosen") << QString();
    QTest::newRow("vanished") << QDir(cwd_.path()).filePath("gone-away");
    QTest::newRow("a file") << QDir(cwd_.path()).filePath("plain.txt");
}

void ScanTest::folder_test_refuses()
{
    QFETCH(QString, folder);
    write_file(QDir(cwd_.path()).filePath("plain.txt"), "x");

    DuplicateFileCleaner window;
    window.show();
    window.folder_path = folder;
    // Text put there beforehand shows whether a refused scan leaves the log alone; with an empty
    // log, clearing it would go unnoticed.
    window.log_area->setPlainText("earlier log");
    QString title, text;
    // Must exist before the click: the message box runs its own event loop inside click(), and
    // only the driver's timer, firing in that loop, can close it and let click() return.
    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // False keeps the timer looking, so some other modal widget is neither answered nor taken
        // for the warning.
        if (!box) return false;
        title = box->windowTitle();
        text = box->text();
        box->accept();
        return true;
    });
    window.scan_btn->click();

    QVERIFY(driver.handled());
    QCOMPARE(title, QString("警告"));
    QCOMPARE(text, QString("请先选择有效的文件夹！"));
    QVERIFY(window.scan_btn->isEnabled());
    QCOMPARE(window.status_label->text(), QString("等待开始..."));
    QCOMPARE(window.log_area->toPlainText(), QString("earlier log"));
    // No executor means that the refusal came before any scan work was set up.
    QVERIFY(!window.scan_controller->executor());
    QVERIFY(!QFile::exists(QDir(cwd_.path()).filePath("qv.xlsx")));
}

void ScanTest::walk_finds_files_as_the_rules_say()
{
    QTemporaryDir tree;
    const QString root = tree.path();
    QDir().mkpath(root + "/sub/deeper");
    QDir().mkpath(root + "/elsewhere");
    write_file(root + "/a.txt", "same");
    write_file(root + "/.hidden", "hidden");
    write_file(root + "/sub/b.txt", "same");
    write_file(root + "/sub/deeper/c.txt", "deep");
    write_file(root + "/elsewhere/unseen.txt", "unseen");
    // Three kinds of link: to a file, to nothing, and to a folder. The first is listed under its
    // own path, the second is found but cannot be read, and the third is not followed.
    QVERIFY(QFile::link(root + "/a.txt", root + "/sub/link-to-a"));
    QVERIFY(QFile::link(root + "/missing", root + "/dangling"));
    QVERIFY(QFile::link(root + "/elsewhere", root + "/sub/folder-link"));

    DuplicateFileCleaner window;
    scan(window, root + "/sub");
    // Not entering the folder link keeps elsewhere/ out; the dangling link lies above sub/.
    QCOMPARE(report_paths(cwd_.path()),
             (std::set<std::string>{(root + "/sub/b.txt").toStdString(), (root + "/sub/link-to-a").toStdString(),
                                    (root + "/sub/deeper/c.txt").toStdString()}));
    QVERIFY(window.log_area->toPlainText().startsWith("[温馨提示] 发现总共 3 个文件\n"));

    // The same window scans again from one level up, which now takes in a.txt, .hidden, elsewhere/
    // and the dangling link.
    scan(window, root);
    const QString log = window.log_area->toPlainText();
    // a.txt, .hidden, dangling, elsewhere/unseen.txt, sub/b.txt, sub/link-to-a and
    // sub/deeper/c.txt make 7. The folder link is not among them, and unseen.txt is found once, by
    // its real path.
    QVERIFY(log.startsWith("[温馨提示] 发现总共 7 个文件\n"));
    QVERIFY(log.contains("[ERROR] Error processing " + root + "/dangling: "));
    // 7 found less the dangling link, which gets an error line in the log instead of a row in the
    // report.
    QCOMPARE(report_paths(cwd_.path()).size(), std::size_t(6));
    QVERIFY(report_paths(cwd_.path()).count((root + "/.hidden").toStdString()));
}

void ScanTest::chosen_folder_may_be_a_link()
{
    QTemporaryDir tree;
    make_flat_tree(tree.path() + "/real", 2);
    QVERIFY(QFile::link(tree.path() + "/real", tree.path() + "/alias"));

    DuplicateFileCleaner window;
    scan(window, tree.path() + "/alias");
    // Walked under the folder's own path, which a restore reaches without passing a link.
    const QString real = QFileInfo(tree.path() + "/real").canonicalFilePath();
    QCOMPARE(report_paths(cwd_.path()),
             (std::set<std::string>{(real + "/f0.txt").toStdString(), (real + "/f1.txt").toStdString()}));
}

void ScanTest::folder_ending_in_separator_gets_no_doubled_separator()
{
    QTemporaryDir tree;
    make_flat_tree(tree.path() + "/sub", 1);

    DuplicateFileCleaner window;
    // Joining the folder and "/sub" without a check would give a path with "//sub/f0.txt" in it,
    // which would not equal the expected one.
    scan(window, tree.path() + "/");
    QCOMPARE(report_paths(cwd_.path()), (std::set<std::string>{(tree.path() + "/sub/f0.txt").toStdString()}));
}

// The rows lie around the step of 100: 99 gives no line, 100 gives one at the very last file, and
// 250 gives two, with no line for the remaining 50.
void ScanTest::counts_and_progress_lines_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<QStringList>("progress");
    QTest::newRow("99") << 99 << QStringList{};
    QTest::newRow("100") << 100 << QStringList{"[进度提示] 已处理 100 个文件"};
    QTest::newRow("250") << 250 << QStringList{"[进度提示] 已处理 100 个文件", "[进度提示] 已处理 200 个文件"};
}

void ScanTest::counts_and_progress_lines()
{
    QFETCH(int, files);
    QFETCH(QStringList, progress);
    QTemporaryDir tree;
    make_flat_tree(tree.path(), files);

    DuplicateFileCleaner window;
    QSignalSpy counts(window.signals, &ScannerSignals::update_count);
    // How many counts had arrived when each progress line did: it follows its own count.
    QList<int> counts_before_progress;
    QObject::connect(window.signals, &ScannerSignals::log_message, [&](const QString& message) {
        // For 250 files this records 100 and then 200. A progress line that overtook its count
        // would record a smaller number.
        if (message.startsWith("[进度提示] ")) counts_before_progress.append(counts.size());
    });
    scan(window, tree.path());

    QCOMPARE(counts.size(), files);
    // The counts must run 1, 2, 3 and so on without a gap or a repeat, so the last one equals the
    // number of files.
    for (int i = 0; i < files; ++i) QCOMPARE(counts[i][0].toInt(), i + 1);
    const QStringList lines = window.log_area->toPlainText().split('\n');
    QStringList progress_lines = lines.filter("[进度提示] ");
    QCOMPARE(progress_lines, progress);
    QCOMPARE(counts_before_progress.size(), progress.size());
    for (int i = 0; i < counts_before_progress.size(); ++i) QCOMPARE(counts_before_progress[i], 100 * (i + 1));
    QVERIFY(lines.contains(QString("[温馨提示] 扫描完成，共处理 %1 个文件").arg(files)));
    QCOMPARE(report_row_count(cwd_.path()), files);
}

void ScanTest::failed_files_are_counted_nowhere()
{
    QTemporaryDir tree;
    // 147 readable files and 3 FIFOs: 150 are found, but the counts, the closing line and the
    // report must all stop at 147.
    make_flat_tree(tree.path(), 147, 3);

    DuplicateFileCleaner window;
    QSignalSpy counts(window.signals, &ScannerSignals::update_count);
    scan(window, tree.path());

    QCOMPARE(counts.size(), 147);
    for (int i = 0; i < 147; ++i) QCOMPARE(counts[i][0].toInt(), i + 1);
    const QStringList lines = window.log_area->toPlainText().split('\n');
    QCOMPARE(lines[0], QString("[温馨提示] 发现总共 150 个文件"));
    QCOMPARE(lines.filter("[进度提示] "), QStringList{"[进度提示] 已处理 100 个文件"});
    // indexOf compares whole lines and gives -1 if there is no match. The check for more than 0
    // therefore also proves the line exists before its place is used as the limit for the error
    // lines.
    const int end_of_scan = lines.indexOf("[温馨提示] 扫描完成，共处理 147 个文件");
    QVERIFY(end_of_scan > 0);
    int failures = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith("[ERROR] Error processing ")) continue;
        ++failures;
        QVERIFY2(i < end_of_scan, "a failure line came after the end-of-scan line");
    }
    QCOMPARE(failures, 3);
    QCOMPARE(report_row_count(cwd_.path()), 147);
}

void ScanTest::whole_scan_message_order()
{
    QTemporaryDir tree;
    // One failing file only, so the error line has a fixed place; with several, their order among
    // themselves would matter too.
    make_flat_tree(tree.path(), 2, 1);

    DuplicateFileCleaner window;
    scan(window, tree.path());

    const QString pipe = tree.path() + "/pipe0";
    const QStringList lines = window.log_area->toPlainText().split('\n');
    // Seven messages, and an empty eighth entry because the last message ends with a line break.
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines[0], QString("[温馨提示] 发现总共 3 个文件"));
    QCOMPARE(lines[1], QString("[温馨提示] 开始扫描文件..."));
    QVERIFY(lines[2].startsWith("[ERROR] Error processing " + pipe + ": "));
    // The line must go on after the colon: some reason has to be given, whatever its wording.
    QVERIFY(lines[2].size() > QString("[ERROR] Error processing " + pipe + ": ").size());
    QCOMPARE(lines[3], QString("[温馨提示] 扫描完成，共处理 2 个文件"));
    QCOMPARE(lines[4], QString("[温馨提示] 数据已保存到 qv.xlsx"));
    // The two readable files hold "0" and "1", so there is no group and nothing to move, yet the
    // summary line still appears.
    QCOMPARE(lines[5], QString("[温馨提示] 发现 0 组重复文件，可移走 0 个文件，共 0 B"));
    QCOMPARE(lines[6], QString("[温馨提示] 扫描完毕，点击'自动清除'开始去重。"));
    QCOMPARE(lines[7], QString());
    QCOMPARE(window.status_label->text(), QString("扫描完成，准备进行去重操作。"));
}

void ScanTest::second_scan_replaces_log_and_report()
{
    QTemporaryDir first, second;
    // The larger folder goes first, so rows left over from it would push the second report above
    // one row.
    make_flat_tree(first.path(), 3);
    make_flat_tree(second.path(), 1);

    DuplicateFileCleaner window;
    scan(window, first.path());
    QCOMPARE(report_row_count(cwd_.path()), 3);
    scan(window, second.path());
    QCOMPARE(report_row_count(cwd_.path()), 1);
    QVERIFY(window.log_area->toPlainText().startsWith("[温馨提示] 发现总共 1 个文件\n"));
    QCOMPARE(window.log_area->toPlainText().count("发现总共"), 1);
}

// Unchecked, the scan neither reads nor makes the fingerprint cache; checked, it keeps
// what it read there.
void ScanTest::cache_box_decides_whether_the_cache_is_used()
{
    QTemporaryDir tree, cache_home;
    make_flat_tree(tree.path(), 3);
    // qgetenv gives an empty array both for an unset and for an empty variable, so the flag below
    // is needed to put back the right one of the two.
    const QByteArray previous = qgetenv("XDG_CACHE_HOME");
    const bool had_previous = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    // Set before the window is made, so that the cache is looked for in an empty temporary folder
    // and not in that of the user running the tests.
    qputenv("XDG_CACHE_HOME", cache_home.path().toUtf8());
    const QString database = cache_home.path() + "/velkaro/fingerprints.db";

    DuplicateFileCleaner window;
    QVERIFY(window.cache_check->isChecked());
    // The unchecked scan has to come first: once a checked scan has made the database, its absence
    // could no longer be tested.
    window.cache_check->setChecked(false);
    scan(window, tree.path());
    // Tests the folder and not just the database, so even an empty cache folder left by the
    // unchecked scan would fail.
    QVERIFY(!QFileInfo::exists(cache_home.path() + "/velkaro"));
    window.cache_check->setChecked(true);
    scan(window, tree.path());
    QVERIFY(QFileInfo::exists(database));
    QVERIFY(!window.log_area->toPlainText().contains("指纹缓存"));

    if (had_previous) {
        qputenv("XDG_CACHE_HOME", previous);
    } else {
        qunsetenv("XDG_CACHE_HOME");
    }
}

// Checked, a file whose size no other file has is listed without a digest, and the log
// says what the report then lacks; unchecked (as at the start), every file has its digest.
void ScanTest::same_size_box_leaves_files_without_a_copy_unread()
{
    QTemporaryDir tree;
    write_file(tree.path() + "/a.txt", "same");
    write_file(tree.path() + "/b.txt", "same");
    // 22 bytes against 4 for the other two, so its size alone rules out a copy.
    write_file(tree.path() + "/alone.txt", "longer than the others");
    // Maps each file's bare name to its "hash" cell, reading the report anew on each call because
    // the second scan replaces it. An unreadable report gives an empty map.
    const auto hashes = [this] {
        std::map<std::string, std::string> by_name;
        auto table = velkaro::xlsx::WorkbookReader().read(QDir(cwd_.path()).filePath("qv.xlsx").toStdString());
        if (!table) return by_name;
        for (const auto& row : table->rows) {
            const std::string& path = row[table->column_index("path")];
            // Keeps what follows the last slash, so "/tmp/x/a.txt" becomes "a.txt". This works as
            // a key because the names in this tree are all different.
            by_name[path.substr(path.rfind('/') + 1)] = row[table->column_index("hash")];
        }
        return by_name;
    };

    DuplicateFileCleaner window;
    QVERIFY(!window.same_size_check->isChecked());
    QCOMPARE(window.same_size_check->text(), QString("只读取可能重复的文件"));
    window.same_size_check->setChecked(true);
    scan(window, tree.path());
    const std::map<std::string, std::string> unread = hashes();
    // Checked before the lookups below, because at() throws when a name is missing.
    QCOMPARE(unread.size(), std::size_t{3});
    QVERIFY(unread.at("alone.txt").empty());
    QCOMPARE(unread.at("a.txt").size(), std::size_t{40});
    QCOMPARE(unread.at("a.txt"), unread.at("b.txt"));
    QVERIFY(window.log_area->toPlainText().contains("[温馨提示] 只读取了可能重复的文件: 1 个文件"));

    // The same window and tree again, so only the box can account for alone.txt now having a
    // digest and the log line being gone.
    window.same_size_check->setChecked(false);
    scan(window, tree.path());
    QCOMPARE(hashes().at("alone.txt").size(), std::size_t{40});
    QVERIFY(!window.log_area->toPlainText().contains("只读取了可能重复的文件"));
}

void ScanTest::clean_button_cannot_start_a_run_during_a_scan()
{
    QTemporaryDir tree;
    make_flat_tree(tree.path(), 50);
    DuplicateFileCleaner window;
    window.show();
    // A finished scan enables the clean button, so finding it disabled later shows that the second
    // scan did that.
    scan(window, tree.path());
    QVERIFY(window.clean_btn->isEnabled());

    // The scan's results reach the window only once it is back in its event loop,
    // so right after the start the scan is certainly still under way for the window.
    window.folder_path = tree.path();
    // Started directly and not through scan(), which would return only after the scan had ended.
    window.start_scanning();
    QVERIFY(!window.clean_btn->isEnabled());
    QTest::mouseClick(window.clean_btn, Qt::LeftButton);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(window.scan_btn->isEnabled(), 30000);
    // Checked after the scan has ended, so a run that the click had merely queued would show up
    // here too.
    QVERIFY(!window.log_area->toPlainText().contains("开始执行自动清除"));
    QVERIFY(QFile::exists(QDir(cwd_.path()).filePath("qv.xlsx")));
    QVERIFY(window.clean_btn->isEnabled());
}

void ScanTest::report_that_cannot_be_written()
{
    QTemporaryDir tree;
    make_flat_tree(tree.path(), 2);
    DuplicateFileCleaner window;
    window.show();
    // A good first scan enables the clean button, so the failed save has to disable it again and
    // not just leave it as it was.
    scan(window, tree.path());
    QVERIFY(window.clean_btn->isEnabled());
    QVERIFY(QFile::remove(QDir(cwd_.path()).filePath("qv.xlsx")));
    QVERIFY(QDir(cwd_.path()).mkdir("qv.xlsx"));  // a folder in the report's way

    scan(window, tree.path());

    const QStringList lines = window.log_area->toPlainText().split('\n');
    QCOMPARE(lines.filter("[错误提醒] 无法保存 qv.xlsx: ").size(), 1);
    QVERIFY(!lines.contains("[温馨提示] 数据已保存到 qv.xlsx"));
    QVERIFY(window.scan_btn->isEnabled());
    QVERIFY(!window.clean_btn->isEnabled());
    QCOMPARE(window.status_label->text(), QString("扫描结果保存失败，无法进行去重操作。"));
    QVERIFY(QFileInfo(QDir(cwd_.path()).filePath("qv.xlsx")).isDir());
    // init() removes only a file of this name, so a folder left here would block the report of
    // every later test.
    QDir(cwd_.path()).rmdir("qv.xlsx");
}

// Busy while the tree is counted, then files done of files found, failed ones included.
void ScanTest::progress_bar_runs_over_the_files_found()
{
    QTemporaryDir tree;
    make_flat_tree(tree.path(), 40, 2);
    DuplicateFileCleaner window;
    window.show();
    QList<QPair<int, int>> steps;
    // The signal also carries a byte count; Qt lets a slot take fewer arguments than the signal
    // sends.
    QObject::connect(window.signals, &ScannerSignals::update_progress, [&](int done, int total) {
        steps.append({done, total});
    });
    window.folder_path = tree.path();
    window.start_scanning();
    // A range of 0 to 0 is how QProgressBar shows that it is busy. It can be tested here because
    // the event loop has not run since the start, so no progress has reached the bar.
    QCOMPARE(window.progress_bar->minimum(), 0);
    QCOMPARE(window.progress_bar->maximum(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(window.scan_btn->isEnabled(), 30000);

    // 40 readable files and 2 FIFOs; if the failed ones were left out, the bar would stop at 40 of
    // 42.
    QCOMPARE(window.progress_bar->maximum(), 42);
    QCOMPARE(window.progress_bar->value(), 42);
    // Progress that piles up reaches the bar as its latest step only, but always in order.
    QVERIFY(!steps.isEmpty());
    QCOMPARE(steps.last(), qMakePair(42, 42));
    for (int i = 0; i < steps.size(); ++i) {
        QCOMPARE(steps[i].second, 42);
        // Strictly greater: steps may be skipped, as from 3 to 7, but none may repeat or go back.
        if (i > 0) QVERIFY(steps[i].first > steps[i - 1].first);
    }

    // A folder without files has nothing to do: the bar ends full.
    QVERIFY(QDir(tree.path()).mkpath("empty"));
    scan(window, tree.path() + "/empty");
    QCOMPARE(window.progress_bar->value(), window.progress_bar->maximum());
    // Without this the check above would also pass for a bar still busy, where value and maximum
    // can both be 0.
    QVERIFY(window.progress_bar->maximum() > 0);
}

// With its count the status line shows the bytes read of the bytes to read, an estimate
// ("约") until the last file is done, and then what was read.
void ScanTest::status_line_shows_the_bytes_read()
{
    QTemporaryDir tree;
    for (int i = 0; i < 30; ++i) {
        write_file(tree.path() + QString("/f%1.bin").arg(i), QByteArray(1000, static_cast<char>('a' + i % 26)));
    }
    DuplicateFileCleaner window;
    window.show();
    // With the cache in use, fingerprints kept from an earlier scan could stand in for reading,
    // and the byte totals would no longer be fixed.
    window.cache_check->setChecked(false);
    QStringList shown;
    // After the window's own slot: what the line shows as each step of progress comes in.
    QObject::connect(window.signals, &ScannerSignals::update_progress, [&](int done, int, qint64) {
        // Steps with no file done yet are left out, since the pattern below is for a line that
        // already shows a count.
        if (done > 0) shown.append(window.status_label->text());
    });
    scan(window, tree.path());

    QVERIFY(!shown.isEmpty());
    // Each size is a number and a unit. The mark for an estimate and the remaining time are
    // optional, so one pattern fits both the early lines and the last.
    const QRegularExpression reading("^已完成扫描: \\d+ 个文件，已读取 \\S+ \\S+ / (约 )?\\S+ \\S+(，剩余约 .+)?$");
    for (const QString& text : shown) QVERIFY2(reading.match(text).hasMatch(), qPrintable(text));
    // 30 files of 1000 bytes are 30000 bytes, and 30000 / 1024 is 29.3 KB. Neither the estimate
    // mark nor a remaining time may be left at the end.
    QCOMPARE(shown.last(), QString("已完成扫描: 30 个文件，已读取 29.3 KB / 29.3 KB"));
    QCOMPARE(window.status_label->text(), QString("扫描完成，准备进行去重操作。"));
}

// One line after the scan's own: groups, copies and their bytes as a clean would move them.
// Empty files, a link and a hard link to a kept file stay out.
void ScanTest::summary_line_counts_what_a_clean_would_move()
{
    QTemporaryDir tree;
    const QString root = tree.path();
    // Of three equal files one stays and two can go. The test makes no folders itself, so
    // write_file has to create x and yy.
    write_file(root + "/a.bin", QByteArray(3000, 'a'));
    write_file(root + "/x/a.bin", QByteArray(3000, 'a'));
    write_file(root + "/yy/a.bin", QByteArray(3000, 'a'));
    write_file(root + "/b.bin", QByteArray(2048 * 1024, 'b'));
    write_file(root + "/x/b.bin", QByteArray(2048 * 1024, 'b'));
    // Two empty files have equal contents, so they would add a third group if they were not left
    // out.
    write_file(root + "/e1", "");
    write_file(root + "/x/e2", "");
    write_file(root + "/lone.txt", "lone");
    QVERIFY(QFile::link(root + "/a.bin", root + "/symbolic-a.bin"));
    // QFile::link makes symbolic links, so the hard link needs the POSIX call. Counted as a copy,
    // it would raise the result to 4 files and 4.0 MB.
    QCOMPARE(
        link(QFile::encodeName(root + "/b.bin").constData(), QFile::encodeName(root + "/x/hard-b.bin").constData()), 0);

    DuplicateFileCleaner window;
    // Gives the same folder inside the temporary tree whatever it is asked. The string is held by
    // value, so the function does not depend on a local of this test.
    window.set_backup_folder_for_tests([bak = (root + "/bak").toStdString()](const std::string&) { return bak; });
    scan(window, root);

    const QStringList lines = window.log_area->toPlainText().split('\n');
    const int saved = lines.indexOf("[温馨提示] 数据已保存到 qv.xlsx");
    // Needed before the lookups below: a missing line gives -1, and saved + 1 would then quietly
    // point to the first line of the log.
    QVERIFY(saved > 0);
    // 2 * 3000 + 2 MiB bytes.
    QCOMPARE(lines[saved + 1], QString("[温馨提示] 发现 2 组重复文件，可移走 3 个文件，共 2.0 MB"));
    // Directly after the summary, so the summary is exactly one line between the save message and
    // the closing hint.
    QCOMPARE(lines[saved + 2], QString("[温馨提示] 扫描完毕，点击'自动清除'开始去重。"));
}

// Provides main() with a QApplication, which the widgets need, and runs the private slots in the
// order of their declaration. The include after it brings in the meta-object code for a Q_OBJECT
// class defined in a .cpp file.
QTEST_MAIN(ScanTest)
#include "ScanTest.moc"
