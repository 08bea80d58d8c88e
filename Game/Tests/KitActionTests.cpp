// The UI kit's one-operation scene actions, the tutorial step trigger, the one-shot action base,
// and the press/release curve effect with its preset registry, run by the engine's frames.
#include "Game/Common/Singleton.h"
#include "Game/Components/TutorialTriggers.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Economy/Trunks.h"
#include "Game/Flow/FlowController.h"
#include "Game/GameRegistration.h"
#include "Game/Input/GameInputModule.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/KitTestSupport.h"
#include "Game/UI/Hud/BoostPanel.h"
#include "Game/UI/Kit/GameStateActions.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/PressCurveEffect.h"
#include "Game/UI/Kit/StepConditionTrigger.h"
#include "Game/UI/Kit/UiUtil.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixReflection.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace KitActionTest
{
// Keeps the boxed arguments of the kit's broadcasts.
struct BroadcastProbe : ZE::CodeBehaviour
{
    // The fields start without lists. A test creates just the ones its broadcasts fill, and does
    // so before the first broadcast, because the handlers add to them without a null check. Adding
    // a broadcast to a test therefore also means creating its list.
    VANTIX_OBJECT(BroadcastProbe);
    VANTIX_FIELD(Vantix::ListRef<int32_t>, indices);
    VANTIX_FIELD(Vantix::ListRef<bool>, switches);
    VANTIX_FIELD(Vantix::ListRef<Vantix::StringRef>, doneSteps);
    // The index and switch broadcasts deliver their value as a boxed object, so each handler
    // unboxes to the exact type its list holds. The step broadcast delivers the string itself and
    // needs no unboxing.
    void OnKitIndexSelected(Ref<System::Object> v) { indices->Add(Vantix::Unbox<int32_t>(reinterpret_cast<RtObject*>(v.Get()))); }
    void OnKitSwitch(Ref<System::Object> v) { switches->Add(Vantix::Unbox<bool>(reinterpret_cast<RtObject*>(v.Get()))); }
    void OnTutorialStepDone(Vantix::StringRef id) { doneSteps->Add(id); }
};

// Counts how often it ran.
struct CountingShot : OneShotAction
{
    VANTIX_OBJECT(CountingShot);
    VANTIX_FIELD(int32_t, runs) = 0;
    // Counts without any condition of its own, so a second pass through Execute would show as 2.
    // The run-once rule has to come from the base action.
    VANTIX_OVERRIDE(void, Perform, ()) { ++runs; }
};
} // namespace KitActionTest

// No test calls these three handlers directly. They are reached through the MessageBus, which is
// given the probe's game object, so a handler added to the struct belongs in this list as well.
VANTIX_DEFINE(KitActionTest::BroadcastProbe, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "KitActionTest", "BroadcastProbe", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnKitIndexSelected);
    VANTIX_METHOD(OnKitSwitch);
    VANTIX_METHOD(OnTutorialStepDone);
}
VANTIX_DEFINE(KitActionTest::CountingShot, Game::OneShotAction, "Assembly-CSharp.dll", "KitActionTest", "CountingShot", Vantix::kTypePublic) {}

namespace KitActionTest
{
namespace
{
// Shared ground for the action and trigger tests: every test starts with "hail_cab" as the current
// tutorial step, and a step counts as completed when the current step has moved on to "park".
class KitActionTest : public KitTest::KitFixture
{
protected:
    void SetUp() override
    {
        // The two test classes are registered before the fixture's own set-up and before any test
        // adds them to an object. The current step is set last, because the state it is written to
        // belongs to the base fixture.
        Vantix::RegisterManagedClass<BroadcastProbe>();
        Vantix::RegisterManagedClass<CountingShot>();
        KitFixture::SetUp();
        state->currentTutorialStep = Str("hail_cab");
    }
    GameTest::DocumentSet Documents() override
    {
        // Adds two trunk types to the minimal documents for the trunk reset test: "wooden" needs
        // 600 seconds to open, "paper" none, and only one trunk may be opening at a time.
        GameTest::DocumentSet docs = GameTest::MinimalDocuments(0);
        docs.Add("Common", "trunkSettings", R"({"maxOpening": 1, "trunkTypes": {
                     "wooden": {"artName": "trunk_wooden", "nameKey": "trunk.wooden", "openSeconds": 600},
                     "paper": {"artName": "trunk_paper", "nameKey": "trunk.paper", "openSeconds": 0}}})");
        return docs;
    }
    // A tutorial step "hail_cab" (current) whose completion moves on to "park".
    Ref<TutorialStep> Step(Zavel::GameObject* go)
    {
        // The step goes on the same object as the action or trigger under test. Its id equals the
        // current step from SetUp; a test that changes the current step, such as the elapsed one,
        // thereby makes this step not current.
        Ref<TutorialStep> step = Add<TutorialStep>(go);
        step->stepId = Str("hail_cab");
        step->nextStepId = Str("park");
        return step;
    }
    std::string CurrentStep() { return state->currentTutorialStep->ToUTF8(); }
};

