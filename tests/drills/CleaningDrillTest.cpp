// Fault drills for the cleaning run, through the real window: a tree that changed after
// the scan, a backup volume that fills up in the middle of a move, and a name in the
// backup folder taken by someone else in the instant between the run's look and its
// move. Each drill ends with the invariant check on the tree and the backup folders.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <random>
#include <string>

#include "DrillChanges.h"
#include "DrillFiles.h"
#include "DrillFolders.h"
#include "DrillWindow.h"
#include "Invariants.h"
#include "TmpfsMount.h"
#include "TreeSnapshot.h"

namespace {

QString q(const std::string& path)
{
    return QString::fromStdString(path);
}

QString moved_line(const std::string& src, const std::string& dest)
{
    return "[温馨提示] '" + q(src) + "' -> '" + q(dest) + "'\n";
}

QString summary_line(int moved)
{
    return QString("\n[温馨提示] 清理工作结束。共处理 %1 个重复文件。\n").arg(moved);
}

QByteArray random_bytes(int size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// Plays another program that creates a file in the backup folder exactly between the
// cleaning run's test that a name is free and its move to that name. The test goes
// through lstat, which this program intercepts; the interception does nothing until a
// drill arms it with the one path to take.
std::string name_to_take;
std::atomic<bool> name_thief_armed{false};
std::atomic<bool> name_thief_struck{false};
const QByteArray other_programs_content = "another program's own file";

void take_the_name_if_armed(const char* path)
{
    if (!name_thief_armed || name_to_take != path) return;
    name_thief_armed = false;
    name_thief_struck = drill::write_file(path, other_programs_content);
}

void arm_name_thief(const std::string& path)
{
    name_to_take = path;
    name_thief_struck = false;
    name_thief_armed = true;
}

template <typename Status, typename Real>
int lstat_then_maybe_take_the_name(Real real, const char* path, Status* status)
{
    const int result = real(path, status);
    if (result != 0 && errno == ENOENT) {
        take_the_name_if_armed(path);
        errno = ENOENT;
    }
    return result;
}

}  // namespace

extern "C" int lstat(const char* __restrict path, struct stat* __restrict status) noexcept
{
    using Real = int (*)(const char*, struct stat*);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "lstat"));
    return lstat_then_maybe_take_the_name(real, path, status);
}

extern "C" int lstat64(const char* __restrict path, struct stat64* __restrict status) noexcept
{
    using Real = int (*)(const char*, struct stat64*);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "lstat64"));
    return lstat_then_maybe_take_the_name(real, path, status);
}

class CleaningDrillTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tree_changed_between_scan_and_cleaning_data();
    void tree_changed_between_scan_and_cleaning();
    void backup_volume_fills_up_during_a_move();
    void backup_name_taken_between_check_and_move_data();
    void backup_name_taken_between_check_and_move();
};

void CleaningDrillTest::tree_changed_between_scan_and_cleaning_data()
{
    QTest::addColumn<bool>("change_kept_file");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("failure");  // the system's text for the failed move, if any
    QTest::addColumn<int>("moved");        // a file that is no longer a duplicate stays
    QTest::newRow("duplicate deleted") << false << "delete"
                                       << "No such file or directory" << 1;
    QTest::newRow("duplicate replaced by a folder") << false << "folder"
                                                    << "Is a directory" << 1;
    QTest::newRow("duplicate rewritten") << false << "rewrite"
                                         << "" << 1;
    // Nothing shows the copies to be surplus then: each is a failure, with the kept file's.
    QTest::newRow("kept file deleted") << true << "delete"
                                       << "No such file or directory" << 0;
    QTest::newRow("kept file replaced by a folder") << true << "folder"
                                                    << "Is a directory" << 0;
    QTest::newRow("kept file rewritten") << true << "rewrite"
                                         << "" << 0;
}

