// The goal panel over the reward cycle's current goal: its texts, category object and progress,
// a claim refused while the goal is incomplete, and a reached goal claimed and flown to its counter
// two frames later; the panel hides once a cabbie is owned.
#include "Game/Common/Singleton.h"
#include "Game/Components/TutorialTriggers.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Flow/FlowController.h"
#include "Game/Tests/KitTestSupport.h"
#include "Game/Tests/RewardFlightEar.h"
#include "Game/UI/Kit/GoalPanel.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Game/UI/Kit/StepConditionTrigger.h"
#include "Game/World/RewardGoals.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace KitGoalTest
{
namespace ZE = ZavelEngine;
using Vantix::Ref;
namespace
{
using namespace Game;
using Vantix::BigInteger;
using Vantix::Str;

// Builds a goal panel by hand over a two-goal reward cycle and drives it frame by frame. The
// documents and texts below feed the tracker, the tests set cash in the shared player state, and
// the panel picks up the change on the next KitFrame. A claim pays out and moves the tracker on at
// once, while the flight and the panel's switch to the next goal come two frames later, so the
// number of KitFrame calls between checks matters.
class GoalPanelTest : public KitTest::KitTextsFixture
{
protected:
    void SetUp() override
    {
        // The ear's managed class is registered before the base set-up and before Add creates an
        // ear below.
        Vantix::RegisterManagedClass<GameTest::RewardFlightEar>();
        KitTextsFixture::SetUp();
        goals = Add<RewardGoalTracker>(MakeGameObject("goals"));
        ear = Add<GameTest::RewardFlightEar>(MakeGameObject("ear"));
        // The ear hears reward flights as bus messages, so its game object has to be listening
        // before a test claims anything.
        Singleton<MessageBus>::GetInstance()->AddListener(ear->get_gameObject());
    }
    void TearDown() override
    {
        // Both roots are let go before the base fixture tears down, so neither still holds an
        // object from this test during that step.
        goals = nullptr;
        ear = nullptr;
        KitTextsFixture::TearDown();
    }
    // Earn 1.00 cash for 5 premium; then earn 2.00 for 3.00 cash.
    GameTest::DocumentSet Documents() override
    {
        GameTest::DocumentSet docs = GameTest::MinimalDocuments(0);
        docs.Add("cabbieDefinitions", "ann", R"({"nameKey": "cabbie.ann", "levelValues": [1.0], "cardsRequired": [5],
                                                 "levelUpCosts": ["500"], "rarity": "Common"})");
        // Money is in hundredths: a goalTarget of 100 reads as 1.00 and the cash item of 300 as
        // 3.00. Item kind 0 pays premium and kind 1 pays cash. The fifthText value is matched
        // against the keys of the panel's category objects, so "cash" lights the object with that
        // key.
        docs.Add("Common", "rewardCycleSettings", R"({"firstEntryId": "g1", "entries": [
            {"id": "g1", "nextId": "g2", "goalKind": 2, "goalTarget": "100", "titleKey": "goal.earn", "secondTitleKey": "goal.earn.more",
             "progressTextKey": "goal.progress", "fifthText": "cash", "items": [{"kind": 0, "amount": 5}]},
            {"id": "g2", "goalKind": 2, "goalTarget": "200", "titleKey": "goal.earn", "secondTitleKey": "goal.earn.more",
             "progressTextKey": "goal.progress", "fifthText": "cash", "items": [{"kind": 1, "amount": 300}]}]})");
        return docs;
    }
    std::string Texts() override
    {
        return R"({"goal.earn": "Earn {targetMoney}", "goal.earn.more": "Drive until you have {targetWhole}",
                   "goal.progress": "{progressMoney} of {goalMoney}", "goal.reward.premium": "{value} gems",
                   "goal.reward.cash": "{value} cash"})";
    }
    Ref<TextKit::KitUiText> Label(const char* name) { return Add<TextKit::KitUiText>(MakeGameObject(name)); }
    Ref<ZE::GameObject> Object(const char* name) { return ZE::GameObject::Create(Str(name)); }
    Ref<GoalCategoryObject> Category(const char* key)
    {
        Ref<GoalCategoryObject> c = Vantix::New<GoalCategoryObject>();
        c->key = Str(key);
        c->target = Object(key);
        return c;
    }
    Ref<GoalPanel> Panel(std::initializer_list<const char*> categories)
    {
        // Added disabled so that every field is assigned before the panel is first enabled at the
        // end of this method.
        Ref<GoalPanel> panel = Add<GoalPanel>(MakeGameObject("goal panel"), false);
        panel->titleText = Label("title");
        panel->descriptionText = Label("description");
        panel->progressText = Label("progress");
        panel->rewardText = Label("reward");
        panel->progressBar = Add<ZE::UI::Image>(MakeGameObject("bar"));
        panel->claimButton = Add<ZE::UI::Button>(MakeGameObject("claim")).As<ZE::UI::Selectable>();
        panel->rewardSource = Object("reward source");
        // A position away from the origin lets the claim test prove that the flight starts here,
        // by its x of 3.
        panel->rewardSource->get_transform()->set_position(ZE::Vector3(3, 4, 0));
        panel->incompleteObject = Object("incomplete");
        panel->completeObject = Object("complete");
        panel->panelGroup = panel->get_gameObject()->AddComponent<ZE::CanvasGroup>();
        panel->categoryObjects = System::Array<Ref<GoalCategoryObject>>::New(static_cast<int32_t>(categories.size()));
        int32_t i = 0;
        for (const char* key : categories)
            (*panel->categoryObjects)[i++] = Category(key);
        panel->set_enabled(true);
        return panel;
    }
    Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }

    // Rooted because the tests use both objects across many frames; TearDown clears them.
    Vantix::Root<RewardGoalTracker> goals;
    Vantix::Root<GameTest::RewardFlightEar> ear;
};

