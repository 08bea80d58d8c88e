// The home event director's late steps (special offer, prestige notice, district event) and the
// goal tracker's gates and claim messages, on engine objects with the game's own master data.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/World/RewardGoals.h"
#include "Managed/ZavelEngine/Core/Component.h"

namespace WorldDirectorTest
{
namespace
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;

class DirectorTest : public HudTest::HudFixture
{
protected:
    bool UsesContentMasterData() const override { return true; }
    void SetUp() override
    {
        HudFixture::SetUp();
        home = Component<HomeEventDirector>("home");
        flow->SetCondition(Str(HomeEventDirector::kScreenConditions[0]), true);
    }
    void TearDown() override
    {
        home = nullptr;
        HudFixture::TearDown();
    }
    Ref<PrestigeFacade> Prestige() { return GameServices::Get()->GetPrestige(); }
    void MakePrestigeAvailable() { state->runEarnings = BigInt(5000000); }
    Vantix::Root<HomeEventDirector> home;
};

TEST_F(DirectorTest, AfterTheCabbieFlowTheOfferThenThePrestigeNoticeThenTheDistrictEventGoFirst)
{
    // Cash that buys the next district, so its event is ready in every case.
    struct Case
    {
        const char* name;
        bool offerDue, prestige, secondaryFlag, tutorialsOff, atPrestigeStep, districtBusy;
        int offers, popups, districts;
        bool noticeShown, stepDone, popupFlag;
    };
    const Case cases[] = {
        {"offer due", true, true, false, false, false, false, 1, 0, 0, false, false, false},
        {"notice noted without a popup", false, true, false, false, false, false, 0, 0, 0, true, false, true},
        {"the tutorial's step shows it", false, true, true, false, true, false, 0, 0, 0, true, true, false},
        {"tutorials off: the popup", false, true, true, true, false, false, 0, 1, 0, true, false, true},
        {"tutorial elsewhere: district", false, true, true, false, false, false, 0, 0, 1, false, false, false},
        {"no prestige: district", false, false, false, false, false, false, 0, 0, 1, false, false, false},
        {"district busy: nothing", false, false, false, false, false, true, 0, 0, 0, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        state->cash = BigInt(1000000000);
        ASSERT_TRUE(GameServices::Get()->GetDistricts()->IsEventReady());
        if (c.offerDue)
            flow->SetVariableBool(Str(HomeEventDirector::kOfferDueVariable), true);
        if (c.prestige)
            MakePrestigeAvailable();
        ASSERT_EQ(Prestige()->IsAvailable(), c.prestige);
        Ref<TutorialFacade> tutorial = GameServices::Get()->GetTutorial();
        tutorial->SetSecondaryFlag(c.secondaryFlag);
        state->tutorialFlag1 = c.tutorialsOff;
        if (c.atPrestigeStep)
            state->currentTutorialStep = Str(HomeEventDirector::kPrestigeStep);
        GameServices::Get()->GetDistricts()->SetScreenFlag(c.districtBusy);

        home->Check();
        EXPECT_EQ(Fired(HomeEventDirector::kOfferTrigger), c.offers);
        EXPECT_EQ(Fired(WorldPopup::kOpenTrigger), c.popups);
        EXPECT_EQ(Fired(HomeEventDirector::kDistrictTrigger), c.districts);
        EXPECT_EQ(Prestige()->GetNoticeShown(), c.noticeShown);
        EXPECT_EQ(tutorial->IsStepCompleted(Str(HomeEventDirector::kPrestigeStep)), c.stepDone);
        EXPECT_EQ(FlagVariable(WorldPopup::kFlagVariable), c.popupFlag);
    }
}

TEST_F(DirectorTest, ThePrestigeNoticeIsShownOnceAndItsFlowGatesHoldItBack)
{
    MakePrestigeAvailable();
    state->tutorialFlag1 = true; // tutorials off: the notice is a popup
    GameServices::Get()->GetTutorial()->SetSecondaryFlag(true);
    flow->SetCondition(Str(HomeEventDirector::kPrestigeGateCondition), true);
    home->Check();
    EXPECT_EQ(Fired(WorldPopup::kOpenTrigger), 0);
    flow->SetCondition(Str(HomeEventDirector::kPrestigeGateCondition), false);
    flow->SetVariableBool(Str(HomeEventDirector::kPrestigeGateVariable), true);
    home->Check();
    EXPECT_EQ(Fired(WorldPopup::kOpenTrigger), 0);
    flow->SetVariableBool(Str(HomeEventDirector::kPrestigeGateVariable), false);
    home->Check();
    home->Check();
    EXPECT_EQ(Fired(WorldPopup::kOpenTrigger), 1) << "shown once";
    EXPECT_TRUE(Prestige()->GetNoticeShown());
}

class GoalGateTest : public DirectorTest
{
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        flow->SetVariableBool(Str(RewardGoalTracker::kNoticesAllowedVariable), true);
        goals = Component<RewardGoalTracker>("goals");
        entry = goals->Entry();
        entry->goalKind = 2; // cash
        entry->goalTarget = BigInt(100);
        state->cash = BigInt(150);
    }
    void TearDown() override
    {
        goals = nullptr;
        entry = nullptr;
        DirectorTest::TearDown();
    }
    Vantix::Root<RewardGoalTracker> goals;
    Vantix::Root<RewardCycleEntry> entry;
};

TEST_F(GoalGateTest, ASuspendedCycleAndAnUnannouncedPrestigeHoldTheNoticesBack)
{
    state->rewardNoticeFlag = true; // suspended
    goals->Update();
    EXPECT_FALSE(goals->completionShown);
    state->rewardNoticeFlag = false;
    MakePrestigeAvailable();
    goals->Update();
    EXPECT_FALSE(goals->completionShown) << "the prestige is announced first";
    Prestige()->SetNoticeShown(true);
    goals->Update();
    EXPECT_TRUE(goals->completionShown);
}

TEST_F(GoalGateTest, AClaimQueuesTheGoalsMessageCardsInOrderOnTheHomeDirector)
{
    AddText("goal.card.one", "First title");
    DictionaryRef<StringRef, ListRef<Ref<GoalMessageCard>>> table = Vantix::New<Vantix::Dictionary<StringRef, ListRef<Ref<GoalMessageCard>>>>();
    ListRef<Ref<GoalMessageCard>> cards = Vantix::New<Vantix::List<Ref<GoalMessageCard>>>();
    for (const char* title : {"goal.card.one", "goal.card.two"})
    {
        Ref<GoalMessageCard> card = Vantix::New<GoalMessageCard>();
        card->value = Str("v");
        card->titleKey = Str(title);
        card->bodyKey = Str("goal.card.body");
        cards->Add(card);
    }
    table->Set(entry->id, cards);
    Singleton<MasterDataManager>::GetInstance()->GetData()->GetRewardCycleSettings()->goalMessages = table;

    ASSERT_TRUE(goals->ClaimGoal());
    EXPECT_TRUE(FlagVariable(WorldPopup::kFlagVariable));
    ASSERT_EQ(home->messages->Count(), 2);
    Ref<HomeMessage> first = home->DequeueMessage();
    EXPECT_EQ(first->title->ToUTF8(), "v");
    EXPECT_EQ(first->text->ToUTF8(), "First title");
    EXPECT_EQ(first->value->ToUTF8(), "goal.card.body") << "a missing text shows its key";
    EXPECT_EQ(home->DequeueMessage()->text->ToUTF8(), "goal.card.two");

    // The next goal has no cards: its claim queues nothing.
    goals->Entry()->goalKind = 2;
    goals->Entry()->goalTarget = BigInt(1);
    ASSERT_TRUE(goals->ClaimGoal());
    EXPECT_EQ(home->messages->Count(), 0);
}
} // namespace
} // namespace WorldDirectorTest
