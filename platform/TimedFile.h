#pragma once

#include <cstdint>
#include <string>

#include "platform/Expected.h"
#include "platform/InputFile.h"
#include "platform/NoFollowFolder.h"
#include "platform/OwnedHandle.h"

namespace velkaro::platform {

// A regular file opened to read it and to set its modification time through the same
// open file, so that the file whose content was checked is the one whose time is set. The
// time goes through a duplicate of the handle, which stays open after reading has closed it.
class TimedFile : public InputFile {
public:
    TimedFile() = default;
    TimedFile(const TimedFile&) = delete;
    TimedFile& operator=(const TimedFile&) = delete;

    // Opens the regular file with this name in folder, never through a link.
    Expected<void> open_in_folder(const NoFollowFolder& folder, const std::string& name);

    // Gives the file this modification time; its access time (and on Windows its creation
    // time) stays as it is.
    Expected<void> set_modified(std::int64_t seconds, std::int32_t nanoseconds);

private:
    OwnedHandle times_;
};

}  // namespace velkaro::platform
