// The game's input module on a real event system: presses and releases announced with the object
// under the finger (or the mouse while no finger is down), the modal blocker and its bypasses,
// and the back key. What the UI itself receives shows whether the standalone module's processing ran.
#include <string>
#include <vector>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Flow/FlowController.h"
#include "Game/GameRegistration.h"
#include "Game/Input/GameInputModule.h"
#include "Game/Input/InputUtil.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace InputTest
{
// Messages in the order they arrive. The list is global and outlives a test, so SetUp clears it,
// and tests clear it again between steps.
std::vector<std::string> s_Heard;

// Writes down what the message bus announces: "down:" or "up:" followed by the object's name, or
// "-" when nothing was under the pointer.
struct Listener : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Listener);
    void OnObjectPressed(Ref<ZE::GameObject> go) { s_Heard.push_back("down:" + go->get_name()->ToUTF8()); }
    void OnNothingPressed() { s_Heard.push_back("down:-"); }
    void OnObjectReleased(Ref<ZE::GameObject> go) { s_Heard.push_back("up:" + go->get_name()->ToUTF8()); }
    void OnNothingReleased() { s_Heard.push_back("up:-"); }
};

// The back key as the test presses it.
struct BackKeyModule : GameInputModule
{
    VANTIX_OBJECT(BackKeyModule);
    VANTIX_FIELD(bool, backReleased) = false;
    // Lets a test decide the answer instead of reading a real key; Step turns the flag off again
    // after one frame.
    VANTIX_OVERRIDE(bool, BackKeyReleased, ()) { return backReleased; }
};
} // namespace InputTest

// The four handlers are registered by name here, so renaming one in the struct means changing this
// list as well.
VANTIX_DEFINE(InputTest::Listener, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "InputTest", "Listener", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnObjectPressed);
    VANTIX_METHOD(OnNothingPressed);
    VANTIX_METHOD(OnObjectReleased);
    VANTIX_METHOD(OnNothingReleased);
}
VANTIX_DEFINE(InputTest::BackKeyModule, Game::GameInputModule, "Assembly-CSharp.dll", "InputTest", "BackKeyModule", Vantix::kTypePublic) {}

namespace
{
class SceneInputTest : public UIFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<InputTest::Listener>();
        Vantix::RegisterManagedClass<InputTest::BackKeyModule>();
        UIFixture::SetUp();
        ResetAllSingletons();
        // The module keeps its blocker, last press and back key setting in static state, which
        // would otherwise carry over from the previous test.
        GameInputModule::ResetForTests();
        InputTest::s_Heard.clear();
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
        Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
        // The settings come from a bare JSON text with no scenes, so the step that follows reading
        // is called by hand before the flow controller is created from them.
        settings->OnAfterRead();
        settings->machineNames = System::Array<Vantix::StringRef>::New(0);
        flow = Singleton<FlowController>::Create(settings);
        Singleton<MessageBus>::Create();
        Zavel::GameObject* listener = MakeGameObject("listener");
        Add<InputTest::Listener>(listener);
        Add<SoundEffects>(listener);
        // Registering the object lets both of its components, the recorder and the sound effects,
        // take part in what the bus sends.
        Singleton<MessageBus>::GetInstance()->AddListener(Go(listener));
        Zavel::GameObject* events = MakeRect("event system");
        system = Add<ZE::UI::EventSystem>(events);
        module = Add<InputTest::BackKeyModule>(events);
        input = Vantix::New<UITest::ScriptedInput>();
        // The module now reads the scripted touches and mouse buttons, so no real device affects
        // the result.
        module->SetInputOverride(Ref<ZE::UI::UIInput>(input.Get()));
        // What lies under the pointer is whatever this list holds, not the result of screen
        // geometry. That is why Touch can use the same position for all objects.
        raycaster = Add<UITest::ListRaycaster>(MakeRect("caster"));
        cab = MakeRect("cab");
        // Recorded objects report the UI events they receive to UITest::Events, a separate record
        // from the bus messages in s_Heard.
        Record(cab, "cab");
        popup = MakeRect("popup");
        Record(popup, "popup");
    }
    void TearDown() override
    {
        GameInputModule::ResetForTests();
        // The roots are released before the singletons are reset and the base fixture shuts down,
        // so the fixture no longer holds objects while these are taken apart.
        module = nullptr;
        system = nullptr;
        raycaster = nullptr;
        input = nullptr;
        flow = nullptr;
        ResetAllSingletons();
        UIFixture::TearDown();
    }
    // One frame with the pointer over `over` (or over nothing).
    void Step(Zavel::GameObject* over)
    {
        // Without clearing, the target of the previous frame would still be hit, and a step over
        // nothing could not be expressed.
        raycaster->targets->Clear();
        raycaster->distances->Clear();
        if (over != nullptr)
            raycaster->Hit(Go(over), 1);
        module->ProcessFrame();
        // The input ends its frame after the module has read it. The back key is then let go, so a
        // press set by a test lasts exactly one step.
        input->EndFrame();
        module->backReleased = false;
    }
    // Runs one frame with a single finger at a fixed point. The phases used are 0 for a press, 1
    // for a move, 3 for a release and 4 for a cancelled touch.
    void Touch(Zavel::GameObject* over, int32_t phase, int32_t finger = 0)
    {
        input->Touch(finger, 10, 10, phase);
        Step(over);
    }
    static std::string Joined(const std::vector<std::string>& list)
    {
        std::string out;
        for (const std::string& s : list)
            out += s + " ";
        return out;
    }
    // Heard shows what the bus announced and Received what the UI elements got. Comparing the two
    // tells an announced press from a processed one.
    std::string Heard() { return Joined(InputTest::s_Heard); }
    std::string Received() { return Joined(UITest::Events()); }

    Vantix::Root<FlowController> flow;
    Vantix::Root<ZE::UI::EventSystem> system;
    Vantix::Root<InputTest::BackKeyModule> module;
    Vantix::Root<UITest::ScriptedInput> input;
    Vantix::Root<UITest::ListRaycaster> raycaster;
    Zavel::GameObject* cab = nullptr;
    Zavel::GameObject* popup = nullptr;
};

