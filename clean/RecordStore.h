#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "clean/DuplicateSelector.h"
#include "platform/LargeBlock.h"
#include "record/FileRecord.h"

namespace velkaro::clean {

// The report's records as the cleaning run holds them: each record's texts back to back in
// large blocks, without a string object of their own, so that a report of a million files
// takes little more than its texts. Records are taken back out one group at a time.
class RecordStore : public SelectionInput {
public:
    void add(const FileRecord& record);
    // The same from texts held elsewhere, without a record of their own.
    void add(std::string_view path, std::string_view created, std::string_view modified, std::string_view hash,
             std::string_view modified_ns);
    FileRecord record(std::size_t row) const;

    std::size_t size() const override { return size_; }
    std::string_view hash(std::size_t row) const override { return field(row, 3); }
    std::string_view path(std::size_t row) const override { return field(row, 0); }
    std::string_view modified(std::size_t row) const override { return field(row, 2); }
    std::string_view modified_ns(std::size_t row) const override { return field(row, 4); }

private:
    static constexpr std::size_t field_count = 5;
    struct Entry {
        const char* texts;  // path, created, modified, hash and modified_ns, one after the other
        std::array<std::uint32_t, field_count> lengths;
    };
    static constexpr std::size_t block_bytes = 2 * platform::large_block_unit;
    // Entries in chunks of their own, so that a growing store never copies them all.
    static constexpr std::size_t chunk_bits = 16;
    static constexpr std::size_t chunk_entries = std::size_t{1} << chunk_bits;

    std::string_view field(std::size_t row, int index) const;

    std::vector<platform::LargeBlock> blocks_;
    std::size_t block_size_ = 0;
    std::size_t used_in_block_ = 0;
    std::vector<std::unique_ptr<Entry[]>> entry_chunks_;
    std::size_t size_ = 0;
};

}  // namespace velkaro::clean
