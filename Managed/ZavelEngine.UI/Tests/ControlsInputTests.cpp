// The controls driven through the real input path: synthetic window events go through the shell's
// window input into the input manager, the standalone module reads the engine's input (no scripted
// device), and the controls answer as a player would see them.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <utility>
#include <cstring>
#include <vector>

#include "Classes/ShellWindowInput.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/Controls/Scrollbar.h"
#include "Managed/ZavelEngine.UI/Controls/Slider.h"
#include "Managed/ZavelEngine.UI/Controls/Toggle.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Platform/Vantix/VantixException.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/EngineServices/Input/GUIEventManager.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/EngineServices/Screen/DeviceFacts.h"
#include "Runtime/EngineServices/PlayerClock.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Objects/GameManager.h"

using namespace UITest;
using namespace ZavelEngine::UI;
using Vantix::Ref;

namespace
{
struct InputClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueInputClassRegistrations();
    }
};
[[maybe_unused]] ::testing::Environment* const s_InputClasses = ::testing::AddGlobalTestEnvironment(new InputClasses);

SDL_Event Blank(uint32_t type)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    return e;
}

std::vector<bool>& ToggleEvents()
{
    static std::vector<bool> s_Events;
    return s_Events;
}
int& Clicks()
{
    static int s_Clicks = 0;
    return s_Clicks;
}

// A 375 x 667 point view on a 750 x 1334 pixel screen, an input manager with the default axes, an
// event system whose standalone module reads the engine's input, and a raycaster whose hit the
// test sets.
class ControlsInputTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ResetTouchInputForTests();
        ResetDeviceFacts();
        ResetIPhoneScreenState();
        CreateScreenManager();
        SetMainScreenSize(750, 1334);
        view.size = Vector2f(375.0f, 667.0f);
        SetTouchEngineView(&view);
        input = static_cast<InputManager*>(MakeObject(InputManager::kClassID));
        input->SetDefaultValues();
        GetManagerRegistry().Set(kInputManagerSlot, input);
        Zavel::GameObject* events = MakeRect("events");
        system = Add<EventSystem>(events);
        Add<StandaloneInputModule>(events);
        raycaster = Add<ListRaycaster>(MakeRect("caster"));
        Clicks() = 0;
        ToggleEvents().clear();
        Step();
    }
    void TearDown() override
    {
        ClearDeferredWindowInput(); // a test may end with mouse events still waiting for a frame
        GetManagerRegistry().Set(kInputManagerSlot, nullptr);
        ResetTouchInputForTests();
        DestroyScreenManager();
        ResetIPhoneScreenState();
        ResetDeviceFacts();
        GetGUIEventManager().Clear();
        UIFixture::TearDown();
    }
    void Over(Zavel::GameObject* go)
    {
        raycaster->targets->Clear();
        raycaster->distances->Clear();
        if (go != nullptr)
            raycaster->Hit(Go(go), 1);
    }
    // One frame as the player runs it: input, the loop, the end-of-frame reset.
    void Step()
    {
        // As the shell starts a frame: the mouse events that waited for it first.
        ApplyDeferredWindowInput();
        input->ProcessInput(0.1f);
        Frame(0.1f);
        input->EndFrameReset();
        GetGUIEventManager().Clear();
    }
    void Mouse(uint32_t type, int x, int y)
    {
        SDL_Event e = Blank(type);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        if (type == SDL_MOUSEMOTION)
        {
            e.motion.x = x;
            e.motion.y = y;
        }
        HandleWindowInputEvent(e);
    }
    void Key(uint32_t type, SDL_Keycode key)
    {
        SDL_Event e = Blank(type);
        e.key.keysym.sym = key;
        HandleWindowInputEvent(e);
    }

    TouchView view;
    InputManager* input = nullptr;
    Vantix::Root<EventSystem> system;
    Vantix::Root<ListRaycaster> raycaster;
};

TEST_F(ControlsInputTest, AClickOnAButtonFiresOnce)
{
    Zavel::GameObject* go = MakeRect("button");
    Ref<Button> button = Add<Button>(go);
    button->GetClickEvent()->AddListener(System::Delegate<void()>::From([] { ++Clicks(); }));
    Over(go);
    Mouse(SDL_MOUSEMOTION, 100, 100);
    Step();
    Mouse(SDL_MOUSEBUTTONDOWN, 100, 100);
    Step();
    EXPECT_EQ(button->GetVisualState(), VisualState::Pressed);
    EXPECT_EQ(Clicks(), 0);
    Mouse(SDL_MOUSEBUTTONUP, 100, 100);
    Step();
    Step();
    EXPECT_EQ(Clicks(), 1);
    // The press selected it; released over it, it shows the highlighted look.
    EXPECT_TRUE(SameEngineObject(system->GetSelectedGameObject(), Go(go)));
    EXPECT_EQ(button->GetVisualState(), VisualState::Highlighted);

    // Released elsewhere: no click.
    Mouse(SDL_MOUSEBUTTONDOWN, 100, 100);
    Step();
    Over(nullptr);
    Mouse(SDL_MOUSEMOTION, 300, 300);
    Mouse(SDL_MOUSEBUTTONUP, 300, 300);
    Step();
    EXPECT_EQ(Clicks(), 1);

    // Not interactable: nothing.
    Over(go);
    button->SetInteractable(false);
    Mouse(SDL_MOUSEBUTTONDOWN, 100, 100);
    Step();
    Mouse(SDL_MOUSEBUTTONUP, 100, 100);
    Step();
    EXPECT_EQ(Clicks(), 1);
}

