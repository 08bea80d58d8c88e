// Keeps the passenger pins of a scene: pins register at their start and wait hidden in their
// kind's pool; on a timer drawn from the current location a pooled pin is spawned with a passenger
// name; a tapped pin gets the nearest free cab of the fleet. The world director holds the manager.
#pragma once

#include "Game/Economy/GameServices.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct PassengerPin;
struct WorldDirector;

struct PinManager : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PinManager);
    // Spawn gap in seconds when the location gives none.
    VANTIX_FIELD(float, defaultIntervalMin) = 4.0f;
    VANTIX_FIELD(float, defaultIntervalMax) = 8.0f;
    VANTIX_FIELD(bool, active) = true;

    VANTIX_FIELD(ListRef<Ref<PassengerPin>>, pool, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<Ref<PassengerPin>>, spawned, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<Vantix::HashSet<StringRef>>, usedNames, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, timer, Vantix::kFieldNotSerialized) = 0.0f;
    // Pins spawned since the start (the city's summary reports it).
    VANTIX_FIELD(int32_t, spawnCount, Vantix::kFieldNotSerialized) = 0;
    // Pins given a cab since the start.
    VANTIX_FIELD(int32_t, dispatchCount, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Ref<WorldDirector>, director, Vantix::kFieldNotSerialized);

    PinManager();
    void Start();
    void Update();
    // The spawn timer of one frame: a pin is spawned each time it runs out.
    void Tick(float dt);

    bool IsActive() const { return active; }
    void SetActive(bool on) { active = on; }
    // A pin joins the pool, hidden.
    void Register(Ref<PassengerPin> pin);
    // A pooled pin (of `kind`, or any with -1) becomes a waiting passenger; null when none is free.
    // `marked` is the special flag a pin of kind 2 takes its special name table and value from.
    Ref<PassengerPin> SpawnPin(int32_t kind, bool marked = false);
    // The nearest free cab takes the tapped pin; false (with an error line) when none is free.
    bool Dispatch(Ref<PassengerPin> pin);
    // The pin goes back to the pool.
    void Forget(Ref<PassengerPin> pin);
    int32_t CountWaiting();
    int32_t CountSpawned() { return spawned->Count(); }
    // Releases waiting pins, newest first, while waiting pins and lit earnables outnumber the cabs.
    void TrimToCabs();
    // Asks the scene's earnables to light one up away from the cabs; false when none did.
    bool LightEarnable();

private:
    float DrawInterval();
    int32_t Capacity();
};
} // namespace Game
