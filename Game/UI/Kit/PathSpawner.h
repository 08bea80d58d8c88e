// A stream of vehicles along a fixed route (start, waypoints, end) through a location: a random
// prefab at the start at jittered intervals while fewer than the maximum are alive, and, once,
// when spawning first becomes possible, the whole route filled so that it does not start empty.
// Each vehicle gets a destination with the route's remaining points and drives it by itself; the
// spawner only counts vehicles in and out. It spawns only while the location's world director
// lets it (its wander switch); with no director in the scene it always may.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixCollections.h"

namespace ZavelEngine
{
struct Transform;
}

namespace Game
{
using Vantix::Ref;
struct QueuedDestination;
struct WorldDirector;

struct PathSpawner : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PathSpawner);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, startPoint);
    VANTIX_FIELD(Vantix::ListRef<Ref<ZavelEngine::Transform>>, waypoints);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, endPoint);
    VANTIX_FIELD(Vantix::ListRef<Ref<ZavelEngine::GameObject>>, prefabs);
    VANTIX_FIELD(float, vehicleFactor) = 1.0f;
    VANTIX_FIELD(float, interval) = 0.0f;       // seconds between spawns
    VANTIX_FIELD(float, intervalJitter) = 0.0f; // half-width of the interval's random change
    VANTIX_FIELD(float, maxCount) = 0.0f;
    VANTIX_FIELD(float, nextInterval, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, clock, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, lastSpawnTime, Vantix::kFieldNotSerialized) = -3.4028235e38f; // the first permitted frame spawns
    VANTIX_FIELD(int32_t, count, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(bool, prepopulated, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, spacing) = 35.0f;       // world units between vehicles when filling the route
    VANTIX_FIELD(float, spacingJitter) = 5.0f;
    VANTIX_FIELD(float, groupThreshold) = 0.3f; // a segment is filled only when a draw in [0, 1] is above it
    VANTIX_FIELD(float, speedFactor) = 1.0f;
    VANTIX_FIELD(Ref<WorldDirector>, location, Vantix::kFieldNotSerialized);

    void Start();
    void Update();
    void OnDrawGizmos() { DrawDebugLines(); }
    void DrawDebugLines();
    // A vehicle that removed itself (its destroy message names this).
    void OnVehicleRemoved() { count = count - 1; }
    void OnCarDestroyed() { OnVehicleRemoved(); }
    void OnRouteArrived(Ref<QueuedDestination> route);

    void Prepopulate();
    // A vehicle at `at` (+ offset) that drives the route from waypoint `index` on.
    void Spawn(int32_t index, Ref<ZavelEngine::Transform> at, ZavelEngine::Vector3 offset);
    // The positions of waypoints index.. and then the end point.
    Vantix::ArrayRef<ZavelEngine::Vector3> BuildPathFrom(int32_t index);
};
} // namespace Game