// The index actions send number - 1, while the switch actions send a fixed true or false. The
// probe keeps the values in order of arrival, so the checks also prove that each Act broadcasts
// exactly once.
TEST_F(KitActionTest, BroadcastsCarryTheirArgumentsToListeners)
{
    Ref<BroadcastProbe> probe = Add<BroadcastProbe>(MakeGameObject("probe"));
    probe->indices = Vantix::New<Vantix::List<int32_t>>();
    probe->switches = Vantix::New<Vantix::List<bool>>();
    Singleton<MessageBus>::GetInstance()->AddListener(probe->get_gameObject());

    Ref<IndexBroadcastAction> index = Add<IndexBroadcastAction>(MakeGameObject("index"));
    index->Act(); // default one-based 1
    // The zero-based index is not clamped: the default number 1 arrived as 0, and number 0 arrives
    // as -1. A listener has to cope with the negative value.
    index->number = 0;
    index->Act();
    Add<SwitchBroadcastOnAction>(MakeGameObject("on"))->Act();
    Add<SwitchBroadcastOffAction>(MakeGameObject("off"))->Act();

    ASSERT_EQ(probe->indices->Count(), 2);
    EXPECT_EQ(probe->indices->Get(0), 0);
    EXPECT_EQ(probe->indices->Get(1), -1);
    ASSERT_EQ(probe->switches->Count(), 2);
    EXPECT_TRUE(probe->switches->Get(0));
    EXPECT_FALSE(probe->switches->Get(1));
}

// The on and off actions sit on different objects and still change one value, because the
// condition lives in the FlowController under the name BoostPanel reads. Giving either action
// another name would break the pair.
TEST_F(KitActionTest, TheSharedConditionIsTheBoostPanelsRequestName)
{
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    Add<SharedConditionOnAction>(MakeGameObject("on"))->Act();
    EXPECT_TRUE(flow->GetCondition(Str(BoostPanel::kRequestedVariable)));
    Add<SharedConditionOffAction>(MakeGameObject("off"))->Act();
    EXPECT_FALSE(flow->GetCondition(Str(BoostPanel::kRequestedVariable)));
}

// The countdown's target is left at its default, which these calls show to be 2: the first Act
// changes nothing, the second completes the step, and the third and fourth only log.
TEST_F(KitActionTest, ACountdownCompletesItsStepOnTheTargetCallAndComplainsAfter)
{
    Zavel::GameObject* go = MakeGameObject("countdown");
    Ref<StepCountdownAction> countdown = Add<StepCountdownAction>(go);
    countdown->step = Step(go);
    countdown->Act();
    EXPECT_EQ(CurrentStep(), "hail_cab");
    EXPECT_EQ(m_Log.Count("called again"), 0);
    countdown->Act();
    EXPECT_EQ(CurrentStep(), "park");
    countdown->Act();
    countdown->Act();
    // One complaint for each call past the target, so two after four calls. The completing call
    // itself logs none.
    EXPECT_EQ(m_Log.Count("called again"), 2);
    EXPECT_EQ(CurrentStep(), "park") << "completed once";
}

TEST_F(KitActionTest, ACabbieGrantRefusesANonPositiveCount)
{
    Ref<CabbieGrantAction> grant = Add<CabbieGrantAction>(MakeGameObject("grant"));
    grant->cabbie = Str("ann");
    // Zero is the edge of the refused range. The refusal must come before any record is made, so
    // the test looks for the missing "ann" key and not merely for a card count of zero.
    grant->count = 0;
    grant->Act();
    EXPECT_EQ(m_Log.Count("Cannot grant 0 cards of ann"), 1);
    EXPECT_FALSE(state->cabbies->ContainsKey(Str("ann")));

    // The same action works once its count is positive, so a refusal leaves it usable. The total
    // is exactly 3, which also shows that the refused call added nothing.
    grant->count = 3;
    grant->markOwned = false;
    grant->Act();
    EXPECT_EQ(GameServices::Get()->GetCabbies()->GetCardCount(Str("ann")), 3);
}

TEST_F(KitActionTest, MarkedStepsAreSavedOnceAndAnnouncedEach)
{
    Ref<BroadcastProbe> probe = Add<BroadcastProbe>(MakeGameObject("probe"));
    probe->doneSteps = Vantix::New<Vantix::List<Vantix::StringRef>>();
    Singleton<MessageBus>::GetInstance()->AddListener(probe->get_gameObject());
    // "intro" is completed beforehand, so the list marked below covers three cases: a step already
    // saved, a new one and an empty id.
    state->completedTutorialSteps->Add(Str("intro"));

    Ref<StepsCompletedAction> mark = Add<StepsCompletedAction>(MakeGameObject("mark"));
    mark->steps = Vantix::New<Vantix::List<Vantix::StringRef>>();
    for (const char* id : {"intro", "park", ""})
        mark->steps->Add(Str(id));
    mark->Act();
    std::vector<std::string> saved, announced;
    for (Vantix::StringRef id : *state->completedTutorialSteps)
        saved.push_back(id->ToUTF8());
    for (Vantix::StringRef id : *probe->doneSteps)
        announced.push_back(id->ToUTF8());
    EXPECT_EQ(saved, (std::vector<std::string>{"intro", "park"})) << "a step already completed is not added again, an empty id not at all";
    // Announcing does not depend on saving: "intro" is announced although it was already in the
    // saved list, so a listener hears of it again. The empty id is dropped from both.
    EXPECT_EQ(announced, (std::vector<std::string>{"intro", "park"}));

    // A session step with no id leaves nothing to save later.
    Ref<SessionStepAction> session = Add<SessionStepAction>(MakeGameObject("session"));
    session->step = Str("");
    session->Act();
    EXPECT_FALSE(GameServices::Get()->GetTutorial()->IsStepCompleted(Str("")));
    session->step = Str("tip");
    session->Act();
    // The same component is used again with a real id, which shows that the empty one was skipped
    // for its value and that the action can run more than once.
    EXPECT_TRUE(GameServices::Get()->GetTutorial()->IsStepCompleted(Str("tip")));
}

