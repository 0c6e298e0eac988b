/*
 * Resolves a folder through realpath; a path that does not exist comes back as an error.
 */
#ifndef _WIN32

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/ResolvedFolder.h"
#include "platform/SystemError.h"

namespace velkaro::platform {

Expected<std::string> resolved_folder(const std::string& folder)
{
    // Given no buffer, realpath allocates the text with malloc, so free must release it.
    struct FreeText {
        void operator()(char* text) const { std::free(text); }
    };
    const std::unique_ptr<char, FreeText> resolved(::realpath(folder.c_str(), nullptr));
    if (!resolved) return errno_error(errno);
    return std::string(resolved.get());
}

}  // namespace velkaro::platform

#endif
