#include "scan/Fingerprint.h"

#include <utility>

#include "platform/FileSystem.h"
#include "platform/InputFile.h"
#include "platform/Utf8.h"
#include "scan/FileDigest.h"

namespace velkaro::scan {

Expected<FileRecord> fingerprint_file(const std::string& path)
{
    // Linux allows any bytes but '/' and NUL in a name; such a path could not be shown,
    // stored in the report or handed back to the system faithfully, so it is refused here.
    if (!platform::is_valid_utf8(path)) {
        return make_error("file name is not valid UTF-8");
    }

    // The times come from the opened file, before any of its content is read: one look-up
    // of the path, and the times and the content are sure to be of the same file.
    platform::InputFile file;
    const Expected<void> opened = file.open(path);
    if (!opened) {
        return opened.error();
    }
    Expected<std::string> created = platform::format_local_time(file.status().created);
    if (!created) {
        return created.error();
    }
    Expected<std::string> modified = platform::format_local_time(file.status().modified);
    if (!modified) {
        return modified.error();
    }

    Expected<FileDigest> digest = digest_file(file);
    if (!digest) {
        return digest.error();
    }
    return FileRecord{path, std::move(*created), std::move(*modified), std::move(digest->sha1)};
}

}  // namespace velkaro::scan
