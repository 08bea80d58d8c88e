// The render-thread worker: the thread "ZavelGfxDeviceWorker" that owns the real device and
// performs the client's command stream on it.
#pragma once

#include "Runtime/Core/Threads/Thread.h"

#include <atomic>

class GfxCommandStream;
class GfxDevice;

class GfxDeviceWorker
{
public:
    GfxDeviceWorker(GfxCommandStream& stream, GfxDevice& real);
    ~GfxDeviceWorker();

    // Starts the render thread; the real device's context moves to it.
    void Start();
    // Writes the quit command and joins the thread; the real device's context is released there.
    void Stop();
    bool IsRunning() const { return m_Running.load(std::memory_order_acquire); }
    uint64_t GetExecutedCount() const { return m_Executed.load(std::memory_order_relaxed); }

private:
    static void* ThreadEntry(void* self);
    void Run();

    GfxCommandStream& m_Stream;
    GfxDevice& m_Real;
    Thread m_Thread;
    std::atomic<bool> m_Running{false};
    std::atomic<uint64_t> m_Executed{0};
    bool m_Started = false;
};