// The price is found in four hops: the first ordered id, its catalogue entry, that entry's first
// district, and that district's first level cost. The set-up below builds each link, and a missing
// one makes the action throw.
TEST_F(KitActionTest, TheCashTopUpRaisesTheCashToTheFirstDistrictsFirstCostOnly)
{
    Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
    data->GetOrderSettings()->orderedIds->Add(Str("old_town"));
    Ref<CatalogueEntry> entry = Vantix::New<CatalogueEntry>();
    entry->districtIds = Vantix::New<Vantix::List<Vantix::StringRef>>();
    entry->districtIds->Add(Str("market"));
    data->GetCatalogueEntries()->Set(Str("old_town"), entry);
    Ref<DistrictDefinition> market = Vantix::New<DistrictDefinition>();
    market->levelCosts = Vantix::New<Vantix::List<BigInt>>();
    market->levelCosts->Add(BigInt(250));
    // The second cost is there to be ignored: cash of 251 must stay 251 and not rise towards 900.
    market->levelCosts->Add(BigInt(900));
    data->GetDistrictDefinitions()->Set(Str("market"), market);

    struct Case
    {
        // The rows surround the price of 250: 0 and 249 are raised to it, 250 is left alone, and
        // 251 and 5000 must not be lowered. The action acts as max(cash, 250), not as an addition.
        int64_t before, after;
    } cases[] = {{0, 250}, {249, 250}, {250, 250}, {251, 251}, {5000, 5000}};
    Ref<CashTopUpAction> topUp = Add<CashTopUpAction>(MakeGameObject("top up"));
    for (const Case& c : cases)
    {
        GameServices::Get()->SetCash(BigInt(c.before));
        topUp->Act();
        EXPECT_EQ(GameServices::Get()->GetCash(), BigInt(c.after)) << c.before;
    }

    // Data without a first district is the action's failure, not a silent top-up.
    entry->districtIds->Clear();
    // Cash is put back to 0 first, since the last row left 5000 and any wrong top-up would then be
    // hard to see. The throw must come before the cash is written.
    GameServices::Get()->SetCash(BigInt(0));
    EXPECT_THROW(topUp->Act(), Vantix::ManagedException);
    EXPECT_EQ(GameServices::Get()->GetCash(), BigInt(0));
}

TEST_F(KitActionTest, TheTrunkResetLeavesOnlyTheStarterTrunk)
{
    Ref<TrunkFacade> trunks = GameServices::Get()->GetTrunks();
    // Two trunks of each type, one of them set opening, give the reset both waiting and running
    // trunks to clear.
    for (const char* type : {"wooden", "wooden", "paper", "paper"})
        trunks->AddTrunk(Str(type));
    trunks->StartOpening(0);
    // Held and pending trunks are added together, so the test does not depend on how AddTrunk
    // divides four trunks between the two lists. More than one must exist, or the reset would have
    // nothing to prove.
    ASSERT_GT(trunks->GetTrunkRecords()->Count() + trunks->GetPendingTrunkTypes()->Count(), 1);
    Add<TrunkResetAction>(MakeGameObject("reset"))->Act();
    // The starter trunk comes back as a pending type, not as a record, so the record list ends
    // empty and the pending list holds one entry.
    EXPECT_EQ(trunks->GetTrunkRecords()->Count(), 0);
    ASSERT_EQ(trunks->GetPendingTrunkTypes()->Count(), 1);
    EXPECT_EQ(trunks->GetPendingTrunkTypes()->Get(0)->ToUTF8(), KitNames::kStarterTrunk);
}

TEST_F(KitActionTest, TheInputAndFlagActionsSwitchWhatTheyName)
{
    Zavel::GameObject* go = MakeGameObject("actions");
    Ref<ExclusiveInputAction> exclusive = Add<ExclusiveInputAction>(go);
    exclusive->target = ZE::GameObject::Create(Str("only"));
    exclusive->Act();
    EXPECT_EQ(GameInputModule::GetBlocker().Get(), exclusive->target.Get());
    // A null target is a valid setting that lifts the block. It is also needed here: the blocker
    // is reached through a static call, not through this action, so it would otherwise still be
    // set for the rest of the test.
    exclusive->target = nullptr;
    exclusive->Act();
    EXPECT_EQ(GameInputModule::GetBlocker().Get(), nullptr);

    Ref<TutorialFacade> tutorial = GameServices::Get()->GetTutorial();
    // Flags A and C are switched on together and only A is switched off, which shows that each
    // action changes the flag it names.
    Add<TutorialFlagAOnAction>(go)->Act();
    Add<TutorialFlagCOnAction>(go)->Act();
    EXPECT_TRUE(tutorial->GetSessionFlagA());
    EXPECT_TRUE(tutorial->GetSessionFlagC());
    Add<TutorialFlagAOffAction>(go)->Act();
    EXPECT_FALSE(tutorial->GetSessionFlagA());

    // The counter is first set to 40 so that the zero read afterwards can only come from the
    // reset.
    GameServices::Get()->GetStats()->SetCounterN(12, Vantix::BigInteger(40));
    Add<Counter12ResetAction>(go)->Act();
    EXPECT_EQ(GameServices::Get()->GetStats()->GetCounterN(12), Vantix::BigInteger(0));
}

