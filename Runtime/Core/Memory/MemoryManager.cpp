#include "Runtime/Core/Memory/MemoryManager.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

// Interim C-library backing; the labelled allocators replace it.

static size_t NormalizeAlignment(size_t alignment)
{
    return ((alignment - 1) | 15) + 1;
}

void* MemAlloc(size_t size, size_t alignment, MemLabelId, int, const char*, int)
{
    if (size == 0)
        size = 1;
    void* p = nullptr;
    if (posix_memalign(&p, NormalizeAlignment(alignment), size) != 0)
        return nullptr;
    return p;
}

void* MemAllocNoOptions(size_t size, MemLabelId label, size_t alignment, const char* file, int line)
{
    return MemAlloc(size, alignment, label, 0, file, line);
}

void* MemRealloc(void* ptr, size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line)
{
    if (ptr == nullptr)
        return MemAlloc(size, alignment, label, options, file, line);
    if (size == 0)
    {
        MemFree(ptr, label);
        return nullptr;
    }
    void* n = MemAlloc(size, alignment, label, options, file, line);
    if (n == nullptr)
        return nullptr;
    size_t old = malloc_usable_size(ptr);
    memcpy(n, ptr, old < size ? old : size);
    free(ptr);
    return n;
}

void MemFree(void* ptr, MemLabelId)
{
    free(ptr);
}

void MemFreeNoThrow(void* ptr, MemLabelId label) noexcept
{
    MemFree(ptr, label);
}

void InitializeMemory() {}
void CleanupMemory() {}
