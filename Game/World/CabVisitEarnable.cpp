/*
 * Runs world objects that a cab is sent to visit, with Passage and RoadHazard as two kinds. A tap
 * can lead through ScheduleCab to a delayed SendCab, which puts a cab on the route; TryReserve
 * moves the object from state 2 to 3, and only then does a cab entering the trigger count as
 * arrived. The arrival pays, knocks the visual part away and either opens the passage (4) or
 * closes the visit (5). The open time and the cooldown both count from lastStateChange, so a
 * change of state that starts one of them must stamp it.
 */
#include "Game/World/CabVisitEarnable.h"
#include "Game/World/WorldComponents.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/World/CabFleet.h"
#include "Game/World/EarnableMarker.h"
#include "Game/World/LocationTravel.h"
#include "Game/World/PinManager.h"
#include "Game/World/TaxiCab.h"
#include "Game/World/TaxiController.h"
#include "Game/World/TaxiSide.h"
#include "Game/World/WorldDirector.h"
#include "Game/World/WorldSound.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Managed/ZavelEngine/Physics/Physics.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace ZE = ZavelEngine;
using ZE::Vector3;

namespace
{
bool SkipCooldowns()
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    return console.Get() != nullptr && console->skipCooldowns;
}

bool Present(Ref<ZE::Object> o) { return ZE::Object::OperatorBool(o); }

BigInt GateAmount()
{
    Ref<CatalogueEntry> location = DiscoveryService::GetCurrentLocationEntry();
    return location.Get() != nullptr ? location->GetGateAmount() : BigInt(0);
}

// Elapsed game-clock milliseconds since `since` reached `seconds`.
bool SecondsPassed(int64_t since, float seconds)
{
    return GameClock::NowMilliseconds() - since >= static_cast<int64_t>(seconds * 1000.0f);
}
} // namespace

// ---- CabVisitEarnable -------------------------------------------------------------------------
Ref<TaxiCab> CabVisitEarnable::CabOf(Ref<ZE::GameObject> entered)
{
    // An object without a link, or a link without a controller, gives null, which both arrival
    // handlers turn into an exception before anything is paid.
    if (!Present(entered))
        return nullptr;
    Ref<TaxiControllerLink> link = entered->GetComponent<TaxiControllerLink>();
    if (!Present(link))
        return nullptr;
    Ref<TaxiController> controller = link->GetController();
    return Present(controller) ? controller->GetCab() : nullptr;
}

bool CabVisitEarnable::HasParts() { return Present(body) && Present(visualPart) && Present(solidCollider) && Present(triggerCollider); }

void CabVisitEarnable::Awake()
{
    // With a part missing no pose is saved; Restore makes the same HasParts test before it applies
    // one.
    if (!HasParts())
        return;
    savedPosition = visualPart->get_localPosition();
    savedRotation = visualPart->get_localRotation();
    savedScale = visualPart->get_localScale();
    body->set_collisionDetectionMode(ZE::CollisionDetectionMode::Continuous);
}

void CabVisitEarnable::Start()
{
    Earnable::Start();
    discoveries = GameServices::Get()->GetDiscoveries();
    director = WorldDirector::Find(this);
    // Comes last, so that the hook finds discoveries and director already looked up.
    OnStartHook();
}

Vector3 CabVisitEarnable::GetVisitPosition() { return UsesVisitPoint() ? visitPoint->get_position() : get_transform()->get_position(); }

Vector3 CabVisitEarnable::GetVisitPointPosition()
{
    return Present(visitPoint) ? visitPoint->get_position() : get_transform()->get_position();
}

Vector3 CabVisitEarnable::GetRouteStartImpl() { return GetVisitPointPosition(); }

// The console switch waives only the wait; the state must still be 5. A settingsValue of 30 means
// 30000 ms after lastStateChange.
bool CabVisitEarnable::CanActivateImpl() { return state == 5 && (SkipCooldowns() || SecondsPassed(lastStateChange, settingsValue)); }

