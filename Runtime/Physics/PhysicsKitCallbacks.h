// The engine's side of the kit's host callbacks: the CPU dispatcher that runs the kit's tasks
// on the job system, the completion task the fixed step waits for, the error stream into the
// engine log and the allocator under the Physics memory label.
#pragma once

#include <atomic>

#include "Platform/PhysicsKit/PhysicsKit.h"

class PhysxJobDispatcher final : public PhysicsKit::CpuDispatcher
{
public:
    void SubmitTask(PhysicsKit::BaseTask& task) override;
    uint32_t GetWorkerCount() const override;
};

// Set by a worker when the step's work is done, polled by the main thread while it helps with
// queued jobs: an atomic flag, so the poll sees the write and everything the step wrote before.
class CompletionTask final : public PhysicsKit::LightCpuTask
{
public:
    void Prepare(PhysicsKit::Scene* scene);
    void Run() override { m_Done.store(true, std::memory_order_release); }
    const char* GetName() const override { return "Completion Task"; }
    bool IsDone() const { return m_Done.load(std::memory_order_acquire); }
    PhysicsKit::Scene* GetScene() const { return m_Scene; }

private:
    PhysicsKit::Scene* m_Scene = nullptr;
    std::atomic<bool> m_Done{false};
};

class ErrorStream final : public PhysicsKit::ErrorCallback
{
public:
    void ReportError(int code, const char* message, const char* file, int line) override;
};

class NovodexAllocator final : public PhysicsKit::AllocatorCallback
{
public:
    void* Allocate(size_t size, const char* typeName, const char* file, int line) override;
    void Deallocate(void* ptr) override;
};

PhysxJobDispatcher& GetPhysxJobDispatcher();
ErrorStream& GetPhysicsErrorStream();
NovodexAllocator& GetNovodexAllocator();

// Simulates one step of `scene` and waits for it, running queued jobs meanwhile; then fetches
// the results (the scene's event callback runs on this thread).
void SimulateAndWait(PhysicsKit::Scene& scene, CompletionTask& task, float dt);
