// The city scene put together: the scene file lists plain objects (the taxi, a group of spawn
// points, a group of passengers) and this component, on the scene's world object, gives them
// their game parts: the world controller that knows the taxi, the spawn-point set, the passenger
// spawner with its pools, and a taxi that drives to the oldest waiting passenger, picks it up,
// carries it to the spawn point farthest away and is paid its fare there. The cab drives for an
// owned district of the current location. The spawner runs once the services root exists.
#pragma once

#include "Game/World/PassengerSpawner.h"

namespace Game
{
struct CityWorld : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CityWorld);
    VANTIX_FIELD(Ref<WorldController>, world);
    VANTIX_FIELD(Ref<SpawnPointSet>, spawnPoints);
    VANTIX_FIELD(Ref<PassengerSpawner>, spawner);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, taxi);
    VANTIX_FIELD(float, taxiSpeed) = 8.0f;     // units a second
    VANTIX_FIELD(float, pickupDistance) = 1.0f;
    VANTIX_FIELD(int32_t, pickups) = 0;
    VANTIX_FIELD(bool, carrying) = false;
    VANTIX_FIELD(int32_t, carriedKind) = 0;
    VANTIX_FIELD(ZavelEngine::Vector3, dropOff);
    VANTIX_FIELD(int32_t, deliveries) = 0;
    VANTIX_FIELD(BigInt, fares);

    static constexpr const char* kTaxiName = "Taxi";
    static constexpr const char* kSpawnPointsName = "SpawnPoints";
    static constexpr const char* kPassengersName = "Passengers";

    void Awake();
    void Update();
    void OnDestroy();
    // One step of the taxi: towards the passenger it carries to the drop-off (paid on arrival),
    // else towards the oldest waiting passenger (picked up on arrival).
    void DriveTaxi(float dt);
    // Moves the taxi up to one step towards a point on its street; true when it is there.
    bool MoveTaxi(ZavelEngine::Vector3 to, float dt);
    // The spawn point farthest from a position (the position itself without spawn points).
    ZavelEngine::Vector3 FarthestPoint(ZavelEngine::Vector3 from);
    // A passenger child's kind from its name: "Special..." 2, "Business..." 1, any other 0.
    static int32_t KindOfName(const std::string& name);
};
} // namespace Game
