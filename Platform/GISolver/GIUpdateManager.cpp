#include "Platform/GISolver/GIUpdateManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace GISolver
{
MultithreadCpuUpdateManager::MultithreadCpuUpdateManager(IThreadGroup* group) : m_Group(group)
{
    m_Thread.SetName("Enlighten Update Manager");
    m_Thread.Run(&WorkerEntry, this);
}

MultithreadCpuUpdateManager::MultithreadCpuUpdateManager(const UpdateManagerProperties& properties)
    : MultithreadCpuUpdateManager(properties.m_ThreadGroup)
{
    m_Properties = properties;
}

namespace
{
std::array<uint8_t, 16> IdOf(const uint8_t id[16])
{
    std::array<uint8_t, 16> key;
    std::copy(id, id + 16, key.begin());
    return key;
}
}

void MultithreadCpuUpdateManager::EnqueueLightUpdate(const Spotlight& l)
{
    SolverLight light;
    light.kind = kSolverLightSpot;
    std::copy(l.colour, l.colour + 3, light.color);
    std::copy(l.position, l.position + 3, light.position);
    std::copy(l.direction, l.direction + 3, light.direction);
    light.range = l.range;
    light.cosHalfAngle = std::cos(l.coneAngle * 0.5f);
    EnqueueCommand([this, key = IdOf(l.id), light] { m_Lights[key] = light; });
}

void MultithreadCpuUpdateManager::EnqueueLightUpdate(const PointLight& l)
{
    SolverLight light;
    light.kind = kSolverLightPoint;
    std::copy(l.colour, l.colour + 3, light.color);
    std::copy(l.position, l.position + 3, light.position);
    light.range = l.range;
    EnqueueCommand([this, key = IdOf(l.id), light] { m_Lights[key] = light; });
}

void MultithreadCpuUpdateManager::EnqueueLightUpdate(const DirectionalLight& l)
{
    SolverLight light;
    light.kind = kSolverLightDirectional;
    std::copy(l.colour, l.colour + 3, light.color);
    std::copy(l.direction, l.direction + 3, light.direction);
    EnqueueCommand([this, key = IdOf(l.id), light] { m_Lights[key] = light; });
}

void MultithreadCpuUpdateManager::EnqueueRemoveLight(const uint8_t id[16])
{
    EnqueueCommand([this, key = IdOf(id)] { m_Lights.erase(key); });
}

std::vector<SolverLight> MultithreadCpuUpdateManager::GetLightsOnWorker() const
{
    std::vector<SolverLight> lights;
    lights.reserve(m_Lights.size());
    for (const auto& entry : m_Lights)
        lights.push_back(entry.second);
    return lights;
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