TEST_F(GoalPanelTest, ThePanelShowsTheGoalAndItsProgress)
{
    // Half of g1's target of 100, giving 0.50 of 1.00 and a fill of 0.5.
    state->cash = BigInteger(50);
    Ref<GoalPanel> panel = Panel({"trips", "cash"});
    KitFrame();
    EXPECT_EQ(KitTest::TextOf(panel->titleText), "Earn 1.00");
    EXPECT_EQ(KitTest::TextOf(panel->descriptionText), "Drive until you have 1.00");
    EXPECT_EQ(KitTest::TextOf(panel->rewardText), "5 gems");
    EXPECT_EQ(KitTest::TextOf(panel->progressText), "0.50 of 1.00");
    EXPECT_FLOAT_EQ(panel->progressBar->GetFillAmount(), 0.5f);
    EXPECT_FALSE(panel->claimButton->GetInteractable());
    EXPECT_TRUE(panel->incompleteObject->get_activeSelf());
    EXPECT_FALSE(panel->completeObject->get_activeSelf());
    // The goal's key is "cash", so the "trips" object is switched off and only the second one
    // shows.
    EXPECT_FALSE((*panel->categoryObjects)[0]->target->get_activeSelf());
    EXPECT_TRUE((*panel->categoryObjects)[1]->target->get_activeSelf());

    // Past the target: text and bar stop at 100 of 100 instead of showing 1.50 or a fill above 1.
    state->cash = BigInteger(150);
    KitFrame();
    EXPECT_EQ(KitTest::TextOf(panel->progressText), "1.00 of 1.00") << "capped at the target";
    EXPECT_FLOAT_EQ(panel->progressBar->GetFillAmount(), 1.0f);
    EXPECT_TRUE(panel->claimButton->GetInteractable());
    EXPECT_FALSE(panel->incompleteObject->get_activeSelf());
    EXPECT_TRUE(panel->completeObject->get_activeSelf());
}

TEST_F(GoalPanelTest, ClaimingAnIncompleteGoalChangesNothing)
{
    // One hundredth short of the target, the closest value that must still be refused.
    state->cash = BigInteger(99);
    Ref<GoalPanel> panel = Panel({"cash"});
    KitFrame();
    // Called directly because the button is not interactable here; the refusal has to come from
    // the claim itself.
    panel->OnClaimTap();
    // Two frames, as long as a paid claim takes to fly, so a wrongly started flight would be heard
    // by now.
    KitFrame();
    KitFrame();
    EXPECT_EQ(state->premium, BigInteger(0));
    EXPECT_EQ(goals->GetEntryId()->ToUTF8(), "g1");
    EXPECT_FALSE(Flow()->GetCondition(panel->claimCondition));
    EXPECT_EQ(ear->flights, 0);
}

