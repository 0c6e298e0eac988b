#pragma once

#include <QByteArray>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Every regular file below a few folders, with what a drill needs to tell afterwards
// whether anything was lost or overwritten: the SHA-1 of its content and its
// modification time to the nanosecond. The walk goes folder by folder through
// descriptors, so names with any bytes and paths beyond the system's length limit are
// recorded too; links are never followed, and FIFOs, sockets and devices are left alone.
class TreeSnapshot {
public:
    struct FileState {
        QByteArray sha1;  // hexadecimal
        std::int64_t mtime_ns = 0;
    };

    // Paths are the roots' own texts joined with "/" and the names' raw bytes.
    static TreeSnapshot take(const std::vector<std::string>& roots);

    const std::map<std::string, FileState>& files() const { return files_; }
    // Files or folders the snapshot could not read; a drill treats any as a failure of its own.
    const std::vector<std::string>& unreadable() const { return unreadable_; }

    bool has(const std::string& path) const { return files_.count(path) != 0; }
    const FileState& at(const std::string& path) const { return files_.at(path); }
    std::vector<std::string> paths_with_digest(const QByteArray& sha1) const;

private:
    void walk_folder(int folder_fd, const std::string& folder_path);
    void record_file(int folder_fd, const char* name, const std::string& path);

    std::map<std::string, FileState> files_;
    std::vector<std::string> unreadable_;
};
