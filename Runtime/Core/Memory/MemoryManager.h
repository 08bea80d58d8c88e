// Labelled native memory: every allocation names a label (MemoryLabels.h) and is freed
// with the same label.
#pragma once

#include <cstddef>
#include "Runtime/Core/Memory/MemoryLabels.h"

class MemoryManager;
MemoryManager& GetMemoryManager();

enum AllocateOptions
{
    kAllocateOptionNone = 0,
    // The caller handles failure: no out-of-memory report.
    kAllocateOptionReturnNullIfOutOfMemory = 1,
};

void* MemAlloc(size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line);
void* MemAllocNoOptions(size_t size, MemLabelId label, size_t alignment, const char* file, int line);
void* MemRealloc(void* ptr, size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line);
void MemFree(void* ptr, MemLabelId label);
void MemFreeNoThrow(void* ptr, MemLabelId label) noexcept;

// Engine start-up, on the main thread (Thread::RecordMainThreadID; static initialisation records
// the thread that runs it): creates the allocators and the main TempAlloc stack.
// Calling it again on a thread that already has its stack does nothing.
void InitializeMemory();
// Last at shutdown, on the main thread: deactivates the manager and destroys the allocators.
// InitializeMemory may run again afterwards (tests).
void CleanupMemory();

#define ZAVEL_MALLOC(label, size) MemAlloc((size), 16, (label), 0, __FILE__, __LINE__)
#define ZAVEL_MALLOC_ALIGNED(label, size, align) MemAlloc((size), (align), (label), 0, __FILE__, __LINE__)
#define ZAVEL_MALLOC_NULL(label, size) MemAlloc((size), 16, (label), kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__)
#define ZAVEL_REALLOC(label, ptr, size) MemRealloc((ptr), (size), 16, (label), 0, __FILE__, __LINE__)
#define ZAVEL_FREE(label, ptr) MemFree((ptr), (label))
