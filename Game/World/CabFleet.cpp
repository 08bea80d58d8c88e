/*
 * Adds a cab for each owned district of the current location that has none, and answers which cab
 * suits a job. SyncCabs checks the owned districts against the districts set; a request then
 * either spawns the default prefab at once or waits in pendingLoads until Update finds the load
 * done. Both ways end in SpawnCab and AddCab, which fill the cabs list that the searches and the
 * ride commands walk. Spawn points must be collected before the first sync, since SpawnCab throws
 * without them.
 */
#include "Game/World/CabFleet.h"
#include "Game/World/WorldComponents.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/LocationTravel.h"
#include "Game/World/PassengerSpawner.h"
#include "Game/World/TaxiCab.h"
#include "Game/World/TaxiController.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
using ZavelEngine::Vector3;

CabFleet::CabFleet()
{
    districts = Vantix::New<Vantix::HashSet<StringRef>>();
    cabs = Vantix::New<Vantix::List<Ref<TaxiCab>>>();
    pendingLoads = Vantix::New<Vantix::Dictionary<Ref<ZavelEngine::ResourceRequest>, StringRef>>();
}

void CabFleet::Start()
{
    if (Singleton<MessageBus>::HasInstance())
        Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    // Spawn points placed as objects of their own join the points the scene lists.
    if (spawnPoints.Get() == nullptr)
        spawnPoints = get_gameObject()->AddComponent<SpawnPointSet>();
    // Comes before SyncCabs, which may place a default cab at once and then needs a point for it.
    spawnPoints->Collect();
    SyncCabs();
}

namespace
{
// The owned districts of the current location, in the location's order.
ListRef<StringRef> OwnedHere()
{
    // Without services, a location or its district list the answer is an empty list rather than
    // null, so callers can walk and count it unchecked.
    ListRef<StringRef> owned = Vantix::New<Vantix::List<StringRef>>();
    if (!GameServices::Get().Get())
        return owned;
    Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry();
    if (here.Get() == nullptr || here->districtIds.Get() == nullptr)
        return owned;
    Ref<DistrictFacade> facade = GameServices::Get()->GetDistricts();
    for (StringRef id : *here->districtIds)
        if (facade->IsOwned(id))
            owned->Add(id);
    return owned;
}
} // namespace

void CabFleet::Update()
{
    if (!synced && GameServices::Get().Get())
        SyncCabs();
    if (pendingLoads->Count() > 0)
        SpawnLoadedCabs();
}

void CabFleet::SpawnLoadedCabs()
{
    // Finished requests are gathered first, since removing from the dictionary while walking it
    // would break the walk.
    ListRef<Ref<ZavelEngine::ResourceRequest>> done = Vantix::New<Vantix::List<Ref<ZavelEngine::ResourceRequest>>>();
    for (auto kv : *pendingLoads)
        if (kv.key->get_isDone())
            done->Add(kv.key);
    for (Ref<ZavelEngine::ResourceRequest> request : *done)
    {
        StringRef id = pendingLoads->Get(request);
        pendingLoads->Remove(request);
        Ref<ZavelEngine::GameObject> prefab = request->get_asset().TryAs<ZavelEngine::GameObject>();
        if (!ZavelEngine::Object::OperatorBool(prefab))
            prefab = defaultCabPrefab;
        if (ZavelEngine::Object::OperatorBool(prefab))
            SpawnCab(prefab, id);
    }
}

void CabFleet::SyncCabs()
{
    // Records that the services were there, not that a cab was made: from then on Update stops
    // retrying, and later districts come in through CheckCount.
    if (GameServices::Get().Get())
        synced = true;
    // Add is true only for a district not yet in the set, and marks it before its prefab has
    // loaded, so a second sync during the load does not request it twice. With A and B in the set
    // and A, B and C owned, only C is requested.
    for (StringRef id : *OwnedHere())
        if (districts->Add(id))
            RequestCab(id);
}

StringRef CabFleet::CabPrefabName(StringRef districtId)
{
    return Singleton<MasterDataManager>::GetInstance()->GetProgressHelpers()->GetDistrictThirdKey(districtId);
}

void CabFleet::RequestCab(StringRef districtId) { RequestCab(districtId, CabPrefabName(districtId)); }

void CabFleet::RequestCab(StringRef districtId, StringRef prefabName)
{
    Ref<ZavelEngine::ResourceRequest> request = ImageLoader::LoadResource(prefabName, ZavelEngine::TypeOf<ZavelEngine::GameObject>());
    if (request.Get() != nullptr)
        pendingLoads->Set(request, districtId);
    else if (ZavelEngine::Object::OperatorBool(defaultCabPrefab))
        SpawnCab(defaultCabPrefab, districtId);
}

void CabFleet::CheckCount()
{
    if (districts->Count() != OwnedHere()->Count())
        SyncCabs();
}

