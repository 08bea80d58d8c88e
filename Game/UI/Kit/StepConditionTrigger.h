// Completes the tutorial step beside it once every enabled game-state condition holds in the same
// frame, then removes itself. OneShotAction is the base of the actions a step runs at its start
// or end: each runs at most once.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;
struct TutorialStep;
struct StatsFacade;

struct StepConditionTrigger : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(StepConditionTrigger);
    // While set, nothing is evaluated until the step beside the trigger is the current one.
    // Cleared, the conditions are tested from the first update on.
    VANTIX_FIELD(bool, requireCurrentStep) = true;
    // From here on, a switch with a number after it uses that number as its threshold, and the
    // number is ignored while the switch is off. A minimum left at 0 is already met by a value of
    // 0.
    VANTIX_FIELD(bool, counter6) = false;
    VANTIX_FIELD(int32_t, counter6Min) = 0;
    VANTIX_FIELD(bool, counter7) = false;
    VANTIX_FIELD(int32_t, counter7Min) = 0;
    VANTIX_FIELD(bool, counter4) = false;
    VANTIX_FIELD(int32_t, counter4Min) = 0;
    VANTIX_FIELD(bool, eventTotal) = false;
    VANTIX_FIELD(int32_t, eventTotalMin) = 0;
    VANTIX_FIELD(bool, counters2and3) = false;
    VANTIX_FIELD(int32_t, counters2and3Min) = 0;
    VANTIX_FIELD(bool, counter9) = false;
    VANTIX_FIELD(int32_t, counter9Min) = 0;
    VANTIX_FIELD(bool, counter5) = false;
    VANTIX_FIELD(int32_t, counter5Min) = 0;
    VANTIX_FIELD(bool, cashAtLeast) = false;
    VANTIX_FIELD(int32_t, cashMin) = 0;
    VANTIX_FIELD(bool, cashBelow) = false;
    VANTIX_FIELD(int32_t, cashMax) = 0;
    VANTIX_FIELD(bool, prestigeValue) = false;
    VANTIX_FIELD(int32_t, prestigeValueMin) = 0;
    VANTIX_FIELD(bool, counter8) = false;
    VANTIX_FIELD(int32_t, counter8Min) = 0;
    VANTIX_FIELD(bool, districtLevel) = false;
    VANTIX_FIELD(int32_t, districtLevelMin) = 0;
    VANTIX_FIELD(bool, districtsAtLeast) = false;
    VANTIX_FIELD(int32_t, districtsMin) = 0;
    VANTIX_FIELD(bool, districtsExactly) = false;
    VANTIX_FIELD(int32_t, districtsCount) = 0;
    VANTIX_FIELD(bool, counter12) = false;
    VANTIX_FIELD(int32_t, counter12Min) = 0;
    VANTIX_FIELD(bool, pendingTrunk) = false;
    VANTIX_FIELD(bool, runningTrunk) = false;
    VANTIX_FIELD(ListRef<StringRef>, steps);
    // Turns the steps list into a cancel: once a listed step is completed or current, the trigger
    // removes itself and leaves its own step uncompleted.
    VANTIX_FIELD(bool, destroyOnReachedStep) = false;
    VANTIX_FIELD(ListRef<StringRef>, flowStates);
    VANTIX_FIELD(bool, prestigeCount) = false;
    // Has no separate switch: a non-blank name enables the test that this reward cycle entry is
    // claimed.
    VANTIX_FIELD(StringRef, claimedEntry);
    VANTIX_FIELD(bool, goalComplete) = false;
    VANTIX_FIELD(bool, noCabbies) = false;
    VANTIX_FIELD(float, elapsedMin) = 2.5f;
    VANTIX_FIELD(bool, elapsed) = false;
    VANTIX_FIELD(float, boostMinutesMin) = 0.0f;
    VANTIX_FIELD(bool, boostMinutes) = false;

    VANTIX_FIELD(Ref<TutorialStep>, step, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<StatsFacade>, stats, Vantix::kFieldNotSerialized);
    // Counted once in Start. Changing a switch later alters what Evaluate adds but not this
    // number, so the two would no longer match.
    VANTIX_FIELD(int32_t, enabledCount, Vantix::kFieldNotSerialized) = 0;
    // Seconds gathered by the elapsed condition, compared with elapsedMin.
    VANTIX_FIELD(float, elapsedTime, Vantix::kFieldNotSerialized) = 0.0f;

    void Start();
    void Update();
    static int32_t CountTrue(Vantix::ArrayRef<bool> flags);

private:
    // The satisfied total of this frame; -1 when the trigger removed itself.
    int32_t Evaluate();
    void ReportEmptyName();
};

struct OneShotAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(OneShotAction);
    VANTIX_FIELD(bool, done) = false;
    VANTIX_ABSTRACT(void, Perform, ());
    void Execute()
    {
        if (done)
            return;
        // Set before Perform runs, so an action that leads back into Execute returns at once, and
        // one that throws is not tried again.
        done = true;
        Perform();
    }
};
} // namespace Game
