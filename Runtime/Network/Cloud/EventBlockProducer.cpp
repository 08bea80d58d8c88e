/*
 * Moves events from the queueing thread into blocks and hands finished blocks on. QueueEvent
 * schedules a job, AddEvent puts the event into the current block, and FlushBlock saves that
 * block, offers it to the listener and resets it unless it was taken or could not be saved. The
 * timer is split between threads: the worker arms it and publishes a token, UpdateTimer measures
 * the time and schedules a job that checks the token again. Initialize must come before Start, and
 * Start before events are accepted.
 */
#include "Runtime/Network/Cloud/EventBlockProducer.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Network/Cloud/CloudJobScheduler.h"

namespace Cloud
{
namespace
{
// Names one filling of one slot: the creation second in the upper 32 bits, the slot index in the
// lower ones.
uint64_t TokenOf(const EventBlock& b)
{
    return static_cast<uint64_t>(b.creationTime) << 32 | b.index;
}
} // namespace

bool EventBlockProducer::Initialize(const std::string& archiveFolder, ICloudJobScheduler* scheduler)
{
    if (m_State != kNotInitialized)
        return false;
    m_Scheduler = scheduler;
    m_Current = kNoBlock;
    for (int i = 0; i < kBlockCount; ++i)
    {
        m_Blocks[i].Reset();
        // Reset does not touch these three, so they are set here. FlushBlock compares the index
        // with m_Current, and the timer finds its slot by it.
        m_Blocks[i].index = static_cast<uint16_t>(i);
        m_Blocks[i].owner = this;
        m_Blocks[i].folder = archiveFolder;
    }
    m_State = kReady;
    return true;
}

// Also resumes from paused. When already running it returns true but keeps the old settings. A new
// session header applies to blocks acquired from now on; an open block keeps the one it was given.
bool EventBlockProducer::Start(const std::string& sessionHeader, int32_t maxEventsPerBlock, int32_t flushIntervalSeconds)
{
    if (m_State == kNotInitialized)
        return false;
    if (m_State == kRunning)
        return true;
    m_SessionHeader = sessionHeader;
    m_MaxEvents = maxEventsPerBlock;
    m_FlushInterval = flushIntervalSeconds;
    m_TimerArmed = 0;
    m_TimerToken = 0;
    // A real token holds a creation time and is not 0, so the next one seen starts a new
    // measurement.
    m_LastSeenToken = 0;
    m_State = kRunning;
    return true;
}

// Events are still accepted while paused, but UpdateTimer does nothing in that state.
bool EventBlockProducer::Pause(bool flush)
{
    if (m_State != kRunning)
        return false;
    m_State = kPaused;
    if (flush)
        m_Scheduler->Schedule([this] {
            // Read when the job runs, since an earlier job may have ended the block meanwhile.
            const int32_t current = m_Current.load();
            if (current != kNoBlock)
            {
                m_TimerArmed = 0;
                FlushBlock(m_Blocks[current]);
            }
        });
    return true;
}

bool EventBlockProducer::Stop()
{
    if (m_State != kRunning && m_State != kPaused)
        return false;
    // Set before the flush: QueueEvent now refuses events and FlushBlock no longer offers blocks,
    // so the last block goes to disk alone.
    m_State = kReady;
    m_TimerArmed = 0;
    // The flush runs on the worker after every add job queued before it, so no event that was
    // being added can slip past it.
    if (!m_Scheduler->Schedule([this] {
            const int32_t current = m_Current.load();
            if (current != kNoBlock)
                FlushBlock(m_Blocks[current]);
        }))
    {
        // No job could be scheduled, so the flush runs on this thread, provided no add job is left
        // that might touch the block.
        const int32_t current = m_Current.load();
        if (current != kNoBlock && m_Pending == 0)
            FlushBlock(m_Blocks[current]);
    }
    return true;
}

bool EventBlockProducer::Shutdown()
{
    if (m_State == kNotInitialized)
        return false;
    m_State = kNotInitialized;
    return true;
}

bool EventBlockProducer::QueueEvent(CloudEventPtr event)
{
    if (m_State != kRunning && m_State != kPaused)
        return false;
    if (!event || event->data.find('\n') != std::string::npos)
    {
        ErrorString("A cloud event was refused: its data holds a line feed");
        return false;
    }
    // Counted before scheduling, because the job may run and count down before Schedule returns.
    ++m_Pending;
    event->owner = this;
    const bool scheduled = m_Scheduler->Schedule([this, event] {
        AddEvent(event);
        --m_Pending;
    });
    if (!scheduled)
        --m_Pending;
    return scheduled;
}

bool EventBlockProducer::AddEvent(const CloudEventPtr& event)
{
    if (m_Current == kNoBlock && !AcquireBlock())
    {
        ++m_Dropped;
        if (!m_DropReported)
        {
            ErrorString("Cloud events are being dropped: all four event blocks are waiting to be saved or sent");
            m_DropReported = true;
        }
        return false;
    }
    EventBlock& block = m_Blocks[m_Current.load()];
    block.Add(event);
    // Add jobs left over after Stop take the else branch. m_Pending still includes the running
    // job, so with three left it reads 3, 2, 1 and the third ends the block.
    const int32_t state = m_State;
    bool flushNow;
    if (state == kRunning || state == kPaused)
    {
        flushNow = (event->flags & FlushImmediately) != 0;
        // Saves without ending the block. It is skipped when flushing, as FlushBlock saves anyway.
        if (!flushNow && (event->flags & PersistImmediately) != 0)
        {
            block.SaveBlock();
            if (block.events.size() == 1 && m_Listener)
                m_Listener->OnBlockOpened(block);
        }
        // The first event that does not flush arms the timer and later ones do not extend it. The
        // token is stored before m_TimerArmed, so UpdateTimer cannot see the armed flag with the
        // token still missing.
        if (!block.timerArmed && !flushNow)
        {
            m_TimerToken = TokenOf(block);
            block.timerArmed = true;
            block.timerExpired = false;
            m_TimerArmed = 1;
        }
    }
    else
        flushNow = m_Pending == 1;
    // The cast gives the limits 0 and below a meaning: 0 ends the block with each event, -1
    // becomes 4294967295 and so sets no practical limit.
    if (flushNow || block.events.size() >= static_cast<uint32_t>(m_MaxEvents))
    {
        m_TimerArmed = 0;
        FlushBlock(block);
    }
    return true;
}

bool EventBlockProducer::AcquireBlock()
{
    // Comes first because a block that can be saved now may free its slot for the search below.
    RetryUnsaved();
    for (int i = 0; i < kBlockCount; ++i)
        if (!m_Blocks[i].inUse)
        {
            m_Blocks[i].inUse = true;
            m_Blocks[i].sessionHeader = m_SessionHeader;
            m_Current = i;
            m_DropReported = false;
            return true;
        }
    m_Current = kNoBlock;
    return false;
}

void EventBlockProducer::RetryUnsaved()
{
    // A successful save clears dirty, so FlushBlock does not write again; it offers the block and
    // then resets it unless it is taken.
    for (EventBlock& b : m_Blocks)
        if (b.unsaved && b.SaveBlock())
        {
            b.unsaved = false;
            FlushBlock(b);
        }
}

void EventBlockProducer::FlushBlock(EventBlock& block)
{
    // The block may also come from RetryUnsaved and not be the current one, hence the comparison.
    if (m_Current == block.index)
        m_Current = kNoBlock;
    block.timerArmed = block.timerExpired = false;
    const bool saved = !block.dirty || block.SaveBlock();
    // Offered even when the save failed: the dispatcher sends from memory.
    const int32_t state = m_State;
    if ((state == kRunning || state == kPaused) && m_Listener)
        m_Listener->OnBlockReady(block);
    // The listener now holds the block and resets it later. Until then inUse stays set, so
    // AcquireBlock passes it over.
    if (block.taken)
    {
        block.unsaved = false;
        return;
    }
    if (!saved)
    {
        // Kept with its events: saved again before the next block is taken.
        block.unsaved = true;
        return;
    }
    block.Reset();
}

// Time counts from the first call that sees a token, not from creationTime, which is on another
// clock. With an interval of 30 and a token first seen at 100.0, the flush is scheduled at the
// first call from 130.0 on.
void EventBlockProducer::UpdateTimer(double now)
{
    if (m_State != kRunning || m_TimerArmed == 0)
        return;
    const uint64_t token = m_TimerToken;
    if (token != m_LastSeenToken)
    {
        m_LastSeenToken = token;
        m_FirstSeen = now;
    }
    const double elapsed = now - m_FirstSeen;
    if (elapsed < static_cast<double>(m_FlushInterval))
        return;
    // Disarmed at once, so that later frames do not schedule the same flush again.
    m_TimerArmed = 0;
    const int index = static_cast<int>(token & 0xFFFF);
    if (index >= kBlockCount)
        return;
    m_Scheduler->Schedule([this, index, token] {
        EventBlock& block = m_Blocks[index];
        if (TokenOf(block) != token || !block.timerArmed)
            return; // flushed meanwhile
        block.timerExpired = true;
        const int32_t state = m_State;
        if (state == kRunning || state == kPaused)
            FlushBlock(block);
    });
}
} // namespace Cloud
