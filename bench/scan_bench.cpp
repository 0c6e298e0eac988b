// Times a whole scan through the real window, offscreen: from the scan button to the
// moment the window has shown "scan finished" (walks, hashing, every queued count handled,
// report written), next to `find | xargs -P2 sha1sum` on the same tree, in the same run.
// Also what comes after the scan's last line ("数据已保存到 qv.xlsx") until the window is
// ready for a clean: the time from the moment the report takes its name (the line follows
// at once; a window that lags behind the scan's counts shows it later, and would hide the
// work after it), and the peak memory up to that line and up to the end, with whatever the
// window builds for a clean in between.
//
// usage: scan_bench TREE_DIR [--no-baseline]
// --no-baseline leaves the pipeline out, so that a profiler sees only the window's scan.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/DuplicateFileCleaner.h"
#include "app/ReviewView.h"
#include "platform/MallocArenas.h"

using velkaro::app::DuplicateFileCleaner;
using velkaro::app::ScannerSignals;

namespace {

long peak_rss_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

double seconds_of(const std::string& command)
{
    QElapsedTimer timer;
    timer.start();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "baseline command failed: %s\n", command.c_str());
    return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char* argv[])
{
    velkaro::platform::use_few_malloc_arenas();  // as the program itself does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan_bench TREE_DIR [--no-baseline]\n");
        return 2;
    }
    const QString tree = QDir(argv[1]).absolutePath();
    if (!QFileInfo(tree).isDir()) {
        std::fprintf(stderr, "scan_bench: %s is not a folder\n", argv[1]);
        return 2;
    }
    QTemporaryDir cwd;
    QDir::setCurrent(cwd.path());

    const std::string baseline = "find '" + tree.toStdString() + "' -type f -print0 | xargs -0 -P2 sha1sum > /dev/null";
    const bool with_baseline = !(argc > 2 && std::string(argv[2]) == "--no-baseline");
    double sha1sum_seconds = 0;
    if (with_baseline) {
        seconds_of(baseline);  // brings the tree into the page cache
        sha1sum_seconds = seconds_of(baseline);
    }
    const long rss_before = peak_rss_kib();

    DuplicateFileCleaner window;
    window.show();
    QEventLoop finished;
    // Connected after the window's own slot, so it runs once on_scan_finished has run.
    QObject::connect(window.signals, &ScannerSignals::scan_complete, &finished, &QEventLoop::quit,
                     Qt::QueuedConnection);
    window.folder_path = tree;
    QElapsedTimer timer;
    timer.start();
    double last_count_seconds = 0;
    QObject::connect(window.signals, &ScannerSignals::update_count, &finished,
                     [&] { last_count_seconds = timer.nsecsElapsed() / 1e9; });
    double saved_line_seconds = -1;
    long rss_at_saved_line = -1;
    QObject::connect(window.signals, &ScannerSignals::log_message, &finished, [&](const QString& line) {
        if (saved_line_seconds < 0 && line.contains(QStringLiteral("数据已保存到 qv.xlsx"))) {
            saved_line_seconds = timer.nsecsElapsed() / 1e9;
            rss_at_saved_line = peak_rss_kib();
        }
    });
    std::atomic<bool> watching{true};
    std::atomic<qint64> report_named_ns{-1};
    std::thread report_watch([&] {
        const std::string report = QDir(cwd.path()).filePath(QStringLiteral("qv.xlsx")).toStdString();
        struct stat status {};
        while (watching) {
            if (::stat(report.c_str(), &status) == 0) {
                report_named_ns = timer.nsecsElapsed();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    window.start_scanning();
    const double start_seconds = timer.nsecsElapsed() / 1e9;
    finished.exec();
    const double scan_seconds = timer.nsecsElapsed() / 1e9;
    watching = false;
    report_watch.join();

    std::printf("tree: %s\n", tree.toUtf8().constData());
    std::printf("status: %s\n", window.status_label->text().toUtf8().constData());
    std::printf("velkaro scan:            %8.3f s\n", scan_seconds);
    std::printf("  walks and submission:  %8.3f s\n", start_seconds);
    std::printf("  last count shown:      %8.3f s\n", last_count_seconds);
    if (with_baseline) {
        std::printf("find | xargs -P2 sha1sum: %8.3f s\n", sha1sum_seconds);
        std::printf("ratio scan / sha1sum:    %8.3f\n", scan_seconds / sha1sum_seconds);
    }
    std::printf("peak RSS: %ld KiB (before the scan: %ld KiB)\n", peak_rss_kib(), rss_before);
    if (saved_line_seconds >= 0) {
        std::printf("ready after the last line: %8.3f s\n", scan_seconds - saved_line_seconds);
        if (report_named_ns >= 0) {
            std::printf("ready after the report:  %8.3f s\n", scan_seconds - report_named_ns / 1e9);
        }
        std::printf("peak RSS at the last line: %ld KiB\n", rss_at_saved_line);
    }

    // The review as someone reading it: painted, every group opened, then paged through
    // from top to bottom; the slowest page is the stall a person would feel.
    QTreeView* review = window.review_view->tree_view;
    QElapsedTimer paint;
    paint.start();
    window.repaint();
    const double first_paint_ms = paint.nsecsElapsed() / 1e6;
    paint.restart();
    review->expandAll();
    review->viewport()->repaint();
    const double open_all_ms = paint.nsecsElapsed() / 1e6;
    QScrollBar* scroll = review->verticalScrollBar();
    constexpr int pages = 200;
    double slowest_page_ms = 0;
    double all_pages_ms = 0;
    for (int page = 1; page <= pages; ++page) {
        paint.restart();
        scroll->setValue(static_cast<int>(static_cast<qint64>(scroll->maximum()) * page / pages));
        review->viewport()->repaint();
        const double page_ms = paint.nsecsElapsed() / 1e6;
        slowest_page_ms = std::max(slowest_page_ms, page_ms);
        all_pages_ms += page_ms;
    }
    std::printf("review: %d groups; first paint %.1f ms, every group opened %.1f ms, %d pages: slowest %.1f ms, "
                "all %.1f ms\n",
                review->model()->rowCount(), first_paint_ms, open_all_ms, pages, slowest_page_ms, all_pages_ms);
    std::printf("peak RSS with the review opened: %ld KiB\n", peak_rss_kib());
    return 0;
}