TEST_F(GoalPanelTest, AReachedGoalIsPaidAndItsRewardFliesTwoFramesLater)
{
    state->cash = BigInteger(100);
    Ref<GoalPanel> panel = Panel({"cash"});
    KitFrame();
    // Invoking the click event rather than OnClaimTap also proves that the panel hooked itself to
    // the button.
    panel->claimButton.As<ZE::UI::Button>()->GetClickEvent()->Invoke(); // wired by the panel
    // Payment and the move to g2 happen inside the click, before any frame runs.
    EXPECT_EQ(state->premium, BigInteger(5));
    EXPECT_EQ(goals->GetEntryId()->ToUTF8(), "g2");
    KitFrame();
    EXPECT_EQ(ear->flights, 0) << "the frame after the claim is skipped";
    // The tracker is already on g2, yet the panel keeps showing the claimed reward until the
    // flight leaves.
    EXPECT_EQ(KitTest::TextOf(panel->rewardText), "5 gems");
    KitFrame();
    ASSERT_EQ(ear->flights, 1);
    EXPECT_EQ(ear->kind, 12);
    EXPECT_TRUE(ear->special) << "a premium reward flies as the special item";
    EXPECT_EQ(ear->amount, BigInteger(5));
    EXPECT_FLOAT_EQ(ear->start.x, 3.0f);
    EXPECT_FALSE(Flow()->GetCondition(panel->claimCondition));
    EXPECT_EQ(KitTest::TextOf(panel->rewardText), "3.00 cash") << "the next goal is shown";
    EXPECT_EQ(KitTest::TextOf(panel->titleText), "Earn 2.00");
    // One more frame shows that the claim does not launch a second flight.
    KitFrame();
    EXPECT_EQ(ear->flights, 1);
}

TEST_F(GoalPanelTest, OwningACabbieHidesThePanelAndKeyMismatchesAreReported)
{
    // Two objects share a key on purpose: both are shown, and the duplicate is logged once.
    Ref<GoalPanel> panel = Panel({"cash", "cash"});
    KitFrame();
    EXPECT_TRUE((*panel->categoryObjects)[0]->target->get_activeSelf()) << "both carriers of the key are shown";
    EXPECT_TRUE((*panel->categoryObjects)[1]->target->get_activeSelf());
    EXPECT_EQ(m_Log.Count("Several category objects"), 1);

    // One card is enough to hide the panel, although the definition asks for 5 in cardsRequired.
    GameServices::Get()->GetCabbies()->AddCards(Str("ann"), 1);
    KitFrame();
    EXPECT_FLOAT_EQ(panel->panelGroup->get_alpha(), 0.0f);
    EXPECT_FALSE(panel->panelGroup->get_interactable());
    // Emptying the collection brings the panel back, so hiding is worked out again from the
    // current state and is not permanent. It works through the canvas group's alpha and
    // interactable flag.
    state->cabbies->Clear();
    KitFrame();
    EXPECT_FLOAT_EQ(panel->panelGroup->get_alpha(), 1.0f);
    EXPECT_TRUE(panel->panelGroup->get_interactable());
}
TEST_F(GoalPanelTest, AStepTriggerOnTheGoalCompletesItsStepOnceTheGoalIsReached)
{
    // The current step matches the stepId given below, and completing it moves the player to
    // nextStepId.
    state->currentTutorialStep = Str("hail_cab");
    state->cash = BigInteger(99);
    Zavel::GameObject* go = MakeGameObject("goal step");
    Ref<TutorialStep> step = Add<TutorialStep>(go);
    step->stepId = Str("hail_cab");
    step->nextStepId = Str("park");
    Ref<StepConditionTrigger> trigger = Add<StepConditionTrigger>(go);
    // The trigger waits on the tracker's goal alone; this test creates no panel.
    trigger->goalComplete = true;
    KitFrame();
    KitFrame();
    EXPECT_EQ(state->currentTutorialStep->ToUTF8(), "hail_cab") << "0.99 of 1.00";
    state->cash = BigInteger(100);
    KitFrame();
    EXPECT_EQ(state->currentTutorialStep->ToUTF8(), "park");
    // Having completed its step, the trigger no longer counts as a live object, so it cannot fire
    // again.
    EXPECT_FALSE(ZE::Object::OperatorBool(trigger));
}
} // namespace
} // namespace KitGoalTest
