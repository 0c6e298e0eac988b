#include "scan/FileDigest.h"

#include <memory>
#include <utility>

#include "scan/Sha1Digest.h"

namespace velkaro::scan {

namespace {

// Big enough that most files take one read; one per thread, so memory stays constant.
constexpr std::size_t block_size = 64 * 1024;

}  // namespace

Expected<FileDigest> digest_file(platform::InputFile& file)
{
    thread_local Sha1Digest digest;
    thread_local std::unique_ptr<unsigned char[]> block(new unsigned char[block_size]);
    const Expected<void> started = digest.reset();
    if (!started) {
        return started.error();
    }

    FileDigest result;
    const std::uint64_t expected_size = file.status().size;
    for (;;) {
        const Expected<std::size_t> got = file.read(block.get(), block_size);
        if (!got) {
            return got.error();  // the file closes on the way out
        }
        if (*got == 0) {
            break;
        }
        const Expected<void> fed = digest.update(block.get(), *got);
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
    const Expected<Sha1Digest::Bytes> bytes = digest.finish_bytes();
    if (!bytes) {
        return bytes.error();
    }
    result.sha1 = *bytes;
    return result;
}

}  // namespace velkaro::scan