// ---- the step condition trigger ----

TEST_F(KitActionTest, AStepTriggerCompletesWhenExactlyItsDistrictCountIsOwned)
{
    // Four districts come first and must not complete the step, as an at-least test would let
    // them. Three then match exactly.
    for (int owned : {4, 3})
    {
        state->currentTutorialStep = Str("hail_cab");
        state->districts->Clear();
        for (int i = 0; i < owned; ++i)
            state->districts->Set(Str(("d" + std::to_string(i)).c_str()), Vantix::New<DistrictRecord>());
        Zavel::GameObject* go = MakeGameObject("trigger");
        Step(go);
        Ref<StepConditionTrigger> trigger = Add<StepConditionTrigger>(go);
        trigger->districtsExactly = true;
        trigger->districtsCount = 3;
        // Nothing here calls the trigger. It checks its conditions in the engine's own frames, so
        // the fields must be set before the first frame runs.
        KitFrame();
        KitFrame();
        EXPECT_EQ(CurrentStep(), owned == 3 ? "park" : "hail_cab") << owned;
        EXPECT_EQ(ZE::Object::OperatorBool(trigger), owned != 3) << "the trigger goes once it completed its step";
        // A trigger that did not fire must go before the next round. The one left from four
        // districts would see three in the next round, hold a step with the same id, and could
        // complete it in place of the trigger being tested.
        if (ZE::Object::OperatorBool(trigger))
            ZE::Object::DestroyImmediate(trigger.As<ZE::Object>());
    }
}

TEST_F(KitActionTest, AStepListCountsItsLengthUntilAStepIsReachedAndAPrestigeCountAddsItself)
{
    struct Case
    {
        // Each row gives the step already completed, the prestige level and the expected result.
        // The sum must equal the enabled count, not merely reach it: the first row makes 3 against
        // 2 and fails.
        const char* completed; // completed step, or ""
        int prestige;           // -1: prestigeCount off
        bool completes;
    };
    // The list and districtsAtLeast (which holds) make an enabled count of 2, 3 with
    // prestigeCount. Unreached, the list adds its length (2); reached, the index of the step.
    const Case cases[] = {
        {"", -1, false},      // 1 + 2 != 2
        {"taxi_b", -1, true}, // 1 + 1 == 2
        {"taxi_a", -1, false}, // 1 + 0 != 2
        {"taxi_a", 2, true},  // 1 + 2 + 0 == 3
        {"", 0, true},        // 1 + 0 + 2 == 3
    };
    for (const Case& c : cases)
    {
        // All rows share one player state, so the current step, the completed steps and the
        // prestige level are set anew for each. Otherwise a "park" left by an earlier row would
        // pass for a completion.
        state->currentTutorialStep = Str("hail_cab");
        state->completedTutorialSteps->Clear();
        if (*c.completed != 0)
            state->completedTutorialSteps->Add(Str(c.completed));
        state->prestigeLevel = Vantix::BigInteger(c.prestige < 0 ? 0 : c.prestige);
        Zavel::GameObject* go = MakeGameObject("trigger");
        Step(go);
        Ref<StepConditionTrigger> trigger = Add<StepConditionTrigger>(go);
        // The list's length and order are part of the expected results. With "taxi_a" alone, an
        // unreached list would add 1 instead of 2, and the first row would complete with 1 + 1 ==
        // 2.
        trigger->steps = Vantix::New<Vantix::List<Vantix::StringRef>>();
        trigger->steps->Add(Str("taxi_a"));
        trigger->steps->Add(Str("taxi_b"));
        trigger->districtsAtLeast = true;
        // A minimum of 0 holds with no districts owned, so this condition adds its 1 in every row
        // and only the list and the prestige level vary.
        trigger->districtsMin = 0;
        trigger->prestigeCount = c.prestige >= 0;
        KitFrame();
        KitFrame();
        EXPECT_EQ(CurrentStep() == "park", c.completes) << c.completed << " " << c.prestige;
        if (ZE::Object::OperatorBool(trigger))
            ZE::Object::DestroyImmediate(trigger.As<ZE::Object>());
    }
}

// A trigger without conditions could never complete its step, so a single frame is enough for it
// to log its object's name and go.
TEST_F(KitActionTest, AStepTriggerWithNothingEnabledReportsAndRemovesItself)
{
    Zavel::GameObject* go = MakeGameObject("idle trigger");
    Step(go);
    Ref<StepConditionTrigger> trigger = Add<StepConditionTrigger>(go);
    KitFrame();
    EXPECT_EQ(m_Log.Count("No condition is enabled on idle trigger"), 1);
    EXPECT_FALSE(ZE::Object::OperatorBool(trigger));
}

