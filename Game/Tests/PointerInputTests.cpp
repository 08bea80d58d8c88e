// The shared pointer's edges, the press and release triggers that read them, the audio status
// receiver's announcements on the bus, and the enum and argument helpers.
#include <string>
#include <vector>

#include "Game/Common/GameUtil.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/GameRegistration.h"
#include "Game/Input/PointerState.h"
#include "Game/Input/PressTriggers.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace PointerTest
{
// Filled by the listener's handler and read by the test body. It is static, so the fixture empties
// it around each test and the audio test empties it before each status.
std::vector<int32_t> s_Heard;

struct AudioListener : ZE::CodeBehaviour
{
    VANTIX_OBJECT(AudioListener);
    void OnAudioStatusChanged(Ref<System::Object> state)
    {
        // The state arrives boxed, so it is unboxed as AudioState first and then stored as its
        // number, which is what the audio test's table lists.
        s_Heard.push_back(static_cast<int32_t>(Vantix::Unbox<AudioState>(reinterpret_cast<RtObject*>(state.Get()))));
    }
};
} // namespace PointerTest

VANTIX_DEFINE(PointerTest::AudioListener, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "PointerTest", "AudioListener", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnAudioStatusChanged);
}

namespace
{
class PointerInputTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<PointerTest::AudioListener>();
        CoreApiFixture::SetUp();
        // A pointer or message bus left from an earlier test must not be found by the next one.
        // The trigger test, for example, expects an exception while no pointer exists, and a
        // leftover instance would hide it.
        ResetAllSingletons();
        PointerTest::s_Heard.clear();
    }
    void TearDown() override
    {
        // The singletons go before the base fixture is torn down, the reverse of the order in
        // SetUp.
        ResetAllSingletons();
        PointerTest::s_Heard.clear();
        CoreApiFixture::TearDown();
    }
};

TEST_F(PointerInputTest, EdgesCompareEachSampleWithTheOneBefore)
{
    Ref<PointerState> pointer = Add<PointerState>(MakeGameObject("pointer"));
    // Adding the component is enough to make it the shared instance. The triggers depend on this,
    // as nothing hands them a pointer.
    ASSERT_EQ(ComponentSingleton<PointerState>::GetInstanceOrNull().Get(), pointer.Get());
    struct Case
    {
        bool sample, pressed, released;
    };
    // The rows form one sequence on one pointer, so their order matters. The first sample is up
    // with nothing before it and gives no release. The third is still down and gives no second
    // press. The fifth is still up and gives no second release. The last shows that a new press is
    // seen after a full cycle.
    const Case cases[] = {
        {false, false, false}, {true, true, false}, {true, false, false},
        {false, false, true},  {false, false, false}, {true, true, false},
    };
    int step = 0;
    for (const Case& c : cases)
    {
        pointer->Record(c.sample);
        EXPECT_EQ(pointer->WasPressedThisFrame(), c.pressed) << "step " << step;
        EXPECT_EQ(pointer->WasReleasedThisFrame(), c.released) << "step " << step;
        EXPECT_EQ(pointer->IsDown(), c.sample) << "step " << step;
        ++step;
    }
}

// What the engine reports of touches and the mouse, stubbed per case.
int32_t s_Touches = 0;
bool s_MouseHeld = false;
int32_t StubTouchCount() { return s_Touches; }
// Only button 0 can read as held, so a sample that asked for another button would fail the row
// with no touches and the mouse down.
int32_t StubMouseButton(int32_t button) { return button == 0 && s_MouseHeld ? 1 : 0; }

TEST_F(PointerInputTest, TheFrameSampleSeesFingersAndTheDesktopMouse)
{
    // Both engine calls are replaced before the first Refresh, which takes its sample from them;
    // Record in the test above is given its sample instead.
    Vantix::AddInternalCall("ZavelEngine.Input::get_touchCount", reinterpret_cast<const void*>(&StubTouchCount));
    Vantix::AddInternalCall("ZavelEngine.Input::GetMouseButton", reinterpret_cast<const void*>(&StubMouseButton));
    Ref<PointerState> pointer = Add<PointerState>(MakeGameObject("pointer"));
    struct Case
    {
        int32_t touches;
        bool mouse, down;
    };
    // A finger counts without the emulated mouse button (mouse emulation may be off).
    const Case cases[] = {{0, false, false}, {1, false, true}, {2, false, true}, {0, true, true}, {1, true, true}, {0, false, false}};
    for (const Case& c : cases)
    {
        s_Touches = c.touches;
        s_MouseHeld = c.mouse;
        pointer->Refresh();
        EXPECT_EQ(pointer->IsDown(), c.down) << c.touches << " touches, mouse " << c.mouse;
    }
    // The stubs' values are static and outlive the test, so they go back to idle.
    s_Touches = 0;
    s_MouseHeld = false;
}

TEST_F(PointerInputTest, TriggersFireTheirOwnEdgeOnlyAndNeedThePointer)
{
    Zavel::GameObject* go = MakeGameObject("button");
    Ref<PressEventTrigger> press = Add<PressEventTrigger>(go);
    Ref<ReleaseEventTrigger> release = Add<ReleaseEventTrigger>(go);
    std::vector<std::string> fired;
    // The listeners copy this pointer to a local vector, so they may run only while this test
    // does.
    std::vector<std::string>* log = &fired;
    press->onPress->AddListener(System::Delegate<void()>::From([log]() { log->push_back("press"); }));
    release->onRelease->AddListener(System::Delegate<void()>::From([log]() { log->push_back("release"); }));

    // The trigger looks for the pointer when it updates, not when it is created: this same trigger
    // works below once a pointer has been added.
    EXPECT_THROW(press->Update(), Vantix::ManagedException); // no pointer state yet

    Ref<PointerState> pointer = Add<PointerState>(MakeGameObject("pointer"));
    // Down, down, up, up holds one press edge (the first sample) and one release edge (the third).
    // Record has to run before both updates, because they read the edge of the latest sample.
    for (bool sample : {true, true, false, false})
    {
        pointer->Record(sample);
        press->Update();
        release->Update();
    }
    EXPECT_EQ(fired, (std::vector<std::string>{"press", "release"}));
}

