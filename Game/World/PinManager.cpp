#include "Game/World/PinManager.h"
#include "Game/World/WorldComponents.h"
#include "Game/MasterData/MasterDataManager.h"

#include "Game/Components/Earnable.h"
#include "Game/Core/GameLog.h"
#include "Game/World/CabFleet.h"
#include "Game/World/KindOnePassengerPin.h"
#include "Game/World/OrdinaryPassengerPin.h"
#include "Game/World/TaxiCab.h"
#include "Game/World/WorldDirector.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace ZE = ZavelEngine;

PinManager::PinManager()
    : pool(Vantix::New<Vantix::List<Ref<PassengerPin>>>())
    , spawned(Vantix::New<Vantix::List<Ref<PassengerPin>>>())
    , usedNames(Vantix::New<Vantix::HashSet<StringRef>>())
{
}

void PinManager::Start()
{
    director = WorldDirector::Find(this);
    timer = DrawInterval();
}

void PinManager::Update() { Tick(ZE::Time::get_deltaTime()); }

float PinManager::DrawInterval()
{
    Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry();
    float lo = defaultIntervalMin, hi = defaultIntervalMax;
    if (here.Get() != nullptr && here->maxSpawnInterval > 0.0f)
        lo = here->minSpawnInterval, hi = here->maxSpawnInterval;
    return ZE::Random::Range(lo, hi);
}

// Waiting passengers and lit earnables together never outnumber the cabs.
int32_t PinManager::Capacity()
{
    // A scene's objects may start before its director's object is among the scene's roots.
    if (director.Get() == nullptr)
        director = WorldDirector::Find(this);
    if (director.Get() == nullptr || !ZE::Object::OperatorBool(director->GetFleet()))
        return 0;
    int32_t n = director->GetFleet()->GetCabCount();
    if (Ref<EarnableManager> earnables = EarnableManager::FindInScene(get_gameObject()->GetSceneHandle()); earnables.Get() != nullptr)
        n -= earnables->CountInteractable();
    if (Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry(); here.Get() != nullptr && here->maxWaiting < n)
        n = here->maxWaiting;
    return n;
}

void PinManager::Tick(float dt)
{
    if (!active)
        return;
    timer -= dt;
    if (timer > 0.0f)
        return;
    timer = DrawInterval();
    if (CountWaiting() >= Capacity())
        return;
    Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry();
    const float kindOneChance = here.Get() != nullptr ? here->kind1Chance : 0.0f;
    const int32_t kind = ZE::Random::get_value() < kindOneChance ? 1 : 0;
    if (SpawnPin(kind).Get() == nullptr && kind != 0)
        SpawnPin(0);
}

void PinManager::Register(Ref<PassengerPin> pin)
{
    if (!pool->Contains(pin) && !spawned->Contains(pin))
        pool->Add(pin);
    pin->get_gameObject()->SetActive(false);
}

Ref<PassengerPin> PinManager::SpawnPin(int32_t kind)
{
    ListRef<Ref<PassengerPin>> free = Vantix::New<Vantix::List<Ref<PassengerPin>>>();
    for (Ref<PassengerPin> p : *pool)
        if (ZE::Object::OperatorBool(p) && (kind < 0 || p->GetKind() == kind))
            free->Add(p);
    if (free->Count() == 0)
        return nullptr;
    Ref<PassengerPin> pin = free->At(ZE::Random::RandomRangeInt(0, free->Count()));
    StringRef name = pin->GetKind() == 1 ? KindOnePassengerPin::PickPassengerName(usedNames) : OrdinaryPassengerPin::PickPassengerName(usedNames);
    if (name.Get() == nullptr)
        name = Vantix::Str("");
    pool->Remove(pin);
    spawned->Add(pin);
    ++spawnCount;
    usedNames->Add(name);
    pin->Spawn(name);
    return pin;
}

bool PinManager::Dispatch(Ref<PassengerPin> pin)
{
    Ref<CabFleet> fleet = director.Get() != nullptr ? director->GetFleet() : nullptr;
    Ref<TaxiCab> cab = ZE::Object::OperatorBool(fleet) ? fleet->FindNearestFreeCab(PassengerPin::GetPivotPosition(pin)) : nullptr;
    if (!ZE::Object::OperatorBool(cab))
    {
        GameLog::Error(Vantix::Format("No free cab for passenger {0}", pin->get_gameObject()->get_name()));
        return false;
    }
    // A pin without destinations cannot be driven anywhere: it gets no ride.
    if (pin->GetCandidateDestinations()->Count() == 0)
        return false;
    pin->ChooseDestination();
    cab->GiveRide(pin);
    return true;
}

void PinManager::Forget(Ref<PassengerPin> pin)
{
    if (spawned->Remove(pin) && pin->passengerName.Get() != nullptr)
        usedNames->Remove(pin->passengerName);
    if (!pool->Contains(pin))
        pool->Add(pin);
}

int32_t PinManager::CountWaiting()
{
    int32_t n = 0;
    for (Ref<PassengerPin> p : *spawned)
        if (ZE::Object::OperatorBool(p) && !p->IsAssigned())
            ++n;
    return n;
}

void PinManager::TrimToCabs()
{
    Ref<CabFleet> fleet = director.Get() != nullptr ? director->GetFleet() : nullptr;
    const int32_t cabs = ZE::Object::OperatorBool(fleet) ? fleet->GetCabCount() : 0;
    Ref<EarnableManager> earnables = EarnableManager::FindInScene(get_gameObject()->GetSceneHandle());
    const int32_t lit = earnables.Get() != nullptr ? earnables->CountInteractable() : 0;
    for (int32_t i = spawned->Count() - 1; i >= 0 && CountWaiting() + lit > cabs; --i)
    {
        Ref<PassengerPin> p = spawned->At(i);
        if (p->IsAssigned())
            continue;
        GameLog::Info(Vantix::Format("Passenger {0} leaves: not enough cabs", p->get_gameObject()->get_name()));
        p->Release();
    }
}
} // namespace Game

VANTIX_DEFINE(Game::PinManager, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PinManager", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
}