TEST_F(KitActionTest, TheElapsedConditionCountsOnlyFramesWhileTheStepIsCurrent)
{
    // The current step differs from the trigger's own, so the 30 frames below, 3 seconds in all,
    // must leave its timer at exactly zero.
    state->currentTutorialStep = Str("intro");
    Zavel::GameObject* go = MakeGameObject("timer");
    Step(go);
    Ref<StepConditionTrigger> trigger = Add<StepConditionTrigger>(go);
    trigger->elapsed = true;
    for (int i = 0; i < 30; ++i)
        KitFrame(0.1f);
    EXPECT_EQ(trigger->elapsedTime, 0.0f) << "gated by the current step";
    state->currentTutorialStep = Str("hail_cab");
    // The time limit is the trigger's default, which the test encloses: 24 frames (2.4 s) are too
    // few and 26 (2.6 s) are enough. A changed default or frame length moves both checks.
    for (int i = 0; i < 24; ++i)
        KitFrame(0.1f);
    EXPECT_EQ(CurrentStep(), "hail_cab") << "2.4 s";
    KitFrame(0.1f);
    KitFrame(0.1f);
    EXPECT_EQ(CurrentStep(), "park");
}

TEST_F(KitActionTest, AOneShotActionRunsOnce)
{
    // Execute is called twice with no frame between, so the guard has to take effect within the
    // first call and not at the next update.
    Ref<CountingShot> shot = Add<CountingShot>(MakeGameObject("shot"));
    shot->Execute();
    shot->Execute();
    EXPECT_EQ(shot->runs, 1);
}

TEST_F(KitActionTest, UiHelpersFadeGraphicsAndEmptyContainers)
{
    Ref<ZE::UI::Image> image = Add<ZE::UI::Image>(MakeGameObject("image"));
    image->SetColor(ZE::Color(0.25f, 0.5f, 0.75f, 1.0f));
    UiUtil::SetGraphicAlpha(image.As<ZE::UI::Graphic>(), 0.3f);
    // Only the alpha may change. The green of 0.5 shows that the other channels are carried over
    // when the colour is written back.
    EXPECT_EQ(image->GetColor().g, 0.5f);
    EXPECT_EQ(image->GetColor().a, 0.3f);
    UiUtil::SetGraphicOpaque(image.As<ZE::UI::Graphic>());
    EXPECT_EQ(image->GetColor().a, 1.0f);
    image->m_VertsDirty = false; // as a canvas rebuild leaves it
    UiUtil::SetGraphicAlpha(image.As<ZE::UI::Graphic>(), 1.0f);
    EXPECT_FALSE(image->m_VertsDirty) << "the same alpha asks for no rebuild";
    UiUtil::SetGraphicAlpha(image.As<ZE::UI::Graphic>(), 0.5f);
    EXPECT_TRUE(image->m_VertsDirty);

    Ref<ZE::GameObject> list = ZE::GameObject::Create(Str("list"));
    // The rows are kept apart from the list because they are detached from it at once and could no
    // longer be reached through it when their destruction is checked.
    Vantix::RootedVector<Ref<ZE::GameObject>> rows;
    for (int i = 0; i < 3; ++i)
    {
        rows.push_back(ZE::GameObject::Create(Str("row")));
        rows.back()->get_transform()->SetParent(list->get_transform(), false);
    }
    UiUtil::DestroyChildren(list);
    EXPECT_EQ(list->get_transform()->get_childCount(), 0) << "empty at once, for a rebuild in the same frame";
    // Detaching and destroying happen at different times: the list is already empty before this
    // frame, and the rows are gone after it.
    KitFrame();
    for (Ref<ZE::GameObject>& row : rows)
        EXPECT_FALSE(ZE::Object::OperatorBool(row));
    UiUtil::DestroyChildren(list); // nothing left: only detaches
    // A null container is accepted here, unlike HideCanvasGroup, which throws on a null group.
    UiUtil::DestroyChildren(nullptr);
    EXPECT_TRUE(ZE::Object::OperatorBool(list));
}

// A hidden panel lets touches through; showing it without taking input back only makes it
// visible, so the code that owns its interactivity keeps it.
TEST_F(KitActionTest, UiHelpersShowAndHidePanelsThroughTheirCanvasGroup)
{
    Ref<ZE::CanvasGroup> group = ZE::GameObject::Create(Str("panel"))->AddComponent<ZE::CanvasGroup>();
    UiUtil::HideCanvasGroup(group);
    EXPECT_EQ(group->get_alpha(), 0.0f);
    EXPECT_FALSE(group->get_blocksRaycasts());
    EXPECT_FALSE(group->get_interactable());
    // With false only the alpha returns to 1. Both input switches stay off from the hide, so a
    // caller that wants a usable panel has to pass true or set them itself.
    UiUtil::ShowCanvasGroup(group, false);
    EXPECT_EQ(group->get_alpha(), 1.0f);
    EXPECT_FALSE(group->get_blocksRaycasts()) << "left as it was";
    EXPECT_FALSE(group->get_interactable());
    UiUtil::ShowCanvasGroup(group, true);
    EXPECT_TRUE(group->get_blocksRaycasts());
    EXPECT_TRUE(group->get_interactable());
    EXPECT_THROW(UiUtil::HideCanvasGroup(nullptr), Vantix::ManagedException);
}

