#include "scan/PathStore.h"

#include <cstring>

namespace velkaro::scan {

std::string_view PathStore::add(std::string_view path)
{
    const std::size_t needed = path.size() + 1;
    if (block_size_ - used_in_block_ < needed || blocks_.empty()) {
        // A path longer than a block gets a block of its own size.
        block_size_ = needed > block_bytes ? needed : block_bytes;
        blocks_.push_back(std::make_unique<char[]>(block_size_));
        used_in_block_ = 0;
    }
    char* stored = blocks_.back().get() + used_in_block_;
    std::memcpy(stored, path.data(), path.size());
    stored[path.size()] = '\0';
    used_in_block_ += needed;
    paths_.emplace_back(stored, path.size());
    return paths_.back();
}

}  // namespace velkaro::scan
