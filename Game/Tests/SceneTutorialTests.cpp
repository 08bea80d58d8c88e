// Scene objects tied to tutorial steps, run by the engine's frames over a saved state.
#include "Game/Common/Singleton.h"
#include "Game/Components/TutorialStepObjects.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/GameRegistration.h"
#include "Game/Input/GameInputModule.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Runs tutorial step objects, one-shot step actions and flag gates over one saved state. SetUp
// gives `state` to GameServices as well, so what a test writes there is what the components read,
// and what they change can be checked there. A test puts the state in place, builds its
// components, then calls Frame() for the engine to run them, and looks at active flags or at
// whether an object still exists. StepObjects() refills `shown` and `done`, so both refer to the
// objects of its latest call.
class SceneTutorialTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        GameInputModule::ResetForTests();
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
        Singleton<MessageBus>::Create();
        state = Vantix::New<PlayerState>();
        // The id that the tests pass to StepObjects(), so that step is current unless a test
        // changes the state.
        state->currentTutorialStep = Str("hail_cab");
        Singleton<GameServices>::Create(state.Get(), false);
    }
    void TearDown() override
    {
        state = nullptr;
        GameInputModule::ResetForTests();
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
    // A step object of `step` with one object shown while current and one shown on completion.
    Ref<TutorialStepObjects> StepObjects(const char* step)
    {
        Ref<TutorialStepObjects> s = ZE::GameObject::Create(Str("step"))->AddComponent<TutorialStepObjects>();
        // The padding is deliberate: "  hail_cab " has to be trimmed before it can match the saved
        // id.
        s->stepId = Str((std::string("  ") + step + " ").c_str());
        shown = ZE::GameObject::Create(Str("arrow"));
        // Both objects start inactive, so finding one active later means the step object switched
        // it on.
        shown->SetActive(false);
        done = ZE::GameObject::Create(Str("confetti"));
        done->SetActive(false);
        s->currentObjects = System::Array<Ref<ZE::GameObject>>::New(1);
        (*s->currentObjects)[0] = shown.Get();
        s->completionObjects = System::Array<Ref<ZE::GameObject>>::New(1);
        (*s->completionObjects)[0] = done.Get();
        s->currentActions = System::Array<Ref<OneShotAction>>::New(1);
        (*s->currentActions)[0] = s->get_gameObject()->AddComponent<ClearInputBlockerAction>();
        return s;
    }

    Vantix::Root<PlayerState> state;
    Vantix::Root<ZE::GameObject> shown, done;
};

TEST_F(SceneTutorialTest, TheCurrentStepShowsItsObjectsAndRunsItsActionsOnce)
{
    // Without a blocker set first, the null check below would pass even if the action never ran.
    GameInputModule::SetBlocker(ZE::GameObject::Create(Str("popup")));
    Ref<TutorialStepObjects> s = StepObjects("hail_cab");
    // Held apart from the component, to ask after the last frame whether the object was destroyed.
    Ref<ZE::GameObject> go = s->get_gameObject();
    Frame();
    EXPECT_EQ(s->stepId->ToUTF8(), "hail_cab") << "trimmed";
    EXPECT_TRUE(shown->get_activeSelf());
    EXPECT_EQ(GameInputModule::GetBlocker().Get(), nullptr) << "the action cleared the blocker";

    // Another step's completion still shows what is current; this step's completes it.
    state->completedTutorialSteps->Add(Str("hail_cab"));
    // The saved list already holds hail_cab, so surviving this call shows that the id passed in
    // counts too.
    s->OnTutorialStepDone(Str("other"));
    Frame();
    EXPECT_TRUE(ZE::Object::OperatorBool(go));
    s->OnTutorialStepDone(Str("hail_cab"));
    Frame();
    EXPECT_TRUE(done->get_activeSelf());
    EXPECT_FALSE(ZE::Object::OperatorBool(go));
}

TEST_F(SceneTutorialTest, AKeptStepShowsItsObjectsAgainWhenTheTutorialTakesItsCompletionBack)
{
    state->completedTutorialSteps->Add(Str("hail_cab"));
    Ref<TutorialStepObjects> s = StepObjects("hail_cab");
    // Unkept, the completed step's object would be destroyed and nothing would be left to hear the
    // broadcast.
    s->keepAfterCompletion = true;
    Frame();
    ASSERT_TRUE(ZE::Object::OperatorBool(s));
    EXPECT_FALSE(shown->get_activeSelf()) << "a completed step shows nothing";

    Ref<TutorialFacade> tutorial = GameServices::Get()->GetTutorial();
    Vantix::ArrayRef<Vantix::StringRef> steps = System::Array<Vantix::StringRef>::New(1);
    (*steps)[0] = Str("park");
    // No Frame() follows either removal: the objects react within the call itself.
    tutorial->RemoveCompletedSteps(steps);
    EXPECT_FALSE(shown->get_activeSelf()) << "another step's";
    (*steps)[0] = Str("hail_cab");
    tutorial->RemoveCompletedSteps(steps);
    EXPECT_TRUE(shown->get_activeSelf()) << "the broadcast reached the step object";
}