void CleaningDrillTest::tree_changed_between_scan_and_cleaning()
{
    QFETCH(bool, change_kept_file);
    QFETCH(QString, change);
    QFETCH(QString, failure);
    QFETCH(int, moved);
    DrillFolders folders;
    QVERIFY(folders.valid());
    const std::string t = folders.tree();
    const std::string kept = t + "/k.txt";  // the shortest path stays
    const std::string one = t + "/dups/one.txt";
    const std::string two = t + "/dups/two.txt";
    QVERIFY(drill::make_folder(t + "/dups"));
    for (const std::string& path : {kept, one, two}) QVERIFY(drill::write_file(path, "twin"));

    DrillWindow drill_window(q(folders.bak()));
    drill_window.scan(q(t));
    if (QTest::currentTestFailed()) return;
    const TreeSnapshot before = TreeSnapshot::take(folders.watched());

    const std::string target = change_kept_file ? kept : one;
    DrillChanges changes;
    if (change == "delete") {
        QCOMPARE(::unlink(target.c_str()), 0);
        changes.removed(target);
    } else if (change == "folder") {
        QCOMPARE(::unlink(target.c_str()), 0);
        QVERIFY(drill::make_folder(target));
        QVERIFY(drill::write_file(target + "/inside.txt", "inside"));
        changes.replaced(target);
        changes.wrote(target + "/inside.txt", "inside");
    } else {
        QVERIFY(drill::write_file(target, "rewritten"));
        changes.wrote(target, "rewritten");
    }

    drill_window.clean();
    check_invariants(before, TreeSnapshot::take(folders.watched()), changes);
    if (QTest::currentTestFailed()) return;
    QStringList expected_failures;
    if (!failure.isEmpty() && !change_kept_file) {
        expected_failures << "[错误提醒] 移动失败 '" + q(target) + "': " + failure;
    } else if (!failure.isEmpty()) {
        for (const std::string& copy : {one, two}) {
            expected_failures << "[错误提醒] 未移动 '" + q(copy) + "': 保留的文件 '" + q(kept)
                                     + "' 无法读取: " + failure;
        }
    }
    QStringList failures = drill_window.failure_lines();
    failures.sort();
    QCOMPARE(failures, expected_failures);
    QVERIFY(drill_window.log().endsWith(summary_line(moved)));
    drill_window.check_usable();
    QVERIFY(!drill_window.window().clean_btn->isEnabled());
    QCOMPARE(drill_window.window().status_label->text(), QString("清理已结束"));
    if (change == "folder") QCOMPARE(drill::read_file(target + "/inside.txt"), QByteArray("inside"));
    // A file whose content is no longer its group's stays where it is, with its new content.
    if (change == "rewrite" && !change_kept_file) {
        QCOMPARE(drill::read_file(one), QByteArray("rewritten"));
        QVERIFY(
            drill_window.log().contains("[温馨提示] 跳过 '" + q(one) + "': 内容与保留的文件 '" + q(kept) + "' 不同\n"));
    }
    if (change_kept_file) {
        QCOMPARE(drill::read_file(one), QByteArray("twin"));
        QCOMPARE(drill::read_file(two), QByteArray("twin"));
    }
}