// ---- the press/release curve effect ----

class PressCurveTest : public KitActionTest
{
protected:
    // Takes the duration first and reorders the arguments for Linear, which expects start time,
    // start value, end time, end value. Each line starts at time 0.
    static Ref<ZE::AnimationCurve> Line(float duration, float from, float to) { return ZE::AnimationCurve::Linear(0, from, duration, to); }
    // Presses shrink to 0.8 x 0.9 over 0.2 s and 0.3 s; releases spring back to 1 over 0.2 s.
    Ref<ButtonCurvePresets> Presets()
    {
        Ref<ButtonCurvePresets> presets = Add<ButtonCurvePresets>(MakeGameObject("presets"));
        Ref<ButtonCurveSet> set = Vantix::New<ButtonCurveSet>();
        // The two down curves differ in length on purpose: X ends at 0.2 s and Y at 0.3 s, so a
        // press that stopped with the shorter one would leave Y short of 0.9.
        set->m_ButtonDownX = Line(0.2f, 1.0f, 0.8f);
        set->m_ButtonDownY = Line(0.3f, 1.0f, 0.9f);
        set->m_ButtonUpX = Line(0.2f, 0.8f, 1.0f);
        set->m_ButtonUpY = Line(0.2f, 0.9f, 1.0f);
        Ref<ButtonCurvePreset> preset = Vantix::New<ButtonCurvePreset>();
        // The tests never set presetName on an effect, so the set has to be listed under the
        // default name to be found.
        preset->name = Str(PressCurveEffect::kDefaultPreset);
        preset->curves = set;
        presets->presets->Add(preset);
        return presets;
    }
    // A button whose image is scaled in a child of its own (no holder needed).
    Ref<PressCurveEffect> Button(bool interactable = true)
    {
        // A test may ask for several buttons. The registry is a component singleton, so it is made
        // only when none exists yet.
        if (!ComponentSingleton<ButtonCurvePresets>::HasInstance())
            Presets();
        Zavel::GameObject* go = MakeGameObject("button");
        Ref<ZE::UI::Button> button = Add<ZE::UI::Button>(go);
        button->SetInteractable(interactable);
        Zavel::GameObject* visual = MakeGameObject("visual");
        Ref<ZE::UI::Image> image = Add<ZE::UI::Image>(visual);
        image->get_transform()->SetParent(button->get_transform(), false);
        // The effect is added disabled, given its target and only then enabled, so that its start
        // finds the target. The short frame after that lets the start run before a test sends
        // input.
        Ref<PressCurveEffect> effect = Add<PressCurveEffect>(go, false);
        effect->target = image.As<ZE::UI::Graphic>();
        effect->set_enabled(true);
        KitFrame(0.01f);
        return effect;
    }
    // Reads through the effect's current target, because the start may replace the graphic a test
    // assigned with a copy in a holder.
    static ZE::Vector3 Scale(Ref<PressCurveEffect> e) { return e->target->get_transform()->get_localScale(); }
    // Sends one pointer event through the event dispatch, as the input module does.
    template<class R>
    static void Send(Ref<PressCurveEffect> e, ZE::UI::EventDispatch::DispatchFunction<R> fn, Ref<ZE::GameObject> pressTarget = nullptr)
    {
        // The event carries a press target only when Enter passes one; for down, up and exit it is
        // null.
        Ref<ZE::UI::PointerData> data = Vantix::New<ZE::UI::PointerData>(nullptr);
        data->SetPressTarget(pressTarget);
        ZE::UI::EventDispatch::Execute<R>(e->get_gameObject(), data, fn);
    }
    static void Down(Ref<PressCurveEffect> e) { Send(e, ZE::UI::EventDispatch::pointerDownHandler()); }
    static void Up(Ref<PressCurveEffect> e) { Send(e, ZE::UI::EventDispatch::pointerUpHandler()); }
    static void Exit(Ref<PressCurveEffect> e) { Send(e, ZE::UI::EventDispatch::pointerExitHandler()); }
    static void Enter(Ref<PressCurveEffect> e, Ref<ZE::GameObject> pressTarget)
    {
        Send(e, ZE::UI::EventDispatch::pointerEnterHandler(), pressTarget);
    }
};

TEST_F(PressCurveTest, APressPlaysUntilTheLongerCurveEndsThenHoldsItsLastValues)
{
    Ref<PressCurveEffect> effect = Button();
    Down(effect);
    EXPECT_EQ(effect->state, 1);
    // Ten frames of 0.05 s make 0.5 s, well past the longer curve's 0.3 s. X has to hold 0.8 from
    // 0.2 s on while Y is still moving.
    for (int i = 0; i < 10; ++i)
        KitFrame(0.05f);
    EXPECT_NEAR(Scale(effect).x, 0.8f, 1e-4f);
    EXPECT_NEAR(Scale(effect).y, 0.9f, 1e-4f);
    EXPECT_FALSE(effect->IsInvoking()) << "the step stops past the last key";
    EXPECT_TRUE(effect->IsAnimating()) << "a pressed effect counts as animating";

    Up(effect);
    for (int i = 0; i < 10; ++i)
        KitFrame(0.05f);
    EXPECT_NEAR(Scale(effect).x, 1.0f, 1e-4f);
    EXPECT_NEAR(Scale(effect).y, 1.0f, 1e-4f);
    EXPECT_FALSE(effect->IsAnimating());
}