TEST_F(SceneTutorialTest, StepObjectsGoWhenTutorialsAreOffOrAnEndStepIsDoneUnlessKept)
{
    struct Case
    {
        bool tutorialsOff;
        // An empty string adds nothing to the completed list.
        const char* completed;
        bool keep;
        bool stays;
    };
    const Case cases[] = {
        {true, "", false, false},          // tutorials off: always gone
        {false, "", false, true},          // step pending: stays
        {false, "park", false, false},     // the end step is done
        {false, "hail_cab", false, false}, // its own step is done
        {false, "hail_cab", true, true},   // ...but it is kept
    };
    for (const Case& c : cases)
    {
        // The state outlives each row, so the flag and the completed list are both set afresh.
        state->tutorialFlag1 = c.tutorialsOff;
        state->completedTutorialSteps->Clear();
        if (*c.completed != 0)
            state->completedTutorialSteps->Add(Str(c.completed));
        Ref<TutorialStepObjects> s = StepObjects("hail_cab");
        s->keepAfterCompletion = c.keep;
        // The empty entry comes first on purpose. In the second row it must not count as a
        // finished step, and in the third it must not keep "park" behind it from being found.
        s->endSteps = System::Array<Vantix::StringRef>::New(2);
        (*s->endSteps)[0] = Str("");
        (*s->endSteps)[1] = Str("park");
        Ref<ZE::GameObject> go = s->get_gameObject();
        Frame();
        Frame();
        EXPECT_EQ(ZE::Object::OperatorBool(go), c.stays) << c.tutorialsOff << " " << c.completed << " " << c.keep;
        // A survivor would otherwise live on into the next rows and react to their state.
        if (c.stays)
            ZE::Object::DestroyImmediate(go);
    }
}

// The step actions change the saved tutorial once each; the completion step completes the
// current one and moves the tutorial on.
TEST_F(SceneTutorialTest, StepActionsChangeTheTutorialOnceAndTheCompletionStepMovesItOn)
{
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("actions"));
    Ref<StartTutorialStepAction> start = go->AddComponent<StartTutorialStepAction>();
    start->stepId = Str("park");
    start->Execute();
    EXPECT_EQ(state->currentTutorialStep->ToUTF8(), "park");
    EXPECT_EQ(state->completedTutorialSteps->Count(), 0) << "started, not completed";
    // Put back by hand so that a second run would be visible as "park".
    state->currentTutorialStep = Str("hail_cab");
    start->Execute();
    EXPECT_EQ(state->currentTutorialStep->ToUTF8(), "hail_cab") << "an action runs once";

    go->AddComponent<SetTutorialFlagAction>()->Execute();
    EXPECT_TRUE(state->tutorialFlag3);

    Ref<TutorialStepObjects> s = StepObjects("hail_cab");
    // Lets the step object start before the completion it has to hear.
    Frame();
    s->SetCompletionStep(Str(""));
    EXPECT_EQ(state->currentTutorialStep->ToUTF8(), "hail_cab") << "an empty id completes nothing";
    // The id names the step to go on to, not the one completed: hail_cab joins the completed list
    // and park becomes current.
    s->SetCompletionStep(Str("park"));
    EXPECT_EQ(state->currentTutorialStep->ToUTF8(), "park");
    ASSERT_EQ(state->completedTutorialSteps->Count(), 1);
    EXPECT_EQ(state->completedTutorialSteps->At(0)->ToUTF8(), "hail_cab");
    Frame();
    EXPECT_TRUE(done->get_activeSelf()) << "the completion reached the step object";
}

TEST_F(SceneTutorialTest, TheFlagGateKeepsOnlyTheChosenBranch)
{
    struct Case
    {
        // The object stays when `required` equals "secondary set and key step not done". With both
        // flags true, it stays while the key step is open (true == true) and goes once it is done
        // (true against false).
        bool required, secondary, keyDone, stays;
    };
    const Case cases[] = {
        {false, false, true, true}, {false, true, false, false}, {true, true, false, true}, {true, true, true, false}};
    for (const Case& c : cases)
    {
        state->tutorialFlag4 = c.secondary;
        state->completedTutorialSteps->Clear();
        // The finished gate step outweighs tutorialFlag4, which is still set in the last row.
        if (c.keyDone)
            state->completedTutorialSteps->Add(Str(TutorialService::GateTutorialStep));
        Ref<TutorialFlagGate> gate = ZE::GameObject::Create(Str("branch"))->AddComponent<TutorialFlagGate>();
        gate->requiredFlag = c.required;
        Ref<ZE::GameObject> go = gate->get_gameObject();
        Frame();
        Frame();
        EXPECT_EQ(ZE::Object::OperatorBool(go), c.stays) << c.required << c.secondary << c.keyDone;
        if (c.stays)
            ZE::Object::DestroyImmediate(go);
    }
}
} // namespace
