// The taxis of the city: one cab per owned district of the current location, placed at a random
// spawn point. The fleet answers which cab to send: the nearest free one to a point, the
// farthest, one still roaming, or any at random.
#pragma once

#include "Game/Economy/GameServices.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Vector.h"

namespace ZavelEngine
{
struct GameObject;
}

namespace Game
{
struct PassengerPin;
struct SpawnPointSet;
struct TaxiCab;

struct CabFleet : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CabFleet);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, defaultCabPrefab);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, figurePrefab);
    VANTIX_FIELD(Ref<SpawnPointSet>, spawnPoints);
    VANTIX_FIELD(Ref<Vantix::HashSet<StringRef>>, districts, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<Ref<TaxiCab>>, cabs, Vantix::kFieldNotSerialized);
    // The cab prefabs still loading, each with the district it is for.
    VANTIX_FIELD((DictionaryRef<Ref<ZavelEngine::ResourceRequest>, StringRef>), pendingLoads, Vantix::kFieldNotSerialized);

    VANTIX_FIELD(bool, synced, Vantix::kFieldNotSerialized) = false;

    CabFleet();
    Ref<ZavelEngine::GameObject> GetDefaultCabPrefab() const { return defaultCabPrefab; }
    Ref<ZavelEngine::GameObject> GetFigurePrefab() const { return figurePrefab; }
    void Start();
    // A city that wakes before the services root places its cabs once the root is there; cab
    // prefabs whose load is done are placed.
    void Update();
    void SpawnLoadedCabs();
    // A cab for every owned district of the current location that has none yet.
    void SyncCabs();
    void CheckCount();
    // The district service's message when a district is bought or unlocked: its cab joins now,
    // not at the next start of the city.
    void DistrictUnlocked() { CheckCount(); }
    // The district's cab: the default prefab at once when the district names none, else the
    // named prefab once its load is done (the default when it is no game object).
    void RequestCab(StringRef districtId);
    void RequestCab(StringRef districtId, StringRef prefabName);
    // The cab prefab the district's definition names (its third key); empty when it names none
    // and for an undefined district.
    static StringRef CabPrefabName(StringRef districtId);
    // Places a new cab made from the prefab at a random spawn point, driving for the district;
    // a district driven by a cabbie gets the cabbie's decoration once its prefab is loaded.
    Ref<TaxiCab> SpawnCab(Ref<ZavelEngine::GameObject> prefab, StringRef districtId);
    // Takes an existing cab into the fleet for a district.
    void AddCab(Ref<TaxiCab> cab, StringRef districtId);

    Ref<TaxiCab> FindNearestFreeCab(ZavelEngine::Vector3 point);
    Ref<TaxiCab> FindFarthestFreeCab(ZavelEngine::Vector3 point);
    Ref<TaxiCab> FindNearestRoamingCab(ZavelEngine::Vector3 point);
    Ref<TaxiCab> GetRandomCab();
    int32_t GetCabCount() const { return cabs->Count(); }
    int32_t CountDeliveringCabs();
    bool NoCabDelivering() { return CountDeliveringCabs() == 0; }
    void ResetAllRides();
    void CancelPin(Ref<PassengerPin> pin);
};
} // namespace Game
