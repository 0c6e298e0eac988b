#ifdef _WIN32

#include <windows.h>

#include <aclapi.h>

#include <memory>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/SystemError.h"
#include "platform/WindowsText.h"
#include "platform/WindowsToken.h"

namespace velkaro::platform {

Expected<void> create_private_folder(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) {
        return wide.error();
    }
    const Expected<std::vector<unsigned char>> owner_buffer = token_owner();
    if (!owner_buffer) {
        return owner_buffer.error();
    }
    PSID owner = reinterpret_cast<const TOKEN_OWNER*>(owner_buffer->data())->Owner;

    // One entry, inherited by every file and folder made inside: the copies a clean moves
    // there are no more open than the folder, whatever the folders they came from allowed.
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    access.Trustee.ptstrName = static_cast<LPWSTR>(owner);
    PACL list = nullptr;
    const DWORD made = SetEntriesInAclW(1, &access, nullptr, &list);
    if (made != ERROR_SUCCESS) {
        return windows_error(made);
    }
    const std::unique_ptr<void, decltype(&LocalFree)> list_owner(list, &LocalFree);

    SECURITY_DESCRIPTOR descriptor{};
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)
        || !SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE)
        // Protected: nothing the drive root grants to everyone is inherited.
        || !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return windows_error(GetLastError());
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = FALSE;
    if (!CreateDirectoryW(wide->c_str(), &attributes)) {
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
            // Whoever made it, a folder there is used as it is.
            if (is_folder(path)) return {};
            return make_error(windows_error(error).message, ErrorCode::AlreadyExists);
        }
        if (error == ERROR_PATH_NOT_FOUND) {
            // A parent is missing: made as create_directories makes it, then this folder.
            const std::size_t separator = path.find_last_of("\\/");
            if (separator != std::string::npos && separator > 0) {
                const Expected<void> parent = create_directories(path.substr(0, separator));
                if (parent && CreateDirectoryW(wide->c_str(), &attributes)) return {};
            }
        }
        return windows_error(error);
    }
    return {};
}

}  // namespace velkaro::platform

#endif
