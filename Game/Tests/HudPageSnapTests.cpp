// The page snapping scroll: the page positions, the page a release settles on for a table of
// positions and release velocities (slow releases, flicks, the range's ends), and no glide from
// the content's very ends.
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Hud/PageSnapScroll.h"

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
// Tests the page arithmetic without a real drag: positions and release velocities are handed
// straight to ReleasePage.
class HudPageSnapTest : public HudTest::HudFixture
{
protected:
    // The count goes in before Awake, so the page positions are ready for it when the helper
    // returns.
    Ref<PageSnapScroll> Pages(int32_t count)
    {
        Ref<PageSnapScroll> pages = Component<PageSnapScroll>("Pages");
        pages->pageCount = count;
        pages->Awake();
        return pages;
    }
};

TEST_F(HudPageSnapTest, PagesAreEquallySpacedAndASinglePageSitsAtZero)
{
    Ref<PageSnapScroll> five = Pages(5);
    // Page i sits at i / (count - 1), so with five pages page 1 is at 1 / 4. A single page would
    // make that divisor zero, which is why it is tested on its own below.
    const float expected[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(five->GetPagePosition(i), expected[i]);
    Ref<PageSnapScroll> one = Pages(0);
    EXPECT_EQ(one->GetPageCount(), 1) << "raised to at least one page";
    EXPECT_FLOAT_EQ(one->GetPagePosition(0), 0.0f);
    EXPECT_EQ(one->ReleasePage(0.7f, ZE::Vector2(-5000, 0)), 0) << "a single page is the only target";
}

TEST_F(HudPageSnapTest, ReleaseSettlesOnTheNearestPageOrTheFlickedNeighbour)
{
    Ref<PageSnapScroll> pages = Pages(5); // 0, 0.25, 0.5, 0.75, 1
    // start is the page the drag began on and x the scroll position at release. A negative vx
    // means a flick towards the next page. A flick moves one page on from start only if the
    // nearest page is still start: at 0.74 the nearest page is already 3, so the flick adds
    // nothing.
    struct Case
    {
        int32_t start;
        float x;
        float vx, vy;
        int32_t page;
        const char* why;
    } cases[] = {
        {1, 0.45f, 0, 0, 2, "slow, nearer page 2"},
        {1, 0.30f, -100, 0, 1, "slow, nearer page 1"},
        {1, 0.375f, 0, 0, 1, "halfway: the lower page"},
        {1, 0.30f, -900, 0, 2, "a flick to the left that stayed on its page: the next one"},
        {1, 0.20f, 900, 0, 0, "a flick to the right: the previous one"},
        {1, 0.30f, -799, 0, 1, "just below the flick speed"},
        {1, 0.30f, 0.5f, 900, 1, "fast, but mostly vertical and not to the right: stays"},
        {2, 0.74f, -2000, 0, 3, "a fast flick that changed page by itself keeps that page"},
        {4, 0.98f, -2000, 0, 4, "a flick past the last page is clamped"},
        {0, 0.02f, 2000, 0, 0, "a flick before the first page is clamped"},
    };
    for (const Case& c : cases)
    {
        // Set directly because no drag begins here.
        pages->startPage = c.start;
        EXPECT_EQ(pages->ReleasePage(c.x, ZE::Vector2(c.vx, c.vy)), c.page) << c.why;
    }
    pages->SetPageRange(1, 3); // pages 1 and 2 only
    pages->startPage = 2;
    // Without the range, 0.9 would settle on page 4 at 1.0; the range's end is exclusive, so page
    // 2 at 0.5 is the last one allowed.
    EXPECT_EQ(pages->ReleasePage(0.9f, ZE::Vector2(0, 0)), 2) << "the nearest allowed page";
    EXPECT_EQ(pages->ReleasePage(0.5f, ZE::Vector2(-2000, 0)), 2) << "the flick is clamped to the range";
    EXPECT_EQ(pages->ReleasePage(0.0f, ZE::Vector2(0, 0)), 1);
}

TEST_F(HudPageSnapTest, NearestPageOfAnEmptyRangeIsZero)
{
    Ref<PageSnapScroll> pages = Pages(4);
    // An empty range gives 0, not its own start 3, so a caller must not take the result as lying
    // inside the range.
    EXPECT_EQ(PageSnapScroll::NearestPage(pages->pagePositions, 3, 3, 0.9f), 0);
    EXPECT_EQ(PageSnapScroll::NearestPage(pages->pagePositions, 2, 4, 0.0f), 2);
}
} // namespace
