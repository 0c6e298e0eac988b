#include "DuplicateConfirmation.h"

#include <cstring>
#include <utility>

#include "Expected.h"
#include "InputFile.h"
#include "Sha1Digest.h"

namespace velkaro {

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
    Sha1Digest digest;
    const Expected<void> started = digest.reset();
    if (!started) return started.error();
    const Expected<void> fed = digest.update(data, size);
    if (!fed) return fed.error();
    return digest.finish();
}

}  // namespace

DuplicateConfirmation::DuplicateConfirmation(std::string kept_path) : kept_path_(std::move(kept_path)) {}

Confirmation DuplicateConfirmation::confirm(const std::string& duplicate_path)
{
    // The duplicate first: one that is gone is reported as a failed move, whatever the kept file's state.
    platform::InputFile duplicate;
    const Expected<void> duplicate_opened = duplicate.open(duplicate_path);
    if (!duplicate_opened) return verdict(ConfirmationVerdict::DuplicateUnreadable, duplicate_opened.error().message);
    platform::InputFile kept;
    const Expected<void> kept_opened = kept.open(kept_path_);
    if (!kept_opened) return verdict(ConfirmationVerdict::KeptUnreadable, kept_opened.error().message);

    const platform::FileStatus& kept_status = kept.status();
    const std::uint64_t size = duplicate.status().size;
    if (kept_status.size != size) return verdict(ConfirmationVerdict::ContentDiffers);

    const KeptState state{kept_status.size, kept_status.modified, kept_status.modified_nanoseconds,
                          kept_status.created};
    if (!known_state_ || !(*known_state_ == state)) {
        known_state_.reset();
        kept_sha1_.clear();
        kept_content_.clear();
    }
    if (duplicate_block_.empty()) duplicate_block_.resize(block_size + 1);

    if (size <= held_size_limit) {
        if (!known_state_) {
            // One byte more than the size asks for shows a file that grew since its status.
            kept_content_.resize(static_cast<std::size_t>(size) + 1);
            const Expected<std::size_t> got = read_full(kept, kept_content_.data(), kept_content_.size());
            if (!got) return verdict(ConfirmationVerdict::KeptUnreadable, got.error().message);
            kept_content_.resize(*got);
            if (*got != size) return verdict(ConfirmationVerdict::ContentDiffers);  // changing right now
            Expected<std::string> digest = digest_of(kept_content_.data(), kept_content_.size());
            if (!digest) return verdict(ConfirmationVerdict::KeptUnreadable, digest.error().message);
            kept_sha1_ = std::move(*digest);
            known_state_ = state;
        }
        const Expected<std::size_t> got =
            read_full(duplicate, duplicate_block_.data(), static_cast<std::size_t>(size) + 1);
        if (!got) return verdict(ConfirmationVerdict::DuplicateUnreadable, got.error().message);
        if (*got != size || std::memcmp(duplicate_block_.data(), kept_content_.data(), *got) != 0) {
            return verdict(ConfirmationVerdict::ContentDiffers);
        }
    } else {
        // Too big to hold: both files side by side, block by block. The kept file's digest
        // comes with the first full comparison and serves while the file stays unchanged.
        if (kept_block_.empty()) kept_block_.resize(block_size);
        Sha1Digest digest;
        const bool digest_wanted = !known_state_;
        if (digest_wanted) {
            const Expected<void> started = digest.reset();
            if (!started) return verdict(ConfirmationVerdict::KeptUnreadable, started.error().message);
        }
        for (;;) {
            const Expected<std::size_t> kept_got = read_full(kept, kept_block_.data(), block_size);
            if (!kept_got) return verdict(ConfirmationVerdict::KeptUnreadable, kept_got.error().message);
            const Expected<std::size_t> duplicate_got = read_full(duplicate, duplicate_block_.data(), block_size);
            if (!duplicate_got) {
                return verdict(ConfirmationVerdict::DuplicateUnreadable, duplicate_got.error().message);
            }
            if (*kept_got != *duplicate_got
                || std::memcmp(kept_block_.data(), duplicate_block_.data(), *kept_got) != 0) {
                return verdict(ConfirmationVerdict::ContentDiffers);
            }
            if (*kept_got == 0) break;
            if (digest_wanted) {
                const Expected<void> fed = digest.update(kept_block_.data(), *kept_got);
                if (!fed) return verdict(ConfirmationVerdict::KeptUnreadable, fed.error().message);
            }
        }
        if (digest_wanted) {
            Expected<std::string> finished = digest.finish();
            if (!finished) return verdict(ConfirmationVerdict::KeptUnreadable, finished.error().message);
            kept_sha1_ = std::move(*finished);
            known_state_ = state;
        }
    }

    Confirmation confirmation = verdict(ConfirmationVerdict::Identical);
    confirmation.copy.size = size;
    confirmation.copy.sha1 = kept_sha1_;
    confirmation.copy.modified = duplicate.status().modified;
    confirmation.copy.modified_nanoseconds = duplicate.status().modified_nanoseconds;
    return confirmation;
}

}  // namespace velkaro
