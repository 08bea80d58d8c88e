// The home event director's triggers against the game's own flow machines (Content/Game/
// MasterData): the state each one reaches and the screen it opens, that an opened event does not
// come back at the next check, and that a trigger no state takes is offered once.
#include <algorithm>
#include <string>
#include <vector>

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Popups/MessagePopup.h"
#include "Game/World/RewardGoals.h"
#include "Game/World/SceneRewardGranter.h"
#include "Game/UI/Screens/HudLabels.h"
#include "Game/UI/Screens/TabBar.h"
// The store's fields need their classes whole.
#include "Game/UI/Hud/ScrollHelpers.h"
#include "Game/UI/Kit/TrunkSlotView.h"
#include "Game/UI/Screens/ShopTiles.h"
#include "Game/UI/Screens/TrunkStoreScreen.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;

namespace WorldFlowTest
{
struct Loaded : System::Object
{
    VANTIX_OBJECT(Loaded);
};

// Scenes that are there at once; remembers the files loaded, in order.
struct RecordingScenes : FlowSceneOps
{
    VANTIX_OBJECT(RecordingScenes);
    VANTIX_FIELD(ListRef<StringRef>, loads) = Vantix::New<Vantix::List<StringRef>>();
    VANTIX_OVERRIDE(Ref<System::Object>, StartLoad, (StringRef file))
    {
        loads->Add(file);
        return Vantix::New<Loaded>();
    }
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
    VANTIX_OVERRIDE(bool, HandleBack, (StringRef)) { return false; }
    VANTIX_OVERRIDE(Ref<System::Object>, UnloadUnusedAssets, ()) { return nullptr; }
};
} // namespace WorldFlowTest

VANTIX_DEFINE(WorldFlowTest::Loaded, System::Object, "Assembly-CSharp.dll", "WorldFlowTest", "Loaded", Vantix::kTypePublic) {}
VANTIX_DEFINE(WorldFlowTest::RecordingScenes, Game::FlowSceneOps, "Assembly-CSharp.dll", "WorldFlowTest", "RecordingScenes", Vantix::kTypePublic) {}

namespace
{
class WorldFlowStatesTest : public ScreenTest::ScreenFixture
{
protected:
    void SetUp() override
    {
        Vantix::RegisterManagedClass<WorldFlowTest::Loaded>();
        Vantix::RegisterManagedClass<WorldFlowTest::RecordingScenes>();
        ScreenFixture::SetUp();
        // The game's flow over the repository's machines, in the city.
        Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
        Singleton<FlowController>::ClearInstance();
        Ref<WorldFlowTest::RecordingScenes> ops = Vantix::New<WorldFlowTest::RecordingScenes>();
        scenes = ops;
        flow = Singleton<FlowController>::Create(data->GetFlowSettings(), ops.As<FlowSceneOps>());
        flow->CreateStateMachines(data->GetFlowMachineDefinitions());
        flow->SetCondition(Str("gameLoaded"), true);
        Settle();
        home = With<HomeEventDirector>("Home");
    }
    // The tutorial's last step is reached and completed; the director's next check raises the
    // flow's kept condition.
    void FinishTutorial()
    {
        Ref<TutorialFacade> tutorial = services->GetTutorial();
        tutorial->CompleteStep(Str(TutorialService::FinalTutorialStep), false);
        tutorial->CompleteStep(Str(TutorialService::FinalTutorialStep), false);
        ASSERT_TRUE(tutorial->IsFinished());
    }
    void TearDown() override
    {
        home = nullptr;
        scenes = nullptr;
        ScreenFixture::TearDown();
    }
    void Settle()
    {
        for (int i = 0; i < 4; ++i)
            Frame(0.02f);
        flow->IsAnyStateLoading();
    }
    void Check()
    {
        home->Check();
        Settle();
    }
    std::string State(const char* machine)
    {
        for (const Ref<FlowStateMachine>& m : *flow->Machines())
            if (m->name->ToUTF8() == machine)
                return m->CurrentStateName()->ToUTF8();
        return "<no machine>";
    }
    int Loads(const char* file)
    {
        int n = 0;
        for (const StringRef& f : *scenes->loads)
            n += f->ToUTF8() == file ? 1 : 0;
        return n;
    }
    int Offered(const char* trigger) { return m_Log.Count(std::string("No flow state took the offered trigger ") + trigger); }
    void OwnACabbie()
    {
        services->GetCabbies()->AddCards(Str("bo"), 1);
        ASSERT_GE(services->GetCabbies()->GetOwnedCount(), 1);
    }
    // A cabbie of the master data the player does not own (the first by id).
    std::string OtherCabbieThan(const char* owned)
    {
        std::vector<std::string> ids;
        for (const auto& entry : *Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions())
            ids.push_back(entry.key->ToUTF8());
        std::sort(ids.begin(), ids.end());
        for (const std::string& id : ids)
            if (id != owned && !services->GetCabbies()->IsOwned(Str(id.c_str())))
                return id;
        return "";
    }
    void AffordTheNextDistrict()
    {
        state->cash = BigInt(1000000000);
        ASSERT_TRUE(services->GetDistricts()->IsEventReady());
    }

