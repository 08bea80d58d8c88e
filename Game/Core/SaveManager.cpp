/*
 * Callers append jobs to one queue under its monitor and set an event; a single worker thread
 * takes them out one by one, runs each through SafeFile, records the size when it succeeds and
 * then invokes the callback. A job that carries a data array is a write, one without is a read.
 * The running flag is shared through atomics: Stop clears it, wakes the worker and waits, and the
 * worker leaves its loop when it finds the queue empty and the flag down.
 */
#include "Game/Core/SaveManager.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/SafeFile.h"
#include "Game/Core/WorkerThread.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
SaveManager::SaveManager()
{
    m_Jobs = Vantix::New<Vantix::Queue<Ref<SaveJob>>>();
    m_Wake = Vantix::New<Vantix::AutoResetEvent>(false);
    m_RecordedSizes = Vantix::New<Vantix::Dictionary<StringRef, int32_t>>();
    // Set before the thread starts: a worker that found the queue empty and the flag still false
    // would return at once.
    __atomic_store_n(&m_Running, true, __ATOMIC_SEQ_CST);
    Singleton<SaveManager>::Construct(this);
    // The thread keeps its own root: the manager lives while its worker runs, even when the
    // singleton slot lets go of it.
    m_Thread = WorkerThread::Start(Ref<System::Object>(this), kThreadName, [this]() { RunWorker(); });
}

// The auto-reset event stays set until a wait consumes it, so a job added between the worker's
// empty check and its wait still wakes it.
void SaveManager::Queue(Ref<SaveJob> job)
{
    {
        Vantix::MonitorLock held(m_Jobs);
        m_Jobs->Enqueue(job);
    }
    m_Wake->Set();
}

// Null bytes become an empty array, so the job's data is non-null and RunWorker treats it as a
// write of length 0, not as a read.
void SaveManager::QueueWrite(StringRef path, ArrayRef<uint8_t> bytes, Vantix::DelegateRef<void(int32_t, Ref<System::Object>)> callback)
{
    Ref<SaveJob> job = Vantix::New<SaveJob>();
    job->path = path;
    // A copy: the caller may change its array while the worker writes.
    job->data = System::Array<uint8_t>::New(bytes.Get() != nullptr ? bytes->Length() : 0);
    if (bytes.Get() != nullptr && bytes->Length() > 0)
        std::copy(bytes->Data(), bytes->Data() + bytes->Length(), job->data->Data());
    job->callback = callback;
    Queue(job);
}

// Leaving data null is what marks the job as a read.
void SaveManager::QueueRead(StringRef path, Vantix::DelegateRef<void(int32_t, Ref<System::Object>)> callback)
{
    Ref<SaveJob> job = Vantix::New<SaveJob>();
    job->path = path;
    job->callback = callback;
    Queue(job);
}

// Several Set calls can merge into one wake-up, so the loop goes back to the queue after each job
// and waits just when it is empty: two jobs queued together are both done after one wake.
void SaveManager::RunWorker()
{
    for (;;)
    {
        Ref<SaveJob> job;
        {
            // Held for the dequeue alone, so queueing does not wait for file work.
            Vantix::MonitorLock held(m_Jobs);
            if (m_Jobs->Count() > 0)
                job = m_Jobs->Dequeue();
        }
        if (job.Get() == nullptr)
        {
            // Tested after the queue was found empty, which lets jobs queued before Stop finish
            // first.
            if (!Running())
                return;
            m_Wake->WaitOne(-1);
            continue;
        }
        int32_t code = 0;
        Ref<System::Object> result;
        int32_t size = 0;
        if (job->data.Get() != nullptr)
        {
            code = SafeFile::WriteAllBytes(job->path, job->data);
            size = job->data->Length();
        }
        else
        {
            ArrayRef<uint8_t> bytes;
            code = SafeFile::ReadAllBytes(job->path, bytes);
            result = Ref<System::Object>(reinterpret_cast<System::Object*>(bytes.Get()));
            size = bytes.Get() != nullptr ? bytes->Length() : 0;
        }
        // A failed job leaves the path's earlier size in place.
        if (code == kSafeFileOk)
        {
            Vantix::MonitorLock held(m_RecordedSizes);
            m_RecordedSizes->Set(job->path, size);
        }
        if (job->callback.Get() != nullptr)
        {
            try
            {
                job->callback->Invoke(code, result);
            }
            catch (const Vantix::ManagedException& e)
            {
                GameLog::Exception(e); // one failing callback must not end the worker
            }
        }
    }
}

void SaveManager::Stop()
{
    // The exchange lets one caller through to the join; a later call returns at once, even if the
    // worker is still finishing.
    if (!__atomic_exchange_n(&m_Running, false, __ATOMIC_SEQ_CST))
        return;
    m_Wake->Set();
    WorkerThread::Join(m_Thread);
}

int64_t SaveManager::GetTotalRecordedBytes()
{
    Vantix::MonitorLock held(m_RecordedSizes);
    // 64 bits wide, as two files of 1.5 GB already exceed an int32_t sum.
    int64_t total = 0;
    for (auto kv : *m_RecordedSizes)
        total += kv.value;
    return total;
}
} // namespace Game

VANTIX_DEFINE(Game::SaveJob, System::Object, "Assembly-CSharp.dll", "Game", "SaveJob", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SaveManager, System::Object, "Assembly-CSharp.dll", "Game", "SaveManager", Vantix::kTypePublic) {}
