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

FileIdentity identity_of(const struct stat& status);
// Everything FileStatus holds, from a status the system gave.
FileStatus status_of(const struct stat& status);

// Whether path, a link in its last part not followed, still names the file identity.
bool still_names(const std::string& path, const FileIdentity& identity);

// Whether a call failed only because the file system does not offer it.
bool means_unsupported(int error_number);

// Gives from the name to, both in folders given by descriptor (or AT_FDCWD), never
// replacing what stands at to: renameat2 where the file system has it, else a second name
// and the first removed. 0, or the errno of the refusal: EXDEV wherever only a copy can give
// the file that name, across volumes as on a file system with neither renameat2's
// no-replace nor hard links (FAT refuses them with EPERM), or for a file with as many
// names as it may have.
int rename_no_replace_at(int from_folder, const char* from, int to_folder, const char* to);

// Makes a folder's latest renames durable; a file system that cannot sync a folder has
// renames as durable as they get.
Expected<void> sync_folder(int folder_fd);

}  // namespace velkaro::platform::posix

#endif
