#include "platform/FolderHandle.h"

namespace velkaro::platform {

// Windows opens a file by a path relative to a folder's handle only through its native
// calls; the program opens its files by whole paths there.

Expected<void> FolderHandle::open(const std::string&)
{
    return make_error("opening files by a folder's handle is not offered here", ErrorCode::Failure);
}

void FolderHandle::close()
{
    path_.clear();
}

bool FolderHandle::is_open() const
{
    return false;
}

Expected<void> FolderHandle::check_whole_path(const char*) const
{
    return {};
}

Expected<FileStatus> FolderHandle::file_status(const char* name) const
{
    return platform::file_status(path_ + name);
}

}  // namespace velkaro::platform
