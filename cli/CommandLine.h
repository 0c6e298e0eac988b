#pragma once

#include <string>
#include <vector>

#include "cli/Console.h"

namespace velkaro::cli {

// The commands of "velkaro ARGS...": scan, clean and restore, plus --help and --version.
// Needs no display: it uses the core library alone, on a Qt Core application at most.
class CommandLine {
public:
    enum ExitStatus {
        done = 0,        // everything asked was done
        failed = 1,      // some file was refused or failed, or the run could not start
        usage_error = 2  // unknown command or option, missing or surplus argument
    };

    // args: the program's arguments without the program's own name; never empty.
    static int run(const std::vector<std::string>& args, Console& console);

    static std::string usage();
};

}  // namespace velkaro::cli
