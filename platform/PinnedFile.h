#pragma once

#include <functional>
#include <string>

#include "platform/Expected.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"

namespace velkaro::platform {

// A file opened to leave its place: the file that is read through it, checked and then
// moved is one and the same, even while other programs rename things around it (an
// editor saving by rename, a folder swapped for a link). On POSIX the file's folder is
// held open and every step works relative to it; on Windows the file's own handle is
// renamed or deleted, so no path is looked up again.
class PinnedFile : public InputFile {
public:
    PinnedFile() = default;
    PinnedFile(const PinnedFile&) = delete;
    PinnedFile& operator=(const PinnedFile&) = delete;

    // Opens the regular file at path without following a link in its last part: a link
    // there is refused with ErrorCode::IsLink. On Windows nobody may write the file while it
    // is held, and a file another program holds open for writing is refused with
    // ErrorCode::Busy: it is being saved, and what would be compared is not what stays.
    Expected<void> open(const std::string& path);

    // Whether the volume's times show every write to the file: not on FAT and exFAT, which
    // keep no change time and a modification time in steps of up to two seconds, nor through
    // FUSE, whose file system may be either. Known once the file is open.
    bool times_show_writes() const { return times_show_writes_; }

    // Where the times cannot show a write, the move asks this whether the content, read
    // through the open file, is still the content that was compared: a rename is taken back
    // when it is not, and a copy to another volume is dropped before its source goes.
    using ContentCheck = std::function<Expected<void>(InputFile& file)>;
    void check_content_with(ContentCheck check) { content_check_ = std::move(check); }

    // Moves the opened file to dest, never replacing anything there (ErrorCode::AlreadyExists).
    // Refuses with ErrorCode::Changed when the file's path no longer leads to the opened file,
    // or the file was written since it was opened, and then nothing moves; a file found to
    // be another one after the rename is put back. Across volumes the opened file is copied
    // under an incomplete-copy name, flushed with its times, named dest without replacing,
    // and only then is the source deleted, once it is certain to be the opened file; where
    // it cannot be, the copy is removed again.
    Expected<void> move_to(const std::string& dest);

    // Deletes the opened file, and only it: ErrorCode::Changed, and nothing deleted, where
    // its path now names another file or the file was written since it was opened.
    Expected<void> remove();

private:
    Expected<void> check_unchanged();
    // check_unchanged, and where the times cannot tell, the content check too.
    Expected<void> check_unchanged_content();
    Expected<void> content_unchanged();
    Expected<void> copy_then_remove(const std::string& dest);

    std::string path_;
    bool times_show_writes_ = true;
    ContentCheck content_check_;
#ifdef _WIN32
    // The handle of InputFile, opened with the right to delete and rename.
#else
    OwnedHandle folder_;
    std::string name_;
    FileIdentity folder_identity_;
#endif
};

}  // namespace velkaro::platform
