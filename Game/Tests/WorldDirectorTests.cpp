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
#include "Game/UI/Popups/MessagePopup.h"
#include "Game/World/RewardGoals.h"
#include "Managed/ZavelEngine/Core/Component.h"

namespace WorldDirectorTest
{
namespace
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;

// Each test puts the game state in place, calls the director's Check() by hand and reads what it
// did from the outside: triggers logged as refused, triggers fired, and the variables left in the
// flow. No flow state here takes the offer or district trigger, so a refusal in the log is the
// proof that the director got as far as that step. GoalGateTest builds on this with a goal
// tracker, whose claims queue messages that the same Check() then hands to the popup.
class DirectorTest : public HudTest::HudFixture
{
protected:
    bool UsesContentMasterData() const override { return true; }
    void SetUp() override
    {
        HudFixture::SetUp();
        home = Component<HomeEventDirector>("home");
        // Check() runs against this screen unless a test switches to another one, as the tutorial
        // notices test does.
        flow->SetCondition(Str(HomeEventDirector::kScreenConditions[0]), true);
    }
    void TearDown() override
    {
        // Released before the base fixture takes down what the component was built on, the reverse
        // of SetUp.
        home = nullptr;
        HudFixture::TearDown();
    }
    // Looked up on every call, so it stays right after the table test has rebuilt the fixture.
    Ref<PrestigeFacade> Prestige() { return GameServices::Get()->GetPrestige(); }
    // How often the director offered a trigger no flow state took.
    int Offered(const char* trigger) { return m_Log.Count(std::string("No flow state took the offered trigger ") + trigger); }
    std::string PopupText(const char* variable)
    {
        // The marker keeps a variable that was never set, or was already taken, apart from one
        // that holds an empty text.
        return flow->HasVariable(Str(variable)) ? flow->GetVariable(Str(variable)).As<System::String>()->ToUTF8() : "(none)";
    }
    void MakePrestigeAvailable() { state->runEarnings = BigInt(150000000); }
    Vantix::Root<HomeEventDirector> home;
};

// Every row is one Check() on a fresh fixture, and at most one of the three counts is 1: a step
// that acts ends the check, so the later steps stay silent.
TEST_F(DirectorTest, AfterTheCabbieFlowTheOfferThenThePrestigeNoticeThenTheDistrictEventGoFirst)
{
    // Cash that buys the next district, so its event is ready in every case.
    struct Case
    {
        const char* name;
        // The inputs, applied before the check; the two lines after this hold what is expected of
        // it.
        bool offerDue, prestige, secondaryFlag, tutorialsOff, atPrestigeStep, districtBusy;
        int offers, popups, districts;
        bool noticeShown, stepDone, popupFlag;
    };
    // Rows two and five show the secondary flag's part. With it off, an available prestige is
    // marked as shown without a popup and the check stops there. With it on, tutorials running and
    // another step current, the notice stays pending and the district trigger is offered instead.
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
        // The framework has already run SetUp for the first row and will run TearDown after the
        // last, so this order keeps the calls paired. Rows five and six both expect one district
        // offer, which needs the log and the remembered refusals to start empty.
        TearDown();
        SetUp();
        state->cash = BigInt(1000000000);
        // Without this, a row expecting no district offer could pass just because the event was
        // not ready.
        ASSERT_TRUE(GameServices::Get()->GetDistricts()->IsEventReady());
        if (c.offerDue)
            flow->SetVariableBool(Str(HomeEventDirector::kOfferDueVariable), true);
        if (c.prestige)
            MakePrestigeAvailable();
        // Also checks the rows without prestige: a fresh state must not have it available already.
        ASSERT_EQ(Prestige()->IsAvailable(), c.prestige);
        Ref<TutorialFacade> tutorial = GameServices::Get()->GetTutorial();
        tutorial->SetSecondaryFlag(c.secondaryFlag);
        state->tutorialFlag1 = c.tutorialsOff;
        if (c.atPrestigeStep)
            state->currentTutorialStep = Str(HomeEventDirector::kPrestigeStep);
        // Set after the readiness check above, so in the last row only this flag accounts for the
        // silence.
        GameServices::Get()->GetDistricts()->SetScreenFlag(c.districtBusy);

        home->Check();
        EXPECT_EQ(Offered(HomeEventDirector::kOfferTrigger), c.offers);
        EXPECT_EQ(Fired(MessagePopup::kOpenTrigger), c.popups);
        EXPECT_EQ(Offered(HomeEventDirector::kDistrictTrigger), c.districts);
        EXPECT_EQ(Prestige()->GetNoticeShown(), c.noticeShown);
        EXPECT_EQ(tutorial->IsStepCompleted(Str(HomeEventDirector::kPrestigeStep)), c.stepDone);
        EXPECT_EQ(FlagVariable(MessagePopup::kFlagVariable), c.popupFlag);
    }
}

