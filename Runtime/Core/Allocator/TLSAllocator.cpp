/*
 * Each thread's allocator is reached through a thread-local pointer, so a request takes no lock
 * here and meets only the calling thread's allocator. ThreadInitialize sets that pointer and
 * enters the allocator in a shared table; ThreadCleanup undoes both and then destroys it. The byte
 * counters sum over the table under its mutex, so a thread without an allocator can ask for them
 * too.
 */
#include "Runtime/Core/Allocator/TLSAllocator.h"

#include <atomic>
#include <new>

#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/Mutex.h"

namespace
{
thread_local StackAllocator* t_StackAllocator = nullptr;
std::atomic<bool> s_InstanceExists{false};

// The 128-slot table of every thread's allocator, for statistics only.
Mutex& TableMutex()
{
    // Placement new into static storage means no destructor runs at exit, so the mutex stays
    // usable during static destruction.
    alignas(Mutex) static char storage[sizeof(Mutex)];
    static Mutex* mutex = new (storage) Mutex();
    return *mutex;
}
StackAllocator* s_Table[TLSAllocator<StackAllocator>::kMaxThreads];

// Holding the lock for the whole sum keeps the allocators alive: ThreadCleanup needs the same lock
// to empty a slot before it destroys the allocator.
size_t SumOverThreads(size_t (StackAllocator::*counter)() const)
{
    Mutex::AutoLock lock(TableMutex());
    size_t n = 0;
    for (StackAllocator* a : s_Table)
        n += a != nullptr ? (a->*counter)() : 0;
    return n;
}
}

template<class Alloc>
TLSAllocator<Alloc>::TLSAllocator(const char* name) : BaseAllocator(name)
{
    if (s_InstanceExists.exchange(true))
        ReportLogMessage("Only one instance of the TLS allocator is allowed because of TLS implementation", 0, "", 20, 1, 0);
}

template<class Alloc>
TLSAllocator<Alloc>::~TLSAllocator()
{
    s_InstanceExists.store(false);
}

template<class Alloc>
Alloc* TLSAllocator<Alloc>::GetCurrentAllocator()
{
    return t_StackAllocator;
}

template<class Alloc>
void* TLSAllocator<Alloc>::Allocate(size_t size, size_t alignment)
{
    Alloc* a = t_StackAllocator;
    return a != nullptr ? a->Allocate(size, alignment) : nullptr;
}

template<class Alloc>
void* TLSAllocator<Alloc>::Reallocate(void* p, size_t size, size_t alignment)
{
    Alloc* a = t_StackAllocator;
    return a != nullptr ? a->Reallocate(p, size, alignment) : nullptr;
}

template<class Alloc>
bool TLSAllocator<Alloc>::TryDeallocate(void* p)
{
    // The calling thread's allocator is asked, whichever thread p came from; a thread without one
    // gets false.
    Alloc* a = t_StackAllocator;
    return a != nullptr && a->TryDeallocate(p);
}

template<class Alloc>
bool TLSAllocator<Alloc>::Contains(const void* p) const
{
    Alloc* a = t_StackAllocator;
    return a != nullptr && a->Contains(p);
}

template<class Alloc>
size_t TLSAllocator<Alloc>::GetPtrSize(const void* p) const
{
    Alloc* a = t_StackAllocator;
    return a != nullptr ? a->GetPtrSize(p) : 0;
}

template<class Alloc>
bool TLSAllocator<Alloc>::IsUsableOnThisThread() const
{
    return t_StackAllocator != nullptr;
}

template<class Alloc>
size_t TLSAllocator<Alloc>::GetUsedBytes() const
{
    return SumOverThreads(&StackAllocator::GetUsedBytes);
}

template<class Alloc>
size_t TLSAllocator<Alloc>::GetReservedBytes() const
{
    return SumOverThreads(&StackAllocator::GetReservedBytes);
}

template<class Alloc>
size_t TLSAllocator<Alloc>::GetBookkeepingBytes() const
{
    return SumOverThreads(&StackAllocator::GetBookkeepingBytes);
}

template<class Alloc>
void TLSAllocator<Alloc>::ThreadInitialize(StackAllocator* allocator)
{
    t_StackAllocator = allocator;
    Mutex::AutoLock lock(TableMutex());
    // A thread that finds all 128 slots taken still allocates normally, but the sums leave it out.
    for (StackAllocator*& slot : s_Table)
        if (slot == nullptr)
        {
            slot = allocator;
            break;
        }
}

template<class Alloc>
void TLSAllocator<Alloc>::ThreadCleanup()
{
    StackAllocator* a = t_StackAllocator;
    if (a == nullptr)
        return;
    // Cleared first, so a request made through this front during teardown finds no allocator.
    t_StackAllocator = nullptr;
    {
        Mutex::AutoLock lock(TableMutex());
        for (StackAllocator*& slot : s_Table)
            if (slot == a)
                slot = nullptr;
    }
    // The object must have been built in kMemManager memory, since it is destroyed by hand and its
    // memory goes back to that label.
    a->~StackAllocator();
    MemFree(a, kMemManager);
}

template<class Alloc>
void TLSAllocator<Alloc>::FrameMaintenance(bool cleanup)
{
    if (Alloc* a = t_StackAllocator)
        a->FrameMaintenance(cleanup);
}

template class TLSAllocator<StackAllocator>;
