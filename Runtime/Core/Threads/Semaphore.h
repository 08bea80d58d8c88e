// Counting semaphore (POSIX), created with count 0.
#pragma once

#include <semaphore.h>

class Semaphore
{
public:
    Semaphore();
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Increments the count, waking one waiter.
    void Signal();
    // Waits without time-out until the count can be decremented.
    void WaitForSignal();
    // Waits at most the given number of milliseconds; true when signalled.
    bool WaitForSignal(int timeoutMs);
    // Drops pending signals: back to count 0.
    void Reset();

private:
    sem_t m_Semaphore;
};
