#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Expected.h"
#include "platform/FileSystem.h"
#include "platform/OwnedHandle.h"

namespace velkaro::platform {

class FolderHandle;

// A regular file opened read-only as raw bytes. Opening refuses anything that is not a
// regular file (a folder, FIFO, socket or device, also behind a link) without blocking.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    Expected<void> open(const std::string& path);
    // The same for the file with this name in an open folder.
    Expected<void> open_in(const FolderHandle& folder, const char* name);
    // The status of the opened file, links followed, taken when it was opened: one
    // look-up of the path serves both the times and the content.
    const FileStatus& status() const { return status_; }
    // Reads up to size bytes; 0 means the end of the file.
    Expected<std::size_t> read(void* buffer, std::size_t size);
    // Reads from the first byte again.
    Expected<void> rewind();
    // Reads from this byte on (beyond the end, reads give 0).
    Expected<void> seek(std::uint64_t offset);
    Expected<void> close();

protected:
    // Takes over an opened descriptor (a handle on Windows): refuses, and closes, anything
    // that is not a regular file; keeps its status.
    Expected<void> adopt(OwnedHandle opened);

    FileStatus status_;
    OwnedHandle file_;
};

}  // namespace velkaro::platform
