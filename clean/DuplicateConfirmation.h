#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/InputFile.h"
#include "platform/PinnedFile.h"

namespace velkaro::clean {

// What a restore needs to know that a backup is still the file that was moved.
struct ConfirmedCopy {
    std::uint64_t size = 0;
    std::string sha1;           // 40 lowercase hexadecimal digits
    std::int64_t modified = 0;  // seconds since 1970
    std::int32_t modified_nanoseconds = 0;
};

enum class ConfirmationVerdict {
    Identical,
    SameFile,             // a link to the kept file, or its target: moving it frees nothing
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
// run, its buffers reused from group to group: the kept file stays open for its whole
// group, a small one is read only once, and comparing stops at the first difference.
class DuplicateConfirmation {
public:
    // The next group's kept file; forgets everything known of the previous one.
    void start_group(std::string kept_path);

    // Compares the already opened duplicate with the kept file. The duplicate is read
    // through the handle that will move it, so the file compared is the file that leaves.
    Confirmation confirm(platform::PinnedFile& duplicate);
    // The identity of the kept file as last opened, to tell a link that points to it.
    bool is_kept_file(const platform::FileIdentity& identity);

private:
    // Makes sure the open kept file is still the one at the kept path, unchanged; opens it
    // again otherwise, forgetting what was known of it. Gives the failure text, if any.
    std::string refresh_kept();
    Confirmation compare_held(platform::InputFile& duplicate, std::uint64_t size);
    Confirmation compare_blocks(platform::InputFile& duplicate);

    std::string kept_path_;
    platform::InputFile kept_;
    bool kept_open_ = false;
    std::string kept_sha1_;           // empty until known for the open kept file's state
    std::vector<char> kept_content_;  // held only for small files, once read
    bool kept_content_held_ = false;
    std::vector<char> kept_block_;
    std::vector<char> duplicate_block_;
};

}  // namespace velkaro::clean
