#include "Runtime/Network/Cloud/CloudJobScheduler.h"

#include "Runtime/Core/Threads/Thread.h"

namespace Cloud
{
CloudJobScheduler::CloudJobScheduler() = default;

CloudJobScheduler::~CloudJobScheduler()
{
    Stop();
}

bool CloudJobScheduler::Start()
{
    std::lock_guard<std::mutex> held(m_Mutex);
    if (m_Running)
        return false;
    m_Running = true;
    m_Thread = std::make_unique<Thread>();
    m_Thread->SetName(kThreadName);
    m_Thread->SetPriority(kWorkerPriority);
    m_Thread->Run(&CloudJobScheduler::Entry, this);
    return true;
}

bool CloudJobScheduler::Stop()
{
    {
        std::lock_guard<std::mutex> held(m_Mutex);
        if (!m_Running)
            return false;
        m_Running = false;
    }
    // The worker ends after the job it is running; what it left queued runs here, in order,
    // before Stop returns.
    m_Wake.notify_all();
    m_Thread->WaitForExit(false);
    m_Thread.reset();
    std::deque<std::function<void()>> left;
    {
        std::lock_guard<std::mutex> held(m_Mutex);
        left.swap(m_Jobs);
    }
    for (std::function<void()>& job : left)
        job();
    return true;
}

bool CloudJobScheduler::Schedule(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> held(m_Mutex);
        if (!m_Running)
            return false;
        m_Jobs.push_back(std::move(job));
    }
    m_Wake.notify_one();
    return true;
}

bool CloudJobScheduler::IsRunning() const
{
    std::lock_guard<std::mutex> held(m_Mutex);
    return m_Running;
}

void* CloudJobScheduler::Entry(void* self)
{
    static_cast<CloudJobScheduler*>(self)->Loop();
    return nullptr;
}

void CloudJobScheduler::Loop()
{
    for (;;)
    {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Wake.wait(lock, [this] { return !m_Jobs.empty() || !m_Running; });
            if (!m_Running)
                return; // stopped: the stopping thread runs what is left
            job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
        }
        job();
    }
}
} // namespace Cloud
