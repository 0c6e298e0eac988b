#pragma once

#include <string>

#include "platform/FolderHandle.h"

namespace velkaro::scan {

// The folder a worker is at, held open: the walk hands the files of a folder over one after
// the other, so a worker mostly takes its next file from the folder of its last one, and
// opens it by name there. For one thread.
class CurrentFolder {
public:
    // The open folder path lies directly in, or none where it cannot be opened: the file is
    // then opened by its whole path, as ever.
    const platform::FolderHandle* folder_of(const std::string& path);

private:
    platform::FolderHandle handle_;
    std::string tried_;  // the folder asked for last, opened or not
};

}  // namespace velkaro::scan
