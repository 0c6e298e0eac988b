#include "scan/FileDigester.h"

#include <cstdint>

namespace velkaro::scan {

namespace {

// Big enough that most files take one read.
constexpr std::size_t block_size = 64 * 1024;

}  // namespace

FileDigester::FileDigester() : block_(new unsigned char[block_size]) {}

Expected<FileDigest> FileDigester::digest(platform::InputFile& file)
{
    const Expected<void> started = sha1_.reset();
    if (!started) {
        return started.error();
    }

    FileDigest result;
    const std::uint64_t expected_size = file.status().size;
    for (;;) {
        const Expected<std::size_t> got = file.read(block_.get(), block_size);
        if (!got) {
            return got.error();  // the file closes on the way out
        }
        if (*got == 0) {
            break;
        }
        const Expected<void> fed = sha1_.update(block_.get(), *got);
        if (!fed) {
            return fed.error();
        }
        result.size += *got;
        // A short read that reaches the size the file had when opened is its end: asking
        // once more only to be told so would cost a system call per file.
        if (*got < block_size && result.size == expected_size) {
            break;
        }
    }
    const Expected<void> closed = file.close();
    if (!closed) {
        return closed.error();
    }
    const Expected<Sha1Digest::Bytes> bytes = sha1_.finish_bytes();
    if (!bytes) {
        return bytes.error();
    }
    result.sha1 = *bytes;
    return result;
}

}  // namespace velkaro::scan