TEST_F(SceneInputTest, PressesAndReleasesAreAnnouncedWithTheObjectUnderTheFinger)
{
    Touch(cab, 0);
    Touch(cab, 1); // moving: nothing
    // A release is announced with what is under the finger now, not with the object that was
    // pressed, hence "up:-" after "down:cab".
    Touch(nullptr, 3); // released over nothing
    EXPECT_EQ(Heard(), "down:cab up:- ");
    EXPECT_EQ(GameInputModule::GetLastPressedScene()->ToUTF8(), "");
    EXPECT_NE(Received().find("cab:down"), std::string::npos) << "the UI gets the press too: " << Received();

    // Two fingers: no messages.
    InputTest::s_Heard.clear();
    // Both touches are queued before a single step, so the module sees them in the same frame.
    // They are cleared by hand afterwards so that they do not disturb the next part.
    input->Touch(0, 10, 10, 0);
    input->Touch(1, 50, 50, 0);
    Step(cab);
    input->touches->Clear();
    EXPECT_EQ(Heard(), "");

    // Cancelled counts as a release.
    Touch(cab, 0, 2);
    Touch(cab, 4, 2);
    EXPECT_EQ(Heard(), "down:cab up:cab ");
}

TEST_F(SceneInputTest, TheMouseStandsInForTheFingerWhileNoTouchIsDown)
{
    // The down flag marks the frame of the press, while held says the button is still pressed and
    // stays set until the test clears it.
    input->down = input->held = 1;
    Step(cab);
    input->held = 0;
    input->up = 1;
    Step(nullptr);
    // Pressed and released within one frame: both, in order.
    input->down = input->up = 1;
    Step(popup);
    EXPECT_EQ(Heard(), "down:cab up:- down:popup up:popup ");
}

TEST_F(SceneInputTest, ABlockerTakesNewPressesUnlessBypassedButThePressIsStillAnnounced)
{
    Zavel::GameObject* city = MakeRect("city");
    Record(city, "city");
    GameInputModule::SetBlocker(Go(popup));
    EXPECT_FALSE(GameInputModule::IsInputAllowedFor(Go(city)));
    EXPECT_TRUE(GameInputModule::IsInputAllowedFor(Go(popup)));

    // The press on the city is withheld from the UI but still announced on the bus, so the blocker
    // affects processing and not the messages.
    Touch(city, 0);
    EXPECT_EQ(Received(), "") << "a new press elsewhere reaches no UI element";
    Touch(city, 3);
    Touch(popup, 0);
    EXPECT_NE(Received().find("popup:down"), std::string::npos) << "a press on the blocker is processed: " << Received();
    Touch(popup, 3);
    EXPECT_EQ(Heard(), "down:city up:city down:popup up:popup ");

    // The earlier events are dropped so that finding "city:down" below can only come from the
    // bypassed press.
    UITest::Events().clear();
    flow->SetCondition(Str(GameInputModule::kBypassConditionB), true);
    Touch(city, 0);
    EXPECT_NE(Received().find("city:down"), std::string::npos) << "bypassed: " << Received();
    Touch(city, 3);
    // The bypass is withdrawn before the last check; left on, it could allow the input by itself
    // and hide whether the destroyed blocker was ignored.
    flow->SetCondition(Str(GameInputModule::kBypassConditionB), false);

    ZE::Object::DestroyImmediate(Go(popup));
    // This is a raw pointer that does not notice the destruction, so it is emptied to keep it from
    // being used afterwards.
    popup = nullptr;
    EXPECT_TRUE(GameInputModule::IsInputAllowedFor(Go(city))) << "a destroyed blocker counts as none";
}

