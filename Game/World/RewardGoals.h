// The reward cycle's current goal in play (RewardGoalTracker): its progress by goal kind, notices
// when the progress passes a milestone fraction and when the goal is reached (held back while
// other flows or screens are busy), the goal's texts and its claim. And the home screen's event
// director (HomeEventDirector): which of the waiting things is shown next each time it is asked.
#pragma once

#include "Game/World/WorldConstants.h"

#include "Game/Economy/GameServices.h"
#include "Game/UI/Hud/HudNames.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
// The payload of the goal notice message: kind 4 completed, kind 5 a milestone.
struct GoalNoticeData : System::Object
{
    VANTIX_OBJECT(GoalNoticeData);
    VANTIX_FIELD(StringRef, entryId);
    VANTIX_FIELD(int32_t, kind) = 0;
    VANTIX_FIELD(float, fraction) = 0.0f;
};

// Posts the goal notices on the message bus.
struct GoalNotice
{
    static constexpr const char* kMessage = "OnGoalNotice";
    static void PostCompleted(StringRef entryId);
    static void PostMilestone(StringRef entryId, float fraction);
};

struct RewardGoalTracker : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardGoalTracker);
    VANTIX_FIELD(bool, completionShown, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, lastMilestone, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(BigInt, incomeValue, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int64_t, nextIncomeRefresh, Vantix::kFieldNotSerialized) = 0;

    static constexpr const char* kGoalNoticeMessage = GoalNotice::kMessage;
    // Flow names the notice gate reads (the toast queue's readiness and the pickups' block).
    static constexpr const char* kNoticesAllowedVariable = HudNames::kToastReadyVariable;
    static constexpr const char* kPopupPendingVariable = "popupPending";
    static constexpr const char* kPickupsBlockedCondition = "pickupsBlocked";
    static constexpr const char* kPendingRewardVariable = "pendingReward";
    static constexpr const char* kOfferPendingVariable = "offerPending";
    static constexpr const char* kTransferVariableB = "transferFrom";
    static constexpr const char* kTransferVariableC = "transferTo";
    static constexpr const char* kScreenBusyCondition = "screenBusy";
    static constexpr float kRefreshInterval = 1.0f;
    // The tokens of the goal texts: target as a number, as money, as whole money; progress the
    // same three ways; the target as money and as whole money in the progress line.
    static constexpr const char* kTokens[8] = {"{target}", "{targetMoney}", "{targetWhole}", "{progress}",
                                               "{progressMoney}", "{progressWhole}", "{goalMoney}", "{goalWhole}"};

    RewardGoalTracker();
    void OnDestroy();
    void Update();
    BigInt GetProgress();
    BigInt GetTarget();
    BigInt GetCappedProgress();
    bool IsGoalReached();
    double GetProgressRatio();
    // The largest reached fraction above `last` (the entry's fractions are sorted in place); -1
    // when none.
    float GetNextMilestone(float last);
    bool CanShowNotices();
    // Claims a reached goal (rewards, next entry); false and nothing changes while it is not.
    bool ClaimGoal();
    void RefreshIncomeValue();
    static int32_t CompareMilestones(float a, float b) { return a < b ? -1 : a > b ? 1 : 0; }
    static Ref<RewardGoalTracker> GetInstanceOrNull();
    Ref<RewardCycleEntry> Entry();
    Ref<RewardCycleFacade> GetRewardCycle() { return GameServices::Get()->GetRewardCycle(); }
    // The goal's ids and texts for the screens.
    StringRef GetEntryId();
    StringRef GetEntryTag();
    // Of the entry's first reward: kind 0 premium currency, 1 cash; amount 0 and kind -1 without.
    BigInt GetFirstRewardAmount();
    int32_t GetFirstRewardKind();
    StringRef GetTitle();
    StringRef GetAltTitle();
    // The progress line: the capped progress (or the target) against the target.
    StringRef GetProgressText(bool showTargetAsProgress);

private:
    StringRef TitleOf(StringRef key);
    void ShowCompletion();
    void ShowMilestone();
};

// A message waiting for the home screen, in the message popup's order: title, the speaking
// cabbie's id, body.
struct HomeMessage : System::Object
{
    VANTIX_OBJECT(HomeMessage);
    VANTIX_FIELD(StringRef, title);
    VANTIX_FIELD(StringRef, cabbie);
    VANTIX_FIELD(StringRef, body);
};