    // The HUD's tab bar as the HUD scene sets it up.
    Ref<TabButton> Tab(const char* name)
    {
        Ref<TabButton> b = With<TabButton>(name);
        b->normalObject = Node("normal");
        b->selectedObject = Node("selected");
        b->button = b->get_gameObject()->AddComponent<ZavelEngine::UI::Button>();
        return b;
    }
    Ref<TabBar> MakeTabBar()
    {
        Ref<TabBar> bar = With<TabBar>("Tab Bar");
        const char* triggers[4][2] = {{"openDistricts", "closeDistricts"}, {"openCabbies", "closeCabbies"},
                                      {"openTrunkStore", "closeTrunkStore"}, {"openShop", "closeShop"}};
        bar->tab1OpenTrigger = Str(triggers[0][0]);
        bar->tab1CloseTrigger = Str(triggers[0][1]);
        bar->tab2OpenTrigger = Str(triggers[1][0]);
        bar->tab2CloseTrigger = Str(triggers[1][1]);
        bar->tab3OpenTrigger = Str(triggers[2][0]);
        bar->tab3CloseTrigger = Str(triggers[2][1]);
        bar->tab4OpenTrigger = Str(triggers[3][0]);
        bar->tab4CloseTrigger = Str(triggers[3][1]);
        bar->tab1Button = Tab("Districts");
        bar->tab2Button = Tab("Cabbies");
        bar->tab3Button = Tab("Trunks");
        bar->tab4Button = Tab("Shop");
        bar->homeButton = Tab("Home");
        return bar;
    }

