// Small world parts on engine objects: the tap cash reward's window and amounts, the tutorial's
// one-shot world actions, the console label, and the location labels.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Components/BonusPickup.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/Flow/FlowController.h"
#include "Game/World/LocationLabels.h"
#include "Game/UI/Popups/MessagePopup.h"
#include "Game/World/RewardGoals.h"
#include "Game/World/SceneBits.h"
#include "Game/World/TapCashReward.h"
#include "Game/World/TutorialActions.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRoot.h"

namespace WorldSmallTest
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

// Checks small components by calling their methods directly or running a frame, then reading cash,
// label texts, log lines and counted notices. SmallPartsTest builds the singletons anew for each
// test around one PlayerState, so a test can write to `state` and see the services and components
// answer to it. Time comes from s_Now and stands still until a test adds to it. Notices go out
// over the message bus and come back through the two ear components, which just count and
// remember. GoalTest adds a flow controller and a goal tracker on top of that setup.
int64_t s_Now = 0;
int64_t FixedNow() { return s_Now; }
int64_t NoOffset() { return 0; }

// Counts the reward notices of paid taps.
struct NoticeEar : ZE::CodeBehaviour
{
    VANTIX_OBJECT(NoticeEar);
    VANTIX_FIELD(int32_t, notices) = 0;
    VANTIX_FIELD(BigInt, last);
    // No test calls this; it runs when a notice goes over the bus, because SetUp adds the ear's
    // object as a listener. The count shows how often a tap paid, which the cash total alone does
    // not.
    void OnRewardFlyToCounter(Ref<System::Object> notice)
    {
        ++notices;
        last = notice.As<EarningNotice>()->amount;
    }
};
// Counts the goal notices by kind.
struct GoalEar : ZE::CodeBehaviour
{
    VANTIX_OBJECT(GoalEar);
    VANTIX_FIELD(int32_t, completed) = 0;
    VANTIX_FIELD(int32_t, milestones) = 0;
    VANTIX_FIELD(float, fraction) = 0.0f;
    void OnGoalNotice(Ref<System::Object> notice)
    {
        Ref<GoalNoticeData> n = notice.As<GoalNoticeData>();
        // Kind 4 is a reached goal; whatever else arrives is counted as a milestone. A completion
        // leaves `fraction` alone, so it still holds the last milestone's value.
        if (n->kind == 4)
            ++completed;
        else
        {
            ++milestones;
            fraction = n->fraction;
        }
    }
};
} // namespace WorldSmallTest

VANTIX_DEFINE(WorldSmallTest::NoticeEar, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "WorldSmallTest", "NoticeEar", Vantix::kTypePublic)
{
    // The handler has to be listed here as well as declared in the class, since the tests reach it
    // through the bus and not by a direct call.
    VANTIX_METHOD(OnRewardFlyToCounter);
}
VANTIX_DEFINE(WorldSmallTest::GoalEar, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "WorldSmallTest", "GoalEar", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnGoalNotice);
}

namespace WorldSmallTest
{
namespace
{
class SmallPartsTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<NoticeEar>();
        Vantix::RegisterManagedClass<GoalEar>();
        CoreApiFixture::SetUp();
        // Clears the game's singletons before the ones below are created, so that a test does not
        // start on state from an earlier one.
        GameRoot::ResetForTests();
        // Milliseconds: the tests step over a window of 10 seconds by adding 10001.
        s_Now = 1700000000000;
        GameClock::SetTimeSource(&FixedNow, &NoOffset);
        Ref<DirectoryMasterDataSource> md = Vantix::New<DirectoryMasterDataSource>();
        md->root = Str(GameTest::ContentFolder().c_str());
        Singleton<MasterDataManager>::Create(md.As<MasterDataSource>());
        Singleton<MessageBus>::Create();
        Singleton<DevConsole>::Create();
        Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
        texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
        Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
        state = Vantix::New<PlayerState>();
        state->currentLocationId = Str("old_town");
        // The services work on this very PlayerState, which is why later tests can set cash,
        // location or buy mode on `state` directly.
        root = Singleton<GameServices>::Create(state.Get(), false);
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("ear"));
        ear = go->AddComponent<NoticeEar>();
        Singleton<MessageBus>::GetInstance()->AddListener(go);
    }
    void TearDown() override
    {
        state = nullptr;
        root = nullptr;
        GameRoot::ResetForTests();
        // Takes FixedNow out of the clock again, so that tests outside this fixture do not run on
        // s_Now.
        GameClock::SetTimeSource(nullptr);
        CoreApiFixture::TearDown();
    }
    // Hands out the live settings object of the loaded master data: what a test writes to it is
    // what TapCashReward reads on the next tap.
    Ref<RewardEffectSettings> Effects() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetRewardEffectSettings(); }
    Ref<TextKit::KitText> Label(const char* text)
    {
        Ref<TextKit::KitText> t = ZE::GameObject::Create(Str("label"))->AddComponent<TextKit::KitText>();
        t->SetText(Str(text));
        return t;
    }

    Vantix::Root<PlayerState> state;
    Vantix::Root<GameServices> root;
    Vantix::Root<NoticeEar> ear;
};

