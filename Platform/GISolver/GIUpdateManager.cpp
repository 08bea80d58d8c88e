/*
 * Runs lighting updates on one worker thread, fed by a queue of commands. The Enqueue calls for
 * systems, probe sets, environments and lights capture their arguments in a closure, and the
 * worker runs the closures in the order they were queued. The object tables carry no lock of their
 * own, because they are changed by commands and read by the OnWorker functions from there. An
 * update solves the systems in parallel over the thread group and then gathers the probes. Flush
 * waits until the queue has drained; the destructor stops the worker before it deletes the group.
 */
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
    // Native solver work only. Attached, it was the thread a collection could not stop under the
    // thread sanitizer: a stop signal that reached it while it started its workers left it with
    // every signal blocked, and the collection waited for it until it gave up and aborted.
    m_Thread.SetAttachesToRuntime(false);
    m_Thread.Run(&WorkerEntry, this);
}

MultithreadCpuUpdateManager::MultithreadCpuUpdateManager(const UpdateManagerProperties& properties)
    : MultithreadCpuUpdateManager(properties.m_ThreadGroup)
{
    m_Properties = properties;
}

// Copies the 16 bytes into a key that can be compared and captured, so a queued command does not
// depend on the caller's id pointer.
ObjectId MakeObjectId(const uint8_t id[16])
{
    ObjectId key;
    std::copy(id, id + 16, key.begin());
    return key;
}

namespace
{
ObjectId IdOf(const uint8_t id[16]) { return MakeObjectId(id); }
}

// =====================================================================================
// [SECTION] Systems, probe sets and environments
// =====================================================================================
CpuSystem* MultithreadCpuUpdateManager::CreateSystem(const System& solver, const uint8_t*) { return new CpuSystem(solver); }

// Builds a system without registering it; null when the solver rejects the data. The result goes
// to EnqueueAddSystem, which takes ownership of it.
UpdateSystem* MultithreadCpuUpdateManager::NewSystem(const RadSystemCore& core, const InputWorkspace& workspace,
                                                     const VisibilityData& visibility, const uint8_t id[16])
{
    System* solver = System::Create(core, workspace, visibility, id);
    if (solver == nullptr)
        return nullptr;
    auto* system = new UpdateSystem();
    system->solver.reset(solver);
    system->output.reset(CreateSystem(*solver, id));
    return system;
}

// Takes ownership in every case: a rejected system is deleted here, so the caller must not touch
// the pointer after a false return. False means null, no solver, or an id that is already
// enqueued.
bool MultithreadCpuUpdateManager::EnqueueAddSystem(UpdateSystem* system)
{
    if (system == nullptr || system->solver == nullptr)
    {
        delete system;
        return false;
    }
    const ObjectId key = IdOf(system->solver->GetId());
    // This set is updated at the call and not by the worker, so it reflects the state after all
    // queued commands. Removing an id and adding it again at once works: the erase command runs
    // before the add command.
    if (!m_EnqueuedSystems.insert(key).second)
    {
        delete system;
        return false;
    }
    // The command owns it until it runs; then the worker's table does.
    std::shared_ptr<UpdateSystem> held(system);
    // std::function needs a copyable closure, hence the shared pointer. Moving the UpdateSystem
    // leaves the solver at its heap address, so the reference its output holds stays valid.
    EnqueueCommand([this, key, held]() mutable {
        m_Systems[key].reset(new UpdateSystem(std::move(*held)));
    });
    return true;
}

void MultithreadCpuUpdateManager::EnqueueRemoveSystem(const uint8_t id[16])
{
    const ObjectId key = IdOf(id);
    m_EnqueuedSystems.erase(key);
    EnqueueCommand([this, key] { m_Systems.erase(key); });
}

// Keeps the two pointers and copies no floats: four per probe are read from positions and twelve
// per probe are written to output on the worker. Both arrays must therefore live until the remove
// command has run. Null is accepted only for an empty set.
UpdateProbeSet* MultithreadCpuUpdateManager::NewProbeSet(const uint8_t id[16], const float* positions, uint32_t count, float* output)
{
    if ((positions == nullptr || output == nullptr) && count > 0)
        return nullptr;
    auto* set = new UpdateProbeSet();
    set->id = IdOf(id);
    set->positions = positions;
    set->count = count;
    set->output = output;
    return set;
}

