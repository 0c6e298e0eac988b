#include "scan/PathHashSet.h"

namespace velkaro::scan {

std::size_t PathHashSet::first_slot(std::uint64_t value) const
{
    // The hash's high bits, stirred: a path hash's low bits alone may cluster.
    return static_cast<std::size_t>((value * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
}

PathHashSet::PathHashSet(std::size_t expected)
{
    // At most about two thirds full, so that a search ends after a slot or two.
    std::size_t capacity = 16;
    while (capacity < expected + expected / 2) capacity *= 2;
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
}

void PathHashSet::insert(std::uint64_t hash)
{
    const std::uint64_t value = stored_form(hash);
    for (std::size_t slot = first_slot(value);; slot = (slot + 1) & mask_) {
        if (slots_[slot] == value) return;
        if (slots_[slot] == 0) {
            slots_[slot] = value;
            return;
        }
    }
}

bool PathHashSet::contains(std::uint64_t hash) const
{
    const std::uint64_t value = stored_form(hash);
    for (std::size_t slot = first_slot(value);; slot = (slot + 1) & mask_) {
        if (slots_[slot] == value) return true;
        if (slots_[slot] == 0) return false;
    }
}

}  // namespace velkaro::scan
