#pragma once

#include <cstdint>

// Decisions taken from a file's Windows attributes, as a listing or a handle gives them.
// Pure and built everywhere, so that they are tested on every build; only Windows has
// such attributes to ask.

namespace velkaro::platform {

// A cloud file whose content is not on this disk (OneDrive and the like): reading it would
// download it, so the scan leaves it unread.
bool is_cloud_placeholder(std::uint32_t windows_attributes);

// Hidden and system at once, as desktop.ini is: a folder's own settings, which lose their
// meaning anywhere but where they are.
bool is_hidden_system(std::uint32_t windows_attributes);

}  // namespace velkaro::platform
