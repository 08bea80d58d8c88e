// The reward cycle on the HUD, in one of two forms the player switches between: a compact badge
// (percentage, sliding fill, complete and incomplete marks; a tap opens the reward screen) or an
// expanded panel that eases its bar toward the progress and claims a complete entry by itself.
// The controller keeps the choice in the saved game and hides the badge while the badge condition
// is off, while the travel banner shows, or while a button action has disallowed it.
#pragma once

#include "Game/UI/Hud/HudNames.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct SlidingFillBar;
struct RewardGoalTracker;

// The badge animator's triggers; the first is the attention one.
enum class RewardBadgeAnimation : int32_t
{
    Attention,
    Idle,
};

struct RewardCycleProgressPanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardCycleProgressPanel);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, entryText);
    VANTIX_FIELD(Ref<SlidingFillBar>, fillBar);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Ref<ZavelEngine::Component>, flySource);
    VANTIX_FIELD(float, maximumStep) = 3.0f;
    VANTIX_FIELD(float, easingDivisor) = 30.0f;
    VANTIX_FIELD(bool, live) = true;
    // A screen that is opened to look at the goal shows its true progress at once: the first live
    // refresh after the panel is enabled puts the bar at the ratio instead of easing from the
    // value it was left at (or from empty), which at a few frames a second took seconds.
    VANTIX_FIELD(bool, catchUpWhenShown) = false;

    VANTIX_FIELD(StringRef, lastEntryId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, targetFill, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, catchUpPending, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kClaimTrigger = HudNames::kRewardPanelClaimTrigger;
    static constexpr const char* kNewEntryTrigger = HudNames::kRewardPanelNewEntryTrigger;
    // An entry that starts without the new-entry animation.
    static constexpr const char* kQuietEntryId = "intro";
    static constexpr const char* kClaimSound = "rewardClaim";
    static constexpr int32_t kFlyKind = 12;

    void Start();
    void OnEnable() { catchUpPending = catchUpWhenShown; }
    void Update() { Refresh(); }
    void Refresh();
    void ClaimCurrent();
    // The end of the claim animation follows the tracker again.
    void Resume() { live = true; }
    bool IsLive() const { return live; }
};

struct RewardCycleBadge : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardCycleBadge);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, content);
    VANTIX_FIELD(Ref<SlidingFillBar>, fill);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, completeMarker);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, percentText);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, incompleteMarker);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, completeMarker2);

    // -1: no percentage shown yet.
    VANTIX_FIELD(float, lastFraction, Vantix::kFieldNotSerialized) = -1.0f;
    VANTIX_FIELD(bool, shown, Vantix::kFieldNotSerialized) = true;

    static constexpr const char* kRewardScreenTrigger = "openRewardScreen";

    void SetShown(bool value, bool force);
    void OnTap();
    void PlayAttention();
    void Update();
};

struct RewardCycleHud : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardCycleHud);
    VANTIX_FIELD(Ref<RewardCycleProgressPanel>, panel);
    VANTIX_FIELD(Ref<RewardCycleBadge>, badge);

    VANTIX_FIELD(bool, badgeAllowed, Vantix::kFieldNotSerialized) = true;
    VANTIX_FIELD(bool, badgeShown, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kBadgeCondition = "rewardBadgeShown";

    void Start();
    void Update();
    void SetExpanded(bool expanded);
    void SetBadgeAllowed(bool allowed);
    void PlayBadgeAnimation() { badge->PlayAttention(); }
    static bool IsPastFirstEntry();

private:
    void RefreshPanel();
    void RefreshBadge();
};
} // namespace Game

VANTIX_ENUM(Game::RewardBadgeAnimation, "Assembly-CSharp.dll", "Game", "RewardBadgeAnimation", Attention, Idle);