    Vantix::Root<WorldFlowTest::RecordingScenes> scenes;
    Vantix::Root<HomeEventDirector> home;
};

TEST_F(WorldFlowStatesTest, EachHomeEventOpensItsScreenOnceAndItsCloseReturnsHome)
{
    enum Event { kReward, kDistrict, kCabbies };
    struct Case
    {
        const char* name;
        Event event;
        const char* machine;
        const char* state;
        const char* scene; // the file the state loads
        const char* close;
        const char* trigger;
        int refusals; // "No flow state took ..." lines after the close
    };
    const Case cases[] = {
        {"a pending reward", kReward, "screens", "rewards", "Rewards", "closeRewards", HomeEventDirector::kRewardTrigger, 1},
        {"an affordable district", kDistrict, "tabs", "districts", "Districts", "closeDistricts", HomeEventDirector::kDistrictTrigger, 1},
        // The answered request is gone: nothing offers the trigger again.
        {"a requested cabbie flow", kCabbies, "tabs", "cabbies", "CabbieCollection", "closeCabbies", HomeEventDirector::kCabbieTrigger, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_EQ(State("popups"), "idle") << "the city's popup machine holds the home screen's condition";
        const std::string before = State(c.machine);
        switch (c.event)
        {
        case kReward: flow->SetVariableBigInt(Str(HomeEventDirector::kPendingRewardVariable), BigInt(40)); break;
        case kDistrict:
            AffordTheNextDistrict();
            FinishTutorial();
            break;
        case kCabbies:
            OwnACabbie();
            flow->SetCondition(Str(HomeEventDirector::kCabbieFlowRequestCondition), true);
            break;
        }
        Check();
        EXPECT_EQ(State(c.machine), c.state);
        EXPECT_EQ(Loads(c.scene), 1);
        flow->TriggerTransition(Str(c.close));
        Settle();
        EXPECT_EQ(State(c.machine), before);
        Check();
        Check();
        EXPECT_EQ(State(c.machine), before) << "shown once";
        EXPECT_EQ(Loads(c.scene), 1);
        EXPECT_EQ(Offered(c.trigger), c.refusals) << "offered again, refused once";
    }
}

TEST_F(WorldFlowStatesTest, OneCheckOpensOneThingTheRewardFirstThenTheDistrict)
{
    FinishTutorial();
    flow->SetVariableBigInt(Str(HomeEventDirector::kPendingRewardVariable), BigInt(40));
    AffordTheNextDistrict();
    Check();
    EXPECT_EQ(State("screens"), "rewards");
    EXPECT_EQ(State("tabs"), "home") << "no second screen in the same check";
    flow->TriggerTransition(Str("closeRewards"));
    Settle();
    Check();
    EXPECT_EQ(State("screens"), "home");
    EXPECT_EQ(State("tabs"), "districts");
}

TEST_F(WorldFlowStatesTest, AnUnrequestedCabbieFlowAndTheSpecialOfferOpenNothingAndAreOfferedOnce)
{
    OwnACabbie();
    flow->SetVariableBool(Str(HomeEventDirector::kOfferDueVariable), true);
    const int loads = scenes->loads->Count();
    Check();
    Check();
    EXPECT_EQ(State("tabs"), "home");
    EXPECT_EQ(State("screens"), "home");
    EXPECT_EQ(scenes->loads->Count(), loads) << "nothing opened";
    EXPECT_EQ(Offered(HomeEventDirector::kCabbieTrigger), 0) << "no state takes it without a request";
    // No screen of the game shows a special offer yet.
    EXPECT_EQ(Offered(HomeEventDirector::kOfferTrigger), 1);
}
// Owning a cabbie is the normal case; the collection opens only on a request. Offered without
// one, the trigger was refused again after every popup and every change of a flow condition.
TEST_F(WorldFlowStatesTest, AnUnrequestedCabbieFlowIsNotOfferedAgainAsTheFlowChanges)
{
    OwnACabbie();
    for (int round = 0; round < 4; ++round)
    {
        Check();
        home->ForgetRefused(); // a popup showed and went
        flow->SetCondition(Str(HomeEventDirector::kDistrictEventShownCondition), round % 2 == 0);
    }
    EXPECT_EQ(Offered(HomeEventDirector::kCabbieTrigger), 0);
    EXPECT_EQ(State("tabs"), "home");
    flow->SetCondition(Str(HomeEventDirector::kCabbieFlowRequestCondition), true);
    Check();
    EXPECT_EQ(State("tabs"), "cabbies") << "a request still opens the collection";
}

// A cabbie request made while another tab shows waits for the home screen: the offer the flow
// declines meanwhile is told once for that tab, not again after every change of a condition.
TEST_F(WorldFlowStatesTest, ACabbieRequestWaitingBehindATabIsReportedOncePerTab)
{
    OwnACabbie();
    flow->TriggerTransition(Str("openTrunkStore"));
    Settle();
    ASSERT_EQ(State("tabs"), "trunks");
    flow->SetCondition(Str(HomeEventDirector::kCabbieFlowRequestCondition), true);
    for (int round = 0; round < 4; ++round)
    {
        Check();
        flow->SetCondition(Str(HomeEventDirector::kDistrictEventShownCondition), round % 2 == 0);
    }
    EXPECT_EQ(Offered(HomeEventDirector::kCabbieTrigger), 1);
    flow->TriggerTransition(Str("openDistricts"));
    Settle();
    Check();
    flow->SetCondition(Str(HomeEventDirector::kDistrictEventShownCondition), true);
    Check();
    EXPECT_EQ(Offered(HomeEventDirector::kCabbieTrigger), 2) << "once more behind the other tab";
    flow->TriggerTransition(Str("closeDistricts"));
    Settle();
    Check();
    EXPECT_EQ(State("tabs"), "cabbies") << "the request opens the collection at home";
}

// A trigger its guard refused is offered once, not at every check, and again once a flow
// condition has changed: the district waits for the tutorial's end, the cabbie flow for its
// request. A fresh state owns no district, so the first one is affordable at once.
TEST_F(WorldFlowStatesTest, ARefusedEventIsOfferedAgainOnlyAfterTheFlowChanged)
{
    AffordTheNextDistrict();
    OwnACabbie();
    Check();
    Check();
    EXPECT_EQ(State("tabs"), "home") << "the tutorial runs";
    EXPECT_EQ(Offered(HomeEventDirector::kDistrictTrigger), 1);
    EXPECT_EQ(Offered(HomeEventDirector::kCabbieTrigger), 0) << "not before its request";
    FinishTutorial();
    Check();
    EXPECT_EQ(State("tabs"), "districts");
    flow->TriggerTransition(Str("closeDistricts"));
    Settle();
    flow->SetCondition(Str(HomeEventDirector::kCabbieFlowRequestCondition), true);
    Check();
    EXPECT_EQ(State("tabs"), "cabbies");
    EXPECT_FALSE(flow->GetCondition(Str(HomeEventDirector::kCabbieFlowRequestCondition))) << "the request was answered";
}

// The district event waits for the tutorial's end however the game learns of it: its last step
// completed in play, tutorials switched off, or a saved game loaded with the tutorial done. A
// finished tutorial that is taken back (another saved game loaded) closes the gate again.
TEST_F(WorldFlowStatesTest, TheDistrictEventOpensOnceTheTutorialIsFinished)
{
    enum How { kLastStep, kTutorialsOff, kSavedDone };
    const struct
    {
        const char* name;
        How how;
    } cases[] = {{"its last step completed", kLastStep}, {"tutorials off", kTutorialsOff}, {"a saved game with it done", kSavedDone}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AffordTheNextDistrict();
        Check();
        EXPECT_EQ(State("tabs"), "home") << "the tutorial runs";
        EXPECT_FALSE(flow->GetCondition(Str(HomeEventDirector::kTutorialDoneCondition)));
        switch (c.how)
        {
        case kLastStep: FinishTutorial(); break;
        case kTutorialsOff: services->SetTutorialFlag1(true); break;
        case kSavedDone: state->completedTutorialSteps->Add(Str(TutorialService::FinalTutorialStep)); break;
        }
        Check();
        EXPECT_TRUE(flow->GetCondition(Str(HomeEventDirector::kTutorialDoneCondition)));
        EXPECT_EQ(State("tabs"), "districts");
    }
    state->completedTutorialSteps->Clear();
    state->tutorialFlag1 = false;
    home->Check();
    EXPECT_FALSE(flow->GetCondition(Str(HomeEventDirector::kTutorialDoneCondition)));
}

// A cabbie won after the tutorial asks for the collection once; one won while the tutorial runs
// asks for nothing, not even at the tutorial's end.
TEST_F(WorldFlowStatesTest, ACabbieWonAfterTheTutorialOpensTheCollectionOnce)
{
    ASSERT_TRUE(Singleton<MessageBus>::HasInstance());
    // The first district of a new game is affordable: its event has been shown this session.
    flow->SetCondition(Str(HomeEventDirector::kDistrictEventShownCondition), true);
    const std::string first = OtherCabbieThan("");
    ASSERT_FALSE(first.empty());
    services->GetCabbies()->AddCards(Str(first.c_str()), 1);
    FinishTutorial();
    Check();
    EXPECT_EQ(State("tabs"), "home") << "won during the tutorial";
    EXPECT_EQ(Loads("CabbieCollection"), 0);

    services->GetCabbies()->AddCards(Str(first.c_str()), 2);
    Check();
    EXPECT_EQ(State("tabs"), "home") << "more cards of an owned cabbie are no new cabbie";
    const std::string second = OtherCabbieThan(first.c_str());
    ASSERT_FALSE(second.empty());
    services->GetCabbies()->AddCards(Str(second.c_str()), 1);
    EXPECT_TRUE(flow->GetCondition(Str(HomeEventDirector::kCabbieFlowRequestCondition)));
    Check();
    EXPECT_EQ(State("tabs"), "cabbies");
    EXPECT_EQ(Loads("CabbieCollection"), 1);
    flow->TriggerTransition(Str("closeCabbies"));
    Settle();
    Check();
    Check();
    EXPECT_EQ(State("tabs"), "home") << "answered once";
}

// The game enters its location at once after the city loaded (the city state again, through the
// location's trigger): the state left behind must not end the new state's arrival time.
TEST_F(WorldFlowStatesTest, TheCityReenteredForItsLocationKeepsItsArrivalTime)
{
    const StringRef arrived = Str("justArrived");
    ASSERT_EQ(State("main"), "city");
    Ref<FlowState> first;
    for (const Ref<FlowStateMachine>& m : *flow->Machines())
        if (m->name->ToUTF8() == "main")
            first = m->current;
    ASSERT_TRUE(flow->TriggerTransition(Str("old_town")));
    Settle();
    EXPECT_TRUE(first->host.Get() == nullptr || !first->host->IsLive()) << "the first city state is torn down";
    Ref<FlowStateHost> host;
    for (const Ref<FlowStateMachine>& m : *flow->Machines())
        if (m->name->ToUTF8() == "main")
            host = m->current->host;
    ASSERT_TRUE(host.Get() != nullptr && host->IsEntered());
    ASSERT_NE(host.Get(), first->host.Get());
    EXPECT_TRUE(flow->GetCondition(arrived));
    host->Step(2.4f - host->elapsed);
    EXPECT_TRUE(flow->GetCondition(arrived));
    host->Step(0.2f);
    EXPECT_FALSE(flow->GetCondition(arrived)) << "its own 2.5 s have passed";
}

// Rewards the game server granted are listed in the one-button notice, over whatever is open, and
// only while a game is loaded; its close trigger takes it down. Refused, they stay granted.
TEST_F(WorldFlowStatesTest, GrantedServerRewardsOpenTheNoticeWithTheirList)
{
    Ref<RewardGranter> granter = Singleton<RewardGranter>::Create();
    auto cash = [](const char* amount) {
        Vantix::ListRef<Ref<ServerRewardRecord>> list = Vantix::New<Vantix::List<Ref<ServerRewardRecord>>>();
        Ref<ServerRewardRecord> r = Vantix::New<ServerRewardRecord>();
        r->kind = 0;
        r->id = Str(RewardGranter::kCashId);
        r->amount = Str(amount);
        list->Add(r);
        return list;
    };
    flow->TriggerTransition(Str("openSettings"));
    Settle();
    granter->GrantRewards(cash("40"));
    Settle();
    EXPECT_EQ(State("notices"), "shown");
    EXPECT_EQ(State("screens"), "settings") << "the notice goes over the screen that asked";
    EXPECT_EQ(Loads("Notice"), 1);
    Ref<PopupRequest> request = flow->GetVariableAs<PopupRequest>(Str(PopupRequest::kVariable));
    ASSERT_TRUE(request.Get() != nullptr);
    EXPECT_EQ(request->title->ToUTF8(), Localized(RewardGranter::kTitleKey));
    EXPECT_NE(request->message->ToUTF8().find(std::string(RewardGranter::kCashId) + RewardGranter::kSeparator + "40"), std::string::npos);
    EXPECT_EQ(request->confirmCaption->ToUTF8(), Localized(RewardGranter::kButtonKey));
    EXPECT_TRUE(request->imageSetup.Get() != nullptr);
    flow->TriggerTransition(Str("closeNotice"));
    Settle();
    EXPECT_EQ(State("notices"), "none");

    flow->SetCondition(Str("gameLoaded"), false);
    granter->GrantRewards(cash("2"));
    Settle();
    EXPECT_EQ(State("notices"), "none") << "no game loaded";
    EXPECT_EQ(state->cash, BigInt(42));
}

// The HUD's tab bar, as the HUD scene sets it up, selects the tab of a screen the flow opened or
// closed by itself; a tab the player closed is not selected again while its screen closes.
TEST_F(WorldFlowStatesTest, TheTabBarFollowsTheTabsTheFlowOpens)
{
    Ref<TabBar> bar = MakeTabBar();
    Settle();
    ASSERT_EQ(bar->GetCurrentTab(), 0);

    FinishTutorial();
    AffordTheNextDistrict();
    Check();
    ASSERT_EQ(State("tabs"), "districts");
    EXPECT_EQ(bar->GetCurrentTab(), 1) << "the district event's tab";
    EXPECT_TRUE(bar->tab1Button->IsSelected());
    EXPECT_FALSE(bar->homeButton->IsSelected());
    flow->TriggerTransition(Str("closeDistricts"));
    Settle();
    EXPECT_EQ(bar->GetCurrentTab(), 0) << "closed by the flow";
    EXPECT_TRUE(bar->homeButton->IsSelected());

    bar->OnTab2();
    Settle();
    EXPECT_EQ(State("tabs"), "cabbies");
    EXPECT_EQ(bar->GetCurrentTab(), 2);
    bar->OnTab2(); // the screen closes itself on the bar's message; none listens here
    Settle();
    EXPECT_EQ(State("tabs"), "cabbies");
    EXPECT_EQ(bar->GetCurrentTab(), 0) << "a closed tab stays closed";
    bar->OnTab4();
    Settle();
    EXPECT_EQ(State("tabs"), "shop");
    EXPECT_EQ(bar->GetCurrentTab(), 4);

    // A bar the opening flow starts on its first tab keeps it while the flow stays home.
    flow->TriggerTransition(Str("closeShop"));
    Settle();
    ZavelEngine::Object::DestroyImmediate(bar->get_gameObject());
    flow->SetVariableBool(Str(TabBar::kFirstTabVariable), true);
    Ref<TabBar> second = MakeTabBar();
    Settle();
    EXPECT_EQ(State("tabs"), "home");
    EXPECT_EQ(second->GetCurrentTab(), 1);
}

// The shop and the trunks are one store screen: whatever tab lay between them, one copy of it
// serves both, so closing either leaves no second copy on screen.
TEST_F(WorldFlowStatesTest, TheShopAndTheTrunksShowOneStoreScene)
{
    for (const char* trigger : {"openShop", "openCabbies", "openTrunkStore", "closeTrunkStore", "openShop", "closeShop"})
    {
        flow->TriggerTransition(Str(trigger));
        Settle();
    }
    EXPECT_EQ(State("tabs"), "home");
    EXPECT_EQ(Loads("TrunkStore"), 1);
}

// The gems counter opens the store at its shop, the shop tab's screen: from home or over the
// trunks the bar lights the shop tab and the store is asked to scroll there.
TEST_F(WorldFlowStatesTest, TheGemsCounterOpensTheShopTabWhateverTabShows)
{
    Ref<TabBar> bar = MakeTabBar();
    Ref<PremiumCounter> counter = With<PremiumCounter>("Premium");
    counter->amountText = With<TextKit::KitUiText>("Amount");
    Settle();
    for (const char* before : {"home", "trunks", "cabbies"})
    {
        SCOPED_TRACE(before);
        if (std::string(before) == "trunks")
            bar->OnTab3();
        if (std::string(before) == "cabbies")
            bar->OnTab2();
        Settle();
        ASSERT_EQ(State("tabs"), before);
        counter->OnTap();
        Settle();
        EXPECT_EQ(State("tabs"), "shop");
        EXPECT_EQ(bar->GetCurrentTab(), 4);
        EXPECT_TRUE(bar->tab4Button->IsSelected());
        EXPECT_TRUE(flow->HasVariable(Str(TrunkStoreScreen::kScrollRequestVariable)));
        flow->TakeVariableBool(Str(TrunkStoreScreen::kScrollRequestVariable));
        flow->TriggerTransition(Str("closeShop"));
        bar->ResetToHome();
        Settle();
    }
}
} // namespace

namespace
{
// A new player's tutorial notices on the game's own flow machines: the first while the tutorial
// asks for a passenger to be tapped, the second only once the first fare is in and a district is
// the next step; each once, none before the first or after the second step, and none over an open
// tab or screen (it waits for the city).
TEST_F(WorldFlowStatesTest, ANewPlayerSeesEachTutorialNoticeAtItsStep)
{
    Ref<TutorialFacade> tutorial = services->GetTutorial();
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    auto shownTitle = [&]() -> std::string {
        if (State("messages") != "message")
            return "(none)";
        const std::string title = flow->GetVariable(Str(MessagePopup::kTitleVariable)).As<System::String>()->ToUTF8();
        flow->TakeVariable(Str(MessagePopup::kTitleVariable));
        flow->TriggerTransition(Str(MessagePopup::kCloseTrigger)); // the player closes it
        Settle();
        return title;
    };
    const std::string a = texts->Get(Str(HomeEventDirector::kNoticeATitle))->ToUTF8();
    const std::string b = texts->Get(Str(HomeEventDirector::kNoticeBTitle))->ToUTF8();
    ASSERT_NE(a, b);
    flow->TriggerTransition(Str("openDistricts"));
    Settle();
    tutorial->CompleteStep(Str(HomeEventDirector::kNoticeAStep), false);
    Check();
    Check();
    EXPECT_EQ(shownTitle(), "(none)") << "over the district list";
    flow->TriggerTransition(Str("closeDistricts"));
    Settle();
    const struct
    {
        const char* reached; // the step completed before the checks, or none
        std::string title;
    } steps[] = {{nullptr, a},
                 {nullptr, "(none)"},
                 {HomeEventDirector::kNoticeBStep, b},
                 {nullptr, "(none)"},
                 {"first_level_up", "(none)"}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.reached != nullptr ? step.reached : "no step");
        if (step.reached != nullptr)
            tutorial->CompleteStep(Str(step.reached), false);
        Check();
        Check();
        EXPECT_EQ(shownTitle(), step.title);
    }
    EXPECT_EQ(State("tutorial"), "none");
}
} // namespace
