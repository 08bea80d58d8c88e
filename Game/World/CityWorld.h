// The city scene put together: the scene file lists plain objects (the taxi, a group of spawn
// points, a group of passengers) and this component, on the scene's world object, gives them
// their game parts: the world controller that knows the taxi, the spawn-point set, the passenger
// spawner with its pools, and a taxi that drives to the oldest waiting passenger and picks it up.
// The spawner runs once the services root exists.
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

    static constexpr const char* kTaxiName = "Taxi";
    static constexpr const char* kSpawnPointsName = "SpawnPoints";
    static constexpr const char* kPassengersName = "Passengers";

    void Awake();
    void Update();
    void OnDestroy();
    // One step of the taxi towards the oldest waiting passenger; picks it up on arrival.
    void DriveTaxi(float dt);
    // A passenger child's kind from its name: "Special..." 2, "Business..." 1, any other 0.
    static int32_t KindOfName(const std::string& name);
};
} // namespace Game
