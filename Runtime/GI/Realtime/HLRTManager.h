// The engine's side of the solver kit's threading: the "EnlightenWorker" thread group the kit
// splits its heavy phases over, and the update manager that owns it. The runtime manager makes
// one update manager for the worker count the settings ask for and makes it again when that
// count changes.
#pragma once

#include <cstddef>
#include <vector>

#include "Platform/GISolver/GIUpdateManager.h"

class Semaphore;
class Thread;

class HLRTThreadGroup final : public GISolver::IThreadGroup
{
public:
    explicit HLRTThreadGroup(int threadCount) : m_ThreadCount(threadCount < 1 ? 1 : threadCount) {}
    ~HLRTThreadGroup() override;

    void Start() override;
    void Stop() override;
    int GetNumThreads() const override { return m_ThreadCount; }
    void Execute(GISolver::TaskProcessor* tasks, const char* phaseName) override;
    // Threads running now (0 before Start and after Stop).
    int GetRunningThreadCount() const;

    // The group, its threads and records are GI memory (the kit deletes the group it was given).
    static void* operator new(size_t size);
    static void operator delete(void* memory);

private:
    struct WorkerRecord;
    static void* WorkerEntry(void* record);

    int m_ThreadCount;
    std::vector<Thread*> m_Threads;
    std::vector<WorkerRecord*> m_Records;
};

class IGIAtlasRegions;

class HLRTManager final : public GISolver::MultithreadCpuUpdateManager
{
public:
    // A manager whose phases run over `workerCount` "EnlightenWorker" threads, made with the
    // runtime's construction properties; its systems write into the atlases `regions` gives
    // (null: the kit's own CPU outputs).
    static HLRTManager* Create(int workerCount, IGIAtlasRegions* regions = nullptr, void* textureAllocator = nullptr);
    HLRTManager(const GISolver::UpdateManagerProperties& properties, IGIAtlasRegions* regions)
        : MultithreadCpuUpdateManager(properties), m_Regions(regions) {}
    // The worker stops first: an update still running calls OnUpdateFinished of this class.
    ~HLRTManager() override { StopWorkerThread(); }

protected:
    // An AtlasedSystem: its outputs point into its rectangle of the scene's atlas.
    GISolver::CpuSystem* CreateSystem(const GISolver::System& solver, const uint8_t id[16]) override;
    // Publishes every atlas the systems wrote into, then tells the regions.
    void OnUpdateFinished() override;

private:
    IGIAtlasRegions* m_Regions;
};

// The update manager from its construction properties (their thread group is its own from here).
HLRTManager* CreateHLRTManager(const GISolver::UpdateManagerProperties& properties, IGIAtlasRegions* regions = nullptr);
