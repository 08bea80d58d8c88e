// The rules of the world's small parts: how many particles a burst may add, when slow inertial
// scrolling is cut off, when a release counts as a tap, and how a jump corrects its landing
// values.
#include <gtest/gtest.h>

#include "Game/World/WorldComponents.h"
#include "Game/World/WorldSmallParts.h"

namespace
{
using namespace Game;
using ZavelEngine::Vector2;

TEST(WorldPartRulesTest, ABurstNeverFillsPastTheSystemsMaximum)
{
    struct Case
    {
        int32_t count, alive, maximum, emitted;
    };
    for (const Case& c : {Case{10, 95, 100, 5}, Case{10, 100, 100, 0}, Case{10, 0, 100, 10}, Case{0, 0, 100, 0}, Case{10, 90, 100, 10},
                          Case{10, 120, 100, 0}})
        EXPECT_EQ(ParticleBurst::CountToEmit(c.count, c.alive, c.maximum), c.emitted) << c.count << " with " << c.alive << " of " << c.maximum;
}

TEST(WorldPartRulesTest, SlowScrollingStopsOnlyWhileItDecays)
{
    struct Case
    {
        Vector2 v, last, cut;
    };
    const Case cases[] = {
        {Vector2(35, 0), Vector2(30, 0), Vector2(35, 0)},   // rising from 30 to 35: left alone
        {Vector2(30, 0), Vector2(35, 0), Vector2(0, 0)},    // decaying from 35 to 30: cut
        {Vector2(50, 0), Vector2(60, 0), Vector2(50, 0)},   // decaying but still fast
        {Vector2(-30, 20), Vector2(-35, 25), Vector2(0, 0)}, // both axes, either sign
        {Vector2(0, 10), Vector2(0, 10), Vector2(0, 0)},    // steady counts as not growing
    };
    for (const Case& c : cases)
    {
        const Vector2 got = ScrollInertiaCutoff::Cut(c.v, c.last, 41.0f);
        EXPECT_FLOAT_EQ(got.x, c.cut.x) << c.v.x << "," << c.v.y;
        EXPECT_FLOAT_EQ(got.y, c.cut.y) << c.v.x << "," << c.v.y;
    }
}

TEST(WorldPartRulesTest, AReleaseIsATapOnlyInsideTheDragThreshold)
{
    EXPECT_TRUE(TapWithoutDrag::IsTap(Vector2(100, 100), Vector2(110, 110), 17.0f));
    EXPECT_FALSE(TapWithoutDrag::IsTap(Vector2(100, 100), Vector2(117, 100), 17.0f)) << "exactly the threshold is a drag";
    EXPECT_FALSE(TapWithoutDrag::IsTap(Vector2(100, 100), Vector2(100, 140), 17.0f));
}

TEST(WorldPartRulesTest, LandingValuesAreClampedToTheirRanges)
{
    EXPECT_FLOAT_EQ(TaxiJump::ClampLandingValueA(0.0f), 0.01f);
    EXPECT_FLOAT_EQ(TaxiJump::ClampLandingValueA(2.0f), 2.0f);
    EXPECT_FLOAT_EQ(TaxiJump::ClampLandingValueB(1.5f), 1.0f);
    EXPECT_FLOAT_EQ(TaxiJump::ClampLandingValueB(-0.2f), 0.0f);
    EXPECT_FLOAT_EQ(TaxiJump::ClampLandingValueB(0.4f), 0.4f);
}
} // namespace
