// The scroll helpers: the axis a drag locks to for a table of drags, unlocking at the drag's end,
// and the settle flag's speed limit.
#include "Game/Input/InputUtil.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Hud/ScrollHelpers.h"

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
class HudScrollHelperTest : public HudTest::HudFixture
{
protected:
    void TearDown() override
    {
        InputUtil::ResetForTests();
        HudFixture::TearDown();
    }
};

TEST_F(HudScrollHelperTest, DragLocksToTheAxisItStartedAlong)
{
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
    lock->OnDrag(ZE::Vector2(40, 0));
    EXPECT_TRUE(view->GetVertical()) << "locked until the drag ends";
    lock->OnEndDrag();
    EXPECT_FALSE(lock->IsLocked());
    EXPECT_TRUE(view->GetHorizontal());
    EXPECT_TRUE(view->GetVertical());
}

TEST_F(HudScrollHelperTest, SettledBelowTheSpeedLimit)
{
    Ref<ScrollSettleFlag> flag = Component<ScrollSettleFlag>("Flag");
    flag->scrollView = UiComponent<ZE::UI::ScrollRect>("View");
    struct Case
    {
        float vx, vy;
        bool settled;
    } cases[] = {{0, 0, true}, {30, 20, true} /* 1300 */, {0, 38.7f, true}, {0, 38.8f, false}, {-40, 0, false}};
    for (const Case& c : cases)
    {
        flag->scrollView->SetVelocity(ZE::Vector2(c.vx, c.vy));
        flag->Update();
        EXPECT_EQ(flag->IsSettled(), c.settled) << c.vx << ", " << c.vy;
    }
}
} // namespace
