/*
 * Runs queued function and data pairs on a fixed set of threads that share one list, one mutex and
 * one condition variable. ScheduleSingleJob appends and wakes a worker, and WorkerLoop takes from
 * the front and runs the job unlocked. Shutdown stops the workers through m_Quit, then empties the
 * list itself.
 */
#include "Runtime/Core/Jobs/JobQueue.h"

#include <algorithm>
#include <new>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/Thread.h"

JobQueue::JobQueue(int workerCount, int affinity, int flags, const char* queueName, const char* threadName)
    : m_Name(queueName), m_WorkerCount(std::max(1, workerCount)), m_Flags(flags)
{
    void* block = MemAlloc(sizeof(Thread) * static_cast<size_t>(m_WorkerCount), alignof(Thread), kMemJobScheduler, 0,
                           __FILE__, __LINE__);
    m_Workers = static_cast<Thread*>(block);
    for (int i = 0; i < m_WorkerCount; ++i)
    {
        Thread* worker = new (&m_Workers[i]) Thread();
        worker->SetName(threadName);
        // A worker may enter WorkerLoop before this constructor returns, so the mutex, list and
        // flags it uses must already be initialized.
        worker->Run(&JobQueue::WorkerEntry, this, 0, affinity);
    }
}

JobQueue::~JobQueue()
{
    Shutdown();
    for (int i = 0; i < m_WorkerCount; ++i)
        m_Workers[i].~Thread();
    MemFree(m_Workers, kMemJobScheduler);
}

void JobQueue::SetThreadPriority(int priority)
{
    for (int i = 0; i < m_WorkerCount; ++i)
        m_Workers[i].SetPriority(priority);
}

bool JobQueue::ScheduleSingleJob(JobFunc function, void* data)
{
    {
        std::lock_guard<std::mutex> held(m_Mutex);
        if (m_Quit || function == nullptr)
            return false;
        m_Jobs.push_back(Job{function, data});
    }
    m_Wake.notify_one();
    return true;
}

bool JobQueue::IsShutDown() const
{
    std::lock_guard<std::mutex> held(m_Mutex);
    return m_ShutDown;
}

void JobQueue::Shutdown()
{
    {
        std::lock_guard<std::mutex> held(m_Mutex);
        if (m_Quit)
            return;
        // Set under the mutex, so a worker between testing the wait condition and sleeping cannot
        // miss the wake-up.
        m_Quit = true;
    }
    m_Wake.notify_all();
    for (int i = 0; i < m_WorkerCount; ++i)
        m_Workers[i].WaitForExit(true);
    // The workers are gone: what they left runs here, so no job outlives what it uses.
    std::deque<Job> left;
    {
        std::lock_guard<std::mutex> held(m_Mutex);
        // Swapped out so the jobs run unlocked: one that calls ScheduleSingleJob gets false
        // instead of deadlocking on m_Mutex.
        left.swap(m_Jobs);
    }
    for (const Job& job : left)
        job.function(job.data);
    std::lock_guard<std::mutex> held(m_Mutex);
    // Set last, so IsShutDown stays false while leftover jobs are still running.
    m_ShutDown = true;
}

void* JobQueue::WorkerEntry(void* self)
{
    static_cast<JobQueue*>(self)->WorkerLoop();
    return nullptr;
}

void JobQueue::WorkerLoop()
{
    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Wake.wait(lock, [this] { return !m_Jobs.empty() || m_Quit; });
            // Tested before the list: with three jobs queued at quit, a waking worker takes none.
            if (m_Quit)
                return; // told to quit: the shutting-down thread runs what is left
            job = m_Jobs.front();
            m_Jobs.pop_front();
        }
        job.function(job.data);
    }
}