TEST_F(SmallPartsTest, TapAmountsAreClampedBetweenOneAndTheMost)
{
    struct Case
    {
        double drawn;
        int32_t base, most, expected;
    };
    // Draw 0.0 is raised to 1; -7.9 loses its sign and its fraction and gives 7; 250.0 is cut to
    // the most, 20. A most of 0 switches the draw off, so 3.5 is ignored and the base of 5 is
    // paid.
    for (const Case& c : {Case{0.0, 5, 20, 1}, Case{-7.9, 5, 20, 7}, Case{250.0, 5, 20, 20}, Case{3.5, 5, 0, 5}})
        EXPECT_EQ(TapCashReward::AmountFor(c.drawn, c.base, c.most), c.expected) << c.drawn << " " << c.most;
    // The arguments are the mean, the spread and two draws; with a spread of 0 the draws 0.3 and
    // 0.7 have no effect.
    EXPECT_DOUBLE_EQ(TapCashReward::Gaussian(2.0, 0.0, 0.3, 0.7), 2.0) << "no spread: the mean";
    EXPECT_TRUE(std::isfinite(TapCashReward::Gaussian(0.0, 1.0, 0.0, 0.0))) << "a zero first draw is kept above 0";
}

// The cash total runs through the whole test, so each expected sum builds on the one before: 0,
// 12, 16, 20, 21, 22. A tap added in the middle shifts all later sums and may use up a window.
TEST_F(SmallPartsTest, OnlySoManyTapsPayPerWindowAndPassengersAreNotPaid)
{
    Ref<RewardEffectSettings> s = Effects();
    s->tapAmount = 0;
    // With a most of 0 the base amount is paid exactly, which keeps the sums below predictable.
    s->tapAmountMax = 0;
    s->tapsPerWindow = 3;
    s->tapWindow = 10.0f;
    Ref<TapCashReward> taps = ZE::GameObject::Create(Str("taps"))->AddComponent<TapCashReward>();
    // Lets the component start before the first tap reaches it.
    Frame();
    Ref<ZE::GameObject> lamp = ZE::GameObject::Create(Str("lamp"));
    taps->OnObjectTapped(lamp);
    EXPECT_EQ(root->GetCash(), BigInt(0)) << "a base amount of 0 pays nothing";

    s->tapAmount = 4;
    // Four taps of 4 pay 3 x 4 = 12. The clock has not moved since the unpaid tap above, so this
    // also shows that a tap worth 0 uses up none of the window's three.
    for (int i = 0; i < 4; ++i)
        taps->OnObjectTapped(lamp);
    EXPECT_EQ(root->GetCash(), BigInt(12)) << "the fourth tap in the window is not paid";
    EXPECT_EQ(ear->notices, 3);
    EXPECT_EQ(ear->last, BigInt(4));
    // One millisecond more than the 10 second window.
    s_Now += 10001;
    Frame();
    taps->OnObjectTapped(lamp);
    EXPECT_EQ(root->GetCash(), BigInt(16)) << "a new window";

    Ref<ZE::GameObject> stand = ZE::GameObject::Create(Str("stand"));
    Ref<ZE::GameObject> pinObject = ZE::GameObject::Create(Str("pin"));
    pinObject->get_transform()->SetParent(stand->get_transform());
    pinObject->AddComponent<OrdinaryPassengerPin>();
    // The stand pays 4 although a pin hangs below it: children of the tapped object are not looked
    // at. 16 + 4 = 20.
    taps->OnObjectTapped(stand);
    taps->OnObjectTapped(pinObject);
    EXPECT_EQ(root->GetCash(), BigInt(20)) << "the pin's own tap is not paid; its parent is an ordinary object";
    // Earnable signs and bonus pickups handle their own taps too.
    Ref<ZE::GameObject> sign = ZE::GameObject::Create(Str("sign"));
    sign->AddComponent<EarnableMarker>();
    Ref<ZE::GameObject> pickup = ZE::GameObject::Create(Str("pickup"));
    pickup->AddComponent<BonusPickup>();
    // The lamp and the stand took two of this window's three taps, so it is the components on
    // these objects, not the limit, that keep the cash at 20.
    taps->OnObjectTapped(sign);
    taps->OnObjectTapped(pickup);
    EXPECT_EQ(root->GetCash(), BigInt(20));

    // A spread of 0 draws 0: clamped up to 1.
    s->tapAmountMax = 50;
    // The most of 50 set just above turns the draw on, so the fixed amount of 4 no longer applies
    // and this tap adds 1.
    s->tapAmountSpread = 0.0f;
    s_Now += 10001;
    Frame();
    taps->OnObjectTapped(lamp);
    EXPECT_EQ(root->GetCash(), BigInt(21));
    taps->OnObjectTapped(nullptr);
    // Three notices from the first window, then one each for the lamp, the stand and the clamped
    // tap. The null tap neither pays nor posts.
    EXPECT_EQ(ear->notices, 6);

    // An object of another scene (the HUD's button over the city) is not the city's.
    namespace SM = ZE::SceneManagement;
    Ref<ZE::GameObject> button = ZE::GameObject::Create(Str("button"));
    // Moves the button out of the scene that holds the tap component; the object itself carries
    // nothing that would keep a tap from paying.
    SM::SceneManager::MoveGameObjectToScene(button, SM::SceneManager::CreateScene(Str("hud")));
    taps->OnObjectTapped(button);
    EXPECT_EQ(root->GetCash(), BigInt(21));
    taps->OnObjectTapped(lamp);
    EXPECT_EQ(root->GetCash(), BigInt(22)) << "and it took no tap of the window";
    EXPECT_EQ(ear->notices, 7);
}

