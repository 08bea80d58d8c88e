// The kit's update manager: every change to the solver is a command run in order on the
// manager's own worker thread; heavy phases split into tasks for a thread group the engine
// supplies (IThreadGroup). The main thread never waits for the worker except through Flush.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "Platform/GISolver/GISolver.h"
#include "Platform/GISolver/GISolverOutput.h"

#include "Runtime/Core/Threads/Thread.h"

namespace GISolver
{
// Asks whether the work of a phase should stop before its next unit.
class TaskCancellation
{
public:
    virtual ~TaskCancellation() = default;
    virtual bool IsCancelled() const = 0;
};

// One thread's share of a parallel phase: the task takes the next unit of work for the thread
// and returns true while more may remain; a cancellation (optional) ends the share early.
struct TaskProcessor
{
    void* worker = nullptr;
    const TaskCancellation* cancellation = nullptr;
    int32_t threadIndex = 0;
    bool (*task)(void* worker, int threadIndex) = nullptr;
};

class IThreadGroup
{
public:
    virtual ~IThreadGroup() = default;
    // Called on the update manager's worker thread when it begins and ends.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual int GetNumThreads() const = 0;
    // Runs tasks[i] on thread i for every thread and waits for all of them.
    virtual void Execute(TaskProcessor* tasks, const char* phaseName) = 0;
};

// What an update manager is made with. Outputs are always format 6 (four floats per texel);
// the other fields are kept for the callers that fill them and not read here.
struct UpdateManagerProperties
{
    void* gpuTextureAllocator = nullptr;
    void* reserved = nullptr;
    int32_t m_IrradianceOutputFormat = 6;
    int32_t m_CubemapOutputFormat = 6;
    int32_t m_OutputFormatByteOrder = 1;
    int32_t m_SolveType = 1;
    int32_t value = 4;
    int32_t padding = 0;
    void* m_StatsProfile = nullptr;
    IThreadGroup* m_ThreadGroup = nullptr; // owned by the manager once constructed
    void* m_Limiter = nullptr;
    void* m_ThreadCreationCommand = nullptr;
    int64_t m_WorkerThreadAffinity = -1;
    int32_t m_InputLightingPrecisionHint = 0;
    bool m_UseEntireProbeSetSolver = false;
};

// Solver light records as the update-light command takes them (kinds 0 spot, 1 point,
// 2 directional); colours are linear, angles in radians, `id` the light's 16-byte id.
struct Spotlight
{
    int32_t kind = 0;
    float position[4] = {0, 0, 0, 1};
    float direction[4] = {0, 0, 1, 0};
    float colour[4] = {0, 0, 0, 0};
    float range = 10.0f;
    float coneAngle = 0.0f;
    float solverConeAngle = 0.0f;
    const float* falloffTable = nullptr;
    uint8_t id[16] = {};
};
struct PointLight
{
    int32_t kind = 1;
    float position[4] = {0, 0, 0, 1};
    float colour[4] = {0, 0, 0, 0};
    float range = 10.0f;
    const float* falloffTable = nullptr;
    uint8_t id[16] = {};
};
struct DirectionalLight
{
    int32_t kind = 2;
    float direction[4] = {0, 0, 1, 0};
    float colour[4] = {0, 0, 0, 0};
    uint8_t id[16] = {};
};

using ObjectId = std::array<uint8_t, 16>;
ObjectId MakeObjectId(const uint8_t id[16]);

// A system as the update manager holds it: the solver's points and the outputs they are written
// through (destroyed first: they refer to the points).
struct UpdateSystem
{
    std::unique_ptr<System> solver;
    std::unique_ptr<CpuSystem> output;
    ObjectId environment{}; // the environment it sees (none: a black sky)
};

// A probe set as the update manager holds it: where its probes are and the records (twelve
// floats per probe: first-order SH per colour channel) the update gathers into. Both blocks belong to the caller and
// must stay until the set's removal has run (Flush).
struct UpdateProbeSet
{
    ObjectId id{};
    const float* positions = nullptr; // x, y, z, w per probe
    uint32_t count = 0;
    float* output = nullptr;
    ObjectId environment{};
};

class MultithreadCpuUpdateManager
{
public:
    // The group is owned by the manager from here on (null: phases run on the worker alone).
    explicit MultithreadCpuUpdateManager(IThreadGroup* group);
    explicit MultithreadCpuUpdateManager(const UpdateManagerProperties& properties);
    const UpdateManagerProperties& GetProperties() const { return m_Properties; }

    // Light commands, in queue order with every other command: a light under an id replaces
    // the one there; removing an id the solver does not have does nothing.
    void EnqueueLightUpdate(const Spotlight& light);
    void EnqueueLightUpdate(const PointLight& light);
    void EnqueueLightUpdate(const DirectionalLight& light);
    void EnqueueRemoveLight(const uint8_t id[16]);
    // The solver's lights in id order. Worker thread only (inside a command), or once flushed.
    std::vector<SolverLight> GetLightsOnWorker() const;
    size_t GetLightCountOnWorker() const { return m_Lights.size(); }
    virtual ~MultithreadCpuUpdateManager();
    MultithreadCpuUpdateManager(const MultithreadCpuUpdateManager&) = delete;
    MultithreadCpuUpdateManager& operator=(const MultithreadCpuUpdateManager&) = delete;

