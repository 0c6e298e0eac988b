#ifdef _WIN32

#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/FileAttributes.h"
#include "platform/FileSystem.h"
#include "platform/IncompleteCopy.h"
#include "platform/OwnedHandle.h"
#include "platform/PathRules.h"
#include "platform/SystemError.h"
#include "platform/WindowsCopy.h"
#include "platform/WindowsFileTime.h"
#include "platform/WindowsText.h"

namespace velkaro::platform {

namespace {

// Opens whatever the path names, links followed, only to ask about it.
HANDLE open_for_attributes(const std::wstring& path)
{
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// What a handle opened on the path tells, links followed.
struct FileInformation {
    BY_HANDLE_FILE_INFORMATION attributes{};
    FILETIME change_time{};
    DWORD type = FILE_TYPE_UNKNOWN;  // FILE_TYPE_DISK for a file or folder on a disk
};

Expected<FileInformation> file_information(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) {
        return wide.error();
    }
    const OwnedHandle file{open_for_attributes(*wide)};
    if (!file.is_open()) {
        return last_error();
    }
    FileInformation information;
    if (!GetFileInformationByHandle(file.get(), &information.attributes)
        || !change_time_of(file.get(), information.change_time)) {
        return last_error();
    }
    information.type = GetFileType(file.get());
    return information;
}

// Symbolic links and junctions; other reparse points (cloud placeholders, deduplicated
// folders) are ordinary folders to the user and are walked.
bool is_link_tag(DWORD reparse_tag)
{
    return reparse_tag == IO_REPARSE_TAG_SYMLINK || reparse_tag == IO_REPARSE_TAG_MOUNT_POINT;
}

EntryKind kind_of(const WIN32_FIND_DATAW& data)
{
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return EntryKind::File;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return EntryKind::Folder;
    }
    // No real reparse point has tag 0, but Wine marks a Unix symbolic link to a folder
    // with the reparse attribute and reports no tag: entering it could walk in circles.
    const DWORD reparse_tag = data.dwReserved0;
    if (reparse_tag == 0 || is_link_tag(reparse_tag)) {
        return EntryKind::FolderLink;
    }
    return EntryKind::Folder;
}

constexpr const char source_kept_lead_in[] = "copied, but the source could not be removed: ";
constexpr const char copy_removed_lead_in[] =
    "not moved: the source could not be removed, so its copy was removed again: ";

// What a copy keeps of its source's attributes, as a move on one volume would.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM
                                  | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Sets the attributes of an open file and nothing else (times of 0 stay as they are).
Expected<void> set_attributes(HANDLE file, DWORD attributes)
{
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    if (!SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) {
        return last_error();
    }
    return {};
}

Expected<void> write_all(HANDLE file, const char* data, DWORD size)
{
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(file, data, size, &written, nullptr)) {
            return last_error();
        }
        data += written;
        size -= written;
    }
    return {};
}

// Everything after the exclusive creation of the copy: fill it, give it the source's
// times, and make it durable. The caller removes the copy when this fails.
Expected<void> fill_copy(HANDLE from, HANDLE to, const BY_HANDLE_FILE_INFORMATION& source_info)
{
    constexpr DWORD block_size = 128 * 1024;
    const std::unique_ptr<char[]> block(new char[block_size]);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, block.get(), block_size, &got, nullptr)) {
            return last_error();
        }
        if (got == 0) {
            break;
        }
        const Expected<void> written = write_all(to, block.get(), got);
        if (!written) {
            return written;
        }
    }
    if (!SetFileTime(to, &source_info.ftCreationTime, &source_info.ftLastAccessTime, &source_info.ftLastWriteTime)) {
        return last_error();
    }
    if (!FlushFileBuffers(to)) {
        return last_error();
    }
    // Last, once the content is written: a read-only copy can still be renamed into place,
    // and the handle keeps the write access it was opened with.
    const Expected<void> attributes = set_attributes(to, source_info.dwFileAttributes & kept_attributes);
    if (!attributes) {
        return attributes;
    }
    return {};
}

