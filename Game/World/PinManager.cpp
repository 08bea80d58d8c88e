/*
 * Turns pooled pins into waiting passengers on a timer and hands them to cabs on request. A pin
 * sits in one of two lists: Register puts it in the pool, SpawnPin moves it to the spawned list
 * and reserves its name, and Forget undoes both. Tick tests the capacity first, then either lights
 * an earnable or spawns a pin of a drawn kind. The fleet is reached through the director, and its
 * absence means no spawn and no ride.
 */
#include "Game/World/PinManager.h"
#include "Game/World/WorldComponents.h"
#include "Game/MasterData/MasterDataManager.h"

#include "Game/Components/Earnable.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/World/CabFleet.h"
#include "Game/World/KindOnePassengerPin.h"
#include "Game/World/OrdinaryPassengerPin.h"
#include "Game/World/PassengerSpawner.h"
#include "Game/World/SpecialPassengerPin.h"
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
    // Drawing here makes the first pin wait a full interval instead of coming on the first frame.
    timer = DrawInterval();
}

void PinManager::Update()
{
    // The director drops the cabbie and district art here once its relay has fired; it waits
    // itself while an object still shows that art.
    if (director.Get() != nullptr)
        director->ReleaseArt();
    // The active switch is tested inside Tick, so the art release above goes on while spawning is
    // off.
    Tick(ZE::Time::get_deltaTime());
}

float PinManager::DrawInterval()
{
    Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry();
    float lo = defaultIntervalMin, hi = defaultIntervalMax;
    // Both bounds change together, and only for a maximum above zero: a location with minimum 2
    // and maximum 0 keeps the default range.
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
    // Zero makes Tick's capacity test succeed even with nobody waiting, so no pin comes without a
    // fleet.
    if (director.Get() == nullptr || !ZE::Object::OperatorBool(director->GetFleet()))
        return 0;
    int32_t n = director->GetFleet()->GetCabCount();
    if (Ref<EarnableManager> earnables = EarnableManager::FindInScene(get_gameObject()->GetSceneHandle()); earnables.Get() != nullptr)
        n -= earnables->CountInteractable();
    // The location can only lower the limit. With 5 cabs and 2 lit earnables n is 3; a maxWaiting
    // of 4 leaves it at 3, one of 2 makes it 2.
    if (Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry(); here.Get() != nullptr && here->maxWaiting < n)
        n = here->maxWaiting;
    return n;
}

void PinManager::Tick(float dt)
{
    // The timer stands still while inactive and later resumes from the same value.
    if (!active)
        return;
    timer -= dt;
    if (timer > 0.0f)
        return;
    // The timer restarts before the capacity test, so a full city waits a whole interval before
    // the next try. Overshoot is dropped, and one long frame spawns at most one pin.
    timer = DrawInterval();
    if (CountWaiting() >= Capacity())
        return;
    Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry();
    float p0 = 0.0f, p1 = 0.0f, p2 = 0.0f;
    Ref<TutorialFacade> tutorial = GameServices::Get()->GetTutorial();
    // Only ordinary passengers while the tutorial runs.
    if (here.Get() != nullptr && (tutorial->GetSecondaryFlag() || tutorial->IsFinished()))
        p0 = here->kind0Chance, p1 = here->kind1Chance, p2 = here->spawnChance;
    // Now and then an earnable of the city lights up instead of a passenger coming.
    if (here.Get() != nullptr && ZE::Random::get_value() < here->idleChance && LightEarnable())
        return;
    // A kind 2 pin that already has its ride does not count here.
    bool specialWaiting = false;
    for (Ref<PassengerPin> p : *spawned)
        specialWaiting = specialWaiting || (ZE::Object::OperatorBool(p) && p->GetKind() == 2 && !p->IsAssigned());
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    const SpawnChoice choice =
        PassengerSpawner::ChooseKind(ZE::Random::get_value(), p0, p1, p2, specialWaiting, console.Get() != nullptr && console->forceKind2Passengers);
    // A kind with no free pin falls back to kind 0 once; if that is empty too, nothing comes until
    // the next interval.
    if (SpawnPin(choice.kind, choice.marked).Get() == nullptr && choice.kind != 0)
        SpawnPin(0);
}

// On false, Tick goes on to spawn a passenger in the same step. The cabs are copied into a list of
// components, leaving out destroyed ones, because TryActivate is given that list type.
bool PinManager::LightEarnable()
{
    Ref<EarnableManager> earnables = EarnableManager::FindInScene(get_gameObject()->GetSceneHandle());
    Ref<CabFleet> fleet = director.Get() != nullptr ? director->GetFleet() : nullptr;
    if (!ZE::Object::OperatorBool(earnables) || !ZE::Object::OperatorBool(fleet))
        return false;
    ListRef<Ref<ZE::Component>> cabs = Vantix::New<Vantix::List<Ref<ZE::Component>>>();
    for (Ref<TaxiCab> cab : *fleet->cabs)
        if (ZE::Object::OperatorBool(cab))
            cabs->Add(cab);
    return earnables->TryActivate(cabs);
}

void PinManager::Register(Ref<PassengerPin> pin)
{
    // Testing both lists keeps a pin from being pooled twice or being pooled while spawned.
    if (!pool->Contains(pin) && !spawned->Contains(pin))
        pool->Add(pin);
    pin->get_gameObject()->SetActive(false);
}

Ref<PassengerPin> PinManager::SpawnPin(int32_t kind, bool marked)
{
    ListRef<Ref<PassengerPin>> free = Vantix::New<Vantix::List<Ref<PassengerPin>>>();
    for (Ref<PassengerPin> p : *pool)
        if (ZE::Object::OperatorBool(p) && (kind < 0 || p->GetKind() == kind))
            free->Add(p);
    if (free->Count() == 0)
        return nullptr;
    Ref<PassengerPin> pin = free->At(ZE::Random::RandomRangeInt(0, free->Count()));
    // Set before the pin's Spawn call, so the flag is already in place when that runs.
    pin->spawnMark = marked;
    StringRef name;
    switch (pin->GetKind())
    {
    case 1: name = KindOnePassengerPin::PickPassengerName(usedNames); break;
    case 2: name = SpecialPassengerPin::PickPassengerName(usedNames, marked); break;
    default: name = OrdinaryPassengerPin::PickPassengerName(usedNames); break;
    }
    // Keeps a null from a picker out of the name set and out of Spawn.
    if (name.Get() == nullptr)
        name = Vantix::Str("");
    // Lists, counter and names are settled before Spawn, so code it calls back into already finds
    // the pin spawned.
    pool->Remove(pin);
    spawned->Add(pin);
    ++spawnCount;
    usedNames->Add(name);
    pin->Spawn(name);
    return pin;
}

// Both refusals come before any change, so a refused pin stays in the spawned list and can be
// dispatched later. A missing fleet is handled like having no free cab.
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
    // The destination is chosen first, so the cab receives a pin that already has one.
    pin->ChooseDestination();
    cab->GiveRide(pin);
    ++dispatchCount;
    return true;
}

void PinManager::Forget(Ref<PassengerPin> pin)
{
    // Remove tells whether the pin was spawned, so a repeated call frees no name. The name is read
    // from the pin, which must still hold it at this point.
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
    // Walking backwards lets a release remove the current entry without shifting those still to
    // visit. The count is taken anew each round: with 3 cabs, 1 lit earnable and 4 waiting, two
    // pins go if each release lowers the count. The location's maxWaiting plays no part.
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
