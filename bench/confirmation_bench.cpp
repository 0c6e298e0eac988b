// What confirming every move costs a cleaning run: the run over 100,000 duplicates with
// each duplicate compared byte for byte with its kept file, against the same run without
// the comparison on a fresh copy of the same tree, alternating, medians of several rounds.
// The run's texts go to a plain list, so the figures are the run's own, without a window.
//
// usage: confirmation_bench [DUPLICATES [FILE_BYTES [ROUNDS]]]   (default 100000 4096 3)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "clean/CleaningRun.h"
#include "report/ReportFile.h"
#include "texts/CleaningTexts.h"

namespace {

constexpr int kCopiesPerGroup = 11;  // one kept file and ten duplicates sharing its name

void write_file(const std::string& path, const std::string& content)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// A fresh tree and report in a new working folder; gives the run's time.
double one_round(int groups, std::size_t file_bytes, bool confirm)
{
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    const std::string root = work.path().toStdString();
    std::vector<velkaro::FileRecord> records;
    records.reserve(static_cast<std::size_t>(groups) * kCopiesPerGroup);
    std::string content(file_bytes, 'c');
    for (int copy = 0; copy < kCopiesPerGroup; ++copy) {
        const std::string folder = root + "/tree/copy" + std::to_string(copy) + (copy ? "/nested" : "");
        QDir().mkpath(QString::fromStdString(folder));
        for (int group = 0; group < groups; ++group) {
            char hash[41];
            std::snprintf(hash, sizeof hash, "%040d", group);
            const std::string path = folder + "/IMG_" + std::to_string(group) + ".jpg";
            // Equal within a group, different between groups, differing at the very end.
            char tag[16];
            const int tag_length = std::snprintf(tag, sizeof tag, "%010d", group);
            const std::size_t kept_length = std::min(static_cast<std::size_t>(tag_length), file_bytes);
            std::copy(tag, tag + kept_length, content.end() - static_cast<long>(kept_length));
            write_file(path, content);
            records.push_back({path, "2024-01-01 00:00:00", "2024-01-01 00:00:00", hash});
        }
    }
    const std::string report = root + "/qv.xlsx";
    if (!velkaro::report::write_report(report, records)) {
        std::fprintf(stderr, "cannot write the report\n");
        std::exit(1);
    }
    records = {};
    ::sync();  // the tree's write-back does not land in the timed run

    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(groups) * kCopiesPerGroup * 2);
    velkaro::clean::CleaningRun run(
        report,
        velkaro::texts::cleaning_texts([&texts](const std::string& text) { texts.push_back(text); },
                                       [&texts](const std::string& text) { texts.push_back(text); }),
        [&root](const std::string&) { return root + "/bak"; });
    run.set_content_confirmation(confirm);
    QElapsedTimer timer;
    timer.start();
    if (!run.run()) {
        std::fprintf(stderr, "the run could not start\n");
        std::exit(1);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const std::string expected_end = "共处理 " + std::to_string(groups * (kCopiesPerGroup - 1)) + " 个重复文件";
    if (texts.empty() || texts.back().find(expected_end) == std::string::npos) {
        for (const std::string& text : texts) {
            if (text.find("[错误提醒]") != std::string::npos || text.find("跳过") != std::string::npos) {
                std::fputs(text.c_str(), stderr);
                break;
            }
        }
        std::fprintf(stderr, "the run did not move every duplicate: %s\n", texts.empty() ? "" : texts.back().c_str());
        std::exit(1);
    }
    QDir::setCurrent(QDir::tempPath());
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int duplicates = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::size_t file_bytes = argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 4096;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const int groups = duplicates / (kCopiesPerGroup - 1);

    std::vector<double> confirmed, plain;
    for (int round = 0; round < rounds; ++round) {
        plain.push_back(one_round(groups, file_bytes, false));
        confirmed.push_back(one_round(groups, file_bytes, true));
        std::printf("round %d: without %.3f s, with confirmation %.3f s\n", round + 1, plain.back(), confirmed.back());
    }
    const double with = median(confirmed);
    const double without = median(plain);
    // Every duplicate is read once; each kept file once for its group, being small.
    const double compared_gb = static_cast<double>(file_bytes) * (groups * static_cast<double>(kCopiesPerGroup)) / 1e9;
    std::printf("duplicates: %d of %zu bytes, medians of %d rounds\n", groups * (kCopiesPerGroup - 1), file_bytes,
                rounds);
    std::printf("run without confirmation: %8.3f s\n", without);
    std::printf("run with confirmation:    %8.3f s\n", with);
    std::printf("ratio with / without:     %8.3f  (target <= 1.5)\n", with / without);
    std::printf("extra time per GB compared: %.3f s (%.3f GB compared)\n", (with - without) / compared_gb, compared_gb);
    return 0;
}
