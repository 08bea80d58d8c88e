// The city's small helpers: the box zone's segment test, the timed and alternating groups on a
// fixed game clock, and area masks.
#include "Game/Common/Singleton.h"
#include "Game/Components/WorldHelpers.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Milliseconds returned to the game clock. It lives at file scope because the clock takes a plain
// function pointer, which cannot carry a fixture's state.
int64_t s_Now = 0;
int64_t FixedNow() { return s_Now; }

class SceneHelperTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        // Tests advance this shared value, so it is set again for each one, before any component
        // can read the time.
        s_Now = 1700000000000;
        GameClock::SetTimeSource(&FixedNow);
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
        Singleton<MessageBus>::Create();
    }
    void TearDown() override
    {
        // Detaches FixedNow so that the clock no longer reads this file's frozen time once the
        // test is over.
        GameClock::SetTimeSource(nullptr);
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
    static Ref<ZE::GameObject> Object(const char* name) { return ZE::GameObject::Create(Str(name)); }
};

TEST_F(SceneHelperTest, ABoxZoneMeetsASegmentOnlyWithinTheSegmentsLength)
{
    Ref<BoxZone> zone = Object("jump zone")->AddComponent<BoxZone>();
    zone->get_transform()->set_position(ZE::Vector3(100, 0, 0));
    // The turn matters: the unscaled box reaches 5 from its centre, so its corner lies 5 × √2 ≈
    // 7.07 away and the near edge is at 100 − 7.07 ≈ 92.93. Unturned it would start at 95 and miss
    // the segment ending at 94. With the scale of 10 applied it would reach about 29.3, and the
    // segment ending at 90 would hit.
    zone->get_transform()->set_rotation(ZE::Quaternion::FromEulerDegrees(0, 45, 0));
    zone->get_transform()->set_localScale(ZE::Vector3(10, 10, 10)); // not applied
    struct Case
    {
        ZE::Vector3 a, b;
        bool hits;
    };
    const Case cases[] = {
        {{80, 0, 0}, {120, 0, 0}, true},   // straight through
        {{99, 0, 0}, {101, 0, 0}, true},   // wholly inside
        {{80, 0, 0}, {90, 0, 0}, false},   // stops short (the box reaches ~92.9 along x)
        {{80, 0, 0}, {94, 0, 0}, true},    // reaches the turned corner region
        {{80, 0, 20}, {120, 0, 20}, false}, // passes beside it
        {{120, 0, 0}, {80, 0, 0}, true},   // either direction
    };
    for (const Case& c : cases)
        EXPECT_EQ(zone->IntersectsSegment(c.a, c.b), c.hits) << c.a.x << "," << c.a.z << " -> " << c.b.x << "," << c.b.z;
}

TEST_F(SceneHelperTest, AHiddenGroupReturnsOnlyAfterMoreThanThirtySeconds)
{
    Ref<TimedObjectGroup> group = Object("trees")->AddComponent<TimedObjectGroup>();
    Ref<ZE::GameObject> tree = Object("tree");
    group->objects->Add(tree);
    // A null entry must not stop the group from hiding or restoring the rest. It is reported under
    // the group's name, once over the whole cycle.
    group->objects->Add(nullptr);
    group->HideAll();
    EXPECT_FALSE(tree->get_activeSelf());
    s_Now += 30000;
    group->Update();
    EXPECT_FALSE(tree->get_activeSelf()) << "30,000 ms exactly is not enough";
    // The comparison is strict, so one millisecond past 30,000 brings the tree back and clears
    // hidden.
    s_Now += 1;
    group->Update();
    EXPECT_TRUE(tree->get_activeSelf());
    EXPECT_FALSE(group->hidden);
    EXPECT_EQ(m_Log.Count("a missing object in the group of trees"), 1);
}

TEST_F(SceneHelperTest, AlternatingGroupsCycleFirstBothSecondBoth)
{
    Ref<AlternatingGroups> groups = Object("signs")->AddComponent<AlternatingGroups>();
    Ref<ZE::GameObject> a = Object("a"), b = Object("b");
    groups->firstGroup->Add(a->get_transform());
    groups->secondGroup->Add(b->get_transform());
    // The first group shows alone for 3 s, the second alone for 0 s, and both together for 1 s
    // between them.
    groups->firstSeconds = 3;
    groups->secondSeconds = 0;
    groups->overlapSeconds = 1;
    groups->Update();
    EXPECT_EQ(groups->phase, 4) << "nothing until started";
    groups->ShowFirst();
    std::string seen;
    auto look = [&] { seen += std::string(a->get_activeSelf() ? "A" : "-") + (b->get_activeSelf() ? "B" : "-") + " "; };
    look();
    // Each phase ends only when more than its length has passed. At 3000 ms A is still alone, and
    // 1 ms later both show; 1000 ms keeps both, 1 ms more leaves B. B's 0 s still needs 1 ms to
    // pass before both return, and after 1001 ms A is alone again.
    for (int64_t step : {3000, 1, 1000, 1, 1, 1000, 1})
    {
        s_Now += step;
        groups->Update();
        look();
    }
    EXPECT_EQ(seen, "A- A- AB AB -B AB AB A- ");
}

TEST_F(SceneHelperTest, AreaMasksAreOneBitPerArea)
{
    EXPECT_EQ(NavAreaMasks::FromIndex(3), 8);
    // 33 wraps to bit 1, which gives 2, just as bit 3 gives 8 above.
    EXPECT_EQ(NavAreaMasks::FromIndex(33), 2) << "indices wrap at 32";
    // An empty or unknown name yields 0, a mask that selects no area, so callers get no error to
    // handle.
    EXPECT_EQ(NavAreaMasks::FromName(Str("")), 0);
    EXPECT_EQ(NavAreaMasks::FromName(Str("no such area")), 0);
}

TEST_F(SceneHelperTest, ATrackerForgetsObjectsDestroyedInside)
{
    Ref<TriggerTagTracker> tracker = Object("crossing")->AddComponent<TriggerTagTracker>();
    Ref<ZE::GameObject> car = Object("car");
    // Objects are put straight into the list, so the test needs no physics contact.
    tracker->inside->Add(car);
    tracker->inside->Add(Object("bus"));
    ZE::Object::DestroyImmediate(car);
    // GetObjects drops the destroyed car as it is called, leaving the bus. Since it returns the
    // tracker's own list, a caller that changes the result changes the tracker too.
    EXPECT_EQ(tracker->GetObjects()->Count(), 1);
    EXPECT_EQ(tracker->GetObjects().Get(), tracker->inside.Get()) << "the list itself";
}
} // namespace
