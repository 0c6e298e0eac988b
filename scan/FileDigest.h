#pragma once

#include <cstdint>
#include <string>

#include "platform/Expected.h"
#include "platform/InputFile.h"

namespace velkaro::scan {

struct FileDigest {
    std::string sha1;         // 40 lowercase hexadecimal digits
    std::uint64_t size = 0;   // the bytes actually read
};

// Reads an opened file to its end in blocks of at most 64 KiB, feeding each to a SHA-1
// digest, and closes it. Memory stays constant whatever the file's size.
Expected<FileDigest> digest_file(platform::InputFile& file);

}  // namespace velkaro::scan
