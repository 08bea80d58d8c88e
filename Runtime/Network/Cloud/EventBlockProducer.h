// Collects queued cloud events into four blocks on the handler's worker, ends a block by count,
// by flag, by its timer or by Pause/Stop, saves it to disk and offers it to its listener (the
// dispatcher). Settings and state are written on the main thread; blocks are touched only by
// worker jobs. A block whose save failed is kept and saved again before new blocks are taken,
// so its events are not lost; when all four blocks are busy the event is dropped and that is
// reported once until a block is free again.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Runtime/Network/Cloud/EventBlock.h"

namespace Cloud
{
class ICloudJobScheduler;

struct IDataProducerListener
{
    virtual ~IDataProducerListener() = default;
    virtual void OnBlockOpened(EventBlock& block) = 0;
    // The listener may take the block (taken = true) and reset it later.
    virtual void OnBlockReady(EventBlock& block) = 0;
};

class EventBlockProducer
{
public:
    enum State : int32_t
    {
        kNotInitialized = 0,
        kRunning = 1,
        kPaused = 2,
        kReady = 3,
    };
    static constexpr int kBlockCount = 4;
    static constexpr int kNoBlock = kBlockCount;

    bool Initialize(const std::string& archiveFolder, ICloudJobScheduler* scheduler);
    bool Start(const std::string& sessionHeader, int32_t maxEventsPerBlock, int32_t flushIntervalSeconds);
    bool Pause(bool flush);
    bool Stop();
    bool Shutdown();
    // False outside running and paused, and for data holding a line feed (reported).
    bool QueueEvent(CloudEventPtr event);
    // Main thread, every frame; `now` in seconds since start-up.
    void UpdateTimer(double now);

    void SetListener(IDataProducerListener* listener) { m_Listener = listener; }
    State GetState() const { return static_cast<State>(m_State.load()); }
    EventBlock& Block(int i) { return m_Blocks[i]; }
    int32_t DroppedEvents() const { return m_Dropped.load(); }

private:
    bool AddEvent(const CloudEventPtr& event);
    bool AcquireBlock();
    void FlushBlock(EventBlock& block);
    void RetryUnsaved();

    std::atomic<int32_t> m_State{kNotInitialized};
    int32_t m_MaxEvents = 0;
    int32_t m_FlushInterval = 0;
    std::string m_SessionHeader;
    ICloudJobScheduler* m_Scheduler = nullptr;
    IDataProducerListener* m_Listener = nullptr;
    EventBlock m_Blocks[kBlockCount];
    std::atomic<int32_t> m_Current{kNoBlock};
    std::atomic<int32_t> m_Pending{0};
    std::atomic<int32_t> m_TimerArmed{0};
    std::atomic<uint64_t> m_TimerToken{0};
    uint64_t m_LastSeenToken = 0;
    double m_FirstSeen = 0;
    std::atomic<int32_t> m_Dropped{0};
    bool m_DropReported = false; // worker only
};
} // namespace Cloud
