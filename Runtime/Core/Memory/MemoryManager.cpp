#include "Runtime/Core/Memory/MemoryManager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <pthread.h>

#include "Runtime/Core/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Core/Allocator/HeaderedBlock.h"
#include "Runtime/Core/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Core/Allocator/LowLevelAllocator.h"
#include "Runtime/Core/Allocator/RetiredBlocks.h"
#include "Runtime/Core/Allocator/SmallBlockHeapFast.h"
#include "Runtime/Core/Allocator/SpinLock.h"
#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Core/Allocator/TLSAllocator.h"
#include "Runtime/Core/Allocator/ThreadsafeLinearAllocator.h"
#include "Runtime/Core/Allocator/ZavelDefaultAllocator.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManagerClass.h"
#include "Runtime/Core/Memory/MemoryManagerThread.h"
#include "Runtime/Core/Threads/Mutex.h"

// [SECTION] Static storage
// The manager, its bootstrap allocator and the fixed allocators live in one static buffer and are
// never freed, so that allocation works from the first static constructor to the last destructor.
namespace
{
const size_t kStaticBufferSize = 64 * 1024;
alignas(64) char s_StaticBuffer[kStaticBufferSize];
size_t s_StaticBufferUsed = 0;
// Where the fixed allocators start; the buffer rewinds to it when they are destroyed.
size_t s_FixedAllocatorsMark = 0;
std::atomic<MemoryManager*> s_MemoryManager{nullptr};
SpinLock s_CreateLock;

void* StaticAllocate(size_t size)
{
    const size_t start = (s_StaticBufferUsed + 63) & ~size_t(63);
    if (start + size > kStaticBufferSize)
        __builtin_trap();
    s_StaticBufferUsed = start + size;
    return s_StaticBuffer + start;
}

template<class T, class... Args> T* StaticNew(Args&&... args)
{
    return new (StaticAllocate(sizeof(T))) T(static_cast<Args&&>(args)...);
}

std::atomic<pthread_t> s_MainThread{0};
std::atomic<bool> s_MainThreadRecorded{false};

const size_t kMainThreadStackSize = 1048576;
const size_t kWorkerThreadStackSize = 65536;

// Manager alignments are powers of two of at least 16; 0 when the request cannot be met.
size_t EffectiveAlignment(size_t alignment)
{
    size_t a = alignment == 0 ? 16 : NormalizeAllocAlignment(alignment);
    if (a == 0 || a > (size_t(1) << 62))
        return 0;
    if ((a & (a - 1)) != 0)
        a = size_t(1) << (64 - __builtin_clzll(a));
    return a;
}

bool SizeOverflows(size_t size, size_t a)
{
    return a == 0 || a + 65536 > ~size;
}
}

void RecordMemoryMainThread()
{
    s_MainThread.store(pthread_self(), std::memory_order_relaxed);
    s_MainThreadRecorded.store(true, std::memory_order_release);
}

bool IsMemoryMainThread()
{
    return s_MainThreadRecorded.load(std::memory_order_acquire) &&
           pthread_equal(pthread_self(), s_MainThread.load(std::memory_order_relaxed));
}

__attribute__((noinline)) static MemoryManager& CreateMemoryManager()
{
    SpinLock::AutoLock lock(s_CreateLock);
    MemoryManager* m = s_MemoryManager.load(std::memory_order_relaxed);
    if (m == nullptr)
    {
        m = StaticNew<MemoryManager>();
        s_FixedAllocatorsMark = s_StaticBufferUsed;
        s_MemoryManager.store(m, std::memory_order_release);
    }
    return *m;
}

MemoryManager& GetMemoryManager()
{
    MemoryManager* m = s_MemoryManager.load(std::memory_order_acquire);
    if (__builtin_expect(m != nullptr, 1))
        return *m;
    return CreateMemoryManager();
}

// [SECTION] Construction and the allocator tables

