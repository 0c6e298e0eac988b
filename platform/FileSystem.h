#pragma once

// The few calls that differ between operating systems. Free of Qt and of any
// third-party library so that it builds and is tested on its own for Windows too.
// Every path is UTF-8 text; on Windows it is converted to wide characters here and
// nowhere else. On POSIX a path is handed to the system byte for byte.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "platform/NameLimit.h"

namespace velkaro::platform {

enum class EntryKind {
    Folder,      // a real folder: the walk enters it
    FolderLink,  // a symbolic link (or junction) to a folder: neither entered nor counted
    File,        // anything else: files, links to files, dangling links, FIFOs, devices
};

struct DirEntry {
    std::string name;
    EntryKind kind;
    // A regular file by the listing itself: no link, junction or other special entry, so
    // a status asked of the name is the status of this very entry.
    bool plain_file = false;
};

// The entries of one folder in the order the file system lists them, without "." and "..".
// Classifies from the listing itself where the file system gives the type, and asks for
// a status only for links and for entries of unknown type. A listing that fails part way
// is an error: the caller skips the whole folder.
Expected<std::vector<DirEntry>> list_directory(const std::string& folder);

// One folder as a walk of a tree lists it.
struct WalkedFolder {
    std::vector<DirEntry> entries;
    // The device the folder lies on (st_dev), for the walk to give to its subfolders;
    // always 0 on Windows, which has no file systems of the kind below.
    std::uint64_t device = 0;
    // The folder lies on one of the kernel's own file systems (proc, sysfs, devtmpfs,
    // devpts, cgroup, debugfs...): nothing there is anyone's file, and some of it never ends
    // when read or blocks its reader. Such a folder is not listed: entries is empty.
    bool kernel_file_system = false;
};

// list_directory for a walk that came to folder from a folder on parent_device, or none for
// the walk's start. The file system's type is asked where the device changes (a mount
// point) and at the start only: by the folder's open handle, not by its name or path.
Expected<WalkedFolder> list_walked_folder(const std::string& folder, std::optional<std::uint64_t> parent_device);

// What makes a file the file it is, links followed: the device and inode or, on Windows,
// the volume serial number and file index. Two paths with equal identities name one file.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};

// Status with links followed.
struct FileStatus {
    bool is_regular = false;
    bool is_folder = false;
    std::int64_t created = 0;               // st_ctime; the creation time on Windows
    std::int64_t modified = 0;              // st_mtime
    std::int32_t modified_nanoseconds = 0;  // the fraction of modified, 0..999999999
    // The status change time (st_ctim; ChangeTime on Windows): any write or change of the
    // file's metadata moves it, so a file rewritten with its modification time put back shows.
    std::int64_t changed = 0;
    std::int32_t changed_nanoseconds = 0;
    std::uint64_t size = 0;
    FileIdentity identity;
    std::uint64_t link_count = 1;  // the file's names (hard links), this one among them
    // A cloud placeholder (Windows): its content is elsewhere and reading it would download it.
    bool content_elsewhere = false;
};
Expected<FileStatus> file_status(const std::string& path);

// The same file, not written since: identity, size and modification time agree.
inline bool same_unwritten_file(const FileStatus& a, const FileStatus& b)
{
    return a.identity == b.identity && a.size == b.size && a.modified == b.modified
           && a.modified_nanoseconds == b.modified_nanoseconds;
}

// What opening a file to read it refuses with where its status shows a folder or a special
// file (FIFO, socket, device): the same text, told without opening it.
Error not_a_file_error(const FileStatus& status);
// What opening a cloud placeholder (content_elsewhere) to read it refuses with.
Error cloud_placeholder_error();

// "%Y-%m-%d %H:%M:%S" in the machine's local time; safe to call from many threads at once.
Expected<std::string> format_local_time(std::int64_t seconds_since_epoch);

// Whether anything at all stands at the path: a file, a folder, or a link (even a dangling one).
bool entry_exists(const std::string& path);

// Status of the entry itself, a link in the path's last part not followed: a symbolic link
// (on Windows any reparse point, a junction too) is neither a regular file nor a folder.
Expected<FileStatus> entry_status(const std::string& path);

// Whether path names a folder, links followed.
bool is_folder(const std::string& path);

// Creates the folder and any missing parents; succeeds when the folder already exists.
Expected<void> create_directories(const std::string& path);

// Creates the folder private to the user who runs this, and what is later created inside
// inherits that: 0700 on POSIX; on Windows a protected access list granting the user (the
// token's owner) alone full control. Missing parents are made as create_directories makes
// them; a folder already there is left as it is.
// For the backup folder: what it holds may come from folders only their owner could read.
Expected<void> create_private_folder(const std::string& path);

// Deletes one file (never a folder).
Expected<void> remove_file(const std::string& path);

// Moves a file to dest, refusing at the moment of the move to replace anything that
// stands at dest (ErrorCode::AlreadyExists). Across volumes: copies into a new file under
// a temporary name (incomplete_copy_name) in dest's folder, keeps the modification time,
// flushes it to disk, gives it the name dest without replacing anything, and only then
// deletes the source. Wherever the process stops, the source is intact and nothing
// incomplete carries the name dest; a copy that fails part way is removed. On POSIX the
// copy keeps owner, group, extended attributes and holes too, and where any of that or
// the source's removal fails, the copy is removed again and the source stays. A folder at
// src is refused. A symbolic link is moved as a link.
Expected<void> move_file_no_replace(const std::string& src, const std::string& dest);

// The name limit of the volume that holds folder or, where folder does not exist yet, of
// the nearest folder above it that does: _PC_NAME_MAX in bytes on POSIX; on Windows the
// volume's longest component (GetVolumeInformationW) in UTF-16 units. The platform's usual
// limit where the system does not tell.
NameLimit name_limit(const std::string& folder);

// Whether a new entry can be given path's name exactly as written. Windows takes the volume's
// word for the length of a name, but a Linux folder served as a drive (by Wine or a Samba
// server) still counts bytes, and refuses a longer name as not found, or Wine shortens it.
// So a new empty file is created there exclusively, its name as the system took it is
// compared with the one asked, and it goes again through its own handle (on POSIX an empty
// folder is made and removed, which cannot take anything of anyone's with it).
enum class NameTrial { Made, Refused, Failed };  // Failed: refused for another reason (taken, access)
NameTrial try_new_name(const std::string& path);

// The name of another entry in path's folder that the system takes for path's own name
// (Photo.jpg beside photo.jpg): where names are compared without letter case but the folder
// holds both, as a Linux folder does under Wine. Once the entry has left, its name cannot be
// given back to it while the other stays. Empty where there is none, or where the folder
// compares names exactly (a case-sensitive folder on Windows; POSIX always, where a folder
// that compares names without case cannot hold both).
std::string name_twin(const std::string& path);

// Gives src the name dest, replacing a file or link that stands there (never what a link
// points to). Only for this program's own files, such as a finished report taking the
// place of the previous one: it is the one call here that may replace a file.
Expected<void> rename_replacing(const std::string& src, const std::string& dest);

// This process's number, for names of files only it writes.
unsigned long current_process_id();

// The folder for caches this program may rebuild at any time, of the effective user's own:
// $XDG_CACHE_HOME/velkaro where that is set, absolute and the user's (or missing below a
// folder of theirs), else ~/.cache/velkaro where $HOME is the user's, else the same in the
// home that the user database gives the effective user (root's scan with another user's
// environment, as sudo -E leaves it, keeps its cache in root's home). A place counts as
// the user's when it belongs to them and no link of another user's leads there; the path
// given has every link resolved. An error, naming each place and why not, where none is
// theirs. %LOCALAPPDATA%\velkaro on Windows. Not created here: CacheFolder makes it.
Expected<std::string> user_cache_folder();

// The process's current working directory.
Expected<std::string> current_directory();

// path made absolute as the system's own shell reads it: against the working directory on
// POSIX; on Windows "D:t12" and "D:" against drive D:'s current folder, and "\\x" against
// the current drive. An absolute path is given back unchanged.
Expected<std::string> absolute_path(const std::string& path);

// Whether the file at path is marked both hidden and system on Windows (desktop.ini): a
// clean leaves it where it is. Always false on POSIX, without asking the system.
bool is_hidden_system_file(const std::string& path);

}  // namespace velkaro::platform
