// Traffic sources and a sensor of oncoming traffic. The spawner makes traffic cars from random
// prefabs at its point while fewer than its maximum are alive, each driving a fixed path and
// destroyed when it leaves the path's end. The head-on sensor makes oncoming traffic cars stop in
// front of the object that carries it.
#pragma once

#include "Game/World/WorldConstants.h"

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixCollections.h"

namespace ZavelEngine
{
struct BoxCollider;
struct Collider;
struct GameObject;
struct Transform;
} // namespace ZavelEngine

namespace Game
{
using Vantix::ListRef;
using Vantix::Ref;
struct QueuedDestination;

struct TrafficSpawner : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TrafficSpawner);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, prefabs);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, spawnPoint);
    // The fixed path every car drives, in order; its last point ends the car's trip.
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::Transform>>, pathPoints);
    VANTIX_FIELD(int32_t, maxCars) = 3;
    // Seconds between cars: base + a draw in [-spread, +spread].
    VANTIX_FIELD(float, intervalBase) = 6.0f;
    VANTIX_FIELD(float, intervalSpread) = 2.0f;
    VANTIX_FIELD(float, rewardMultiplier) = 1.0f;
    VANTIX_FIELD(float, speedScale) = 1.0f;

    VANTIX_FIELD(int32_t, liveCars, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(float, untilNext, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(int32_t, spawnedCount, Vantix::kFieldNotSerialized) = 0;
    // Cars that drove to the path's end (crashed ones are not among them).
    VANTIX_FIELD(int32_t, arrivedCount, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD((Vantix::DictionaryRef<Ref<QueuedDestination>, Ref<ZavelEngine::GameObject>>), cars, Vantix::kFieldNotSerialized);

    TrafficSpawner();
    void Start() { untilNext = DrawInterval(); }
    void Update();
    void Tick(float dt);
    float DrawInterval();
    Ref<ZavelEngine::GameObject> SpawnCar();
    // A car scheduled its own destruction (a crash): one fewer alive.
    void OnCarDestroyed();
    int32_t GetLiveCars() const { return liveCars; }

private:
    void OnTripDone(Ref<QueuedDestination> destination);
};

struct HeadOnSensor : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(HeadOnSensor);
    VANTIX_FIELD(float, angleThreshold) = 30.0f; // degrees from head-on
    VANTIX_FIELD(Ref<ZavelEngine::BoxCollider>, sensorBox, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, tracked, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, scratch, Vantix::kFieldNotSerialized);
    // Times a moving car was made to stop here (a car held over several frames counts once).
    VANTIX_FIELD(int32_t, yieldCount, Vantix::kFieldNotSerialized) = 0;

    static constexpr const char* kTrafficTag = WorldTags::kTraffic;

    HeadOnSensor();
    void Awake();
    void Update() { Sense(); }
    void OnTriggerEnter(Ref<ZavelEngine::Collider> other);
    void OnTriggerExit(Ref<ZavelEngine::Collider> other);
    void Sense();
    int32_t CountTracked() const { return tracked->Count(); }
};
} // namespace Game
