#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "report/xlsx/read/XlsxArchive.h"

namespace velkaro::xlsx {

// The workbook's shared strings, each the plain text of its item: rich-text runs joined,
// phonetic runs left out, "_xHHHH_" escapes decoded.
class SharedStringTable {
public:
    // Longest text, in bytes of XML, that one item or cell may carry. A cell holds at most
    // 32,767 characters, which even fully escaped stay well below this.
    static constexpr std::size_t max_text_bytes = std::size_t{1} << 20;

    static Expected<SharedStringTable> load(XlsxArchive& archive, const std::string& part_name);

    std::size_t size() const { return strings_.size(); }
    const std::string& operator[](std::size_t index) const { return strings_[index]; }

private:
    std::vector<std::string> strings_;
};

}  // namespace velkaro::xlsx
