/*
 * Follows the player's progress towards the current reward cycle goal and decides which notice,
 * popup or flow trigger may appear next. RewardGoalTracker compares progress with the entry's
 * target in Update and broadcasts completion and milestone notices when the flow leaves room for
 * them. Claiming a reached goal queues that goal's message cards on HomeEventDirector, then claims
 * the entry and resets the notice state. The director's Check works through its candidates in
 * order of priority, and Offer remembers refused triggers until the flow's conditions change. Both
 * classes meet in the flow's variables and conditions, which they read afresh.
 */
#include "Game/World/RewardGoals.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/Money.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/UI/Popups/MessagePopup.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Managed/ZavelEngine/Math/Mathf.h"

namespace Game
{
namespace
{
Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }
StringRef S(const char* text) { return Vantix::Str(text); }
} // namespace

// ---- RewardGoalTracker -----------------------------------------------------------------------
RewardGoalTracker::RewardGoalTracker() { ComponentSingleton<RewardGoalTracker>::Construct(this); }
Ref<RewardGoalTracker> RewardGoalTracker::GetInstanceOrNull() { return ComponentSingleton<RewardGoalTracker>::GetInstanceOrNull(); }

void RewardGoalTracker::OnDestroy()
{
    // Clears the registration only if it belongs to this object; otherwise destroying a duplicate
    // would unregister the tracker still in use.
    if (ComponentSingleton<RewardGoalTracker>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<RewardGoalTracker>::ClearInstance();
}

// Looked up on each use and never stored, so the getters below follow the cycle as soon as its
// current entry changes.
Ref<RewardCycleEntry> RewardGoalTracker::Entry() { return GameServices::Get()->GetRewardCycle()->GetCurrentEntry(); }

// The income value comes from RefreshIncomeValue, so for kind 7 the progress can lag behind the
// real income by up to one refresh interval.
BigInt RewardGoalTracker::GetProgress()
{
    const int32_t kind = Entry()->goalKind;
    // Kind 7 (income) is the value cached once a second; the others are read now.
    if (kind == 7)
        return incomeValue;
    return GameServices::Get()->GetRewardCycle()->service->GetGoalValue(kind);
}

BigInt RewardGoalTracker::GetTarget() { return Entry()->goalTarget; }

// The smaller of progress and target, for display: 130 of 100 reads as 100, and 40 of 100 stays
// 40.
BigInt RewardGoalTracker::GetCappedProgress()
{
    const BigInt progress = GetProgress(), target = GetTarget();
    return progress < target ? progress : target;
}

bool RewardGoalTracker::IsGoalReached() { return GetProgress() >= GetTarget(); }

// Amounts past the double range still give their quotient (a plain division of two infinities
// would not); a zero target gives +infinity.
double RewardGoalTracker::GetProgressRatio() { return Money::Ratio(GetProgress(), GetTarget()); }

float RewardGoalTracker::GetNextMilestone(float last)
{
    Vantix::ArrayRef<float> fractions = Entry()->milestoneFractions;
    if (fractions.Get() == nullptr || fractions->Length() == 0)
        return -1.0f;
    const double ratio = GetProgressRatio();
    // Sorts the entry's own array in place. The loop below relies on ascending order, since each
    // match overwrites the one before and the last must be the largest.
    std::sort(fractions->Data(), fractions->Data() + fractions->Length(), [](float a, float b) { return CompareMilestones(a, b) < 0; });
    float result = -1.0f;
    for (int32_t i = 0; i < fractions->Length(); ++i)
    {
        const float f = (*fractions)[i];
        // The approximate test lets a ratio that rounding left a hair under the fraction still
        // count as having reached it.
        if (f > last && (ratio >= f || ZavelEngine::Mathf::Approximately(static_cast<float>(ratio), f)))
            result = f;
    }
    return result;
}

// The gate for both kinds of notice: a single failing test holds them back. It changes nothing, so
// it can be asked every frame until the way is clear.
bool RewardGoalTracker::CanShowNotices()
{
    Ref<FlowController> flow = Flow();
    if (flow->HasTransitioned())
        return false;
    // A missing variable counts as not allowed. The existence test comes first, here and below, so
    // that a value is read only from a variable that is there.
    if (!flow->HasVariable(S(kNoticesAllowedVariable)) || !flow->GetVariableBool(S(kNoticesAllowedVariable)))
        return false;
    // The mere presence of this variable blocks, whatever its value; the pending reward further
    // down blocks only when it is above zero.
    if (flow->HasVariable(S(kPopupPendingVariable)))
        return false;
    if (flow->GetCondition(S(kPickupsBlockedCondition)))
        return false;
    if (flow->HasVariable(S(kPendingRewardVariable)) && flow->GetVariableBigInt(S(kPendingRewardVariable)) > BigInt(0))
        return false;
    if (flow->HasVariable(S(kOfferPendingVariable)))
        return false;
    // Both variables have to be present to block; one alone does not.
    if (flow->HasVariable(S(kTransferVariableB)) && flow->HasVariable(S(kTransferVariableC)))
        return false;
    if (flow->GetCondition(S(kScreenBusyCondition)))
        return false;
    // An available prestige is announced first.
    Ref<PrestigeFacade> prestige = GameServices::Get()->GetPrestige();
    if (prestige->IsAvailable() && !prestige->GetSavedFlag())
        return false;
    return !MessagePopup::IsOpen();
}

namespace
{
// Kind 4 marks a completed goal and kind 5 a milestone. The fraction has a meaning for milestones
// only; completion sends 0.
void PostNotice(StringRef entryId, int32_t kind, float fraction)
{
    Ref<GoalNoticeData> notice = Vantix::New<GoalNoticeData>();
    notice->entryId = entryId;
    notice->kind = kind;
    notice->fraction = fraction;
    Singleton<MessageBus>::GetInstance()->Broadcast(S(GoalNotice::kMessage), notice);
}
} // namespace

void GoalNotice::PostCompleted(StringRef entryId) { PostNotice(entryId, 4, 0.0f); }
void GoalNotice::PostMilestone(StringRef entryId, float fraction) { PostNotice(entryId, 5, fraction); }

void RewardGoalTracker::ShowCompletion()
{
    if (!CanShowNotices())
        return;
    GoalNotice::PostCompleted(Entry()->id);
    // Set only after the notice went out. While the gate is closed the flag stays false and Update
    // tries again; once set, it silences completion and milestones until ClaimGoal clears it.
    completionShown = true;
}

void RewardGoalTracker::ShowMilestone()
{
    const float next = GetNextMilestone(lastMilestone);
    if (!CanShowNotices())
        return;
    GoalNotice::PostMilestone(Entry()->id, next);
    // Also moves past lower milestones that were skipped. When the gate is closed this line is not
    // reached, so the same or a higher milestone is posted later.
    lastMilestone = next;
}

void RewardGoalTracker::Update()
{
    if (!GetRewardCycle()->IsSuspended() && !completionShown)
    {
        // Completion takes precedence: once the goal is reached, a milestone still outstanding is
        // no longer announced.
        if (IsGoalReached())
            ShowCompletion();
        else if (GetNextMilestone(lastMilestone) != -1.0f)
            ShowMilestone();
    }
    // Outside the condition, so the cached income stays current while the cycle is suspended or
    // after completion was shown. It runs after the checks, which therefore see the value of an
    // earlier refresh.
    RefreshIncomeValue();
}

void RewardGoalTracker::RefreshIncomeValue()
{
    // The time is compared in milliseconds: a refresh at 5,000 with an interval of one second sets
    // the next to 6,000, and calls up to 5,999 return early.
    const int64_t now = GameClock::NowMilliseconds();
    if (now < nextIncomeRefresh)
        return;
    Ref<GameServices> root = GameServices::Get();
    const double value = root->GetBoosts()->GetEntryIncomeMultiplier(root->GetCurrentLocationId(), now, false, 1.0, 0.0);
    // Infinity and NaN have no integer form, so they are stored as zero progress instead of being
    // converted.
    incomeValue = std::isfinite(value) ? BigInt::FromDouble(value) : BigInt(0);
    nextIncomeRefresh = now + static_cast<int64_t>(kRefreshInterval * 1000.0f);
}

StringRef RewardGoalTracker::GetEntryId() { return Entry()->id; }
StringRef RewardGoalTracker::GetEntryTag() { return Entry()->fifthText; }
StringRef RewardGoalTracker::GetTitle() { return TitleOf(Entry()->titleKey); }
StringRef RewardGoalTracker::GetAltTitle() { return TitleOf(Entry()->secondTitleKey); }

BigInt RewardGoalTracker::GetFirstRewardAmount()
{
    Vantix::ListRef<Ref<RewardCycleItem>> items = Entry()->items;
    // An absent or empty item list gives 0 here and -1 for the kind, so a caller can tell "no
    // reward" from a kind numbered 0.
    return items.Get() != nullptr && items->Count() > 0 ? BigInt(items->Get(0)->amount) : BigInt(0);
}

int32_t RewardGoalTracker::GetFirstRewardKind()
{
    Vantix::ListRef<Ref<RewardCycleItem>> items = Entry()->items;
    return items.Get() != nullptr && items->Count() > 0 ? items->Get(0)->kind : -1;
}

// Fills a title text with the goal's target in three spellings, a plain number and two money
// formats, so the text's tokens decide which one is seen.
StringRef RewardGoalTracker::TitleOf(StringRef key)
{
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    const BigInt target = GetTarget();
    // Tokens sit at even indices, each followed by its value; the length must be twice the number
    // of pairs.
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(6);
    (*pairs)[0] = S(kTokens[0]);
    (*pairs)[1] = Localization::FormatBigWithFormat(target, 0);
    (*pairs)[2] = S(kTokens[1]);
    (*pairs)[3] = texts->FormatMoney(target, 7, 2, 3);
    (*pairs)[4] = S(kTokens[2]);
    (*pairs)[5] = texts->FormatMoney(target, 7, 2, 0);
    return texts->GetWithReplacements(key, pairs);
}

// With the flag set, the target stands in for the progress, so a target of 100 reads as 100 out of
// 100 whatever has been earned. Three of the five pairs carry the progress and two the target.
StringRef RewardGoalTracker::GetProgressText(bool showTargetAsProgress)
{
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    const BigInt target = GetTarget();
    const BigInt value = showTargetAsProgress ? target : GetCappedProgress();
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(10);
    (*pairs)[0] = S(kTokens[3]);
    (*pairs)[1] = Localization::FormatBigWithFormat(value, 0);
    (*pairs)[2] = S(kTokens[4]);
    (*pairs)[3] = texts->FormatMoney(value, 7, 2, 3);
    (*pairs)[4] = S(kTokens[5]);
    (*pairs)[5] = texts->FormatMoney(value, 7, 2, 0);
    (*pairs)[6] = S(kTokens[6]);
    (*pairs)[7] = texts->FormatMoney(target, 7, 2, 3);
    (*pairs)[8] = S(kTokens[7]);
    (*pairs)[9] = texts->FormatMoney(target, 7, 2, 0);
    return texts->GetWithReplacements(Entry()->progressTextKey, pairs);
}

// Returns false and changes nothing while the goal is not reached. Otherwise the order matters:
// the messages are looked up by the current entry's id, so they have to be queued before that
// entry is claimed.
bool RewardGoalTracker::ClaimGoal()
{
    if (!IsGoalReached())
        return false;
    Vantix::DictionaryRef<StringRef, Vantix::ListRef<Ref<GoalMessageCard>>> messages =
        Singleton<MasterDataManager>::GetInstance()->GetData()->GetGoalMessages();
    Vantix::ListRef<Ref<GoalMessageCard>> cards;
    if (messages.Get() != nullptr && messages->TryGetValue(Entry()->id, cards) && cards.Get() != nullptr && cards->Count() > 0)
    {
        MessagePopup::MarkFlag();
        Ref<HomeEventDirector> home = HomeEventDirector::GetInstanceOrNull();
        Ref<Localization> texts = Singleton<Localization>::GetInstance();
        // A missing director costs the player the messages but not the reward: the error is logged
        // and the claim below goes ahead.
        if (!ZavelEngine::Object::OperatorBool(home))
            GameLog::Error(Vantix::Format("No home event director to show the messages of goal {0}", Entry()->id));
        else
            for (Ref<GoalMessageCard> card : *cards)
                // The card's unlocalised text is the id of the cabbie who tells it.
                home->EnqueueMessage(texts->Get(card->titleKey), card->value, texts->Get(card->bodyKey));
    }
    GameServices::Get()->GetRewardCycle()->ClaimCurrent();
    // Both values belong to the goal just claimed; left as they were, they would suppress the
    // notices of the next one.
    completionShown = false;
    lastMilestone = 0.0f;
    return true;
}

// ---- HomeEventDirector -----------------------------------------------------------------------
static_assert(std::string_view(HomeEventDirector::kTutorialDoneCondition) == FlowController::kKeptCondition);

HomeEventDirector::HomeEventDirector()
    : messages(Vantix::New<Vantix::Queue<Ref<HomeMessage>>>()), refusedTriggers(Vantix::New<Vantix::HashSet<StringRef>>())
{
    ComponentSingleton<HomeEventDirector>::Construct(this);
}

Ref<HomeEventDirector> HomeEventDirector::GetInstanceOrNull() { return ComponentSingleton<HomeEventDirector>::GetInstanceOrNull(); }

void HomeEventDirector::Start()
{
    // Tests for the bus first, so a scene without one starts normally and the director simply does
    // not listen.
    if (Singleton<MessageBus>::HasInstance())
        Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
}

// Only records the request as a flow condition. TryCabbieFlow acts on it later, when Check finds a
// suitable screen.
void HomeEventDirector::CabbieAcquired(Ref<System::Object>)
{
    // While the tutorial runs its steps lead the player; a request then would wait for its end.
    if (!GameServices::Get()->GetTutorial()->IsFinished())
        return;
    Flow()->SetCondition(S(kCabbieFlowRequestCondition), true);
}

// Copies the tutorial's state into two flow conditions. Check calls it before its early returns,
// so the conditions stay up to date even while a transition or popup blocks everything else.
void HomeEventDirector::FollowTutorial()
{
    if (!Singleton<GameServices>::HasInstance())
        return;
    Flow()->SetCondition(S(kTutorialDoneCondition), GameServices::Get()->GetTutorial()->IsFinished());
    Flow()->SetCondition(S(kNoticeDueCondition), IsNoticeDue());
}

// Notice A is due at its step until flag 2 is set; notice B is due at its step once flag 2 is set
// and flag 3 is not. Check sets those flags as it shows the notices, which ends their being due.
bool HomeEventDirector::IsNoticeDue()
{
    Ref<GameServices> root = GameServices::Get();
    Ref<TutorialFacade> tutorial = root->GetTutorial();
    if (tutorial->IsFinished())
        return false; // also with tutorials off
    const StringRef step = tutorial->GetCurrentStep();
    if (System::String::Equals(step.Get(), S(kNoticeAStep).Get()))
        return !tutorial->GetFlag2();
    // The second follows the first: a game saved past the first step without it shows neither.
    return System::String::Equals(step.Get(), S(kNoticeBStep).Get()) && tutorial->GetFlag2() && !tutorial->GetFlag3();
}

void HomeEventDirector::OnDestroy()
{
    if (ComponentSingleton<HomeEventDirector>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<HomeEventDirector>::ClearInstance();
}

// Messages wait in arrival order and Check shows at most one per call, so the cards of one goal
// appear one after another.
void HomeEventDirector::EnqueueMessage(StringRef title, StringRef cabbie, StringRef body)
{
    Ref<HomeMessage> m = Vantix::New<HomeMessage>();
    m->title = title;
    m->cabbie = cabbie;
    m->body = body;
    messages->Enqueue(m);
}

// Returns true only when the flow took the trigger. A trigger refused at revision 12 is not sent
// again while the revision stays 12; at 13 the whole set is cleared and each trigger gets another
// try.
bool HomeEventDirector::Offer(const char* trigger, bool quiet)
{
    const StringRef name = S(trigger);
    const int32_t revision = Flow()->ConditionRevision();
    if (revision != refusedRevision)
    {
        refusedTriggers->Clear();
        refusedRevision = revision;
    }
    if (refusedTriggers->Contains(name))
        return false;
    if (Flow()->TriggerTransition(name, quiet))
        return true;
    refusedTriggers->Add(name);
    return false;
}

bool HomeEventDirector::TryCabbieFlow()
{
    Ref<CabbieFacade> cabbies = GameServices::Get()->GetCabbies();
    if (cabbies.Get() == nullptr || cabbies->GetOwnedCount() < 1)
        return false;
    // Only a request opens the collection: offered without one, no state would take the trigger
    // and its refusal would be logged again after every change of the flow.
    if (!Flow()->GetCondition(S(kCabbieFlowRequestCondition)))
        return false;
    // Owning a cabbie is the normal case: only a flow that takes the trigger ends the check, or
    // nothing after it would ever be shown.
    return Offer(kCabbieTrigger, true);
}

void HomeEventDirector::Check()
{
    FollowTutorial();
    Ref<FlowController> flow = Flow();
    // While the flow is moving, blocked or covered by a popup, nothing is dequeued or offered, so
    // waiting messages keep for a later check.
    if (flow->HasTransitioned() || flow->HasVariable(S(kBlockingVariable)) || MessagePopup::IsOpen())
        return;
    bool screens[6];
    for (int32_t i = 0; i < 6; ++i)
        screens[i] = flow->GetCondition(S(kScreenConditions[i]));
    // The sixth screen condition is left out on purpose of this test: with it alone, a queued
    // message and the cabbie flow are possible, but none of the later steps.
    const bool any = screens[0] || screens[1] || screens[2] || screens[3] || screens[4];
    if ((any || screens[5]) && HasQueuedMessage())
    {
        Ref<HomeMessage> m = DequeueMessage();
        MessagePopup::Show(m->title, m->cabbie, m->body);
    }
    if (!any)
    {
        if (screens[5])
            TryCabbieFlow();
        return;
    }
    // A variable that exists but holds zero is not pending, so the check moves on to the tutorial
    // notices.
    const bool pending = flow->HasVariable(S(kPendingRewardVariable)) && flow->GetVariableBigInt(S(kPendingRewardVariable)) > BigInt(0);
    if (flow->HasVariable(S(kSecondBlockingVariable)))
        return;
    if (pending)
    {
        // One thing at a time: a reward a state took ends the check, or the steps below would
        // open a second screen over it in the same check.
        if (rewardFlowEnabled)
        {
            // A refused reward trigger does not end the check; the cabbie flow, offer and later
            // steps still get their turn.
            if (Offer(kRewardTrigger, true))
                return;
        }
        else
        {
            // With the reward flow disabled, the pending amount and its companion, if present, are
            // taken without using the results, and the check stops there.
            flow->TakeVariableBigInt(S(kPendingRewardVariable));
            if (flow->HasVariable(S(kPendingCompanionVariable)))
                flow->TakeVariableBigInt(S(kPendingCompanionVariable));
            return;
        }
    }
    else if (screens[2])
    {
        Ref<GameServices> root = GameServices::Get();
        Ref<TutorialFacade> tutorial = root->GetTutorial();
        Ref<Localization> texts = Singleton<Localization>::GetInstance();
        // The two branches exclude each other, so one check shows at most one notice. Notice A
        // sets flag 2, which makes notice B the candidate for a later check; after flag 3 neither
        // branch applies.
        if (tutorial->GetFlag2() && !tutorial->GetFlag3())
        {
            MessagePopup::ShowWithDefaultCabbie(texts->Get(S(kNoticeBTitle)), texts->Get(S(kNoticeBText)));
            tutorial->SetFlag3(true);
            root->MarkDirty();
        }
        else if (!tutorial->GetFlag2())
        {
            MessagePopup::MarkFlag();
            MessagePopup::ShowWithDefaultCabbie(texts->Get(S(kNoticeATitle)), texts->Get(S(kNoticeAText)));
            tutorial->SetFlag2(true);
            root->MarkDirty();
        }
    }
    if (TryCabbieFlow())
        return;
    if (IsOfferDue())
    {
        // The result is ignored: a due offer ends the check even when the flow refuses the
        // trigger, so the prestige notice and the district event wait until the offer is no longer
        // due.
        Offer(kOfferTrigger, true);
        return;
    }
    if (TryPrestigeNotice())
        return;
    Ref<DistrictFacade> districts = GameServices::Get()->GetDistricts();
    // Last in the order, reached only when nothing above ended the check. A busy district facade
    // or an event that is not ready offers nothing.
    if (districts.Get() != nullptr && !districts->IsBusy() && districts->IsEventReady())
        Offer(kDistrictTrigger, true);
}

bool HomeEventDirector::IsOfferDue()
{
    Ref<FlowController> flow = Flow();
    return flow->HasVariable(S(kOfferDueVariable)) && flow->GetVariableBool(S(kOfferDueVariable));
}

// Returns true when it has dealt with the notice, which ends the check. On each path that sets the
// shown flag, MarkDirty follows, so the change is flagged along with the game state.
bool HomeEventDirector::TryPrestigeNotice()
{
    Ref<GameServices> root = GameServices::Get();
    Ref<PrestigeFacade> prestige = root->GetPrestige();
    Ref<FlowController> flow = Flow();
    if (prestige.Get() == nullptr || flow->GetCondition(S(kPrestigeGateCondition)))
        return false;
    if (flow->HasVariable(S(kPrestigeGateVariable)) && flow->GetVariableBool(S(kPrestigeGateVariable)))
        return false;
    if (prestige->GetNoticeShown() || !prestige->IsAvailable() || flow->GetCondition(S(kPrestigeNoticeCondition)))
        return false;
    Ref<TutorialFacade> tutorial = root->GetTutorial();
    const bool tutorialOff = root->GetTutorialFlag1();
    // A scene without the audio component plays nothing.
    Ref<SoundEffects> sound = ZavelEngine::Object::FindObjectOfType<SoundEffects>();
    if (tutorial->GetSecondaryFlag() && !TutorialFacade::IsKeyStepCompleted())
    {
        const StringRef current = tutorial->GetCurrentStep();
        const bool atPrestigeStep = System::String::Equals(current.Get(), S(kPrestigeStep).Get());
        // With tutorials on, the notice waits for its own step. It returns before the shown flag
        // is set, so a later check can still bring it up.
        if (!atPrestigeStep && !tutorialOff)
            return false;
        prestige->SetNoticeShown(true);
        // Reached with tutorials off, or at the prestige step. With tutorials on and the step
        // still open, completing it replaces the sound and popup below.
        if (!tutorialOff && !tutorial->IsStepCompleted(S(kPrestigeStep)))
        {
            // The tutorial's own step shows the notice.
            tutorial->CompleteStep(S(kPrestigeStep), false);
            root->MarkDirty();
            return true;
        }
        if (ZavelEngine::Object::OperatorBool(sound))
            sound->Play(S(kNoticeSound), -1.0f);
        Ref<Localization> texts = Singleton<Localization>::GetInstance();
        MessagePopup::MarkFlag();
        MessagePopup::Show(texts->Get(S(kPrestigeTitle)), S(kPrestigeValue), texts->Get(S(kPrestigeText)));
        root->MarkDirty();
        return true;
    }
    // An id already marked in the tutorial ends here with the shown flag untouched, and Check goes
    // on to the district event.
    if (tutorial->IsMarked(S(kPrestigeNoticeId)))
        return false;
    prestige->SetNoticeShown(true);
    root->MarkDirty();
    if (ZavelEngine::Object::OperatorBool(sound))
        sound->Play(S(kNoticeSound), -1.0f);
    MessagePopup::MarkFlag();
    return true;
}
} // namespace Game

VANTIX_DEFINE(Game::GoalNoticeData, System::Object, "Assembly-CSharp.dll", "Game", "GoalNoticeData", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardGoalTracker, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardGoalTracker", Vantix::kTypePublic)
{
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnDestroy);
}
VANTIX_DEFINE(Game::HomeMessage, System::Object, "Assembly-CSharp.dll", "Game", "HomeMessage", Vantix::kTypePublic) {}
// Start gives the message bus only the game object, not a pointer to CabbieAcquired, which is why
// the handler is listed by name beside Start and OnDestroy.
VANTIX_DEFINE(Game::HomeEventDirector, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "HomeEventDirector", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(OnDestroy);
    VANTIX_METHOD(CabbieAcquired);
}
