// A cleaning run killed in the middle of a copy to another volume: the source must be
// intact, nothing cut off may carry a backup name, nothing may be overwritten, and the
// record of moves must not claim a move that did not finish. A later run completes the
// move and leaves the leftover alone, since another instance could be writing it. Killed
// right after a move, every file in the backup folder is named by its journal.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "DrillFiles.h"
#include "DrillFolders.h"
#include "platform/IncompleteCopy.h"
#include "record/FileRecord.h"
#include "report/ReportFile.h"
#include "TmpfsMount.h"
#include "TreeSnapshot.h"

namespace {

QString q(const std::string& path)
{
    return QString::fromStdString(path);
}

QByteArray big_content(int mebibytes)
{
    QByteArray content(mebibytes * 1024 * 1024, '\0');
    quint32 value = 2166136261u;
    for (int i = 0; i < content.size(); i += 4) {
        value = value * 16777619u + static_cast<quint32>(i);
        std::memcpy(content.data() + i, &value, 4);
    }
    return content;
}

// The size of the first file in folder, other than except, that has begun to fill.
qint64 filling_file_size(const std::string& folder, const QString& except)
{
    for (const QFileInfo& entry : QDir(q(folder)).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (entry.fileName() != except && entry.size() > 0) return entry.size();
    }
    return 0;
}

// The incomplete copies in a folder, by name, with their sizes.
QMap<QString, qint64> incomplete_copies(const std::string& folder)
{
    QMap<QString, qint64> found;
    for (const QFileInfo& entry : QDir(q(folder)).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (velkaro::platform::is_incomplete_copy_name(entry.fileName().toStdString())) {
            found.insert(entry.fileName(), entry.size());
        }
    }
    return found;
}

QStringList journal_lines(const std::string& cwd)
{
    QStringList lines;
    for (const QString& name : QDir(q(cwd)).entryList({"velkaro-moves-*.jsonl"}, QDir::Files, QDir::Name)) {
        QFile file(q(cwd) + "/" + name);
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty()) lines << QString::fromUtf8(line);
        }
    }
    return lines;
}

}  // namespace

class KillDrillTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killed_during_a_copy_to_another_volume();
    void killed_right_after_its_first_move();
};

void KillDrillTest::killed_during_a_copy_to_another_volume()
{
    DrillFolders folders;
    QVERIFY(folders.valid());
    TmpfsMount volume(q(folders.backup_root()), "size=1g");
    if (!volume.mounted()) QSKIP(qPrintable("cannot mount a tmpfs as the backup volume: " + volume.error()));

    const std::string t = folders.tree();
    const std::string kept = t + "/big.bin";
    const std::string duplicate = t + "/dups/big.bin";
    const QByteArray content = big_content(256);
    QVERIFY(drill::make_folder(t + "/dups"));
    QVERIFY(drill::write_file(kept, content));
    QVERIFY(drill::write_file(duplicate, content));
    // The duplicate's own name is taken in the backup folder: its backup name is big_1.bin.
    QVERIFY(drill::make_folder(folders.bak()));
    QVERIFY(drill::write_file(folders.bak() + "/big.bin", "an earlier backup"));
    const std::vector<velkaro::FileRecord> records{{kept, "2024-01-01 00:00:00", "2024-01-01 00:00:00", "h"},
                                                   {duplicate, "2024-01-01 00:00:00", "2024-01-01 00:00:00", "h"}};
    QVERIFY(velkaro::report::write_report(folders.report(), records));
    const TreeSnapshot before = TreeSnapshot::take(folders.watched());

    // Killed as soon as its copy has begun to fill; a run that finishes first is a failure
    // of the drill, not of the tool.
    QProcess run;
    run.setProgram(VELKARO_CLEANING_RUN_CHILD);
    run.setArguments({q(folders.report()), q(folders.bak())});
    run.start();
    QVERIFY(run.waitForStarted());
    bool killed = false;
    while (run.state() == QProcess::Running && !killed) {
        if (filling_file_size(folders.bak(), "big.bin") > 0) {
            ::kill(static_cast<pid_t>(run.processId()), SIGKILL);
            killed = true;
        }
    }
    QVERIFY(run.waitForFinished(60000));
    QVERIFY2(killed, "the run finished before its copy could be interrupted");

    const TreeSnapshot after = TreeSnapshot::take(folders.watched());
    QVERIFY(after.unreadable().empty());
    for (const std::string& source : {kept, duplicate}) {
        QVERIFY2(after.has(source), source.c_str());
        QCOMPARE(after.at(source).sha1, before.at(source).sha1);
        QCOMPARE(after.at(source).mtime_ns, before.at(source).mtime_ns);
    }
    QCOMPARE(after.at(folders.bak() + "/big.bin").sha1, before.at(folders.bak() + "/big.bin").sha1);
    // Besides the earlier backup, only the cut-off copy, under a name that says what it is.
    const QMap<QString, qint64> left = incomplete_copies(folders.bak());
    QCOMPARE(left.size(), 1);
    QVERIFY(left.first() < content.size());
    QCOMPARE(QDir(q(folders.bak())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"big.bin", left.firstKey()}));
    // Its journal line was written before the copy began, complete: a restore finds the
    // file still in its place.
    const QStringList written = journal_lines(folders.cwd());
    QCOMPARE(written.size(), 1);
    QVERIFY(written[0].contains("\"to\":\"" + q(folders.bak() + "/big_1.bin") + "\""));

    // A second run completes the move; the leftover is not its own, so it stays.
    QProcess again;
    again.start(VELKARO_CLEANING_RUN_CHILD, {q(folders.report()), q(folders.bak())});
    QVERIFY(again.waitForFinished(120000));
    QCOMPARE(again.exitCode(), 0);
    QVERIFY(!QFile::exists(q(duplicate)));
    QCOMPARE(drill::read_file(folders.bak() + "/big_1.bin"), content);
    QCOMPARE(drill::read_file(kept), content);
    QCOMPARE(incomplete_copies(folders.bak()), left);
    const QStringList lines = journal_lines(folders.cwd());
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[1].contains("\"to\":\"" + q(folders.bak() + "/big_1.bin") + "\""));
}

