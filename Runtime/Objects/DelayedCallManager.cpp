/*
 * Keeps calls ordered by due time and runs those that are due when Update is called with a
 * matching mode mask. CallDelayed stamps each entry with a due time, an earliest frame and the
 * current run number; Update tests all three and looks the target up by instance id, so a
 * destroyed object is never called. Callbacks and clean-ups may schedule or cancel calls
 * themselves, so entries leave the map before user code runs, and the shared cursor m_Next is
 * moved off an entry that is erased.
 */
#include "Runtime/Objects/DelayedCallManager.h"

#include <vector>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(DelayedCallManager)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(DelayedCallManager)

// =====================================================================================
// [SECTION] Clock
// =====================================================================================
namespace
{
DelayedCallClock s_Clock;
double s_ManualTime = 0.0;
int s_ManualFrame = 0;

// Each clock function falls back on its own to the manual value when its pointer is null, so a
// partly filled clock mixes both sources.
double GameTime() { return s_Clock.gameTime ? s_Clock.gameTime() : s_ManualTime; }
double FixedTime() { return s_Clock.fixedTime ? s_Clock.fixedTime() : s_ManualTime; }
double DynamicTime() { return s_Clock.dynamicTime ? s_Clock.dynamicTime() : s_ManualTime; }
int FrameCount() { return s_Clock.frameCount ? s_Clock.frameCount() : s_ManualFrame; }
}

void SetDelayedCallClock(const DelayedCallClock& clock) { s_Clock = clock; }
void SetManualDelayedCallTime(double time, int frameCount)
{
    s_ManualTime = time;
    s_ManualFrame = frameCount;
}
double GetDelayedCallGameTime() { return GameTime(); }
int GetDelayedCallFrameCount() { return FrameCount(); }

// =====================================================================================
// [SECTION] Scheduling and cancelling
// =====================================================================================
DelayedCallManager::~DelayedCallManager()
{
    // A manager freed without CleanupBeforeDelete still runs the clean-ups it owes.
    ClearAll();
}

void DelayedCallManager::CleanupBeforeDelete()
{
    ClearAll();
    Super::CleanupBeforeDelete();
}

// A repeat rate of 0 means a single run. The mode bits pick the clock that the delay is added to,
// while Update compares the sum with the game time.
void DelayedCallManager::CallDelayed(DelayedCallFunction* callback, InstanceID object, void* userData,
                                     DelayedCallCleanup* cleanup, int mode, float delay, float repeatRate)
{
    double clock;
    // With both bits set the earlier clock counts: fixed time 2.0, dynamic time 2.25 and a delay
    // of 0.5 give a due time of 2.5.
    if ((mode & kRunFixedFrameRate) && (mode & kRunDynamicFrameRate))
        clock = std::min(FixedTime(), DynamicTime());
    else if (mode & kRunFixedFrameRate)
        clock = FixedTime();
    else if (mode & kRunDynamicFrameRate)
        clock = DynamicTime();
    else
        clock = GameTime();

    DelayedCall call;
    call.dueTime = (double)delay + clock;
    call.earliestFrame = (mode & kWaitForNextFrame) ? FrameCount() + 1 : -1;
    call.repeatRate = repeatRate;
    call.repeat = repeatRate != 0.0f;
    call.userData = userData;
    call.callback = callback;
    call.cleanup = cleanup;
    call.object = object;
    call.mode = mode;
    // Update raises the counter before it walks, so a call scheduled from a callback carries the
    // number of the running pass and waits for a later one, even with a delay of 0. A call
    // scheduled between passes has an older number and may run in the next.
    call.scheduledInRun = m_RunCounter;
    m_Calls.insert(std::make_pair(call.dueTime, call));
}

// The cursor of a running Update never points at an erased entry.
DelayedCallManager::Container::iterator DelayedCallManager::Erase(Container::iterator it)
{
    if (m_Next == it)
        ++m_Next;
    return m_Calls.erase(it);
}

// Removes each call with this object and callback, narrowed by `match` if one is given, and
// returns how many went. `match` runs while the map is being walked, so it must not cancel calls.
int DelayedCallManager::CancelCallDelayed(InstanceID object, DelayedCallFunction* callback, DelayedCallMatch* match,
                                          void* matchData)
{
    // Clean-ups may schedule or cancel calls themselves: collect first, then run them.
    std::vector<DelayedCall> removed;
    for (auto it = m_Calls.begin(); it != m_Calls.end();)
    {
        const DelayedCall& c = it->second;
        if (c.object == object && c.callback == callback && (match == nullptr || match(c.userData, matchData)))
        {
            // `c` refers into the map, so it is copied before Erase destroys the entry.
            removed.push_back(c);
            it = Erase(it);
        }
        else
            ++it;
    }
    for (const DelayedCall& c : removed)
        if (c.cleanup)
            c.cleanup(c.userData);
    return (int)removed.size();
}

