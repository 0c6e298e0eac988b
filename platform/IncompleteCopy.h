#pragma once

#include <string>

namespace velkaro::platform {

// The name of a copy still being written by process process_id, in the folder where it
// will get its final name; attempt counts up where the name is taken. It tells whoever
// finds one left behind by a killed run what it is, and no backup is ever given such a
// name. Only the process that created it removes it: another running instance may be
// writing one right now.
std::string incomplete_copy_name(unsigned long process_id, int attempt);

// Whether name has the form incomplete_copy_name gives.
bool is_incomplete_copy_name(const std::string& name);

}  // namespace velkaro::platform
