#pragma once

#include <cstddef>
#include <string>

namespace velkaro::platform {

// The longest name one folder entry may have, and what its volume counts to measure it:
// bytes of UTF-8 on POSIX file systems (and so wherever a Linux folder is served to
// Windows, by Wine or a Samba server), UTF-16 code units on Windows volumes, where a
// character beyond U+FFFF counts twice.
struct NameLimit {
    enum class Unit { Bytes, Utf16Units };

    Unit unit = Unit::Bytes;
    std::size_t longest = 255;

    // The usual limit of the platform's own volumes: 255 bytes, or 255 UTF-16 units on Windows.
    static NameLimit usual();

    // The length of a UTF-8 name in this limit's unit.
    std::size_t length_of(const std::string& name) const;
    bool fits(const std::string& name) const { return length_of(name) <= longest; }
};

}  // namespace velkaro::platform
