// Recursive mutex; the owning thread may lock it again.
#pragma once

#include <pthread.h>

// Wraps a pthread mutex that cannot be copied; AutoLock holds it for a scope, so early returns and
// exceptions unlock it too.
class Mutex
{
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();
    bool TryLock();

    class AutoLock
    {
    public:
        explicit AutoLock(Mutex& m) : m_Mutex(m) { m_Mutex.Lock(); }
        ~AutoLock() { m_Mutex.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;
    private:
        // A reference: the mutex must outlive the lock object.
        Mutex& m_Mutex;
    };

private:
    pthread_mutex_t m_Mutex;
};