TEST_F(ControlsInputTest, ReturnSubmitsTheSelectedButtonAndArrowsMoveTheSelection)
{
    Zavel::GameObject* left = MakeRect("left");
    Zavel::GameObject* right = MakeRect("right");
    RectOf(left)->set_sizeDelta(ZavelEngine::Vector2(100, 50));
    RectOf(right)->set_sizeDelta(ZavelEngine::Vector2(100, 50));
    RectOf(right)->set_anchoredPosition(ZavelEngine::Vector2(200, 0));
    Ref<Button> a = Add<Button>(left);
    Ref<Button> b = Add<Button>(right);
    b->GetClickEvent()->AddListener(System::Delegate<void()>::From([] { ++Clicks(); }));
    system->SetSelectedGameObject(Go(left));

    Key(SDL_KEYDOWN, SDLK_RIGHT);
    Step();
    Key(SDL_KEYUP, SDLK_RIGHT);
    Step();
    EXPECT_TRUE(SameEngineObject(system->GetSelectedGameObject(), Go(right)));
    EXPECT_EQ(b->GetVisualState(), VisualState::Highlighted);
    EXPECT_EQ(a->GetVisualState(), VisualState::Normal);

    Key(SDL_KEYDOWN, SDLK_RETURN);
    Step();
    EXPECT_EQ(Clicks(), 1);
    Key(SDL_KEYUP, SDLK_RETURN);
    Step();

    // Nothing further right: the selection stays.
    Key(SDL_KEYDOWN, SDLK_RIGHT);
    Step();
    EXPECT_TRUE(SameEngineObject(system->GetSelectedGameObject(), Go(right)));
}

TEST_F(ControlsInputTest, ClicksFlipTogglesAndTheGroupKeepsOneOn)
{
    Zavel::GameObject* groupGo = MakeRect("group");
    Ref<ToggleGroup> group = Add<ToggleGroup>(groupGo);
    Zavel::GameObject* firstGo = MakeRect("first", groupGo);
    Zavel::GameObject* secondGo = MakeRect("second", groupGo);
    Ref<Toggle> first = Add<Toggle>(firstGo);
    Ref<Toggle> second = Add<Toggle>(secondGo);
    first->SetGroup(group);
    second->SetGroup(group);
    first->SetSwitchedOn(true);
    second->GetValueChangedEvent()->AddListener(System::Delegate<void(bool)>::From([](bool on) { ToggleEvents().push_back(on); }));
    first->GetValueChangedEvent()->AddListener(System::Delegate<void(bool)>::From([](bool on) { ToggleEvents().push_back(on); }));

    Over(secondGo);
    Mouse(SDL_MOUSEBUTTONDOWN, 10, 10);
    Step();
    Mouse(SDL_MOUSEBUTTONUP, 10, 10);
    Step();
    EXPECT_TRUE(second->GetSwitchedOn());
    EXPECT_FALSE(first->GetSwitchedOn());
    // The other member goes off (false) before the new one reports (true).
    EXPECT_EQ(ToggleEvents(), (std::vector<bool>{false, true}));

    // Clicking the only member that is on keeps it on and reports true.
    ToggleEvents().clear();
    Mouse(SDL_MOUSEBUTTONDOWN, 10, 10);
    Step();
    Mouse(SDL_MOUSEBUTTONUP, 10, 10);
    Step();
    EXPECT_TRUE(second->GetSwitchedOn());
    EXPECT_EQ(ToggleEvents(), (std::vector<bool>{true}));

    group->TurnAllOff();
    EXPECT_FALSE(first->GetSwitchedOn());
    EXPECT_FALSE(second->GetSwitchedOn());
    EXPECT_FALSE(group->GetAllowAllOff());
}
// Moving a toggle that is on into another group takes it out of the old group and switches the
// new group's other members off.
TEST_F(ControlsInputTest, AToggleMovedToAnotherGroupLeavesTheOldOneAndTurnsTheNewOnesOff)
{
    Zavel::GameObject* oldGo = MakeRect("old group");
    Zavel::GameObject* newGo = MakeRect("new group");
    Ref<ToggleGroup> oldGroup = Add<ToggleGroup>(oldGo);
    Ref<ToggleGroup> newGroup = Add<ToggleGroup>(newGo);
    Ref<Toggle> moved = Add<Toggle>(MakeRect("moved", oldGo));
    Ref<Toggle> resident = Add<Toggle>(MakeRect("resident", newGo));
    moved->SetGroup(oldGroup);
    moved->SetSwitchedOn(true);
    resident->SetGroup(newGroup);
    resident->SetSwitchedOn(true);
    ASSERT_TRUE(oldGroup->HasAnyOn());

    moved->SetGroup(newGroup);
    EXPECT_TRUE(moved->GetSwitchedOn());
    EXPECT_FALSE(resident->GetSwitchedOn()) << "the new group keeps one member on";
    EXPECT_FALSE(oldGroup->HasAnyOn()) << "the old group no longer lists the toggle";
    // A member switched on in the old group no longer reaches the moved toggle.
    Ref<Toggle> other = Add<Toggle>(MakeRect("other", oldGo));
    other->SetGroup(oldGroup);
    other->SetSwitchedOn(true);
    EXPECT_TRUE(moved->GetSwitchedOn());
}

