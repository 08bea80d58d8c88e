#include "Game/World/CityWorld.h"

#include "Game/World/WorldRoutine.h"

#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/World/TaxiFare.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
Ref<ZavelEngine::Transform> ChildNamed(Ref<ZavelEngine::Transform> parent, const char* name)
{
    for (int32_t i = 0; i < parent->get_childCount(); ++i)
    {
        Ref<ZavelEngine::Transform> child = parent->GetChild(i);
        if (child->get_gameObject()->get_name()->ToUTF8() == name)
            return child;
    }
    return nullptr;
}
} // namespace

int32_t CityWorld::KindOfName(const std::string& name)
{
    if (name.rfind("Special", 0) == 0)
        return 2;
    if (name.rfind("Business", 0) == 0)
        return 1;
    return 0;
}

void CityWorld::Awake()
{
    Ref<ZavelEngine::Transform> root = get_transform();
    world = get_gameObject()->AddComponent<WorldController>();
    get_gameObject()->AddComponent<WorldRoutineTrigger>();
    if (Ref<ZavelEngine::Transform> t = ChildNamed(root, kTaxiName); t.Get() != nullptr)
    {
        taxi = t->get_gameObject();
        world->hasTaxi = true;
        world->taxiPosition = t->get_position();
    }

    spawnPoints = get_gameObject()->AddComponent<SpawnPointSet>();
    Ref<ZavelEngine::Transform> points = ChildNamed(root, kSpawnPointsName);
    const int32_t n = points.Get() != nullptr ? points->get_childCount() : 0;
    spawnPoints->points = System::Array<ZavelEngine::Vector3>::New(n);
    for (int32_t i = 0; i < n; ++i)
        (*spawnPoints->points)[i] = points->GetChild(i)->get_position();

    spawner = get_gameObject()->AddComponent<PassengerSpawner>();
    spawner->world = world;
    spawner->spawnPoints = spawnPoints;
    spawner->enabled = false; // until the services root exists
    if (Ref<ZavelEngine::Transform> passengers = ChildNamed(root, kPassengersName); passengers.Get() != nullptr)
        for (int32_t i = 0; i < passengers->get_childCount(); ++i)
        {
            Ref<ZavelEngine::GameObject> go = passengers->GetChild(i)->get_gameObject();
            Ref<Passenger> p = go->AddComponent<Passenger>();
            const std::string name = go->get_name()->ToUTF8();
            p->kind = KindOfName(name);
            p->typeIds = Vantix::New<Vantix::List<StringRef>>();
            p->typeIds->Add(go->get_name());
            go->SetActive(false);
            spawner->AddToPool(p);
        }
}

void CityWorld::Update()
{
    if (!spawner->enabled && Singleton<GameServices>::HasInstance())
        spawner->enabled = true;
    if (spawner->enabled)
        DriveTaxi(ZavelEngine::Time::get_deltaTime());
}

bool CityWorld::MoveTaxi(ZavelEngine::Vector3 to, float dt)
{
    Ref<ZavelEngine::Transform> t = taxi->get_transform();
    const ZavelEngine::Vector3 from = t->get_position();
    to.y = from.y; // the taxi keeps to the street
    const float distance = ZavelEngine::Vector3::Distance(from, to);
    const float step = taxiSpeed * dt;
    const ZavelEngine::Vector3 now = distance <= step ? to : ZavelEngine::Vector3::Lerp(from, to, step / distance);
    t->set_position(now);
    world->taxiPosition = now;
    return ZavelEngine::Vector3::Distance(now, to) <= pickupDistance;
}

ZavelEngine::Vector3 CityWorld::FarthestPoint(ZavelEngine::Vector3 from)
{
    ZavelEngine::Vector3 best = from;
    float bestDistance = -1.0f;
    if (spawnPoints->points.Get() != nullptr)
        for (const ZavelEngine::Vector3& p : *spawnPoints->points)
            if (const float d = ZavelEngine::Vector3::Distance(from, p); d > bestDistance)
            {
                bestDistance = d;
                best = p;
            }
    return best;
}

void CityWorld::DriveTaxi(float dt)
{
    if (taxi.Get() != nullptr && carrying)
    {
        world->taxiWaiting = false;
        if (!MoveTaxi(dropOff, dt))
            return;
        // Delivered: the ride pays its fare to the cab's district.
        carrying = false;
        ++deliveries;
        if (StringRef district = TaxiFare::ChooseCabDistrict(GameServices::Get()); district.Get() != nullptr)
            fares = fares + TaxiFare::PayDelivery(district, carriedKind);
        return;
    }
    if (taxi.Get() == nullptr || spawner->waiting->Count() == 0)
    {
        world->taxiWaiting = true;
        return;
    }
    world->taxiWaiting = false;
    Ref<Passenger> next = (*spawner->waiting)[0];
    if (!MoveTaxi(next->Position(), dt))
        return;
    // Picked up: the passenger leaves the street, counts in the record and rides to the far end.
    if (next->typeId.Get() != nullptr)
        GameServices::Get()->GetStats()->IncrementKindCount(next->typeId);
    carriedKind = next->kind;
    dropOff = FarthestPoint(next->Position());
    carrying = true;
    next->Dismiss();
    ++pickups;
    GameServices::Get()->MarkDirty();
}

void CityWorld::OnDestroy()
{
    if (pickups > 0 || (world.Get() != nullptr && world->placements > 0))
        GameLog::Info(Vantix::Format("City: {0} passengers placed, {1} picked up, {2} delivered for {3}", world->placements, pickups,
                                     deliveries, Vantix::Str(fares.ToString().c_str())));
}
} // namespace Game

VANTIX_DEFINE(Game::CityWorld, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CityWorld", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnDestroy);
}
