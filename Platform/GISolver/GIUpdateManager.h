// The kit's update manager: every change to the solver is a command run in order on the
// manager's own worker thread; heavy phases split into tasks for a thread group the engine
// supplies (IThreadGroup). The main thread never waits for the worker except through Flush.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <array>
#include <mutex>
#include <vector>

#include "Platform/GISolver/GISolver.h"

#include "Runtime/Core/Threads/Thread.h"

namespace GISolver
{
// One thread's share of a parallel phase: the task takes the next unit of work for the thread
// and returns true while more may remain.
struct TaskProcessor
{
    void* worker = nullptr;
    bool (*task)(void* worker, int threadIndex) = nullptr;
    int32_t threadIndex = 0;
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

private:
    static void* WorkerEntry(void* self);
    void WorkerLoop();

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