struct HomeEventDirector : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(HomeEventDirector);
    VANTIX_FIELD(bool, rewardFlowEnabled) = true;
    VANTIX_FIELD(Ref<Vantix::Queue<Ref<HomeMessage>>>, messages, Vantix::kFieldNotSerialized);
    // The triggers no flow state took: not offered again until ForgetRefused or until a flow
    // condition changes (a guarded transition may take it then).
    VANTIX_FIELD(Ref<Vantix::HashSet<StringRef>>, refusedTriggers, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, refusedRevision, Vantix::kFieldNotSerialized) = -1;

    static constexpr const char* kBlockingVariable = "homeBlocked";
    static constexpr const char* kSecondBlockingVariable = "homeBlockedRewards";
    static constexpr const char* kScreenConditions[6] = {"homeScreen1", "homeScreen2", "homeScreen3", "homeScreen4", "homeScreen5", "homeScreen6"};
    static constexpr const char* kPendingRewardVariable = "pendingReward";
    static constexpr const char* kPendingCompanionVariable = "pendingRewardSource";
    static constexpr const char* kRewardTrigger = "ShowPendingReward";
    static constexpr const char* kCabbieTrigger = "ShowCabbies";
    static constexpr const char* kNoticeATitle = "tutorial.notice_a.title";
    static constexpr const char* kNoticeAText = "tutorial.notice_a.text";
    static constexpr const char* kNoticeBTitle = "tutorial.notice_b.title";
    static constexpr const char* kNoticeBText = "tutorial.notice_b.text";
    // The tutorial steps whose notices the home screen shows: the first (flag A) while the player
    // is to tap a passenger, the second (flag B) once the first fare is in and a district is next.
    // The notice condition holds while the current step's notice is still to be shown; the
    // tutorial's flow state then holds the third screen condition while the city is in view (no
    // tab and no screen open over it).
    static constexpr const char* kNoticeAStep = "first_ride";
    static constexpr const char* kNoticeBStep = "first_district";
    static constexpr const char* kNoticeDueCondition = "tutorialNoticeDue";

    HomeEventDirector();
    // Listens on the message bus for the cabbies the player wins.
    void Start();
    void OnDestroy();
    // The cabbie service's message: a cabbie won after the tutorial asks for the collection.
    void CabbieAcquired(Ref<System::Object> id);
    // The flow's tutorial conditions follow the tutorial: done once it is finished (its last step
    // completed, or tutorials off), also for a saved game loaded with it finished; a notice due
    // while the current step's notice has not been shown.
    static void FollowTutorial();
    static bool IsNoticeDue();
    void SetRewardFlowEnabled(bool on) { rewardFlowEnabled = on; }
    void EnqueueMessage(StringRef title, StringRef cabbie, StringRef body);
    bool HasQueuedMessage() { return messages->Count() > 0; }
    Ref<HomeMessage> DequeueMessage() { return messages->Dequeue(); }
    // True when a flow state took the cabbie trigger.
    bool TryCabbieFlow();
    // Shows the next waiting thing, if any may show now.
    void Check();
    // The flow has moved: triggers refused before are offered again.
    void ForgetRefused() { refusedTriggers->Clear(); }
    static Ref<HomeEventDirector> GetInstanceOrNull();

    // The special offer screen's flow names as the director uses them.
    static constexpr const char* kOfferDueVariable = "specialOfferDue";
    static constexpr const char* kOfferTrigger = "OpenSpecialOffer";
    // The prestige notice: its gate, its once-per-session condition, its tutorial step and texts.
    static constexpr const char* kPrestigeGateCondition = "prestigeGate";
    static constexpr const char* kPrestigeGateVariable = "prestigeGateOn";
    static constexpr const char* kPrestigeNoticeCondition = "prestigeNoticeShown";
    static constexpr const char* kPrestigeStep = "prestige";
    static constexpr const char* kPrestigeNoticeId = "prestige_notice";
    static constexpr const char* kPrestigeTitle = "prestige.notice.title";
    static constexpr const char* kPrestigeText = "prestige.notice.text";
    // The narrator tells the prestige notice.
    static constexpr const char* kPrestigeValue = "none";
    static constexpr const char* kNoticeSound = WorldSounds::kGoalNotice;
    static constexpr const char* kDistrictTrigger = "ShowDistrictEvent";
    // The flow conditions of the states that take the triggers (tabs and screens machines). The
    // screens they open end neither a pending reward nor an affordable district, so each opens
    // once a session; the district list not before the tutorial is done (the flow's kept
    // condition, which FollowTutorial keeps: a new game owns no district, so the first is
    // affordable from its first frame); the cabbie collection once for each cabbie won after the
    // tutorial (owning a cabbie is the normal case: without a request it would open at every
    // check).
    static constexpr const char* kTutorialDoneCondition = "tutorialDone";
    static constexpr const char* kRewardShownCondition = "pendingRewardShown";
    static constexpr const char* kDistrictEventShownCondition = "districtEventShown";
    static constexpr const char* kCabbieFlowRequestCondition = "cabbieFlowRequested";

private:
    // Offers the trigger to the flow (quietly: this game's flow may take none of them) unless it
    // was refused before; true when a flow state took it.
    bool Offer(const char* trigger, bool quiet);
    static bool IsOfferDue();
    // True when the check ends here.
    bool TryPrestigeNotice();
};
} // namespace Game
