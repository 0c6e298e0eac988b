#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace velkaro::test {

// A folder on another volume than the temporary folder, where this machine has one: for
// moves that must copy rather than rename.
inline std::optional<std::filesystem::path> other_volume()
{
#ifdef _WIN32
    // Under Wine, drive Z: is the Unix root, and its /dev/shm lies on another volume than C:.
    const std::filesystem::path wine_shm("Z:\\dev\\shm");
    std::error_code error;
    if (std::filesystem::is_directory(wine_shm, error)) return wine_shm;
    return std::nullopt;
#else
    struct stat temp_status {};
    struct stat shm_status {};
    if (::stat(std::filesystem::temp_directory_path().c_str(), &temp_status) != 0
        || ::stat("/dev/shm", &shm_status) != 0 || temp_status.st_dev == shm_status.st_dev) {
        return std::nullopt;
    }
    return std::filesystem::path("/dev/shm");
#endif
}

}  // namespace velkaro::test
