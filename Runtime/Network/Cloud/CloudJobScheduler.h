// The cloud service handler's private worker: jobs run one at a time in the order scheduled.
// Stop runs the jobs still queued before it returns, so none outlives what it uses.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class Thread;

namespace Cloud
{
class CloudJobScheduler
{
public:
    CloudJobScheduler();
    ~CloudJobScheduler();
    bool Start();
    void Stop();
    // False when the scheduler is not running (the job is not kept).
    bool Schedule(std::function<void()> job);
    bool IsRunning() const;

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
