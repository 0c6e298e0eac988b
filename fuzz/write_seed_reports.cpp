// Writes the reports that seed the reader's fuzzing, with our own writer: no rows, one row,
// three rows, and a few rows of paths that a workbook has to escape or could misread.
// Usage: report_seed_writer OUTPUT_FOLDER

#include <cstdio>
#include <string>
#include <vector>

#include "report/ReportFile.h"

namespace {

velkaro::FileRecord record(std::string path, std::string modified, std::string hash)
{
    return {std::move(path), "2023-01-02 03:04:05", std::move(modified), std::move(hash)};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string digest_a = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    const std::string digest_b = "0123456789abcdef0123456789abcdef01234567";

    const std::vector<std::pair<std::string, std::vector<velkaro::FileRecord>>> reports = {
        {"ours-empty.xlsx", {}},
        {"ours-one-row.xlsx", {record("C:\\data\\a.txt", "2023-01-02 03:04:05", digest_a)}},
        {"ours-three-rows.xlsx",
         {record("C:\\data\\a.txt", "2023-01-02 03:04:05", digest_a),
          record("D:\\copy\\a.txt", "2023-02-03 04:05:06", digest_a),
          record("\\\\server\\share\\b.bin", "2023-03-04 05:06:07", digest_b)}},
        {"ours-awkward-paths.xlsx",
         {record("C:\\文件\\报告 (1).txt", "2023-01-02 03:04:05", digest_a),
          record("C:\\a_x0041_b\\<&>\"'.txt", "2023-01-02 03:04:05", digest_a),
          record("C:\\ctl\r\n\t\x01\x1f.txt", "2023-01-02 03:04:05", digest_b),
          record("=1+1", "2023-01-02 03:04:05", "0123"), record("C:\\\xF0\x9F\x98\x80\xEF\xBF\xBE.txt", "", digest_b)}},
    };
    for (const auto& [name, records] : reports) {
        const auto written = velkaro::report::write_report(folder + "/" + name, records);
        if (!written) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), written.error().message.c_str());
            return 1;
        }
    }
    return 0;
}
