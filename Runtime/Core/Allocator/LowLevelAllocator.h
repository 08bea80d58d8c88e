// The system source the allocators stand on: the C library.
#pragma once

#include <cstddef>

struct LowLevelAllocator
{
    static void* Malloc(size_t size);
    static void* Realloc(void* p, size_t size);
    static void Free(void* p);
    // Zero-filled array; a count whose product overflows reports and answers null.
    static void* Calloc(size_t count, size_t elementSize);
};
