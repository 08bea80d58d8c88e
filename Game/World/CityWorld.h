// The city's record of a run. At the end it logs what the city did (cabs, passengers placed,
// hailed, picked up and delivered, fares) and what its traffic did (cars sent by the spawners
// below the traffic object, cars that drove to their path's end, and cars a head-on sensor on a
// cab or on the traffic stopped), which the play tests read.
#pragma once

#include "Game/Economy/GameServices.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct CabFleet;
struct PinManager;

struct CityWorld : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CityWorld);
    VANTIX_FIELD(Ref<CabFleet>, fleet);
    VANTIX_FIELD(Ref<PinManager>, pins);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, traffic);
    // Statistics counters at the start, so the log tells this run's share.
    VANTIX_FIELD(BigInt, deliveredAtStart, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(BigInt, pickedAtStart, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(BigInt, faresAtStart, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, counted, Vantix::kFieldNotSerialized) = false;
    // Kept each frame: at the end the fleet and the pins may be gone before this object.
    VANTIX_FIELD(int32_t, cabCount, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, spawnCount, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, hailCount, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, trafficSent, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, trafficArrived, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, trafficYielded, Vantix::kFieldNotSerialized) = 0;

    void Update();
    void OnDestroy();
};
} // namespace Game
