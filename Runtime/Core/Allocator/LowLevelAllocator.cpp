/*
 * Passes each request straight to the C library's malloc family; only Calloc adds a check of its
 * own.
 */
#include "Runtime/Core/Allocator/LowLevelAllocator.h"

#include <cstdlib>

#include "Runtime/Core/Log/LogReport.h"

void* LowLevelAllocator::Malloc(size_t size) { return malloc(size); }
void* LowLevelAllocator::Realloc(void* p, size_t size) { return realloc(p, size); }
void LowLevelAllocator::Free(void* p)
{
    if (p != nullptr)
        free(p);
}

void* LowLevelAllocator::Calloc(size_t count, size_t elementSize)
{
    // Only receives the product of the overflow test; calloc still gets both factors.
    size_t bytes;
    if (count != 0 && __builtin_mul_overflow(count, elementSize, &bytes))
    {
        ReportLogMessage("Size overflow in allocator.", 0, "", 835, 17, 0);
        return nullptr;
    }
    return calloc(count, elementSize);
}
