/*
 * Polls the fleet, the pins and the traffic on each update, keeps their counts in fields and
 * writes them to the log when the object is destroyed. Pick-ups, deliveries and fares come from
 * the statistics service instead: its totals are read once as a baseline and again at the end, and
 * the difference is this run's share. The flag counted joins the two halves, since without a
 * baseline the second log line is left out.
 */
#include "Game/World/CityWorld.h"
#include "Game/World/WorldComponents.h"

#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/World/CabFleet.h"
#include "Game/World/PassengerPin.h"
#include "Game/World/PassengerSpawner.h"
#include "Game/World/PinManager.h"
#include "Game/World/TaxiFare.h"
#include "Game/World/TrafficSpawner.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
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
        // The spawners' counters are read whole every time, so the sums start again from zero. Two
        // spawners at 5 and 7 give 12 on every update; adding to the old sum would give 24 on the
        // second.
        trafficSent = trafficArrived = 0;
        for (Ref<TrafficSpawner> spawner : *traffic->GetComponentsInChildren<TrafficSpawner>())
        {
            trafficSent += spawner->spawnedCount;
            trafficArrived += spawner->arrivedCount;
        }
    }
    // Head-on sensors ride on the cabs; the traffic may have fixed ones of its own.
    int32_t yielded = 0;
    if (ZavelEngine::Object::OperatorBool(fleet))
        for (Ref<HeadOnSensor> sensor : *fleet->GetComponentsInChildren<HeadOnSensor>())
            yielded += sensor->yieldCount;
    if (ZavelEngine::Object::OperatorBool(traffic))
        for (Ref<HeadOnSensor> sensor : *traffic->GetComponentsInChildren<HeadOnSensor>())
            yielded += sensor->yieldCount;
    trafficYielded = yielded;
    // The services root comes up after the scene wakes; the run's share starts from its counters.
    if (counted || Singleton<GameServices>::GetInstance().Get() == nullptr)
        return;
    // Reached once, on the first update that finds the services root. What the statistics gained
    // before that moment belongs to the baseline and not to the run.
    Ref<StatsFacade> stats = GameServices::Get()->GetStats();
    deliveredAtStart = stats->GetEventTotal();
    pickedAtStart = stats->GetCounterN(PassengerPin::kPickedCounter);
    faresAtStart = stats->GetCounterN(TaxiFare::kFareCounter);
    counted = true;
}

void CityWorld::OnDestroy()
{
    // One line at the end of a run, also where the game's log is off (a scene without the game's
    // data, as the traffic's own play test has).
    ZavelEngine::Debug::Log(Vantix::Format("City traffic: {0} cars sent, {1} arrived, {2} yielded at a head-on sensor", trafficSent, trafficArrived, trafficYielded));
    // The services root is tested again because it can be gone by now even though the baseline was
    // taken. The traffic line above needs no services and is already written.
    if (!counted || Singleton<GameServices>::GetInstance().Get() == nullptr)
        return;
    Ref<StatsFacade> stats = GameServices::Get()->GetStats();
    // With 120 deliveries at the baseline and 150 now, the run is logged with 30.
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
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnDestroy);
}
