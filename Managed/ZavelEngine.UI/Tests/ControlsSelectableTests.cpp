// Selectable states, transitions and navigation over real game objects, without input.
#include <gtest/gtest.h>

#include <vector>

#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/Scrollbar.h"
#include "Managed/ZavelEngine.UI/Controls/Slider.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace ZavelEngine::UI;
using Vantix::Ref;

using ControlsSelectableTest = GraphicFixture;

namespace UITest
{
// The visual states a button is asked to show, in order.
std::vector<int>& Shown()
{
    static std::vector<int> s;
    return s;
}
// The engine's frame time is not driven by this fixture: a tenth of a second per frame.
float UnscaledStep() { return 0.1f; }
struct FlashButton : Button
{
    VANTIX_OBJECT(FlashButton);
    VANTIX_OVERRIDE(void, ApplyTransition, (VisualState state, bool instant))
    {
        Shown().push_back(static_cast<int>(state));
        Selectable::ApplyTransitionImpl(state, instant);
    }
};
} // namespace UITest
VANTIX_DEFINE(UITest::FlashButton, ZavelEngine::UI::Button, "Assembly-CSharp.dll", "UITest", "FlashButton", Vantix::kTypePublic) {}

TEST_F(ControlsSelectableTest, DisabledIsShownNotStoredAndTintsTheGraphicAtOnceOnEnable)
{
    Zavel::GameObject* go = MakeElement("button", MakeCanvas(), 100, 40);
    Ref<Image> image = Add<Image>(go);
    Ref<Button> button = Add<Button>(go);
    EXPECT_TRUE(SameEngineObject(button->GetHighlightGraphic(), image)); // found on Awake
    EXPECT_TRUE(SameEngineObject(button->GetHighlightImage(), image));

    button->SetInteractable(false);
    EXPECT_EQ(button->GetVisualState(), VisualState::Normal);
    // Enabling again shows the disabled tint at once (no fade).
    button->set_enabled(false);
    button->set_enabled(true);
    const ZavelEngine::Color disabled = TintSettings::GetDefault().GetDisabledColor();
    EXPECT_FLOAT_EQ(image->GetCanvasRenderer()->GetColor().a, disabled.a);

    // A state outside the enumeration tints black.
    button->ApplyTransition(VisualState(9), true);
    EXPECT_FLOAT_EQ(image->GetCanvasRenderer()->GetColor().r, 0.0f);
    EXPECT_FLOAT_EQ(image->GetCanvasRenderer()->GetColor().a, 1.0f);
}

TEST_F(ControlsSelectableTest, NavigationFindsTheNearestControlInLineAndHonoursTheModes)
{
    // Three controls in a row and one above the middle one.
    const struct
    {
        const char* name;
        float x, y;
    } layout[] = {{"left", -200, 0}, {"middle", 0, 0}, {"right", 200, 0}, {"above", 20, 150}};
    Vantix::RootedVector<Ref<Selectable>> s;
    for (const auto& l : layout)
    {
        Zavel::GameObject* go = MakeRect(l.name);
        RectOf(go)->set_sizeDelta(ZavelEngine::Vector2(100, 50));
        RectOf(go)->set_position(ZavelEngine::Vector3(l.x, l.y, 0));
        s.push_back(Add<Selectable>(go));
    }
    EXPECT_TRUE(SameEngineObject(s[1]->NeighbourLeft(), s[0]));
    EXPECT_TRUE(SameEngineObject(s[1]->NeighbourRight(), s[2]));
    EXPECT_TRUE(SameEngineObject(s[1]->NeighbourUp(), s[3]));
    EXPECT_EQ(s[1]->NeighbourDown().Get(), nullptr);

    // LeftRight mode: no vertical search; a candidate with navigation Off is skipped.
    NavigationSettings nav = NavigationSettings::GetDefault();
    nav.SetMode(NavigationMode::LeftRight);
    s[1]->SetNavigation(nav);
    EXPECT_EQ(s[1]->NeighbourUp().Get(), nullptr);
    NavigationSettings off;
    s[2]->SetNavigation(off);
    EXPECT_EQ(s[1]->NeighbourRight().Get(), nullptr);

    // Explicit targets come back as stored; a destroyed target equals no target.
    NavigationSettings explicitTargets;
    explicitTargets.SetMode(NavigationMode::ExplicitTargets);
    explicitTargets.SetSelectOnDown(s[0]);
    s[1]->SetNavigation(explicitTargets);
    EXPECT_TRUE(SameEngineObject(s[1]->NeighbourDown(), s[0]));
    EXPECT_EQ(s[1]->NeighbourLeft().Get(), nullptr);
    NavigationSettings withoutTarget = explicitTargets;
    withoutTarget.SetSelectOnDown(nullptr);
    EXPECT_FALSE(withoutTarget == explicitTargets);
    ZavelEngine::Object::DestroyImmediate(s[0]->get_gameObject());
    EXPECT_TRUE(withoutTarget == explicitTargets);
}

