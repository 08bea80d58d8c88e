// A gate of the city that the game lights up: after the tap it stays open for a while, and every
// cab that drives through it along its direction earns once per district and gets a speed boost.
// After closing it idles for its cooldown and lights up again by itself.
#pragma once

#include "Game/World/WorldConstants.h"

#include "Game/Components/Earnable.h"

namespace ZavelEngine
{
struct Collider;
}

namespace Game
{
struct WorldDirector;

struct BoostGate : Earnable
{
    VANTIX_OBJECT(BoostGate);
    VANTIX_FIELD(float, openTime) = 10.0f; // seconds open after the tap
    // A cab counts when it moves along start - end (within 45 degrees).
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, directionStart);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, directionEnd);
    VANTIX_FIELD(float, boostDuration) = 2.0f;
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, effectPrefab);

    VANTIX_FIELD(int64_t, closedTime, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int64_t, openedTime, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Ref<WorldDirector>, director, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<Vantix::HashSet<StringRef>>, rewardedDistricts, Vantix::kFieldNotSerialized);
    // The objects of the tagged colliders inside the trigger.
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, inside, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, removals, Vantix::kFieldNotSerialized);

    static constexpr const char* kCabTag = WorldTags::kCab;
    static constexpr float kMaxAngle = 45.0f;

    BoostGate();
    void Start();
    void Update() { Step(); }
    void OnTriggerEnter(Ref<ZavelEngine::Collider> other);
    void OnTriggerExit(Ref<ZavelEngine::Collider> other);
    // What a tagged body entering or leaving the trigger does.
    void OnBodyEnter(Ref<ZavelEngine::GameObject> other);
    void OnBodyExit(Ref<ZavelEngine::GameObject> other) { inside->Remove(other); }
    void Step();
    int32_t CountInside() const { return inside->Count(); }

    VANTIX_OVERRIDE(void, OnActivated, ());
    VANTIX_OVERRIDE(bool, CanActivate, ());
    // A gate has no route of its own.
    VANTIX_OVERRIDE(ListRef<ZavelEngine::Vector3>, GetRoute, (ZavelEngine::Vector3 from));
};
} // namespace Game
