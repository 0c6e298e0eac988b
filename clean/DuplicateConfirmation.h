#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkaro {

// What a restore needs to know that a backup is still the file that was moved.
struct ConfirmedCopy {
    std::uint64_t size = 0;
    std::string sha1;  // 40 lowercase hexadecimal digits
    std::int64_t modified = 0;  // seconds since 1970
    std::int32_t modified_nanoseconds = 0;
};

enum class ConfirmationVerdict {
    Identical,
    DuplicateUnreadable,  // gone, not a regular file, or failing to read
    KeptUnreadable,
    ContentDiffers,
};

struct Confirmation {
    ConfirmationVerdict verdict = ConfirmationVerdict::ContentDiffers;
    std::string reason;  // the system's text where a file could not be read
    ConfirmedCopy copy;  // for Identical: the duplicate as it is now
};

// Confirms, just before a duplicate leaves its place, that it still has byte for byte the
// content of the file its group keeps: the report's digest is no proof, since either file
// may have changed since the scan, and two different files may carry one digest. One per
// group: a small kept file is read once and held for all of its group's duplicates, and
// comparing stops at the first difference.
class DuplicateConfirmation {
public:
    explicit DuplicateConfirmation(std::string kept_path);

    Confirmation confirm(const std::string& duplicate_path);

private:
    // What must stay the same for the kept file's held content and digest to stay valid.
    struct KeptState {
        std::uint64_t size;
        std::int64_t modified;
        std::int32_t modified_nanoseconds;
        std::int64_t created;
        bool operator==(const KeptState& other) const
        {
            return size == other.size && modified == other.modified
                && modified_nanoseconds == other.modified_nanoseconds && created == other.created;
        }
    };

    std::string kept_path_;
    std::optional<KeptState> known_state_;  // the state the held content and digest belong to
    std::string kept_sha1_;
    std::vector<char> kept_content_;  // held only for small files
    std::vector<char> kept_block_;
    std::vector<char> duplicate_block_;
};

}  // namespace velkaro