// Does the work of two cancels in one walk, whatever the user data, and runs the clean-ups only
// after both callbacks' entries are gone.
int DelayedCallManager::CancelCallDelayedEither(InstanceID object, DelayedCallFunction* a, DelayedCallFunction* b)
{
    std::vector<DelayedCall> removed;
    for (auto it = m_Calls.begin(); it != m_Calls.end();)
    {
        const DelayedCall& c = it->second;
        if (c.object == object && (c.callback == a || c.callback == b))
        {
            removed.push_back(c);
            it = Erase(it);
        }
        else
            ++it;
    }
    for (const DelayedCall& c : removed)
        if (c.cleanup)
            c.cleanup(c.userData);
    return (int)removed.size();
}

// During its own callback a single-run call is no longer found, while a repeating one is, through
// its next entry.
bool DelayedCallManager::HasDelayedCall(InstanceID object, DelayedCallFunction* callback, DelayedCallMatch* match,
                                        void* matchData) const
{
    for (const auto& e : m_Calls)
    {
        const DelayedCall& c = e.second;
        if (c.object == object && c.callback == callback && (match == nullptr || match(c.userData, matchData)))
            return true;
    }
    return false;
}

// =====================================================================================
// [SECTION] Running due calls
// =====================================================================================
void DelayedCallManager::Update(int modeMask)
{
    double t = GameTime();
    int frame = FrameCount();
    ++m_RunCounter;

    m_Next = m_Calls.begin();
    // The map is sorted by due time, so the first entry still in the future ends the walk.
    while (m_Next != m_Calls.end() && t >= m_Next->first)
    {
        Container::iterator it = m_Next;
        // The cursor steps on before any user code runs, and Erase or ClearAll may move it further
        // from inside a callback.
        ++m_Next;
        DelayedCall call = it->second;
        // A call that fails one of these tests stays in the map for a later Update.
        if ((modeMask & call.mode) == 0 || call.scheduledInRun == m_RunCounter || frame < call.earliestFrame)
            continue;

        Object* object = Object::FindLiveObjectLocked(call.object);
        if (object != nullptr && call.repeat)
        {
            DelayedCall next = call;
            // Counts from the old due time, not from `t`, so late frames do not add up: due at 1.0
            // with rate 0.25 and run at 1.5, the next due time is 1.25.
            next.dueTime += next.repeatRate;
            if (next.mode & kWaitForNextFrame)
                next.earliestFrame = frame + 1;
            // The next entry is in the map before the callback runs, so the callback can cancel
            // its own repetition. That cancel runs the clean-up, which is why this branch does not
            // touch the user data afterwards.
            m_Calls.insert(std::make_pair(next.dueTime, next));
            Erase(it);
            call.callback(object, call.userData);
        }
        else if (object != nullptr)
        {
            // Erased first, so a cancel from inside the callback cannot find this call and its
            // clean-up runs once, below.
            Erase(it);
            call.callback(object, call.userData);
            if (call.cleanup)
                call.cleanup(call.userData);
        }
        else
        {
            // The target is gone: the callback is skipped, a repetition ends here, and the user
            // data is still cleaned up.
            Erase(it);
            if (call.cleanup)
                call.cleanup(call.userData);
        }
    }
    // Outside a run the cursor rests at the end, where it matches no entry being erased.
    m_Next = m_Calls.end();
}

void DelayedCallManager::ClearAll()
{
    // Callbacks and clean-ups run after the map is emptied, so none of them sees a half-cleared map.
    Container calls;
    calls.swap(m_Calls);
    // The swap took the entries away from under a running Update; with the cursor at the end, its
    // loop stops after the current callback.
    m_Next = m_Calls.end();
    for (auto& e : calls)
    {
        DelayedCall& c = e.second;
        // Only calls with this bit get a last run, due or not, and only if their object is still
        // alive. What they schedule goes into the emptied m_Calls, not into this loop.
        if (c.mode & kRunOnClearAll)
            if (Object* o = Object::FindLiveObjectLocked(c.object))
                c.callback(o, c.userData);
        if (c.cleanup)
            c.cleanup(c.userData);
    }
}

// Creates the manager on first use and keeps it in its registry slot. The cast is unchecked, so
// that slot must hold nothing but a DelayedCallManager.
DelayedCallManager& GetDelayedCallManager()
{
    ManagerRegistry& r = GetManagerRegistry();
    if (Object* m = r.Get(kDelayedCallManagerSlot))
        return *static_cast<DelayedCallManager*>(m);
    Object* created = ClassRegistry::CreateObject(DelayedCallManager::kClassID, 0, kMemManager, kCreateObjectDefault);
    r.Set(kDelayedCallManagerSlot, created);
    return *static_cast<DelayedCallManager*>(created);
}
