/*
 * Runs a boost gate as a cycle of three states: 1 is lit and waiting for the tap, 2 is open, 5 is
 * cooling down. Trigger messages only keep the list of tagged objects inside up to date, while
 * Step, called from Update, does the paying, the boosting and the timed changes of state. A tap is
 * accepted only in state 1 and starts a fresh set of rewarded districts, so each opening can pay a
 * district again.
 */
#include "Game/World/BoostGate.h"
#include "Game/World/WorldComponents.h"

#include "Game/Core/GameClock.h"
#include "Game/World/LocationTravel.h"
#include "Game/World/WorldConstants.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
namespace ZE = ZavelEngine;
using ZE::Vector3;

namespace
{
bool Present(Ref<ZE::Object> o) { return ZE::Object::OperatorBool(o); }
// The limit is cut to whole milliseconds: 2.5 seconds becomes 2500, and the moment it is reached
// counts as passed.
bool SecondsPassed(int64_t since, float seconds) { return GameClock::NowMilliseconds() - since >= static_cast<int64_t>(seconds * 1000.0f); }
} // namespace

BoostGate::BoostGate()
    : rewardedDistricts(Vantix::New<Vantix::HashSet<StringRef>>()),
      inside(Vantix::New<Vantix::List<Ref<ZE::GameObject>>>()),
      removals(Vantix::New<Vantix::List<Ref<ZE::GameObject>>>())
{
}

void BoostGate::Start()
{
    director = WorldDirector::Find(this);
    Earnable::Start();
}

void BoostGate::OnTriggerEnter(Ref<ZE::Collider> other)
{
    if (Present(other))
        OnBodyEnter(other->get_gameObject());
}

void BoostGate::OnBodyEnter(Ref<ZE::GameObject> other)
{
    // An object is listed once however often its enter message comes, so the single Remove on exit
    // clears it.
    if (Present(other) && other->CompareTag(Vantix::Str(kCabTag)) && !inside->Contains(other))
        inside->Add(other);
}

void BoostGate::OnTriggerExit(Ref<ZE::Collider> other)
{
    if (Present(other))
        OnBodyExit(other->get_gameObject());
}

void BoostGate::OnActivatedImpl()
{
    if (state != 1)
        return;
    state = 2;
    rewardedDistricts = Vantix::New<Vantix::HashSet<StringRef>>();
    Marker()->Trigger();
    openedTime = GameClock::NowMilliseconds();
    MarkDiscovered();
}

bool BoostGate::CanActivateImpl() { return state == 5 && SecondsPassed(closedTime, settingsValue); }

ListRef<Vector3> BoostGate::GetRouteImpl(Vector3)
{
    Vantix::Throw<System::NotImplementedException>("A boost gate hands out no route");
    return nullptr;
}

void BoostGate::Step()
{
    removals->Clear();
    // Stale objects are collected in every state, but removed only after the loop, because the
    // list must not change while it is being walked.
    for (Ref<ZE::GameObject> go : *inside)
    {
        if (!Present(go))
        {
            removals->Add(go);
            continue;
        }
        if (state != 2)
            continue;
        // The direction is read only for a cab to judge: a closed gate never needs it.
        const Vector3 along = directionStart->get_position() - directionEnd->get_position();
        // Tested on each Step while the cab is inside, so one that enters askew is still paid once
        // it turns to less than 45 degrees; exactly 45 is refused.
        if (Vector3::Angle(go->get_transform()->GetForward(), along) >= kMaxAngle)
            continue;
        Ref<TaxiControllerLink> link = go->GetComponent<TaxiControllerLink>();
        Ref<TaxiController> controller = link->GetController();
        Ref<TaxiCab> cab = controller->GetCab();
        if (rewardedDistricts->Contains(cab->GetDistrictId()))
            continue;
        Ref<CatalogueEntry> location = DiscoveryService::GetCurrentLocationEntry();
        if (location.Get() == nullptr)
            Vantix::Throw<System::NullReferenceException>("BoostGate: no current location");
        cab->Earn(location->GetGateAmount(), 8, true);
        rewardedDistricts->Add(cab->GetDistrictId());
        controller->StartBoost(boostDuration);
        CountVisit();
        if (Present(effectPrefab))
        {
            Ref<ZE::GameObject> effect = ScenePlacement::InstantiateAt(ScenePlacement::SceneOf(get_gameObject()), effectPrefab,
                                                                       get_transform()->get_position(), effectPrefab->get_transform()->get_rotation());
            ZE::Object::Destroy(effect, WorldCameraSettings::Get()->effectLifetime);
        }
    }
    for (Ref<ZE::GameObject> go : *removals)
        inside->Remove(go);
    if (state == 2 && SecondsPassed(openedTime, openTime))
    {
        state = 5;
        closedTime = GameClock::NowMilliseconds();
    }
    // Tested right after closing, so a cooldown of 0 lights the gate again within the same call.
    if (state == 5 && SecondsPassed(closedTime, settingsValue))
    {
        state = 1;
        Marker()->Show();
    }
}
} // namespace Game

VANTIX_DEFINE(Game::BoostGate, Game::Earnable, "Assembly-CSharp.dll", "Game", "BoostGate", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnTriggerEnter);
    VANTIX_METHOD(OnTriggerExit);
}