TEST_F(SmallPartsTest, WorldTutorialActionsRunOnceAndClearOnlyBooleanFields)
{
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("tutorial"));
    Ref<PinManager> pins = go->AddComponent<PinManager>();
    Ref<ClearManagerFlagAction> stopPins = go->AddComponent<ClearManagerFlagAction>();
    stopPins->target = pins;
    stopPins->Execute();
    EXPECT_FALSE(pins->IsActive());
    // Switched back on by hand, so that a second run of the action would show as inactive pins.
    pins->SetActive(true);
    stopPins->Execute();
    EXPECT_TRUE(pins->IsActive()) << "a one-shot action runs once";

    Ref<PassengerSpawner> spawner = go->AddComponent<PassengerSpawner>();
    // Both flags are raised first, so that finding them false proves the reset and not their
    // defaults.
    spawner->tutorialHold = spawner->skipIdleRoll = true;
    Ref<ResetManagerStateAction> reset = go->AddComponent<ResetManagerStateAction>();
    reset->target = spawner;
    reset->Execute();
    EXPECT_FALSE(spawner->tutorialHold);
    EXPECT_FALSE(spawner->skipIdleRoll);
    EXPECT_TRUE(spawner->enabled);

    struct Case
    {
        const char* field;
        bool cleared;
    };
    // The action finds its field by name. The first is a boolean and is cleared; patienceLeft
    // exists but is a float, and "nothing" names no field, so both leave the pin as it was and log
    // a warning.
    for (const Case& c : {Case{"infinitePatience", true}, Case{"patienceLeft", false}, Case{"nothing", false}})
    {
        Ref<OrdinaryPassengerPin> pin = ZE::GameObject::Create(Str("pin"))->AddComponent<OrdinaryPassengerPin>();
        pin->infinitePatience = true;
        // A fresh action for each case, because an action that has run once does nothing more.
        Ref<ClearTargetFlagAction> clear = go->AddComponent<ClearTargetFlagAction>();
        clear->target = pin;
        clear->fieldName = Str(c.field);
        clear->Execute();
        EXPECT_EQ(pin->infinitePatience, !c.cleared) << c.field;
        EXPECT_FLOAT_EQ(pin->patienceLeft, 0.0f) << c.field;
    }
    // One line each for patienceLeft and "nothing".
    EXPECT_EQ(m_Log.Count("has no flag"), 2);
}

