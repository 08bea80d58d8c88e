// A process-wide pool of "BackgroundWorker" threads for slow chores (the download cache lookup
// runs here), apart from the job system, plus a list of callbacks that must run on the main thread.
//
// Threads: ScheduleJob and AddMainThreadCallback from any thread while the pool runs;
// RunMainThreadCallbacks, Start and Stop on the main thread (Stop at shutdown, once nothing else
// schedules). The callback list is touched only under m_CallbackMutex; callbacks run without the
// lock, so a callback may add further callbacks (they run on the next frame). The queue pointer
// is read and replaced only under m_QueueMutex, so a job scheduled from any thread while Stop
// runs is either queued before the shutdown (and runs) or dropped, never pushed into a freed
// queue. Lock order: m_QueueMutex, then the queue's own mutex.
#pragma once

#include <atomic>
#include <cstddef>

class Mutex;
class Thread;
class Semaphore;
struct BackgroundJobQueue;

typedef void (*BackgroundFunc)(void* data);

class BackgroundWorkers
{
public:
    BackgroundWorkers();  // starts the pool
    ~BackgroundWorkers(); // stops it (remaining jobs run)
    BackgroundWorkers(const BackgroundWorkers&) = delete;
    BackgroundWorkers& operator=(const BackgroundWorkers&) = delete;

    // One worker per processor; false when already started. workerCount <= 0: the processor count.
    bool Start(int workerCount = 0);
    // Joins the workers after they ran every queued job; scheduling is a no-op afterwards.
    void Stop();
    bool IsStarted() const { return m_Queue.load(std::memory_order_acquire) != nullptr; }
    int GetWorkerCount() const;

    // Runs function(data) on a worker; when stopped, the job never runs.
    void ScheduleJob(BackgroundFunc function, void* data);
    // Queues function(data) for the next RunMainThreadCallbacks.
    void AddMainThreadCallback(BackgroundFunc function, void* data);
    // Main thread, once per frame: runs the callbacks queued so far in order, each once.
    void RunMainThreadCallbacks();

private:
    static void* WorkerEntry(void* self);
    void WorkerLoop();

    struct CallbackList;
    std::atomic<BackgroundJobQueue*> m_Queue{nullptr};
    CallbackList* m_Callbacks;
    Mutex* m_CallbackMutex;
    Mutex* m_QueueMutex;
};

// The process-wide pool, created (and started) on first use; destroyed by the static-init
// registry's clean-up pass or DestroyBackgroundWorkers.
BackgroundWorkers& GetBackgroundWorkers();
// The pool when something created it, else null (never starts one).
BackgroundWorkers* GetBackgroundWorkersIfExists();
// Stops and frees the process-wide pool (shutdown and tests); the next Get creates a new one.
void DestroyBackgroundWorkers();
