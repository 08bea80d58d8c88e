// The render-thread worker: the thread "ZavelGfxDeviceWorker" that owns the real device and
// performs the client's command stream on it. Its command interpreter also plays display lists
// for a client without a render thread.
#pragma once

#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class GfxCommandStream;
class GfxDevice;
class GfxDisplayList;

class GfxDeviceWorker
{
public:
    enum CommandResult { kCommandDone, kCommandQuit, kCommandEndOfList, kCommandEndOfStream };

    // stream: the render thread's; null for a worker that only plays display lists.
    // client: whose state proxies the commands name (null: no state commands).
    GfxDeviceWorker(GfxCommandStream* stream, GfxDevice& real, class GfxDeviceClient* client = nullptr);
    virtual ~GfxDeviceWorker();

    // The render thread's processor (-1: any) and priority level (0 to 4; 2 is normal).
    virtual int GetThreadProcessor() const { return -1; }
    virtual int GetThreadPriority() const { return 2; }

    // Starts the render thread; the real device's context moves to it.
    void Start();
    // Writes the quit command and joins the thread; the real device's context is released there.
    void Stop();
    bool IsRunning() const { return m_Running.load(std::memory_order_acquire); }
    uint64_t GetExecutedCount() const { return m_Executed.load(std::memory_order_relaxed); }
    uint64_t GetUnhandledCount() const { return m_Unhandled.load(std::memory_order_relaxed); }

    // Reads one command of the stream and performs it on the device.
    CommandResult RunCommand(GfxCommandStream& stream, GfxDevice& device);
    // Plays a recorded list up to its end command (nesting is limited, deeper calls refused).
    void PlayDisplayList(const GfxDisplayList* list, GfxDevice& device);
    // Plays a list on the calling thread on the real device (a client without a render thread);
    // the list is held until it has played, so its owner may release it meanwhile.
    void CallImmediate(const GfxDisplayList* list);
    // The real device's statistics as they were at the last statistics-sync command.
    void CopyLastFrameStats(GfxDeviceStats& out);
    void GetLastFrameStats(GfxDeviceStats& out) { CopyLastFrameStats(out); }

private:
    static void* ThreadEntry(void* self);
    void Run();
    void ReportUnhandledCommand(uint32_t id);
    // A command whose payload could not be read whole, or holds a count no writer sends: it is
    // not performed, and the stream stops (what follows is out of step).
    CommandResult StopReading(const GfxCommandStream& s, uint32_t id);
    // Tells the client that an answering command was performed.
    void SignalCommandDone();
    CommandResult RunShaderCommand(uint32_t id, GfxCommandStream& s, GfxDevice& d, bool fromList);
    CommandResult RunRequestCommand(uint32_t id, GfxCommandStream& s, GfxDevice& d);
    CommandResult RunComputeCommand(uint32_t id, GfxCommandStream& s, GfxDevice& d);

    GfxCommandStream* m_Stream;
    class GfxDeviceClient* m_Client;
    GfxDevice& m_Real;
    Thread m_Thread;
    std::atomic<bool> m_Running{false};
    std::atomic<uint64_t> m_Executed{0};
    // The command being performed and the one before it (render thread only), for reports.
    uint32_t m_CurrentCommand = 0, m_PreviousCommand = 0;
    std::atomic<uint64_t> m_Unhandled{0};
    bool m_Started = false;
    int m_ListDepth = 0;
    std::vector<uint8_t> m_Temp;
    uint32_t m_FencesPassed = 0;
    // The real chunk made for the client's last released chunk (its id), for the draws of it.
    std::mutex m_StatsLock;
    GfxDeviceStats m_LastFrameStats;
};
