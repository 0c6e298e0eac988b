#pragma once

#include <cstdint>
#include <string>

#include "platform/Expected.h"
#include "platform/InputFile.h"
#include "scan/Sha1Digest.h"

namespace velkaro::scan {

struct FileDigest {
    Sha1Digest::Bytes sha1{};
    std::uint64_t size = 0;  // the bytes actually read

    std::string sha1_hex() const { return Sha1Digest::hex(sha1); }  // 40 lowercase hexadecimal digits
};

// Reads an opened file to its end in blocks of at most 64 KiB, feeding each to a SHA-1
// digest, and closes it. Memory stays constant whatever the file's size. For a file now
// and then; many files in a row go to one FileDigester.
Expected<FileDigest> digest_file(platform::InputFile& file);

}  // namespace velkaro::scan
