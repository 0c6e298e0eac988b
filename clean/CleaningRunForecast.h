#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clean/BackupFolder.h"

namespace velkaro::clean {

// What a cleaning run would move, told right after the scan, before anyone presses the
// button: the groups of identical files it would thin out, the surplus copies it would
// move and the bytes they take. It is worked out from the scan's own results, so that a
// scan of a million files neither reads its report back nor holds it twice.
//
// Left out as the run leaves them: empty files, copies inside a backup folder, files both
// hidden and system on Windows, symbolic links (never moved), files gone or emptied since
// the scan; and the names of one file (hard links) count as that one file, which is left out
// where its move would copy it to another volume while other names of it stay. Contents are
// not compared again.
class CleaningRunForecast {
public:
    explicit CleaningRunForecast(BackupFolderFor backup_folder);

    // One set of files the scan found with one content (digest: 40 hex digits).
    void add_identical_files(std::string_view digest, const std::vector<std::string>& paths);

    std::size_t groups() const { return groups_; }
    std::size_t copies() const { return copies_; }
    std::uint64_t bytes() const { return bytes_; }

    // "[温馨提示] 发现 {groups} 组重复文件，可移走 {copies} 个文件，共 {size}\n"
    std::string summary_line() const;
    // Whole bytes below 1 KB ("512 B"), else one decimal in KB, MB, GB or TB of 1024.
    static std::string size_text(std::uint64_t bytes);

private:
    // Which of one content's files the run would keep.
    static std::size_t kept_file(const std::vector<platform::FileStatus>& files,
                                 const std::vector<const std::string*>& paths);

    BackupFolderFor backup_folder_;
    std::size_t groups_ = 0;
    std::size_t copies_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace velkaro::clean
