// Times writing and reading the scan report for 1,000,000 records and the memory each
// takes beyond the records themselves, then times openpyxl on 100,000 records of the same
// kind in the same run (bench/report_bench_openpyxl.py through /usr/bin/python3), in its
// fastest (streaming) modes and in its ordinary mode, and prints the cost per record of each.
//
// usage: report_bench [RECORDS]   (default 1000000)
//        report_bench --read REPORT  (times reading an existing report record by record, with
//                                     the plain XML reading and with expat alone, medians of 3)
// Memory is the peak resident set (VmHWM) after resetting it through /proc/self/clear_refs,
// so each phase is measured on its own.

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>

#include "report/ReportFile.h"
#include "report/xlsx/read/WorkbookReader.h"
#include "report/xlsx/read/XmlPartParser.h"

namespace {

// A fixed increment steps the state and two multiply-and-shift rounds scatter it, with unsigned
// overflow wrapping by definition. The sequence depends on nothing but the starting state, so
// equal seeds give equal numbers.
struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1. The bound must be positive: zero would divide by zero, and a negative
    // one would turn into a huge unsigned divisor.
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
};

std::string local_time(Random& random)
{
    // Exactly fits "2010-01-01 00:00:00": 10 characters of date, a space, 8 of time and the
    // closing NUL.
    char text[20];
    // Days stop at 28 so that each date exists in every month, February included.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 2010 + random.below(15), 1 + random.below(12),
                  1 + random.below(28), random.below(24), random.below(60), random.below(60));
    return text;
}

std::string path_of(Random& random, int n)
{
    char text[256];
    const int year = 2012 + random.below(12);
    // Six path shapes, some plain ASCII and some with Chinese names, so the report holds
    // multi-byte UTF-8 text as well. The default label takes the value 5.
    switch (random.below(6)) {
    case 0: std::snprintf(text, sizeof text, "/home/user/Pictures/%d/Holiday in 杭州/IMG_%08d.jpg", year, n); break;
    case 1:
        // The remainder keeps the number at five digits: record 123456 becomes DSC23456. File
        // names of this shape therefore repeat every 100,000 records, though the year and album
        // number still vary.
        std::snprintf(text, sizeof text, "/home/user/Pictures/%d/家庭聚会 %02d/DSC%05d.JPG", year, random.below(40),
                      n % 100000);
        break;
    case 2:
        std::snprintf(text, sizeof text, "/home/user/Documents/Projects/velkaro-%d/src/module_%d/file_%d.cpp",
                      random.below(9), random.below(200), n);
        break;
    case 3:
        std::snprintf(text, sizeof text, "/home/user/Music/Artist %d/Album %d (%d)/%02d - Track %d.mp3",
                      random.below(500), random.below(20), year, random.below(20), n);
        break;
    case 4:
        std::snprintf(text, sizeof text, "/mnt/backup/%d/Videos/旅行/西湖 %d/VID_%d_%06d.mp4", year, random.below(100),
                      year, n);
        break;
    default: std::snprintf(text, sizeof text, "/home/user/Downloads/文档_%d (copy %d).docx", n, random.below(5)); break;
    }
    return text;
}

std::vector<velkaro::FileRecord> make_records(int count)
{
    // The fixed seed starts every run from the same sequence of numbers.
    Random random{20240305};
    std::vector<velkaro::FileRecord> records;
    // Room for all records up front means the vector does not grow and move its contents while it
    // is filled.
    records.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        // 16 + 16 + 8 hex digits make 40, the length of a SHA-1 in hex, plus the closing NUL. The
        // last cast keeps the low 32 bits, so the third part cannot exceed 8 digits.
        char hash[41];
        std::snprintf(hash, sizeof hash, "%016llx%016llx%08x", static_cast<unsigned long long>(random.next()),
                      static_cast<unsigned long long>(random.next()), static_cast<unsigned>(random.next()));
        // Drawn in a statement of its own, ahead of the path and the modified time. The two times
        // are independent, so a record may well be modified before it was created.
        std::string created = local_time(random);
        records.push_back({path_of(random, n), created, local_time(random), hash});
    }
    return records;
}

// Finds the line that starts with the field name and its colon, then lets atol skip the blanks and
// stop at the unit: "VmRSS:   51200 kB" gives 51200. Gives -1 when no line matches or the file
// cannot be opened.
long status_kib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