    // [SECTION] Systems and probe sets. Made on the caller's thread, they join and leave the
    // solver by commands; once added the manager owns them and the worker alone changes them.
    // A system for the data (its outputs made by CreateSystem); null when the three disagree.
    UpdateSystem* NewSystem(const RadSystemCore& core, const InputWorkspace& workspace, const VisibilityData& visibility,
                            const uint8_t id[16]);
    // Takes the system (also when refused, then freed at once); false when the solver already
    // has, or is about to have, a system of its id.
    bool EnqueueAddSystem(UpdateSystem* system);
    // Removing an id the solver does not have does nothing.
    void EnqueueRemoveSystem(const uint8_t id[16]);
    UpdateProbeSet* NewProbeSet(const uint8_t id[16], const float* positions, uint32_t count, float* output);
    bool EnqueueAddProbeSet(UpdateProbeSet* set);
    void EnqueueRemoveProbeSet(const uint8_t id[16]);
    // Points a system or probe set at an environment.
    void EnqueueSetEnvironmentParameter(const uint8_t objectId[16], const uint8_t environmentId[16]);
    // Six faces of resolution squared RGBA floats (+X, -X, +Y, -Y, +Z, -Z), copied.
    void EnqueueEnvironment(const uint8_t environmentId[16], std::vector<float> texels, int resolution);
    void EnqueueRemoveEnvironment(const uint8_t environmentId[16]);
    // The value every solver object's per-object update is set to.
    void EnqueueObjectUpdateValue(int32_t value);
    // How many updates may be queued or running at once (at least 1).
    void EnqueueUpdateLimit(int32_t limit);
    // One update: every system solves with the solver's lights (colours times `bounceScale`) and
    // its environment, writes its outputs and publishes them; then every probe set gathers.
    void EnqueueUpdate(int bounces, float bounceScale);
    // True while the limit's number of updates are queued or running.
    bool IsUpdateLimitReached() const;
    // Updates whose outputs are written and handed on (OnUpdateFinished has run); they finish
    // in the order they were queued.
    uint64_t GetFinishedUpdateCount() const { return m_UpdatesFinished.load(std::memory_order_acquire); }
    // Main-thread view of what was handed to the solver (ids added and not removed).
    size_t GetEnqueuedSystemCount() const { return m_EnqueuedSystems.size(); }
    size_t GetEnqueuedProbeSetCount() const { return m_EnqueuedProbeSets.size(); }
    // Worker thread only (inside a command), or once flushed.
    size_t GetSystemCountOnWorker() const { return m_Systems.size(); }
    size_t GetProbeSetCountOnWorker() const { return m_ProbeSets.size(); }
    int32_t GetObjectUpdateValueOnWorker() const { return m_ObjectUpdateValue; }
    const UpdateSystem* FindSystemOnWorker(const uint8_t id[16]) const;
    std::vector<const System*> GetSystemsOnWorker() const;

    // Queues a command for the worker thread (run at once when the worker is stopped).
    void EnqueueCommand(std::function<void()> command);
    // Waits until every queued command has run.
    void Flush();
    // Runs what is queued, then ends the worker thread; later commands run on the caller.
    void StopWorkerThread();
    bool IsWorkerRunning() const { return m_Thread.IsRunning(); }
    // On the worker: `count` items spread over the thread group's threads (each thread takes
    // the next item until none is left); returns when all are done.
    void RunParallel(size_t count, const std::function<void(size_t item)>& body, const char* phaseName);
    int GetThreadCount() const;

protected:
    // The outputs of a new system; the kit's CPU outputs unless a subclass writes them elsewhere.
    virtual CpuSystem* CreateSystem(const System& solver, const uint8_t id[16]);
    // On the worker at the end of every update, once every system and probe set has written its
    // outputs: where a subclass hands the finished outputs to the application. A subclass that
    // overrides it stops the worker in its own destructor, so no update calls into a half-gone
    // object.
    virtual void OnUpdateFinished() {}
    // The systems' outputs in id order. Worker thread only (inside a command), or once flushed.
    std::vector<CpuSystem*> GetOutputsOnWorker() const;

private:
    static void* WorkerEntry(void* self);
    void WorkerLoop();

    // Touched only by commands, like m_Lights.
    std::map<ObjectId, std::unique_ptr<UpdateSystem>> m_Systems;
    std::map<ObjectId, std::unique_ptr<UpdateProbeSet>> m_ProbeSets;
    struct Environment
    {
        std::vector<float> texels;
        int resolution = 0;
    };
    std::map<ObjectId, Environment> m_Environments;
    int32_t m_ObjectUpdateValue = 0;
    // The caller's thread only: ids handed to the solver and not taken out again.
    std::set<ObjectId> m_EnqueuedSystems, m_EnqueuedProbeSets;
    std::atomic<int32_t> m_UpdatesInFlight{0};
    std::atomic<int32_t> m_UpdateLimit{1};
    std::atomic<uint64_t> m_UpdatesFinished{0};

    UpdateManagerProperties m_Properties;
    // Touched only by commands (the worker, or the caller once the worker is stopped).
    std::map<std::array<uint8_t, 16>, SolverLight> m_Lights;
    IThreadGroup* m_Group;
    Thread m_Thread;
    mutable std::mutex m_Lock; // guards the queue and the counters
    std::condition_variable m_Wake, m_Idle;
    std::deque<std::function<void()>> m_Queue;
    size_t m_Running = 0;
    bool m_Quit = false;
};
} // namespace GISolver