MemoryManager::MemoryManager()
    : m_AllocatorCount(0), m_Initialized(false), m_Active(false), m_ThreadTemp(nullptr)
{
    m_Bootstrap = StaticNew<DynamicHeapAllocator<LowLevelAllocator>>(size_t(1048576), size_t(0), true, "ALLOC_FALLBACK");
    m_Mutex = StaticNew<Mutex>();
    for (int i = 0; i < kMaxAllocators; ++i)
        m_Allocators[i] = nullptr;
    for (int i = 0; i < kCustomSlots; ++i)
        m_CustomAllocators[i] = static_cast<uintptr_t>(i + 1);
    for (int i = 0; i < kMemLabelCount; ++i)
    {
        m_LabelAllocators[i] = m_Bootstrap;
        m_LabelSmallHeaps[i] = nullptr;
    }
}

BaseAllocator* MemoryManager::GetCustomAllocator(MemLabelId label) const
{
    if (label < kMemFirstCustomLabel || label - kMemFirstCustomLabel >= kCustomSlots)
        return nullptr;
    const uintptr_t slot = m_CustomAllocators[label - kMemFirstCustomLabel];
    return slot <= static_cast<uintptr_t>(kCustomSlots) ? nullptr : reinterpret_cast<BaseAllocator*>(slot);
}

void MemoryManager::RegisterAllocator(BaseAllocator* a)
{
    if (m_AllocatorCount >= kMaxAllocators)
        __builtin_trap();
    m_Allocators[m_AllocatorCount++] = a;
}

void MemoryManager::InitializeDefaultAllocators()
{
    typedef ZavelDefaultAllocator<LowLevelAllocator> DefaultAlloc;
    BaseAllocator* def = StaticNew<DefaultAlloc>("ALLOC_DEFAULT");
    RegisterAllocator(def);
    for (int i = 0; i < kMemLabelCount; ++i)
        m_LabelAllocators[i] = def;

    BaseAllocator* tempJob = StaticNew<ThreadsafeLinearAllocator>(size_t(0x40000), 64, "ALLOC_TEMP_JOB");
    RegisterAllocator(tempJob);
    m_LabelAllocators[kMemTempJobAlloc] = tempJob;

    BaseAllocator* newDelete = StaticNew<IphoneNewLabelAllocator>("IOS new_delete");
    RegisterAllocator(newDelete);
    m_LabelAllocators[kMemNewDelete] = newDelete;

    BaseAllocator* gameObject = StaticNew<DefaultAlloc>("ALLOC_GAMEOBJECT");
    RegisterAllocator(gameObject);
    m_LabelAllocators[kMemBaseObject] = gameObject;

    BaseAllocator* gfx = StaticNew<DefaultAlloc>("ALLOC_GFX");
    RegisterAllocator(gfx);
    for (MemLabelId l : {kMemDynamicGeometry, kMemVertexData, kMemImmediateGeometry, kMemGeometry, kMemBatchedGeometry, kMemTexture})
        m_LabelAllocators[l] = gfx;

    BaseAllocator* profiler = StaticNew<DefaultAlloc>("ALLOC_PROFILER");
    RegisterAllocator(profiler);
    for (MemLabelId l : {kMemProfiler, kMemMemoryProfiler, kMemMemoryProfilerString})
        m_LabelAllocators[l] = profiler;

    BaseAllocator* threadTemp = StaticNew<TLSAllocator<StackAllocator>>("ALLOC_TEMP_THREAD");
    RegisterAllocator(threadTemp);
    m_LabelAllocators[kMemTempAlloc] = threadTemp;
    m_ThreadTemp = threadTemp;

    for (int i = 0; i < kMemLabelCount; ++i)
    {
        BaseAllocator* a = m_LabelAllocators[i];
        m_LabelSmallHeaps[i] = a == def || a == gameObject || a == gfx || a == profiler
                                   ? &static_cast<DefaultAlloc*>(a)->GetSmallBlockHeap()
                               : a == newDelete ? &static_cast<IphoneNewLabelAllocator*>(a)->GetSmallBlockHeap()
                                                : nullptr;
    }

    m_Initialized = true;
    m_Active.store(true, std::memory_order_release);
}

// [SECTION] Allocate, free, reallocate

void* MemoryManager::AllocateFailed(size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line)
{
    if ((options & kAllocateOptionReturnNullIfOutOfMemory) == 0)
        ReportOutOfMemory(size, alignment, label, line, file);
    return nullptr;
}

