#pragma once

// What the process's access token says of who runs it. Only the Windows build has these.

#ifdef _WIN32

#include <vector>

#include "platform/Expected.h"

namespace velkaro::platform {

// A TOKEN_OWNER: the owner new objects of this process get, the user or, for an elevated
// administrator, the Administrators group, whichever the token names.
Expected<std::vector<unsigned char>> token_owner();

// A TOKEN_USER: the user, elevated or not.
Expected<std::vector<unsigned char>> token_user();

}  // namespace velkaro::platform

#endif
