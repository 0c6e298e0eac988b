#include "scan/PathStore.h"

#include <cstring>

namespace velkaro::scan {

PathStore::PathRef PathStore::add(std::string_view path)
{
    // Split after the last separator of either kind: the two parts only have to give the
    // path back exactly when joined.
    const std::size_t separator = path.find_last_of("/\\");
    const std::size_t folder_length = separator == std::string_view::npos ? 0 : separator + 1;
    const std::string_view folder = path.substr(0, folder_length);
    const std::string_view name = path.substr(folder_length);
    if (folders_.empty() || folders_.back() != folder) folders_.emplace_back(folder);

    if (blocks_.empty() || block_size_ - used_in_block_ < name.size()) {
        // A name longer than a block gets a block of its own size.
        block_size_ = name.size() > block_bytes ? name.size() : block_bytes;
        blocks_.push_back(std::unique_ptr<char[]>(new char[block_size_]));  // filled before it is read
        used_in_block_ = 0;
    }
    char* stored = blocks_.back().get() + used_in_block_;
    std::memcpy(stored, name.data(), name.size());
    used_in_block_ += name.size();
    entries_.push_back(
        Entry{stored, static_cast<std::uint32_t>(name.size()), static_cast<std::uint32_t>(folders_.size() - 1)});
    return PathRef{&folders_.back(), std::string_view(stored, name.size())};
}

PathStore::PathRef PathStore::operator[](std::size_t index) const
{
    const Entry& entry = entries_[index];
    return PathRef{&folders_[entry.folder], std::string_view(entry.name, entry.name_length)};
}

}  // namespace velkaro::scan
