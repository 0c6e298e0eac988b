/*
 * Packs each record's five texts end to end into the newest block and keeps a start pointer and
 * five lengths for it. Reading finds the entry by row number and adds up lengths to reach a text.
 * Rows are numbered from 0 in the order of adding.
 */
#include "clean/RecordStore.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace velkaro::clean {

void RecordStore::add(const FileRecord& record)
{
    add(record.path, record.created, record.modified, record.hash, record.modified_ns);
}

void RecordStore::add(std::string_view path, std::string_view created, std::string_view modified, std::string_view hash,
                      std::string_view modified_ns)
{
    const std::string_view fields[field_count] = {path, created, modified, hash, modified_ns};
    std::size_t needed = 0;
    for (const std::string_view text : fields) needed += text.size();
    // A record never spans two blocks: one that does not fit leaves the rest of the block unused.
    // The empty check also gives a first record without any text a block to point into.
    if (blocks_.empty() || block_size_ - used_in_block_ < needed) {
        // A record longer than a block gets a block of its own size.
        block_size_ = needed > block_bytes ? needed : block_bytes;
        platform::LargeBlock block = platform::allocate_large_block(block_size_);  // filled before it is read
        if (!block) throw std::bad_alloc();
        blocks_.push_back(std::move(block));
        used_in_block_ = 0;
    }
    Entry entry{blocks_.back().get() + used_in_block_, {}};
    char* at = blocks_.back().get() + used_in_block_;
    for (std::size_t i = 0; i < field_count; ++i) {
        // An empty view may have no data at all.
        if (!fields[i].empty()) std::memcpy(at, fields[i].data(), fields[i].size());
        at += fields[i].size();
        entry.lengths[i] = static_cast<std::uint32_t>(fields[i].size());
    }
    used_in_block_ += needed;
    // Rows 0 to 65535 share the first chunk; row 65536 opens the second.
    if (size_ % chunk_entries == 0) entry_chunks_.push_back(std::unique_ptr<Entry[]>(new Entry[chunk_entries]));
    entry_chunks_.back()[size_ % chunk_entries] = entry;
    ++size_;
}

std::string_view RecordStore::field(std::size_t row, int index) const
{
    // Row 70000 is entry 4464 of chunk 1. The row must be below size_, as nothing checks it here.
    const Entry& entry = entry_chunks_[row >> chunk_bits][row & (chunk_entries - 1)];
    const char* start = entry.texts;
    for (int i = 0; i < index; ++i) start += entry.lengths[static_cast<std::size_t>(i)];
    return std::string_view(start, entry.lengths[static_cast<std::size_t>(index)]);
}

FileRecord RecordStore::record(std::size_t row) const
{
    return FileRecord{std::string(field(row, 0)), std::string(field(row, 1)), std::string(field(row, 2)),
                      std::string(field(row, 3)), std::string(field(row, 4))};
}

}  // namespace velkaro::clean