// Only a left click or a submit flips a toggle; the same value twice reports once; an inactive
// toggle keeps what it is given, leaves its group alone and still reports; a group refuses a
// toggle that is not its member.
TEST_F(ControlsInputTest, WhatFlipsAToggleAndWhatItsGroupAccepts)
{
    Zavel::GameObject* groupGo = MakeRect("group");
    Ref<ToggleGroup> group = Add<ToggleGroup>(groupGo);
    Zavel::GameObject* toggleGo = MakeRect("toggle", groupGo);
    Ref<Toggle> toggle = Add<Toggle>(toggleGo);
    toggle->GetValueChangedEvent()->AddListener(System::Delegate<void(bool)>::From([](bool on) { ToggleEvents().push_back(on); }));
    Ref<PointerData> right = Vantix::New<PointerData>(system.Get());
    right->pressedButton = PointerButton::Right;
    toggle->ReceivePointerClick(right);
    EXPECT_FALSE(toggle->GetSwitchedOn()) << "a right click";
    toggle->ReceiveSubmit(Vantix::New<EventData>(system.Get()));
    EXPECT_TRUE(toggle->GetSwitchedOn()) << "a submit";
    toggle->SetSwitchedOn(true);
    EXPECT_EQ(ToggleEvents(), (std::vector<bool>{true})) << "the same value again reports nothing";

    Ref<Toggle> member = Add<Toggle>(MakeRect("member", groupGo));
    member->SetGroup(group);
    member->SetSwitchedOn(true);
    toggle->SetSwitchedOn(false);
    toggle->SetGroup(group);
    toggle->set_enabled(false);
    ToggleEvents().clear();
    toggle->SetSwitchedOn(true);
    EXPECT_TRUE(toggle->GetSwitchedOn());
    EXPECT_TRUE(member->GetSwitchedOn()) << "an inactive toggle does not reach its group";
    EXPECT_EQ(ToggleEvents(), (std::vector<bool>{true}));
    EXPECT_THROW(group->OnMemberSwitchedOn(toggle), Vantix::ManagedException) << "disabled: no longer a member";
    EXPECT_THROW(group->OnMemberSwitchedOn(nullptr), Vantix::ManagedException);
}

TEST_F(ControlsInputTest, PressingTheTrackJumpsTheSliderAndDraggingMovesIt)
{
    // A 200 x 20 track centred on screen pixel (375, 667); the knob inside it.
    Zavel::GameObject* sliderGo = MakeRect("slider");
    RectOf(sliderGo)->set_sizeDelta(ZavelEngine::Vector2(200, 20));
    RectOf(sliderGo)->set_position(ZavelEngine::Vector3(375, 667, 0));
    Zavel::GameObject* knobGo = MakeRect("knob", sliderGo);
    RectOf(knobGo)->set_sizeDelta(ZavelEngine::Vector2(20, 20));
    Ref<Slider> slider = Add<Slider>(sliderGo);
    slider->SetKnob(RectOf(knobGo));
    std::vector<float> values;
    static std::vector<float>* s_Values;
    s_Values = &values;
    slider->GetValueChangedEvent()->AddListener(System::Delegate<void(float)>::From([](float v) { s_Values->push_back(v); }));
    EXPECT_FLOAT_EQ(RectOf(knobGo)->get_anchorMin().x, 0.0f);

    // Window point (163, 333) is screen pixel (326, 668): a quarter of the way along.
    Over(sliderGo);
    Mouse(SDL_MOUSEMOTION, 163, 333);
    Step();
    Mouse(SDL_MOUSEBUTTONDOWN, 163, 333);
    Step();
    EXPECT_NEAR(slider->GetValue(), 0.255f, 1e-3f);
    EXPECT_NEAR(RectOf(knobGo)->get_anchorMin().x, 0.255f, 1e-3f);

    // Held and moved: the value follows the pointer, and stops at the end of the track.
    Mouse(SDL_MOUSEMOTION, 213, 333);
    Step();
    EXPECT_NEAR(slider->GetValue(), 0.755f, 1e-3f);
    Mouse(SDL_MOUSEMOTION, 300, 333);
    Step();
    EXPECT_FLOAT_EQ(slider->GetValue(), 1.0f);
    Mouse(SDL_MOUSEBUTTONUP, 300, 333);
    Step();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_FLOAT_EQ(values.back(), 1.0f);

    // Pressing on the knob (now at the right end) keeps the value.
    Mouse(SDL_MOUSEMOTION, 237, 333);
    Mouse(SDL_MOUSEBUTTONDOWN, 237, 333);
    Step();
    EXPECT_FLOAT_EQ(slider->GetValue(), 1.0f);
    Mouse(SDL_MOUSEBUTTONUP, 237, 333);
    Step();

    // Arrow keys step a selected slider by a tenth of its range.
    system->SetSelectedGameObject(Go(sliderGo));
    Key(SDL_KEYDOWN, SDLK_LEFT);
    Step();
    EXPECT_NEAR(slider->GetValue(), 0.9f, 1e-5f);
}

