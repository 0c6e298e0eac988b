/*
 * Reads the owner or the user from the process's own access token, as raw bytes that begin with
 * the structure asked for.
 */
#ifdef _WIN32

#include "platform/WindowsToken.h"

#include <windows.h>

#include "platform/SystemError.h"

namespace velkaro::platform {

namespace {

Expected<std::vector<unsigned char>> token_information(TOKEN_INFORMATION_CLASS kind, std::size_t least)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return windows_error(GetLastError());
    }
    DWORD size = 0;
    // Called without a buffer only to learn the size needed.
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<unsigned char> information(size < least ? least : size);
    const bool read =
        GetTokenInformation(token, kind, information.data(), static_cast<DWORD>(information.size()), &size);
    // Kept before CloseHandle, which may change the last error.
    const DWORD error = GetLastError();
    CloseHandle(token);
    if (!read) {
        return windows_error(error);
    }
    // The structure's SID pointer points into this same buffer, so it holds only while that
    // storage lives.
    return information;
}

}  // namespace

Expected<std::vector<unsigned char>> token_owner()
{
    return token_information(TokenOwner, sizeof(TOKEN_OWNER));
}

Expected<std::vector<unsigned char>> token_user()
{
    return token_information(TokenUser, sizeof(TOKEN_USER));
}

}  // namespace velkaro::platform

#endif
