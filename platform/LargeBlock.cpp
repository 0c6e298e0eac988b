#include "platform/LargeBlock.h"

#include <cstdlib>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace velkaro::platform {

void LargeBlockRelease::operator()(char* block) const
{
    std::free(block);
}

LargeBlock allocate_large_block(std::size_t bytes)
{
#ifdef _WIN32
    return LargeBlock(static_cast<char*>(std::malloc(bytes)));
#else
    void* block = nullptr;
    if (::posix_memalign(&block, large_block_unit, bytes) != 0) return LargeBlock();
#ifdef MADV_HUGEPAGE
    // Only advice: where huge pages are off, the block is made of ordinary pages.
    ::madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return LargeBlock(static_cast<char*>(block));
#endif
}

}  // namespace velkaro::platform
