/*
 * Shows the current reward goal and turns a claim into a reward flight. Start, LateUpdate's dirty
 * check and a claim's follow-up rewrite the texts through Refresh, while Update polls the tracker
 * and writes the progress parts only when the progress value changes. A claim crosses frames:
 * OnClaimTap stores the reward, raises a flow condition and sets two flags, and a later Update
 * lowers the condition and broadcasts the flight. The flow condition, not a local flag, decides
 * whether a flight is still due.
 */
#include "Game/UI/Kit/GoalPanel.h"

#include <algorithm>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/Kit/KitHelpers.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Game/UI/Kit/UiUtil.h"
#include "Game/World/RewardGoals.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Selectable.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace ZE = ZavelEngine;
using Vantix::BigInteger;
using Vantix::Str;
using ZE::Object;

namespace
{
// May be null, and Update ends early in that case; the paths that cannot work without a tracker go
// through RequiredTracker and its null check.
Ref<RewardGoalTracker> Tracker() { return RewardGoalTracker::GetInstanceOrNull(); }
Ref<RewardGoalTracker> RequiredTracker() { return Ref<RewardGoalTracker>(Vantix::CheckNotNull(Tracker().Get())); }
} // namespace

void GoalPanel::Start()
{
    // A claim button that is a button is wired here (the content cannot bind clicks).
    if (Object::OperatorBool(claimButton))
        if (Ref<ZE::UI::Button> button = claimButton->get_gameObject()->GetComponent<ZE::UI::Button>(); Object::OperatorBool(button))
            Kit::OnClick(button, this, &GoalPanel::OnClaimTap);
    Refresh();
}

void GoalPanel::Refresh()
{
    Ref<RewardGoalTracker> tracker = RequiredTracker();
    Kit::Write(titleText, tracker->GetTitle());
    Kit::Write(descriptionText, tracker->GetAltTitle());
    RefreshRewardText();
    StringRef key = tracker->GetEntryTag();
    // A null key becomes an empty string here, so the match below also tests both keys for null;
    // otherwise a missing key would match an entry whose key is empty.
    const std::string wanted = key.Get() != nullptr ? key->ToUTF8() : std::string();
    int32_t matches = 0;
    if (categoryObjects.Get() != nullptr)
        for (int32_t i = 0; i < categoryObjects->Length(); ++i)
        {
            Ref<GoalCategoryObject> entry = (*categoryObjects)[i];
            const bool match = entry->key.Get() != nullptr && key.Get() != nullptr && entry->key->ToUTF8() == wanted;
            Kit::ShowIf(entry->target, match);
            matches += match ? 1 : 0;
        }
    // Exactly one entry is expected to match. With none, every category object is hidden; with
    // several, all of them stay visible. Both cases only write an error line.
    if (matches == 0)
        LogUtil::ErrorWithContext(Str("GoalPanel"), Vantix::Format("No category object for goal key {0}; ", key));
    else if (matches > 1)
        LogUtil::ErrorWithContext(Str("GoalPanel"), Vantix::Format("Several category objects for goal key {0}; ", key));
}

// The reward kind picks both the template and the number format: 1 is cash, 0 is premium. Another
// kind logs an error and leaves the previous reward text standing.
void GoalPanel::RefreshRewardText()
{
    Ref<RewardGoalTracker> tracker = RequiredTracker();
    const int32_t kind = tracker->GetFirstRewardKind();
    const BigInteger amount = tracker->GetFirstRewardAmount();
    if (kind == 1)
        Kit::Write(rewardText, Kit::Replace(kCashRewardKey, kRewardToken, Kit::Texts()->FormatMoney(amount, 7, 2, 3)));
    else if (kind == 0)
        Kit::Write(rewardText, Kit::Replace(kPremiumRewardKey, kRewardToken, Localization::FormatBigWithFormat(amount, 0)));
    else
        GameLog::Error(Vantix::Format("Goal reward kind {0} is not shown", kind));
}

// Runs from LateUpdate, so several MarkDirty calls before it cost one Refresh. The flag is cleared
// last, so a Refresh that throws leaves it set and is tried again.
void GoalPanel::RefreshIfDirty()
{
    if (!dirty)
        return;
    Refresh();
    dirty = false;
}

