// Fault drills with awkward names and sizes, through the real window: names with bytes
// that are not UTF-8, control characters or a newline, names of the longest length a
// folder takes, paths at and beyond the system's length limit, and one folder with
// 50,000 files. Each drill scans, cleans and ends with the invariant check.
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "DrillFiles.h"
#include "DrillFolders.h"
#include "DrillWindow.h"
#include "Invariants.h"
#include "TreeSnapshot.h"

namespace {

QString q(const std::string& path)
{
    return QString::fromStdString(path);
}

std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// A file whose whole path is exactly `length` bytes, below folders of up to 200 bytes a
// name. Built with descriptors, one folder at a time, since no single call may name a
// path beyond the system's limit. Gives the path, or an empty text on failure.
std::string make_file_with_path_length(const std::string& base, std::size_t length, const QByteArray& content)
{
    constexpr std::size_t leaf_length = 100;
    std::vector<std::string> folders;
    std::size_t left = length - base.size() - 1 - leaf_length;  // room for "/name" pieces
    while (left > 0) {
        std::size_t piece = left - 1;
        if (piece > 200) piece = std::min<std::size_t>(200, piece - 2);  // never leave a bare "/"
        folders.push_back(std::string(piece, 'd'));
        left -= piece + 1;
    }
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = base;
    for (const std::string& folder : folders) {
        if (fd < 0 || ::mkdirat(fd, folder.c_str(), 0755) != 0) break;
        const int next = ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += "/" + folder;
    }
    const std::string leaf(leaf_length, 'f');
    const int file = fd < 0 ? -1 : ::openat(fd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    if (file < 0) return {};
    const bool written = ::write(file, content.constData(), std::size_t(content.size())) == content.size();
    ::close(file);
    path += "/" + leaf;
    return written && path.size() == length ? path : std::string();
}

}  // namespace

class NamesDrillTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void awkward_names_data();
    void awkward_names();
    void path_length_limit_data();
    void path_length_limit();
    void fifty_thousand_files_in_one_folder();
};

void NamesDrillTest::awkward_names_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("taken_in_backup");
    QTest::addColumn<QString>("failure");         // the whole failure line, {path} for the duplicate's path
    QTest::addColumn<QByteArray>("backup_name");  // where the duplicate goes, when not its own name
    const QByteArray long_name = QByteArray::fromStdString(repeated("n", 251) + ".txt");
    // The log shows the name's bytes escaped, on one line.
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray("bad\xff\xfe.txt") << false
        << "[ERROR] Error processing {folder}/bad\\xFF\\xFE.txt: file name is not valid UTF-8" << QByteArray();
    QTest::newRow("control characters") << QByteArray("ctl\x01\x1b\t\r\x7f.txt") << false << "" << QByteArray();
    QTest::newRow("a newline") << QByteArray("two\nlines.txt") << false << "" << QByteArray();
    QTest::newRow("255 bytes") << long_name << false << "" << QByteArray();
    QTest::newRow("255 bytes of Chinese")
        << QByteArray::fromStdString(repeated("重", 85)) << false << "" << QByteArray();
    // The numbered name would pass 255 bytes: its base is cut so that the number fits.
    QTest::newRow("255 bytes, taken in the backup folder")
        << long_name << true << "" << QByteArray::fromStdString(repeated("n", 249) + "_1.txt");
}

