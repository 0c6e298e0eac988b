#include "scan/CurrentFolder.h"

#include <string_view>

#include "platform/PathRules.h"

namespace velkaro::scan {

const platform::FolderHandle* CurrentFolder::folder_of(const std::string& path)
{
    const std::size_t separator = path.find_last_of(platform::PathRules::native().separator());
    if (separator == std::string::npos || separator + 1 == path.size()) return nullptr;
    const std::string_view folder(path.data(), separator + 1);
    if (folder != tried_) {
        tried_.assign(folder);
        // A folder that does not open is not asked again for its next files.
        if (!handle_.open(tried_)) handle_.close();
    }
    return handle_.is_open() ? &handle_ : nullptr;
}

}  // namespace velkaro::scan
