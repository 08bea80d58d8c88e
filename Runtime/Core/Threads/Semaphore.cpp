/*
 * Forwards to an unnamed POSIX semaphore shared by the threads of one process, and retries waits
 * that a signal handler interrupts.
 */
#include "Runtime/Core/Threads/Semaphore.h"

#include <cerrno>
#include <ctime>

Semaphore::Semaphore() { sem_init(&m_Semaphore, 0, 0); }
Semaphore::~Semaphore() { sem_destroy(&m_Semaphore); }

void Semaphore::Signal() { sem_post(&m_Semaphore); }

void Semaphore::WaitForSignal()
{
    while (sem_wait(&m_Semaphore) != 0 && errno == EINTR)
    {
    }
}

bool Semaphore::WaitForSignal(int timeoutMs)
{
    if (timeoutMs < 0)
        timeoutMs = 0;
    // sem_timedwait takes an absolute CLOCK_REALTIME time; fixing it once keeps retries from
    // extending the wait.
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // tv_nsec must stay below one second: 1500 ms from 0.7 s gives 1.2 s, carried to 0.2 s.
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;)
    {
        if (sem_timedwait(&m_Semaphore, &deadline) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

void Semaphore::Reset()
{
    while (sem_trywait(&m_Semaphore) == 0)
    {
    }
}