// The folder part of a path, with its trailing separator, for a temporary copy beside it.
std::wstring folder_with_separator(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

Expected<void> copy_then_remove(const std::wstring& src, const std::wstring& dest)
{
    // Others may read the source meanwhile, but neither change nor delete it; the copy's
    // source is then deleted through this same handle.
    const OwnedHandle from{CreateFileW(src.c_str(), read_and_delete_access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (!from.is_open()) {
        return last_error();
    }
    if (GetFileType(from.get()) != FILE_TYPE_DISK) {
        return not_a_regular_file_error();
    }
    BY_HANDLE_FILE_INFORMATION source_info{};
    if (!GetFileInformationByHandle(from.get(), &source_info)) {
        return last_error();
    }
    return move_by_copy(from.get(), source_info, dest, {}, [&from] { return delete_through_handle(from.get()); });
}

struct WidePaths {
    std::wstring src;
    std::wstring dest;
};

// Both paths of a move in the form the wide calls take.
Expected<WidePaths> wide_paths(const std::string& src, const std::string& dest)
{
    Expected<std::wstring> wide_src = to_wide_path(src);
    if (!wide_src) {
        return wide_src.error();
    }
    Expected<std::wstring> wide_dest = to_wide_path(dest);
    if (!wide_dest) {
        return wide_dest.error();
    }
    return WidePaths{std::move(*wide_src), std::move(*wide_dest)};
}

}  // namespace

Expected<std::wstring> copy_beside(HANDLE from, const BY_HANDLE_FILE_INFORMATION& source_info, const std::wstring& dest)
{
    const std::wstring folder = folder_with_separator(dest);
    constexpr int max_attempts = 100;
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        const std::string name = incomplete_copy_name(GetCurrentProcessId(), attempt);  // ASCII only
        const std::wstring temp = folder + std::wstring(name.begin(), name.end());
        // CREATE_NEW: whatever stands at the name is never touched.
        const HANDLE to = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (to == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return windows_error(error);
        }
        const Expected<void> filled = fill_copy(from, to, source_info);
        if (!filled) {
            CloseHandle(to);
            (void)remove_own_copy(temp);  // our own incomplete copy, created exclusively above
            return filled.error();
        }
        if (!CloseHandle(to)) {
            const DWORD error = GetLastError();
            (void)remove_own_copy(temp);
            return windows_error(error);
        }
        return temp;
    }
    return windows_error(ERROR_FILE_EXISTS);
}

Expected<void> delete_through_handle(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        return last_error();
    }
    const bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only) {
        const Expected<void> writable = set_attributes(file, info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        if (!writable) {
            return writable;
        }
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
        const DWORD error = GetLastError();
        if (read_only) {
            (void)set_attributes(file, info.dwFileAttributes);
        }
        return windows_error(error);
    }
    return {};
}

namespace {

// The NT form of a full path, which renaming by handle takes: "\??\D:\x", "\??\UNC\server\share\x".
std::wstring nt_path(std::wstring path)
{
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\??\\UNC\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0) return L"\\??\\" + path.substr(4);
    if (path.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + path.substr(2);
    return L"\\??\\" + path;
}

}  // namespace

