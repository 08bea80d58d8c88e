// One stop a vehicle is told to drive to. Vehicle controllers keep a first-in-first-out queue of
// these and a current one; whoever queues a stop may hang callbacks on its arrival (approach) and
// on the vehicle moving on (departure). The record owns its two callback lists; the target, the
// fixed path and the owner belong to others.
#pragma once

#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace Game
{
struct QueuedDestination;
using DestinationCallback = System::Delegate<void(Vantix::Ref<QueuedDestination>)>;

// A world object a destination may belong to, and what a delivery there is worth before the
// location's rate is applied.
struct IDestinationValue : System::Object
{
    VANTIX_INTERFACE(IDestinationValue);
    VANTIX_ABSTRACT(Vantix::BigInteger, GetDestinationValue, ());
};

struct QueuedDestination : System::Object
{
    VANTIX_OBJECT(QueuedDestination);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Component>, target);
    VANTIX_FIELD(ZavelEngine::Vector3, position);
    VANTIX_FIELD(bool, hasFixedPath) = false;
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Vector3>, fixedPath);
    VANTIX_FIELD(bool, parentAnchored) = false;
    VANTIX_FIELD(bool, componentAnchored) = false;
    VANTIX_FIELD(Vantix::ListRef<Vantix::Ref<DestinationCallback>>, departureCallbacks);
    VANTIX_FIELD(Vantix::ListRef<Vantix::Ref<DestinationCallback>>, approachCallbacks);
    VANTIX_FIELD(Vantix::Ref<System::Object>, owner);

    QueuedDestination();
    explicit QueuedDestination(Vantix::Ref<System::Object> owner);
    QueuedDestination(Vantix::Ref<System::Object> owner, ZavelEngine::Vector3 position);
    // Follows `path` instead of a planned navigation path.
    QueuedDestination(Vantix::ArrayRef<ZavelEngine::Vector3> path, Vantix::Ref<System::Object> owner,
                      ZavelEngine::Vector3 position);

    // The stop lies where the target's parent stands (a pin's kerb point).
    void SetTargetAtParent(Vantix::Ref<ZavelEngine::Component> value);
    // The stop lies at an anchor the target supplies.
    void SetTargetAtComponent(Vantix::Ref<ZavelEngine::Component> value, Vantix::Ref<ZavelEngine::Component> anchor);
    void SetPosition(ZavelEngine::Vector3 value) { position = value; }

    Vantix::Ref<ZavelEngine::Component> GetTarget() const { return target; }
    ZavelEngine::Vector3 GetPosition() const { return position; }
    Vantix::ArrayRef<ZavelEngine::Vector3> GetFixedPath() const { return fixedPath; }
    bool HasFixedPath() const { return hasFixedPath; }
    Vantix::Ref<System::Object> GetOwner() const { return owner; }
    // A destroyed target counts as none; the stored position stays valid.
    bool HasTarget() const;
    bool IsParentAnchored() const { return HasTarget() && parentAnchored; }
    bool IsComponentAnchored() const { return HasTarget() && componentAnchored; }
    // The target's own value (IDestinationValue); a target without one raises
    // InvalidCastException, no target NullReferenceException.
    Vantix::BigInteger GetTargetValue() const;

    void AddDepartureCallback(Vantix::Ref<DestinationCallback> callback) { departureCallbacks->Add(callback); }
    void AddApproachCallback(Vantix::Ref<DestinationCallback> callback) { approachCallbacks->Add(callback); }
    // Each invokes its list in order, re-reading the count before each step (a callback may add
    // another, which runs in the same pass), then empties it: a list is raised at most once.
    void RaiseDeparture() { Raise(departureCallbacks); }
    void RaiseApproach() { Raise(approachCallbacks); }

private:
    void Raise(Vantix::ListRef<Vantix::Ref<DestinationCallback>> list);
};
} // namespace Game