TEST_F(PointerInputTest, AudioStatusAnnouncesOnlyChangesMappedToThreeStates)
{
    Singleton<MessageBus>::Create();
    Ref<PointerTest::AudioListener> listener = Add<PointerTest::AudioListener>(MakeGameObject("music"));
    // The bus is given the listener's game object, not the component itself.
    Singleton<MessageBus>::GetInstance()->AddListener(listener->get_gameObject());
    Ref<AudioStatusReceiver> receiver = Add<AudioStatusReceiver>(MakeGameObject("audio"));

    struct Case
    {
        const char* text;
        std::vector<int32_t> heard;
    };
    // One receiver goes through all the rows, so each result depends on the row before. After "3"
    // is heard as 0, "0" is heard as 0 again because the raw status changed from 3 to 0. After
    // "loud", which counts as 0, "0" is a repeat and stays silent.
    const Case cases[] = {
        {"1", {1}},  {"1", {}},     {" 2 ", {2}}, {"3", {0}},  // 3 is no state of its own
        {"0", {0}},  {"1", {1}},    {"loud", {0}},            // not a number counts as 0
        {"0", {}},   {"-7", {0}},   {"12abc", {0}},           // the raw status is what repeats are told by
    };
    for (const Case& c : cases)
    {
        PointerTest::s_Heard.clear();
        receiver->OnStatus(Vantix::Str(c.text));
        EXPECT_EQ(PointerTest::s_Heard, c.heard) << "status " << c.text;
    }
    EXPECT_FALSE(AudioStatusReceiver::IsSupported());
}

TEST(GameUtilEnumTest, ParseEnumTakesExactNamesOnly)
{
    struct Case
    {
        const char* text;
        AudioState expected;
    };
    // The fallback is Interrupted, which no row spells out, so a name that was matched cannot be
    // confused with one that was refused. Another case, a number, an empty text and a list of
    // names all fall back.
    const Case cases[] = {
        {"Ducked", AudioState::Ducked},  {"ducked", AudioState::Interrupted}, {"", AudioState::Interrupted},
        {"2", AudioState::Interrupted},  {"Normal", AudioState::Normal},      {"Ducked,Normal", AudioState::Interrupted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameUtil::ParseEnum(Vantix::Str(c.text), AudioState::Interrupted), c.expected) << c.text;
    // A null text gives the fallback too. Ducked is passed this time to show that the result is
    // the caller's value and not a fixed one.
    EXPECT_EQ(GameUtil::ParseEnum(Vantix::StringRef(), AudioState::Ducked), AudioState::Ducked);
    EXPECT_EQ(GameUtil::GetValues<AudioState>()->Length(), 3);
}

TEST(GameUtilEnumTest, RequireNotNullNamesTheParameterWhenGiven)
{
    Vantix::StringRef set = Vantix::Str("x");
    // The same reference comes back, so the check can wrap a value where it is used.
    EXPECT_EQ(GameUtil::RequireNotNull(set).Get(), set.Get());
    try
    {
        GameUtil::RequireNotNull(Vantix::StringRef(), "driver");
        FAIL() << "no exception";
    }
    catch (const Vantix::ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::ArgumentNullException>());
        // The parameter name is a field of the ArgumentException base, reached through the managed
        // object that the native exception carries.
        auto* argument = reinterpret_cast<System::ArgumentException*>(e.Object());
        ASSERT_NE(argument->_paramName.Get(), nullptr);
        EXPECT_EQ(argument->_paramName->ToUTF8(), "driver");
    }
    EXPECT_THROW(GameUtil::RequireNotNull(Vantix::StringRef()), Vantix::ManagedException);
}
} // namespace

#include "Game/Input/InputUtil.h"

namespace
{
TEST(InputUtilTest, TheSwipeIsReleaseMinusPressAndTheThresholdNeedsAnEventSystem)
{
    // InputUtil keeps its state between calls without an instance, so the test clears it at both
    // ends.
    InputUtil::ResetForTests();
    EXPECT_THROW(InputUtil::GetDragThreshold(), Vantix::ManagedException);
    InputUtil::SetDragThresholdSource(10);
    EXPECT_FLOAT_EQ(InputUtil::GetDragThreshold(), 10.0f);
    InputUtil::RecordPress(ZavelEngine::Vector2(5, 5), 1.0f);
    InputUtil::RecordRelease(ZavelEngine::Vector2(25, 0), 1.5f);
    // From (5, 5) to (25, 0) the swipe is 25 - 5 = 20 across and 0 - 5 = -5 in y. The event time
    // is that of the release, 1.5, not of the press.
    EXPECT_FLOAT_EQ(InputUtil::GetLastSwipe().x, 20.0f);
    EXPECT_FLOAT_EQ(InputUtil::GetLastSwipe().y, -5.0f);
    EXPECT_FLOAT_EQ(InputUtil::GetLastPointerEventTime(), 1.5f);
    InputUtil::ResetForTests();
}
} // namespace
