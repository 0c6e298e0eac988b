#pragma once

#include <memory>

#include "platform/Expected.h"
#include "platform/InputFile.h"
#include "scan/FileDigest.h"
#include "scan/Sha1Digest.h"

namespace velkaro::scan {

// The digest context and the read buffer that digesting a file needs, kept from one file
// to the next: a scan's worker owns one and digests thousands of files with it. For one
// thread at a time.
//
// Owned by the worker rather than held in thread_local variables: with MinGW, a thread's
// thread_local objects are destroyed at its exit after the emulated thread-local storage
// that holds them has been freed, so their destructors ran on freed memory; the worker
// crashed in its exit, and the process then hung at its own exit (seen under Wine).
class FileDigester {
public:
    FileDigester();
    FileDigester(const FileDigester&) = delete;
    FileDigester& operator=(const FileDigester&) = delete;

    // Reads an opened file to its end in blocks of at most 64 KiB, feeding each to a SHA-1
    // digest, and closes it. Memory stays constant whatever the file's size.
    Expected<FileDigest> digest(platform::InputFile& file);

    // The bytes at each end of a file that tell it from others of its size: on a hard disk
    // the seek to a file costs some 10 ms and reading 64 KiB there well under one, so a
    // smaller block would save nothing, while files that share a format's header (the
    // same camera's photos, one template's documents) often share its first few KiB.
    static constexpr std::size_t ends_block = 64 * 1024;
    // The SHA-1 of an opened file's size and of its first and last ends_block bytes, which
    // tells apart most files of one size without reading them whole; for a file longer
    // than two blocks. Closes the file.
    Expected<FileDigest> digest_ends(platform::InputFile& file);

private:
    Sha1Digest sha1_;
    std::unique_ptr<unsigned char[]> block_;
};

}  // namespace velkaro::scan
