/*
 * Checks a duplicate byte for byte against the file its group keeps and, where they match, hands
 * back the size, digest and times of the copy. start_group only notes a path; the kept file is
 * opened by the first confirm or is_kept_file after it. Each of these calls goes through
 * refresh_kept, which drops the digest and content held for the kept file once that file has
 * changed. confirm then settles what identity and size can tell, and leaves the reading to
 * compare_held for small files or compare_blocks for larger ones. Both fill kept_sha1_ before they
 * report Identical.
 */
#include "clean/DuplicateConfirmation.h"

#include <cstring>
#include <utility>

#include "platform/Expected.h"
#include "platform/FileSystem.h"
#include "scan/Sha1Digest.h"

namespace velkaro::clean {

namespace {

constexpr std::size_t block_size = 1 << 20;
// Up to this size a kept file is read once for its whole group.
constexpr std::uint64_t held_size_limit = 1 << 20;

// Reads until size bytes have come or the file ends; gives the count read.
Expected<std::size_t> read_full(platform::InputFile& file, char* buffer, std::size_t size)
{
    std::size_t total = 0;
    while (total < size) {
        const Expected<std::size_t> got = file.read(buffer + total, size - total);
        if (!got) return got.error();
        // A read may give less than was asked for without the file being at its end, so only a
        // count of zero ends the loop early. A total below size therefore means the file ended.
        if (*got == 0) break;
        total += *got;
    }
    return total;
}

Confirmation verdict(ConfirmationVerdict verdict, std::string reason = {})
{
    Confirmation confirmation;
    confirmation.verdict = verdict;
    confirmation.reason = std::move(reason);
    return confirmation;
}

Expected<std::string> digest_of(const char* data, std::size_t size)
{
    scan::Sha1Digest digest;
    const Expected<void> started = digest.reset();
    if (!started) return started.error();
    const Expected<void> fed = digest.update(data, size);
    if (!fed) return fed.error();
    return digest.finish();
}

// The same file, unchanged: same identity, size and times.
bool unchanged(const platform::FileStatus& a, const platform::FileStatus& b)
{
    return platform::same_unwritten_file(a, b) && a.created == b.created;
}

}  // namespace

void DuplicateConfirmation::start_group(std::string kept_path)
{
    kept_path_ = std::move(kept_path);
    (void)kept_.close();
    kept_open_ = false;
    kept_sha1_.clear();
    kept_content_held_ = false;
}

bool DuplicateConfirmation::is_kept_file(const platform::FileIdentity& identity)
{
    // May open the kept file, and answers false when that fails.
    return refresh_kept().empty() && kept_.status().identity == identity;
}

std::string DuplicateConfirmation::refresh_kept()
{
    if (kept_open_) {
        // One look-up of the path tells whether it still names the open file as it was.
        const Expected<platform::FileStatus> now = platform::file_status(kept_path_);
        if (now && now->is_regular && unchanged(*now, kept_.status())) return {};
    }
    // Cleared before the open, so that after a failure nothing stale is left and the next call
    // tries again.
    kept_open_ = false;
    kept_sha1_.clear();
    kept_content_held_ = false;
    const Expected<void> opened = kept_.open(kept_path_);
    if (!opened) return opened.error().message;
    kept_open_ = true;
    return {};
}

Confirmation DuplicateConfirmation::confirm(platform::PinnedFile& duplicate)
{
    const std::string kept_failure = refresh_kept();
    if (!kept_failure.empty()) return verdict(ConfirmationVerdict::KeptUnreadable, kept_failure);

    const platform::FileStatus& duplicate_status = duplicate.status();
    // Comes before any reading: a file compared with itself would match and be reported as
    // Identical.
    if (duplicate_status.identity == kept_.status().identity) return verdict(ConfirmationVerdict::SameFile);
    if (duplicate_status.size != kept_.status().size) return verdict(ConfirmationVerdict::ContentDiffers);

    // The extra byte is for compare_held: a file of exactly 1048576 bytes is still held, and
    // 1048577 bytes are asked for.
    if (duplicate_block_.empty()) duplicate_block_.resize(block_size + 1);
    Confirmation confirmation = duplicate_status.size <= held_size_limit
                                    ? compare_held(duplicate, duplicate_status.size)
                                    : compare_blocks(duplicate);
    if (confirmation.verdict == ConfirmationVerdict::Identical) {
        confirmation.copy.size = duplicate_status.size;
        // The kept file's digest serves for the duplicate too, as their bytes have just been found
        // equal.
        confirmation.copy.sha1 = kept_sha1_;
        confirmation.copy.modified = duplicate_status.modified;
        confirmation.copy.modified_nanoseconds = duplicate_status.modified_nanoseconds;
    }
    return confirmation;
}

Confirmation DuplicateConfirmation::compare_held(platform::InputFile& duplicate, std::uint64_t size)
{
    // One byte more than the size asks for shows a file that grew since its status.
    const std::size_t wanted = static_cast<std::size_t>(size) + 1;
    // A flag of its own, because an empty kept file leaves the buffer empty even when it has been
    // read.
    if (!kept_content_held_) {
        kept_content_.resize(wanted);
        const Expected<void> rewound = kept_.rewind();
        if (!rewound) return verdict(ConfirmationVerdict::KeptUnreadable, rewound.error().message);
        const Expected<std::size_t> got = read_full(kept_, kept_content_.data(), wanted);
        if (!got) return verdict(ConfirmationVerdict::KeptUnreadable, got.error().message);
        // With a size of 5, 6 bytes are asked for: getting 4 means the file shrank, getting 6 that
        // it grew.
        if (*got != size) return verdict(ConfirmationVerdict::ContentDiffers);  // changing right now
        kept_content_.resize(*got);
        Expected<std::string> digest = digest_of(kept_content_.data(), kept_content_.size());
        if (!digest) return verdict(ConfirmationVerdict::KeptUnreadable, digest.error().message);
        kept_sha1_ = std::move(*digest);
        // Set last, so that after a failure above the next duplicate reads the kept file again.
        kept_content_held_ = true;
    }
    // Nothing rewinds the duplicate here, so its handle must still stand at the start of the file.
    const Expected<std::size_t> got = read_full(duplicate, duplicate_block_.data(), wanted);
    if (!got) return verdict(ConfirmationVerdict::DuplicateUnreadable, got.error().message);
    if (*got != size || std::memcmp(duplicate_block_.data(), kept_content_.data(), *got) != 0) {
        return verdict(ConfirmationVerdict::ContentDiffers);
    }
    return verdict(ConfirmationVerdict::Identical);
}

Confirmation DuplicateConfirmation::compare_blocks(platform::InputFile& duplicate)
{
    // Too big to hold: both files side by side, block by block. The kept file's digest
    // comes with the first full comparison and serves while the file stays unchanged.
    if (kept_block_.empty()) kept_block_.resize(block_size);
    // The previous comparison left the kept file at its end or just past a difference.
    const Expected<void> rewound = kept_.rewind();
    if (!rewound) return verdict(ConfirmationVerdict::KeptUnreadable, rewound.error().message);
    scan::Sha1Digest digest;
    const bool digest_wanted = kept_sha1_.empty();
    if (digest_wanted) {
        const Expected<void> started = digest.reset();
        if (!started) return verdict(ConfirmationVerdict::KeptUnreadable, started.error().message);
    }
    for (;;) {
        const Expected<std::size_t> kept_got = read_full(kept_, kept_block_.data(), block_size);
        if (!kept_got) return verdict(ConfirmationVerdict::KeptUnreadable, kept_got.error().message);
        const Expected<std::size_t> duplicate_got = read_full(duplicate, duplicate_block_.data(), block_size);
        if (!duplicate_got) return verdict(ConfirmationVerdict::DuplicateUnreadable, duplicate_got.error().message);
        // Counts are compared first, so memcmp looks only at bytes read from both files. A pair of
        // 2621440 bytes gives 1048576 twice, then 524288, then 0.
        if (*kept_got != *duplicate_got || std::memcmp(kept_block_.data(), duplicate_block_.data(), *kept_got) != 0) {
            return verdict(ConfirmationVerdict::ContentDiffers);
        }
        // The counts are equal here, so both files have ended together.
        if (*kept_got == 0) break;
        if (digest_wanted) {
            const Expected<void> fed = digest.update(kept_block_.data(), *kept_got);
            if (!fed) return verdict(ConfirmationVerdict::KeptUnreadable, fed.error().message);
        }
    }
    if (digest_wanted) {
        Expected<std::string> finished = digest.finish();
        if (!finished) return verdict(ConfirmationVerdict::KeptUnreadable, finished.error().message);
        // Stored only after the whole file went through. A difference halfway returns earlier and
        // leaves it empty, and the next comparison starts a new digest.
        kept_sha1_ = std::move(*finished);
    }
    return verdict(ConfirmationVerdict::Identical);
}

}  // namespace velkaro::clean
