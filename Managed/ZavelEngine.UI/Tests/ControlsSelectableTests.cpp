// Selectable states, transitions and navigation over real game objects, without input.
#include <gtest/gtest.h>

#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/Scrollbar.h"
#include "Managed/ZavelEngine.UI/Controls/Slider.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace ZavelEngine::UI;
using Vantix::Ref;

using ControlsSelectableTest = GraphicFixture;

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
