#include "Fingerprint.h"

#include "FileSystem.h"
#include "InputFile.h"
#include "Sha1Digest.h"
#include "Utf8.h"

namespace velkaro {

namespace {

constexpr std::size_t block_size = 8192;

}  // namespace

Expected<FileRecord> fingerprint_file(const std::string& path)
{
    // Linux allows any bytes but '/' and NUL in a name; such a path could not be shown,
    // stored in the report or handed back to the system faithfully, so it is refused here.
    if (!is_valid_utf8(path)) {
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

    Sha1Digest digest;
    const Expected<void> started = digest.reset();
    if (!started) {
        return started.error();
    }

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
    }
    const Expected<void> closed = file.close();
    if (!closed) {
        return closed.error();
    }
    Expected<std::string> hash = digest.finish();
    if (!hash) {
        return hash.error();
    }

    return FileRecord{path, std::move(*created), std::move(*modified), std::move(*hash)};
}

}  // namespace velkaro