Ref<TaxiCab> CabFleet::SpawnCab(Ref<ZavelEngine::GameObject> prefab, StringRef districtId)
{
    Vector3 at;
    if (spawnPoints.Get() == nullptr || !spawnPoints->GetRandomPoint(at))
        Vantix::Throw<System::NullReferenceException>("The fleet has no spawn points");
    Ref<ZavelEngine::GameObject> made =
        ScenePlacement::InstantiateAt(ScenePlacement::SceneOf(get_gameObject()), prefab, at, prefab->get_transform()->get_rotation());
    made->get_transform()->SetParent(get_transform());
    // A template kept in the scene is inactive so that it never drives itself.
    made->SetActive(true);
    Ref<TaxiCab> cab = made->GetComponentInChildren<TaxiCab>(true);
    AddCab(cab, districtId);
    // Asked after AddCab, when the cab already has its district. The cab is returned without
    // waiting for the decoration to load.
    if (cab->HasAssignedCabbie())
    {
        StringRef decoration = Singleton<MasterDataManager>::GetInstance()->GetNameLookup()->GetCabbieArtName(cab->GetAssignedCabbieId());
        cab->SetDecorationRequest(ImageLoader::LoadResource(decoration, ZavelEngine::TypeOf<ZavelEngine::GameObject>()));
    }
    return cab;
}

void CabFleet::AddCab(Ref<TaxiCab> cab, StringRef districtId)
{
    // Changes nothing for a cab that came through SyncCabs; for one handed in directly it keeps
    // the next sync from requesting another cab for the district.
    districts->Add(districtId);
    if (Ref<TaxiController> controller = cab->GetController(); controller.Get() != nullptr)
        controller->SetSpawnPoints(spawnPoints);
    cab->SetOwner(this);
    cab->SetDistrict(districtId);
    cabs->Add(cab);
}

Ref<TaxiCab> CabFleet::FindNearestFreeCab(Vector3 point)
{
    Ref<TaxiCab> best;
    // -1 stands for no cab yet, as a distance is never negative. Cabs at 12, 7 and 9 give the one
    // at 7; on a tie the earlier in the list stays, and with no candidate the result is null.
    float bestDistance = -1.0f;
    for (Ref<TaxiCab> cab : *cabs)
    {
        Ref<TaxiController> c = cab->GetController();
        if (c->HasPendingDestination() || !c->IsFree())
            continue;
        const float d = Vector3::Distance(point, c->GetVehiclePosition());
        if (bestDistance < 0.0f || d < bestDistance)
        {
            best = cab;
            bestDistance = d;
        }
    }
    return best;
}

Ref<TaxiCab> CabFleet::FindFarthestFreeCab(Vector3 point)
{
    Ref<TaxiCab> best;
    float bestDistance = 0.0f;
    for (Ref<TaxiCab> cab : *cabs)
    {
        Ref<TaxiController> c = cab->GetController();
        // Only a pending destination rules a cab out here; IsFree is not asked, so the choice is
        // wider than in FindNearestFreeCab.
        if (c->HasPendingDestination())
            continue;
        const float d = Vector3::Distance(point, c->GetVehiclePosition());
        // The null test lets the first candidate in even at distance 0, which d > bestDistance
        // alone would refuse.
        if (best.Get() == nullptr || d > bestDistance)
        {
            best = cab;
            bestDistance = d;
        }
    }
    return best;
}

Ref<TaxiCab> CabFleet::FindNearestRoamingCab(Vector3 point)
{
    Ref<TaxiCab> best;
    float bestDistance = -1.0f;
    for (Ref<TaxiCab> cab : *cabs)
    {
        Ref<TaxiController> c = cab->GetController();
        if (c->HasPendingDestination() || !c->IsFree() || !c->HasDestination())
            continue;
        // Measured to where the cab is heading, not to where it is now.
        const float d = Vector3::Distance(point, c->GetDestinationPosition());
        if (bestDistance < 0.0f || d < bestDistance)
        {
            best = cab;
            bestDistance = d;
        }
    }
    return best;
}

Ref<TaxiCab> CabFleet::GetRandomCab()
{
    if (cabs->Count() == 0)
        return nullptr;
    return cabs->At(ZavelEngine::Random::RandomRangeInt(0, cabs->Count()));
}

int32_t CabFleet::CountDeliveringCabs()
{
    int32_t n = 0;
    for (Ref<TaxiCab> cab : *cabs)
        if (cab->HasComponentAnchoredDestination())
            ++n;
    return n;
}

void CabFleet::ResetAllRides()
{
    for (Ref<TaxiCab> cab : *cabs)
        cab->ResetRide();
}

void CabFleet::CancelPin(Ref<PassengerPin> pin)
{
    // The fleet keeps no record of which cab has the pin, so every cab is told.
    for (Ref<TaxiCab> cab : *cabs)
        cab->CancelPin(pin);
}
} // namespace Game

VANTIX_DEFINE(Game::CabFleet, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CabFleet", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(SyncCabs);
    VANTIX_METHOD(CheckCount);
    VANTIX_METHOD(DistrictUnlocked);
}