// Owns the set as EnqueueAddSystem owns its system: a null or duplicate set gives false, and a
// duplicate is deleted.
bool MultithreadCpuUpdateManager::EnqueueAddProbeSet(UpdateProbeSet* set)
{
    if (set == nullptr || !m_EnqueuedProbeSets.insert(set->id).second)
    {
        delete set;
        return false;
    }
    std::shared_ptr<UpdateProbeSet> held(set);
    EnqueueCommand([this, held] { m_ProbeSets[held->id] = std::make_unique<UpdateProbeSet>(*held); });
    return true;
}

void MultithreadCpuUpdateManager::EnqueueRemoveProbeSet(const uint8_t id[16])
{
    const ObjectId key = IdOf(id);
    m_EnqueuedProbeSets.erase(key);
    EnqueueCommand([this, key] { m_ProbeSets.erase(key); });
}

// The object is looked up when the command runs, so this must be queued after the object's add; an
// id found in neither table is ignored.
void MultithreadCpuUpdateManager::EnqueueSetEnvironmentParameter(const uint8_t objectId[16], const uint8_t environmentId[16])
{
    EnqueueCommand([this, object = IdOf(objectId), environment = IdOf(environmentId)] {
        if (auto system = m_Systems.find(object); system != m_Systems.end())
            system->second->environment = environment;
        if (auto set = m_ProbeSets.find(object); set != m_ProbeSets.end())
            set->second->environment = environment;
    });
}

// The texels must hold six faces of resolution x resolution RGBA floats, so resolution 2 needs 6 x
// 2 x 2 x 4 = 96. A second call with the same id replaces the first sky.
void MultithreadCpuUpdateManager::EnqueueEnvironment(const uint8_t environmentId[16], std::vector<float> texels, int resolution)
{
    // Shared, so that copying the closure does not copy the texels.
    auto held = std::make_shared<std::vector<float>>(std::move(texels));
    EnqueueCommand([this, key = IdOf(environmentId), held, resolution] {
        Environment& environment = m_Environments[key];
        environment.texels = std::move(*held);
        environment.resolution = resolution;
    });
}

void MultithreadCpuUpdateManager::EnqueueRemoveEnvironment(const uint8_t environmentId[16])
{
    EnqueueCommand([this, key = IdOf(environmentId)] { m_Environments.erase(key); });
}

void MultithreadCpuUpdateManager::EnqueueObjectUpdateValue(int32_t value)
{
    EnqueueCommand([this, value] { m_ObjectUpdateValue = value; });
}

// Takes effect at once instead of through the queue. The limit is at least 1, since with 0
// IsUpdateLimitReached would hold even with no update pending.
void MultithreadCpuUpdateManager::EnqueueUpdateLimit(int32_t limit)
{
    m_UpdateLimit.store(std::max(limit, 1), std::memory_order_relaxed);
}

bool MultithreadCpuUpdateManager::IsUpdateLimitReached() const
{
    return m_UpdatesInFlight.load(std::memory_order_acquire) >= m_UpdateLimit.load(std::memory_order_relaxed);
}

void MultithreadCpuUpdateManager::EnqueueUpdate(int bounces, float bounceScale)
{
    // Counted at the call, so updates still waiting in the queue count toward the limit too.
    m_UpdatesInFlight.fetch_add(1, std::memory_order_acq_rel);
    EnqueueCommand([this, bounces, bounceScale] {
        // A copy of the light table, so the scale does not build up: a colour of 2 with scale 0.5
        // is solved as 1 in each update, while the table keeps 2.
        std::vector<SolverLight> lights = GetLightsOnWorker();
        for (SolverLight& l : lights)
            for (float& c : l.color)
                c *= bounceScale;
        std::vector<UpdateSystem*> systems;
        for (auto& entry : m_Systems)
            systems.push_back(entry.second.get());
        const float noSky[3] = {0, 0, 0};
        for (UpdateSystem* s : systems)
        {
            // Looked up again for each update, so a system whose environment was removed, or never
            // set, falls back to a black sky.
            auto environment = m_Environments.find(s->environment);
            if (environment != m_Environments.end() && environment->second.resolution > 0)
                s->solver->SetEnvironmentCube(environment->second.texels.data(), environment->second.resolution);
            else
                s->solver->SetEnvironment(noSky);
        }
        // Systems solve apart from one another, spread over the thread group.
        RunParallel(
            systems.size(),
            [&](size_t i) {
                // Items may run at the same time: each touches its own solver and output, and the
                // lights are only read.
                systems[i]->solver->Solve(lights, bounces);
                systems[i]->output->WriteOutputs();
            },
            "Enlighten Solvers");
        // Probes gather from the lit points of all systems, so this has to follow the parallel
        // solve.
        std::vector<const System*> solvers = GetSystemsOnWorker();
        for (auto& entry : m_ProbeSets)
        {
            const UpdateProbeSet& set = *entry.second;
            if (set.count > 0)
                GatherProbes(set.positions, set.count, solvers.data(), int(solvers.size()), set.output);
        }
        OnUpdateFinished();
        // Finished rises before in-flight falls, so a thread that sees the update leave the
        // in-flight count also finds it counted as finished.
        m_UpdatesFinished.fetch_add(1, std::memory_order_acq_rel);
        m_UpdatesInFlight.fetch_sub(1, std::memory_order_acq_rel);
    });
}

