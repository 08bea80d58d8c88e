/*
 * Runs queued file jobs on one worker thread. Queueing marks a job pending, stores its address and
 * wakes the worker, which takes the whole queue as a batch, executes it in order without holding
 * the lock and publishes each status under it. A waiter registers in the job under that same lock
 * and sleeps on the job's own semaphore. The open-file cache has no lock: the worker uses it, and
 * the destructor touches it only after waiting for the worker to exit.
 */
#include "Runtime/Core/IO/AsyncReadManager.h"

#include <new>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/IO/AsyncReadFileAccess.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Thread.h"

namespace
{
// Up to five files kept open between jobs; the least recently used one makes room.
// Touched only by the worker thread.
class OpenFileCache
{
public:
    enum { kSlots = 5 };

    // A hit refreshes the slot's stamp; a miss replaces the slot with the lowest one. Empty slots
    // carry stamp 0, so with stamps 7, 3, 9, 0, 0 the fourth slot is taken and no open file is
    // lost.
    int OpenForRead(const std::string& path)
    {
        ++m_Counter;
        for (Slot& s : m_Slots)
        {
            if (s.handle >= 0 && s.path == path)
            {
                s.stamp = m_Counter;
                return s.handle;
            }
        }
        Slot* victim = &m_Slots[0];
        for (Slot& s : m_Slots)
        {
            if (s.stamp < victim->stamp)
                victim = &s;
        }
        // The slot is emptied before the open, so a failed open leaves it free rather than holding
        // a stale handle.
        CloseSlot(*victim);
        int h = AsyncReadFileAccess::Open(path.c_str());
        if (h < 0)
        {
            ErrorStringMsg("Could not open file %s for read", path.c_str());
            return -1;
        }
        victim->handle = h;
        victim->path = path;
        victim->stamp = m_Counter;
        return h;
    }

    void Close(const std::string& path)
    {
        for (Slot& s : m_Slots)
        {
            if (s.handle >= 0 && s.path == path)
                CloseSlot(s);
        }
    }

    void CloseAll()
    {
        for (Slot& s : m_Slots)
            CloseSlot(s);
    }

private:
    struct Slot
    {
        int handle = -1;
        std::string path;
        uint32_t stamp = 0;
    };
    void CloseSlot(Slot& s)
    {
        if (s.handle >= 0)
            AsyncReadFileAccess::Close(s.handle);
        s.handle = -1;
        s.path.clear();
        s.stamp = 0;
    }
    Slot m_Slots[kSlots];
    // Unsigned: a long session wraps it instead of overflowing a signed count.
    uint32_t m_Counter = 0;
};

class AsyncReadManager
{
public:
    AsyncReadManager() : m_Queue(kMemDynamicArray)
    {
        m_Queue.reserve(16);
        m_Thread.SetName("AsyncReadManager");
        // Started in the body, once all members are constructed, because the worker uses m_WakeUp
        // and m_Files, which are declared after m_Thread.
        m_Thread.Run(&AsyncReadManager::ThreadEntry, this, 0, -1);
    }

    ~AsyncReadManager()
    {
        // The quit flag is set before the wake-up, so the woken worker sees it and leaves. A batch
        // it has already taken is still executed to the end.
        m_Thread.SignalQuit();
        m_WakeUp.Signal();
        m_Thread.WaitForExit(true);
        m_Files.CloseAll();
        // Jobs never taken by the worker: fail them so that no waiter waits forever.
        Mutex::AutoLock lock(m_Lock);
        for (AsyncReadJob* job : m_Queue)
            CompleteLocked(*job, kReadFailed);
        m_Queue.clear();
    }

    void Queue(AsyncReadJob& job)
    {
        {
            Mutex::AutoLock lock(m_Lock);
            // Set before the job becomes visible to the worker; set later, it could overwrite the
            // worker's result.
            job.status = kReadPending;
            m_Queue.push_back(&job);
        }
        m_WakeUp.Signal();
    }

    // Returns at once for a job that has finished or was never queued. Supports one waiter per
    // job, since waiting is a single flag and completion signals once.
    void Wait(AsyncReadJob& job)
    {
        {
            Mutex::AutoLock lock(m_Lock);
            if (job.status != kReadPending)
                return;
            job.waiting = true;
        }
        // The completer clears `waiting`: after the signal the manager may already be gone.
        job.doneSignal.WaitForSignal();
    }

    int Status(const AsyncReadJob& job)
    {
        Mutex::AutoLock lock(m_Lock);
        return job.status;
    }

private:
    static void* ThreadEntry(void* self)
    {
        static_cast<AsyncReadManager*>(self)->WorkerLoop();
        return nullptr;
    }