// The common request: a small block of a general-heap label (never TempAlloc, whose table entry
// is null). Entries are set only while the manager is active (cleared before it deactivates), so
// the table alone answers whether the fast path applies.
inline SmallBlockHeap* MemoryManager::SmallHeapFor(size_t size, size_t alignment, MemLabelId label) const
{
    if (__builtin_expect(size - 1 < SmallBlockHeap::kMaxSize && alignment <= 16, 1) &&
        static_cast<unsigned>(label) < static_cast<unsigned>(kMemLabelCount))
        return m_LabelSmallHeaps[label];
    return nullptr;
}

inline SmallBlockHeap* MemoryManager::SmallHeapFor(MemLabelId label) const
{
    if (static_cast<unsigned>(label) < static_cast<unsigned>(kMemLabelCount))
        return m_LabelSmallHeaps[label];
    return nullptr;
}

inline bool MemoryManager::TryFreeSmall(void* p, MemLabelId label)
{
    SmallBlockHeap* small = SmallHeapFor(label);
    return small != nullptr && small->Free(p);
}

void* MemoryManager::Allocate(size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line)
{
    if (SmallBlockHeap* small = SmallHeapFor(size, alignment, label))
        if (void* p = small->Allocate(size))
            return p;
    if (size == 0)
        size = 1;
    const size_t a = EffectiveAlignment(alignment);
    if (SizeOverflows(size, a))
    {
        ReportLogMessage("Overflow in memory allocator", 0, "", 1070, 17, 0);
        return nullptr;
    }
    if (!m_Active.load(std::memory_order_relaxed))
        return m_Bootstrap->Allocate(size, a);
    if (label == kMemTempAlloc)
    {
        if (void* p = m_ThreadTemp->Allocate(size, a))
            return p;
        label = kMemTempOverflow;
    }
    BaseAllocator* alloc = GetAllocator(label);
    void* p = alloc != nullptr ? alloc->Allocate(size, a) : nullptr;
    if (__builtin_expect(p != nullptr, 1))
        return p;
    return AllocateFailed(size, a, label, options, file, line);
}

void MemoryManager::Deallocate(void* p, MemLabelId label)
{
    if (p == nullptr)
        return;
    // A small block freed with its own label; anything else takes the full path below.
    if (TryFreeSmall(p, label))
        return;
    if (!m_Active.load(std::memory_order_relaxed))
    {
        DeallocateInOwner(p);
        return;
    }
    if (label == kMemTempAlloc)
    {
        if (m_ThreadTemp->TryDeallocate(p))
            return;
        label = kMemTempOverflow;
    }
    BaseAllocator* alloc = GetAllocator(label);
    if (label == kMemTempJobAlloc)
    {
        // A block served before the allocators were active is the bootstrap heap's; any other
        // pointer it did not make the job allocator reports and frees nothing.
        if (!alloc->Contains(p) && m_Bootstrap->Contains(p))
            m_Bootstrap->Deallocate(p);
        else
            alloc->Deallocate(p);
        return;
    }
    if (alloc != nullptr && alloc->TryDeallocate(p))
        return;
    DeallocateInOwner(p);
}

BaseAllocator* MemoryManager::FindOwningAllocator(const void* p) const
{
    for (int i = 0; i < m_AllocatorCount; ++i)
    {
        BaseAllocator* a = m_Allocators[i];
        if (a->IsUsableOnThisThread() && a->Contains(p))
            return a;
    }
    if (m_Bootstrap->Contains(p))
        return m_Bootstrap;
    {
        Mutex::AutoLock lock(*m_Mutex);
        for (int i = 0; i < kCustomSlots; ++i)
        {
            const uintptr_t slot = m_CustomAllocators[i];
            if (slot > static_cast<uintptr_t>(kCustomSlots) && reinterpret_cast<BaseAllocator*>(slot)->Contains(p))
                return reinterpret_cast<BaseAllocator*>(slot);
        }
    }
    if (m_ThreadTemp != nullptr && m_ThreadTemp->Contains(p))
        return m_ThreadTemp;
    return nullptr;
}