// Null when the id is unknown. The pointer stays good only until a command removes the system.
const UpdateSystem* MultithreadCpuUpdateManager::FindSystemOnWorker(const uint8_t id[16]) const
{
    auto found = m_Systems.find(IdOf(id));
    return found != m_Systems.end() ? found->second.get() : nullptr;
}

std::vector<const System*> MultithreadCpuUpdateManager::GetSystemsOnWorker() const
{
    std::vector<const System*> systems;
    systems.reserve(m_Systems.size());
    for (const auto& entry : m_Systems)
        systems.push_back(entry.second->solver.get());
    return systems;
}

std::vector<CpuSystem*> MultithreadCpuUpdateManager::GetOutputsOnWorker() const
{
    std::vector<CpuSystem*> outputs;
    outputs.reserve(m_Systems.size());
    for (const auto& entry : m_Systems)
        if (entry.second->output)
            outputs.push_back(entry.second->output.get());
    return outputs;
}

void MultithreadCpuUpdateManager::EnqueueLightUpdate(const Spotlight& l)
{
    SolverLight light;
    light.kind = kSolverLightSpot;
    std::copy(l.colour, l.colour + 3, light.color);
    std::copy(l.position, l.position + 3, light.position);
    std::copy(l.direction, l.direction + 3, light.direction);
    light.range = l.range;
    // The cone angle is the full opening in radians: 60 degrees (1.047) gives cos(0.5236), about
    // 0.866.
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
    // The worker uses the group until its loop ends, so it has to stop before the group is
    // deleted.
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
        // Quit alone does not end the loop: commands already queued still run, and the loop is
        // left once the queue is empty.
        m_Wake.wait(lock, [this] { return m_Quit || !m_Queue.empty(); });
        if (m_Queue.empty())
            break; // quit with nothing left
        std::function<void()> command = std::move(m_Queue.front());
        m_Queue.pop_front();
        // The command has left the queue but is not done; without this count Flush could return
        // while it still runs.
        ++m_Running;
        // Unlocked while the command runs, so other threads can queue work and the command can
        // enqueue more itself.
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

// Queues the command while the worker runs. Before it starts, or once it was told to quit, the
// command runs at once on the calling thread, after the lock is released because the command may
// enqueue again and the mutex is not recursive.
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

// Waits until the queue is empty and no command is running. It must not be called from a command,
// whose own running count would keep the wait from ending.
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
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        m_Quit = true;
        m_Wake.notify_all();
    }
    m_Thread.WaitForExit(false);
}

int MultithreadCpuUpdateManager::GetThreadCount() const { return m_Group ? m_Group->GetNumThreads() : 1; }

// Calls body once for each index below count. Without a group, or with one thread or one item, it
// runs them in order on the calling thread.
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
            // The atomic step gives each index to one thread. With 3 items and 2 threads, calls
            // receive 0, 1 and 2, and later ones get 3 or more and return false.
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
        tasks[size_t(i)] = TaskProcessor{&work, nullptr, i, &Work::Take};
    // The work and the tasks live on this stack frame, so Execute must not return before the tasks
    // are done with them.
    m_Group->Execute(tasks.data(), phaseName);
}
} // namespace GISolver
