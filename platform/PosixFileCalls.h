#pragma once

// The system calls that the POSIX file operations of this layer share: moves that never
// replace, and copies that are complete and durable before they count. Internal to the
// platform layer.

#ifndef _WIN32

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "platform/Expected.h"
#include "platform/FileSystem.h"

namespace velkaro::platform::posix {

// Closes a descriptor on every way out of a scope.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
};

FileIdentity identity_of(const struct stat& status);
// Everything FileStatus holds, from a status the system gave.
FileStatus status_of(const struct stat& status);

// Whether path, a link in its last part not followed, still names the file identity.
bool still_names(const std::string& path, const FileIdentity& identity);

// Whether a call failed only because the file system does not offer it.
bool means_unsupported(int error_number);

// Gives from the name to, both in folders given by descriptor (or AT_FDCWD), never
// replacing what stands at to: renameat2 where the file system has it, else a second name
// and the first removed. 0, or the errno of the refusal.
int rename_no_replace_at(int from_folder, const char* from, int to_folder, const char* to);

Expected<void> write_all(int fd, const char* data, std::size_t size);

// Makes a folder's latest renames durable; a file system that cannot sync a folder has
// renames as durable as they get.
Expected<void> sync_folder(int folder_fd);

}  // namespace velkaro::platform::posix

#endif
