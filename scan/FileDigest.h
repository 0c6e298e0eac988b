#pragma once

#include <cstdint>
#include <string>

#include "Expected.h"
#include "InputFile.h"
#include "Sha1Digest.h"

namespace velkaro {

struct FileDigest {
    Sha1Digest::Bytes sha1{};
    std::uint64_t size = 0;   // the bytes actually read

    std::string sha1_hex() const { return Sha1Digest::hex(sha1); }  // 40 lowercase hexadecimal digits
};

// Reads an opened file to its end in blocks of at most 64 KiB, feeding each to a SHA-1
// digest, and closes it. Memory stays constant whatever the file's size.
Expected<FileDigest> digest_file(platform::InputFile& file);

}  // namespace velkaro
