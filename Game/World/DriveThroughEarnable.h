// Earnables that wait for cabs driving through them on their own routes.
// DriveThroughEarnable: a barrier that opens after the tap; the first cab through earns the
// location's gate amount, then it closes and cools down.
// EffectZone: an area the tap activates for a while; cabs inside get handling effects and
// passenger models, traffic inside is stopped, and each cab earns by the seconds it spent inside.
#pragma once

#include "Game/World/WorldConstants.h"

#include "Game/Components/Earnable.h"
#include "Platform/Vantix/VantixBigInteger.h"

namespace ZavelEngine
{
struct Collider;
}

namespace Game
{
struct DiscoveryFacade;
struct WorldDirector;

struct DriveThroughEarnable : Earnable
{
    VANTIX_OBJECT(DriveThroughEarnable);
    VANTIX_FIELD(Ref<ZavelEngine::Behaviour>, blocker); // enabled while not open
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, litObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, effectPrefab);
    VANTIX_FIELD(int64_t, lastVisit, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Ref<WorldDirector>, director, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<DiscoveryFacade>, discoveries, Vantix::kFieldNotSerialized);

    static constexpr const char* kCabTag = WorldTags::kCab;

    void Start();
    void OnTriggerEnter(Ref<ZavelEngine::Collider> other);
    // A body entered: the first cab through the open gate pays.
    void OnCabEnter(Ref<ZavelEngine::GameObject> other);
    VANTIX_OVERRIDE(void, Interact, (bool force));
    VANTIX_OVERRIDE(void, OnActivated, ());
    VANTIX_OVERRIDE(bool, CanActivate, ());
    VANTIX_VIRTUAL(void, NotSupported, ());
};

struct EffectZone : Earnable
{
    VANTIX_OBJECT(EffectZone);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, zoneAnimator);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, effectPrefab);
    VANTIX_FIELD(float, activeTime) = 10.0f;
    VANTIX_FIELD(int32_t, earningRate) = 25; // per second inside
    VANTIX_FIELD(float, gripFactor) = 0.0f;
    VANTIX_FIELD(float, gripDuration) = 0.0f;
    VANTIX_FIELD(float, extraDrag) = 0.0f;
    VANTIX_FIELD(float, dragDuration) = 0.0f;
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, passengerModelPrefab);

    VANTIX_FIELD(int64_t, lastStateChange, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int64_t, activationTime, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Ref<WorldDirector>, director, Vantix::kFieldNotSerialized);
    VANTIX_FIELD((Vantix::DictionaryRef<StringRef, int64_t>), entryTimes, Vantix::kFieldNotSerialized);
    // What is inside, by the objects of the colliders that entered.
    VANTIX_FIELD(Ref<Vantix::HashSet<Ref<ZavelEngine::GameObject>>>, trafficInside, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<Vantix::HashSet<Ref<ZavelEngine::GameObject>>>, cabsInside, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, scratch, Vantix::kFieldNotSerialized);

    static constexpr const char* kCabTag = WorldTags::kCab;
    static constexpr const char* kTrafficTag = WorldTags::kTraffic;
    static constexpr const char* kOpenTrigger = "ZoneOpen";
    static constexpr const char* kCloseTrigger = "ZoneClose";
    // Seconds an activation effect stays.
    static constexpr float kEffectLifetime = 20.0f;

    EffectZone();
    void Start();
    // The base update runs the zone only while it is interactable, which the tap ends; the zone
    // keeps running here so that it closes after its active time and lights again.
    void Update();
    void OnTriggerEnter(Ref<ZavelEngine::Collider> other);
    void OnTriggerExit(Ref<ZavelEngine::Collider> other);
    void OnObjectEnter(Ref<ZavelEngine::GameObject> other);
    void OnObjectExit(Ref<ZavelEngine::GameObject> other);
    // What a stay from `entered` to `left` (game-clock milliseconds) earns at `rate` per second.
    static Vantix::BigInteger StayEarning(int32_t rate, int64_t entered, int64_t left);
    VANTIX_OVERRIDE(void, Interact, (bool force));
    VANTIX_OVERRIDE(void, OnActivated, ());
    VANTIX_OVERRIDE(bool, CanActivate, ());
    VANTIX_VIRTUAL(void, NotSupported, ());

private:
    void Prune(Ref<Vantix::HashSet<Ref<ZavelEngine::GameObject>>> set);
};
} // namespace Game
