// The game's own flow machines (Content/Game/MasterData) as the popups use them: every popup
// opens from the idle popup machine through the trigger its opener fires and closes through the
// one its component fires, the message and advertisement machines stand over it, leaving the
// city closes what is open, the dispatcher opens the popups nobody asks for one at a time, and the
// HUD's income label shows only while the city plays.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Components/PickupTapHandler.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/RewardEffectSpawner.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Popups/ActionPopup.h"
#include "Game/UI/Popups/ChoicePopup.h"
#include "Game/UI/Popups/CostPrompt.h"
#include "Game/UI/Popups/DistrictPurchaseScreen.h"
#include "Game/UI/Popups/InfoPanel.h"
#include "Game/UI/Popups/MessageDialog.h"
#include "Game/UI/Popups/MessagePopup.h"
#include "Game/UI/Popups/NewCabbieReveal.h"
#include "Game/UI/Popups/OfflineEarningsPopup.h"
#include "Game/UI/Popups/PickupRewardPopup.h"
#include "Game/UI/Popups/PopupDispatcher.h"
#include "Game/UI/Popups/PrestigeResultPopup.h"
#include "Game/UI/Popups/PurchasePanels.h"
#include "Game/UI/Popups/RewardedAdScreen.h"
#include "Game/UI/Popups/SmallPrompts.h"
#include "Game/UI/Popups/TrunkRewardViews.h"
#include "Game/UI/Screens/CabbieDialoguePopup.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/World/RewardGoals.h"
#include "Platform/Vantix/VantixJson.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;
namespace ZE = ZavelEngine;

namespace PopupFlowTest
{
// A load handle with no state of its own. InstantScenes answers every question about a load
// without looking at the handle, so an empty object is enough.
struct DoneLoad : System::Object
{
    VANTIX_OBJECT(DoneLoad);
};

// Scenes that are there at once: a state enters in the frame it is made.
struct InstantScenes : FlowSceneOps
{
    VANTIX_OBJECT(InstantScenes);
    // The three answers belong together: a handle that is not null, a progress of 1 and a load
    // that is already done. If IsDone answered false, a state waiting on its scene would never be
    // entered, however many frames Settle steps.
    VANTIX_OVERRIDE(Ref<System::Object>, StartLoad, (StringRef)) { return Vantix::New<DoneLoad>(); }
    VANTIX_OVERRIDE(float, Progress, (Ref<System::Object>)) { return 1.0f; }
    VANTIX_OVERRIDE(bool, IsDone, (Ref<System::Object>)) { return true; }
    VANTIX_OVERRIDE(void, AllowActivation, (Ref<System::Object>)) {}
    VANTIX_OVERRIDE(void, MakeInstance, (StringRef, StringRef)) {}
    VANTIX_OVERRIDE(bool, Unload, (StringRef)) { return true; }
    VANTIX_OVERRIDE(bool, Show, (StringRef)) { return true; }
    VANTIX_OVERRIDE(void, Hide, (StringRef)) {}
    VANTIX_OVERRIDE(void, SetActive, (StringRef)) {}
    VANTIX_OVERRIDE(void, AnnounceReady, (StringRef)) {}
    VANTIX_OVERRIDE(void, ApplySorting, (StringRef, int32_t)) {}
    // False says that no scene took the back key, so the flow is left to deal with it by itself.
    VANTIX_OVERRIDE(bool, HandleBack, (StringRef)) { return false; }
    VANTIX_OVERRIDE(Ref<System::Object>, UnloadUnusedAssets, ()) { return nullptr; }
};
} // namespace PopupFlowTest

VANTIX_DEFINE(PopupFlowTest::DoneLoad, System::Object, "Assembly-CSharp.dll", "PopupFlowTest", "DoneLoad", Vantix::kTypePublic) {}
VANTIX_DEFINE(PopupFlowTest::InstantScenes, Game::FlowSceneOps, "Assembly-CSharp.dll", "PopupFlowTest", "InstantScenes", Vantix::kTypePublic) {}