void MemoryManager::DeallocateInOwner(void* p)
{
    if (BaseAllocator* owner = FindOwningAllocator(p))
        owner->Deallocate(p);
    else if (m_Active.load(std::memory_order_relaxed))
    {
        // A block of an allocator destroyed by CleanupMemory (the allocators were built again
        // since): a small block stays in its kept slab, the others go back to the C library.
        const RetiredKind retired = ReleaseRetiredBlock(p);
        if (retired == RetiredKind::System)
            free(p);
        else if (retired == RetiredKind::Headered)
            LowLevelAllocator::Free(HeaderedBlock::Raw(p));
        else if (retired == RetiredKind::None)
            ReportUnownedFree(p);
    }
}

// Every allocator tracks what it handed out, so a pointer none of them owns was never ours or is
// already freed (a double free, a TempAlloc block freed on a thread other than its own). Giving
// it to the C library would corrupt its heap; it is reported and left alone.
namespace
{
const int kReportedUnownedSlots = 64;
std::atomic<uintptr_t> s_ReportedUnowned[kReportedUnownedSlots];
std::atomic<unsigned> s_ReportedUnownedNext{0};
thread_local bool t_ReportingUnowned = false;

// True the first time p is seen (a ring of the most recent bad pointers).
bool FirstReportOf(const void* p)
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(p);
    for (const std::atomic<uintptr_t>& slot : s_ReportedUnowned)
        if (slot.load(std::memory_order_relaxed) == key)
            return false;
    const unsigned i = s_ReportedUnownedNext.fetch_add(1, std::memory_order_relaxed) % kReportedUnownedSlots;
    s_ReportedUnowned[i].store(key, std::memory_order_relaxed);
    return true;
}
}

void MemoryManager::ReportUnownedFree(const void* p)
{
    // The report may free memory itself; a bad pointer met on the way is only dropped.
    if (t_ReportingUnowned || !FirstReportOf(p))
        return;
    t_ReportingUnowned = true;
    ReportLogMessage(FormatLogString("Could not free memory: the pointer %p belongs to no allocator (freed twice, or "
                                     "not allocated by the engine); it is left alone",
                                     p)
                         .c_str(),
                     0, "", 0, 1, 0);
    t_ReportingUnowned = false;
}

void MemoryManager::ResetReportedUnownedFreesForTests()
{
    for (std::atomic<uintptr_t>& slot : s_ReportedUnowned)
        slot.store(0, std::memory_order_relaxed);
}

void* MemoryManager::ReallocateMove(BaseAllocator*, void* p, size_t size, size_t alignment, MemLabelId label,
                                    int options, const char* file, int line)
{
    BaseAllocator* owner = FindOwningAllocator(p);
    const RetiredKind retired = owner == nullptr ? FindRetiredBlock(p) : RetiredKind::None;
    if (retired != RetiredKind::None)
    {
        // A block of a destroyed allocator moves to a live one, sized by its own format.
        const size_t oldSize = retired == RetiredKind::System ? malloc_usable_size(p) : HeaderedBlock::Size(p);
        void* fresh = Allocate(size, alignment, label, options, file, line);
        if (fresh == nullptr)
            return nullptr;
        memcpy(fresh, p, oldSize < size ? oldSize : size);
        DeallocateInOwner(p);
        return fresh;
    }
    if (owner == nullptr)
    {
        // Without an owner the old block's size is unknown; copying would read past it.
        ReportLogMessage("Could not reallocate memory: the block belongs to no allocator", 0, "", 1139, 1, 0);
        return nullptr;
    }
    const size_t oldSize = owner->GetPtrSize(p);
    void* fresh = Allocate(size, alignment, label, options, file, line);
    if (fresh == nullptr)
        return nullptr;
    memcpy(fresh, p, oldSize < size ? oldSize : size);
    DeallocateInOwner(p);
    return fresh;
}

