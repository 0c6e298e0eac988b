#pragma once

#include <string>

#include "platform/Expected.h"
#include "platform/OwnedHandle.h"

namespace velkaro::platform {

// A file this program creates and writes itself, such as a record of moves: created
// exclusively, so that nothing that stands at its path is ever touched, and written
// straight through to the system, so that a crash of the process loses nothing written.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // ErrorCode::AlreadyExists when anything stands at path.
    Expected<void> create_new(const std::string& path);
    Expected<void> write(const std::string& bytes);
    // Makes everything written so far durable on disk.
    Expected<void> sync();
    Expected<void> close();
    bool is_open() const;

private:
    OwnedHandle file_;
};

}  // namespace velkaro::platform
