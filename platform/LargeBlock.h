#pragma once

#include <cstddef>
#include <memory>

namespace velkaro::platform {

struct LargeBlockRelease {
    void operator()(char* block) const;
};
// Memory for a large buffer that is filled once and kept, aligned to whole 2 MiB units so
// that the system may back it with huge pages where it does so by itself.
using LargeBlock = std::unique_ptr<char[], LargeBlockRelease>;

// Its contents are undefined until written; nullptr when the memory is not there.
LargeBlock allocate_large_block(std::size_t bytes);

// The size to give large blocks so that they are made of whole huge pages.
constexpr std::size_t large_block_unit = std::size_t{2} << 20;

}  // namespace velkaro::platform
