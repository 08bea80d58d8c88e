// The scroll helpers: bringing an item to the top of its list at once or by a glide, the axis a
// drag locks to for a table of drags, unlocking at the drag's end, and the settle flag's speed
// limit.
#include "Game/Input/InputUtil.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Hud/ScrollHelpers.h"

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
// Tests the helpers by calling their drag, glide and update methods directly, with positions and
// velocities set by hand.
class HudScrollHelperTest : public HudTest::HudFixture
{
protected:
    // The drag threshold is shared by the whole program, so it is reset after each test here and
    // does not leak into the next one.
    void TearDown() override
    {
        InputUtil::ResetForTests();
        HudFixture::TearDown();
    }
};

// A vertical list (content 1000 high) whose item sits 300 below the content's position.
TEST_F(HudScrollHelperTest, AnItemIsScrolledToTheTopAtOnceOrByAGlide)
{
    Ref<ZE::UI::ScrollRect> view = UiComponent<ZE::UI::ScrollRect>("View");
    view->SetHorizontal(false);
    view->SetVertical(true);
    Ref<ZE::GameObject> content = Wrapper<ZE::GameObject>(MakeRect("Content"));
    // With false the child keeps its local placement under the new parent, so positions start from
    // zero.
    content->get_transform()->SetParent(view->get_transform(), false);
    Ref<ZE::RectTransform> contentRect = content->get_transform().As<ZE::RectTransform>();
    contentRect->set_sizeDelta(ZE::Vector2(100, 1000));
    view->get_transform().As<ZE::RectTransform>()->set_sizeDelta(ZE::Vector2(100, 100));
    view->SetContent(contentRect);
    Ref<ZE::GameObject> item = Wrapper<ZE::GameObject>(MakeRect("Item"));
    item->get_transform()->SetParent(content->get_transform(), false);
    Ref<ZE::RectTransform> itemRect = item->get_transform().As<ZE::RectTransform>();
    Ref<ScrollToItem> scroll = item->AddComponent<ScrollToItem>();
    scroll->Bind(view, content);
    // The component is enabled only while a glide runs, so it must be off straight after Bind.
    EXPECT_FALSE(scroll->get_enabled());

    scroll->ScrollTo(true);
    EXPECT_FALSE(scroll->get_enabled()) << "already at the top: nothing to do";
    EXPECT_FLOAT_EQ(contentRect->get_anchoredPosition().y, 0.0f);

    itemRect->set_anchoredPosition(ZE::Vector2(0, -300));
    scroll->topMargin = 20;
    scroll->ScrollTo(true);
    EXPECT_FALSE(scroll->get_enabled());
    // The item is 300 down and 20 is kept free above it, so the content moves up by 300 - 20 =
    // 280.
    EXPECT_NEAR(contentRect->get_anchoredPosition().y, 280.0f, 1e-3f);

    contentRect->set_anchoredPosition(ZE::Vector2(0, 0));
    scroll->topMargin = 0;
    scroll->ScrollTo(false); // the glide's first step: no frame time has passed yet
    EXPECT_TRUE(scroll->get_enabled());
    EXPECT_FLOAT_EQ(contentRect->get_anchoredPosition().y, 0.0f);
    // The glide goes on from where its last step left the content, whatever moved it meanwhile.
    contentRect->set_anchoredPosition(ZE::Vector2(0, 50));
    const ZE::Vector2 target(0, 300);
    // The result of 150 shows that the step starts from the remembered 0 and not from the 50 set
    // above, which would give 175. The next step covers half of the remaining 150 and reaches 225.
    ASSERT_TRUE(scroll->GlideStep(target, 0.1f));
    EXPECT_NEAR(contentRect->get_anchoredPosition().y, 150.0f, 1e-3f); // half of 300 at 5 x 0.1
    ASSERT_TRUE(scroll->GlideStep(target, 0.1f));
    EXPECT_NEAR(contentRect->get_anchoredPosition().y, 225.0f, 1e-3f);
    // Each step halves what is left, so the target is not reached exactly; the glide ends once it
    // is close enough. After seven more steps the remaining 75 is down to about 0.6. The limit of
    // 100 keeps a glide that does not end from hanging the test.
    int32_t steps = 0;
    while (steps < 100 && scroll->GlideStep(target, 0.1f))
        ++steps;
    EXPECT_LT(steps, 100);
    EXPECT_NEAR(contentRect->get_anchoredPosition().y, 300.0f, 1.0f);
    EXPECT_FALSE(scroll->get_enabled());
}

