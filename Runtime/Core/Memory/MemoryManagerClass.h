// The process-wide memory manager: maps each label to one allocator, serves requests before the
// allocators exist through its bootstrap allocator, gives every thread its TempAlloc stack and
// reports out-of-memory. Obtain it with GetMemoryManager(); most code uses MemAlloc/MemFree.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Runtime/Core/Memory/MemoryLabels.h"

class BaseAllocator;
class Mutex;
class SmallBlockHeap;

class MemoryManager
{
public:
    static const int kMaxAllocators = 16;
    static const int kCustomSlots = 512;

    MemoryManager();

    void* Allocate(size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line);
    void* Reallocate(void* p, size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line);
    void Deallocate(void* p, MemLabelId label);

    // Null for a custom label whose slot is free (or any label out of range).
    BaseAllocator* GetAllocator(MemLabelId label) const
    {
        if (label >= 0 && label < kMemLabelCount)
            return m_LabelAllocators[label];
        return GetCustomAllocator(label);
    }
    BaseAllocator* FindOwningAllocator(const void* p) const;
    // The fast path of MemAlloc and MemFree: the label's small-block heap when the request is a
    // small block of a general-heap label (null otherwise), and a free that only succeeds there.
    SmallBlockHeap* SmallHeapFor(size_t size, size_t alignment, MemLabelId label) const;
    SmallBlockHeap* SmallHeapFor(MemLabelId label) const;
    bool TryFreeSmall(void* p, MemLabelId label);
    // Frees p in the allocator that owns it. A pointer no allocator owns is reported (once per
    // pointer) and left alone while the manager is active; blocks of allocators destroyed by
    // CleanupMemory stay valid and are silently kept.
    void DeallocateInOwner(void* p);
    static void ResetReportedUnownedFreesForTests();

    // Per thread: gives the calling thread its TempAlloc stack (size 0: the default); on the main
    // thread the first call also creates the fixed allocators and activates the manager.
    void ThreadInitialize(size_t stackSize);
    void ThreadCleanup();
    void InitializeDefaultAllocators();
    void FrameMaintenance(bool cleanup);
    void ResizeThreadTempAllocator(size_t size);
    void ThreadTempAllocatorMaintenance();
    void ReportOutOfMemory(size_t size, size_t alignment, MemLabelId label, int line, const char* file);
    void PrintMemoryOverview(std::string& text) const;
    // Traced-section hooks called around object loading; nothing to do here.
    void StartLoggingAllocations() {}
    void StopLoggingAllocations() {}

    bool IsActive() const { return m_Active.load(std::memory_order_relaxed); }
    bool IsInitialized() const { return m_Initialized; }
    int GetAllocatorCount() const { return m_AllocatorCount; }
    BaseAllocator* GetAllocatorAt(int i) const { return m_Allocators[i]; }
    BaseAllocator* GetBootstrapAllocator() const { return m_Bootstrap; }
    BaseAllocator* GetThreadTempAllocator() const { return m_ThreadTemp; }

private:
    BaseAllocator* GetCustomAllocator(MemLabelId label) const;
    void RegisterAllocator(BaseAllocator* a);
    void* ReallocateMove(BaseAllocator* target, void* p, size_t size, size_t alignment, MemLabelId label,
                         int options, const char* file, int line);
    static void ReportUnownedFree(const void* p);
    void* AllocateFailed(size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line);

    int32_t m_AllocatorCount;
    bool m_Initialized;
    std::atomic<bool> m_Active;
    BaseAllocator* m_ThreadTemp;
    BaseAllocator* m_Bootstrap;
    BaseAllocator* m_Allocators[kMaxAllocators];
    Mutex* m_Mutex;
    // A slot holds an allocator pointer, or (when free) the number of the next free slot.
    uintptr_t m_CustomAllocators[kCustomSlots];
    BaseAllocator* m_LabelAllocators[kMemLabelCount];
    // The small-block heap of each label whose allocator is a general heap (null otherwise): the
    // common small request skips the allocator's dispatch.
    SmallBlockHeap* m_LabelSmallHeaps[kMemLabelCount];
};

MemoryManager& GetMemoryManager();