bool CabVisitEarnable::TryReserve()
{
    // Reserving again in state 3 succeeds and changes nothing; every state but 2 and 3 refuses.
    if (state != 2 && state != 3)
        return false;
    state = 3;
    return true;
}

void CabVisitEarnable::Unreserve()
{
    // Gives back only a live reservation: a release that comes after the visit has closed (5) must
    // not offer it again.
    if (state == 3)
        state = 2;
}

Ref<TaxiCab> CabVisitEarnable::FindCab()
{
    Ref<CabFleet> fleet = director.Get() != nullptr ? director->GetFleet() : nullptr;
    Ref<TaxiCab> cab;
    // With a visit point the farthest cab is taken, without one the nearest. Nothing is reserved
    // here, so two calls may name different cabs.
    if (Present(fleet))
        cab = UsesVisitPoint() ? fleet->FindFarthestFreeCab(GetVisitPosition()) : fleet->FindNearestFreeCab(GetVisitPosition());
    if (!Present(cab))
    {
        GameLog::Error(Vantix::Format("No free cab for {0}", get_gameObject()->get_name()));
        return nullptr;
    }
    return cab;
}

void CabVisitEarnable::ScheduleCab()
{
    if (UsesVisitPoint() && Present(focusEffectPrefab))
    {
        Ref<ZE::GameObject> effect = ScenePlacement::InstantiateAt(ScenePlacement::SceneOf(get_gameObject()), focusEffectPrefab,
                                                                   GetVisitPosition(), ZE::Quaternion::GetIdentity());
        ZE::Object::Destroy(effect, cameraDuration);
    }
    // SendCab looks for a cab again after the delay, because the one found at the tap may be busy
    // by then.
    Invoke(Vantix::Str(kSendCabMethod), WorldCameraSettings::Get()->visitDelay);
}

void CabVisitEarnable::SendCab()
{
    Ref<TaxiCab> cab = FindCab();
    if (cab.Get() == nullptr)
    {
        GameLog::Error(Vantix::Format("{0} could not send a cab", get_gameObject()->get_name()));
        return;
    }
    cab->GetController()->FollowEventRoute(this, true);
    if (director.Get() != nullptr)
    {
        StringRef effect = WorldDirector::PickDistrictEffect(cab->GetDistrictId());
        if (effect.Get() != nullptr && effect->length > 0)
            WorldSound::Play(effect->ToUTF8().c_str());
    }
}

void CabVisitEarnable::OnTriggerEnter(Ref<ZE::Collider> other)
{
    if (Present(other))
        OnCabEnter(other->get_gameObject());
}

void CabVisitEarnable::OnCabEnter(Ref<ZE::GameObject> other)
{
    // State 3 is required, so a cab that merely drives by an unreserved object sets nothing off.
    // The arrival handlers move the state on to 4 or 5, so further enter messages of the same
    // visit end here.
    if (!Present(other) || !other->CompareTag(Vantix::Str(kCabTag)) || state != 3)
        return;
    OnCabArrived(other);
    if (director.Get() != nullptr)
        director->PlayReaction(false);
}

void CabVisitEarnable::CloseVisit()
{
    state = 5;
    lastStateChange = GameClock::NowMilliseconds();
    if (HasParts())
        triggerCollider->set_enabled(false);
}

