/*
 * Feeds vehicles into a fixed route and keeps their number under a cap. Update fills the route
 * once through Prepopulate and then adds vehicles at the start point, and both ways go through
 * Spawn, which applies the cap, hands over the remaining route and sets the next interval. A
 * vehicle that reaches the end comes back through OnRouteArrived, which destroys it and frees its
 * place. Times are measured on the spawner's own clock, which starts at zero and advances in
 * Update.
 */
#include "Game/UI/Kit/PathSpawner.h"

#include <cmath>

#include "Game/World/LocationTravel.h"
#include "Game/World/WorldComponents.h" // every world class its fields name, complete
#include "Game/World/WorldDirector.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"

namespace Game
{
namespace ZE = ZavelEngine;
using ZE::Vector3;

void PathSpawner::Start()
{
    // The first interval has no jitter; Spawn draws a jittered one after each vehicle.
    nextInterval = interval;
    location = WorldDirector::Find(this); // among the roots of this object's scene; null outside a scene
}

void PathSpawner::Update()
{
    if (location.Get() == nullptr || location->wanderEnabled)
    {
        if (!prepopulated)
        {
            prepopulated = true;
            Prepopulate();
        }
        // Prepopulate's spawns set lastSpawnTime to the current clock, so after a filling that
        // placed vehicles the start point waits a full interval. If it placed none, the initial
        // lastSpawnTime lets a vehicle start in this same frame.
        if (clock - lastSpawnTime > nextInterval && static_cast<float>(count) < maxCount)
            Spawn(0, startPoint, Vector3::GetZero());
    }
    // Advances even while the director forbids spawning, so a vehicle may start at once when
    // spawning is allowed again.
    clock = clock + ZE::Time::get_deltaTime();
}

Vantix::ArrayRef<Vector3> PathSpawner::BuildPathFrom(int32_t index)
{
    // The waypoints from index on, plus one place for the end. With 4 waypoints, index 1 gives 4
    // points: waypoints 1, 2, 3 and the end. An index equal to the waypoint count gives the end
    // point alone.
    const int32_t n = waypoints->Count() - index + 1;
    Vantix::ArrayRef<Vector3> points = System::Array<Vector3>::New(n);
    for (int32_t i = 0; i < n - 1; ++i)
        (*points)[i] = waypoints->Get(index + i)->get_position();
    (*points)[n - 1] = endPoint->get_position();
    return points;
}

void PathSpawner::Spawn(int32_t index, Ref<ZE::Transform> at, Vector3 offset)
{
    // Checked here as well because Prepopulate calls without looking at the count. The cap is a
    // float: 2.5 still lets a third vehicle in, since 2 is below 2.5.
    if (maxCount <= static_cast<float>(count))
        return;
    Ref<ZE::GameObject> prefab = prefabs->Get(ZE::Random::RandomRangeInt(0, prefabs->Count()));
    Ref<ZE::GameObject> spawned = ScenePlacement::Instantiate(prefab, at->get_position() + offset, at->get_rotation());
    Ref<TrafficCar> vehicle = spawned->GetComponent<TrafficCar>();
    vehicle->get_transform()->SetParent(get_transform(), false);
    Ref<TrafficDriver> mover = vehicle->GetDriver();
    vehicle->SetRewardMultiplier(vehicleFactor);
    vehicle->SetSpawner(this);
    mover->ScaleSpeeds(speedFactor);
    Ref<QueuedDestination> route = Vantix::New<QueuedDestination>(BuildPathFrom(index), mover, endPoint->get_position());
    Ref<PathSpawner> self = this;
    route->AddDepartureCallback(DestinationCallback::From([self](Ref<QueuedDestination> r) { self->OnRouteArrived(r); }));
    mover->Enqueue(route);
    lastSpawnTime = clock;
    // Shifts a draw from 0 to twice the jitter down by one jitter. An interval of 5 with a jitter
    // of 1 gives 4 to 6 seconds.
    nextInterval = interval + (ZE::Random::Range(0.0f, 2.0f * intervalJitter) - intervalJitter);
    count = count + 1;
}

// Walks the waypoints from the start of the route, so a low cap leaves the far end empty. It needs
// at least one waypoint and a spacing above zero, which it divides by.
void PathSpawner::Prepopulate()
{
    Vector3 last = waypoints->Get(0)->get_position();
    const int32_t n = waypoints->Count();
    for (int32_t i = 0; i < n; ++i)
    {
        Ref<ZE::Transform> point = waypoints->Get(i);
        const Vector3 here = point->get_position();
        const float distance = (here - last).GetMagnitude();
        // With the default values this lies between 30 and 40. The distance is the straight line
        // from the last filled waypoint, so it is 0 at waypoint 0, and skipped waypoints let it
        // grow.
        const float threshold = spacing + ZE::Random::Range(-1.0f, 1.0f) * spacingJitter;
        if (!(distance > threshold && ZE::Random::get_value() > groupThreshold))
            continue;
        const Vector3 target = i == n - 1 ? endPoint->get_position() : waypoints->Get(i + 1)->get_position();
        const Vector3 segment = target - here;
        const float length = segment.GetMagnitude();
        if (length > spacing)
        {
            // A segment of 120 with a spacing of 35 has 3 slots, so vehicles stand at 35 and 70
            // and the last 50 units stay free. Stopping one slot early keeps at least one spacing
            // clear before the next waypoint.
            const int32_t slots = static_cast<int32_t>(std::floor(length / spacing));
            for (int32_t j = 1; j <= slots - 1; ++j)
                Spawn(i + 1, point, segment.GetNormalized() * (static_cast<float>(j) * spacing));
        }
        Spawn(i, point, Vector3::GetZero());
        last = here;
    }
}

void PathSpawner::OnRouteArrived(Ref<QueuedDestination> route)
{
    // The route's owner is the driver passed to it in Spawn, which leads back to the vehicle's
    // object.
    Ref<TrafficDriver> mover = route->GetOwner().As<TrafficDriver>();
    ZE::Object::Destroy(mover->get_gameObject()); // no delay; the driver is mid-update here
    count = count - 1;
}

void PathSpawner::DrawDebugLines()
{
    if (!ZE::Object::OperatorBool(startPoint) || !ZE::Object::OperatorBool(endPoint))
        return;
    ZE::Gizmos::set_color(ZE::Color(0.0f, 1.0f, 1.0f, 1.0f));
    const Vector3 up = Vector3::GetUp();
    const Vector3 start = startPoint->get_position(), end = endPoint->get_position();
    // A route without waypoints is drawn as one direct line, with a second one 10 units above it
    // instead of 1.
    if (waypoints.Get() == nullptr || waypoints->Count() == 0)
    {
        ZE::Gizmos::DrawLine(start, end);
        ZE::Gizmos::DrawLine(start + up * 10.0f, end + up * 10.0f);
        return;
    }
    ZE::Gizmos::DrawLine(start, waypoints->Get(0)->get_position());
    for (int32_t i = 0; i + 1 < waypoints->Count(); ++i)
    {
        const Vector3 a = waypoints->Get(i)->get_position(), b = waypoints->Get(i + 1)->get_position();
        ZE::Gizmos::DrawLine(a, b);
        ZE::Gizmos::DrawLine(a + up, b + up);
    }
    const Vector3 lastPoint = waypoints->Get(waypoints->Count() - 1)->get_position();
    ZE::Gizmos::DrawLine(lastPoint, end);
    ZE::Gizmos::DrawLine(lastPoint + up, end + up);
}
} // namespace Game

VANTIX_DEFINE(Game::PathSpawner, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PathSpawner", Vantix::kTypePublic)
{
    // The vehicle's destroy message names this method, so a new name must be changed on both
    // sides.
    VANTIX_METHOD(OnCarDestroyed);
}