TEST_F(ControlsInputTest, SliderValuesRoundAndClamp)
{
    Ref<Slider> slider = Add<Slider>(MakeRect("slider"));
    slider->SetIntegersOnly(true);
    slider->SetLowest(-5.0f);
    slider->SetHighest(5.0f);
    const struct
    {
        float in, out;
    } cases[] = {{2.5f, 2.0f}, {3.5f, 4.0f}, {-2.5f, -2.0f}, {7.0f, 5.0f}, {-9.0f, -5.0f}};
    for (const auto& c : cases)
    {
        slider->SetValue(c.in);
        EXPECT_EQ(slider->GetValue(), c.out) << c.in;
    }
    EXPECT_EQ(slider->GetStep(), 1.0f);
    slider->SetLowest(slider->GetHighest());
    EXPECT_EQ(slider->GetNormalized(), 0.0f);
}
// Bounds in the wrong order still give a value on one of them; a repeated value and a re-enable
// report nothing.
TEST_F(ControlsInputTest, SliderBoundsInTheWrongOrderAndQuietUpdates)
{
    Zavel::GameObject* sliderGo = MakeRect("slider");
    Ref<Slider> slider = Add<Slider>(sliderGo);
    static int s_Events;
    s_Events = 0;
    slider->GetValueChangedEvent()->AddListener(System::Delegate<void(float)>::From([](float) { ++s_Events; }));
    slider->SetLowest(5.0f); // above the highest bound of 1
    const struct
    {
        float in, out;
    } cases[] = {{3.0f, 5.0f}, {7.0f, 1.0f}, {5.0f, 1.0f}, {-2.0f, 5.0f}};
    for (const auto& c : cases)
    {
        slider->SetValue(c.in);
        EXPECT_EQ(slider->GetValue(), c.out) << c.in;
        EXPECT_GE(slider->GetNormalized(), 0.0f);
        EXPECT_LE(slider->GetNormalized(), 1.0f);
    }
    slider->SetValue(1.0f);
    const int before = s_Events;
    slider->SetValue(1.0f);
    EXPECT_EQ(s_Events, before) << "the same value";
    slider->set_enabled(false);
    slider->set_enabled(true);
    EXPECT_EQ(s_Events, before) << "a re-enable";
}

TEST_F(ControlsInputTest, SliderShowsItsValueByFillAmountOrFillAnchors)
{
    Zavel::GameObject* sliderGo = MakeRect("slider");
    Zavel::GameObject* fillGo = MakeRect("fill", sliderGo);
    Ref<Drawing::Image> fillImage = Add<Drawing::Image>(fillGo);
    Ref<Slider> slider = Add<Slider>(sliderGo);
    static std::vector<float>* s_Values;
    std::vector<float> values;
    s_Values = &values;
    slider->GetValueChangedEvent()->AddListener(System::Delegate<void(float)>::From([](float v) { s_Values->push_back(v); }));
    slider->SetFillBar(RectOf(fillGo));

    // A filled image shows the value by its fill amount; the bar keeps the whole track.
    fillImage->SetImageType(ImageDrawMode::Filled);
    slider->SetValue(0.25f);
    EXPECT_FLOAT_EQ(fillImage->GetFillAmount(), 0.25f);
    EXPECT_EQ(RectOf(fillGo)->get_anchorMin(), ZavelEngine::Vector2(0, 0));
    EXPECT_EQ(RectOf(fillGo)->get_anchorMax(), ZavelEngine::Vector2(1, 1));

    // Any other image: the bar's anchors span from the start of the track to the value.
    fillImage->SetImageType(ImageDrawMode::Simple);
    slider->SetSlideDirection(SlideDirection::Leftward);
    EXPECT_FLOAT_EQ(RectOf(fillGo)->get_anchorMin().x, 0.75f);
    EXPECT_FLOAT_EQ(RectOf(fillGo)->get_anchorMax().x, 1.0f);
    slider->SetSlideDirection(SlideDirection::Upward);
    EXPECT_FLOAT_EQ(RectOf(fillGo)->get_anchorMax().y, 0.25f);
    EXPECT_FLOAT_EQ(RectOf(fillGo)->get_anchorMax().x, 1.0f);

    // Raising the lower bound past the value moves the value and says so.
    slider->SetLowest(0.5f);
    EXPECT_FLOAT_EQ(slider->GetValue(), 0.5f);
    EXPECT_EQ(values, (std::vector<float>{0.25f, 0.5f}));
}

