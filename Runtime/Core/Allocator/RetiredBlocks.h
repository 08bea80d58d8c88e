// Blocks of allocators that were destroyed while the blocks were still live. Engine shutdown
// destroys the allocators while static objects may still hold memory of them; that memory stays
// valid. Remembering the pointers lets a later free (the allocators can be built again, as tests
// do) tell such a block from a bad pointer.
#pragma once

class PointerTracker;

enum class RetiredKind
{
    None,
    // A small block of the general heap, in a slab kept for good: never freed.
    Kept,
    // A headered block of the general heap: the caller frees its raw area with free().
    Headered,
    // A block of the C library's malloc: the caller frees it with free().
    System,
};

// Takes over everything `tracker` holds (the tracker is left empty).
void RetireTrackedBlocks(PointerTracker& tracker, RetiredKind kind);
// What p is; a Headered or System block is forgotten here, so the caller must free it.
RetiredKind ReleaseRetiredBlock(const void* p);
// What p is, without forgetting it.
RetiredKind FindRetiredBlock(const void* p);
