// The HUD's boost panel: starts the advertisement boost (a timed income multiplier granted after
// a rewarded advertisement, or once for free in the tutorial), shows its time, multiplier and
// charges, and holds an expandable summary of the effects active at the current location.
#pragma once

#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"

namespace ZavelEngine
{
struct Material;
}

namespace Game
{
// Total multiplier, the sums of two effect kinds and the countdown of the kind-4 effect, refreshed
// once a second.
struct BoostSummary : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BoostSummary);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, totalText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, kind6Text);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, kind4Text);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, countdownText);
    VANTIX_FIELD(int64_t, nextRefreshTime, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(double, lastTotal, Vantix::kFieldNotSerialized) = -1.0;
    VANTIX_FIELD(double, lastSum4, Vantix::kFieldNotSerialized) = -1.0;
    VANTIX_FIELD(double, lastSum6, Vantix::kFieldNotSerialized) = -1.0;
    VANTIX_FIELD(int64_t, lastCountdown, Vantix::kFieldNotSerialized) = -1;

    static constexpr const char* kZeroKey = "boost.summary.none";
    // The trunk counters use the same prefix before a multiplier.
    static constexpr const char* kMultiplierPrefix = "x";

    void Update();
    void Refresh();
    static Vantix::StringRef FormatValue(double value);
};

struct BoostPanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BoostPanel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, attentionAnimator);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, timerText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, idleObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, runningObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, multiplierLabelA);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, multiplierLabelB);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Material>, runningMaterial);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Material>, idleMaterial);
    VANTIX_FIELD(Vantix::Ref<BoostSummary>, summary);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, expandAnimator);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, stateAnimator);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, chargesObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, noChargesObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, buttonLabel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, noAdvertisementObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, buttonAnimator);
    VANTIX_FIELD(Vantix::Ref<InteractableTint>, buttonTint);
    VANTIX_FIELD(Vantix::Ref<StateTint>, stateTint);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, tutorialObject);
    VANTIX_FIELD(Vantix::StringRef, tutorialStepId);
    VANTIX_FIELD(float, lastRemaining, Vantix::kFieldNotSerialized) = -1.0f;
    VANTIX_FIELD(bool, refreshPending, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, lastAdvertisementState, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(double, lastMultiplier, Vantix::kFieldNotSerialized) = -1.0;
    VANTIX_FIELD(bool, expanded, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, pulseArmed, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kRequestedVariable = "boostRequested";
    static constexpr const char* kHideChargesCondition = "boostChargesHidden";
    static constexpr const char* kNavigationTrigger = "openBoostInfo";
    static constexpr const char* kNavigationMessage = "OnBoostInfoOpened";
    static constexpr const char* kTimerKey = "boost.panel.timer";
    static constexpr const char* kAvailableCaptionKey = "boost.panel.watch";
    static constexpr const char* kUnavailableCaptionKey = "boost.panel.unavailable";
    static constexpr const char* kMultiplierKey = "boost.panel.multiplier";
    static constexpr const char* kDurationToken = "{duration}";
    static constexpr const char* kAmountToken = "{amount}";
    static constexpr const char* kAvailableTrigger = "Available";
    static constexpr const char* kUnavailableTrigger = "Unavailable";
    static constexpr const char* kStateChangedTrigger = "StateChanged";
    static constexpr const char* kRunningParameter = "Running";
    static constexpr const char* kExpandedParameter = "Expanded";
    static constexpr const char* kExpandedTrigger = "ExpandedRefresh";
    static constexpr const char* kPulseTrigger = "Pulse";
    static constexpr const char* kAttentionTrigger = "Attention";
    static constexpr const char* kAdBoostSource = "boost";
    static constexpr const char* kBoostButtonSound = "button";
    static constexpr const char* kCollapseSound = "whoosh";
    static constexpr const char* kGrantedSound = "boost_granted";

    void Start();
    void Update();
    void Refresh();
    void MarkRefreshPending() { refreshPending = true; }
    void ToggleExpanded();
    void Pulse();
    void UpdateFlags();
    void UpdateDisplay();
    void RefreshAdvertisementState(bool forced);
    // A watched advertisement grants the boost this panel asked for (nothing when none was).
    void OnAdWatched() { GrantRequestedBoost(); }
    // The advertisement outcomes that end without a boost.
    void OnAdNotWatched() { ShowAdvertisementNotice(); }
    void OnAdFirstButton() { ShowAdvertisementNotice(); }
    void OnAdSecondButton() { ShowAdvertisementNotice(); }
    void ShowAdvertisementNotice();
    bool IsExpanded() const { return expanded; }

    static void RequestBoost();
    static void GrantRequestedBoost();
    static void OpenNavigation();
    // Whether a boost can be offered: the rewarded-advertisement system or the tutorial's free
    // reward.
    static bool IsAdvertisementAvailable();
};
} // namespace Game