namespace
{
class PopupMachineTest : public ScreenTest::ScreenFixture
{
protected:
    void SetUp() override
    {
        // Both classes are registered before the first instance of InstantScenes is made further
        // down; DoneLoad objects follow as soon as the flow starts a load.
        Vantix::RegisterManagedClass<PopupFlowTest::DoneLoad>();
        Vantix::RegisterManagedClass<PopupFlowTest::InstantScenes>();
        ScreenFixture::SetUp();
        // The game's flow over the repository's machines, in the city.
        Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
        // The old controller is cleared before the new one is created, and the fixture's flow
        // member is pointed at the new one. State, Fire and the tests go through that member, so a
        // stale pointer would have them watch machines that nobody steps.
        Singleton<FlowController>::ClearInstance();
        flow = Singleton<FlowController>::Create(data->GetFlowSettings(), Vantix::New<PopupFlowTest::InstantScenes>().As<FlowSceneOps>());
        flow->CreateStateMachines(data->GetFlowMachineDefinitions());
        // The condition is set only once the machines exist, and the frames stepped after it bring
        // the main machine to the city. The tests start from there with the popup machine idle.
        flow->SetCondition(Str("gameLoaded"), true);
        Settle();
    }
    // Steps every state host until the flow has finished moving.
    void Settle()
    {
        // Four frames of 0.02 s, 0.08 s in all, are a fixed budget. A flow definition that needs
        // more frames to come to rest would be read halfway by State, so lengthen this loop
        // together with such a definition.
        for (int i = 0; i < 4; ++i)
            Frame(0.02f);
        flow->IsAnyStateLoading();
    }
    std::string State(const char* machine)
    {
        // Looks the machine up by name on each call, so it keeps working after a test has swapped
        // the controller. An unknown name gives a text that matches no state, and the failed
        // comparison then prints the reason instead of crashing.
        for (const Ref<FlowStateMachine>& m : *flow->Machines())
            if (m->name->ToUTF8() == machine)
                return m->CurrentStateName()->ToUTF8();
        return "<no machine>";
    }
    void Fire(const char* trigger)
    {
        // The trigger alone does not finish the move; the frames stepped after it do. A test that
        // calls a component's static opener instead of Fire therefore has to call Settle itself
        // before it reads a state.
        flow->TriggerTransition(Str(trigger));
        Settle();
    }
};

// Each popup: its state, the trigger that opens it, the one that closes it.
struct PopupCase
{
    // The state names are written out as the content spells them, while most triggers come from
    // the components' own constants. Renaming either side without the other makes the row fail.
    const char* state;
    const char* open;
    const char* close;
};
// A state may have several rows, one for each trigger that leads to it: trunkOpening has three and
// pickupReward two. Each row must start and end in idle, because the loop runs them one after
// another on the same flow.
const PopupCase kPopups[] = {
    {"offlineEarnings", OfflineEarningsPopup::kOpenTrigger, OfflineEarningsPopup::kCloseTrigger},
    {"prestigeResult", PrestigeResultPopup::kOpenTrigger, PrestigeResultPopup::kCloseTrigger},
    {"cabbieReveal", NewCabbieReveal::kOpenTrigger, NewCabbieReveal::kCloseTrigger},
    {"prestigeConfirm", PrestigeConfirmPanel::kOpenTrigger, PrestigeConfirmPanel::kCloseName},
    {"multiplierPurchase", MultiplierPurchasePanel::kOpenTrigger, MultiplierPurchasePanel::kLeaveTrigger},
    {"trunkDetails", KitNames::kDetailsTrigger, "closeTrunkDetails"},
    {"trunkOpening", KitNames::kOpenTrunkTrigger, KitNames::kCloseTrunkTrigger},
    {"trunkOpening", KitNames::kOpenTrunkTriggerB, KitNames::kCloseTrunkTrigger},
    {"trunkOpening", KitNames::kOpenTrunkTriggerC, KitNames::kCloseTrunkTrigger},
    {"trunkRewardPreview", RewardPreviewView::kOpenTrigger, RewardPreviewView::kCloseTrigger},
    {"trunkRewardReveal", RewardRevealView::kOpenTrigger, RewardRevealView::kCloseTrigger},
    {"catalogueReward", CatalogueRewardView::kOpenTrigger, CatalogueRewardView::kCloseTrigger},
    {"districtPurchase", ScreenNames::kOpenDistrictPurchaseTrigger, DistrictPurchaseScreen::kLeaveTrigger},
    {"cabbieDialogue", ScreenNames::kMilestoneReachedTrigger, CabbieDialoguePopup::kCloseTrigger},
    {"infoPanel", InfoPanel::kOpenTrigger, InfoPanel::kCloseTrigger},
    {"actionPopup", ActionPopup::kOpenTrigger, ActionPopup::kCloseTrigger},
    {"choicePopup", ChoicePopup::kOpenTrigger, ChoicePopup::kCloseTrigger},
    {"costPrompt", CostPrompt::kOpenTrigger, CostPrompt::kCloseTrigger},
    {"socialPrompt", SocialSignInPrompt::kOpenTrigger, SocialSignInPrompt::kLeaveTrigger},
    {"pickupReward", PickupRewardPopup::kOpenTrigger, PickupRewardPopup::kCloseTrigger},
    {"pickupReward", PickupTapHandler::kRareTrigger, PickupRewardPopup::kCloseTrigger},
};

TEST_F(PopupMachineTest, EveryPopupOpensFromIdleOnItsTriggerAndClosesOnItsComponentsTrigger)
{
    // Asserted rather than expected: without the city there is no idle popup machine, and each row
    // below would fail for the same reason.
    ASSERT_EQ(State("main"), "city");
    ASSERT_EQ(State(PopupDispatcher::kMachine), PopupDispatcher::kIdleState) << "the city brings the popup machine up";
    for (const PopupCase& c : kPopups)
    {
        Fire(c.open);
        EXPECT_EQ(State(PopupDispatcher::kMachine), c.state) << c.open;
        // The modal condition is checked on both sides of the popup. A state that sets it on
        // entering but does not clear it on leaving would pass the state checks and still hold the
        // toasts back afterwards.
        EXPECT_TRUE(flow->GetCondition(Str(HudNames::kModalCondition))) << c.state << ": no toast over a popup";
        Fire(c.close);
        EXPECT_EQ(State(PopupDispatcher::kMachine), PopupDispatcher::kIdleState) << c.close;
        EXPECT_FALSE(flow->GetCondition(Str(HudNames::kModalCondition))) << c.state;
    }
    // A trigger that no state takes is logged rather than thrown. The zero count covers the
    // opening and the closing triggers of the whole table at once.
    EXPECT_EQ(m_Log.Count("No flow state takes the trigger"), 0) << "every trigger above was taken";
}

// A closed trunk opening hands its revealed rewards to the reveal, which shows them one after
// another: each close takes the machine back through idle into the reveal for the next.
TEST_F(PopupMachineTest, TheRevealShowsTheClosedOpeningsRewardsOneAfterAnother)
{
    Fire(KitNames::kOpenTrunkTrigger);
    Fire(KitNames::kCloseTrunkTrigger);
    for (const char* text : {"2 cards of Ann", "100 cash"})
    {
        TrunkRewardEntry e;
        e.text = Str(text);
        // Both rewards are presented before a single frame is stepped, so the second arrives while
        // the first is still on its way to the screen. It has to wait behind the first and not
        // overwrite its flow variable.
        RewardRevealView::Present(e);
    }
    Settle();
    EXPECT_EQ(State(PopupDispatcher::kMachine), "trunkRewardReveal");
    RewardRevealView::CloseNow();
    Settle();
    EXPECT_EQ(State(PopupDispatcher::kMachine), "trunkRewardReveal") << "the second reward";
    // The state name is the same for both rewards, so only the variable proves that the reveal
    // moved on: it must now hold the second entry, not the first one again.
    EXPECT_EQ(flow->GetVariableValue<TrunkRewardEntry>(Str(TrunkRewardEntry::kVariable)).text->ToUTF8(), "100 cash");
    RewardRevealView::CloseNow();
    Settle();
    EXPECT_EQ(State(PopupDispatcher::kMachine), PopupDispatcher::kIdleState);
    EXPECT_EQ(m_Log.Count("No flow state takes the trigger"), 0);
}

// A store tile fills the information panel's texts before it opens the cost prompt: the
// confirmed purchase closes the prompt and opens the panel, a refused one keeps the prompt, and a
// prompt nobody filled the panel for only closes.
TEST_F(PopupMachineTest, AConfirmedPromptWhoseOpenerFilledTheInformationPanelOpensItNext)
{
    bool granted = false;
    bool* outcome = &granted;
    // The lambda captures a pointer to granted, not its value, so one callback can refuse and
    // later accept as the test flips the flag. The flag must outlive both prompts, which it does
    // as a local of the whole test.
    CostPromptCallback callback = System::Delegate<bool()>::From([outcome]() { return *outcome; });
    CostPrompt::Open(Str("shop.title"), Str(""), Str(""), false, nullptr, 5, callback);
    Settle();
    EXPECT_EQ(State(PopupDispatcher::kMachine), "costPrompt") << "nobody filled the panel";
    // The flag is flipped before Confirm because the callback is asked during the confirmation.
    // With no panel text set, an accepted purchase ends in idle.
    granted = true;
    CostPrompt::Confirm();
    Settle();
    EXPECT_EQ(State(PopupDispatcher::kMachine), PopupDispatcher::kIdleState);

    // The title key alone marks the panel as filled. It has to be set before the confirmation,
    // since that is when the way on is chosen: with it the machine goes to infoPanel, without it
    // to idle.
    flow->SetVariable(Str(InfoPanel::kTitleKeyVariable), Str("shop.bought").As<System::Object>());
    CostPrompt::Open(Str("shop.title"), Str(""), Str(""), false, nullptr, 5, callback);
    Settle();
    // Refusing first and accepting afterwards on the same opening shows that a refusal uses up
    // neither the callback nor the panel's text: the second Confirm still finds both.
    granted = false;
    CostPrompt::Confirm();
    Settle();
    EXPECT_EQ(State(PopupDispatcher::kMachine), "costPrompt") << "a refused purchase keeps the prompt";
    granted = true;
    CostPrompt::Confirm();
    Settle();
    EXPECT_EQ(State(PopupDispatcher::kMachine), "infoPanel");
    Fire(InfoPanel::kCloseTrigger);
    EXPECT_EQ(State(PopupDispatcher::kMachine), PopupDispatcher::kIdleState);
}

TEST_F(PopupMachineTest, TheTrunkDetailsMoveOnToTheOpeningAndLeavingTheCityClosesAnyPopup)
{
    Fire(KitNames::kDetailsTrigger);
    // Fired without closing the details first: the details state has its own way to the opening,
    // so the machine need not pass through idle on the player's tap.
    Fire(KitNames::kOpenTrunkTriggerB);
    EXPECT_EQ(State(PopupDispatcher::kMachine), "trunkOpening") << "opening now from the details";
    // No close trigger is fired here; the condition alone takes the machine from the open popup to
    // "none". When it holds again the machine starts over in idle and does not bring the old popup
    // back.
    flow->SetCondition(Str("inCity"), false);
    Settle();
    EXPECT_EQ(State(PopupDispatcher::kMachine), "none");
    flow->SetCondition(Str("inCity"), true);
    Settle();
    EXPECT_EQ(State(PopupDispatcher::kMachine), PopupDispatcher::kIdleState);
}

TEST_F(PopupMachineTest, MessagesAndTheAdvertisementScreenStandOverAnOpenPopup)
{
    Fire(OfflineEarningsPopup::kOpenTrigger);
    RewardedAdScreen::OpenAdScreen(Str("offline_earnings"));
    Settle();
    EXPECT_EQ(State("ads"), "shown");
    EXPECT_EQ(State(PopupDispatcher::kMachine), "offlineEarnings") << "the popup that asked stays up underneath";
    EXPECT_TRUE(flow->GetCondition(Str(HudNames::kBlockingCondition)));
    for (const char* outcome : {RewardedAdScreen::kWatchedTrigger, RewardedAdScreen::kNotWatchedTrigger, RewardedAdScreen::kFirstButtonTrigger,
                                RewardedAdScreen::kSecondButtonTrigger})
    {
        // The first round uses the screen that OpenAdScreen put up; the three later rounds find
        // the machine at "none", left there by the previous outcome, and open it again. Each of
        // the four outcomes is thus fired from "shown".
        if (State("ads") != "shown")
            Fire(RewardedAdScreen::kOpenTrigger);
        Fire(outcome);
        EXPECT_EQ(State("ads"), "none") << outcome;
    }
    Fire("startRewardRequest"); // the trunk popups' reward requests
    EXPECT_EQ(State("ads"), "shown");
    // Leaves the advertisement machine before the messages are tried, so what follows concerns the
    // message machine over the popup alone.
    Fire(RewardedAdScreen::kNotWatchedTrigger);

    // The world's message helper and the popup's own: the open condition holds while it is up.
    MessagePopup::Show(Str("Title"), Str(MessagePopup::kNoCabbieId), Str("Body"));
    Settle();
    EXPECT_EQ(State("messages"), "message");
    EXPECT_TRUE(MessagePopup::IsOpen());
    EXPECT_TRUE(MessagePopup::IsOpen());
    Fire(MessagePopup::kCloseTrigger);
    EXPECT_FALSE(MessagePopup::IsOpen());
    // The presets are called through plain function pointers, so each must stay a static method
    // without parameters to remain in this list. All three end in the same dialog state and leave
    // it by the same trigger.
    for (void (*preset)() : {&MessageDialog::ShowFixedA, &MessageDialog::ShowFixedC, &MessageDialog::ShowRandomTip})
    {
        preset();
        Settle();
        EXPECT_EQ(State("messages"), "dialog");
        Fire(MessageDialog::kCloseTrigger);
        EXPECT_EQ(State("messages"), "none");
    }
    // Read again at the end: the advertisements, the message and the three dialogs have come and
    // gone, and the popup underneath has not moved.
    EXPECT_EQ(State(PopupDispatcher::kMachine), "offlineEarnings");
}

// The main machine holds the income display while the city plays: the HUD's income label takes an
// income there, and none under the loading screen once the player has gone back to it.
TEST_F(PopupMachineTest, TheHudsIncomeShowsWhileTheCityPlaysAndNotUnderTheLoadingScreen)
{
    Ref<RewardEffectSpawner> spawner = With<RewardEffectSpawner>("effects");
    Ref<TextKit::KitUiText> income = Text("income");
    spawner->incomeText = income;
    // Start is called by hand after the label is assigned, so the spawner starts with its text
    // already in place.
    spawner->Start();
    ASSERT_EQ(State("main"), "city");
    spawner->ShowIncome(Vantix::BigInteger(500), false, false);
    // The amount is counted in hundredths: 500 is shown as 5.00, with a plus sign in front.
    EXPECT_EQ(TextOf(income), "+5.00");

    Fire("back");
    ASSERT_EQ(State("main"), "boot");
    spawner->ShowIncome(Vantix::BigInteger(700), false, false);
    // The old text is the proof that nothing was written. Had the second income been let through,
    // the label would read "+7.00".
    EXPECT_EQ(TextOf(income), "+5.00") << "nothing shows under the loading screen";
}

TEST_F(PopupMachineTest, AShortBalanceInTheTrunkDetailsLeavesForTheShop)
{
    Fire(KitNames::kDetailsTrigger);
    ASSERT_EQ(State(PopupDispatcher::kMachine), "trunkDetails");
    // One trigger moves two machines: the popup machine closes the details into idle and the tab
    // machine goes to the shop. Both have to take it, or the player would land in the shop with
    // the details still over it.
    Fire("openCurrencyOffer"); // the details popup's way to the currency offers
    EXPECT_EQ(State(PopupDispatcher::kMachine), PopupDispatcher::kIdleState);
    EXPECT_EQ(State("tabs"), "shop");
}

class DispatcherTest : public PopupMachineTest
{
protected:
    void SetUp() override
    {
        PopupMachineTest::SetUp();
        dispatcher = With<PopupDispatcher>("PopupHost");
    }
    void TearDown() override
    {
        // Let go before the base fixture takes its objects down, so the member does not hold on to
        // the dispatcher beyond them.
        dispatcher = nullptr;
        PopupMachineTest::TearDown();
    }
    void Step()
    {
        // Runs one dispatcher update and then lets the flow settle, so a trigger the dispatcher
        // fires has taken effect when the test reads the state.
        dispatcher->Update();
        Settle();
    }
    Vantix::Root<PopupDispatcher> dispatcher;
};

TEST_F(DispatcherTest, OpensThePrestigeResultThenTheOfflineEarningsThenTheRevealOneAtATime)
{
    Step();
    EXPECT_EQ(State(PopupDispatcher::kMachine), PopupDispatcher::kIdleState) << "nothing waits";
    // The three popups are made ready in the reverse of the order expected below: the reveal
    // first, the multipliers last. The order seen can then come only from the dispatcher's own
    // ranking, not from who was queued first.
    services->GetCabbies()->EnqueueReveal(Str("bo"));
    flow->SetVariableBigInt(Str(OfflineEarningsPopup::kEarnedVariable), Vantix::BigInteger(int64_t{500}));
    flow->SetVariableBigInt(Str(OfflineEarningsPopup::kCashBeforeVariable), Vantix::BigInteger(int64_t{100}));
    flow->SetVariableDouble(Str(HudNames::kOldMultiplierVariable), 1.0);
    flow->SetVariableDouble(Str(HudNames::kNewMultiplierVariable), 2.0);

    const struct
    {
        const char* state;
        const char* close;
        const char* variable; // what the popup takes when it opens
    } order[] = {{"prestigeResult", PrestigeResultPopup::kCloseTrigger, HudNames::kNewMultiplierVariable},
                 {"offlineEarnings", OfflineEarningsPopup::kCloseTrigger, OfflineEarningsPopup::kEarnedVariable},
                 {"cabbieReveal", NewCabbieReveal::kCloseTrigger, nullptr}};
    for (const auto& o : order)
    {
        Step();
        EXPECT_EQ(State(PopupDispatcher::kMachine), o.state);
        Step();
        EXPECT_EQ(State(PopupDispatcher::kMachine), o.state) << "no other popup opens over it";
        // No popup component runs here, so the test does the popup's part and takes what it would
        // take. Left in place, the variable or the queued reveal would still be waiting after the
        // close, and the dispatcher would have cause to open the same popup again.
        if (o.variable != nullptr)
            flow->TakeVariable(Str(o.variable));
        else
            services->GetCabbies()->RemoveReveal(Str("bo"));
        // The prestige result travels in two variables and its row names only the new multiplier,
        // so the old one is taken here. The test compares pointers, not text; the row holds this
        // very constant.
        if (o.variable == HudNames::kNewMultiplierVariable)
            flow->TakeVariable(Str(HudNames::kOldMultiplierVariable));
        Fire(o.close);
    }
    Step();
    EXPECT_EQ(State(PopupDispatcher::kMachine), PopupDispatcher::kIdleState);
}

TEST_F(DispatcherTest, WaitsWhileAMessageIsUpAndOffersARefusedTriggerOnce)
{
    // The reveal is queued before the message goes up and is not removed anywhere in this test. It
    // keeps waiting through the first half, and the second half needs it to give the dispatcher a
    // reason to fire.
    services->GetCabbies()->EnqueueReveal(Str("bo"));
    MessagePopup::Show(Str("Title"), Str(MessagePopup::kNoCabbieId), Str("Body"));
    Settle();
    Step();
    EXPECT_EQ(State(PopupDispatcher::kMachine), PopupDispatcher::kIdleState) << "a message is up";
    Fire(MessagePopup::kCloseTrigger);
    Step();
    EXPECT_EQ(State(PopupDispatcher::kMachine), "cabbieReveal");

    // A machine without the trigger: it is fired once, not every frame.
    Fire(NewCabbieReveal::kCloseTrigger);
    // One idle state with no transitions: whatever trigger the dispatcher fires, this machine
    // cannot take it and stays in idle, the state in which the dispatcher would try again.
    Ref<FlowMachineDefinition> bare = Vantix::Json::Deserialize<Ref<FlowMachineDefinition>>(
        R"({"initialState": "idle", "states": {"idle": {"sceneKeys": [], "transitions": []}}})");
    bare->OnAfterRead();
    Vantix::DictionaryRef<StringRef, Ref<FlowMachineDefinition>> machines = Vantix::New<Vantix::Dictionary<StringRef, Ref<FlowMachineDefinition>>>();
    machines->Set(Str(PopupDispatcher::kMachine), bare);
    Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}, "machineNames": ["popups"]})");
    settings->OnAfterRead();
    // Only the controller is replaced; the dispatcher and the queued reveal stay as they were. The
    // new flow has no message machine, so nothing but the refused trigger is in play.
    Singleton<FlowController>::ClearInstance();
    flow = Singleton<FlowController>::Create(settings, Vantix::New<PopupFlowTest::InstantScenes>().As<FlowSceneOps>());
    flow->CreateStateMachines(machines);
    for (int i = 0; i < 5; ++i)
        Step();
    // Five steps with the reveal still waiting: without a memory of the refusal the count would
    // grow with each step.
    EXPECT_EQ(Fired(NewCabbieReveal::kOpenTrigger), 1);
}
TEST_F(DispatcherTest, WithNothingOfItsOwnWaitingItLetsTheHomeDirectorShowItsMessagesOverTheIdleCity)
{
    // The director sits on the dispatcher's own game object, where the dispatcher can find it when
    // it has nothing of its own to open.
    Ref<HomeEventDirector> home = dispatcher->get_gameObject()->AddComponent<HomeEventDirector>();
    home->EnqueueMessage(Str("First"), Str(MessagePopup::kDefaultCabbieId), Str("One"));
    home->EnqueueMessage(Str("Second"), Str(MessagePopup::kNoCabbieId), Str("Two"));
    Fire(InfoPanel::kOpenTrigger);
    Step();
    EXPECT_EQ(State("messages"), "none") << "a popup is up";
    Fire(InfoPanel::kCloseTrigger);
    Step();
    ASSERT_EQ(State("messages"), "message");
    // Taking the three variables both checks what was handed over and does the message popup's
    // part. The first message comes first, and with its own cabbie and body.
    EXPECT_EQ(flow->TakeVariable(Str(MessagePopup::kTitleVariable)).As<System::String>()->ToUTF8(), "First");
    EXPECT_EQ(flow->TakeVariable(Str(MessagePopup::kCabbieVariable)).As<System::String>()->ToUTF8(), MessagePopup::kDefaultCabbieId);
    EXPECT_EQ(flow->TakeVariable(Str(MessagePopup::kBodyVariable)).As<System::String>()->ToUTF8(), "One");
    Step();
    // Shows that the messages are handed over one at a time: the second is still in the director's
    // list while the first is on screen, and the count drops to 0 only after the next step.
    EXPECT_EQ(home->messages->Count(), 1) << "the next waits while the popup is up";
    Fire(MessagePopup::kCloseTrigger);
    Step();
    EXPECT_EQ(State("messages"), "message");
    EXPECT_EQ(flow->TakeVariable(Str(MessagePopup::kTitleVariable)).As<System::String>()->ToUTF8(), "Second");
    EXPECT_EQ(home->messages->Count(), 0);
}
} // namespace
