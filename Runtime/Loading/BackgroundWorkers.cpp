#include "Runtime/Loading/BackgroundWorkers.h"

#include <new>
#include <unistd.h>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"

namespace
{
struct Callback
{
    BackgroundFunc function;
    void* data;
};

// Only the processors this process may run on: more workers than those only queue for them.
int ProcessorCount()
{
    const int n = Thread::GetUsableProcessorCount();
    return n > 256 ? 256 : n;
}
}

// The workers' queue: jobs in arrival order, one semaphore signal per job and one per worker
// at shutdown. A worker that finds the queue empty after a signal exits, so every job queued
// before Stop runs.
struct BackgroundJobQueue
{
    Mutex mutex;
    Semaphore wake;
    dynamic_array<Callback> jobs{kMemJobScheduler};
    size_t head = 0;
    bool quit = false;
    Thread* threads = nullptr;
    int threadCount = 0;
};

struct BackgroundWorkers::CallbackList
{
    dynamic_array<Callback> items{kMemDynamicArray};
};

BackgroundWorkers::BackgroundWorkers()
{
    m_Callbacks = new (MemAlloc(sizeof(CallbackList), 16, kMemJobScheduler, 0, __FILE__, __LINE__)) CallbackList();
    m_CallbackMutex = new (MemAlloc(sizeof(Mutex), 16, kMemJobScheduler, 0, __FILE__, __LINE__)) Mutex();
    m_QueueMutex = new (MemAlloc(sizeof(Mutex), 16, kMemJobScheduler, 0, __FILE__, __LINE__)) Mutex();
    Start();
}

BackgroundWorkers::~BackgroundWorkers()
{
    Stop();
    m_QueueMutex->~Mutex();
    MemFree(m_QueueMutex, kMemJobScheduler);
    m_CallbackMutex->~Mutex();
    MemFree(m_CallbackMutex, kMemJobScheduler);
    m_Callbacks->~CallbackList();
    MemFree(m_Callbacks, kMemJobScheduler);
}

bool BackgroundWorkers::Start(int workerCount)
{
    Mutex::AutoLock guard(*m_QueueMutex);
    if (m_Queue.load() != nullptr)
        return false;
    int count = workerCount > 0 ? workerCount : ProcessorCount();
    BackgroundJobQueue* queue = new (MemAlloc(sizeof(BackgroundJobQueue), 16, kMemJobScheduler, 0, __FILE__, __LINE__)) BackgroundJobQueue();
    queue->threads = new (MemAlloc(sizeof(Thread) * count, 16, kMemJobScheduler, 0, __FILE__, __LINE__)) Thread[count];
    queue->threadCount = count;
    m_Queue = queue;
    for (int i = 0; i < count; ++i)
    {
        queue->threads[i].SetName("BackgroundWorker");
        queue->threads[i].SetPriority(0);
        queue->threads[i].Run(&BackgroundWorkers::WorkerEntry, queue, 0, -1);
    }
    return true;
}

void BackgroundWorkers::Stop()
{
    BackgroundJobQueue* queue;
    {
        // From here on nothing new reaches the queue; what it holds still runs.
        Mutex::AutoLock guard(*m_QueueMutex);
        queue = m_Queue.exchange(nullptr);
        if (queue == nullptr)
            return;
        Mutex::AutoLock lock(queue->mutex);
        queue->quit = true;
    }
    for (int i = 0; i < queue->threadCount; ++i)
        queue->wake.Signal();
    for (int i = 0; i < queue->threadCount; ++i)
        queue->threads[i].WaitForExit(false);
    for (int i = 0; i < queue->threadCount; ++i)
        queue->threads[i].~Thread();
    MemFree(queue->threads, kMemJobScheduler);
    queue->~BackgroundJobQueue();
    MemFree(queue, kMemJobScheduler);
}

int BackgroundWorkers::GetWorkerCount() const
{
    Mutex::AutoLock guard(*m_QueueMutex);
    BackgroundJobQueue* queue = m_Queue.load();
    return queue ? queue->threadCount : 0;
}

void BackgroundWorkers::ScheduleJob(BackgroundFunc function, void* data)
{
    if (function == nullptr)
        return;
    Mutex::AutoLock guard(*m_QueueMutex);
    BackgroundJobQueue* queue = m_Queue.load();
    if (queue == nullptr)
        return;
    {
        Mutex::AutoLock lock(queue->mutex);
        queue->jobs.push_back(Callback{function, data});
    }
    queue->wake.Signal();
}

void* BackgroundWorkers::WorkerEntry(void* userData)
{
    BackgroundJobQueue* queue = static_cast<BackgroundJobQueue*>(userData);
    for (;;)
    {
        queue->wake.WaitForSignal();
        Callback job{nullptr, nullptr};
        {
            Mutex::AutoLock lock(queue->mutex);
            if (queue->head < queue->jobs.size())
            {
                job = queue->jobs[queue->head++];
                if (queue->head == queue->jobs.size())
                {
                    queue->jobs.clear();
                    queue->head = 0;
                }
            }
            else if (queue->quit)
                return nullptr;
        }
        if (job.function)
            job.function(job.data);
    }
}

void BackgroundWorkers::AddMainThreadCallback(BackgroundFunc function, void* data)
{
    if (function == nullptr)
        return;
    Mutex::AutoLock lock(*m_CallbackMutex);
    m_Callbacks->items.push_back(Callback{function, data});
}

void BackgroundWorkers::RunMainThreadCallbacks()
{
    if (m_Queue == nullptr)
        return;
    dynamic_array<Callback> taken(kMemJobScheduler);
    {
        Mutex::AutoLock lock(*m_CallbackMutex);
        if (m_Callbacks->items.empty())
            return;
        taken.assign(m_Callbacks->items.begin(), m_Callbacks->items.end());
        m_Callbacks->items.clear();
    }
    for (const Callback& c : taken)
        c.function(c.data);
}

// [SECTION] Process-wide pool
namespace
{
BackgroundWorkers* s_Workers = nullptr;

void CleanupBackgroundWorkers(void*) { DestroyBackgroundWorkers(); }
StaticInitRegistrar s_WorkersRegistrar(nullptr, &CleanupBackgroundWorkers, 0, nullptr);
}

BackgroundWorkers& GetBackgroundWorkers()
{
    if (s_Workers == nullptr)
        s_Workers = new (MemAlloc(sizeof(BackgroundWorkers), 16, kMemJobScheduler, 0, __FILE__, __LINE__)) BackgroundWorkers();
    return *s_Workers;
}

BackgroundWorkers* GetBackgroundWorkersIfExists() { return s_Workers; }

void DestroyBackgroundWorkers()
{
    BackgroundWorkers* workers = s_Workers;
    s_Workers = nullptr;
    if (workers == nullptr)
        return;
    workers->~BackgroundWorkers();
    MemFree(workers, kMemJobScheduler);
}
