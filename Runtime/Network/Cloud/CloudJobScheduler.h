// The cloud service handler's private worker ("Worker Thread" of the queue "CloudJobScheduler",
// priority 1 on the engine's 0-4 scale): jobs run one at a time in the order scheduled. Stop
// ends the worker and runs the jobs it left queued on the stopping thread before it returns, so
// none outlives what it uses.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class Thread;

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
    // False when the scheduler is not running (the job is not kept).
    virtual bool Schedule(std::function<void()> job) = 0;
    virtual ~ICloudJobScheduler() = default;
};

class CloudJobScheduler final : public ICloudJobScheduler
{
public:
    CloudJobScheduler();
    ~CloudJobScheduler() override;
    bool Start() override;
    bool Stop() override;
    bool Schedule(std::function<void()> job) override;
    bool IsRunning() const;

    static constexpr const char* kQueueName = "CloudJobScheduler";
    static constexpr const char* kThreadName = "Worker Thread";
    static constexpr int kWorkerPriority = 1;

private:
    static void* Entry(void* self);
    void Loop();

    mutable std::mutex m_Mutex; // guards the queue and the running flag
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Jobs;
    bool m_Running = false;
    std::unique_ptr<Thread> m_Thread;
};
} // namespace Cloud
