#include "scan/FileDigest.h"

#include <utility>

#include "scan/Sha1Digest.h"

namespace velkaro::scan {

namespace {

constexpr std::size_t block_size = 8192;

}  // namespace

Expected<FileDigest> digest_file(platform::InputFile& file)
{
    Sha1Digest digest;
    const Expected<void> started = digest.reset();
    if (!started) {
        return started.error();
    }

    FileDigest result;
    unsigned char block[block_size];
    for (;;) {
        const Expected<std::size_t> got = file.read(block, block_size);
        if (!got) {
            return got.error();  // the file closes on the way out
        }
        if (*got == 0) {
            break;
        }
        const Expected<void> fed = digest.update(block, *got);
        if (!fed) {
            return fed.error();
        }
        result.size += *got;
    }
    const Expected<void> closed = file.close();
    if (!closed) {
        return closed.error();
    }
    Expected<std::string> hash = digest.finish();
    if (!hash) {
        return hash.error();
    }
    result.sha1 = std::move(*hash);
    return result;
}

}  // namespace velkaro::scan
