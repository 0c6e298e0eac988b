#ifdef _WIN32

#include <windows.h>

#include <cerrno>

#include "platform/NoFollowFolder.h"
#include "platform/OwnedHandle.h"
#include "platform/PathRules.h"
#include "platform/SystemError.h"
#include "platform/WindowsText.h"

namespace velkaro::platform {

namespace {

bool is_single_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos
           && name.find('\0') == std::string::npos;
}

bool means_missing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Opens the entry itself, a reparse point included, only to ask about it.
HANDLE open_entry_itself(const std::wstring& path)
{
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Reading the folder's listing is an access that takes part in sharing checks, so leaving
// out FILE_SHARE_DELETE keeps everyone from renaming or deleting the folder while it is held.
HANDLE open_folder_held(const std::wstring& path)
{
    return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Wine shows a Unix symbolic link with the reparse attribute in the attributes of its path,
// though not always in those of a handle opened on it: either counts.
bool is_reparse_point(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& info)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
           || (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
}

Expected<NameStatus> status_of_wide(const std::wstring& path)
{
    const OwnedHandle entry{open_entry_itself(path)};
    if (!entry.is_open()) {
        const DWORD error = GetLastError();
        if (means_missing(error)) {
            return NameStatus{};
        }
        return windows_error(error);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(entry.get(), &info)) {
        return last_error();
    }
    NameStatus status;
    if (is_reparse_point(path, info)) {
        status.kind = NameStatus::Kind::Link;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(entry.get()) != FILE_TYPE_DISK) {
        status.kind = NameStatus::Kind::Other;
    } else {
        status.kind = NameStatus::Kind::File;
        status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        status.identity = FileIdentity{info.dwVolumeSerialNumber,
                                       (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    }
    return status;
}

}  // namespace

Expected<NameStatus> name_status(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) {
        return wide.error();
    }
    return status_of_wide(*wide);
}

NoFollowFolder::~NoFollowFolder()
{
    close();
}

void NoFollowFolder::close()
{
    for (void* handle : held_) {
        CloseHandle(handle);
    }
    held_.clear();
}

Expected<void> NoFollowFolder::open(const std::string& root, const std::vector<std::string>& names, bool create_missing)
{
    close();
    depth_ = 0;
    created_ = 0;
    stopped_at_link_ = false;
    path_ = root;
    const PathRules rules = PathRules::windows();
    for (const std::string& name : names) {
        if (!is_single_name(name)) {
            return windows_error(ERROR_INVALID_NAME);
        }
        const std::string next = rules.join(path_, name);
        const Expected<std::wstring> wide = to_wide_path(next);
        if (!wide) {
            return wide.error();
        }
        HANDLE folder = open_folder_held(*wide);
        if (folder == INVALID_HANDLE_VALUE && means_missing(GetLastError()) && create_missing) {
            if (CreateDirectoryW(wide->c_str(), nullptr)) {
                ++created_;
            } else if (GetLastError() != ERROR_ALREADY_EXISTS) {  // else checked below like any other
                return last_error();
            }
            folder = open_folder_held(*wide);
        }
        if (folder == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            const Expected<NameStatus> status = status_of_wide(*wide);
            stopped_at_link_ = status && status->kind == NameStatus::Kind::Link;
            return windows_error(error);
        }
        held_.push_back(folder);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(folder, &info)) {
            return last_error();
        }
        if (is_reparse_point(*wide, info)) {
            stopped_at_link_ = true;
            return windows_error(ERROR_CANT_ACCESS_FILE);
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return windows_error(ERROR_DIRECTORY);
        }
        path_ = next;
        ++depth_;
    }
    return {};
}

Expected<NameStatus> NoFollowFolder::status(const std::string& name) const
{
    if (!is_single_name(name)) {
        return windows_error(ERROR_INVALID_NAME);
    }
    return name_status(PathRules::windows().join(path_, name));
}

Expected<void> NoFollowFolder::move_here(const std::string& src, const FileIdentity& expected, const std::string& name)
{
    if (!is_single_name(name)) {
        return windows_error(ERROR_INVALID_NAME);
    }
    const Expected<NameStatus> source = name_status(src);
    if (!source) {
        return source.error();
    }
    if (source->kind == NameStatus::Kind::Missing) {
        return windows_error(ERROR_FILE_NOT_FOUND);
    }
    if (source->kind != NameStatus::Kind::File) {
        return not_a_regular_file_error();
    }
    if (!(source->identity == expected)) {
        return make_error("the file was replaced since it was checked");
    }
    // By path: Windows moves by name only. The folders on the way are held, so the path
    // still leads into the folder that was checked; the source can still be swapped in the
    // moment between the check above and the move, which is accepted here.
    return move_file_no_replace(src, PathRules::windows().join(path_, name));
}

}  // namespace velkaro::platform

#endif
