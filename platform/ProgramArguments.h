#pragma once

#include <string>
#include <vector>

namespace velkaro::platform {

// The program's arguments as UTF-8, without the program's own name. On Windows they are
// taken from the wide command line: the narrow argv there is in the ANSI code page, which
// turns every character outside it (Chinese names on a Western system) into '?'.
std::vector<std::string> program_arguments(int argc, char* argv[]);

}  // namespace velkaro::platform
