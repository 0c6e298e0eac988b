#pragma once

namespace velkaro::platform {

// Lets the C library's allocator keep two arenas rather than one per thread that ever
// allocated at the same moment as another (up to eight per core): a scan's 20 workers
// otherwise leave about 7 MB of free but unreturned memory in arenas of their own on a
// million files, with no gain in speed, since the little each worker allocates per file
// comes from its thread's cache. Call first in main, before any thread starts. Does nothing
// where the allocator has no such setting.
void use_few_malloc_arenas();

// Hands the memory freed so far, which the allocator keeps for later, back to the system:
// called where a large phase ends and another begins, so that the next phase's peak does
// not stand on top of what the last one left behind. Does nothing where the allocator
// has no such call.
void return_free_memory();

}  // namespace velkaro::platform