// Hands freed heap back to the system and restarts the high-water mark from the current
// resident set; gives that resident set in KiB.
long start_phase()
{
    // Trimming comes first, so that heap freed by an earlier phase counts neither in the new
    // high-water mark nor in the returned baseline.
    malloc_trim(0);
    // The temporary stream is closed at the end of this statement, which pushes the write out
    // before VmRSS is read below.
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kib("VmRSS");
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    // The steady clock is unaffected by changes to the system time, so a difference cannot turn
    // negative.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of this process so far (user and system), in seconds: on a shared machine
// the wall-clock time also counts the time other processes held the cores.
double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Whole seconds and microseconds are summed apart: 1 s 700000 us of user time and 0 s 500000
    // us of system time give 1 + 1.2 = 2.2 s. The figure covers all threads of the process, but
    // not child processes.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time of the calling thread alone: for a read, the parsing without the unpacking
// that runs beside it.
double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double mib(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

// The way a cleaning run reads an existing report, three times each way.
int time_reading(const std::string& report)
{
    // The value passed here does not matter, since the loop sets its own before each set of reads.
    // The call is made for its result, which is handed back to the parser after the loop.
    const bool plain_reading = velkaro::xlsx::XmlPartParser::set_plain_reading(true);
    for (const bool plain : {true, false}) {
        velkaro::xlsx::XmlPartParser::set_plain_reading(plain);
        std::vector<double> wall;
        std::vector<double> processor;
        std::vector<double> parsing;
        std::size_t records = 0;
        for (int round = 0; round < 3; ++round) {
            const auto started = std::chrono::steady_clock::now();
            const double cpu_started = cpu_seconds();
            const double thread_started = thread_cpu_seconds();
            // Restarted each round, so the printed count is that of one read and not the sum of
            // three.
            records = 0;
            const auto read = velkaro::report::for_each_record(report, [&](const velkaro::FileRecord&) { ++records; });
            if (!read) {
                std::fprintf(stderr, "read failed: %s\n", read.error().message.c_str());
                return 1;
            }
            wall.push_back(seconds_since(started));
            processor.push_back(cpu_seconds() - cpu_started);
            parsing.push_back(thread_cpu_seconds() - thread_started);
        }
        // Each list is sorted by itself, so the three medians may come from different rounds. Wall
        // times of 2.4, 2.1 and 2.2 s print as 2.2 s (2.1 to 2.4), and one slow round, such as a
        // first read from a cold disk cache, does not decide the figure.
        std::sort(wall.begin(), wall.end());
        std::sort(processor.begin(), processor.end());
        std::sort(parsing.begin(), parsing.end());
        std::printf("%s: %zu records in %.2f s (processor %.2f s, of which the reading thread %.2f s), median of 3 "
                    "(%.2f to %.2f s)\n",
                    plain ? "plain XML reading" : "expat alone      ", records, wall[1], processor[1], parsing[1],
                    wall[0], wall[2]);
    }
    velkaro::xlsx::XmlPartParser::set_plain_reading(plain_reading);
    return 0;
}

}  // namespace

// Writes the report, reads it back as a whole table and then record by record, and runs openpyxl
// last. The exit status tells whether the steps worked and the sampled contents matched; the speed
// and memory targets are printed but do not affect it.
int main(int argc, char* argv[])
{
    if (argc > 2 && std::string(argv[1]) == "--read") return time_reading(argv[2]);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int python_count = 100000;

    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char folder_template[] = "/tmp/report_bench.XXXXXX";
    if (!mkdtemp(folder_template)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folder_template;
    const std::string report = folder + "/qv.xlsx";

    const std::vector<velkaro::FileRecord> records = make_records(count);
    std::size_t text_bytes = 0;
    for (const auto& r : records) text_bytes += r.path.size() + r.created.size() + r.modified.size() + r.hash.size();
    std::printf("records: %d (%.1f MiB of text)\n", count, static_cast<double>(text_bytes) / (1 << 20));

    // Taken once the records exist, so their memory belongs to the baseline and is not charged to
    // the write.
    long before = start_phase();
    auto started = std::chrono::steady_clock::now();
    double cpu_started = cpu_seconds();
    const auto written = velkaro::report::write_report(report, records);
    const double write_seconds = seconds_since(started);
    const double write_cpu = cpu_seconds() - cpu_started;
    const long write_peak = status_kib("VmHWM") - before;
    if (!written) {
        std::fprintf(stderr, "write failed: %s\n", written.error().message.c_str());
        return 1;
    }
    // Opened at its end, so that tellg below gives the file size.
    std::ifstream sized(report, std::ios::binary | std::ios::ate);
    std::printf("write: %.2f s (processor %.2f s; target <= 5 s), peak memory beyond the records %.1f MiB "
                "(target <= 64), file %.1f MiB\n",
                write_seconds, write_cpu, mib(write_peak), static_cast<double>(sized.tellg()) / (1 << 20));

    before = start_phase();
    started = std::chrono::steady_clock::now();
    cpu_started = cpu_seconds();
    auto table = velkaro::xlsx::WorkbookReader().read(report);
    const double read_seconds = seconds_since(started);
    const double read_cpu = cpu_seconds() - cpu_started;
    const long read_peak = status_kib("VmHWM");
    // Measured while the table is still alive. With 300000 KiB before, 607200 now and a peak of
    // 648160, the table takes 307200 KiB (300 MiB) and the peak beyond it is 40960 KiB (40 MiB).
    const long table_size = status_kib("VmRSS") - before;
    if (!table) {
        std::fprintf(stderr, "read failed: %s\n", table.error().message.c_str());
        return 1;
    }
    // The row counts are compared first, which keeps the index below within both lists. Every
    // 997th row is then compared in all five columns: 1,004 rows out of 1,000,000.
    bool same = table->rows.size() == records.size();
    for (std::size_t i = 0; same && i < records.size(); i += 997) {
        same = table->rows[i]
               == std::vector<std::string>{records[i].path, records[i].created, records[i].modified, records[i].hash,
                                           records[i].modified_ns};
    }
    std::printf("read:  %.2f s (processor %.2f s; target <= 3 s), the table takes %.1f MiB, peak memory "
                "beyond it %.1f MiB (target <= 64), %s\n",
                read_seconds, read_cpu, mib(table_size), mib(read_peak - before - table_size),
                same ? "rows match" : "ROWS DIFFER");
    // Drops the rows, so the streaming pass does not run with the whole table still in memory.
    table = velkaro::xlsx::WorkbookTable{};

    // The way a cleaning run reads: record by record, each handed on as soon as it is read.
    started = std::chrono::steady_clock::now();
    cpu_started = cpu_seconds();
    std::size_t streamed = 0;
    bool streamed_same = true;
    const auto streamed_read = velkaro::report::for_each_record(report, [&](const velkaro::FileRecord& record) {
        // The running count doubles as the index into records, so this relies on records arriving
        // in the order they were written. One mismatch keeps streamed_same false for the rest of
        // the read.
        if (streamed % 997 == 0)
            streamed_same =
                streamed_same && record.path == records[streamed].path && record.hash == records[streamed].hash;
        ++streamed;
    });
    std::printf("read record by record (as a cleaning run does): %.2f s (processor %.2f s), %s\n",
                seconds_since(started), cpu_seconds() - cpu_started,
                streamed_read && streamed == records.size() && streamed_same ? "records match" : "RECORDS DIFFER");
    // A failed streaming read does not stop the run; it shows up here and ends in exit status 1.
    same = same && streamed_read && streamed == records.size() && streamed_same;

    // VELKARO_BENCH_DIR must expand to a string literal, since it is joined to its neighbours at
    // compile time. The inner quotes keep a path with spaces as one argument.
    const std::string command = "/usr/bin/python3 \"" VELKARO_BENCH_DIR "/report_bench_openpyxl.py\" "
                                + std::to_string(python_count) + " \"" + folder + "/openpyxl.xlsx\"";
    double python[4] = {};  // streaming write, streaming read, ordinary write, ordinary read
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // Fewer than four numbers discards the whole measurement: the zero leads to the "not
        // measured" branch, as does a pipe that fails to open.
        if (std::fscanf(pipe, "%lf %lf %lf %lf", &python[0], &python[1], &python[2], &python[3]) != 4) python[0] = 0;
        pclose(pipe);
    }
    // The files go before the folder, because rmdir removes nothing but an empty one.
    std::remove(report.c_str());
    std::remove((folder + "/openpyxl.xlsx").c_str());
    rmdir(folder.c_str());
    if (python[0] <= 0) {
        std::printf("openpyxl: not measured (does /usr/bin/python3 have openpyxl?)\n");
        return same ? 0 : 1;
    }

    // The two sides handle different numbers of records, so they are compared per record: 2.5 s
    // for 1,000,000 is 2.5 us, and 3 s for 100,000 is 30 us, printed as 12.0x faster.
    const double ours_write_us = write_seconds / count * 1e6;
    const double ours_read_us = read_seconds / count * 1e6;
    const char* modes[] = {"streaming modes (write_only, read_only)", "ordinary mode"};
    for (int mode = 0; mode < 2; ++mode) {
        // Each mode owns two neighbouring slots, write then read: mode 1 uses python[2] and
        // python[3].
        const double theirs_write_us = python[2 * mode] / python_count * 1e6;
        const double theirs_read_us = python[2 * mode + 1] / python_count * 1e6;
        std::printf("openpyxl, %s, %d records: write %.2f s, read %.2f s\n", modes[mode], python_count,
                    python[2 * mode], python[2 * mode + 1]);
        std::printf("  per record: write %.2f us vs %.2f us (%.1fx faster), read %.2f us vs %.2f us "
                    "(%.1fx faster); target >= 10x\n",
                    ours_write_us, theirs_write_us, theirs_write_us / ours_write_us, ours_read_us, theirs_read_us,
                    theirs_read_us / ours_read_us);
    }
    return same ? 0 : 1;
}
