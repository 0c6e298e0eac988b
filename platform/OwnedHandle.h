#pragma once

#include "platform/Expected.h"

namespace velkaro::platform {

// An open file descriptor (a handle on Windows) that this object alone closes, and only
// once: on close(), on reset() or at its end, so that no way out of a scope leaks it.
class OwnedHandle {
public:
#ifdef _WIN32
    using Native = void*;  // a HANDLE; null and INVALID_HANDLE_VALUE both mean none
#else
    using Native = int;  // -1 means none
#endif

    OwnedHandle() = default;
    explicit OwnedHandle(Native native) : native_(native) {}
    ~OwnedHandle();
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& other) noexcept;
    OwnedHandle& operator=(OwnedHandle&& other) noexcept;

    bool is_open() const;
    Native get() const
    {
        return native_;
    }

    // Closes what it held, the system's answer unheard, and holds native from now on.
    void reset(Native native = none);

    // Closes it at once and says whether the system accepted that; holding nothing, there
    // is nothing to do. Not retried: on Linux the descriptor is gone either way.
    Expected<void> close();

private:
#ifdef _WIN32
    static constexpr Native none = nullptr;
#else
    static constexpr Native none = -1;
#endif
    Native native_ = none;
};

}  // namespace velkaro::platform