TEST_F(HudScrollHelperTest, DragLocksToTheAxisItStartedAlong)
{
    // Axis 0 means undecided, 1 vertical and 2 horizontal. Both diagonals come out horizontal,
    // which fits rounding quarter turns half to even: 45 / 90 = 0.5 goes to 0 and 135 / 90 = 1.5
    // goes to 2.
    struct Case
    {
        float x, y;
        int32_t axis;
        const char* why;
    } cases[] = {
        {10, 10, 2, "45 degrees rounds to horizontal"},
        {-10, 10, 2, "135 degrees rounds to horizontal"},
        {5, 12, 1, "steeper: vertical"},
        {0, -20, 1, "straight down"},
        {-20, 1, 2, "to the left"},
        {3, 3, 0, "shorter than the threshold: nothing yet"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DragAxisLock::AxisOf(ZE::Vector2(c.x, c.y), 5.0f), c.axis) << c.why;

    // OnDrag takes its threshold from here. The drag (2, 2) is about 2.8 long and stays below 5,
    // while (5, 12) is 13 long and locks.
    InputUtil::SetDragThresholdSource(5);
    Ref<ZE::UI::ScrollRect> view = UiComponent<ZE::UI::ScrollRect>("View");
    view->SetHorizontal(true);
    view->SetVertical(true);
    view->SetVelocity(ZE::Vector2(30, 40));
    Ref<DragAxisLock> lock = view->get_gameObject()->AddComponent<DragAxisLock>();
    lock->Awake();
    lock->clampOnLock = false;
    lock->OnDrag(ZE::Vector2(2, 2));
    EXPECT_FALSE(lock->IsLocked()) << "the next drag event decides again";
    lock->OnDrag(ZE::Vector2(5, 12));
    EXPECT_TRUE(lock->IsLocked());
    EXPECT_FALSE(view->GetHorizontal());
    EXPECT_TRUE(view->GetVertical());
    // On its own this drag would be horizontal, so it shows that the axis is not chosen again
    // while locked.
    lock->OnDrag(ZE::Vector2(40, 0));
    EXPECT_TRUE(view->GetVertical()) << "locked until the drag ends";
    // The end of the drag gives back both directions, as they were before the lock.
    lock->OnEndDrag();
    EXPECT_FALSE(lock->IsLocked());
    EXPECT_TRUE(view->GetHorizontal());
    EXPECT_TRUE(view->GetVertical());
}

TEST_F(HudScrollHelperTest, SettledBelowTheSpeedLimit)
{
    Ref<ScrollSettleFlag> flag = Component<ScrollSettleFlag>("Flag");
    flag->scrollView = UiComponent<ZE::UI::ScrollRect>("View");
    // The limit applies to the squared speed: 38.7 squared is 1497.69 and settled, 38.8 squared is
    // 1505.44 and not. The row (30, 20) shows that both directions count together, and -40 that
    // the sign does not matter.
    struct Case
    {
        float vx, vy;
        bool settled;
    } cases[] = {{0, 0, true}, {30, 20, true} /* 1300 */, {0, 38.7f, true}, {0, 38.8f, false}, {-40, 0, false}};
    for (const Case& c : cases)
    {
        flag->scrollView->SetVelocity(ZE::Vector2(c.vx, c.vy));
        // The flag is worked out in Update, so it has to run after each change of velocity.
        flag->Update();
        EXPECT_EQ(flag->IsSettled(), c.settled) << c.vx << ", " << c.vy;
    }
}
} // namespace