TEST_F(ControlsInputTest, ScrollbarKnobFollowsItsValueAndAPressBesideItPages)
{
    Zavel::GameObject* barGo = MakeRect("scrollbar");
    RectOf(barGo)->set_sizeDelta(ZavelEngine::Vector2(200, 20));
    RectOf(barGo)->set_position(ZavelEngine::Vector3(375, 667, 0));
    Zavel::GameObject* knobGo = MakeRect("knob", barGo);
    RectOf(knobGo)->set_sizeDelta(ZavelEngine::Vector2(0, 0));
    Ref<Scrollbar> bar = Add<Scrollbar>(barGo);
    bar->SetKnob(RectOf(knobGo));
    static std::vector<float>* s_Values;
    std::vector<float> values;
    s_Values = &values;
    bar->GetValueChangedEvent()->AddListener(System::Delegate<void(float)>::From([](float v) { s_Values->push_back(v); }));

    bar->SetValue(1.0f);
    EXPECT_FLOAT_EQ(RectOf(knobGo)->get_anchorMin().x, 0.8f);
    EXPECT_FLOAT_EQ(RectOf(knobGo)->get_anchorMax().x, 1.0f);
    bar->SetSlideDirection(SlideDirection::Leftward);
    EXPECT_NEAR(RectOf(knobGo)->get_anchorMin().x, 0.0f, 1e-6f);
    EXPECT_NEAR(RectOf(knobGo)->get_anchorMax().x, 0.2f, 1e-6f);
    bar->SetSlideDirection(SlideDirection::Rightward);

    // Eleven steps snap to tenths and the event carries the stepped value; the knob size never
    // raises it.
    bar->SetStepCount(11);
    bar->SetValue(0.33f);
    EXPECT_FLOAT_EQ(bar->GetValue(), 0.3f);
    EXPECT_FLOAT_EQ(values.back(), 0.3f);
    const size_t raised = values.size();
    bar->SetKnobSize(1.5f);
    EXPECT_EQ(bar->GetKnobSize(), 1.0f);
    EXPECT_EQ(values.size(), raised);
    bar->SetKnobSize(0.2f);
    bar->SetStepCount(0);
    bar->SetValue(0.0f);

    // A press right of the knob (screen pixel 426) pages by the knob size at once.
    Over(barGo);
    Mouse(SDL_MOUSEMOTION, 213, 333);
    Step();
    Mouse(SDL_MOUSEBUTTONDOWN, 213, 333);
    Step();
    EXPECT_GE(bar->GetValue(), 0.2f);
    Mouse(SDL_MOUSEBUTTONUP, 213, 333);
    Step();
    const float after = bar->GetValue();
    Step();
    EXPECT_EQ(bar->GetValue(), after); // the release ended the paging
}
TEST_F(ControlsInputTest, ScrollbarStepsSnapAndEnablingClampsTheStoredValueSilently)
{
    Zavel::GameObject* barGo = MakeRect("scrollbar");
    Zavel::GameObject* knobGo = MakeRect("knob", barGo);
    Ref<Scrollbar> bar = Add<Scrollbar>(barGo);
    bar->SetKnob(RectOf(knobGo));
    static int s_Raised;
    s_Raised = 0;
    bar->GetValueChangedEvent()->AddListener(System::Delegate<void(float)>::From([](float) { ++s_Raised; }));
    const struct
    {
        int32_t steps;
        float in, out, step;
    } cases[] = {{2, 0.4f, 0.0f, 1.0f}, {2, 0.6f, 1.0f, 1.0f}, {11, 0.46f, 0.5f, 0.1f}, {0, 0.46f, 0.46f, 0.1f}, {1, 0.33f, 0.33f, 0.1f}};
    for (const auto& c : cases)
    {
        bar->SetStepCount(c.steps);
        bar->SetValue(c.in);
        EXPECT_FLOAT_EQ(bar->GetValue(), c.out) << c.steps << " " << c.in;
        EXPECT_FLOAT_EQ(bar->GetStep(), c.step) << c.steps;
    }

    bar->set_enabled(false);
    bar->rawValue = 1.5f; // as a stored scene value out of range would load
    s_Raised = 0;
    bar->set_enabled(true);
    EXPECT_EQ(bar->GetValue(), 1.0f);
    EXPECT_EQ(s_Raised, 0);
    EXPECT_FLOAT_EQ(RectOf(knobGo)->get_anchorMin().x, 0.8f);
}
TEST_F(ControlsInputTest, ManagedInputSeesTheWindowsMouseWheelAndFingers)
{
    using ZavelEngine::Input;
    EXPECT_FALSE(Input::get_mousePresent());
    Mouse(SDL_MOUSEMOTION, 100, 100);
    SDL_Event wheel = Blank(SDL_MOUSEWHEEL);
    wheel.wheel.y = -1;
    HandleWindowInputEvent(wheel);
    EXPECT_TRUE(Input::get_mousePresent());
    EXPECT_EQ(Input::get_mouseScrollDelta().y, -1.0f);
    Mouse(SDL_MOUSEBUTTONDOWN, 100, 100);
    Mouse(SDL_MOUSEBUTTONUP, 100, 100);
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    Step();

    // Fingers reach the touch table through the engine view (here a recording sink stands in for
    // the view, which hands them to the touch layer).
    EXPECT_EQ(Input::get_touchCount(), 0);
    EXPECT_EQ(Input::get_touches()->Length(), 0);
    EXPECT_THROW(Input::GetTouch(0), Vantix::ManagedException);
    PlatformTouch t;
    t.identity = reinterpret_cast<const void*>(uintptr_t(7));
    t.location = t.previousLocation = Vector2f(100, 200);
    ProcessTouchEvents(&t, 1, &t, 1);
    PublishTouchFrame();
    ASSERT_EQ(Input::get_touchCount(), 1);
    EXPECT_EQ(Input::get_touches()->Length(), 1);
    EXPECT_NEAR(Input::GetTouch(0).get_position().x, 200.0f, 1e-3f);
    EXPECT_EQ(Input::GetTouch(0).get_phase(), 0);
    EXPECT_EQ(Input::get_compositionString()->ToUTF8(), "");
}
} // namespace

