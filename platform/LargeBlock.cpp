#include "platform/LargeBlock.h"

#include <cstdlib>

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
    // Not advised to be made of huge pages: where the system compacts memory to find one at
    // the first touch (the common default for advised memory), that touch stalled for
    // anything from a few milliseconds to seconds, far more than ordinary pages ever cost.
    void* block = nullptr;
    if (::posix_memalign(&block, large_block_unit, bytes) != 0) return LargeBlock();
    return LargeBlock(static_cast<char*>(block));
#endif
}

}  // namespace velkaro::platform
