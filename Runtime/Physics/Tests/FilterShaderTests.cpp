/*
 * Checks the collision filter shader by calling it directly, with no simulation step, and
 * comparing its keep or suppress result and the pair flags it writes. One test feeds it hand-built
 * filter words from a table; another reads the words from the shapes of real colliders while
 * ignored pairs are added and removed. The last test asks the manager's layer matrix for layers
 * outside its range.
 */
#include <gtest/gtest.h>

#include "Runtime/Physics/Tests/PhysicsTestSupport.h"

using PhysicsKit::FilterData;

namespace
{
// Packs the layer and the report bits into word0 and the body bits into word2, so report values
// must not overlap the layer number.
FilterData Filter(uint32_t layer, uint32_t body, uint32_t report = 0)
{
    FilterData f;
    f.word0 = layer | report;
    f.word2 = body;
    return f;
}
}

class FilterShaderTest : public PhysicsTest
{
};

TEST_F(FilterShaderTest, DecidesKeepOrSuppressAndPairFlags)
{
    // Set in one order only; the 5/3 and 3/5 rows below show that the lookup must give the same
    // answer both ways round.
    manager->IgnoreCollision(5, 3, true);
    struct Case
    {
        const char* what;
        uint32_t att0, att1;
        FilterData f0, f1;
        uint32_t result, flags;
    };
    const uint32_t kStatic = kBodyStaticActor, kDyn = kBodyDynamicActor;
    // Flags are compared whole, so an extra bit fails a row too. With reports, 0x401 | 0x21C gives
    // 0x61D; a continuous pair adds 0x800 to 0x401, giving 0xC01.
    const Case cases[] = {
        {"plain contact", 0, 0, Filter(0, kDyn), Filter(0, kStatic), PhysicsKit::kFilterKeep, 0x401},
        {"report bits are ORed", 0, 0, Filter(0, kDyn, kReportStayBits), Filter(0, kStatic, kReportEnterExitBits),
         PhysicsKit::kFilterKeep, 0x401 | 0x21C},
        {"trigger gets found and lost only", PhysicsKit::kAttributeTrigger, 0, Filter(0, kStatic), Filter(0, kDyn),
         PhysicsKit::kFilterKeep, 0x14},
        {"two triggers", PhysicsKit::kAttributeTrigger, PhysicsKit::kAttributeTrigger, Filter(0, kStatic), Filter(0, kDyn),
         PhysicsKit::kFilterKeep, 0x14},
        {"ignored layers 5/3", 0, 0, Filter(5, kDyn), Filter(3, kDyn), PhysicsKit::kFilterSuppress, 0},
        {"ignored layers 3/5", 0, 0, Filter(3, kDyn), Filter(5, kDyn), PhysicsKit::kFilterSuppress, 0},
        {"other layers still collide", 0, 0, Filter(5, kDyn), Filter(4, kDyn), PhysicsKit::kFilterKeep, 0x401},
        {"collisions switched off", 0, 0, Filter(0, kDyn | kBodyCollisionsOff), Filter(0, kStatic), PhysicsKit::kFilterSuppress, 0},
        {"continuous against static", 0, 0, Filter(0, kDyn | kBodyContinuous), Filter(0, kStatic), PhysicsKit::kFilterKeep, 0xC01},
        {"continuous against dynamic", 0, 0, Filter(0, kDyn | kBodyContinuous), Filter(0, kDyn), PhysicsKit::kFilterKeep, 0x401},
        {"continuous dynamic against dynamic", 0, 0, Filter(0, kDyn | kBodyContinuous | kBodyContinuousDynamic), Filter(0, kDyn),
         PhysicsKit::kFilterKeep, 0xC01},
    };
    for (const Case& c : cases)
    {
        uint32_t flags = 0;
        EXPECT_EQ(PhysicsFilterShader(c.att0, c.f0, c.att1, c.f1, flags), c.result) << c.what;
        // Flags count only for a kept pair, so the 0 in the suppressed rows is never compared.
        if (c.result == PhysicsKit::kFilterKeep)
        {
            EXPECT_EQ(flags, c.flags) << c.what;
        }
    }
}

TEST_F(FilterShaderTest, IgnoreSetsSuppressThePairBothWays)
{
    GameObject* a = MakeGameObject("a");
    GameObject* b = MakeGameObject("b");
    BoxCollider* ca = Add<BoxCollider>(a);
    BoxCollider* cb = Add<BoxCollider>(b);
    Collider::IgnoreCollision(*ca, *cb, true);
    uint32_t flags = 0;
    EXPECT_EQ(PhysicsFilterShader(0, ca->GetShape()->GetSimulationFilterData(), 0, cb->GetShape()->GetSimulationFilterData(), flags),
              PhysicsKit::kFilterSuppress);
    // Deactivating one collider takes it out of the other's set; other ignored pairs stay
    // suppressed until they are let go, and are kept again then.
    BoxCollider* cc = Add<BoxCollider>(MakeGameObject("c"));
    BoxCollider* cd = Add<BoxCollider>(MakeGameObject("d"));
    Collider::IgnoreCollision(*cc, *cd, true);
    // A collider paired with itself is an entry of its own: removing it further down must leave
    // the cc/cd pair suppressed.
    Collider::IgnoreCollision(*cc, *cc, true);
    ca->Deactivate(kNormalDeactivate);
    EXPECT_FALSE(cb->IsIgnoring(ca));
    // Fetches the filter data from the shapes on each call, so changes made between calls are
    // seen.
    auto filter = [&](Collider* x, Collider* y) {
        uint32_t f = 0;
        return PhysicsFilterShader(0, x->GetShape()->GetSimulationFilterData(), 0, y->GetShape()->GetSimulationFilterData(), f);
    };
    EXPECT_EQ(filter(cd, cc), PhysicsKit::kFilterSuppress);
    Collider::IgnoreCollision(*cc, *cc, false);
    EXPECT_EQ(filter(cc, cd), PhysicsKit::kFilterSuppress);
    // Lets the pair go with its arguments swapped from the call that set it, which must still
    // clear both directions.
    Collider::IgnoreCollision(*cd, *cc, false);
    EXPECT_EQ(filter(cc, cd), PhysicsKit::kFilterKeep);
    // Holds only if deactivating ca also dropped the ca/cb pair, since nothing here removes that
    // one explicitly.
    EXPECT_FALSE(Collider::AnyIgnoredPairs());
}

TEST_F(FilterShaderTest, LayerLookupsStayInsideTheMatrix)
{
    // Tries one past the top layer and one below zero, one in each argument; both must read as not
    // ignored and log once, hence the count of 2.
    LogWatch watch("layer numbers must be between 0 and 31");
    EXPECT_FALSE(manager->GetIgnoreCollision(32, 0));
    EXPECT_FALSE(manager->GetIgnoreCollision(0, -1));
    EXPECT_EQ(watch.Count(), 2);
}
