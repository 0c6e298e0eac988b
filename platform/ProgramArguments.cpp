/*
 * Collects the arguments after the program's name; on Windows argv serves only when the wide
 * command line cannot be split.
 */
#include "platform/ProgramArguments.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/WindowsText.h"
#endif

namespace velkaro::platform {

#ifdef _WIN32

std::vector<std::string> program_arguments(int argc, char* argv[])
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(to_utf8(wide[i]));
    }
    // The pointers and their strings share one block, so a single free releases both.
    LocalFree(wide);
    return arguments;
}

#else

std::vector<std::string> program_arguments(int argc, char* argv[])
{
    // With argc 0 both ends are argv, which gives an empty list.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

#endif

}  // namespace velkaro::platform