// Gives the file of handle the name dest, never replacing anything there.
DWORD rename_by_handle(HANDLE handle, const std::wstring& dest)
{
    const std::wstring target = nt_path(dest);
    const std::size_t name_bytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, target.data(), name_bytes);
    if (!SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

HANDLE hold_own_copy(const std::wstring& path)
{
    return CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

Expected<void> remove_own_copy(const std::wstring& path)
{
    const OwnedHandle copy{hold_own_copy(path)};
    if (!copy.is_open()) {
        return last_error();
    }
    return delete_through_handle(copy.get());
}

Expected<void> move_by_copy(HANDLE from, const BY_HANDLE_FILE_INFORMATION& source_info, const std::wstring& dest,
                            const std::function<Expected<void>()>& before_naming,
                            const std::function<Expected<void>()>& remove_source)
{
    // Filled under a name no backup has, so that a copy cut off by a crash or a kill is
    // never taken for a complete one; the final name is given without replacing anything.
    const Expected<std::wstring> temp = copy_beside(from, source_info, dest);
    if (!temp) {
        return temp.error();
    }
    const OwnedHandle copy{hold_own_copy(*temp)};
    if (!copy.is_open()) {
        const Error error = last_error();
        (void)remove_own_copy(*temp);
        return error;
    }
    if (before_naming) {
        const Expected<void> ready = before_naming();
        if (!ready) {
            (void)delete_through_handle(copy.get());
            return ready;
        }
    }
    if (const DWORD named = rename_by_handle(copy.get(), dest); named != ERROR_SUCCESS) {
        (void)delete_through_handle(copy.get());
        return windows_error(named);
    }
    const Expected<void> removed = remove_source();
    if (removed) {
        return {};
    }
    // All or nothing: where the source stays, its copy goes again, so that the file is in one
    // place only and a restore never finds its original path taken.
    const bool copy_removed = static_cast<bool>(delete_through_handle(copy.get()));
    if (removed.error().code == ErrorCode::Changed) {
        return removed;
    }
    return make_error((copy_removed ? copy_removed_lead_in : source_kept_lead_in) + removed.error().message);
}

Expected<std::vector<DirEntry>> list_directory(const std::string& folder)
{
    const PathRules rules = PathRules::windows();
    std::string pattern = folder;
    if (pattern.empty() || !rules.is_separator(pattern.back())) {
        pattern += '\\';
    }
    pattern += '*';
    const Expected<std::wstring> wide_pattern = to_wide_path(pattern);
    if (!wide_pattern) {
        return wide_pattern.error();
    }
    WIN32_FIND_DATAW data{};
    const HANDLE search = FindFirstFileExW(wide_pattern->c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    std::vector<DirEntry> entries;
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // An empty drive root has not even "." to list.
        if (error == ERROR_FILE_NOT_FOUND && is_folder(folder)) {
            return entries;
        }
        return windows_error(error);
    }
    for (;;) {
        const std::wstring name(data.cFileName);
        if (name != L"." && name != L"..") {
            const EntryKind kind = kind_of(data);
            const bool plain = kind == EntryKind::File && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
            entries.push_back(DirEntry{to_utf8(name), kind, plain});
        }
        if (!FindNextFileW(search, &data)) {
            const DWORD error = GetLastError();
            FindClose(search);
            if (error != ERROR_NO_MORE_FILES) {
                return windows_error(error);
            }
            return entries;
        }
    }
}

Expected<WalkedFolder> list_walked_folder(const std::string& folder, std::optional<std::uint64_t>)
{
    Expected<std::vector<DirEntry>> entries = list_directory(folder);
    if (!entries) {
        return entries.error();
    }
    WalkedFolder walked;
    walked.entries = std::move(*entries);
    return walked;
}

Expected<FileStatus> file_status(const std::string& path)
{
    const Expected<FileInformation> information = file_information(path);
    if (!information) {
        return information.error();
    }
    const BY_HANDLE_FILE_INFORMATION& info = information->attributes;
    FileStatus status;
    status.is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.is_regular = !status.is_folder && information->type == FILE_TYPE_DISK;
    status.created = unix_seconds(info.ftCreationTime);
    status.modified = unix_seconds(info.ftLastWriteTime);
    status.modified_nanoseconds = unix_nanoseconds_part(info.ftLastWriteTime);
    status.changed = unix_seconds(information->change_time);
    status.changed_nanoseconds = unix_nanoseconds_part(information->change_time);
    status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status.identity = FileIdentity{info.dwVolumeSerialNumber,
                                   (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    status.link_count = info.nNumberOfLinks;
    status.content_elsewhere = is_cloud_placeholder(info.dwFileAttributes);
    return status;
}

Expected<std::string> format_local_time(std::int64_t seconds_since_epoch)
{
    // The C runtime refuses times before 1970. Four hundred years later the calendar repeats
    // day for day and weekday for weekday, so such a time is read there under the same
    // time-zone rules and the years are taken back. A day's margin covers zones west of Greenwich, where 1970 starts later.
    constexpr std::int64_t seconds_per_400_years = 146097LL * 24 * 60 * 60;
    const bool before_1970 = seconds_since_epoch < 2 * 24 * 60 * 60;
    const auto time =
        static_cast<__time64_t>(before_1970 ? seconds_since_epoch + seconds_per_400_years : seconds_since_epoch);
    struct tm local {};
    const errno_t error = _localtime64_s(&local, &time);
    if (error != 0) {
        return errno_error(error);
    }
    if (before_1970) {
        local.tm_year -= 400;
    }
    // Written out rather than by strftime, which may refuse a year before 1900.
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) {
        return errno_error(ERANGE);
    }
    return std::string(text, static_cast<std::size_t>(length));
}

bool entry_exists(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) {
        return false;
    }
    // Does not follow links, so a dangling link exists too.
    if (GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    // A file held open exclusively is there all the same; any other failure counts as
    // nothing there, so that a search for a free name cannot run forever.
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

Expected<FileStatus> entry_status(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) {
        return wide.error();
    }
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_error();
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return FileStatus{};
    }
    return file_status(path);
}

bool is_folder(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    const Expected<FileInformation> target = file_information(path);
    return target && (target->attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Expected<void> create_directories(const std::string& path)
{
    const PathRules rules = PathRules::windows();
    const std::size_t prefix_length = rules.drive_prefix(path).size();
    std::string target = path;
    while (target.size() > prefix_length + 1 && rules.is_separator(target.back())) {
        target.pop_back();
    }
    if (target.empty()) {
        return windows_error(ERROR_PATH_NOT_FOUND);
    }
    const bool is_root =
        target.size() == prefix_length || (target.size() == prefix_length + 1 && rules.is_separator(target.back()));
    if (is_root) {
        // A drive or share root cannot be made, only found.
        return is_folder(target) ? Expected<void>() : windows_error(ERROR_PATH_NOT_FOUND);
    }
    const Expected<std::wstring> wide = to_wide_path(target);
    if (!wide) {
        return wide.error();
    }
    if (CreateDirectoryW(wide->c_str(), nullptr)) {
        return {};
    }
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
        // One past the last separator, or the end of the drive prefix.
        std::size_t name_begin = target.size();
        while (name_begin > prefix_length && !rules.is_separator(target[name_begin - 1])) {
            --name_begin;
        }
        std::string parent;
        if (name_begin > prefix_length) {
            // The separator right after the prefix belongs to the parent: "C:\a" lies in "C:\".
            parent = target.substr(0, name_begin - 1 == prefix_length ? name_begin : name_begin - 1);
        } else {
            parent = target.substr(0, prefix_length);
        }
        if (!parent.empty()) {
            const Expected<void> made = create_directories(parent);
            if (!made) {
                return made;
            }
            if (CreateDirectoryW(wide->c_str(), nullptr)) {
                return {};
            }
            error = GetLastError();
        }
    }
    // Already a folder (or a link to one): nothing to do, whoever made it.
    if (is_folder(target)) {
        return {};
    }
    return windows_error(error);
}

Expected<void> remove_file(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) {
        return wide.error();
    }
    if (!DeleteFileW(wide->c_str())) {
        return last_error();
    }
    return {};
}

Expected<void> move_file_no_replace(const std::string& src, const std::string& dest)
{
    const Expected<WidePaths> wide = wide_paths(src, dest);
    if (!wide) {
        return wide.error();
    }
    const DWORD attributes = GetFileAttributesW(wide->src.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_error();
    }
    const bool is_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link) {
        return errno_error(EISDIR);
    }
    // Neither MOVEFILE_REPLACE_EXISTING nor MOVEFILE_COPY_ALLOWED: a taken dest is refused,
    // and a copy between volumes is made below, where its every step is checked.
    if (MoveFileExW(wide->src.c_str(), wide->dest.c_str(), 0)) {
        return {};
    }
    const DWORD error = GetLastError();
    // A link cannot be recreated on another volume without special privileges.
    if (error != ERROR_NOT_SAME_DEVICE || is_link) {
        return windows_error(error);
    }
    return copy_then_remove(wide->src, wide->dest);
}

NameLimit name_limit(const std::string& folder)
{
    const Expected<std::wstring> wide = to_wide_path(folder);
    if (!wide) {
        return NameLimit::usual();
    }
    // The root of the volume the path lies on, also for a path that does not exist yet.
    std::wstring root(wide->size() + 2, L'\0');
    if (!GetVolumePathNameW(wide->c_str(), root.data(), static_cast<DWORD>(root.size()))) {
        return NameLimit::usual();
    }
    root.resize(std::wcslen(root.c_str()));
    DWORD longest = 0;
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &longest, nullptr, nullptr, 0) || longest == 0) {
        return NameLimit::usual();
    }
    return NameLimit{NameLimit::Unit::Utf16Units, longest};
}

