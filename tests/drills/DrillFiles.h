#pragma once

#include <QByteArray>

#include <string>

// Small file operations for building drill trees. Paths are raw bytes, so names need not
// be valid UTF-8. Each returns false on failure; the caller reports it.
namespace drill {

bool write_file(const std::string& path, const QByteArray& content);
QByteArray read_file(const std::string& path);
bool make_folder(const std::string& path);  // with missing parents
bool make_link(const std::string& target, const std::string& link);
bool make_fifo(const std::string& path);
bool make_socket(const std::string& path);  // a bound Unix socket, left behind as an entry

// The entry's type as lstat sees it (S_IFREG, S_IFDIR, ...), or 0 when nothing is there.
unsigned entry_type(const std::string& path);

// Removes a tree of any depth, even one whose paths pass the system's length limit.
bool remove_tree(const std::string& path);

}  // namespace drill
