#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/TrashFolders.h"

namespace velkaro::scan {

// Walks a tree top-down in listing order: a folder's entries are handed over before any
// of its subfolders is visited. Links to folders are not entered, nor trash folders
// (platform/TrashFolders.h), nor the kernel's own file systems (proc, sysfs... see
// platform::WalkedFolder), the root included; folders that cannot be listed are skipped
// with everything below them. The root is walked even when it is a link to a folder or a
// trash folder.
class TreeWalker {
public:
    // Called once per listed folder with the full paths of the files it holds, in listing
    // order, and for each whether the listing showed a plain file (platform::DirEntry).
    using FolderVisitor =
        std::function<void(const std::vector<std::string>& file_paths, const std::vector<bool>& plain_files)>;
    // Called once per folder that could not be listed, with the system's reason.
    using UnlistedFolderVisitor = std::function<void(const std::string& folder, const std::string& reason)>;

    explicit TreeWalker(std::string root, platform::TrashFolders trash = platform::TrashFolders::native());

    // What the walk did not enter, and which it need not tell as a failure.
    struct LeftOut {
        std::size_t trash_folders = 0;
        // Mounts of the kernel's own file systems, each counted where the walk met it.
        std::size_t kernel_folders = 0;
    };
    LeftOut visit_files(const FolderVisitor& visitor, const UnlistedFolderVisitor& unlisted = {}) const;
    // Folders chosen at random by the counting walk, each with the paths of its first two
    // files in listing order (one where it holds one): files spread over the tree, where a
    // look at how its disk answers can begin. Up to `folders` folders.
    struct Sample {
        std::size_t folders = 0;
        std::vector<std::vector<std::string>> files;
    };
    // The number of files the walk finds, without building their paths. Only the sum
    // matters here, not the order, so `threads` threads list folders side by side. With a
    // sample, also fills it.
    std::size_t count_files(int threads = 1, Sample* sample = nullptr) const;

private:
    std::string root_;
    platform::TrashFolders trash_;
};

}  // namespace velkaro::scan