TEST_F(SmallPartsTest, TheConsoleLabelFollowsTheConsoleOnlyWhileItIsEnabled)
{
    Ref<ConsoleTextLabel> console = ZE::GameObject::Create(Str("console"))->AddComponent<ConsoleTextLabel>();
    console->label = Label("before");
    Singleton<DevConsole>::GetInstance()->logText = Str("log line");
    Singleton<DevConsole>::GetInstance()->isEnabled = false;
    Frame();
    // The console already has text here, but while it is disabled the label keeps its own.
    EXPECT_EQ(console->label->get_text()->ToUTF8(), "before");
    Singleton<DevConsole>::GetInstance()->isEnabled = true;
    Frame();
    EXPECT_EQ(console->label->get_text()->ToUTF8(), "log line");
    // Comparing texts could not tell a label left alone from one set to the same text again, so
    // the version is compared across a frame.
    const int32_t version = console->label->GetVersion();
    Frame();
    EXPECT_EQ(console->label->GetVersion(), version) << "an unchanged text is not set again";
}

TEST_F(SmallPartsTest, LocationLabelsCountTheCurrentLocationAndKeepTheirTextOnAMiss)
{
    Vantix::ListRef<Vantix::StringRef> order = Vantix::New<Vantix::List<Vantix::StringRef>>();
    for (const char* id : {"a", "b", "c"})
        order->Add(Str(id));
    // Positions count from 1. An unknown id gives the length of the list, 3 here, the same answer
    // as for the last entry.
    EXPECT_EQ(LocationProgressLabel::PositionOf(order, Str("a")), 1);
    EXPECT_EQ(LocationProgressLabel::PositionOf(order, Str("c")), 3);
    EXPECT_EQ(LocationProgressLabel::PositionOf(order, Str("x")), 3) << "absent: all of them";

    Ref<LocationGroupLabel> group = ZE::GameObject::Create(Str("group"))->AddComponent<LocationGroupLabel>();
    // The placeholder is filled in by the first frame; `shown` keeps the result for the comparison
    // after the location is lost.
    group->text = Label("In {group}");
    Frame();
    const std::string shown = group->text->get_text()->ToUTF8();
    EXPECT_EQ(shown.find("{group}"), std::string::npos) << shown;
    // An id that belongs to no group. Refresh must then leave the old text, not write an empty
    // name or bring the placeholder back.
    state->currentLocationId = Str("nowhere");
    group->Refresh();
    EXPECT_EQ(group->text->get_text()->ToUTF8(), shown) << "no group: the text stays";

    Ref<CappedNumberLabel> number = ZE::GameObject::Create(Str("number"))->AddComponent<CappedNumberLabel>();
    number->text = Label("");
    number->SetValue(150);
    // Values above 99 are shown as 99, without a sign that more is there; 42 passes unchanged.
    EXPECT_EQ(number->text->get_text()->ToUTF8(), "99");
    number->SetValue(42);
    EXPECT_EQ(number->text->get_text()->ToUTF8(), "42");
}