TEST_F(ControlsInputTest, DraggingScrollsTheContentAndPullsPastAnEdgeWithResistance)
{
    // A 200 x 200 view centred on screen pixel (375, 667) over a 200 x 600 content hung from its top.
    Zavel::GameObject* viewGo = MakeRect("view");
    RectOf(viewGo)->set_sizeDelta(ZavelEngine::Vector2(200, 200));
    RectOf(viewGo)->set_position(ZavelEngine::Vector3(375, 667, 0));
    Zavel::GameObject* contentGo = MakeRect("content", viewGo);
    Ref<ZavelEngine::RectTransform> content = RectOf(contentGo);
    content->set_anchorMin(ZavelEngine::Vector2(0, 1));
    content->set_anchorMax(ZavelEngine::Vector2(1, 1));
    content->set_pivot(ZavelEngine::Vector2(0.5f, 1));
    content->set_sizeDelta(ZavelEngine::Vector2(0, 600));
    content->set_anchoredPosition(ZavelEngine::Vector2(0, 0));
    Ref<ScrollRect> scroll = Add<ScrollRect>(viewGo);
    scroll->SetContent(content);
    scroll->SetHorizontal(false);
    EXPECT_EQ(scroll->GetMovement(), ScrollEdgeMode::ElasticEdges);
    EXPECT_FLOAT_EQ(scroll->GetDecelerationRate(), 0.135f);
    Step();
    EXPECT_NEAR(scroll->GetVerticalNormalizedPosition(), 1.0f, 1e-4f) << "the content's top shows";

    // Window points are two screen pixels.
    Over(viewGo);
    Mouse(SDL_MOUSEMOTION, 187, 333);
    Step();
    Mouse(SDL_MOUSEBUTTONDOWN, 187, 333);
    Step();
    // The first move passes the drag threshold and starts the drag where the pointer then is.
    for (int y = 323; y >= 303; y -= 10)
    {
        Mouse(SDL_MOUSEMOTION, 187, y);
        Step();
    }
    EXPECT_NEAR(content->get_anchoredPosition().y, 40.0f, 1.0f);
    EXPECT_FLOAT_EQ(content->get_anchoredPosition().x, 0.0f) << "the horizontal axis is off";
    Mouse(SDL_MOUSEBUTTONUP, 187, 303);
    Step();
    EXPECT_NEAR(scroll->GetVerticalNormalizedPosition(), 1.0f - 40.0f / 400.0f, 1e-3f);

    // Dragged down past the top, the pull shows less than it moved, by the rubber band.
    Mouse(SDL_MOUSEBUTTONDOWN, 187, 303);
    Step();
    for (int y = 313; y <= 383; y += 10)
    {
        Mouse(SDL_MOUSEMOTION, 187, y);
        Step();
    }
    // From 40 up, 140 down (the drag began at the first move): 100 past the top edge.
    EXPECT_NEAR(content->get_anchoredPosition().y, -ScrollRect::RubberBandDelta(100.0f, 200.0f), 0.5f);
    EXPECT_NEAR(ScrollRect::RubberBandDelta(100.0f, 400.0f), 48.35f, 0.01f);
    Mouse(SDL_MOUSEBUTTONUP, 187, 383);
    Step();
}

