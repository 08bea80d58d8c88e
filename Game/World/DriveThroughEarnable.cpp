/*
 * Runs two earnables through the states 5 (idle), 1 (lit) and 2 (active). The drive-through opens
 * its blocker when activated, and the first cab to enter is paid the gate amount and closes it
 * again. The effect zone stays active for a set time however many cabs pass: it keeps sets of the
 * cabs and traffic inside, acts on them at each InteractImpl call and pays a recorded stay by its
 * length when the cab leaves. Both find the cab of an entering object through
 * CabVisitEarnable::CabOf, and both start their cooldown when they return to state 5.
 */
#include "Game/World/DriveThroughEarnable.h"
#include "Game/World/WorldComponents.h"
#include "Game/MasterData/MasterDataManager.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/World/CabVisitEarnable.h"
#include "Game/World/LocationTravel.h"
#include "Game/World/TaxiCab.h"
#include "Game/World/TaxiController.h"
#include "Game/World/TaxiSide.h"
#include "Game/World/TrafficDriver.h"
#include "Game/World/WorldDirector.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Managed/ZavelEngine/Physics/Physics.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
namespace ZE = ZavelEngine;
using ZE::Vector3;

namespace
{
bool Present(Ref<ZE::Object> o) { return ZE::Object::OperatorBool(o); }

bool SecondsPassed(int64_t since, float seconds)
{
    // The limit is turned into whole milliseconds and reaching it is enough: 2.5 seconds is over
    // at a difference of 2500.
    return GameClock::NowMilliseconds() - since >= static_cast<int64_t>(seconds * 1000.0f);
}
} // namespace

// ---- DriveThroughEarnable ---------------------------------------------------------------------
void DriveThroughEarnable::Start()
{
    discoveries = GameServices::Get()->GetDiscoveries();
    director = WorldDirector::Find(this);
    Earnable::Start();
}

bool DriveThroughEarnable::CanActivateImpl()
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    // Only an idle object can light up. settingsValue is the cooldown in seconds since the last
    // cab came through, and the developer console's switch skips that wait but not the state test.
    return state == 5 && ((console.Get() != nullptr && console->skipCooldowns) || SecondsPassed(lastVisit, settingsValue));
}

void DriveThroughEarnable::InteractImpl(bool force)
{
    // Force passes over the cooldown and the state, and also shows the marker again on an object
    // that is already lit.
    if (!(CanActivate() || force) || (state == 1 && !force))
        return;
    state = 1;
    if (Present(litObject))
        litObject->SetActive(true);
    Marker()->Show();
}

void DriveThroughEarnable::OnActivatedImpl()
{
    if (state != 1)
        return;
    state = 2;
    // Lets cabs through from the tap until OnCabEnter enables the blocker again.
    blocker->set_enabled(false);
    Marker()->Trigger();
    MarkDiscovered();
}

void DriveThroughEarnable::OnTriggerEnter(Ref<ZE::Collider> other)
{
    if (Present(other))
        OnCabEnter(other->get_gameObject());
}