void CabVisitEarnable::ResetAnimationImpl()
{
    Earnable::ResetAnimationImpl(); // forces the refresh, the badge and the animator
    if (state == 2 || state == 3)
    {
        // A visit was interrupted (a reload, a scene switch): the object waits for a cab again.
        state = 2;
        interactable = true;
        OnExpired();
        GameLog::Info(Vantix::Format("{0}: an interrupted visit is offered again", get_gameObject()->get_name()));
        activationTimer = -1.0f;
        Marker()->Show();
        if (director.Get() != nullptr && Present(director->GetPinManager()))
            director->GetPinManager()->TrimToCabs();
    }
    else if (state == 5)
        Marker()->Finish();
    // The state is read afresh, since OnExpired may have moved it: RoadHazard closes the visit
    // there, so 5 arrives here and the trigger goes off. States 1 and 4 leave the trigger as it
    // was.
    if (HasParts())
    {
        solidCollider->set_enabled(false);
        if (state == 0 || state == 5)
            triggerCollider->set_enabled(false);
        else if (state == 2)
            triggerCollider->set_enabled(true);
    }
}

void CabVisitEarnable::KnockAway(Vector3 point)
{
    if (!HasParts())
        return;
    // Switched off first, so that the part cannot register another arrival while it flies.
    triggerCollider->set_enabled(false);
    animatorOff = true;
    // An enabled animator could keep writing its pose over the physics motion.
    if (Present(animator))
        animator->set_enabled(false);
    solidCollider->set_enabled(true);
    if (!Present(constantForce))
        constantForce = body->get_gameObject()->GetComponent<ZE::ConstantForce>();
    if (!Present(constantForce))
        constantForce = body->get_gameObject()->AddComponent<ZE::ConstantForce>();
    else
        constantForce->set_enabled(true);
    // A kinematic body ignores forces, so this must precede the torque and the impulses below.
    body->set_isKinematic(false);
    constantForce->set_force(Vector3(0, -fallForce, 0));
    // One draw per axis, x then y then z (constructor arguments have no evaluation order).
    const Vector3 r = torqueRange;
    // Drawing from 0 to 2r and subtracting r gives a value between -r and r: with r.x = 3, a draw
    // of 4.5 becomes 1.5.
    const float tx = ZE::Random::Range(0.0f, 2.0f * r.x) - r.x;
    const float ty = ZE::Random::Range(0.0f, 2.0f * r.y) - r.y;
    const float tz = ZE::Random::Range(0.0f, 2.0f * r.z) - r.z;
    body->AddTorque(Vector3(tx, ty, tz), ZE::ForceMode::Impulse);
    // The arrival handlers pass the cab's position as the centre, so the part flies away from the
    // cab.
    body->AddExplosionForce(explosionForce, point, explosionRadius);
    body->AddForce(Vector3(0, upwardImpulse, 0), ZE::ForceMode::Impulse);
    Invoke(Vantix::Str(kRestoreMethod), kRestoreDelay);
}

// Puts the part back into the pose saved by Awake and ends the physics motion begun by KnockAway.
// The trigger is left off, since whether it may be on depends on the state, which is not touched
// here.
void CabVisitEarnable::Restore()
{
    animatorOff = false;
    if (!HasParts())
        return;
    visualPart->set_localPosition(savedPosition);
    visualPart->set_localRotation(savedRotation);
    visualPart->set_localScale(savedScale);
    body->set_isKinematic(true);
    if (Present(constantForce))
        constantForce->set_enabled(false);
    solidCollider->set_enabled(false);
}

void CabVisitEarnable::PlaceEffect(Ref<ZE::GameObject> prefab, Vector3 cabPosition)
{
    if (!Present(prefab))
        return;
    const Vector3 here = get_transform()->get_position();
    Ref<ZE::GameObject> effect = ScenePlacement::InstantiateAt(ScenePlacement::SceneOf(get_gameObject()), prefab, here, ZE::Quaternion::GetIdentity());
    Ref<ZE::Transform> t = effect->get_transform();
    const Vector3 along = here - cabPosition;
    // With the cab right at the object there is no direction to look along, so the identity
    // rotation stays.
    if (Vector3::Magnitude(along) > 1e-5f)
        t->set_rotation(ZE::Quaternion::LookRotation(along));
    // Multiplied on the right, the tilt turns about the effect's own x axis, whichever way it
    // faces.
    t->set_rotation(t->get_rotation() * ZE::Quaternion::FromEulerDegrees(-45.0f, 0.0f, 0.0f));
    ZE::Object::Destroy(effect, 10.0f);
}

