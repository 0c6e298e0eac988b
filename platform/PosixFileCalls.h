#pragma once

// The system calls that the POSIX file operations of this layer share: moves that never
// replace, and copies that are complete and durable before they count. Internal to the
// platform layer.

#ifndef _WIN32

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>

#include "platform/Expected.h"
#include "platform/FileSystem.h"

namespace velkaro::platform::posix {

FileIdentity identity_of(const struct stat& status);
// Everything FileStatus holds, from a status the system gave.
FileStatus status_of(const struct stat& status);

// Whether path, a link in its last part not followed, still names the file identity.
bool still_names(const std::string& path, const FileIdentity& identity);
// The same for name in a folder given by descriptor (or AT_FDCWD).
bool still_names_at(int folder, const char* name, const FileIdentity& identity);

// Whether a call failed only because the file system does not offer it.
bool means_unsupported(int error_number);

// How a rename that never replaces ended: renamed, or refused with the errno that tells
// callers what kind of refusal it is (EEXIST: the name is taken; EXDEV: only a copy can give
// the file that name) and, where the system's text for it does not say it all, what failed.
struct NoReplaceRename {
    int error = 0;
    std::string lead_in;
    // Renamed, but the new name no longer named the file that was at the old one just
    // after: another program got in between. error is 0 then.
    bool arrival_unsure = false;
    // Renamed, but the file system gave the file the present time as its modification time
    // and could not be given the old one back (fusefat).
    bool time_not_kept = false;

    bool renamed() const { return error == 0; }
    // The refusal as one line; where the rename was done but arrival_unsure, that.
    Error as_error() const;
};

// Gives from the name to, both in folders given by descriptor (or AT_FDCWD), never
// replacing what stands at to: renameat2's no-replace where the file system has it, else a
// second name and the first removed, else (FAT, exFAT and NTFS through FUSE have neither)
// rename_over_reserved_at. EXDEV only across volumes, where only a copy can give the file
// that name.
NoReplaceRename rename_no_replace_at(int from_folder, const char* from, int to_folder, const char* to);

// The no-replace rename of a file system whose rename always replaces: to is first created
// empty and exclusively, and from is renamed over it only while it is still that empty file
// (something else there is left alone, and refused as EEXIST); afterwards to must name the
// file that was at from. A reservation that is not used goes again, while it is still the
// empty file made here. Between the last check and the rename no system call can guard the
// name; that instant is accepted. after_reserving runs before that check, for tests only.
NoReplaceRename rename_over_reserved_at(int from_folder, const char* from, int to_folder, const char* to,
                                        const std::function<void()>& after_reserving = {});

// Makes a folder's latest renames durable; a file system that cannot sync a folder has
// renames as durable as they get.
Expected<void> sync_folder(int folder_fd);

}  // namespace velkaro::platform::posix

#endif
