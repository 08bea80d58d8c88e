#include "Runtime/Network/Cloud/CloudJobScheduler.h"

#include <new>

#include "Runtime/Core/Jobs/JobQueue.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"

namespace Cloud
{
namespace
{
void RunClosure(void* data)
{
    std::function<void()>* job = static_cast<std::function<void()>*>(data);
    struct Free
    {
        std::function<void()>* job;
        ~Free() { delete job; } // also when the job throws
    } free{job};
    (*job)();
}
} // namespace

bool ICloudJobScheduler::Schedule(std::function<void()> job)
{
    if (!job)
        return false;
    std::function<void()>* held = new std::function<void()>(std::move(job));
    if (Schedule(&RunClosure, held))
        return true;
    delete held;
    return false;
}

CloudJobScheduler::CloudJobScheduler() = default;

CloudJobScheduler::~CloudJobScheduler()
{
    Stop();
}

bool CloudJobScheduler::Start()
{
    std::lock_guard<std::mutex> held(m_Mutex);
    if (m_Started)
        return false;
    void* block = MemAlloc(sizeof(JobQueue), 16, kMemCloudService, 0, __FILE__, __LINE__);
    m_Queue = new (block) JobQueue(1, -1, kQueueFlags, kQueueName, kThreadName);
    m_Queue->SetThreadPriority(kWorkerPriority);
    m_Started = true;
    return true;
}

bool CloudJobScheduler::Stop()
{
    JobQueue* queue;
    {
        std::lock_guard<std::mutex> held(m_Mutex);
        if (!m_Started)
            return false;
        queue = m_Queue;
        m_Queue = nullptr;
        m_Started = false;
    }
    // The worker ends after the job it is running; what it left queued runs here, in order,
    // before Stop returns.
    queue->Shutdown();
    queue->~JobQueue();
    MemFree(queue, kMemCloudService);
    return true;
}

bool CloudJobScheduler::Schedule(JobFunc function, void* data)
{
    std::lock_guard<std::mutex> held(m_Mutex);
    if (!m_Started || function == nullptr)
        return false;
    return m_Queue->ScheduleSingleJob(function, data);
}

bool CloudJobScheduler::IsRunning() const
{
    std::lock_guard<std::mutex> held(m_Mutex);
    return m_Started;
}
} // namespace Cloud