TEST_F(SmallPartsTest, TheBuyModeButtonCyclesTheModeAndFollowsThePanelsLockAndChanges)
{
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("buy mode"));
    Ref<DistrictModeButton> button = go->AddComponent<DistrictModeButton>();
    button->text = Label("");
    Ref<InteractableTint> tint = go->AddComponent<InteractableTint>();
    tint->target = go->AddComponent<ZE::UI::Selectable>();
    // Starts switched off, so that the later check shows the first frame turned it on.
    tint->target->SetInteractable(false);
    button->tint = tint;
    state->buyMode = 0;
    Frame();
    EXPECT_EQ(button->text->get_text()->ToUTF8(), "1x");
    EXPECT_TRUE(tint->IsInteractable());

    button->Cycle();
    EXPECT_EQ(state->buyMode, 1);
    EXPECT_EQ(button->text->get_text()->ToUTF8(), "10x");
    // Jumps to the last mode, so that one more step has to wrap round to 0.
    state->buyMode = DistrictService::kBuyModeCount - 1;
    button->Cycle();
    EXPECT_EQ(state->buyMode, 0) << "the modes go round";

    button->OnPanelLocked();
    EXPECT_FALSE(tint->IsInteractable());
    // Showing the panel does not lift the lock by itself; it takes a change reported since the
    // lock, as the next steps do with OnDistrictsChanged.
    button->OnPanelShown();
    EXPECT_FALSE(tint->IsInteractable()) << "nothing changed since";
    state->buyMode = 2; // changed elsewhere
    button->OnDistrictsChanged();
    button->OnPanelShown();
    EXPECT_TRUE(tint->IsInteractable());
    EXPECT_EQ(button->text->get_text()->ToUTF8(), "100x");
}
} // namespace
} // namespace WorldSmallTest