void CleaningDrillTest::backup_volume_fills_up_during_a_move()
{
    DrillFolders folders;
    QVERIFY(folders.valid());
    TmpfsMount volume(q(folders.backup_root()), "size=256k");
    if (!volume.mounted()) {
        QSKIP(qPrintable("cannot mount a small tmpfs as the backup volume: " + volume.error()));
    }

    const std::string t = folders.tree();
    QVERIFY(drill::make_folder(t + "/dups"));
    // Two groups too big for the backup volume: the second move is tried only if the run
    // goes on after the first one failed, whichever order the groups come in.
    const std::vector<std::string> too_big{t + "/dups/big0-copy", t + "/dups/big1-copy"};
    for (int i = 0; i < 2; ++i) {
        const QByteArray content = random_bytes(300 * 1024, unsigned(i));
        QVERIFY(drill::write_file(t + "/big" + std::to_string(i), content));
        QVERIFY(drill::write_file(too_big[std::size_t(i)], content));
    }
    for (int i = 0; i < 3; ++i) {
        const QByteArray content = "small " + QByteArray::number(i);
        QVERIFY(drill::write_file(t + "/s" + std::to_string(i), content));
        QVERIFY(drill::write_file(t + "/dups/s" + std::to_string(i) + "-copy", content));
    }
    const TreeSnapshot before = TreeSnapshot::take(folders.watched());

    DrillWindow drill_window(q(folders.bak()));
    drill_window.scan(q(t));
    if (QTest::currentTestFailed()) return;
    drill_window.clean();
    const TreeSnapshot after = TreeSnapshot::take(folders.watched());
    check_invariants(before, after);
    if (QTest::currentTestFailed()) return;

    QStringList failures = drill_window.failure_lines();
    failures.sort();
    QCOMPARE(failures, (QStringList{"[错误提醒] 移动失败 '" + q(too_big[0]) + "': No space left on device",
                                    "[错误提醒] 移动失败 '" + q(too_big[1]) + "': No space left on device"}));
    QVERIFY(drill_window.log().endsWith(summary_line(3)));
    drill_window.check_usable();
    // Nothing but the three small copies reached the backup volume: no partial copy stayed.
    std::vector<std::string> backed_up;
    for (const auto& [path, state] : after.files()) {
        if (path.rfind(folders.backup_root() + "/", 0) == 0) backed_up.push_back(path);
    }
    QCOMPARE(backed_up, (std::vector<std::string>{folders.bak() + "/s0-copy", folders.bak() + "/s1-copy",
                                                  folders.bak() + "/s2-copy"}));
    for (const std::string& source : too_big) QVERIFY(after.has(source));
}

void CleaningDrillTest::backup_name_taken_between_check_and_move_data()
{
    QTest::addColumn<bool>("across_volumes");
    QTest::newRow("same volume: a rename") << false;
    QTest::newRow("across volumes: a copy") << true;
}

void CleaningDrillTest::backup_name_taken_between_check_and_move()
{
    QFETCH(bool, across_volumes);
    DrillFolders folders;
    QVERIFY(folders.valid());
    std::unique_ptr<TmpfsMount> volume;
    if (across_volumes) {
        volume = std::make_unique<TmpfsMount>(q(folders.backup_root()), "size=1m");
        if (!volume->mounted()) {
            QSKIP(qPrintable("cannot mount a tmpfs as the backup volume: " + volume->error()));
        }
    }
    const std::string t = folders.tree();
    const std::string duplicate = t + "/dups/a.txt";
    QVERIFY(drill::make_folder(t + "/dups"));
    QVERIFY(drill::write_file(t + "/a.txt", "twin"));
    QVERIFY(drill::write_file(duplicate, "twin"));
    const TreeSnapshot before = TreeSnapshot::take(folders.watched());

    DrillWindow drill_window(q(folders.bak()));
    drill_window.scan(q(t));
    if (QTest::currentTestFailed()) return;
    const std::string taken = folders.bak() + "/a.txt";
    arm_name_thief(taken);
    drill_window.clean();
    name_thief_armed = false;
    QVERIFY2(name_thief_struck, "the run never tested whether the backup name was free through lstat; "
                                "this drill must learn the new way to step in between");
    // The other program's file is exempt from the general check, being the drill's own: it
    // must be found unharmed here.
    QCOMPARE(drill::read_file(taken), other_programs_content);
    DrillChanges changes;
    changes.wrote(taken, other_programs_content);
    check_invariants(before, TreeSnapshot::take(folders.watched()), changes);
    if (QTest::currentTestFailed()) return;

    QVERIFY(drill_window.failure_lines().isEmpty());
    QVERIFY(drill_window.log().contains(moved_line(duplicate, folders.bak() + "/a_1.txt")));
    drill_window.check_usable();
}

int main(int argc, char** argv)
{
    TmpfsMount::enter_private_namespace();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CleaningDrillTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "CleaningDrillTest.moc"