void* MemoryManager::Reallocate(void* p, size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line)
{
    if (p == nullptr)
        return Allocate(size, alignment, label, options, file, line);
    if (size == 0)
    {
        Deallocate(p, label);
        return nullptr;
    }
    const size_t a = EffectiveAlignment(alignment);
    if (SizeOverflows(size, a))
    {
        ReportLogMessage("Overflow in memory allocator", 0, "", 1139, 17, 0);
        return nullptr;
    }
    if (!m_Active.load(std::memory_order_relaxed))
        return m_Bootstrap->Reallocate(p, size, a);
    if (label == kMemTempAlloc)
    {
        if (m_ThreadTemp->Contains(p))
        {
            if (void* r = m_ThreadTemp->Reallocate(p, size, a))
                return r;
        }
        label = kMemTempOverflow;
    }
    BaseAllocator* alloc = GetAllocator(label);
    if (alloc != nullptr && alloc->Contains(p))
    {
        if (void* r = alloc->Reallocate(p, size, a))
            return r;
        // The temporary labels retry once under TempOverflow; TempOverflow itself does not.
        if (label < kMemRegularLabels && label != kMemTempOverflow)
            return Reallocate(p, size, a, kMemTempOverflow, options, file, line);
        return AllocateFailed(size, a, label, options, file, line);
    }
    return ReallocateMove(alloc, p, size, a, label, options, file, line);
}

// [SECTION] Threads, frames and reports