// Turning a slider or scrollbar upright with the layout flip swaps its own size and pivot and lays
// its children out along the new axis; reversing mirrors them; without the flip nothing moves.
TEST_F(ControlsInputTest, ChangingTheSlideDirectionWithTheLayoutFlipTurnsAndMirrorsTheLayout)
{
    for (int kind = 0; kind < 2; ++kind)
    {
        Zavel::GameObject* go = MakeRect(kind == 0 ? "slider" : "scrollbar");
        Ref<ZavelEngine::RectTransform> own = RectOf(go);
        own->set_sizeDelta(ZavelEngine::Vector2(160, 20));
        own->set_pivot(ZavelEngine::Vector2(0.25f, 0.5f));
        Ref<ZavelEngine::RectTransform> child = RectOf(MakeRect("part", go));
        child->set_anchorMin(ZavelEngine::Vector2(0, 0.25f));
        child->set_anchorMax(ZavelEngine::Vector2(0.5f, 0.75f));
        child->set_anchoredPosition(ZavelEngine::Vector2(5, 1));
        child->set_sizeDelta(ZavelEngine::Vector2(-20, 0));
        Ref<Slider> slider = kind == 0 ? Add<Slider>(go) : Ref<Slider>();
        Ref<Scrollbar> bar = kind == 1 ? Add<Scrollbar>(go) : Ref<Scrollbar>();
        auto set = [&](SlideDirection d, bool flip) {
            if (kind == 0)
                slider->SetSlideDirectionAndLayout(d, flip);
            else
                bar->SetSlideDirectionAndLayout(d, flip);
        };
        set(SlideDirection::Upward, false);
        EXPECT_FLOAT_EQ(own->get_sizeDelta().x, 160.0f) << kind;
        set(SlideDirection::Rightward, false);
        set(SlideDirection::Upward, true);
        EXPECT_FLOAT_EQ(own->get_sizeDelta().x, 20.0f) << kind;
        EXPECT_FLOAT_EQ(own->get_sizeDelta().y, 160.0f) << kind;
        EXPECT_FLOAT_EQ(own->get_pivot().y, 0.25f) << kind;
        EXPECT_FLOAT_EQ(child->get_anchorMax().y, 0.5f) << kind;
        EXPECT_FLOAT_EQ(child->get_anchorMin().x, 0.25f) << kind;
        EXPECT_FLOAT_EQ(child->get_anchoredPosition().y, 5.0f) << kind;
        EXPECT_FLOAT_EQ(child->get_sizeDelta().y, -20.0f) << kind;
        set(SlideDirection::Downward, true);
        EXPECT_FLOAT_EQ(own->get_pivot().y, 0.75f) << kind;
        EXPECT_FLOAT_EQ(child->get_anchorMin().y, 0.5f) << kind;
        EXPECT_FLOAT_EQ(child->get_anchorMax().y, 1.0f) << kind;
        EXPECT_FLOAT_EQ(child->get_anchoredPosition().y, -5.0f) << kind;
    }
}

namespace
{
// The same input path with frames that take time: a time manager on a manual clock, advanced by
// a fixed step before each frame.
class ScrollMotionTest : public ControlsInputTest
{
protected:
    void SetUp() override
    {
        ControlsInputTest::SetUp();
        if (ClassRegistry::FindClass(TimeManager::kClassID) == nullptr)
        {
            ClassRegistry::QueueRegistration(TimeManager::kClassID, &TimeManager::RegisterClass, nullptr, nullptr, nullptr);
            ClassRegistry::RegisterAllQueued();
            GetManagerRegistry().InitializeClassIDs();
        }
        SetManualTimeSinceStartup(0.0);
        SetTimeSinceStartupSource(&ManualTimeSinceStartup);
        time = static_cast<TimeManager*>(MakeObject(TimeManager::kClassID));
        time->SetDefaultValues();
        time->PostLoadActivate(0);
        GetManagerRegistry().Set(kTimeManagerSlot, time);
        InstallTimeManagerClocks();
        time->ResetTime(true);
        Tick();
    }
    void TearDown() override
    {
        ClearDeferredWindowInput(); // a test may end with mouse events still waiting for a frame
        RemoveTimeManagerClocks();
        GetManagerRegistry().Set(kTimeManagerSlot, nullptr);
        SetTimeSinceStartupSource(nullptr);
        ControlsInputTest::TearDown();
    }
    void Tick()
    {
        SetManualTimeSinceStartup(ManualTimeSinceStartup() + kStep);
        time->Update();
        Step();
    }
    // A 200 x 200 view centred on screen pixel (375, 667) over a content `height` high hung from
    // its top.
    Ref<ScrollRect> MakeView(float height)
    {
        Zavel::GameObject* viewGo = MakeRect("view");
        RectOf(viewGo)->set_sizeDelta(ZavelEngine::Vector2(200, 200));
        RectOf(viewGo)->set_position(ZavelEngine::Vector3(375, 667, 0));
        Zavel::GameObject* contentGo = MakeRect("content", viewGo);
        content = RectOf(contentGo);
        content->set_anchorMin(ZavelEngine::Vector2(0, 1));
        content->set_anchorMax(ZavelEngine::Vector2(1, 1));
        content->set_pivot(ZavelEngine::Vector2(0.5f, 1));
        content->set_sizeDelta(ZavelEngine::Vector2(0, height));
        content->set_anchoredPosition(ZavelEngine::Vector2(0, 0));
        Ref<ScrollRect> scroll = Add<ScrollRect>(viewGo);
        scroll->SetContent(content.Get());
        scroll->SetHorizontal(false);
        Over(viewGo);
        return scroll;
    }