namespace WorldSmallTest
{
namespace
{
class GoalTest : public SmallPartsTest
{
protected:
    void SetUp() override
    {
        SmallPartsTest::SetUp();
        Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
        settings->OnAfterRead();
        // No machine is named, so the tests steer the flow through variables and conditions alone.
        settings->machineNames = System::Array<Vantix::StringRef>::New(0);
        Singleton<FlowController>::Create(settings);
        // Notices are allowed from the start, which leaves the popup condition as the one thing
        // that holds them back in these tests.
        Singleton<FlowController>::GetInstance()->SetVariableBool(Str(RewardGoalTracker::kNoticesAllowedVariable), true);
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("goals"));
        goals = go->AddComponent<RewardGoalTracker>();
        go->AddComponent<GoalEar>();
        Singleton<MessageBus>::GetInstance()->AddListener(go);
        // The tracker's own current entry, not a copy: the kind, target and milestones written
        // here are what it works with.
        entry = goals->Entry();
        entry->goalKind = 2; // cash
        // A target of 100 lets cash be read as a percentage: 80 cash is a ratio of 0.8.
        entry->goalTarget = BigInt(100);
    }
    // Kind 4 asks for completions; any other number, 5 in the tests, gives the milestone count,
    // matching how GoalEar sorts them.
    int32_t Notices(int32_t kind) { return kind == 4 ? ZE::Object::FindObjectOfType<GoalEar>()->completed : ZE::Object::FindObjectOfType<GoalEar>()->milestones; }
    float LastFraction() { return ZE::Object::FindObjectOfType<GoalEar>()->fraction; }
    Vantix::Root<RewardGoalTracker> goals;
    Vantix::Root<RewardCycleEntry> entry;
};

TEST_F(GoalTest, TheLargestReachedMilestoneIsPostedOnceAndAReachedGoalPostsItsCompletion)
{
    // Deliberately out of order: the tracker sorts this array in place, so index 0 holds 0.25
    // afterwards.
    entry->milestoneFractions = System::Array<float>::New(3);
    (*entry->milestoneFractions)[0] = 0.5f, (*entry->milestoneFractions)[1] = 0.25f, (*entry->milestoneFractions)[2] = 0.75f;
    state->cash = BigInt(80);
    Frame();
    EXPECT_EQ(Notices(5), 1);
    EXPECT_FLOAT_EQ(LastFraction(), 0.75f) << "0.25 and 0.5 are skipped";
    EXPECT_FLOAT_EQ((*entry->milestoneFractions)[0], 0.25f) << "the fractions are left sorted";
    // With the cash unchanged, a further frame must not post 0.75 again.
    Frame();
    EXPECT_EQ(Notices(5), 1);

    // Held back while the popup is open: nothing is remembered, the next frame tries again.
    state->cash = BigInt(100);
    Singleton<FlowController>::GetInstance()->SetCondition(Str(MessagePopup::kOpenCondition), true);
    Frame();
    EXPECT_EQ(Notices(4), 0);
    EXPECT_FALSE(goals->completionShown);
    Singleton<FlowController>::GetInstance()->SetCondition(Str(MessagePopup::kOpenCondition), false);
    Frame();
    EXPECT_EQ(Notices(4), 1) << "a ratio of exactly 1 completes, it is no milestone";
    EXPECT_EQ(Notices(5), 1);
}

TEST_F(GoalTest, MilestonesOfAmountsPastTheDoubleRangeAreReachedByTheirQuotient)
{
    entry->milestoneFractions = System::Array<float>::New(2);
    (*entry->milestoneFractions)[0] = 0.25f, (*entry->milestoneFractions)[1] = 0.5f;
    // 10^400 lies beyond the largest double, about 1.8 x 10^308. Turning both amounts into doubles
    // before dividing would give infinity over infinity, which is not a number; the expected ratio
    // is 1/4.
    const BigInt huge = BigInt::Pow(BigInt(10), 400);
    entry->goalTarget = huge * BigInt(4);
    state->cash = huge;
    EXPECT_NEAR(goals->GetProgressRatio(), 0.25, 1e-9);
    EXPECT_FLOAT_EQ(goals->GetNextMilestone(0.0f), 0.25f);
}

TEST_F(GoalTest, AGoalIsClaimedOnlyOnceReachedAndUnknownKindsNeverReachIt)
{
    state->cash = BigInt(99);
    EXPECT_FALSE(goals->ClaimGoal());
    EXPECT_EQ(goals->GetCappedProgress(), BigInt(99));
    // Kept as text because a claim moves the tracker on to another entry, and the cycle is asked
    // about the claimed one.
    const std::string before = entry->id->ToUTF8();
    state->cash = BigInt(250);
    EXPECT_EQ(goals->GetCappedProgress(), BigInt(100));
    ASSERT_TRUE(goals->ClaimGoal());
    EXPECT_TRUE(root->GetRewardCycle()->IsClaimed(Str(before.c_str())));
    EXPECT_FALSE(goals->completionShown);

    // Fetched anew: `entry` still refers to the goal just claimed.
    goals->Entry()->goalKind = 42; // the next entry
    // An unknown kind reports -1, which is below the target, so the goal can never count as
    // reached.
    EXPECT_EQ(goals->GetProgress(), BigInt(-1));
    EXPECT_FALSE(goals->IsGoalReached());
}

TEST_F(GoalTest, TheHomeDirectorShowsOneQueuedMessagePerCheckAndDropsPendingRewardsWhenAsked)
{
    Ref<HomeEventDirector> home = ZE::GameObject::Create(Str("home"))->AddComponent<HomeEventDirector>();
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    home->EnqueueMessage(Str("t1"), Str("x1"), Str("v1"));
    home->EnqueueMessage(Str("t2"), Str("x2"), Str("v2"));
    home->Check();
    EXPECT_EQ(home->messages->Count(), 2) << "no home screen shows";
    // One of the screen conditions is enough to let messages out.
    flow->SetCondition(Str(HomeEventDirector::kScreenConditions[0]), true);
    home->Check();
    EXPECT_EQ(home->messages->Count(), 1);
    // First in, first out: t1 is shown before t2, and each check takes one message off the queue.
    EXPECT_EQ(flow->GetVariable(Str(MessagePopup::kTitleVariable)).As<System::String>()->ToUTF8(), "t1");
    home->Check();
    EXPECT_EQ(home->messages->Count(), 0);

    // A pending reward of 0 fires nothing; with the reward flow off a pending one is dropped.
    flow->SetVariableBigInt(Str(HomeEventDirector::kPendingRewardVariable), BigInt(0));
    home->Check();
    // A pending 0 is left in place while the reward flow is on; the 5 below is removed, not paid
    // later, once the flow is off.
    EXPECT_TRUE(flow->HasVariable(Str(HomeEventDirector::kPendingRewardVariable)));
    flow->SetVariableBigInt(Str(HomeEventDirector::kPendingRewardVariable), BigInt(5));
    home->SetRewardFlowEnabled(false);
    home->Check();
    EXPECT_FALSE(flow->HasVariable(Str(HomeEventDirector::kPendingRewardVariable)));
}
} // namespace
} // namespace WorldSmallTest
