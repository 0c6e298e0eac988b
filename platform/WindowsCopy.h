#pragma once

#ifdef _WIN32

#include <windows.h>

#include <functional>
#include <string>

#include "platform/Expected.h"

namespace velkaro::platform {

// Copies the open file from (read from where its pointer stands) into a new file beside
// dest under an incomplete-copy name, with the source's content, times (creation time
// included) and its read-only, hidden, system, archive and not-indexed attributes, durable
// on disk before this returns; gives the copy's path. On failure nothing of the copy is left.
Expected<std::wstring> copy_beside(HANDLE from, const BY_HANDLE_FILE_INFORMATION& source_info,
                                   const std::wstring& dest);

// Deletes the file of handle, opened with DELETE and FILE_WRITE_ATTRIBUTES. A read-only
// attribute, which would refuse the delete, is taken off only for it and put back where
// the delete fails all the same.
Expected<void> delete_through_handle(HANDLE file);

// Removes a copy this process made at path, read-only or not, a link there never followed.
Expected<void> remove_own_copy(const std::wstring& path);

// Gives the file of handle the name dest, never replacing anything there: ERROR_SUCCESS,
// or the error of the refusal.
DWORD rename_by_handle(HANDLE handle, const std::wstring& dest);

// Opens the finished copy at path before it takes its final name, so that where the move
// cannot complete the copy itself is removed through this handle, whatever others may have
// put under its names meanwhile; it is named through this handle too (rename_by_handle).
// INVALID_HANDLE_VALUE where it cannot be opened.
HANDLE hold_own_copy(const std::wstring& path);

// Moves the open file from to dest on another volume: a copy beside dest (copy_beside),
// before_naming (where given) to check it may go on, the copy named dest through its own
// handle without replacing anything, then remove_source. Where any step after the copy
// fails, the copy is removed again and the file stays where it was; an error of code
// Changed from remove_source is passed on as it is.
Expected<void> move_by_copy(HANDLE from, const BY_HANDLE_FILE_INFORMATION& source_info, const std::wstring& dest,
                            const std::function<Expected<void>()>& before_naming,
                            const std::function<Expected<void>()>& remove_source);

// The access a file to be read, then deleted through its handle, is opened with.
constexpr DWORD read_and_delete_access = GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES;

}  // namespace velkaro::platform

#endif
