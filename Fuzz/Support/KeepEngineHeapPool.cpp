// Linked into every fuzz target. The engine heap gives a pool back to the system when its last
// block is freed, so a target that frees all it made after each input would map and clear a
// fresh pool for every input: milliseconds each under ASan, ten times fewer inputs. One block
// held for the whole run keeps the pool; each input's frees return their blocks to it and the
// next input reuses them.
#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
void* const s_PoolAnchor = ZAVEL_MALLOC(kMemDefault, 16);
}