namespace {

std::wstring last_name(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// The last name of the path the system has for an open handle.
std::wstring name_of_handle(HANDLE handle)
{
    std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 2 * 32768);
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, static_cast<DWORD>(buffer.size()))) {
        return {};
    }
    return last_name(std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t)));
}

// FILE_CASE_SENSITIVE_INFO, which older headers lack.
constexpr int file_case_sensitive_info = 23;
constexpr ULONG case_sensitive_folder_flag = 0x1;

bool folder_is_case_sensitive(const std::wstring& folder)
{
    const OwnedHandle handle{open_for_attributes(folder)};
    ULONG flags = 0;
    return handle.is_open()
           && GetFileInformationByHandleEx(
               handle.get(), static_cast<FILE_INFO_BY_HANDLE_CLASS>(file_case_sensitive_info), &flags, sizeof flags)
           && (flags & case_sensitive_folder_flag) != 0;
}

}  // namespace

NameTrial try_new_name(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) {
        return NameTrial::Failed;
    }
    // Deleted when closed, through this handle: only the file made here ever goes.
    const OwnedHandle made{CreateFileW(wide->c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr)};
    if (!made.is_open()) {
        switch (GetLastError()) {
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_INVALID_NAME:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return NameTrial::Refused;
        default: return NameTrial::Failed;
        }
    }
    return name_of_handle(made.get()) == last_name(*wide) ? NameTrial::Made : NameTrial::Refused;
}

