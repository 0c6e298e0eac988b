#pragma once

#include <string>
#include <vector>

#include "platform/Expected.h"
#include "report/xlsx/read/XlsxArchive.h"

namespace velkaro::xlsx {

// Which parts of a package hold the worksheets and the shared strings. Found the way the
// package format means them to be found: the package relationships name the workbook part,
// the workbook lists its sheets in order, and the workbook's relationships name the part
// of each sheet. No part name is assumed where the relationships give one.
class WorkbookIndex {
public:
    static Expected<WorkbookIndex> load(XlsxArchive& archive);

    // The worksheets in workbook order (chart sheets left out), each part once.
    const std::vector<std::string>& worksheet_parts() const { return worksheet_parts_; }
    // Empty when the workbook has no shared strings.
    const std::string& shared_strings_part() const { return shared_strings_part_; }

    // A relationship's target as a part name: relative targets are taken from base_folder
    // ("xl/"), absolute ones from the package root; "." and ".." are resolved and %XX
    // escapes decoded. Empty when the target climbs out of the package.
    static std::string resolve_target(const std::string& base_folder, const std::string& target);

private:
    std::vector<std::string> worksheet_parts_;
    std::string shared_strings_part_;
};

}  // namespace velkaro::xlsx
