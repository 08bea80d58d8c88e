#include "Platform/GISolver/GIUpdateManager.h"

#include <atomic>
#include <vector>

namespace GISolver
{
MultithreadCpuUpdateManager::MultithreadCpuUpdateManager(IThreadGroup* group) : m_Group(group)
{
    m_Thread.SetName("Enlighten Update Manager");
    m_Thread.Run(&WorkerEntry, this);
}

MultithreadCpuUpdateManager::~MultithreadCpuUpdateManager()
{
    StopWorkerThread();
    delete m_Group;
}

void* MultithreadCpuUpdateManager::WorkerEntry(void* self)
{
    static_cast<MultithreadCpuUpdateManager*>(self)->WorkerLoop();
    return nullptr;
}

void MultithreadCpuUpdateManager::WorkerLoop()
{
    if (m_Group)
        m_Group->Start();
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;)
    {
        m_Wake.wait(lock, [this] { return m_Quit || !m_Queue.empty(); });
        if (m_Queue.empty())
            break; // quit with nothing left
        std::function<void()> command = std::move(m_Queue.front());
        m_Queue.pop_front();
        ++m_Running;
        lock.unlock();
        command();
        lock.lock();
        --m_Running;
        if (m_Queue.empty() && m_Running == 0)
            m_Idle.notify_all();
    }
    lock.unlock();
    if (m_Group)
        m_Group->Stop();
}

void MultithreadCpuUpdateManager::EnqueueCommand(std::function<void()> command)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Thread.IsRunning() && !m_Quit)
        {
            m_Queue.push_back(std::move(command));
            m_Wake.notify_one();
            return;
        }
    }
    command();
}

void MultithreadCpuUpdateManager::Flush()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Idle.wait(lock, [this] { return (m_Queue.empty() && m_Running == 0) || !m_Thread.IsRunning(); });
}

void MultithreadCpuUpdateManager::StopWorkerThread()
{
    if (!m_Thread.IsRunning())
        return;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Quit = true;
        m_Wake.notify_all();
    }
    m_Thread.WaitForExit(false);
}

int MultithreadCpuUpdateManager::GetThreadCount() const { return m_Group ? m_Group->GetNumThreads() : 1; }

void MultithreadCpuUpdateManager::RunParallel(size_t count, const std::function<void(size_t)>& body, const char* phaseName)
{
    const int threads = GetThreadCount();
    if (m_Group == nullptr || threads <= 1 || count <= 1)
    {
        for (size_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    struct Work
    {
        const std::function<void(size_t)>* body;
        size_t count;
        std::atomic<size_t> next{0};
        static bool Take(void* self, int)
        {
            Work& w = *static_cast<Work*>(self);
            const size_t item = w.next.fetch_add(1);
            if (item >= w.count)
                return false;
            (*w.body)(item);
            return true;
        }
    } work;
    work.body = &body;
    work.count = count;
    std::vector<TaskProcessor> tasks(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i)
        tasks[size_t(i)] = TaskProcessor{&work, &Work::Take, i};
    m_Group->Execute(tasks.data(), phaseName);
}
} // namespace GISolver
