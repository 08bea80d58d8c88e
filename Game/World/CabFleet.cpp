#include "Game/World/CabFleet.h"
#include "Game/World/WorldComponents.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/MasterData/MasterDataManager.h"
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
}

void CabFleet::Start()
{
    if (Singleton<MessageBus>::HasInstance())
        Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    SyncCabs();
}

namespace
{
// The owned districts of the current location, in the location's order.
ListRef<StringRef> OwnedHere()
{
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
}

void CabFleet::SyncCabs()
{
    if (GameServices::Get().Get())
        synced = true;
    for (StringRef id : *OwnedHere())
        if (districts->Add(id) && ZavelEngine::Object::OperatorBool(defaultCabPrefab))
            SpawnCab(defaultCabPrefab, id);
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
    Ref<ZavelEngine::GameObject> made = ZavelEngine::Object::Instantiate(prefab);
    made->get_transform()->SetParent(get_transform());
    made->get_transform()->set_position(at);
    made->get_transform()->set_rotation(prefab->get_transform()->get_rotation());
    // A template kept in the scene is inactive so that it never drives itself.
    made->SetActive(true);
    Ref<TaxiCab> cab = made->GetComponentInChildren<TaxiCab>(true);
    AddCab(cab, districtId);
    return cab;
}

void CabFleet::AddCab(Ref<TaxiCab> cab, StringRef districtId)
{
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
        if (c->HasPendingDestination())
            continue;
        const float d = Vector3::Distance(point, c->GetVehiclePosition());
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
        if (cab->GetController()->HasComponentAnchoredDestination())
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
