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
