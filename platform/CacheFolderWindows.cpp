#ifdef _WIN32

#include <windows.h>

#include <aclapi.h>

#include <memory>
#include <vector>

#include "platform/CacheFolder.h"
#include "platform/FileSystem.h"
#include "platform/NoFollowFolder.h"
#include "platform/PathRules.h"
#include "platform/SystemError.h"
#include "platform/WindowsText.h"
#include "platform/WindowsToken.h"

namespace velkaro::platform {

namespace {

Error refused(const std::string& path, const std::string& reason)
{
    return make_error("'" + path + "' " + reason);
}

Error failed(const std::string& path, const Error& error)
{
    return make_error("'" + path + "': " + error.message);
}

// What stands at path, refused unless it is a plain file or folder, as wanted.
Expected<NameStatus> plain_entry(const std::string& path, NameStatus::Kind wanted)
{
    const Expected<NameStatus> status = name_status(path);
    if (!status) return failed(path, status.error());
    if (status->kind == NameStatus::Kind::Link) return refused(path, "is a link (a reparse point)");
    if (status->kind != NameStatus::Kind::Missing && status->kind != wanted) {
        return refused(path, wanted == NameStatus::Kind::File ? "is not a regular file" : "is not a folder");
    }
    return status;
}

// The folder itself, a reparse point not followed, with the right to read its owner, and
// without delete sharing, so that no one renames or replaces it while it is held.
Expected<OwnedHandle> held_folder(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) return failed(path, wide.error());
    OwnedHandle folder{CreateFileW(wide->c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (!folder.is_open()) return failed(path, last_error());
    // Asked once held: what the path names now is what stays there.
    const Expected<NameStatus> status = plain_entry(path, NameStatus::Kind::Other);
    if (!status) return status.error();
    if (status->kind == NameStatus::Kind::Missing) return failed(path, windows_error(ERROR_PATH_NOT_FOUND));
    return folder;
}

// Whether the folder belongs to the token's user or to the owner its new objects get (the
// Administrators group for an elevated administrator).
Expected<bool> owned_by_user(HANDLE folder)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                       nullptr, &descriptor);
    if (read != ERROR_SUCCESS) return windows_error(read);
    const std::unique_ptr<void, decltype(&LocalFree)> descriptor_owner(descriptor, &LocalFree);
    const Expected<std::vector<unsigned char>> user = token_user();
    if (!user) return user.error();
    const Expected<std::vector<unsigned char>> token = token_owner();
    if (!token) return token.error();
    return EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user->data())->User.Sid)
           || EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(token->data())->Owner);
}

}  // namespace

Expected<void> CacheFolder::open(const std::string& folder)
{
    folder_.reset();
    parent_.reset();
    path_.clear();
    const std::size_t separator = folder.find_last_of("\\/");
    if (separator == std::string::npos || separator == 0 || separator + 1 == folder.size()) {
        return failed(folder, windows_error(ERROR_INVALID_NAME));
    }
    // %LOCALAPPDATA%: a reparse point in its place could lead anywhere.
    Expected<OwnedHandle> parent = held_folder(folder.substr(0, separator));
    if (!parent) return parent.error();
    const Expected<NameStatus> status = plain_entry(folder, NameStatus::Kind::Other);
    if (!status) return status.error();
    if (status->kind == NameStatus::Kind::Missing) {
        if (const Expected<void> made = create_private_folder(folder); !made) return failed(folder, made.error());
    }
    Expected<OwnedHandle> held = held_folder(folder);
    if (!held) return held.error();
    const Expected<bool> users = owned_by_user(held->get());
    if (!users) return failed(folder, users.error());
    if (!*users) return refused(folder, "belongs to another user");
    parent_ = std::move(*parent);
    folder_ = std::move(*held);
    path_ = folder;
    return {};
}

Expected<void> CacheFolder::prepare_file(const std::string& name, bool) const
{
    const std::string path = PathRules::windows().join(path_, name);
    if (!folder_.is_open() || name.empty() || name.find_first_of("\\/:") != std::string::npos) {
        return failed(path, windows_error(ERROR_INVALID_NAME));
    }
    // A missing file is left to SQLite: made in the folder, it takes the folder's private
    // access list.
    const Expected<NameStatus> status = plain_entry(path, NameStatus::Kind::File);
    if (!status) return status.error();
    return {};
}

}  // namespace velkaro::platform

#endif
