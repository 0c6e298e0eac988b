#pragma once

#include <functional>
#include <string>

#include "platform/PathRules.h"

namespace velkaro::clean {

// The first destination in bak_dir for a file called dest_filename whose path is not
// taken: dest_filename itself, then base_1.ext, base_2.ext, ... always built from the
// file's own base and extension, so the first free number is found also below numbers
// already in use.
std::string free_destination(const platform::PathRules& rules, const std::string& bak_dir,
                             const std::string& dest_filename,
                             const std::function<bool(const std::string& path)>& taken);

}  // namespace velkaro::clean
