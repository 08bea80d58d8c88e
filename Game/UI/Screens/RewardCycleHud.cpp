/*
 * Runs the reward cycle's panel and badge from one shared tracker and the saved expanded flag.
 * Each frame the controller refreshes the badge, then claims a reached goal through the panel if
 * the panel is expanded and the cycle is past its first entry. A successful claim clears the
 * panel's live flag: the bar then eases to full instead of following the tracker, and RefreshPanel
 * leaves the panel's visibility alone until Resume sets the flag again. The badge reads the
 * tracker by itself for its marks, percentage and fill.
 */
#include "Game/UI/Screens/RewardCycleHud.h"

#include <algorithm>
#include <cmath>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/UI/AnimatorTriggers.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Game/UI/Screens/LocationTravelPanel.h"
#include "Game/World/RewardGoals.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// The tracker lives in the game world's scene; the HUD does not work without it.
Ref<RewardGoalTracker> Tracker() { return Ref<RewardGoalTracker>(Vantix::CheckNotNull(RewardGoalTracker::GetInstanceOrNull().Get())); }
StringRef FirstEntryId() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetRewardCycleSettings()->GetFirstEntryId(); }
bool Same(const StringRef& a, const StringRef& b) { return System::String::Equals(a.Get(), b.Get()); }
void Show(const Ref<TextKit::KitUiText>& text, StringRef value)
{
    // A dead text is skipped, so callers need no check of their own.
    if (HudUtil::Alive(text) && !System::String::Equals(text->get_text().Get(), value.Get()))
        text->SetText(value);
}
} // namespace

// ---- RewardCycleProgressPanel ----

void RewardCycleProgressPanel::Start()
{
    // On the first entry live keeps its serialized value; past it the panel follows the tracker
    // from the start.
    if (!Same(GameServices::Get()->GetRewardCycle()->GetCurrentEntryId(), FirstEntryId()))
        live = true;
}

void RewardCycleProgressPanel::Refresh()
{
    const float current = fillBar->GetFill();
    // Closes a fixed share of the gap per call: with the default divisor of 30, going from 0.4
    // toward 1.0 gives a step of 0.02. The cap limits rises, not falls. The target used here is
    // the one left by the previous call or by a claim.
    const float step = std::min((targetFill - current) / easingDivisor, maximumStep);
    fillBar->SetFill(current + step);
    // The easing above still runs after a claim, which is how the bar goes on to fill.
    if (!live)
        return;
    Ref<RewardGoalTracker> tracker = Tracker();
    const float ratio = static_cast<float>(tracker->GetProgressRatio());
    targetFill = ratio;
    // Here current is the fill before this call's step. With 0.9 shown and a new ratio of 0.1 the
    // bar empties now, the next call sets the target to 0.1, and the call after that starts to
    // rise.
    if (current > targetFill)
    {
        // The cycle moved on and the ratio dropped: start the bar again from empty.
        targetFill = 0.0f;
        fillBar->SetFill(0.0f);
    }
    StringRef id = tracker->GetEntryId();
    // lastEntryId starts unset, so the first live refresh writes the title as well.
    if (!Same(id, lastEntryId))
    {
        lastEntryId = id;
        Show(entryText, tracker->GetTitle());
        fillBar->SetFill(0.0f);
        if (!Same(id, FirstEntryId()) && !Same(id, Str(kQuietEntryId)) && HudUtil::Alive(animator))
            animator->SetTrigger(Str(kNewEntryTrigger));
    }
    // Comes last so that it overrides both resets above. While the panel is not live this point is
    // not reached, so the jump stays pending until Resume.
    if (catchUpPending)
    {
        // Also past a drop of the ratio: the bar shows where the goal stands, not empty.
        catchUpPending = false;
        targetFill = ratio;
        fillBar->SetFill(ratio);
    }
}

void RewardCycleProgressPanel::ClaimCurrent()
{
    Ref<RewardGoalTracker> tracker = Tracker();
    // Kind and amount are read before the claim, so the flight shows the claimed goal's reward
    // whatever the tracker holds afterwards.
    const int32_t kind = tracker->GetFirstRewardKind();
    const BigInt amount = tracker->GetFirstRewardAmount();
    // A refused claim leaves the panel live and starts no animation, flight or sound.
    if (!tracker->ClaimGoal())
        return;
    live = false;
    if (HudUtil::Alive(animator))
        animator->SetTrigger(Str(kClaimTrigger));
    targetFill = 1.0f;
    RewardFlyRequest request;
    request.startPosition = flySource->get_transform()->get_position();
    request.amount = amount;
    request.kind = kFlyKind;
    request.specialItem = kind == 0; // premium currency
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(KitNames::kRewardFlyMessage), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(request))));
    SoundEffectPlayer::Play(Str(kClaimSound));
}