// The slider and the scrollbar take arrow moves along their own axis as value steps (a tenth of
// the range), towards higher values rightwards and upwards unless reversed; a move across the axis
// navigates, and so does a move along it when an explicit neighbour lies that way.
TEST_F(ControlsSelectableTest, SlidersAndScrollbarsStepAlongTheirAxisAndNavigateAcrossIt)
{
    const struct
    {
        SlideDirection direction;
        NavigationDirection move;
        float delta; // 0: the move navigates instead
    } cases[] = {
        {SlideDirection::Rightward, NavigationDirection::Right, 0.1f}, {SlideDirection::Rightward, NavigationDirection::Left, -0.1f},
        {SlideDirection::Leftward, NavigationDirection::Right, -0.1f}, {SlideDirection::Leftward, NavigationDirection::Left, 0.1f},
        {SlideDirection::Upward, NavigationDirection::Up, 0.1f},       {SlideDirection::Upward, NavigationDirection::Down, -0.1f},
        {SlideDirection::Downward, NavigationDirection::Up, -0.1f},    {SlideDirection::Downward, NavigationDirection::Down, 0.1f},
        {SlideDirection::Rightward, NavigationDirection::Up, 0.0f},    {SlideDirection::Upward, NavigationDirection::Left, 0.0f},
        {SlideDirection::Rightward, NavigationDirection::None, 0.0f},
    };
    Ref<EventSystem> system = Add<EventSystem>(MakeRect("events"));
    Zavel::GameObject* sliderGo = MakeRect("slider");
    Zavel::GameObject* barGo = MakeRect("bar");
    Ref<Slider> slider = Add<Slider>(sliderGo);
    Ref<Scrollbar> bar = Add<Scrollbar>(barGo);
    for (const auto& c : cases)
    {
        slider->SetSlideDirection(c.direction);
        bar->SetSlideDirection(c.direction);
        slider->SetValue(0.5f);
        bar->SetValue(0.5f);
        Ref<AxisData> move = Vantix::New<AxisData>(system);
        move->SetDirection(c.move);
        slider->ReceiveMove(move);
        bar->ReceiveMove(move);
        EXPECT_NEAR(slider->GetValue(), 0.5f + c.delta, 1e-5f) << int(c.direction) << " " << int(c.move);
        EXPECT_NEAR(bar->GetValue(), 0.5f + c.delta, 1e-5f) << int(c.direction) << " " << int(c.move);
    }
    // An explicit neighbour to the right takes the move.
    NavigationSettings nav = NavigationSettings::GetDefault();
    nav.SetMode(NavigationMode::ExplicitTargets);
    nav.SetSelectOnRight(bar);
    slider->SetNavigation(nav);
    slider->SetSlideDirection(SlideDirection::Rightward);
    slider->SetValue(0.5f);
    system->SetSelectedGameObject(Go(sliderGo));
    Ref<AxisData> right = Vantix::New<AxisData>(system);
    right->SetDirection(NavigationDirection::Right);
    slider->ReceiveMove(right);
    EXPECT_FLOAT_EQ(slider->GetValue(), 0.5f);
    EXPECT_TRUE(SameEngineObject(system->GetSelectedGameObject(), Go(barGo)));
}

// A submit clicks, shows Pressed at once and the stored state again after the tint's fade, in
// unscaled time; listeners that turn the button off leave the flash out.
TEST_F(ControlsSelectableTest, ASubmitFlashesPressedForTheFadeThenShowsTheStoredState)
{
    using UITest::Shown;
    Vantix::AddInternalCall("ZavelEngine.Time::get_unscaledDeltaTime", reinterpret_cast<const void*>(&UITest::UnscaledStep));
    const int pressed = static_cast<int>(VisualState::Pressed), normal = static_cast<int>(VisualState::Normal);
    Ref<UITest::FlashButton> button = AddGraphic<UITest::FlashButton>(MakeElement("button", MakeCanvas(), 40, 40));
    int clicks = 0;
    int* counter = &clicks;
    button->GetClickEvent()->AddListener(System::Delegate<void()>::From([counter] { ++*counter; }));
    Ref<EventData> data = Vantix::New<EventData>(Add<EventSystem>(MakeRect("events")));

    TintSettings colors = button->GetColors();
    colors.SetFadeDuration(0.0f);
    button->SetColors(colors);
    Shown().clear();
    button->ReceiveSubmit(data);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Shown(), (std::vector<int>{pressed, normal})) << "no fade: restored within the call";

    colors.SetFadeDuration(0.25f);
    button->SetColors(colors);
    Shown().clear();
    button->ReceiveSubmit(data);
    EXPECT_EQ(Shown(), (std::vector<int>{pressed}));
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(Shown(), (std::vector<int>{pressed})) << "0.2 s of a 0.25 s fade";
    button->ReceiveSubmit(data); // a second flash of its own
    Shown().clear();
    Frame(0.1f);
    EXPECT_EQ(Shown(), (std::vector<int>{normal})) << "the first flash ends after its own fade";
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(Shown(), (std::vector<int>{normal, normal})) << "and the second after its own";

    Ref<UITest::FlashButton> self = button;
    button->GetClickEvent()->AddListener(System::Delegate<void()>::From([self] { self->SetInteractable(false); }));
    Shown().clear();
    button->ReceiveSubmit(data);
    EXPECT_EQ(clicks, 4) << "the click is still raised";
    for (int state : Shown())
        EXPECT_NE(state, pressed) << "no flash for a button its listeners turned off";
}
