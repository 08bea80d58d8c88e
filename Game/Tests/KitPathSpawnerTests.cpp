// Vehicles along a waypoint route: the route filled once with vehicles at hand-worked positions,
// each told to drive the rest of the route; the maximum alive; jittered intervals between spawns
// at the start; and the location's spawning switch.
#include <vector>

#include "Game/Tests/KitTestSupport.h"
#include "Game/UI/Kit/PathSpawner.h"
#include "Game/UI/Kit/WorldActions.h"
#include "Game/World/WorldComponents.h" // every world class its fields name, complete
#include "Game/World/WorldDirector.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
using ZE::Vector3;

namespace
{
class PathSpawnerTest : public KitTest::KitFixture
{
protected:
    Ref<ZE::Transform> Point(float x)
    {
        Ref<ZE::Transform> t = ZE::GameObject::Create(Str("point"))->get_transform();
        t->set_position(Vector3(x, 0, 0));
        return t;
    }
    // A spawner at the origin over start, waypoints and end on the x axis; filling the route is
    // certain (no spacing jitter, every segment grouped). Not enabled: tests drive it by hand
    // unless they enable it.
    Ref<PathSpawner> Spawner(float start, std::vector<float> waypoints, float end, float maxCount)
    {
        Ref<ZE::GameObject> car = ZE::GameObject::Create(Str("car prefab"));
        Ref<TrafficDriver> driver = car->AddComponent<TrafficDriver>();
        car->AddComponent<TrafficCar>()->driver = driver;
        car->SetActive(false); // the prefab itself never drives
        Ref<PathSpawner> s = Add<PathSpawner>(MakeGameObject("spawner"), false);
        s->startPoint = Point(start);
        s->waypoints = Vantix::New<Vantix::List<Ref<ZE::Transform>>>();
        for (float x : waypoints)
            s->waypoints->Add(Point(x));
        s->endPoint = Point(end);
        s->prefabs = Vantix::New<Vantix::List<Ref<ZE::GameObject>>>();
        s->prefabs->Add(car);
        s->maxCount = maxCount;
        s->spacingJitter = 0.0f;
        s->groupThreshold = -1.0f;
        s->Start();
        return s;
    }
    Ref<TrafficDriver> Vehicle(Ref<PathSpawner> s, int32_t i) { return s->get_transform()->GetChild(i)->GetComponent<TrafficDriver>(); }
    // The route a vehicle was given: its points' x, in order.
    std::vector<float> RouteOf(Ref<TrafficDriver> d)
    {
        Ref<QueuedDestination> route = d->current.Get() != nullptr ? d->current : d->queue->Get(0);
        std::vector<float> xs;
        for (int32_t i = 0; i < route->GetFixedPath()->Length(); ++i)
            xs.push_back((*route->GetFixedPath())[i].x);
        return xs;
    }
};

TEST_F(PathSpawnerTest, TheRouteIsFilledOnceAtHandWorkedPositions)
{
    // Segment 100 -> 220 (length 120, 3 slots of 35): vehicles at 35 and 70 along it and one at
    // its waypoint; 220 -> end 250 (length 30): the waypoint's vehicle only. Waypoint 0 is where
    // the walk starts, so it gets none.
    Ref<PathSpawner> s = Spawner(-50, {0, 100, 220}, 250, 20);
    s->interval = 100.0f;
    s->Update();
    ASSERT_EQ(s->count, 4);
    ASSERT_EQ(s->get_transform()->get_childCount(), 4);
    const float expected[] = {135, 170, 100, 220};
    const std::vector<float> routes[] = {{220, 250}, {220, 250}, {100, 220, 250}, {220, 250}};
    for (int32_t i = 0; i < 4; ++i)
    {
        Ref<TrafficDriver> d = Vehicle(s, i);
        EXPECT_NEAR(d->get_transform()->get_position().x, expected[i], 1e-3f) << i;
        EXPECT_EQ(RouteOf(d), routes[i]) << i;
        EXPECT_FLOAT_EQ((*RouteOf(d).rbegin()), 250.0f);
    }
    s->Update();
    EXPECT_EQ(s->count, 4) << "filled once; the start waits for its interval";
}

TEST_F(PathSpawnerTest, NoMoreThanTheMaximumAreAliveAndAnArrivalMakesRoom)
{
    Ref<PathSpawner> s = Spawner(-50, {0, 100, 220}, 250, 3);
    s->Update();
    EXPECT_EQ(s->count, 3) << "filling stops at the maximum";
    s->clock += 10.0f;
    s->Update();
    EXPECT_EQ(s->count, 3);

    // The first vehicle ends its route: it goes, and the start may spawn again.
    Ref<TrafficDriver> first = Vehicle(s, 0);
    Ref<QueuedDestination> route = first->queue->Get(0);
    route->RaiseDeparture();
    EXPECT_EQ(s->count, 2);
    s->Update();
    EXPECT_EQ(s->count, 3);
    Ref<TrafficDriver> fresh = Vehicle(s, s->get_transform()->get_childCount() - 1);
    EXPECT_NEAR(fresh->get_transform()->get_position().x, -50.0f, 1e-3f) << "at the start";
    EXPECT_EQ(RouteOf(fresh), (std::vector<float>{0, 100, 220, 250}));
    s->OnCarDestroyed();
    EXPECT_EQ(s->count, 2) << "a vehicle that removes itself is counted out";
}

TEST_F(PathSpawnerTest, SpawnsAtTheStartFollowTheJitteredInterval)
{
    Ref<PathSpawner> s = Spawner(-5000, {0}, 5000, 100);
    s->interval = 4.0f;
    s->intervalJitter = 1.0f;
    s->nextInterval = 4.0f;
    s->set_enabled(true);
    std::vector<float> times;
    for (int i = 0; i < 300; ++i)
    {
        const int32_t before = s->count;
        KitFrame(0.1f);
        if (s->count != before)
            times.push_back(s->lastSpawnTime);
    }
    ASSERT_GE(times.size(), 6u);
    EXPECT_FLOAT_EQ(times[0], 0.0f) << "the first permitted frame spawns at once";
    for (size_t i = 1; i < times.size(); ++i)
    {
        EXPECT_GE(times[i] - times[i - 1], 3.0f - 1e-3f) << i;
        EXPECT_LE(times[i] - times[i - 1], 5.0f + 0.1f + 1e-3f) << i; // the frame after the interval
    }
}

TEST_F(PathSpawnerTest, TheLocationsSwitchHoldsSpawningWhileTheClockRuns)
{
    Ref<PathSpawner> s = Spawner(-50, {0, 100, 220}, 250, 20);
    Ref<WorldDirector> director = Add<WorldDirector>(MakeGameObject("director"), false);
    s->location = director;
    Ref<LocationSwitchOffAction> off = Add<LocationSwitchOffAction>(MakeGameObject("off"));
    off->target = director;
    off->Act();
    s->Update();
    EXPECT_EQ(s->count, 0);
    EXPECT_FALSE(s->prepopulated);
    Ref<LocationSwitchOnAction> on = Add<LocationSwitchOnAction>(MakeGameObject("on"));
    on->target = director;
    on->Act();
    s->Update();
    EXPECT_EQ(s->count, 4);
}
} // namespace
