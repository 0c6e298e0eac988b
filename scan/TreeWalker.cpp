#include "scan/TreeWalker.h"

#include <utility>

#include "platform/FileSystem.h"
#include "platform/PathRules.h"

namespace velkaro::scan {

namespace {

// Depth-first, top-down: a folder's own files are handed over before any of its
// subfolders is entered, and the subfolders are entered in listing order. An explicit
// stack keeps very deep trees from exhausting the thread's stack.
template <typename OnFolder>
void walk(const std::string& root, OnFolder&& on_folder)
{
    const auto rules = platform::PathRules::native();
    std::vector<std::string> pending{root};
    std::vector<std::string> subfolders;
    while (!pending.empty()) {
        std::string folder = std::move(pending.back());
        pending.pop_back();
        auto listing = platform::list_directory(folder);
        if (!listing) continue;  // unreadable folders are skipped with everything below them
        subfolders.clear();
        on_folder(rules, folder, *listing, subfolders);
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
            pending.push_back(std::move(*it));
        }
    }
}

void collect_subfolders(const platform::PathRules& rules, const std::string& folder,
                        const platform::DirEntry& entry, std::vector<std::string>& subfolders)
{
    if (entry.kind == platform::EntryKind::Folder) subfolders.push_back(rules.join(folder, entry.name));
}

}  // namespace

TreeWalker::TreeWalker(std::string root) : root_(std::move(root)) {}

void TreeWalker::visit_files(const FolderVisitor& visitor) const
{
    std::vector<std::string> files;
    walk(root_, [&](const platform::PathRules& rules, const std::string& folder,
                    const std::vector<platform::DirEntry>& entries, std::vector<std::string>& subfolders) {
        files.clear();
        for (const auto& entry : entries) {
            if (entry.kind == platform::EntryKind::File) files.push_back(rules.join(folder, entry.name));
            collect_subfolders(rules, folder, entry, subfolders);
        }
        visitor(files);
    });
}

std::size_t TreeWalker::count_files() const
{
    std::size_t total = 0;
    walk(root_, [&](const platform::PathRules& rules, const std::string& folder,
                    const std::vector<platform::DirEntry>& entries, std::vector<std::string>& subfolders) {
        for (const auto& entry : entries) {
            if (entry.kind == platform::EntryKind::File) ++total;
            collect_subfolders(rules, folder, entry, subfolders);
        }
    });
    return total;
}

}  // namespace velkaro::scan