void DriveThroughEarnable::OnCabEnter(Ref<ZE::GameObject> other)
{
    // State 2 holds only between the tap and the first cab, so a cab that comes earlier, or a
    // second one behind the first, earns nothing here.
    if (!Present(other) || !other->CompareTag(Vantix::Str(kCabTag)) || state != 2)
        return;
    Ref<TaxiCab> cab = CabVisitEarnable::CabOf(other);
    if (cab.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("DriveThroughEarnable: the cab has no controller link");
    Ref<CatalogueEntry> location = discoveries->GetCurrentLocationEntry();
    // Without a current location the visit pays zero and the remaining steps still run.
    cab->Earn(location.Get() != nullptr ? location->GetGateAmount() : Vantix::BigInteger(0), 8, true);
    const Vector3 here = get_transform()->get_position(), cabPosition = cab->get_transform()->get_position();
    if (Present(effectPrefab))
    {
        Ref<ZE::GameObject> effect = ScenePlacement::InstantiateAt(ScenePlacement::SceneOf(get_gameObject()), effectPrefab, here, ZE::Quaternion::GetIdentity());
        Ref<ZE::Transform> t = effect->get_transform();
        // A cab standing exactly on the object gives no direction to look along, so the effect
        // then keeps the identity rotation it was created with.
        if (Vector3::Magnitude(here - cabPosition) > 1e-5f)
            t->set_rotation(ZE::Quaternion::LookRotation(here - cabPosition));
        // Multiplied on the right, so the tilt of -45 degrees turns about the effect's own x axis,
        // after it has been aimed from the cab towards the object.
        t->set_rotation(t->get_rotation() * ZE::Quaternion::FromEulerDegrees(-45.0f, 0.0f, 0.0f));
        ZE::Object::Destroy(effect, 10.0f);
    }
    state = 5;
    if (Present(litObject))
        litObject->SetActive(false);
    blocker->set_enabled(true);
    // The cooldown in CanActivateImpl counts from here, the moment of the visit, and not from the
    // tap.
    lastVisit = GameClock::NowMilliseconds();
    if (director.Get() != nullptr)
        director->SpawnDistrictPrefab(cab->GetDistrictId(), here.x, here.y, here.z);
    if (!Present(cameraTarget))
        BroadcastFirstMessage(get_gameObject());
    else
        BroadcastCameraRequest(BuildCameraRequest());
    // The visit counts when a cab has come through; an effect zone counts its visit at activation
    // already.
    CountVisit();
}

void DriveThroughEarnable::NotSupportedImpl() { Vantix::Throw<System::NotImplementedException>("DriveThroughEarnable"); }

// ---- EffectZone -------------------------------------------------------------------------------
EffectZone::EffectZone()
    : entryTimes(Vantix::New<Vantix::Dictionary<StringRef, int64_t>>())
    , trafficInside(Vantix::New<Vantix::HashSet<Ref<ZE::GameObject>>>())
    , cabsInside(Vantix::New<Vantix::HashSet<Ref<ZE::GameObject>>>())
    , scratch(Vantix::New<Vantix::List<Ref<ZE::GameObject>>>())
{
}

void EffectZone::Start()
{
    director = WorldDirector::Find(this);
    Earnable::Start();
}

void EffectZone::Update()
{
    // Read before the base update, which may change both fields. When it is false, Interact is
    // called here, so a zone that is not interactable still acts on the cabs inside and closes on
    // time. State 0 gets no call.
    const bool ranByBase = interactable && state != 0;
    Earnable::Update();
    if (!ranByBase && state != 0)
        Interact(false);
}

// The cooldown counts from the closing that InteractImpl stamps in lastStateChange.
bool EffectZone::CanActivateImpl() { return state == 5 && SecondsPassed(lastStateChange, settingsValue); }

Vantix::BigInteger EffectZone::StayEarning(int32_t rate, int64_t entered, int64_t left)
{
    const int64_t stay = left > entered ? left - entered : 0;
    // Multiplying before dividing keeps part seconds: rate 20 for 3500 ms pays 70000 / 1000 = 70.
    // What is left below one unit is dropped, so 40 ms at that rate pays 0, and a leaving time
    // before the entry also pays 0.
    return Vantix::BigInteger(static_cast<int64_t>(rate) * stay / 1000);
}

void EffectZone::OnActivatedImpl()
{
    if (state != 1)
        return;
    state = 2;
    if (Present(zoneAnimator))
        zoneAnimator->SetTrigger(Vantix::Str(kOpenTrigger));
    if (Present(effectPrefab))
    {
        Ref<ZE::GameObject> effect = ScenePlacement::InstantiateAt(ScenePlacement::SceneOf(get_gameObject()), effectPrefab, Vector3(0, 0, 0),
                                                                   effectPrefab->get_transform()->get_rotation());
        // Parented without keeping the world position, so the origin and the prefab's rotation
        // given above become local values and the effect sits at the zone's own position.
        effect->get_transform()->SetParent(get_transform(), false);
        ZE::Object::Destroy(effect, kEffectLifetime);
    }
    Marker()->Trigger();
    activationTime = GameClock::NowMilliseconds();
    // Drops the times left from an earlier opening. A cab that has stayed inside since then has no
    // entry time any more and is paid only after it enters again.
    entryTimes = Vantix::New<Vantix::Dictionary<StringRef, int64_t>>();
    CountVisit();
    MarkDiscovered();
}

void EffectZone::OnTriggerEnter(Ref<ZE::Collider> other)
{
    if (Present(other))
        OnObjectEnter(other->get_gameObject());
}

void EffectZone::OnTriggerExit(Ref<ZE::Collider> other)
{
    if (Present(other))
        OnObjectExit(other->get_gameObject());
}

void EffectZone::OnObjectEnter(Ref<ZE::GameObject> other)
{
    if (!Present(other))
        return;
    if (other->CompareTag(Vantix::Str(kTrafficTag)))
        trafficInside->Add(other);
    if (!other->CompareTag(Vantix::Str(kCabTag)))
        return;
    // Kept in every state, so a cab that drove in before the activation is still affected once the
    // zone is active. The entry time below is recorded only in state 2.
    cabsInside->Add(other);
    if (state != 2)
        return;
    Ref<TaxiCab> cab = CabVisitEarnable::CabOf(other);
    if (cab.Get() == nullptr)
        return;
    StringRef district = cab->GetDistrictId();
    // There is one time for each district and the first one stands, so further enter events of the
    // same district do not shorten the stay.
    if (district.Get() != nullptr && !entryTimes->ContainsKey(district))
        entryTimes->Set(district, GameClock::NowMilliseconds());
}

void EffectZone::OnObjectExit(Ref<ZE::GameObject> other)
{
    if (!Present(other))
        return;
    trafficInside->Remove(other);
    cabsInside->Remove(other);
    Ref<TaxiCab> cab = CabVisitEarnable::CabOf(other);
    if (cab.Get() == nullptr || cab->GetDistrictId().Get() == nullptr)
        return;
    int64_t entered = 0;
    // The state is not asked: a cab that enters at second 10 and leaves at 15 is paid for 5
    // seconds even if the zone closed at 12.
    if (!entryTimes->TryGetValue(cab->GetDistrictId(), entered))
        return;
    // Removed before paying, so another exit event for the same district finds no time and pays
    // nothing.
    entryTimes->Remove(cab->GetDistrictId());
    cab->Earn(StayEarning(earningRate, entered, GameClock::NowMilliseconds()), 8, true);
}

// Takes out objects that were destroyed while inside and so were never removed by an exit. They
// are gathered in scratch first, because removing them during the walk would change the set being
// walked.
void EffectZone::Prune(Ref<Vantix::HashSet<Ref<ZE::GameObject>>> set)
{
    scratch->Clear();
    for (Ref<ZE::GameObject> c : *set)
        if (!Present(c))
            scratch->Add(c);
    for (Ref<ZE::GameObject> c : *scratch)
        set->Remove(c);
}

void EffectZone::InteractImpl(bool)
{
    Prune(trafficInside);
    if (state == 2)
        for (Ref<ZE::GameObject> c : *trafficInside)
            if (Ref<TrafficDriver> driver = c->GetComponentInParent<TrafficDriver>(); Present(driver))
                driver->StopBehind(get_gameObject());
    Prune(cabsInside);
    if (state == 2)
        for (Ref<ZE::GameObject> c : *cabsInside)
        {
            Ref<TaxiCab> cab = CabVisitEarnable::CabOf(c);
            if (cab.Get() == nullptr)
                continue;
            Ref<TaxiController> controller = cab->GetController();
            // Set again on every call while the cab is inside. A duration of zero or less switches
            // the grip effect off for this zone, and the drag needs both its values above zero.
            if (gripDuration > 0.0f)
                controller->SetGrip(gripFactor, gripDuration);
            if (extraDrag > 0.0f && dragDuration > 0.0f)
                controller->SetExtraDrag(extraDrag, dragDuration);
            if (Present(passengerModelPrefab))
                cab->ShowPassengerModels(passengerModelPrefab);
        }
    if (CanActivate())
    {
        if (state != 1)
        {
            state = 1;
            Marker()->Show();
        }
    }
    else if (state == 2 && SecondsPassed(activationTime, activeTime))
    {
        // With activeTime 10 and settingsValue 30, a zone activated at second 100 closes at the
        // first call from second 110 on. The time stamp below then holds it idle for 30 seconds
        // more before it can light up again.
        state = 5;
        if (Present(zoneAnimator))
            zoneAnimator->SetTrigger(Vantix::Str(kCloseTrigger));
        lastStateChange = GameClock::NowMilliseconds();
    }
}

void EffectZone::NotSupportedImpl() { Vantix::Throw<System::NotImplementedException>("EffectZone"); }
} // namespace Game

VANTIX_DEFINE(Game::DriveThroughEarnable, Game::Earnable, "Assembly-CSharp.dll", "Game", "DriveThroughEarnable", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(OnTriggerEnter);
}
VANTIX_DEFINE(Game::EffectZone, Game::Earnable, "Assembly-CSharp.dll", "Game", "EffectZone", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnTriggerEnter);
    VANTIX_METHOD(OnTriggerExit);
}