void GoalPanel::Update()
{
    const int32_t owned = GameServices::Get()->GetCabbies()->GetOwnedCount();
    // Acts only when ownership flips between none and some. Going from 0 to 1 cabbies hides the
    // panel once; going from 1 to 2 changes nothing. As hasCabbies starts false, a player without
    // cabbies causes no write at first and the panel keeps the state it was loaded with.
    if ((owned > 0) != hasCabbies)
    {
        if (owned < 1)
            UiUtil::ShowCanvasGroup(panelGroup, true);
        else
            UiUtil::HideCanvasGroup(panelGroup);
        hasCabbies = owned > 0;
    }
    // Set by a claim: one whole pass is given up, including the progress update below, before the
    // flight may start.
    if (skipNextUpdate)
    {
        skipNextUpdate = false;
        return;
    }
    Ref<FlowController> flow = Kit::Flow();
    if (owned <= 0 && flow->GetCondition(claimCondition))
    {
        // Lowered before the broadcast so that one claim sends one flight; left raised, it would
        // send another on the next pass.
        flow->SetCondition(claimCondition, false);
        if (Object::OperatorBool(animator))
            animator->SetTrigger(Str(kFlightTrigger));
        RewardFlyRequest request;
        request.startPosition = rewardSource->get_transform()->get_position();
        request.amount = claimedAmount;
        request.kind = kFlightKind;
        request.specialItem = claimedPremium;
        Singleton<MessageBus>::GetInstance()->Broadcast(rewardMessage, Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(request))));
        Kit::Play(kFlightSound);
    }
    // The claim's text refresh waits behind the same skipped pass as the flight, but does not
    // depend on the flow condition.
    if (refreshPending)
    {
        refreshPending = false;
        Refresh();
    }
    Ref<RewardGoalTracker> tracker = Tracker();
    if (tracker.Get() == nullptr)
        return;
    const BigInteger progress = tracker->GetProgress();
    // shownProgress starts at -100, so a first progress of 0 already counts as a change and fills
    // the bar, the text and the button state.
    if (progress != shownProgress)
    {
        shownProgress = progress;
        // The ratio may pass the goal: 1.2 is shown as a full bar, 1.0.
        if (Object::OperatorBool(progressBar))
            progressBar->SetFillAmount(std::clamp(static_cast<float>(tracker->GetProgressRatio()), 0.0f, 1.0f));
        Kit::Write(progressText, tracker->GetProgressText(false));
        claimButton->SetInteractable(tracker->IsGoalReached());
        if (Object::OperatorBool(claimTint))
            claimTint->SetInteractable(claimButton->GetInteractable());
        // This tint gets the inverse of the button's state: it is active while the goal cannot be
        // claimed.
        if (Object::OperatorBool(claimStateTint))
            claimStateTint->SetActiveState(!claimButton->GetInteractable());
    }
    const bool complete = tracker->IsGoalReached();
    Kit::ShowIf(incompleteObject, !complete);
    Kit::ShowIf(completeObject, complete);
}

void GoalPanel::OnClaimTap()
{
    Ref<RewardGoalTracker> tracker = RequiredTracker();
    // Kind, amount and follow-ups are read before ClaimGoal, so they describe the goal being
    // claimed whatever the tracker reports afterwards.
    const int32_t kind = tracker->GetFirstRewardKind();
    const BigInteger amount = tracker->GetFirstRewardAmount();
    Ref<GoalSettings> goals = Singleton<MasterDataManager>::GetInstance()->GetData()->GetGoalSettings();
    // Decides only whether the claim sound plays; without goal settings a successful claim stays
    // silent here.
    const bool followUps = goals.Get() != nullptr && goals->HasFollowUps(tracker->GetEntryId());
    if (tracker->IsGoalReached() && tracker->ClaimGoal())
    {
        // Kept in fields because the flight request is built in a later Update, when these locals
        // are gone.
        claimedAmount = amount;
        claimedPremium = kind == 0;
        refreshPending = true;
        skipNextUpdate = true;
        Kit::Flow()->SetCondition(claimCondition, true);
        if (followUps)
            Kit::Play(kClaimSound);
        return;
    }
    // Reached when the goal is not complete or when ClaimGoal refuses; no claim state has been
    // touched then.
    Kit::Play(kFailSound);
}
} // namespace Game

VANTIX_DEFINE(Game::GoalCategoryObject, System::Object, "Assembly-CSharp.dll", "Game", "GoalCategoryObject", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::GoalPanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "GoalPanel", Vantix::kTypePublic)
{
    VANTIX_METHOD(MarkDirty);
    VANTIX_METHOD(OnClaimTap);
}
