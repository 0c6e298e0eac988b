#pragma once

#include <cstddef>
#include <memory>

namespace velkaro::platform {

struct LargeBlockRelease {
    void operator()(char* block) const;
};
// Memory for a large buffer that is filled once and kept: where the system offers it, it
// is backed by huge pages, so that filling it costs one page fault per 2 MiB instead of
// one per 4 KiB; in a virtual machine each fault is expensive.
using LargeBlock = std::unique_ptr<char[], LargeBlockRelease>;

// Its contents are undefined until written; nullptr when the memory is not there.
LargeBlock allocate_large_block(std::size_t bytes);

// The size to give large blocks so that they are made of whole huge pages.
constexpr std::size_t large_block_unit = std::size_t{2} << 20;

}  // namespace velkaro::platform
