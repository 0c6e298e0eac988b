// Times a cleaning run of 100,000 duplicates through the real window, offscreen, next to
// the cost of inserting the same number of log lines into a QTextEdit alone, measured in
// the same run. The moves stay inside one temporary folder (its own "bak").
//
// usage: clean_bench [DUPLICATES]   (default 100000)
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/DuplicateFileCleaner.h"
#include "report/ReportFile.h"

using velkaro::app::DuplicateFileCleaner;

namespace {

constexpr int kCopiesPerGroup = 11;  // one kept file and ten duplicates sharing its name

void touch(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int duplicates = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int groups = duplicates / (kCopiesPerGroup - 1);

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    const std::string root = work.path().toStdString();
    std::vector<velkaro::FileRecord> records;
    records.reserve(static_cast<std::size_t>(groups) * kCopiesPerGroup);
    for (int copy = 0; copy < kCopiesPerGroup; ++copy) {
        const std::string folder = root + "/tree/copy" + std::to_string(copy) + (copy ? "/nested" : "");
        QDir().mkpath(QString::fromStdString(folder));
        for (int group = 0; group < groups; ++group) {
            char hash[41];
            std::snprintf(hash, sizeof hash, "%040d", group);
            const std::string path = folder + "/IMG_" + std::to_string(group) + ".jpg";
            touch(path);
            records.push_back({path, "2024-01-01 00:00:00", "2024-01-01 00:00:00", hash});
        }
    }
    const auto report = velkaro::report::report_path();
    if (!report || !velkaro::report::write_report(*report, records)) {
        std::fprintf(stderr, "cannot write the report\n");
        return 1;
    }
    const std::size_t lines = records.size() - groups + 4;  // moves, start, bak, deletion, summary
    records = {};

    DuplicateFileCleaner window;
    window.set_backup_folder_for_tests(
        [bak = QDir(work.path()).filePath("bak").toStdString()](const std::string&) { return bak; });
    window.show();
    QElapsedTimer timer;
    timer.start();
    window.perform_cleaning();
    // The run goes on in a thread of its own and its lines come through the event loop;
    // it has ended when the window takes a new scan again.
    while (!window.scan_btn->isEnabled()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double run_seconds = timer.nsecsElapsed() / 1e9;

    QTextEdit log_alone;
    log_alone.show();
    const QString line = QString::fromStdString("[温馨提示] '" + root + "/tree/copy3/nested/IMG_12345.jpg' -> '" + root
                                                + "/bak/IMG_12345_3.jpg'\n");
    timer.restart();
    for (std::size_t i = 0; i < lines; ++i) {
        log_alone.insertPlainText(line);
        log_alone.ensureCursorVisible();
    }
    const double log_seconds = timer.nsecsElapsed() / 1e9;

    std::printf("status: %s\n", window.status_label->text().toUtf8().constData());
    std::printf("duplicates: %d, log lines: %zu\n", groups * (kCopiesPerGroup - 1), lines);
    std::printf("cleaning run:       %8.3f s  (%6.2f us per duplicate)\n", run_seconds,
                run_seconds * 1e6 / (groups * (kCopiesPerGroup - 1)));
    std::printf("log inserts alone:  %8.3f s  (%6.2f us per line)\n", log_seconds, log_seconds * 1e6 / lines);
    std::printf("ratio run / log:    %8.3f  (target <= 1.5)\n", run_seconds / log_seconds);
    return 0;
}