void MemoryManager::ThreadInitialize(size_t stackSize)
{
    size_t defaultSize = kWorkerThreadStackSize;
    const bool mainThread = IsMemoryMainThread();
    if (mainThread && !m_Initialized)
    {
        InitializeDefaultAllocators();
        defaultSize = kMainThreadStackSize;
    }
    if (m_ThreadTemp == nullptr || TLSAllocator<StackAllocator>::GetCurrentAllocator() != nullptr)
        return;
    void* memory = Allocate(sizeof(StackAllocator), 16, kMemManager, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    StackAllocator* stack = new (memory) StackAllocator(stackSize != 0 ? stackSize : defaultSize,
                                                        mainThread ? kMemTempJobAlloc : kMemTempOverflow, "ALLOC_TEMP_THREAD");
    m_ThreadTemp->ThreadInitialize(stack);
}

void MemoryManager::ThreadCleanup()
{
    for (int i = 0; i < m_AllocatorCount; ++i)
        m_Allocators[i]->ThreadCleanup();
    if (!IsMemoryMainThread())
        return;
    for (int i = 0; i < kMemLabelCount; ++i)
        m_LabelSmallHeaps[i] = nullptr;
    m_Active.store(false, std::memory_order_release);
    m_ThreadTemp = nullptr;
    for (int i = m_AllocatorCount - 1; i >= 0; --i)
    {
        m_Allocators[i]->~BaseAllocator();
        m_Allocators[i] = nullptr;
    }
    m_AllocatorCount = 0;
    for (int i = 0; i < kMemLabelCount; ++i)
        m_LabelAllocators[i] = m_Bootstrap;
    // Lets a later InitializeMemory (tests) build the fixed allocators again in the same storage.
    m_Initialized = false;
    s_StaticBufferUsed = s_FixedAllocatorsMark;
}

void MemoryManager::FrameMaintenance(bool cleanup)
{
    for (int i = 0; i < m_AllocatorCount; ++i)
        m_Allocators[i]->FrameMaintenance(cleanup);
}

void MemoryManager::ResizeThreadTempAllocator(size_t size)
{
    if (StackAllocator* stack = TLSAllocator<StackAllocator>::GetCurrentAllocator())
        stack->ResizeBlock(size);
}

void MemoryManager::ThreadTempAllocatorMaintenance()
{
    if (StackAllocator* stack = TLSAllocator<StackAllocator>::GetCurrentAllocator())
        stack->FrameMaintenance(false);
}

void MemoryManager::PrintMemoryOverview(std::string& text) const
{
    text += "Memory overview\n\n";
    for (int i = 0; i < m_AllocatorCount; ++i)
    {
        const BaseAllocator* a = m_Allocators[i];
        text += FormatLogString("[ %s ] used: %zuB | peak: %zuB | reserved: %zuB \n", a->GetName(),
                                a->GetUsedBytes(), a->GetPeakUsedBytes(), a->GetReservedBytes());
    }
}

void MemoryManager::ReportOutOfMemory(size_t size, size_t alignment, MemLabelId label, int line, const char* file)
{
    std::string text;
    text.reserve(30720);
    text += "Could not allocate memory: System out of memory!\n";
    text += FormatLogString("Trying to allocate: %zuB with %d alignment. MemoryLabel: %s\n", size,
                            static_cast<int>(alignment), GetMemLabelName(label));
    text += FormatLogString("Allocation happend at: Line:%d in %s\n", line, file != nullptr ? file : "");
    PrintMemoryOverview(text);
    PrintfConsole("%s", text.c_str());
    ReportLogMessage(text.c_str(), 0, "", 1032, 0x8011, 0);
}

// [SECTION] Free functions

__attribute__((noinline)) static void* MemAllocSlow(size_t size, size_t alignment, MemLabelId label, int options,
                                                    const char* file, int line)
{
    return GetMemoryManager().Allocate(size, alignment, label, options, file, line);
}

// Inline up to the thread's free list; every other case goes through the manager. Global new and
// delete inline it too: they are the engine's most frequent requests.
__attribute__((always_inline)) static inline void* MemAllocInline(size_t size, size_t alignment, MemLabelId label,
                                                                   int options, const char* file, int line)
{
    if (MemoryManager* m = s_MemoryManager.load(std::memory_order_acquire))
        if (SmallBlockHeap* small = m->SmallHeapFor(size, alignment, label))
            if (void* p = small->AllocateFast(size))
                return p;
    return MemAllocSlow(size, alignment, label, options, file, line);
}

void* MemAlloc(size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line)
{
    return MemAllocInline(size, alignment, label, options, file, line);
}

void* MemAllocNoOptions(size_t size, MemLabelId label, size_t alignment, const char* file, int line)
{
    return GetMemoryManager().Allocate(size, alignment, label, 0, file, line);
}

void* MemRealloc(void* ptr, size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line)
{
    return GetMemoryManager().Reallocate(ptr, size, alignment, label, options, file, line);
}

__attribute__((noinline)) static void MemFreeSlow(void* ptr, MemLabelId label)
{
    GetMemoryManager().Deallocate(ptr, label);
}

__attribute__((always_inline)) static inline void MemFreeInline(void* ptr, MemLabelId label)
{
    if (MemoryManager* m = s_MemoryManager.load(std::memory_order_acquire))
        if (SmallBlockHeap* small = m->SmallHeapFor(label))
            if (small->FreeFast(ptr))
                return;
    MemFreeSlow(ptr, label);
}

void MemFree(void* ptr, MemLabelId label)
{
    MemFreeInline(ptr, label);
}

void MemFreeNoThrow(void* ptr, MemLabelId label) noexcept
{
    MemFree(ptr, label);
}

// Called by the engine's start (InitializeEngineRuntime) once it has recorded the main thread;
// until then every request went to the bootstrap heap, whose blocks stay freeable afterwards.
void InitializeMemory()
{
    GetMemoryManager().ThreadInitialize(0);
}

void CleanupMemory()
{
    GetMemoryManager().ThreadCleanup();
}

// [SECTION] Global operator new and delete
// With ZAVEL_SYSTEM_NEW_DELETE (forced on in the asan build) they are not replaced at all, so the
// C library's allocator (and the sanitizer's interceptors) serve them directly.
#if !ZAVEL_SYSTEM_NEW_DELETE
void* operator new(size_t size)
{
    void* p = MemAllocInline(size != 0 ? size : 4, 16, kMemNewDelete, 0, "Overloaded New", 0);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* operator new[](size_t size)
{
    void* p = MemAllocInline(size != 0 ? size : 4, 16, kMemNewDelete, 0, "Overloaded New[]", 0);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return MemAllocInline(size, 16, kMemNewDelete, 0, "Overloaded New", 0);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return MemAllocInline(size, 16, kMemNewDelete, 0, "Overloaded New[]", 0);
}

void operator delete(void* p) noexcept { MemFreeInline(p, kMemNewDelete); }
void operator delete[](void* p) noexcept { MemFreeInline(p, kMemNewDelete); }
void operator delete(void* p, size_t) noexcept { MemFreeInline(p, kMemNewDelete); }
void operator delete[](void* p, size_t) noexcept { MemFreeInline(p, kMemNewDelete); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemFreeInline(p, kMemNewDelete); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemFreeInline(p, kMemNewDelete); }
#endif
