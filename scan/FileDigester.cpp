#include "scan/FileDigester.h"

#include <cstdint>

namespace velkaro::scan {

namespace {

// Big enough that most files take one read.
constexpr std::size_t block_size = 64 * 1024;
static_assert(FileDigester::ends_block <= block_size, "one block of either end fits the buffer");

// Reads until the buffer is full or the file ends: a read may give less than asked.
Expected<std::size_t> read_full(platform::InputFile& file, unsigned char* buffer, std::size_t size)
{
    std::size_t filled = 0;
    while (filled < size) {
        const Expected<std::size_t> got = file.read(buffer + filled, size - filled);
        if (!got) return got.error();
        if (*got == 0) break;
        filled += *got;
    }
    return filled;
}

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

Expected<FileDigest> FileDigester::digest_ends(platform::InputFile& file)
{
    if (const Expected<void> started = sha1_.reset(); !started) return started.error();
    const std::uint64_t size = file.status().size;
    // The size first, least significant byte first: ends alike of files whose sizes moved
    // apart since they were grouped still give different digests.
    unsigned char size_bytes[8];
    for (int i = 0; i < 8; ++i) size_bytes[i] = static_cast<unsigned char>(size >> (8 * i));
    if (const Expected<void> fed = sha1_.update(size_bytes, sizeof size_bytes); !fed) return fed.error();
    FileDigest result;
    for (const std::uint64_t offset : {std::uint64_t{0}, size > ends_block ? size - ends_block : 0}) {
        if (offset > 0) {
            if (const Expected<void> moved = file.seek(offset); !moved) return moved.error();
        }
        const Expected<std::size_t> got = read_full(file, block_.get(), ends_block);
        if (!got) return got.error();
        if (const Expected<void> fed = sha1_.update(block_.get(), *got); !fed) return fed.error();
        result.size += *got;
    }
    if (const Expected<void> closed = file.close(); !closed) return closed.error();
    const Expected<Sha1Digest::Bytes> bytes = sha1_.finish_bytes();
    if (!bytes) return bytes.error();
    result.sha1 = *bytes;
    return result;
}

}  // namespace velkaro::scan
