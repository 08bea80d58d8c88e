// The HUD's boost displays: the boost meter (a gauge of the remaining boost time over one day,
// the multiplier or an idle hint, and the button into the boost flow), the boost panel with its
// effects summary, and the rate and time labels.
#pragma once

#include "Game/UI/Hud/ScreenRoot.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/UI/UIControls.h"

namespace Game
{
// A world object with a bonus state (its bonus makes the boost meter's particles emit).
struct IWorldBonusObject : System::Object
{
    VANTIX_INTERFACE(IWorldBonusObject);
    VANTIX_ABSTRACT(bool, IsBonusActive, ());
};

// A multiplier as a main text and a secondary text, capped (999 and a suffix by default).
struct BoostRateText : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BoostRateText);
    VANTIX_FIELD(bool, capEnabled) = true;
    VANTIX_FIELD(int32_t, capValue) = 999;
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, mainText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, secondaryText);

    static constexpr const char* kCapSuffix = "+";
    static constexpr char16_t kSeparator = u'.';

    void Show(double x);
};

// The advertisement boost's multiplier (or the total multiplier at the current location); polls
// twice a second for boost entries that ended and tells the HUD.
struct BoostRateLabel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BoostRateLabel);
    VANTIX_FIELD(Vantix::Ref<BoostRateText>, display);
    VANTIX_FIELD(bool, boostMultiplierMode) = true;
    VANTIX_FIELD(bool, alwaysShow) = false;
    VANTIX_FIELD(int64_t, nextPollTime, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(int64_t, previousPollTime, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int64_t, currentPollTime, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int64_t, lastEndTime, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(double, lastShown, Vantix::kFieldNotSerialized) = -1.0;
    VANTIX_FIELD(bool, refreshPending, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kBoostEndedMessage = "OnBoostEnded";

    void Start();
    void Update();
    void Refresh();
    void MarkRefreshPending() { refreshPending = true; }
    // The boost and modifier messages of the boost service.
    void OnBoostChanged() { Refresh(); }
    void OnItemBoostChanged() { Refresh(); }
    void OnModifiersChanged() { Refresh(); }
    void OnBoostBonusChanged() { Refresh(); }
    void SetValue(double value);
    double GetLastShown() const { return lastShown; }

private:
    bool BoostEndedSincePreviousPoll();
};

// The running advertisement boost's remaining time; hidden while none runs.
struct BoostTimeLabel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BoostTimeLabel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, timeText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, extraObject);
    void Update();
};

struct BoostMeter : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BoostMeter);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, celebrationAnimator);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, boostAnimator);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Graphic>, glowGraphic);
    VANTIX_FIELD(Vantix::Ref<BoostRateLabel>, rateLabel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Component>, idleHint);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Selectable>, boostButton);
    VANTIX_FIELD(Vantix::Ref<ParticleGroupSwitch>, particleSwitch);
    VANTIX_FIELD(float, lowThreshold) = 0.236f;
    VANTIX_FIELD(ZavelEngine::Color, lowColor) = ZavelEngine::Color(1, 0, 0, 1);
    VANTIX_FIELD(float, highThreshold) = 0.455f;
    VANTIX_FIELD(ZavelEngine::Color, middleColor) = ZavelEngine::Color(1, 0.92156863f, 0.015686275f, 1);
    VANTIX_FIELD(ZavelEngine::Color, highColor) = ZavelEngine::Color(0, 1, 0, 1);
    VANTIX_FIELD(ZavelEngine::Color, glowHighColor) = ZavelEngine::Color(0, 1, 0, 1);
    VANTIX_FIELD(ZavelEngine::Color, glowLowColor) = ZavelEngine::Color(1, 0, 0, 1);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, fillImage);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Graphic>, fillColorGraphic);
    VANTIX_FIELD(float, emptyFill) = 0.0f; // fill for no remaining time
    VANTIX_FIELD(float, fullFill) = 1.0f;  // fill for a full day of remaining time
    VANTIX_FIELD(float, stepDivisor) = 16.0f;
    VANTIX_FIELD(float, maximumStep) = 0.5f;
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, unlockedObject1);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, unlockedObject2);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, unlockedObject3);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, lockOverlay);
    VANTIX_FIELD(int64_t, nextPollTime, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(bool, remainingIsZero, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, targetFill, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, paused, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, forcedLock, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, locked, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, unlockedByProgress, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Vantix::Ref<IWorldBonusObject>, trackedWorldObject, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, buttonAllowed, Vantix::kFieldNotSerialized) = true;

    static constexpr const char* kCelebrationVariable = "boostCelebration";
    static constexpr const char* kIdleParameter = "Idle";
    static constexpr const char* kStartTrigger = "Start";
    static constexpr const char* kCelebrationTrigger = "Celebrate";
    static constexpr const char* kOpenBoostTrigger = "openBoost";
    static constexpr const char* kButtonBlockedCondition = "boostButtonBlocked";
    // The bonus state reaches the meter through this message (argument: the world object).
    static constexpr const char* kTrackMessage = "SetTrackedWorldObject";

    void Start();
    void Update();
    void OnBoostButton();
    void OnBoostStarted();
    void OnBoostChanged() {}
    void SetForcedLock(bool value);
    void SetButtonAllowed(bool value);
    void Pause() { paused = true; }
    void Resume() { paused = false; }
    void SetTrackedWorldObject(Vantix::Ref<System::Object> worldObject);
    // One per-frame step after the poll.
    void RefreshState();
    bool IsLocked() const { return locked; }
    float GetTargetFill() const { return targetFill; }

private:
    void RecomputeTarget(bool forced);
    void ShowRateOrHint(bool boostLeft);
    void UpdateFill();
    void UpdateLock();
    void ColourBy(float x);
};
} // namespace Game
