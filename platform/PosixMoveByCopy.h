#pragma once

// A move where a rename cannot go (another volume; see rename_no_replace_at): the one
// copy-then-remove that the cleaning run, the restore and move_file_no_replace share.
// Internal to the platform layer.

#ifndef _WIN32

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/Expected.h"
#include "platform/FileSystem.h"

namespace velkaro::platform::posix {

// What the caller, who holds the source, does around the copy.
struct MoveByCopySteps {
    // Runs once the copy is complete and durable under its temporary name, before it takes
    // its final name; a failure leaves nothing of the copy behind. May be empty.
    std::function<Expected<void>()> before_naming;
    // Removes the source once its copy stands durably under its final name.
    std::function<Expected<void>()> remove_source;
    // After remove_source failed: whether the source is certainly still there (or its content
    // is kept elsewhere), so that the copy may be withdrawn and the move undone. Where it is
    // not, the copy may be the only one left and stays.
    std::function<bool()> source_stays;
};

// Moves the open regular file from (whose status is source_status) into to_folder as name,
// never replacing what stands there: a copy under an incomplete-copy name with everything
// a rename keeps (content with its holes, owner and group, extended attributes and ACLs,
// permissions with any set-ID bits last, times), flushed to disk, then named, and only then
// is the source removed. All or nothing: where something of the file cannot be kept, or the
// source cannot be removed, the copy is removed again and the file stays where it was.
Expected<void> move_by_copy(int from, const struct stat& source_status, int to_folder, const std::string& name,
                            const MoveByCopySteps& steps);

// move_by_copy for the regular file at the path src, opened without following a link in
// its last part; expected, where given, is the file it must be. The source is removed by
// its path, and only while that still names the file copied.
Expected<void> move_path_by_copy(const std::string& src, const std::optional<FileIdentity>& expected, int to_folder,
                                 const std::string& name);

}  // namespace velkaro::platform::posix

#endif
