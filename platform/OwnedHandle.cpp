/*
 * Keeps one native handle and gives it up exactly once per hold. The destructor, reset() and move
 * assignment all end in close(), and a move leaves none in its source, whose own end then closes
 * nothing.
 */
#include "platform/OwnedHandle.h"

#include <cerrno>
#include <utility>

#include "platform/SystemError.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace velkaro::platform {

OwnedHandle::~OwnedHandle()
{
    reset();
}

OwnedHandle::OwnedHandle(OwnedHandle&& other) noexcept : native_(std::exchange(other.native_, none)) {}

OwnedHandle& OwnedHandle::operator=(OwnedHandle&& other) noexcept
{
    if (this != &other) reset(std::exchange(other.native_, none));
    return *this;
}

bool OwnedHandle::is_open() const
{
#ifdef _WIN32
    return native_ != nullptr && native_ != INVALID_HANDLE_VALUE;
#else
    return native_ >= 0;
#endif
}

void OwnedHandle::reset(Native native)
{
    (void)close();
    native_ = native;
}

Expected<void> OwnedHandle::close()
{
    if (!is_open()) {
        native_ = none;
        return {};
    }
    // Cleared before the system call, so that even a failed close leaves nothing held and a second
    // call cannot hit a reused number.
    const Native closing = std::exchange(native_, none);
#ifdef _WIN32
    if (!CloseHandle(closing)) return windows_error(GetLastError());
#else
    if (::close(closing) != 0) return errno_error(errno);
#endif
    return {};
}

}  // namespace velkaro::platform
