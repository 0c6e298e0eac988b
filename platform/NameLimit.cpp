#include "platform/NameLimit.h"

namespace velkaro::platform {

NameLimit NameLimit::usual()
{
#ifdef _WIN32
    return NameLimit{Unit::Utf16Units, 255};
#else
    return NameLimit{Unit::Bytes, 255};
#endif
}

std::size_t NameLimit::length_of(const std::string& name) const
{
    if (unit == Unit::Bytes) return name.size();
    std::size_t units = 0;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // One unit per character, where its first byte is; a four-byte one is a surrogate pair.
        if ((byte & 0xC0u) != 0x80u) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

}  // namespace velkaro::platform
