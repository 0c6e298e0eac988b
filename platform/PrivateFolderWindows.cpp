#ifdef _WIN32

#include "platform/FileSystem.h"

namespace velkaro::platform {

// For now made like any other folder, inheriting its parent's access list; an access list
// for its owner alone is still to come.
Expected<void> create_private_folder(const std::string& path)
{
    return create_directories(path);
}

}  // namespace velkaro::platform

#endif
