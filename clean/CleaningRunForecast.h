#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "clean/BackupFolder.h"
#include "platform/Expected.h"

namespace velkaro::clean {

// What a cleaning run of a report would move, told before anyone presses the button: the
// groups of identical files it would thin out, the surplus copies it would move and the
// bytes they take. It starts from the run's own plan (CleaningPlan), so empty files and
// copies inside backup folders stay out as they do there.
//
// The report does not say whether a path is a symbolic link, and the run leaves links
// where they are; so each surplus copy is opened here the way the run opens it, without
// following a link in its last part. Links, files that are gone or cannot be opened,
// copies that are the kept file itself (a hard link, or the target of a kept link), files
// emptied since the scan, and every copy of a group whose kept file cannot be found are
// counted nowhere, as the run would leave them all in place. Contents are not compared
// again: a copy changed since the scan is still counted here.
class CleaningRunForecast {
public:
    static Expected<CleaningRunForecast> from_report(const std::string& report_path, BackupFolderFor backup_folder);

    std::size_t groups() const { return groups_; }
    std::size_t copies() const { return copies_; }
    std::uint64_t bytes() const { return bytes_; }

    // "[温馨提示] 发现 {groups} 组重复文件，可移走 {copies} 个文件，共 {size}\n"
    std::string summary_line() const;
    // Whole bytes below 1 KB ("512 B"), else one decimal in KB, MB, GB or TB of 1024.
    static std::string size_text(std::uint64_t bytes);

private:
    std::size_t groups_ = 0;
    std::size_t copies_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace velkaro::clean
