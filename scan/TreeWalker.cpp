#include "scan/TreeWalker.h"

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/PathRules.h"

namespace velkaro::scan {

namespace {

// A folder to list, and the device of the folder it was found in (none for the root).
struct PendingFolder {
    std::string path;
    std::optional<std::uint64_t> parent_device;
};

// Depth-first, top-down: a folder's own files are handed over before any of its
// subfolders is entered, and the subfolders are entered in listing order. An explicit
// stack keeps very deep trees from exhausting the thread's stack.
template <typename OnFolder, typename OnUnlisted>
void walk(const std::string& root, OnFolder&& on_folder, OnUnlisted&& on_unlisted)
{
    const auto rules = platform::PathRules::native();
    std::vector<PendingFolder> pending{PendingFolder{root, std::nullopt}};
    std::vector<std::string> subfolders;
    while (!pending.empty()) {
        PendingFolder folder = std::move(pending.back());
        pending.pop_back();
        auto listing = platform::list_walked_folder(folder.path, folder.parent_device);
        if (!listing) {
            // Skipped with everything below it; the caller says so.
            on_unlisted(folder.path, listing.error().message);
            continue;
        }
        subfolders.clear();
        on_folder(rules, folder.path, *listing, subfolders);
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
            pending.push_back(PendingFolder{std::move(*it), listing->device});
        }
    }
}

// Gives whether the entry was a trash folder, left out.
bool collect_subfolders(const platform::PathRules& rules, const platform::TrashFolders& trash,
                        const std::string& folder, const platform::DirEntry& entry,
                        std::vector<std::string>& subfolders)
{
    if (entry.kind != platform::EntryKind::Folder) return false;
    std::string subfolder = rules.join(folder, entry.name);
    if (trash.is_trash(folder, entry.name, subfolder)) return true;
    subfolders.push_back(std::move(subfolder));
    return false;
}

}  // namespace

TreeWalker::TreeWalker(std::string root, platform::TrashFolders trash)
    : root_(std::move(root)), trash_(std::move(trash))
{
}

TreeWalker::LeftOut TreeWalker::visit_files(const FolderVisitor& visitor, const UnlistedFolderVisitor& unlisted) const
{
    std::vector<std::string> files;
    std::vector<bool> plain_files;
    LeftOut left_out;
    walk(
        root_,
        [&](const platform::PathRules& rules, const std::string& folder, const platform::WalkedFolder& listing,
            std::vector<std::string>& subfolders) {
            if (listing.kernel_file_system) {
                ++left_out.kernel_folders;
                return;
            }
            files.clear();
            plain_files.clear();
            for (const auto& entry : listing.entries) {
                if (entry.kind == platform::EntryKind::File) {
                    files.push_back(rules.join(folder, entry.name));
                    plain_files.push_back(entry.plain_file);
                }
                if (collect_subfolders(rules, trash_, folder, entry, subfolders)) ++left_out.trash_folders;
            }
            visitor(files, plain_files);
        },
        [&](const std::string& folder, const std::string& reason) {
            if (unlisted) unlisted(folder, reason);
        });
    return left_out;
}

std::size_t TreeWalker::count_files(int threads, Sample* sample) const
{
    // Folders waiting to be listed, shared by every thread; the walk is over when none is
    // waiting and no thread is still listing one, whose subfolders could follow.
    struct Shared {
        std::mutex mutex;
        std::condition_variable work_or_end;
        std::vector<PendingFolder> pending;
        int listing = 0;
        int idle = 0;
        std::exception_ptr failure;  // the first thread that ran out of memory ends the walk
        // For the sample: the folders with files seen so far, and the choice among them,
        // each folder as likely as any other to stay in it (reservoir sampling).
        std::size_t folders_with_files = 0;
        std::minstd_rand chance{20240601u};
    } shared;
    shared.pending.push_back(PendingFolder{root_, std::nullopt});
    std::atomic<std::size_t> total{0};

    const auto rules = platform::PathRules::native();
    // Under the shared mutex.
    const auto keep_in_sample = [&](std::vector<std::string>& first_files) {
        ++shared.folders_with_files;
        if (sample->files.size() < sample->folders) {
            sample->files.push_back(std::move(first_files));
            return;
        }
        const auto slot = static_cast<std::size_t>(shared.chance() % shared.folders_with_files);
        if (slot < sample->folders) sample->files[slot] = std::move(first_files);
    };
    const auto count_some = [&] {
        std::size_t files = 0;
        std::vector<std::string> subfolders;
        std::vector<std::string> first_files;
        std::unique_lock<std::mutex> lock(shared.mutex);
        for (;;) {
            if (shared.failure) break;
            if (shared.pending.empty()) {
                if (shared.listing == 0) break;
                ++shared.idle;
                shared.work_or_end.wait(
                    lock, [&] { return !shared.pending.empty() || shared.listing == 0 || shared.failure; });
                --shared.idle;
                continue;
            }
            const PendingFolder folder = std::move(shared.pending.back());
            shared.pending.pop_back();
            ++shared.listing;
            lock.unlock();

            subfolders.clear();
            first_files.clear();
            std::uint64_t device = 0;
            std::exception_ptr failed;
            try {
                // A folder that cannot be listed is reported by the dispatch walk alone.
                if (auto listing = platform::list_walked_folder(folder.path, folder.parent_device)) {
                    device = listing->device;
                    for (const auto& entry : listing->entries) {
                        if (entry.kind == platform::EntryKind::File) {
                            ++files;
                            if (sample != nullptr && first_files.size() < 2) {
                                first_files.push_back(rules.join(folder.path, entry.name));
                            }
                        }
                        collect_subfolders(rules, trash_, folder.path, entry, subfolders);
                    }
                }
            } catch (...) {
                failed = std::current_exception();
            }

            lock.lock();
            --shared.listing;
            if (!failed) {
                try {
                    for (auto& subfolder : subfolders) {
                        shared.pending.push_back(PendingFolder{std::move(subfolder), device});
                    }
                    if (!first_files.empty()) keep_in_sample(first_files);
                } catch (...) {
                    failed = std::current_exception();
                }
            }
            if (failed) {
                // Out of memory: an exception must not leave a thread's body (that ends the
                // process), so every thread stops and the caller's thread hears why.
                if (!shared.failure) shared.failure = failed;
                shared.work_or_end.notify_all();
                break;
            }
            // Only a thread that waits needs a wake-up, and only for new folders or the end.
            if (shared.idle > 0 && (!subfolders.empty() || (shared.listing == 0 && shared.pending.empty()))) {
                shared.work_or_end.notify_all();
            }
        }
        lock.unlock();
        total += files;
    };

    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i) {
        // Under a thread or memory limit the count goes on with the helpers it has.
        try {
            helpers.emplace_back(count_some);
        } catch (const std::exception&) {
            break;
        }
    }
    count_some();
    for (auto& helper : helpers) helper.join();
    if (shared.failure) std::rethrow_exception(shared.failure);
    return total;
}

}  // namespace velkaro::scan
