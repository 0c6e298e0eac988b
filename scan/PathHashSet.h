#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkaro::scan {

// A set of 64-bit path hashes, open addressed in one flat table: a scan's million paths
// are asked for a million times while the cache is pruned, and each question here costs one
// memory access where a sorted list's binary search cost twenty.
class PathHashSet {
public:
    explicit PathHashSet(std::size_t expected);
    void insert(std::uint64_t hash);
    bool contains(std::uint64_t hash) const;

private:
    // The table's one empty mark: a hash that is zero is stored as one, which only makes
    // the set a little more generous.
    std::size_t first_slot(std::uint64_t value) const;
    static std::uint64_t stored_form(std::uint64_t hash) { return hash == 0 ? 1 : hash; }
    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
};

}  // namespace velkaro::scan