// ---- Passage ----------------------------------------------------------------------------------
void Passage::Start()
{
    CabVisitEarnable::Start();
    openTime = WorldCameraSettings::Get()->passageOpenTime;
    if (director.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("Passage: the scene has no world director");
    director->AddPassage(this);
}

bool Passage::IsOpenTimeOver() { return state == 4 && SecondsPassed(lastStateChange, openTime); }

void Passage::CloseNow()
{
    state = 5;
    blocker->set_enabled(true);
    // Stamped anew, so the cooldown counts from the closing and not from the arrival: opened at
    // 100 s with an openTime of 20, the passage cools down from about 120 s.
    lastStateChange = GameClock::NowMilliseconds();
}

void Passage::InteractImpl(bool force)
{
    // force offers the passage from any state. Without it a passage that is still open can only be
    // closed here, and has to cool down before it is offered again.
    if (CanActivate() || force)
    {
        if (state != 1 || force)
        {
            state = 1;
            Marker()->Show();
        }
    }
    else if (IsOpenTimeOver())
        CloseNow();
}

void Passage::OnActivatedImpl()
{
    // FindCab serves as a test here: with no cab the tap is dropped and the passage stays offered
    // in state 1.
    if (state != 1 || FindCab().Get() == nullptr)
        return;
    state = 2;
    if (HasParts())
    {
        triggerCollider->set_enabled(true);
        solidCollider->set_enabled(true);
    }
    Marker()->Trigger();
    if (UsesVisitPoint())
    {
        CameraModeRequest request = BuildCameraRequest();
        request.SetTimeScale(1.0f);
        BroadcastCameraRequest(request);
        ScheduleCab();
    }
    MarkDiscovered();
}

void Passage::Update()
{
    Earnable::Update();
    if (IsOpenTimeOver())
        CloseNow();
}

void Passage::GetEnds(Vector3 point, Vector3& nearEnd, Vector3& farEnd)
{
    const Vector3 a = endA->get_position(), b = endB->get_position();
    // Equal distances make b the near end. From a point 30 away from a and 80 from b, GetRouteImpl
    // gives a and then b, so the route leads through to the far side.
    if (Vector3::Distance(point, a) < Vector3::Distance(point, b))
        nearEnd = a, farEnd = b;
    else
        nearEnd = b, farEnd = a;
}

ListRef<Vector3> Passage::GetRouteImpl(Vector3 from)
{
    Vector3 nearEnd, farEnd;
    GetEnds(from, nearEnd, farEnd);
    ListRef<Vector3> route = Vantix::New<Vantix::List<Vector3>>();
    route->Add(nearEnd);
    route->Add(farEnd);
    return route;
}

void Passage::OnCabArrivedImpl(Ref<ZE::GameObject> other)
{
    Ref<TaxiCab> cab = CabOf(other);
    if (cab.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("Passage: the arriving cab has no controller link");
    const Vector3 cabPosition = cab->get_transform()->get_position();
    cab->Earn(GateAmount(), 8, true);
    PlaceEffect(effectPrefab, cabPosition);
    state = 4;
    blocker->set_enabled(false);
    lastStateChange = GameClock::NowMilliseconds();
    const Vector3 here = get_transform()->get_position();
    if (director.Get() != nullptr)
        director->SpawnDistrictPrefab(cab->GetDistrictId(), here.x, here.y, here.z);
    KnockAway(cabPosition);
    if (!Present(cameraTarget))
        BroadcastFirstMessage(get_gameObject());
    else
        BroadcastCameraRequest(BuildCameraRequest());
    CountVisit();
}

void Passage::RestoreByNameImpl()
{
    // The pose returns but the way stays open; lastStateChange is not stamped, so the open time
    // goes on counting from the earlier value.
    Restore();
    state = 4;
    blocker->set_enabled(false);
}

// ---- RoadHazard -------------------------------------------------------------------------------
void RoadHazard::Start()
{
    // Set before the base Start, which therefore already meets a closed hazard.
    state = 5;
    CabVisitEarnable::Start();
}

void RoadHazard::SetArmedBehaviour(bool on)
{
    if (Present(armedBehaviour))
        armedBehaviour->set_enabled(on);
}

void RoadHazard::ResetAnimationImpl()
{
    CabVisitEarnable::ResetAnimationImpl();
    if (state == 2)
        SetArmedBehaviour(true);
    else if (state == 0 || state == 3 || state == 5)
        SetArmedBehaviour(false);
}

void RoadHazard::InteractImpl(bool force)
{
    // Unlike a passage, a hazard goes straight to 2, and the tap leaves it there until a cab
    // reserves it. force arms it from any state, even during the cooldown.
    if (!force && (!CanActivate() || state == 2))
        return;
    state = 2;
    Marker()->Show();
    goneOff = false;
    if (HasParts())
        triggerCollider->set_enabled(true);
    SetArmedBehaviour(true);
}

void RoadHazard::OnActivatedImpl()
{
    if (state != 2 || FindCab().Get() == nullptr)
        return;
    Marker()->Trigger();
    SetArmedBehaviour(false);
    ScheduleCab();
    if (Present(cameraTarget))
        BroadcastCameraRequest(BuildCameraRequest());
    else
        BroadcastFirstMessage(get_gameObject());
    MarkDiscovered();
}

void RoadHazard::OnExpiredImpl()
{
    // CloseVisit comes second, so whatever the restore does to the state, the hazard ends in 5
    // with its cooldown starting now.
    RestoreByName();
    CloseVisit();
}

ListRef<Vector3> RoadHazard::GetTargetPositions()
{
    ListRef<Vector3> list = Vantix::New<Vantix::List<Vector3>>();
    if (targetPoints.Get() != nullptr)
        for (Ref<ZE::Transform> t : *targetPoints)
            list->Add(t->get_position());
    // The list is never empty: without target points it holds the object's own position.
    if (list->Count() == 0)
        list->Add(get_transform()->get_position());
    return list;
}

void RoadHazard::OnCabArrivedImpl(Ref<ZE::GameObject> other)
{
    Ref<TaxiCab> cab = CabOf(other);
    if (cab.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("RoadHazard: the arriving cab has no controller link");
    cab->Earn(GateAmount(), 8, true);
    if (slowCab)
        cab->GetController()->SlowDown();
    KnockAway(cab->get_transform()->get_position());
    goneOff = true;
    Marker()->Finish();
    if (Present(arrivalEffect))
    {
        Ref<ZE::GameObject> effect = ScenePlacement::InstantiateAt(ScenePlacement::SceneOf(get_gameObject()), arrivalEffect,
                                                                   get_transform()->get_position(), ZE::Quaternion::GetIdentity());
        ZE::Object::Destroy(effect, WorldCameraSettings::Get()->effectLifetime);
    }
    // The cooldown starts at once and does not wait for the flying part, whose restore KnockAway
    // has set for kRestoreDelay later.
    CloseVisit();
    CountVisit();
}
} // namespace Game

VANTIX_DEFINE(Game::CabVisitEarnable, Game::Earnable, "Assembly-CSharp.dll", "Game", "CabVisitEarnable", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(Start);
    VANTIX_METHOD(SendCab);
    VANTIX_METHOD(RestoreKnockedPart);
    VANTIX_METHOD(OnTriggerEnter);
}
VANTIX_DEFINE(Game::Passage, Game::CabVisitEarnable, "Assembly-CSharp.dll", "Game", "Passage", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
}
VANTIX_DEFINE(Game::RoadHazard, Game::CabVisitEarnable, "Assembly-CSharp.dll", "Game", "RoadHazard", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
}