void KillDrillTest::killed_right_after_its_first_move()
{
    DrillFolders folders;
    QVERIFY(folders.valid());
    const std::string t = folders.tree();
    std::vector<velkaro::FileRecord> records;
    constexpr int copies = 2000;
    QVERIFY(drill::make_folder(t + "/dups"));
    QVERIFY(drill::write_file(t + "/k.txt", "twin"));
    records.push_back({t + "/k.txt", "2024-01-01 00:00:00", "2024-01-01 00:00:00", "h"});
    for (int i = 0; i < copies; ++i) {
        const std::string path = t + "/dups/c" + std::to_string(i) + ".txt";
        QVERIFY(drill::write_file(path, "twin"));
        records.push_back({path, "2024-01-01 00:00:00", "2024-01-01 00:00:00", "h"});
    }
    QVERIFY(velkaro::report::write_report(folders.report(), records));
    QVERIFY(drill::make_folder(folders.bak()));

    QProcess run;
    run.start(VELKARO_CLEANING_RUN_CHILD, {q(folders.report()), q(folders.bak())});
    QVERIFY(run.waitForStarted());
    bool killed = false;
    while (run.state() == QProcess::Running && !killed) {
        if (!QDir(q(folders.bak())).isEmpty(QDir::Files | QDir::NoDotAndDotDot)) {
            ::kill(static_cast<pid_t>(run.processId()), SIGKILL);
            killed = true;
        }
    }
    QVERIFY(run.waitForFinished(60000));
    QVERIFY2(killed, "the run finished before it could be killed");

    // Every file in the backup folder is named by a complete line of the journal.
    const QStringList lines = journal_lines(folders.cwd());
    const QStringList moved = QDir(q(folders.bak())).entryList(QDir::Files | QDir::NoDotAndDotDot);
    QVERIFY(!moved.isEmpty());
    QVERIFY2(moved.size() < copies, "the kill came after the whole run");
    for (const QString& name : moved) {
        const QString to = "\"to\":\"" + q(folders.bak()) + "/" + name + "\"";
        bool named = false;
        for (const QString& line : lines) {
            named = named || (line.startsWith("{") && line.endsWith("}") && line.contains(to));
        }
        QVERIFY2(named, qPrintable(name));
    }
}

int main(int argc, char** argv)
{
    TmpfsMount::enter_private_namespace();
    QCoreApplication app(argc, argv);
    KillDrillTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "KillDrillTest.moc"