    void WorkerLoop()
    {
        dynamic_array<AsyncReadJob*> batch(kMemFile);
        batch.reserve(16);
        while (!m_Thread.IsQuitSignaled())
        {
            m_WakeUp.WaitForSignal();
            if (m_Thread.IsQuitSignaled())
                break;
            {
                Mutex::AutoLock lock(m_Lock);
                // One batch may answer several wake-ups; a later one then finds the queue empty
                // and does nothing.
                for (AsyncReadJob* job : m_Queue)
                    batch.push_back(job);
                m_Queue.clear();
            }
            // The lock is free while a job executes, so callers can queue and poll during a long
            // read. Once completed, a job may be freed by its owner, so it is not touched again
            // here.
            for (AsyncReadJob* job : batch)
                Complete(*job, Execute(*job));
            batch.clear();
        }
    }

    int Execute(AsyncReadJob& job)
    {
        switch (job.kind)
        {
            case kCloseAllFiles:
                m_Files.CloseAll();
                return kReadDone;
            case kCloseFile:
                m_Files.Close(job.path);
                return kReadDone;
            case kReadBytes:
            {
                // A read of size 0 may have a null buffer; without a readFunction it still opens
                // the file and fails if that fails.
                if (job.size > 0 && !job.buffer)
                    return kReadFailed;
                if (job.readFunction != nullptr)
                {
                    int64_t n = job.readFunction(job.userData, job.buffer, job.size, job.offset);
                    return n >= 0 && static_cast<uint64_t>(n) == job.size ? kReadDone : kReadFailed;
                }
                int h = m_Files.OpenForRead(job.path);
                if (h < 0)
                    return kReadFailed;
                if (job.size > 0 && !job.buffer)
                    return kReadFailed;
                int64_t n = AsyncReadFileAccess::Read(h, job.buffer, job.size, job.offset);
                // A short read is a failure: 4096 bytes asked and 4000 found before end of file
                // gives kReadFailed.
                return n >= 0 && static_cast<uint64_t>(n) == job.size ? kReadDone : kReadFailed;
            }
            default:
                return kReadFailed;
        }
    }

    void Complete(AsyncReadJob& job, int status)
    {
        Mutex::AutoLock lock(m_Lock);
        CompleteLocked(job, status);
    }

    // The waiter registers under the same lock, so a completion is never missed.
    void CompleteLocked(AsyncReadJob& job, int status)
    {
        job.status = status;
        if (job.waiting)
        {
            // Clearing the flag before the signal lets the same job be queued and waited for
            // again.
            job.waiting = false;
            job.doneSignal.Signal();
        }
    }

    dynamic_array<AsyncReadJob*> m_Queue;
    Mutex m_Lock;
    Thread m_Thread;
    Semaphore m_WakeUp;
    OpenFileCache m_Files;
};

AsyncReadManager* s_Manager = nullptr;
}

void CreateAsyncReadManager()
{
    if (s_Manager)
        return;
    // The memory comes from MemAlloc, so the object is built in place, and release must call the
    // destructor itself before MemFree.
    void* p = MemAlloc(sizeof(AsyncReadManager), 16, kMemFile, 0, "", __LINE__);
    s_Manager = new (p) AsyncReadManager();
}

void ReleaseAsyncReadManager()
{
    AsyncReadManager* m = s_Manager;
    if (!m)
        return;
    s_Manager = nullptr;
    m->~AsyncReadManager();
    MemFree(m, kMemFile);
}

bool HasAsyncReadManager() { return s_Manager != nullptr; }

void QueueAsyncRead(AsyncReadJob& job)
{
    if (!s_Manager)
    {
        ErrorString("QueueAsyncRead: no AsyncReadManager");
        job.status = kReadFailed;
        return;
    }
    s_Manager->Queue(job);
}

int GetAsyncReadStatus(const AsyncReadJob& job)
{
    return s_Manager ? s_Manager->Status(job) : job.status;
}

void WaitForAsyncRead(AsyncReadJob& job)
{
    if (s_Manager)
        s_Manager->Wait(job);
}

// The job lives on this stack, so the function must wait for it before returning. Reads queued
// earlier finish first, because jobs run in order. It must not be called from a readFunction: the
// worker would wait for itself.
static void QueueCloseJob(const char* path, int kind)
{
    if (!s_Manager)
        return;
    AsyncReadJob job;
    job.path = path ? path : "";
    job.kind = kind;
    QueueAsyncRead(job);
    WaitForAsyncRead(job);
}

void CloseAsyncReadFile(const char* path) { QueueCloseJob(path, kCloseFile); }
void CloseAllAsyncReadFiles() { QueueCloseJob("", kCloseAllFiles); }
