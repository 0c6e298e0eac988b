#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velkaro::scan {

// Walks a tree top-down in listing order: a folder's entries are handed over before any
// of its subfolders is visited. Links to folders are not entered; folders that cannot be
// listed are skipped with everything below them. The root is walked even when it is a
// link to a folder.
class TreeWalker {
public:
    // Called once per listed folder with the full paths of the files it holds, in listing order.
    using FolderVisitor = std::function<void(const std::vector<std::string>& file_paths)>;

    explicit TreeWalker(std::string root);

    void visit_files(const FolderVisitor& visitor) const;
    // The number of files the walk finds, without building their paths. Only the sum
    // matters here, not the order, so `threads` threads list folders side by side.
    std::size_t count_files(int threads = 1) const;

private:
    std::string root_;
};

}  // namespace velkaro::scan
