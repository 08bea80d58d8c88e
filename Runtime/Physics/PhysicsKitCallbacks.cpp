#include "Runtime/Physics/PhysicsKitCallbacks.h"

#include <thread>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
void RunKitTask(void* data)
{
    auto* task = static_cast<PhysicsKit::BaseTask*>(data);
    task->Run();
    task->Release();
}

// Set while a caller that is about to wait for the step submits it: the step and its completion
// then run on that thread, which would only wait otherwise. Tasks the step submits itself (its
// helpers) still go to the workers.
thread_local bool t_RunNextSubmissionHere = false;
}

void PhysxJobDispatcher::SubmitTask(PhysicsKit::BaseTask& task)
{
    if (JobScheduler::Get() == nullptr || t_RunNextSubmissionHere)
    {
        // No job system (tools, some tests), or the submitter waits for this task anyway.
        t_RunNextSubmissionHere = false;
        RunKitTask(&task);
        return;
    }
    JobFence fence;
    ScheduleJob(fence, &RunKitTask, &task);
    // The fence is dropped: the completion task tells when the step is done.
}

uint32_t PhysxJobDispatcher::GetWorkerCount() const
{
    JobScheduler* s = JobScheduler::Get();
    return s ? (uint32_t)s->GetWorkerThreadCount() : 0;
}

void CompletionTask::Prepare(PhysicsKit::Scene* scene)
{
    m_Scene = scene;
    m_Done.store(false, std::memory_order_relaxed);
    SetContinuation(scene->GetTaskManager(), nullptr);
}

void ErrorStream::ReportError(int code, const char* message, const char* file, int line)
{
    if (code == PhysicsKit::kErrorDebugWarning || code == PhysicsKit::kErrorPerfWarning)
        return;
    if (code == PhysicsKit::kErrorDebugInfo)
        ReportLogMessage(message, 0, "", 0, kLogModeLog, 0);
    ReportLogMessage(message, 0, file ? file : "", line, kLogModeError, 0);
}

void* NovodexAllocator::Allocate(size_t size, const char* typeName, const char* file, int line)
{
    (void)typeName;
    return MemAlloc(size, 16, kMemPhysics, 0, file, line);
}

void NovodexAllocator::Deallocate(void* ptr)
{
    if (ptr)
        MemFree(ptr, kMemPhysics);
}

PhysxJobDispatcher& GetPhysxJobDispatcher()
{
    static PhysxJobDispatcher s;
    return s;
}

ErrorStream& GetPhysicsErrorStream()
{
    static ErrorStream s;
    return s;
}

NovodexAllocator& GetNovodexAllocator()
{
    static NovodexAllocator s;
    return s;
}

void SimulateAndWait(PhysicsKit::Scene& scene, CompletionTask& task, float dt)
{
    // The step would otherwise be handed to a worker and its completion to another job while
    // this thread waits: two hand-overs a step, each waiting for a thread to get a core.
    task.Prepare(&scene);
    t_RunNextSubmissionHere = true;
    scene.Simulate(dt, &task);
    t_RunNextSubmissionHere = true;
    task.RemoveReference();
    t_RunNextSubmissionHere = false;
    while (!task.IsDone())
    {
        if (!(JobScheduler::Get() && HelpWithOneJob()))
            std::this_thread::yield();
    }
    scene.FetchResults(true);
}