// The two gates are tried one at a time with the prestige available throughout. A held-back check
// must not mark the notice as shown, or the third check would have nothing to open.
TEST_F(DirectorTest, ThePrestigeNoticeIsShownOnceAndItsFlowGatesHoldItBack)
{
    MakePrestigeAvailable();
    state->tutorialFlag1 = true; // tutorials off: the notice is a popup
    GameServices::Get()->GetTutorial()->SetSecondaryFlag(true);
    flow->SetCondition(Str(HomeEventDirector::kPrestigeGateCondition), true);
    home->Check();
    EXPECT_EQ(Fired(MessagePopup::kOpenTrigger), 0);
    // Cleared first, so that the next check is held back by the variable alone.
    flow->SetCondition(Str(HomeEventDirector::kPrestigeGateCondition), false);
    flow->SetVariableBool(Str(HomeEventDirector::kPrestigeGateVariable), true);
    home->Check();
    EXPECT_EQ(Fired(MessagePopup::kOpenTrigger), 0);
    flow->SetVariableBool(Str(HomeEventDirector::kPrestigeGateVariable), false);
    home->Check();
    // The second check in a row finds the notice already shown and opens nothing.
    home->Check();
    EXPECT_EQ(Fired(MessagePopup::kOpenTrigger), 1) << "shown once";
    EXPECT_TRUE(Prestige()->GetNoticeShown());
}

TEST_F(DirectorTest, AnOwnedCabbieNoFlowTakesEndsNoCheckAndARefusedTriggerIsOfferedOnceUntilForgotten)
{
    state->cash = BigInt(1000000000);
    // One card makes the cabbie owned, so the false from TryCabbieFlow below cannot be put down to
    // an empty collection.
    GameServices::Get()->GetCabbies()->AddCards(Str(MessagePopup::kDefaultCabbieId), 1);
    ASSERT_GE(GameServices::Get()->GetCabbies()->GetOwnedCount(), 1);
    ASSERT_TRUE(GameServices::Get()->GetDistricts()->IsEventReady());
    EXPECT_FALSE(home->TryCabbieFlow()) << "no flow state takes it";
    home->Check();
    EXPECT_EQ(Offered(HomeEventDirector::kDistrictTrigger), 1) << "the check went on past the cabbie flow";
    home->Check();
    EXPECT_EQ(Offered(HomeEventDirector::kDistrictTrigger), 1) << "refused: not offered every check";
    home->ForgetRefused();
    // The set must be empty here, because the entry found after the next check is the only sign of
    // a new offer; the log count stays at 1.
    ASSERT_FALSE(home->refusedTriggers->Contains(Str(HomeEventDirector::kDistrictTrigger)));
    home->Check();
    EXPECT_TRUE(home->refusedTriggers->Contains(Str(HomeEventDirector::kDistrictTrigger))) << "offered again and refused";
    EXPECT_EQ(Offered(HomeEventDirector::kDistrictTrigger), 1) << "the flow tells a refusal in the same states once";
}