// ---- RewardCycleBadge ----

void RewardCycleBadge::SetShown(bool value, bool force)
{
    // The controller's Start forces its call, because shown begins true whatever state the content
    // object has in the scene.
    if (value == shown && !force)
        return;
    shown = value;
    HudUtil::SetActive(content, value);
}

void RewardCycleBadge::OnTap()
{
    HudUtil::Flow()->TriggerTransition(Str(kRewardScreenTrigger));
    SoundEffectPlayer::Play(Str(HudNames::kButtonSound));
}

void RewardCycleBadge::PlayAttention() { AnimatorTriggers::SetEnumTrigger(animator, RewardBadgeAnimation::Attention); }

void RewardCycleBadge::Update()
{
    Ref<RewardGoalTracker> tracker = Tracker();
    const bool complete = tracker->IsGoalReached();
    HudUtil::SetActive(completeMarker, complete);
    HudUtil::SetActive(incompleteMarker, !complete);
    HudUtil::SetActive(completeMarker2, complete);
    const float fraction = ZE::Mathf::Clamp01(static_cast<float>(tracker->GetProgressRatio()));
    // While the text is hidden the last fraction stays, so the text is written once it shows.
    if (!ZE::Mathf::Approximately(fraction, lastFraction) && HudUtil::Alive(percentText) && percentText->get_gameObject()->get_activeSelf())
    {
        lastFraction = fraction;
        // A fraction of 0.456 gives 45.6 and reads 46%.
        Show(percentText, Vantix::Format("{0}%", static_cast<int32_t>(std::lround(fraction * 100.0f))));
    }
    fill->SetFill(fraction);
}

// ---- RewardCycleHud ----

void RewardCycleHud::Start()
{
    badgeShown = HudUtil::Flow()->GetCondition(Str(kBadgeCondition));
    badge->SetShown(badgeShown, true);
    SetExpanded(GameServices::Get()->GetRewardCycle()->GetPanelExpanded());
}

void RewardCycleHud::SetExpanded(bool expanded)
{
    // Stored first, because RefreshPanel reads the flag back from the saved game.
    GameServices::Get()->GetRewardCycle()->SetPanelExpanded(expanded);
    GameServices::Get()->MarkDirty();
    RefreshPanel();
    // This switches the badge's own object according to the chosen form, while SetShown switches
    // its content by the rules in RefreshBadge.
    if (badge->get_gameObject()->get_activeSelf() == expanded)
        badge->get_gameObject()->SetActive(!expanded);
    // Brings the title and the bar up to date now instead of at the panel's next Update.
    if (expanded)
        panel->Refresh();
}

void RewardCycleHud::SetBadgeAllowed(bool allowed)
{
    badgeAllowed = allowed;
    RefreshBadge();
}

bool RewardCycleHud::IsPastFirstEntry() { return !Same(GameServices::Get()->GetRewardCycle()->GetCurrentEntryId(), FirstEntryId()); }

void RewardCycleHud::RefreshPanel()
{
    // Collapsing during a claim therefore does not cut its animation short; the first Update after
    // Resume applies the saved flag.
    if (!panel->IsLive())
        return;
    HudUtil::SetActive(panel->get_gameObject(), GameServices::Get()->GetRewardCycle()->GetPanelExpanded());
}

void RewardCycleHud::RefreshBadge()
{
    bool value = false;
    if (badgeAllowed && HudUtil::Flow()->GetCondition(Str(kBadgeCondition)))
        value = !LocationTravelPanel::IsBannerShown();
    badgeShown = value;
    // Unforced, so the call from each Update touches the content object just when the value
    // changes.
    badge->SetShown(value, false);
}

void RewardCycleHud::Update()
{
    RefreshBadge();
    // The first entry is never claimed by itself: the player claims it on the reward screen.
    if (!GameServices::Get()->GetRewardCycle()->GetPanelExpanded() || !Tracker()->IsGoalReached() || !IsPastFirstEntry())
    {
        RefreshPanel();
        return;
    }
    panel->ClaimCurrent();
    // After a successful claim this returns at once, since the panel is no longer live; after a
    // refused one it applies the saved flag.
    RefreshPanel();
}
} // namespace Game

VANTIX_DEFINE(Game::RewardCycleProgressPanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardCycleProgressPanel",
              Vantix::kTypePublic)
{
    VANTIX_METHOD(Resume);
    VANTIX_METHOD(ClaimCurrent);
}
VANTIX_DEFINE(Game::RewardCycleBadge, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardCycleBadge", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnTap);
}
VANTIX_DEFINE(Game::RewardCycleHud, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardCycleHud", Vantix::kTypePublic)
{
    VANTIX_METHOD(PlayBadgeAnimation);
    VANTIX_METHOD(SetExpanded);
    VANTIX_METHOD(SetBadgeAllowed);
}
