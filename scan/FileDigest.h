#pragma once

#include <cstdint>
#include <string>

#include "scan/Sha1Digest.h"

namespace velkaro::scan {

// What FileDigester read of a file.
struct FileDigest {
    Sha1Digest::Bytes sha1{};
    std::uint64_t size = 0;  // the bytes actually read

    std::string sha1_hex() const { return Sha1Digest::hex(sha1); }  // 40 lowercase hexadecimal digits
};

}  // namespace velkaro::scan