TEST_F(PressCurveTest, PressingRestartsFromTheCurveStartAndASecondPressIsIgnored)
{
    Ref<PressCurveEffect> effect = Button();
    effect->Press();
    KitFrame(0.1f);
    const float midX = Scale(effect).x;
    effect->Press(); // ignored: no restart
    EXPECT_EQ(Scale(effect).x, midX);
    effect->Release();
    KitFrame(0.05f);
    effect->Press(); // stops the release and starts the down pair at time 0
    // Press plays its first step at once with the last frame's delta, so elapsed is one delta and
    // not 0. After the 0.05 s frame that gives X = 1 - 0.2 * (0.05 / 0.2) = 0.95, wherever the
    // release had got to.
    EXPECT_EQ(effect->elapsed, ZE::Time::get_deltaTime());
    EXPECT_NEAR(Scale(effect).x, 1.0f - 0.2f * (ZE::Time::get_deltaTime() / 0.2f), 1e-4f);
}

TEST_F(PressCurveTest, OnlyPressesCheckTheControl)
{
    // The button is not interactable. A pointer press is refused, Press() called from code goes
    // through, and the pointer release is accepted, since otherwise a control disabled while held
    // would stay shrunk.
    Ref<PressCurveEffect> effect = Button(false);
    Down(effect);
    EXPECT_EQ(effect->state, 0) << "not interactable";
    effect->Press(); // a screen drives it
    Up(effect);
    EXPECT_EQ(effect->state, 0) << "a release still ends the press";

    Ref<PressCurveEffect> live = Button();
    // Entering counts as a press only when the event's press target is this very button; a finger
    // that went down elsewhere and slides over it does nothing.
    Enter(live, ZE::GameObject::Create(Str("elsewhere")));
    EXPECT_EQ(live->state, 0);
    Enter(live, live->get_gameObject());
    EXPECT_EQ(live->state, 1) << "a finger coming back to its pressed button";
    // With reactToPointer off, the exit no longer touches the effect and the press begun before
    // stays in force.
    live->reactToPointer = false;
    Exit(live);
    EXPECT_EQ(live->state, 1);
}

TEST_F(PressCurveTest, WithoutASelectableTheHolderIsMadeAndTheStartFails)
{
    Presets();
    Zavel::GameObject* go = MakeGameObject("bare");
    Ref<ZE::UI::Image> image = Add<ZE::UI::Image>(go);
    Ref<PressCurveEffect> effect = Add<PressCurveEffect>(go, false);
    effect->target = image.As<ZE::UI::Graphic>();
    effect->set_enabled(true);
    KitFrame(0.01f);
    // The exception is raised inside the engine's frame and ends up in the log, so the test counts
    // log lines instead of expecting a throw.
    EXPECT_GE(m_Log.Count("NullReferenceException"), 1) << "the highlight graphic has no selectable to go to";
    // The checks pin the order of the start: make the holder and copy, switch the target, hand the
    // highlight to the selectable, clear the source. The third step fails here, so the first two
    // are done and the last is not.
    ASSERT_NE(effect->target.Get(), image.Get()) << "the holder and its copy were made first";
    EXPECT_EQ(effect->target->get_transform()->get_parent().Get(), effect->get_transform().Get());
    EXPECT_EQ(image->GetColor().a, 1.0f) << "the start stopped before the source was cleared";
}

TEST_F(PressCurveTest, ARepeatedPresetNameKeepsTheFirstAndReportsOnce)
{
    Ref<ButtonCurvePresets> presets = Presets();
    Ref<ButtonCurvePreset> twin = Vantix::New<ButtonCurvePreset>();
    twin->name = Str(PressCurveEffect::kDefaultPreset);
    // The twin gets a curve set of its own, so comparing object identity shows which of the two
    // entries the lookup returned.
    twin->curves = Vantix::New<ButtonCurveSet>();
    presets->presets->Add(twin);
    Ref<ButtonCurveSet> first = presets->presets->Get(0)->curves;
    EXPECT_EQ(presets->GetCurveSet(Str(PressCurveEffect::kDefaultPreset)).Get(), first.Get());
    // A second lookup of the same name must find the set without reporting the duplicate again. An
    // unknown name, by contrast, throws and does not fall back to the default.
    presets->GetCurveSet(Str(PressCurveEffect::kDefaultPreset));
    EXPECT_EQ(m_Log.Count("listed twice"), 1);
    EXPECT_THROW(presets->GetCurveSet(Str("missing")), Vantix::ManagedException);
}