std::string name_twin(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) {
        return {};
    }
    const std::wstring own = last_name(*wide);
    // A pattern rather than the name itself, which would find only the entry of that very
    // name where there is one: matched as the system compares names, among the entries
    // whose names begin with this one.
    WIN32_FIND_DATAW data{};
    const HANDLE search =
        FindFirstFileExW((*wide + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::wstring twin;
    do {
        const bool same_ignoring_case =
            CompareStringOrdinal(own.c_str(), static_cast<int>(own.size()), data.cFileName, -1, TRUE) == CSTR_EQUAL;
        if (same_ignoring_case && own != data.cFileName) {
            twin = data.cFileName;
            break;
        }
    } while (FindNextFileW(search, &data));
    FindClose(search);
    if (twin.empty() || folder_is_case_sensitive(folder_with_separator(*wide))) {
        return {};
    }
    return to_utf8(twin);
}

Expected<void> rename_replacing(const std::string& src, const std::string& dest)
{
    const Expected<WidePaths> wide = wide_paths(src, dest);
    if (!wide) {
        return wide.error();
    }
    if (!MoveFileExW(wide->src.c_str(), wide->dest.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return last_error();
    }
    return {};
}

unsigned long current_process_id()
{
    return GetCurrentProcessId();
}

Expected<std::string> user_cache_folder()
{
    // The variable first, as XDG_CACHE_HOME on POSIX, so that a portable setup or a test can
    // point it elsewhere; a relative one would follow the working directory and is ignored.
    std::wstring local_app_data;
    const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (size > 1) {
        local_app_data.resize(size);
        const DWORD written = GetEnvironmentVariableW(L"LOCALAPPDATA", local_app_data.data(), size);
        local_app_data.resize(written < size ? written : 0);
    }
    const auto is_separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    const bool absolute =
        (local_app_data.size() >= 3 && local_app_data[1] == L':' && is_separator(local_app_data[2]))
        || (local_app_data.size() >= 2 && is_separator(local_app_data[0]) && is_separator(local_app_data[1]));
    if (!absolute) {
        PWSTR known = nullptr;
        const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &known);
        if (FAILED(result)) {
            CoTaskMemFree(known);
            return windows_error(HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result)
                                                                            : ERROR_PATH_NOT_FOUND);
        }
        local_app_data = known;
        CoTaskMemFree(known);
    }
    while (!local_app_data.empty() && is_separator(local_app_data.back())) {
        local_app_data.pop_back();
    }
    return to_utf8(local_app_data) + "\\velkaro";
}

Expected<std::string> current_directory()
{
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    for (;;) {
        if (size == 0) {
            return last_error();
        }
        std::wstring buffer(size, L'\0');
        const DWORD written = GetCurrentDirectoryW(size, buffer.data());
        if (written == 0) {
            return last_error();
        }
        if (written < size) {
            buffer.resize(written);
            return to_utf8(buffer);
        }
        size = written;  // changed meanwhile; written is the size needed now
    }
}

Expected<std::string> absolute_path(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide(path);
    if (!wide) {
        return wide.error();
    }
    if (wide->empty()) {
        return windows_error(ERROR_PATH_NOT_FOUND);
    }
    const PathRules rules = PathRules::windows();
    const std::string prefix = rules.drive_prefix(path);
    // "D:\x" and "\\server\share\x" stay exactly as written: the system's reading would drop
    // a trailing dot or space from a name.
    if (!prefix.empty()
        && (path.size() == prefix.size() ? prefix.size() > 2 : rules.is_separator(path[prefix.size()]))) {
        return path;
    }
    for (DWORD size = MAX_PATH;;) {
        std::wstring full(size, L'\0');
        const DWORD written = GetFullPathNameW(wide->c_str(), size, full.data(), nullptr);
        if (written == 0) {
            return last_error();
        }
        if (written < size) {
            full.resize(written);
            // "D:" reads as D:'s current folder itself, not as a path ending in a separator.
            if (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) {
                full.pop_back();
            }
            return to_utf8(full);
        }
        size = written;
    }
}

bool is_hidden_system_file(const std::string& path)
{
    const Expected<std::wstring> wide = to_wide_path(path);
    if (!wide) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
           && is_hidden_system(attributes);
}

}  // namespace velkaro::platform

#endif
