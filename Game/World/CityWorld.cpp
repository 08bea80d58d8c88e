#include "Game/World/CityWorld.h"
#include "Game/World/WorldComponents.h"

#include <string>

#include "Game/Core/GameLog.h"
#include "Game/World/CabFleet.h"
#include "Game/World/PassengerPin.h"
#include "Game/World/PassengerSpawner.h"
#include "Game/World/PinManager.h"
#include "Game/World/TaxiFare.h"
#include "Game/World/WorldEffects.h"
#include "Managed/ZavelEngine/Core/Component.h"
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

void CityWorld::Awake()
{
    if (ZavelEngine::Object::OperatorBool(traffic))
        if (Ref<ZavelEngine::Transform> points = ChildNamed(traffic->get_transform(), kTrafficPointsName); points.Get() != nullptr)
            for (int32_t i = 0; i < points->get_childCount(); ++i)
                traffic->AddPoint(points->GetChild(i));
}

void CityWorld::Update()
{
    if (ZavelEngine::Object::OperatorBool(fleet))
        cabCount = fleet->GetCabCount();
    if (ZavelEngine::Object::OperatorBool(pins))
    {
        spawnCount = pins->spawnCount;
        hailCount = pins->dispatchCount;
    }
    if (ZavelEngine::Object::OperatorBool(traffic))
    {
        trafficSent = traffic->sentCount;
        trafficArrived = traffic->arrivedCount;
    }
    // The services root comes up after the scene wakes; the run's share starts from its counters.
    if (counted || !GameServices::Get().Get())
        return;
    Ref<StatsFacade> stats = GameServices::Get()->GetStats();
    deliveredAtStart = stats->GetEventTotal();
    pickedAtStart = stats->GetCounterN(PassengerPin::kPickedCounter);
    faresAtStart = stats->GetCounterN(TaxiFare::kFareCounter);
    counted = true;
}

void CityWorld::OnDestroy()
{
    if (!counted || !GameServices::Get().Get())
        return;
    Ref<StatsFacade> stats = GameServices::Get()->GetStats();
    const BigInt delivered = stats->GetEventTotal() - deliveredAtStart;
    const BigInt picked = stats->GetCounterN(PassengerPin::kPickedCounter) - pickedAtStart;
    const BigInt fares = stats->GetCounterN(TaxiFare::kFareCounter) - faresAtStart;
    GameLog::Info(Vantix::Format("City: {0} cabs, {1} passengers placed, {2} hailed, {3} picked up, {4} delivered for {5}, {6} traffic cars sent, {7} arrived",
                                 cabCount, spawnCount, hailCount, Vantix::Str(picked.ToString().c_str()), Vantix::Str(delivered.ToString().c_str()),
                                 Vantix::Str(fares.ToString().c_str()), trafficSent, trafficArrived));
}
} // namespace Game

VANTIX_DEFINE(Game::CityWorld, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CityWorld", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnDestroy);
}
