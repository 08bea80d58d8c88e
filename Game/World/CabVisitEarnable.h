// Earnables the game sends a cab to. After the tap a free cab of the fleet follows the object's
// event route; when that cab drives into the object's trigger, the concrete kind decides what the
// visit does. The visual part can be knocked away by physics and is put back three seconds later.
//
// Kinds here: Passage (a two-ended shortcut that cabs include in their routes once it is open)
// and RoadHazard (goes off under the cab, pays and slows it).
//
// State numbers (those of Earnable): 1 lit, 2 visit possible (a hazard: armed), 3 reserved (a cab
// is on its way), 4 used (passages), 5 idle.
#pragma once

#include "Game/World/WorldConstants.h"

#include "Game/Components/Earnable.h"

namespace ZavelEngine
{
struct Collider;
struct ConstantForce;
struct Rigidbody;
} // namespace ZavelEngine

namespace Game
{
struct DiscoveryFacade;
struct TaxiCab;
struct WorldDirector;

struct CabVisitEarnable : Earnable
{
    VANTIX_OBJECT(CabVisitEarnable);
    VANTIX_FIELD(bool, useVisitPoint) = false;
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, visitPoint);
    // Enabled while a visit is possible / while the knocked part flies.
    VANTIX_FIELD(Ref<ZavelEngine::Collider>, triggerCollider);
    VANTIX_FIELD(Ref<ZavelEngine::Collider>, solidCollider);
    VANTIX_FIELD(Ref<ZavelEngine::Rigidbody>, body);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, visualPart);
    VANTIX_FIELD(float, fallForce) = 25.0f;
    VANTIX_FIELD(float, explosionForce) = 80.0f;
    VANTIX_FIELD(float, explosionRadius) = 500.0f;
    VANTIX_FIELD(float, upwardImpulse) = 15.0f;
    VANTIX_FIELD(ZavelEngine::Vector3, torqueRange) = ZavelEngine::Vector3(10, 10, 10);

    VANTIX_FIELD(Ref<WorldDirector>, director, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<DiscoveryFacade>, discoveries, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, savedPosition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, savedScale, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Quaternion, savedRotation, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::ConstantForce>, constantForce, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int64_t, lastStateChange, Vantix::kFieldNotSerialized) = 0;

    // Invoked by name.
    static constexpr const char* kSendCabMethod = "SendCab";
    static constexpr const char* kRestoreMethod = "RestoreKnockedPart";
    static constexpr const char* kCabTag = WorldTags::kCab;
    // Seconds before a knocked part is put back.
    static constexpr float kRestoreDelay = 3.0f;

    void Awake();
    void Start();
    bool HasParts();
    ZavelEngine::Vector3 GetVisitPosition();
    // The visit point's position whenever one is assigned (used or not), else the object's.
    ZavelEngine::Vector3 GetVisitPointPosition();
    bool TryReserve();
    void Unreserve();
    Ref<TaxiCab> FindCab();
    void ScheduleCab();
    void SendCab();
    void OnTriggerEnter(Ref<ZavelEngine::Collider> other);
    // A body entered the trigger: a cab of the visit while one is on its way sets the visit off.
    void OnCabEnter(Ref<ZavelEngine::GameObject> other);
    // Back to idle after a visit: state 5, time stamp, trigger off.
    void CloseVisit();
    void KnockAway(ZavelEngine::Vector3 point);
    void Restore();
    // The cab of an object that entered a trigger (through its controller link), or null.
    static Ref<TaxiCab> CabOf(Ref<ZavelEngine::GameObject> entered);

    VANTIX_OVERRIDE(bool, CanActivate, ());
    VANTIX_OVERRIDE(bool, UsesVisitPoint, ()) { return useVisitPoint && ZavelEngine::Object::OperatorBool(visitPoint); }
    VANTIX_OVERRIDE(ZavelEngine::Vector3, GetRouteStart, ());
    VANTIX_OVERRIDE(bool, IsAvailable, ()) { return TryReserve(); }
    VANTIX_OVERRIDE(void, ResetAnimation, ());
    // A cab of the visit drove into the trigger.
    VANTIX_VIRTUAL(void, OnCabArrived, (Ref<ZavelEngine::GameObject> other)) {}
    VANTIX_VIRTUAL(void, OnStartHook, ()) {}
    // Restore by name; the kinds add their own steps.
    VANTIX_VIRTUAL(void, RestoreByName, ()) { Restore(); }
    // What the knock-away invokes by name.
    void RestoreKnockedPart() { RestoreByName(); }

protected:
    void PlaceEffect(Ref<ZavelEngine::GameObject> prefab, ZavelEngine::Vector3 cabPosition);
};

struct Passage : CabVisitEarnable
{
    VANTIX_OBJECT(Passage);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, effectPrefab);
    VANTIX_FIELD(Ref<ZavelEngine::Behaviour>, blocker); // enabled while closed
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, endA);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, endB);
    VANTIX_FIELD(float, openTime, Vantix::kFieldNotSerialized) = 0.0f;

    void Start();
    void Update();
    bool IsOpen() const { return state == 2; }
    bool IsOpenTimeOver();
    // The end nearer to `point` first (ties: end B first).
    void GetEnds(ZavelEngine::Vector3 point, ZavelEngine::Vector3& nearEnd, ZavelEngine::Vector3& farEnd);

    VANTIX_OVERRIDE(void, Interact, (bool force));
    VANTIX_OVERRIDE(void, OnActivated, ());
    VANTIX_OVERRIDE(ListRef<ZavelEngine::Vector3>, GetRoute, (ZavelEngine::Vector3 from));
    VANTIX_OVERRIDE(void, OnCabArrived, (Ref<ZavelEngine::GameObject> other));
    VANTIX_OVERRIDE(void, RestoreByName, ());

private:
    void CloseNow();
};

struct RoadHazard : CabVisitEarnable
{
    VANTIX_OBJECT(RoadHazard);
    VANTIX_FIELD(Ref<ZavelEngine::Behaviour>, armedBehaviour);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, arrivalEffect);
    VANTIX_FIELD(bool, slowCab) = true;
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::Transform>>, targetPoints);
    VANTIX_FIELD(bool, goneOff, Vantix::kFieldNotSerialized) = false;

    void Start();
    void SetArmed() { state = 2; }
    ListRef<ZavelEngine::Vector3> GetTargetPositions();

    VANTIX_OVERRIDE(void, ResetAnimation, ());
    VANTIX_OVERRIDE(void, Interact, (bool force));
    VANTIX_OVERRIDE(void, OnActivated, ());
    VANTIX_OVERRIDE(void, OnExpired, ());
    VANTIX_OVERRIDE(bool, CanActivate, ()) { return (state == 1 || state == 2) && interactable; }
    VANTIX_OVERRIDE(void, OnCabArrived, (Ref<ZavelEngine::GameObject> other));

private:
    void SetArmedBehaviour(bool on);
};
} // namespace Game
