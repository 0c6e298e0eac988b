// Fault drills for the scan, through the real window: entries that are not plain files,
// entries the user may not read, a tree that changes while it is scanned, and a report
// that cannot be written. Each drill ends with the invariant check on the tree and the
// backup folders, and with the window ready for the next scan.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "DrillChanges.h"
#include "DrillFiles.h"
#include "DrillFolders.h"
#include "DrillWindow.h"
#include "Invariants.h"
#include "clean/JournalRestore.h"
#include "report/xlsx/read/WorkbookReader.h"
#include "texts/RestoreTexts.h"
#include "TmpfsMount.h"
#include "TreeSnapshot.h"

namespace {

// The first argument by which the test program, started again as an unprivileged user,
// knows that it is to scan and clean one tree and print what the window showed.
constexpr char child_flag[] = "--scan-and-clean-as-child";
// Cuts the child's output in two: three key=value lines in front, the window's log behind. The
// newline belongs to the marker, so the log begins directly after it.
constexpr char child_log_marker[] = "--- log ---\n";
// The arguments given to setpriv spell the same number out, so the two must change together.
constexpr uid_t nobody_id = 65534;

QString q(const std::string& path)
{
    return QString::fromStdString(path);
}

// A line that ends with the prefix is not counted, so an error line that names the path but gives
// no reason after it counts as missing.
int count_lines_starting(const QStringList& lines, const QString& prefix)
{
    int count = 0;
    for (const QString& line : lines) {
        if (line.startsWith(prefix) && line.size() > prefix.size()) ++count;
    }
    return count;
}

// The child's whole life: one scan and, where the window offers it, one cleaning run;
// then the window's state and log on standard output for the parent to judge.
int scan_and_clean_as_child(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Five arguments: program, flag, tree, working directory, backup folder. The working directory
    // is entered before the window scans because the report is written there. Exit code 3 means
    // bad arguments and 4 a run that took too long; the parent takes anything but 0 as a failure,
    // unless setpriv itself complained.
    if (argc != 5 || !QDir::setCurrent(QString::fromLocal8Bit(argv[3]))) return 3;
    velkaro::app::DuplicateFileCleaner window;
    window.set_backup_folder_for_tests([bak = std::string(argv[4])](const std::string&) { return bak; });
    window.folder_path = QString::fromLocal8Bit(argv[2]);
    window.scan_btn->click();
    QElapsedTimer waited;
    waited.start();
    // An enabled scan button is the sign that the work is over. The loop looks at it at once, so
    // it relies on the click having disabled the button, or finished the work, before returning.
    // Events are pumped here because app.exec() is never called.
    while (!window.scan_btn->isEnabled()) {
        if (waited.elapsed() > DrillWindow::scan_timeout_ms) return 4;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Read before the cleaning click: the parent wants to know both that cleaning was offered and,
    // from clean_btn further down, how the button stands after the run.
    const bool offered_cleaning = window.clean_btn->isEnabled();
    if (offered_cleaning) {
        // The run has its own thread; it has ended when the scan button is back.
        window.clean_btn->click();
        waited.restart();
        while (!window.scan_btn->isEnabled()) {
            if (waited.elapsed() > DrillWindow::scan_timeout_ms) return 4;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    // The marker and the log go in through one arg() call, which fills both places in a single
    // pass, so a percent sign followed by a digit in a logged path is left as it is. The booleans
    // print as 1 or 0.
    const QString report = QString("offered_cleaning=%1\nscan_btn=%2\nclean_btn=%3\n%4%5")
                               .arg(offered_cleaning)
                               .arg(window.scan_btn->isEnabled())
                               .arg(window.clean_btn->isEnabled())
                               .arg(child_log_marker, window.log_area->toPlainText());
    const QByteArray bytes = report.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    return 0;
}

}  // namespace

// Qt Test runs each private slot as one drill, and the slot ending in _data supplies the rows for
// its namesake. The drills share a pattern: build a tree in DrillFolders, take a snapshot, drive a
// DrillWindow, then compare log, buttons and files. A failed QVERIFY leaves only the function it
// stands in, so after helpers that check for themselves a drill asks currentTestFailed() before
// going on.
class ScanDrillTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void special_entries_are_refused_and_left_alone();
    void unreadable_entries_as_unprivileged_user();
    void tree_changing_during_the_scan();
    void report_that_cannot_be_written_data();
    void report_that_cannot_be_written();
    void scan_through_a_folder_link_then_clean_and_restore();
    void trash_folders_are_not_entered();
};

void ScanDrillTest::special_entries_are_refused_and_left_alone()
{
    DrillFolders folders;
    QVERIFY(folders.valid());
    const std::string t = folders.tree();
    QVERIFY(drill::write_file(t + "/keep.txt", "twin"));
    QVERIFY(drill::make_folder(t + "/sub"));
    QVERIFY(drill::write_file(t + "/sub/twin.txt", "twin"));
    // Two folders that link to each other: a walk that entered folder links would never end.
    QVERIFY(drill::make_folder(t + "/a"));
    QVERIFY(drill::make_folder(t + "/b"));
    QVERIFY(drill::make_link("../b", t + "/a/to-b"));
    QVERIFY(drill::make_link("../a", t + "/b/to-a"));
    // Each of these five must give exactly one error line. The last two cannot be resolved: one
    // names a missing target, the other names itself.
    const std::string fifo = t + "/fifo", socket = t + "/socket", device = t + "/zero", dangling = t + "/dangling",
                      self_loop = t + "/self";
    QVERIFY(drill::make_fifo(fifo));
    QVERIFY(drill::make_socket(socket));
    QVERIFY(drill::make_link("/dev/zero", device));  // endless: reading it would never finish
    QVERIFY(drill::make_link(t + "/nowhere", dangling));
    QVERIFY(drill::make_link("self", self_loop));
    const std::vector<std::string> refused{fifo, socket, device, dangling, self_loop};
    // Taken before the window exists, so whatever the scan and the cleaning run do to files falls
    // between this snapshot and the next.
    const TreeSnapshot before = TreeSnapshot::take(folders.watched());

    DrillWindow drill_window(q(folders.bak()));
    drill_window.scan(q(t));
    if (QTest::currentTestFailed()) return;
    drill_window.check_usable();
    // Seven is the two twins plus the five refused entries. The folder links to-b and to-a are not
    // counted as files.
    QVERIFY(drill_window.log().startsWith("[温馨提示] 发现总共 7 个文件\n"));
    QStringList failures = drill_window.failure_lines();
    // With the loop below this accounts for every failure line: five lines in all and one for each
    // refused path, so the folder links and the plain files caused none.
    QCOMPARE(failures.size(), int(refused.size()));
    for (const std::string& path : refused) {
        QVERIFY2(count_lines_starting(failures, "[ERROR] Error processing " + q(path) + ": ") == 1, path.c_str());
    }

    drill_window.clean();
    check_invariants(before, TreeSnapshot::take(folders.watched()));
    if (QTest::currentTestFailed()) return;
    // The log still holds the scan's lines after the run, so an unchanged list means that cleaning
    // added no failure of its own.
    QCOMPARE(drill_window.failure_lines(), failures);
    QVERIFY(
        drill_window.log().contains("[温馨提示] '" + q(t) + "/sub/twin.txt' -> '" + q(folders.bak()) + "/twin.txt'\n"));
    drill_window.check_usable();

    // Snapshots record regular files only, so the invariant check cannot notice a lost FIFO,
    // socket or link. Their types are asked for here one by one, for links that of the link
    // itself.
    QCOMPARE(drill::entry_type(fifo), unsigned(S_IFIFO));
    QCOMPARE(drill::entry_type(socket), unsigned(S_IFSOCK));
    for (const std::string& link : {device, dangling, self_loop, t + "/a/to-b", t + "/b/to-a"}) {
        QCOMPARE(drill::entry_type(link), unsigned(S_IFLNK));
    }
}

// Root reads files whatever their mode, so this drill starts the test program again as an
// unprivileged user and judges what it prints. It skips where setpriv is missing, where the test
// is not run by root, and where the machine refuses the switch.
void ScanDrillTest::unreadable_entries_as_unprivileged_user()
{
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty()) QSKIP("setpriv (util-linux) is not installed: cannot run as an unprivileged user");
    if (::geteuid() != 0) QSKIP("not running as root: cannot switch to an unprivileged user");

    DrillFolders folders;
    QVERIFY(folders.valid());
    const std::string t = folders.tree();
    QVERIFY(drill::write_file(t + "/keep.txt", "twin"));
    QVERIFY(drill::make_folder(t + "/sub"));
    QVERIFY(drill::write_file(t + "/sub/twin.txt", "twin"));
    const std::string secret = t + "/sub/secret.txt";
    // Same content as the twins, so a scan that did read it would put it in their group, and the
    // count of one duplicate checked at the end would no longer hold.
    QVERIFY(drill::write_file(secret, "twin"));
    QVERIFY(drill::make_folder(t + "/closed"));
    QVERIFY(drill::write_file(t + "/closed/hidden.txt", "twin"));

    // The child may write where the scan and the cleaning run must write, and nowhere it
    // need not; the files stay root's, which does not stop a move between nobody's folders.
    const std::string binary = folders.root() + "/drill-child";
    // The unprivileged user may have no way into the folder the program was built in. A copy below
    // the drill's own root, opened with 0755, can be started regardless.
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), q(binary)));
    QCOMPARE(::chmod(binary.c_str(), 0755), 0);
    QCOMPARE(::chmod(folders.root().c_str(), 0755), 0);
    const std::string runtime_dir = folders.root() + "/runtime";
    QVERIFY(drill::make_folder(runtime_dir));
    // Qt expects a runtime folder that belongs to the running user and has mode 0700; the chown
    // below settles the other half.
    QCOMPARE(::chmod(runtime_dir.c_str(), 0700), 0);
    // Moving a file needs write permission on the folders it leaves and enters, not on the file.
    // The closed folder is not in this list and stays root's.
    for (const std::string& folder : {t, t + "/sub", folders.cwd(), folders.backup_root(), runtime_dir}) {
        QCOMPARE(::chown(folder.c_str(), nobody_id, nobody_id), 0);
    }
    QCOMPARE(::chmod(secret.c_str(), 0), 0);
    QCOMPARE(::chmod((t + "/closed").c_str(), 0), 0);
    // Taken as root, who reads past mode 0, so secret.txt and hidden.txt are under the invariant
    // check although the child cannot read them.
    const TreeSnapshot before = TreeSnapshot::take(folders.watched());

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", q(runtime_dir));  // else Qt makes one of its own in /tmp
    child.setProcessEnvironment(environment);
    // After the flag come the tree, the working directory and the backup folder, in the order the
    // child reads them from argv[2] to argv[4]. Clearing the groups matters too: root's
    // supplementary groups could still grant access. setpriv replaces itself with the program, so
    // the exit code below is the child's.
    child.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "--", q(binary), child_flag, q(t),
                          q(folders.cwd()), q(folders.bak())});
    QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
    if (!child.waitForFinished(DrillWindow::scan_timeout_ms + 30000)) {
        // Ended before the drill returns, so that the child does not go on working in folders the
        // drill has finished with.
        child.kill();
        child.waitForFinished(5000);
        QFAIL("the unprivileged scan did not end");
    }
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    // Only a complaint from setpriv itself leads to a skip. A child that failed without that text
    // falls through to the check below and fails the drill.
    if (child.exitCode() != 0 && errors.contains("setpriv:")) {
        QSKIP(qPrintable("the machine refused to switch users: " + errors.trimmed()));
    }
    // The exit code means something only after a normal exit, so a crash has to be ruled out as
    // well.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(errors));
    check_invariants(before, TreeSnapshot::take(folders.watched()));
    if (QTest::currentTestFailed()) return;

    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    const int marker = output.indexOf(child_log_marker);
    QVERIFY(marker > 0);
    // Everything before the marker must be these three lines and nothing else: cleaning was
    // offered, and after the run the scan button is on and the clean button off.
    QCOMPARE(output.left(marker), QString("offered_cleaning=1\nscan_btn=1\nclean_btn=0\n"));
    // The three files expected next are keep.txt, twin.txt and secret.txt. The unreadable one is
    // still found, since its folder can be listed; hidden.txt is not.
    const QString log = output.mid(marker + int(std::strlen(child_log_marker)));
    // The closed folder cannot be listed: what it holds is missing from the report, and the
    // log says so.
    QVERIFY(log.startsWith("[温馨提示] 发现总共 3 个文件\n"));
    QStringList failures;
    for (const QString& line : log.split('\n')) {
        if (line.startsWith("[ERROR] ") || line.startsWith("[错误提醒] ")) failures << line;
    }
    // Sorting makes the comparison independent of the order in which the scan met the two entries.
    // The expected list is written in sorted order: the Latin letter comes before the Chinese one.
    failures.sort();
    QCOMPARE(failures, (QStringList{"[ERROR] Error processing " + q(secret) + ": Permission denied",
                                    "[错误提醒] 无法读取文件夹 '" + q(t) + "/closed': Permission denied"}));
    QVERIFY(log.contains("[温馨提示] '" + q(t) + "/sub/twin.txt' -> '" + q(folders.bak()) + "/twin.txt'\n"));
    // Only keep.txt and twin.txt could be compared, so one copy moves and one stays.
    QVERIFY(log.contains("共处理 1 个重复文件"));
    QVERIFY(drill::entry_type(secret) == S_IFREG);
    QVERIFY(drill::entry_type(t + "/closed/hidden.txt") == S_IFREG);
}

