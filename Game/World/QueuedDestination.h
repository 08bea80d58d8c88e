// One stop a vehicle is told to drive to, kept in the vehicle's queue. Whoever queues it can hang
// callbacks on it: approach callbacks run when the vehicle arrives, departure callbacks when it
// moves on; each list runs once and is then emptied. A destination may belong to a world object
// (its target), anchored at the target's parent or at a separate anchor component.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace Game
{
using Vantix::Ref;
using Vantix::ListRef;
using Vantix::StringRef;
struct QueuedDestination;

using DestinationCallback = System::Delegate<void(Ref<QueuedDestination>)>;

// A world object a destination can belong to; it says what delivering there is worth.
struct DestinationTarget : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DestinationTarget);
    VANTIX_VIRTUAL(Vantix::BigInteger, GetTargetValue, ()) { return Vantix::BigInteger(); }
};

struct QueuedDestination : System::Object
{
    VANTIX_OBJECT(QueuedDestination);
    VANTIX_FIELD(Ref<DestinationTarget>, target);
    VANTIX_FIELD(ZavelEngine::Vector3, position);
    VANTIX_FIELD(bool, hasFixedPath) = false;
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Vector3>, fixedPath);
    VANTIX_FIELD(bool, parentAnchored) = false;
    VANTIX_FIELD(bool, componentAnchored) = false;
    VANTIX_FIELD(ListRef<Ref<DestinationCallback>>, departureCallbacks);
    VANTIX_FIELD(ListRef<Ref<DestinationCallback>>, approachCallbacks);
    VANTIX_FIELD(Ref<System::Object>, owner);

    QueuedDestination();
    explicit QueuedDestination(Ref<System::Object> owner);
    QueuedDestination(Ref<System::Object> owner, ZavelEngine::Vector3 position);
    QueuedDestination(Vantix::ArrayRef<ZavelEngine::Vector3> path, Ref<System::Object> owner, ZavelEngine::Vector3 position);

    // Anchored at the target's parent: the position is the parent's.
    void SetTargetAtParent(Ref<DestinationTarget> t);
    // Anchored at a separate component of the target: the position is the anchor's.
    void SetTargetAtComponent(Ref<DestinationTarget> t, Ref<ZavelEngine::Component> anchor);
    void SetPosition(ZavelEngine::Vector3 p) { position = p; }

    Ref<DestinationTarget> GetTarget() const { return target; }
    ZavelEngine::Vector3 GetPosition() const { return position; }
    Vantix::ArrayRef<ZavelEngine::Vector3> GetFixedPath() const { return fixedPath; }
    bool HasFixedPath() const { return hasFixedPath; }
    Ref<System::Object> GetOwner() const { return owner; }
    // A destroyed target counts as none.
    bool HasTarget() const;
    bool IsParentAnchored() const { return HasTarget() && parentAnchored; }
    bool IsComponentAnchored() const { return HasTarget() && componentAnchored; }
    Vantix::BigInteger GetTargetValue();

    void AddDepartureCallback(Ref<DestinationCallback> c) { departureCallbacks->Add(c); }
    void AddApproachCallback(Ref<DestinationCallback> c) { approachCallbacks->Add(c); }
    void RaiseDeparture() { Raise(departureCallbacks); }
    void RaiseApproach() { Raise(approachCallbacks); }

private:
    // Callbacks added while the list runs run in the same pass.
    void Raise(ListRef<Ref<DestinationCallback>> list);
};
} // namespace Game