void NamesDrillTest::awkward_names()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, taken_in_backup);
    QFETCH(QString, failure);
    QFETCH(QByteArray, backup_name);
    DrillFolders folders;
    QVERIFY(folders.valid());
    const std::string t = folders.tree();
    const std::string duplicate = t + "/dups/" + name.toStdString();
    const std::string backup = folders.bak() + "/" + name.toStdString();
    const std::string moved_to = backup_name.isEmpty() ? backup : folders.bak() + "/" + backup_name.toStdString();
    QVERIFY(drill::make_folder(t + "/dups"));
    QVERIFY(drill::write_file(t + "/k", "twin"));
    QVERIFY(drill::write_file(duplicate, "twin"));
    if (taken_in_backup) {
        QVERIFY(drill::make_folder(folders.bak()));
        QVERIFY(drill::write_file(backup, "already backed up"));
    }
    const TreeSnapshot before = TreeSnapshot::take(folders.watched());

    DrillWindow drill_window(q(folders.bak()));
    drill_window.scan(q(t));
    if (QTest::currentTestFailed()) return;
    drill_window.clean();
    check_invariants(before, TreeSnapshot::take(folders.watched()));
    if (QTest::currentTestFailed()) return;
    drill_window.check_usable();

    const QStringList expected_failures =
        failure.isEmpty()
            ? QStringList()
            : QStringList{QString(failure).replace("{path}", q(duplicate)).replace("{folder}", q(t + "/dups"))};
    QCOMPARE(drill_window.failure_lines(), expected_failures);
    // Whatever the name holds, the window's log shows it escaped: only its own line ends
    // break lines there, and nothing reaches it that a terminal would act on.
    for (const QChar c : drill_window.log()) {
        QVERIFY2(c == '\n'
                     || (c.unicode() >= 0x20 && c.unicode() != 0x7F && (c.unicode() < 0x80 || c.unicode() > 0x9F)),
                 qPrintable(QString("U+%1 in the log").arg(c.unicode(), 4, 16, QChar('0'))));
    }
    const bool moved = failure.isEmpty();
    QCOMPARE(drill::entry_type(duplicate), moved ? 0u : unsigned(S_IFREG));
    if (moved) QCOMPARE(drill::read_file(moved_to), QByteArray("twin"));
    if (taken_in_backup) QCOMPARE(drill::read_file(backup), QByteArray("already backed up"));
}

void NamesDrillTest::path_length_limit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("failure");
    QTest::newRow("4095 bytes, the longest path the system takes") << 4095 << "";
    QTest::newRow("beyond the limit") << 4150 << "File name too long";
}

void NamesDrillTest::path_length_limit()
{
    QFETCH(int, length);
    QFETCH(QString, failure);
    DrillFolders folders;
    QVERIFY(folders.valid());
    const std::string t = folders.tree();
    QVERIFY(drill::write_file(t + "/k", "twin"));
    const std::string deep = make_file_with_path_length(t, std::size_t(length), "twin");
    QVERIFY(!deep.empty());
    const TreeSnapshot before = TreeSnapshot::take(folders.watched());
    QVERIFY(before.has(deep));

    DrillWindow drill_window(q(folders.bak()));
    drill_window.scan(q(t));
    if (QTest::currentTestFailed()) return;
    drill_window.clean();
    const TreeSnapshot after = TreeSnapshot::take(folders.watched());
    check_invariants(before, after);
    if (QTest::currentTestFailed()) return;
    drill_window.check_usable();

    if (failure.isEmpty()) {
        QVERIFY(drill_window.failure_lines().isEmpty());
        QVERIFY(!after.has(deep));
        QVERIFY(after.has(folders.bak() + "/" + std::string(100, 'f')));
    } else {
        QCOMPARE(drill_window.failure_lines(), QStringList{"[ERROR] Error processing " + q(deep) + ": " + failure});
        QVERIFY(after.has(deep));
    }
}

void NamesDrillTest::fifty_thousand_files_in_one_folder()
{
    constexpr int file_count = 50000;
    constexpr int duplicate_count = 100;
    DrillFolders folders;
    QVERIFY(folders.valid());
    const std::string folder = folders.tree() + "/many";
    QVERIFY(drill::make_folder(folder));
    for (int i = 0; i < file_count; ++i) {
        const int content = i < file_count - duplicate_count ? i : i - (file_count - duplicate_count);
        char name[16];
        std::snprintf(name, sizeof name, "/f%05d", i);
        QVERIFY(drill::write_file(folder + name, QByteArray::number(content)));
    }
    const TreeSnapshot before = TreeSnapshot::take(folders.watched());

    DrillWindow drill_window(q(folders.bak()));
    drill_window.scan(q(folders.tree()));
    if (QTest::currentTestFailed()) return;
    QVERIFY(drill_window.log().startsWith(QString("[温馨提示] 发现总共 %1 个文件\n").arg(file_count)));
    QVERIFY(drill_window.log().contains(QString("[温馨提示] 扫描完成，共处理 %1 个文件\n").arg(file_count)));
    drill_window.clean();
    check_invariants(before, TreeSnapshot::take(folders.watched()));
    if (QTest::currentTestFailed()) return;
    drill_window.check_usable();

    QVERIFY(drill_window.failure_lines().isEmpty());
    QVERIFY(drill_window.log().endsWith(
        QString("\n[温馨提示] 清理工作结束。共处理 %1 个重复文件。\n").arg(duplicate_count)));
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    NamesDrillTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "NamesDrillTest.moc"
