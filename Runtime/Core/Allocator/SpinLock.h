// A small test-and-test-and-set lock for the allocators' very short critical sections, where an
// uncontended pthread mutex would double the cost of a small allocation. Not recursive: code
// under it must not allocate through the memory manager or report.
#pragma once

#include <atomic>
#include <sched.h>

class SpinLock
{
public:
    void Lock()
    {
        while (m_Locked.exchange(true, std::memory_order_acquire))
        {
            int spins = 0;
            while (m_Locked.load(std::memory_order_relaxed))
            {
                if (++spins < 64)
                    __builtin_ia32_pause();
                else
                {
                    sched_yield();
                    spins = 0;
                }
            }
        }
    }
    void Unlock() { m_Locked.store(false, std::memory_order_release); }

    class AutoLock
    {
    public:
        explicit AutoLock(SpinLock& l) : m_Lock(l) { m_Lock.Lock(); }
        ~AutoLock() { m_Lock.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;
    private:
        SpinLock& m_Lock;
    };

private:
    std::atomic<bool> m_Locked{false};
};

// The same lock for code whose calls nest on one thread: the owner may lock it again. Unlocking
// is two plain stores, so an uncontended lock and unlock cost one atomic exchange.
class RecursiveSpinLock
{
public:
    void Lock()
    {
        const void* self = Self();
        // Only this thread stores its own address here, so a match is this thread's hold.
        if (m_Owner.load(std::memory_order_relaxed) == self)
        {
            ++m_Depth;
            return;
        }
        m_Lock.Lock();
        m_Owner.store(self, std::memory_order_relaxed);
    }
    void Unlock()
    {
        if (m_Depth != 0)
        {
            --m_Depth;
            return;
        }
        m_Owner.store(nullptr, std::memory_order_relaxed);
        m_Lock.Unlock();
    }

private:
    // A thread's identity: the address of a thread-local byte, unique among running threads.
    static const void* Self()
    {
        static thread_local char t_Self;
        return &t_Self;
    }

    SpinLock m_Lock;
    std::atomic<const void*> m_Owner{nullptr};
    int m_Depth = 0; // further holds of the owner, written by the owner only
};
