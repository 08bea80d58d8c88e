// A two-level segregated-fit heap over one caller-owned block of memory: constant-time allocate
// and free with immediate coalescing. The pooled heap allocator puts one over each pool.
// Not thread-safe: the owner serialises calls.
#pragma once

#include <cstddef>

namespace tlsf
{
struct Heap;

// Lays the heap out over [memory, memory + bytes); null when the block is too small.
Heap* Create(void* memory, size_t bytes);
// The heap owns nothing outside its block, so destroying it only forgets it.
inline void Destroy(Heap*) {}

// Aligned allocation (alignment a power of two); null when the heap has no room.
void* Allocate(Heap* heap, size_t size, size_t alignment);
void Free(Heap* heap, void* p);
// Usable bytes of an allocated block (at least the requested size, a multiple of 16): the size
// word right before the payload without its flag bits. Inline, as every pooled free reads it.
inline size_t BlockSize(const void* p)
{
    return p == nullptr ? 0 : static_cast<const size_t*>(p)[-1] & ~size_t(15);
}
// Grows or shrinks p in place; null (and p untouched) when it cannot.
void* ReallocateInPlace(Heap* heap, void* p, size_t size);

// Verifies the physical block chain, the free lists and the bitmaps.
bool Check(const Heap* heap);
typedef void (*WalkFunction)(void* p, size_t size, bool used, void* user);
void Walk(const Heap* heap, WalkFunction fn, void* user);

// Bytes a heap needs for itself at the front of its block.
size_t Overhead();
}