// Scene authors pick the settings from their editor tooltips.
TEST(PressCurveSettings, TheThreeAuthorSettingsCarryTheirTooltips)
{
    const struct
    {
        const char* field;
        const char* start;
    } cases[] = {
        {"useHolder", "Scaling down a button with a curve will allow the hitbox to shrink"},
        {"presetName", "This corresponds to an entry in the GlobalContent prefab."},
        {"reactToPointer", "Turn this off if this element is to be controlled by code."},
    };
    for (const auto& c : cases)
    {
        const Vantix::RtField* found = nullptr;
        // The settings are looked up by field name in the class's reflection data, so renaming one
        // of the three fields fails this test even if its tooltip is unchanged.
        for (const Vantix::RtField* f : Vantix::ClassOf<PressCurveEffect>()->fields)
            if (f->name == c.field)
                found = f;
        ASSERT_NE(found, nullptr) << c.field;
        Ref<ZE::TooltipAttribute> tip = Vantix::GetCustomAttribute<ZE::TooltipAttribute>(found);
        ASSERT_NE(tip.Get(), nullptr) << c.field;
        // rfind with position 0 matches only at the start of the text, so the end of a tooltip may
        // be reworded freely.
        EXPECT_EQ(tip->tooltip->ToUTF8().rfind(c.start, 0), 0u) << c.field << ": " << tip->tooltip->ToUTF8();
    }
}

TEST_F(PressCurveTest, AGraphicOnTheButtonItselfMovesIntoAnUnscaledHolder)
{
    // The graphic sits on the button's own object, so scaling it directly would shrink the hit
    // area too. The effect must move the picture into a child and leave the source as the unscaled
    // touch area.
    Presets();
    Zavel::GameObject* go = MakeGameObject("button");
    Ref<ZE::UI::Image> image = Add<ZE::UI::Image>(go);
    image->SetColor(ZE::Color(1, 0, 0, 1));
    image->get_gameObject()->AddComponent<ZE::RectTransform>()->set_sizeDelta(ZE::Vector2(120, 40));
    // Settings the copy must take as they are, not only colour and sprite.
    Ref<ZE::Material> material = PlainMaterial();
    image->SetMaterial(material);
    image->SetImageType(ZE::UI::ImageDrawMode::Filled);
    image->SetPreserveAspect(true);
    image->SetFillAmount(0.25f);
    image->SetFillOrigin(2);
    image->SetFillClockwise(false);
    Ref<ZE::UI::Button> button = Add<ZE::UI::Button>(go);
    // A child of the button has to move into the holder along with the picture; left behind, it
    // would keep its size while the picture shrinks.
    Ref<ZE::GameObject> label = ZE::GameObject::Create(Str("label"));
    label->get_transform()->SetParent(image->get_transform(), false);
    Ref<PressCurveEffect> effect = Add<PressCurveEffect>(go, false);
    effect->target = image.As<ZE::UI::Graphic>();
    effect->set_enabled(true);
    KitFrame(0.01f);
    ASSERT_NE(effect->target.Get(), image.Get());
    Ref<ZE::Transform> holder = effect->target->get_transform();
    EXPECT_EQ(holder->get_gameObject()->get_name()->ToUTF8(), PressCurveEffect::kHolderName);
    EXPECT_EQ(label->get_transform()->get_parent().Get(), holder.Get());
    EXPECT_EQ(effect->target->GetColor().r, 1.0f);
    Ref<ZE::UI::Image> copy = effect->target.As<ZE::UI::Image>();
    EXPECT_EQ(copy->GetMaterial().Get(), material.Get());
    EXPECT_EQ(copy->GetImageType(), ZE::UI::ImageDrawMode::Filled);
    EXPECT_TRUE(copy->GetPreserveAspect());
    EXPECT_EQ(copy->GetFillAmount(), 0.25f);
    EXPECT_EQ(copy->GetFillOrigin(), 2);
    EXPECT_FALSE(copy->GetFillClockwise());
    EXPECT_EQ(copy->GetRectTransform().Get(), holder.Get()) << "its own rect, not the source's";
    EXPECT_EQ(image->GetColor().a, 0.0f) << "the hit area stays, invisible";
    EXPECT_EQ(button->GetHighlightGraphic().Get(), effect->target.Get()) << "the button tints what is seen";
    EXPECT_FALSE(effect->target->GetRaycastTarget()) << "touches keep hitting the unscaled source";
    // The size is read as the distance between the rect's offsets, which must match the source's
    // 120 by 40.
    Ref<ZE::RectTransform> copyRect = holder.As<ZE::RectTransform>();
    EXPECT_EQ(copyRect->get_offsetMax().x - copyRect->get_offsetMin().x, 120.0f) << "the copy takes the source's rect";
    EXPECT_EQ(copyRect->get_offsetMax().y - copyRect->get_offsetMin().y, 40.0f);
    EXPECT_EQ(copyRect->get_anchoredPosition().x, 0.0f);
    Down(effect);
    KitFrame(0.1f);
    EXPECT_EQ(effect->get_transform()->get_localScale().x, 1.0f) << "the hit area is not scaled";
    // Halfway through the 0.2 s X curve the holder is clearly below 1, while the button's own
    // transform, which takes the touches, is still exactly 1.
    EXPECT_LT(holder->get_localScale().x, 1.0f);
}
} // namespace
} // namespace KitActionTest
