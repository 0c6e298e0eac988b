#include "ReportFile.h"

#include "FileSystem.h"
#include "PathRules.h"
#include "ReportReader.h"
#include "ReportWriter.h"

namespace velkaro::report {

Expected<std::string> report_path()
{
    auto folder = platform::current_directory();
    if (!folder) return folder.error();
    return platform::PathRules::native().join(*folder, "qv.xlsx");
}

Expected<void> write_report(const std::string& path, const std::vector<FileRecord>& records)
{
    return ReportWriter().write(path, records);
}

Expected<ReportTable> read_report(const std::string& path)
{
    return ReportReader().read(path);
}

bool report_exists(const std::string& path)
{
    return platform::entry_exists(path);
}

Expected<void> delete_report(const std::string& path)
{
    return platform::remove_file(path);
}

}  // namespace velkaro::report