TEST_F(SceneInputTest, TheBackKeyNeverHoldsUpTheFramesPress)
{
    struct Case
    {
        bool overridden, blocked, enabled;
    };
    // Ignored while overridden, refused (a sound) while blocked or switched off, else to the flow.
    for (const Case c : {Case{true, false, true}, Case{false, true, true}, Case{false, false, false}, Case{false, false, true}})
    {
        InputTest::s_Heard.clear();
        // All three settings are written on each pass, so no case inherits a blocker or condition
        // from the one before.
        flow->SetCondition(Str(GameInputModule::kInputOverrideCondition), c.overridden);
        GameInputModule::SetBlocker(c.blocked ? Go(popup) : nullptr);
        GameInputModule::SetBackKeyEnabled(c.enabled);
        // The back key is released in the same frame as the press. Whatever becomes of the key,
        // the announcements must stay the same in all four cases.
        module->backReleased = true;
        Touch(cab, 0);
        Touch(cab, 3);
        EXPECT_EQ(Heard(), "down:cab up:cab ") << c.overridden << c.blocked << c.enabled;
    }
}

// The input utility's threshold, focus and swipe are the module's own, not a copy beside them.
TEST_F(SceneInputTest, TheInputUtilityReadsTheModulesThresholdFocusAndSwipe)
{
    InputUtil::ResetForTests();
    system->SetDragThreshold(13);
    EXPECT_FLOAT_EQ(InputUtil::GetDragThreshold(), 13.0f) << "the current event system's threshold";
    InputUtil::SetDragEnabled(false);
    // This is the largest 32-bit signed integer, a distance that no pointer movement can exceed.
    EXPECT_EQ(system->GetDragThreshold(), 2147483647) << "nothing drags";
    InputUtil::SetDragEnabled(true);
    // Enabling drags again restores the module's own threshold, not the 13 that was set before
    // dragging was switched off.
    EXPECT_EQ(system->GetDragThreshold(), GameInputModule::DragThresholdPixels());

    Zavel::GameObject* city = MakeRect("city");
    Record(city, "city");
    UITest::Events().clear();
    // A focus object is stored as the module's blocker, so it withholds presses elsewhere just as
    // SetBlocker does.
    InputUtil::SetFocusObject(Go(popup));
    EXPECT_EQ(GameInputModule::GetBlocker().Get(), Go(popup).Get());
    Touch(city, 0);
    EXPECT_EQ(Received(), "") << "a focus holds back presses elsewhere";
    Touch(city, 3);
    // Clearing through the module is enough to lift the utility's focus, because there is one
    // shared value and no second copy to keep in step.
    GameInputModule::ClearBlocker(); // the tutorial's clearing action
    EXPECT_TRUE(InputUtil::IsInputAllowedFor(Go(city)));

    // Plants a swipe of (50, 50) and a time of 7 that the following touch must overwrite. If the
    // module's release did not write to the utility, these values would remain and the comparisons
    // below would fail.
    InputUtil::RecordPress(ZE::Vector2(0, 0), 0.0f);
    InputUtil::RecordRelease(ZE::Vector2(50, 50), 7.0f);
    Touch(cab, 0);
    Touch(cab, 3);
    EXPECT_FLOAT_EQ(InputUtil::GetLastSwipe().x, GameInputModule::GetDragDelta().x) << "the module's release writes the swipe";
    EXPECT_FLOAT_EQ(InputUtil::GetLastSwipe().y, GameInputModule::GetDragDelta().y);
    // The press time plus how long it lasted is the moment of release, so the last pointer event
    // is the release and not the press.
    EXPECT_FLOAT_EQ(InputUtil::GetLastPointerEventTime(), GameInputModule::GetPressTime() + GameInputModule::GetPressDuration());
    InputUtil::ResetForTests();
}

} // namespace