TEST_F(DirectorTest, TutorialNoticesOpenTheMessagePopupWithTheDefaultCabbieAOnceThenB)
{
    AddText(HomeEventDirector::kNoticeATitle, "Notice A");
    AddText(HomeEventDirector::kNoticeAText, "Text A");
    AddText(HomeEventDirector::kNoticeBTitle, "Notice B");
    AddText(HomeEventDirector::kNoticeBText, "Text B");
    flow->SetCondition(Str(HomeEventDirector::kScreenConditions[0]), false);
    flow->SetCondition(Str(HomeEventDirector::kScreenConditions[2]), true);
    Ref<TutorialFacade> tutorial = GameServices::Get()->GetTutorial();
    const struct
    {
        const char* title;
        const char* body;
        const char* cabbie;
        // A running total, not a count per check: the third check opens nothing, so it stays at 2.
        int opened;
    } steps[] = {{"Notice A", "Text A", MessagePopup::kDefaultCabbieId, 1},
                 {"Notice B", "Text B", MessagePopup::kDefaultCabbieId, 2},
                 {"(none)", "(none)", "(none)", 2}};
    // Each pass ends by removing the three variables, as an opened popup would. Otherwise the
    // third pass would still read notice B's texts instead of "(none)".
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.title);
        home->Check();
        EXPECT_EQ(Fired(MessagePopup::kOpenTrigger), step.opened);
        EXPECT_EQ(PopupText(MessagePopup::kTitleVariable), step.title);
        EXPECT_EQ(PopupText(MessagePopup::kBodyVariable), step.body);
        EXPECT_EQ(PopupText(MessagePopup::kCabbieVariable), step.cabbie);
        // The popup took its texts.
        for (const char* variable : {MessagePopup::kTitleVariable, MessagePopup::kBodyVariable, MessagePopup::kCabbieVariable})
            if (flow->HasVariable(Str(variable)))
                flow->TakeVariable(Str(variable));
    }
    EXPECT_TRUE(tutorial->GetFlag2());
    EXPECT_TRUE(tutorial->GetFlag3());
}

// Starts with a goal that is already met, cash 150 against a target of 100, so the first Update()
// would show its completion unless a gate holds it back.
class GoalGateTest : public DirectorTest
{
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        // Opened here so that a test's own gate is the only thing in the way.
        flow->SetVariableBool(Str(RewardGoalTracker::kNoticesAllowedVariable), true);
        goals = Component<RewardGoalTracker>("goals");
        // The tracker's live entry, changed in place; after a claim the tracker has moved on and
        // Entry() must be asked again.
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
    // Stands in for the director's announcement, since no Check() runs in this test.
    Prestige()->SetNoticeShown(true);
    goals->Update();
    EXPECT_TRUE(goals->completionShown);
}

TEST_F(GoalGateTest, AClaimQueuesTheGoalsMessageCardsInOrderOnTheHomeDirector)
{
    // The only key of the three given a text, so one test covers both the localised title and the
    // fallback to the key.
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
    // Replaces the whole table, so no other goal has cards; the last part of the test depends on
    // that.
    Singleton<MasterDataManager>::GetInstance()->GetData()->GetRewardCycleSettings()->goalMessages = table;

    // The claim goes through without an Update() first, as the goal is met from the start.
    ASSERT_TRUE(goals->ClaimGoal());
    EXPECT_TRUE(FlagVariable(MessagePopup::kFlagVariable));
    ASSERT_EQ(home->messages->Count(), 2);
    // Each check hands one card to the message popup: localised title, the card's cabbie, body.
    home->Check();
    EXPECT_EQ(Fired(MessagePopup::kOpenTrigger), 1);
    EXPECT_EQ(PopupText(MessagePopup::kTitleVariable), "First title");
    EXPECT_EQ(PopupText(MessagePopup::kCabbieVariable), "v");
    EXPECT_EQ(PopupText(MessagePopup::kBodyVariable), "goal.card.body") << "a missing text shows its key";
    // Nothing took the first card's variables, so the second card has to overwrite them.
    home->Check();
    EXPECT_EQ(PopupText(MessagePopup::kTitleVariable), "goal.card.two");
    EXPECT_EQ(home->messages->Count(), 0);

    // The next goal has no cards: its claim queues nothing.
    goals->Entry()->goalKind = 2;
    // Low enough for the cash at hand to meet it, so the claim succeeds and the empty queue comes
    // from the missing cards.
    goals->Entry()->goalTarget = BigInt(1);
    ASSERT_TRUE(goals->ClaimGoal());
    EXPECT_EQ(home->messages->Count(), 0);
}
} // namespace
} // namespace WorldDirectorTest