    static constexpr float kStep = 0.02f;
    TimeManager* time = nullptr;
    Vantix::Root<ZavelEngine::RectTransform> content;
};

TEST_F(ScrollMotionTest, AReleasedDragGoesOnAndSlowsByTheDecelerationRate)
{
    Ref<ScrollRect> scroll = MakeView(6000);
    // Window points are two screen pixels: 10 window points a frame is 20 units a frame.
    Mouse(SDL_MOUSEMOTION, 187, 333);
    Tick();
    Mouse(SDL_MOUSEBUTTONDOWN, 187, 333);
    Tick();
    for (int y = 323; y >= 223; y -= 10)
    {
        Mouse(SDL_MOUSEMOTION, 187, y);
        Tick();
    }
    Mouse(SDL_MOUSEBUTTONUP, 187, 223);
    Tick();
    // The smoothed estimate approaches the finger's 1000 units a second.
    const float released = scroll->GetVelocity().y;
    EXPECT_GT(released, 500.0f);
    EXPECT_LT(released, 1000.0f);
    // Each frame keeps 0.135 to the power of its length and moves by what it kept.
    float v = released;
    float y = content->get_anchoredPosition().y;
    for (int frame = 0; frame < 50; ++frame)
    {
        Tick();
        v *= std::pow(0.135f, kStep);
        ASSERT_NEAR(scroll->GetVelocity().y, v, v * 1e-4f) << "frame " << frame;
        ASSERT_NEAR(content->get_anchoredPosition().y, y + v * kStep, 1e-2f) << "frame " << frame;
        y = content->get_anchoredPosition().y;
    }
    EXPECT_NEAR(scroll->GetVelocity().y, released * 0.135f, released * 1e-3f) << "one second of frames";
    // Below one unit a second it stops for good.
    for (int frame = 0; frame < 200 && scroll->GetVelocity().y != 0.0f; ++frame)
        Tick();
    EXPECT_EQ(scroll->GetVelocity().y, 0.0f);
    y = content->get_anchoredPosition().y;
    Tick();
    EXPECT_EQ(content->get_anchoredPosition().y, y);
}

// A content pulled past its top edge springs back: a critically damped spring whose smooth time is
// the elasticity, x(t) = x0 (1 + w t) e^(-w t) with w = 2 / elasticity from rest.
TEST_F(ScrollMotionTest, AnOverPulledContentSpringsBackInTheElasticityTime)
{
    Ref<ScrollRect> scroll = MakeView(600);
    scroll->SetInertia(false);
    scroll->SetElasticity(0.1f);
    Tick();
    content->set_anchoredPosition(ZavelEngine::Vector2(0, -100)); // 100 below its top
    const float w = 2.0f / 0.1f;
    float t = 0;
    for (int frame = 0; frame < 50; ++frame)
    {
        Tick();
        t += kStep;
        const float expected = -100.0f * (1 + w * t) * std::exp(-w * t);
        ASSERT_NEAR(content->get_anchoredPosition().y, expected, 2.0f) << "at " << t << " s";
        ASSERT_LE(content->get_anchoredPosition().y, 1e-3f) << "no overshoot past the edge";
    }
    EXPECT_NEAR(content->get_anchoredPosition().y, 0.0f, 0.05f) << "back at the edge after ten smooth times";
    // Clamped edges take it back at once.
    scroll->SetMovement(ScrollEdgeMode::ClampedEdges);
    scroll->SetInertia(true);
    scroll->SetVelocity(ZavelEngine::Vector2(0, -500));
    Tick();
    EXPECT_GE(content->get_anchoredPosition().y, -1e-3f);
}

// A left press that may become a drag stops the motion, another button's leaves it running; a
// normalized position already held (within 0.01 units) moves nothing and keeps the motion.
TEST_F(ScrollMotionTest, ALeftPressStopsTheMotionAndTheHeldPositionKeepsIt)
{
    Ref<ScrollRect> scroll = MakeView(600);
    Tick();
    for (auto [button, kept] : {std::pair{PointerButton::Left, 0.0f}, {PointerButton::Right, 500.0f}, {PointerButton::Middle, 500.0f}})
    {
        scroll->SetVelocity(ZavelEngine::Vector2(0, 500));
        Ref<PointerData> press = Vantix::New<PointerData>(system.Get());
        press->pressedButton = button;
        scroll->ReceiveDragCandidate(press);
        EXPECT_EQ(scroll->GetVelocity().y, kept) << "button " << static_cast<int>(button);
    }
    scroll->SetVelocity(ZavelEngine::Vector2(0, 500));
    scroll->SetVerticalNormalizedPosition(scroll->GetVerticalNormalizedPosition());
    EXPECT_EQ(scroll->GetVelocity().y, 500.0f);
    EXPECT_FLOAT_EQ(content->get_anchoredPosition().y, 0.0f);
    scroll->SetVerticalNormalizedPosition(0.5f);
    EXPECT_EQ(scroll->GetVelocity().y, 0.0f);
    EXPECT_NEAR(content->get_anchoredPosition().y, 200.0f, 1e-3f) << "half of the 400 hidden units";
}
} // namespace
