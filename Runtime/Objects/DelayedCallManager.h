// DelayedCallManager (98, manager slot 8): calls that a function makes later on behalf of an
// object, bound to the object by instance id. The player loop runs the due calls several times a
// frame, each time with a mask of the mode bits that may run at that point. Main thread only.
//
// The clocks come from the time manager; until one is installed (SetDelayedCallClock) the manager
// reads a manual clock that tests and tools advance themselves.
#pragma once

#include <cstdint>
#include <map>

#include "Runtime/Objects/GameManager.h"

typedef void DelayedCallFunction(Object* object, void* userData);
typedef void DelayedCallCleanup(void* userData);
typedef bool DelayedCallMatch(void* callUserData, void* matchData);

enum DelayedCallMode
{
    kRunFixedFrameRate = 1,     // in the fixed-step loop; also chooses the fixed-step clock
    kRunDynamicFrameRate = 2,   // after Update and LateUpdate; also chooses the variable clock
    kRunStartupFrame = 4,       // at the start of the frame
    kWaitForNextFrame = 8,      // not before the next frame
    kAfterLoadingCompleted = 16,
    kEndOfFrame = 32,
    kRunOnClearAll = 64,        // the callback also runs when the manager is cleared
};

struct DelayedCallClock
{
    double (*gameTime)() = nullptr;     // Time.time
    double (*fixedTime)() = nullptr;    // the fixed-step clock
    double (*dynamicTime)() = nullptr;  // the variable clock
    int (*frameCount)() = nullptr;
};
void SetDelayedCallClock(const DelayedCallClock& clock); // all null: the manual clock
// The manual clock: one time for all three clocks, and a frame count.
void SetManualDelayedCallTime(double time, int frameCount);
double GetDelayedCallGameTime();
int GetDelayedCallFrameCount();

class DelayedCallManager : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(DelayedCallManager, GlobalGameManager, 98)
public:
    explicit DelayedCallManager(MemLabelId label) : GlobalGameManager(label) {}
    ~DelayedCallManager() override;
    void CleanupBeforeDelete() override;

    void CallDelayed(DelayedCallFunction* callback, InstanceID object, void* userData, DelayedCallCleanup* cleanup,
                     int mode, float delay, float repeatRate);
    // Removes the object's calls with that callback whose user data the match accepts (all
    // without a match), running each clean-up. Returns the number removed.
    int CancelCallDelayed(InstanceID object, DelayedCallFunction* callback, DelayedCallMatch* match, void* matchData);
    int CancelCallDelayedEither(InstanceID object, DelayedCallFunction* a, DelayedCallFunction* b);
    bool HasDelayedCall(InstanceID object, DelayedCallFunction* callback, DelayedCallMatch* match, void* matchData) const;
    void Update(int modeMask);
    void ClearAll();
    size_t GetCallCount() const { return m_Calls.size(); }

    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    struct DelayedCall
    {
        double dueTime;
        int32_t earliestFrame;
        float repeatRate;
        bool repeat;
        void* userData;
        DelayedCallFunction* callback;
        DelayedCallCleanup* cleanup;
        InstanceID object;
        int32_t mode;
        int32_t scheduledInRun;
    };
    typedef std::multimap<double, DelayedCall> Container;
    Container::iterator Erase(Container::iterator it);

    Container m_Calls;
    int32_t m_RunCounter = 0;
    Container::iterator m_Next = m_Calls.end();
};

// The manager in slot 8; created and put in its slot on first use when none was loaded.
DelayedCallManager& GetDelayedCallManager();
