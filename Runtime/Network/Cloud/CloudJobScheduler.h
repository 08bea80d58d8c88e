// The cloud service handler's private job queue ("CloudJobScheduler", one "Worker Thread" at
// priority 1 on the engine's 0-4 scale): jobs run one at a time in the order scheduled. Stop
// ends the worker and runs the jobs it left queued on the stopping thread before it returns, so
// none outlives what it uses.
#pragma once

#include <functional>
#include <mutex>

#include "Runtime/Core/Jobs/JobTypes.h"

class JobQueue;

namespace Cloud
{
// Where the event producer and the dispatcher run their file and upload work.
class ICloudJobScheduler
{
public:
    // False when already started.
    virtual bool Start() = 0;
    // Runs the jobs still queued, then stops; false when it was not started.
    virtual bool Stop() = 0;
    // Runs function(data) as a job of its own; false when the scheduler is not running (the
    // job is not kept).
    virtual bool Schedule(JobFunc function, void* data) = 0;
    virtual ~ICloudJobScheduler() = default;

    // A closure as one job: kept on the heap until it has run, dropped when not scheduled.
    bool Schedule(std::function<void()> job);
};

class CloudJobScheduler final : public ICloudJobScheduler
{
public:
    CloudJobScheduler();
    ~CloudJobScheduler() override;
    bool Start() override;
    bool Stop() override;
    bool Schedule(JobFunc function, void* data) override;
    using ICloudJobScheduler::Schedule;
    bool IsRunning() const;

    static constexpr const char* kQueueName = "CloudJobScheduler";
    static constexpr const char* kThreadName = "Worker Thread";
    static constexpr int kWorkerPriority = 1;
    static constexpr int kQueueFlags = kJobNoDefaultDependency;

private:
    // Guards the queue pointer and the started flag; never held while the queue shuts down, so a
    // job run by Stop may still call Schedule (it is refused). Lock order: this, then the queue's.
    mutable std::mutex m_Mutex;
    bool m_Started = false;
    JobQueue* m_Queue = nullptr; // owned; null when not started
};
} // namespace Cloud