// A second thread changes 2000 files while the window scans them. It notes each path it touches,
// and afterwards every failure line and every differing digest must trace back to one of those
// paths.
void ScanDrillTest::tree_changing_during_the_scan()
{
    DrillFolders folders;
    QVERIFY(folders.valid());
    const std::string t = folders.tree();
    constexpr int folder_count = 40;
    constexpr int files_per_folder = 50;
    std::vector<std::string> files;
    for (int f = 0; f < folder_count; ++f) {
        const std::string folder = t + "/d" + std::to_string(f);
        QVERIFY(drill::make_folder(folder));
        for (int i = 0; i < files_per_folder; ++i) {
            files.push_back(folder + "/f" + std::to_string(i));
            // Pairs of twins, so that the cleaning run afterwards has work to do.
            const int twin_pair = (f * files_per_folder + i) / 2;
            // Files 0 and 1 both get "content 0", and d1/f0 and d1/f1, numbers 50 and 51, both get
            // "content 25". As 50 is even, a pair never spans two folders; there are 1000 pairs in
            // all.
            QVERIFY(drill::write_file(files.back(), "content " + QByteArray::number(twin_pair)));
        }
    }
    const TreeSnapshot before = TreeSnapshot::take(folders.watched());

    // Deletes, rewrites and adds files for as long as the scan runs, paced so that the
    // tree keeps most of its files.
    std::atomic<bool> scan_started{false};
    std::atomic<bool> scan_over{false};
    std::atomic<int> steps{0};
    // Filled by the churn thread and read by this one only after the join, so the two never use it
    // at the same time.
    DrillChanges churn_changes;
    // From here to the join nothing may return: destroying a thread that is still joinable ends
    // the whole program. That is why the check for a failed scan waits until after the join.
    std::thread churn([&] {
        while (!scan_started) std::this_thread::sleep_for(std::chrono::microseconds(50));
        // A fixed seed gives the same sequence of numbers in each run; only how the steps fall
        // against the scan varies.
        std::mt19937 random(20240611);
        for (int step = 0; !scan_over && step < 600; ++step) {
            const std::string& victim = files[random() % files.size()];
            // Steps rotate through delete, rewrite and add. With 600 steps at most, no more than
            // 200 of the 2000 files can be deleted.
            if (step % 3 == 0) {
                // The same file can be drawn twice, so a deletion is noted only when unlink really
                // removed something.
                if (::unlink(victim.c_str()) == 0) churn_changes.removed(victim);
            } else if (step % 3 == 1) {
                const QByteArray content = "rewritten " + QByteArray::number(step);
                // Noted whether or not the write succeeds, since its result is not asked for and
                // even a failed write may have altered the file.
                churn_changes.wrote(victim, content);
                drill::write_file(victim, content);
            } else {
                const std::string added =
                    t + "/d" + std::to_string(step % folder_count) + "/added" + std::to_string(step);
                // The text matches an original pair, so added files join existing groups: step 2
                // writes d2/added2 with "content 2", which d0/f4 and d0/f5 hold as well. Steps
                // stay below 600 and the pairs run to 999, so there is a match each time.
                const QByteArray content = "content " + QByteArray::number(step);
                churn_changes.wrote(added, content);
                drill::write_file(added, content);
            }
            steps = step + 1;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    DrillWindow drill_window(q(folders.bak()));
    // Released only once the window is built, so the changes fall into the scan and not into the
    // window's construction.
    scan_started = true;
    drill_window.scan(q(t));
    scan_over = true;
    churn.join();
    if (QTest::currentTestFailed()) return;
    qInfo("the tree changed %d times during the scan", int(steps));
    // Zero would mean that the scan was over before the first change, and the drill would have
    // shown nothing.
    QVERIFY(steps > 0);
    drill_window.check_usable();
    QVERIFY2(drill_window.window().clean_btn->isEnabled(), "the report was not saved");

    // A file may fail only because the drill took it away; every file the drill left
    // alone is in the report with the digest it had.
    const QStringList scan_failures = drill_window.failure_lines();
    const QString scan_failure = "[ERROR] Error processing ";
    for (const QString& line : scan_failures) {
        QVERIFY2(line.startsWith(scan_failure), qPrintable(line));
        // Takes the text up to the first colon and space, so "/x/d3/f7: No such file" gives
        // "/x/d3/f7". This holds as long as the drill's paths contain no such pair themselves.
        const QString path = line.mid(scan_failure.size()).section(": ", 0, 0);
        QVERIFY2(churn_changes.touched(path.toStdString()), qPrintable(line));
    }
    const auto table = velkaro::xlsx::WorkbookReader().read(folders.report());
    QVERIFY(table.has_value());
    const int path_column = table->column_index("path");
    const int hash_column = table->column_index("hash");
    for (const auto& row : table->rows) {
        const std::string& path = row[std::size_t(path_column)];
        // A touched file may have been read before or after its change, so neither digest can be
        // demanded of it.
        if (churn_changes.touched(path)) continue;
        // Comes before at(), which throws for a path the snapshot does not know.
        QVERIFY2(before.has(path), path.c_str());
        QCOMPARE(QByteArray::fromStdString(row[std::size_t(hash_column)]), before.at(path).sha1);
    }

    drill_window.clean();
    // The drill's own changes go in too, because the first snapshot no longer describes the files
    // they touched.
    check_invariants(before, TreeSnapshot::take(folders.watched()), churn_changes);
    if (QTest::currentTestFailed()) return;
    // A move fails only where the drill touched the copy, or the file its group keeps.
    const QString move_failure = "[错误提醒] 移动失败 '";
    const QString not_moved = "[错误提醒] 未移动 '";
    const QString kept_unreadable = "保留的文件 '";
    // The list still starts with the scan's failures; skipping that many leaves those of the
    // cleaning run.
    for (const QString& line : drill_window.failure_lines().mid(scan_failures.size())) {
        // This message blames the file the group keeps, not the copy that stayed behind, so it is
        // the kept path that must have been touched.
        if (line.startsWith(not_moved) && line.contains(kept_unreadable)) {
            // First the text after the opening quote, then the part before the closing quote and
            // space: the bare path of the kept file.
            const QString kept = line.section(kept_unreadable, 1).section("' ", 0, 0);
            QVERIFY2(churn_changes.touched(kept.toStdString()), qPrintable(line));
            continue;
        }
        QVERIFY2(line.startsWith(move_failure), qPrintable(line));
        const QString path = line.mid(move_failure.size()).section("': ", 0, 0);
        QVERIFY2(churn_changes.touched(path.toStdString()), qPrintable(line));
    }
    drill_window.check_usable();
}

// The column names must match those fetched in the drill. The reason is the system's own error
// text, which has to reach the user at the end of the log line.
void ScanDrillTest::report_that_cannot_be_written_data()
{
    QTest::addColumn<bool>("read_only");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only working directory") << true << "Read-only file system";
    QTest::newRow("full disk") << false << "No space left on device";
}

// One window scans three times: with a working volume, with the fault in place, and with the fault
// removed. The first scan shows the clean button on, so finding it off after the second proves
// that the failure switched it off.
void ScanDrillTest::report_that_cannot_be_written()
{
    QFETCH(bool, read_only);
    QFETCH(QString, reason);
    DrillFolders folders;
    QVERIFY(folders.valid());
    // Declared after the folders and therefore destroyed before them, while its mount point still
    // exists.
    TmpfsMount volume(q(folders.cwd()), "size=256k");
    if (!volume.mounted()) QSKIP(qPrintable("cannot mount a tmpfs as the working directory: " + volume.error()));
    // The process still stands in the folder below the new mount until it enters it again.
    QVERIFY(QDir::setCurrent(q(folders.cwd())));

    const std::string t = folders.tree();
    for (int i = 0; i < 10; ++i) {
        // The remainder makes five pairs of twins: small0 and small5 both hold "0".
        QVERIFY(drill::write_file(t + "/small" + std::to_string(i), QByteArray::number(i % 5)));
    }
    DrillWindow drill_window(q(folders.bak()));
    drill_window.scan(q(t));
    if (QTest::currentTestFailed()) return;
    QVERIFY2(drill_window.window().clean_btn->isEnabled(), "the first report could not be written");

    // A bigger tree, whose report no longer fits where the last one stood.
    for (int i = 0; i < 800; ++i) {
        const std::string name = "/file-with-a-rather-long-name-" + std::to_string(i);
        QVERIFY(drill::write_file(t + name, QByteArray::number(i)));
    }
    const std::string filler = folders.cwd() + "/filler";
    if (read_only) {
        QVERIFY(volume.remount("ro"));
    } else {
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        const QByteArray block(4096, 'x');
        // Writes until the file system takes no more. At 256k the volume has room for at most 64
        // of these blocks.
        while (::write(fd, block.constData(), std::size_t(block.size())) > 0) {
        }
        ::close(fd);
    }
    // Taken after the bigger tree and the filler are in place, so the drill's own preparations do
    // not show up as changes.
    const TreeSnapshot before = TreeSnapshot::take(folders.watched());

    drill_window.scan(q(t));
    if (QTest::currentTestFailed()) return;
    // Exactly one failure, naming the report and the cause: the scan itself must go through
    // without an error.
    QCOMPARE(drill_window.failure_lines(), QStringList{"[错误提醒] 无法保存 qv.xlsx: " + reason});
    QVERIFY(!drill_window.log().contains("数据已保存到"));
    drill_window.check_usable();
    // Without a saved report of this scan the cleaning run would have no current list to go by, so
    // it must not be offered.
    QVERIFY(!drill_window.window().clean_btn->isEnabled());
    QCOMPARE(drill_window.window().status_label->text(), QString("扫描结果保存失败，无法进行去重操作。"));
    check_invariants(before, TreeSnapshot::take(folders.watched()));

    // With room again, the very same window scans and offers cleaning.
    if (read_only) {
        QVERIFY(volume.remount("rw"));
    } else {
        // The descriptor was closed after filling, so removing the only name gives the space back
        // at once.
        QCOMPARE(::unlink(filler.c_str()), 0);
    }
    drill_window.scan(q(t));
    if (QTest::currentTestFailed()) return;
    QVERIFY(drill_window.failure_lines().isEmpty());
    QVERIFY(drill_window.window().clean_btn->isEnabled());
    // Leaves the volume before its object is destroyed: a file system that is still a process's
    // working directory counts as busy.
    QVERIFY(QDir::setCurrent(q(folders.root())));
}

// Links met inside a tree are not followed, but the folder chosen for the scan may be one. The log
// then names files by their real path under volume1/share, and a restore from the journal must
// bring the moved copy back there.
void ScanDrillTest::scan_through_a_folder_link_then_clean_and_restore()
{
    DrillFolders folders;
    QVERIFY(folders.valid());
    // The share as a NAS shows it: /data/share -> /volume1/share.
    const std::string share = folders.tree() + "/volume1/share";
    QVERIFY(drill::make_folder(folders.tree() + "/volume1"));
    QVERIFY(drill::make_folder(share));
    QVERIFY(drill::make_folder(share + "/sub"));
    QVERIFY(drill::write_file(share + "/keep.txt", "twin"));
    QVERIFY(drill::write_file(share + "/sub/twin.txt", "twin"));
    const std::string data = folders.root() + "/data";
    QVERIFY(drill::make_folder(data));
    QVERIFY(drill::make_link(share, data + "/share"));
    const TreeSnapshot before = TreeSnapshot::take(folders.watched());

    DrillWindow drill_window(q(folders.bak()));
    drill_window.scan(q(data + "/share"));
    if (QTest::currentTestFailed()) return;
    drill_window.clean();
    QVERIFY(drill_window.log().contains("[温馨提示] '" + q(share) + "/sub/twin.txt' -> '" + q(folders.bak())
                                        + "/twin.txt'\n"));
    // Looks at the folder itself, so the move is proved on disk and not only by the log.
    QVERIFY(!TreeSnapshot::take(folders.watched()).has(share + "/sub/twin.txt"));

    const QStringList journals = QDir(q(folders.cwd())).entryList({"velkaro-moves-*.jsonl"}, QDir::Files);
    // One cleaning run leaves one journal, and the restore below reads that one.
    QCOMPARE(journals.size(), 1);
    QStringList restore_log;
    // The messages are gathered in restore_log, which is captured by reference and so must be
    // declared before the restore object. They are shown only when the summary is wrong. The
    // backup folder is the same one the window was given.
    velkaro::clean::JournalRestore restore(
        folders.cwd() + "/" + journals[0].toStdString(),
        velkaro::texts::restore_texts(
            [&restore_log](const std::string& text) { restore_log << QString::fromStdString(text); }, {}),
        [bak = folders.bak()](const std::string&) { return bak; });
    const auto summary = restore.run();
    QVERIFY(summary.has_value());
    QVERIFY2(summary->restored == 1 && summary->refused == 0, qPrintable(restore_log.join("")));
    // Every file back where it was, with its content and time.
    const TreeSnapshot after = TreeSnapshot::take(folders.watched());
    // Equal counts, with every earlier path found again below, mean that no file is missing and
    // none is extra.
    QCOMPARE(after.files().size(), before.files().size());
    for (const auto& [path, state] : before.files()) {
        QVERIFY2(after.has(path) && after.at(path).sha1 == state.sha1 && after.at(path).mtime_ns == state.mtime_ns,
                 path.c_str());
    }
    drill_window.check_usable();
}

void ScanDrillTest::trash_folders_are_not_entered()
{
    DrillFolders folders;
    QVERIFY(folders.valid());
    const std::string t = folders.tree();
    const std::string usb = t + "/usb";
    QVERIFY(drill::make_folder(usb));
    // The mount makes usb the root of a volume of its own, which is what sets its trash folders
    // apart from the one of the same name under old.
    TmpfsMount volume(q(usb), "size=1m");
    if (!volume.mounted()) QSKIP(qPrintable("cannot mount a tmpfs as a volume in the tree: " + volume.error()));
    // Trash at the volume's root, and in the user's data folder; folders that only bear a
    // trash name elsewhere are searched like any other.
    QVERIFY(drill::write_file(t + "/photo.jpg", "twin"));
    QVERIFY(drill::make_folder(usb + "/.Trash-1000"));
    QVERIFY(drill::make_folder(usb + "/.Trash-1000/files"));
    // All five files in this drill hold the same content, so a trash folder that was entered would
    // have its file join the group and change the counts below.
    QVERIFY(drill::write_file(usb + "/.Trash-1000/files/photo.jpg", "twin"));
    QVERIFY(drill::make_folder(usb + "/.Trash"));
    QVERIFY(drill::write_file(usb + "/.Trash/photo.jpg", "twin"));
    QVERIFY(drill::make_folder(t + "/home"));
    QVERIFY(drill::make_folder(t + "/home/Trash"));
    QVERIFY(drill::write_file(t + "/home/Trash/photo.jpg", "twin"));
    QVERIFY(drill::make_folder(t + "/old"));
    QVERIFY(drill::make_folder(t + "/old/.Trash-1000"));
    QVERIFY(drill::write_file(t + "/old/.Trash-1000/photo copy.jpg", "twin"));
    const QByteArray previous_data_home = qgetenv("XDG_DATA_HOME");
    // Makes home/Trash the user's trash for this scan. No check that could return stands between
    // this line and the one that puts the variable back.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(t + "/home"));
    const TreeSnapshot before = TreeSnapshot::take(folders.watched());

    DrillWindow drill_window(q(folders.bak()));
    drill_window.scan(q(t));
    // A null value means that the variable was not set at all, as opposed to set but empty, so it
    // is removed again and not left behind as an empty one.
    if (previous_data_home.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", previous_data_home);
    }
    if (QTest::currentTestFailed()) return;
    // Two files: photo.jpg and the copy under old/.Trash-1000. The three folders skipped are
    // .Trash-1000 and .Trash on the volume, and home/Trash.
    QVERIFY(drill_window.log().startsWith("[温馨提示] 发现总共 2 个文件\n"));
    QVERIFY(drill_window.log().contains("[温馨提示] 跳过 3 个回收站、快照或缩略图文件夹，其中的文件不作检索\n"));
    QVERIFY(drill_window.failure_lines().isEmpty());
    drill_window.clean();
    check_invariants(before, TreeSnapshot::take(folders.watched()));
    if (QTest::currentTestFailed()) return;
    // Only the copy outside any trash moved; the trash kept what it held.
    QVERIFY(drill_window.log().contains("[温馨提示] '" + q(t) + "/old/.Trash-1000/photo copy.jpg' -> '"
                                        + q(folders.bak()) + "/photo copy.jpg'\n"));
    for (const std::string& kept : {t + "/photo.jpg", usb + "/.Trash-1000/files/photo.jpg", usb + "/.Trash/photo.jpg",
                                    t + "/home/Trash/photo.jpg"}) {
        QVERIFY2(drill::entry_type(kept) == S_IFREG, kept.c_str());
    }
    drill_window.check_usable();
}

// The order matters. The child branch comes first, since the child needs neither a namespace nor a
// test run. The namespace is entered before QApplication can start threads. The platform is set
// before the application reads it, keeps a value given by the caller, and is inherited by the
// child through its environment.
int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], child_flag) == 0) return scan_and_clean_as_child(argc, argv);
    TmpfsMount::enter_private_namespace();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScanDrillTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ScanDrillTest.moc"
