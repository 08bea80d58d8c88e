/*
 * Keeps a stop's position, optional path and target, and runs its callbacks. The other
 * constructors delegate to the default one, so both callback lists exist from the start.
 */
#include "Game/World/QueuedDestination.h"

#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
QueuedDestination::QueuedDestination()
{
    departureCallbacks = Vantix::New<Vantix::List<Ref<DestinationCallback>>>();
    approachCallbacks = Vantix::New<Vantix::List<Ref<DestinationCallback>>>();
}

QueuedDestination::QueuedDestination(Ref<System::Object> o) : QueuedDestination() { owner = o; }

QueuedDestination::QueuedDestination(Ref<System::Object> o, ZavelEngine::Vector3 p) : QueuedDestination()
{
    owner = o;
    position = p;
}

QueuedDestination::QueuedDestination(Vantix::ArrayRef<ZavelEngine::Vector3> path, Ref<System::Object> o, ZavelEngine::Vector3 p)
    : QueuedDestination()
{
    fixedPath = path;
    owner = o;
    position = p;
    // Records that this constructor was used, whatever the path contains.
    hasFixedPath = true;
}

void QueuedDestination::SetTargetAtParent(Ref<DestinationTarget> t)
{
    target = t;
    parentAnchored = true;
    // Copied once: later movement of the parent does not change the stop. The target must have a
    // parent.
    position = t->get_gameObject()->get_transform()->get_parent()->get_position();
}

void QueuedDestination::SetTargetAtComponent(Ref<DestinationTarget> t, Ref<ZavelEngine::Component> anchor)
{
    target = t;
    componentAnchored = true;
    position = anchor->get_transform()->get_position();
}

bool QueuedDestination::HasTarget() const { return ZavelEngine::Object::OperatorBool(target); }

// Needs a target, so test HasTarget first.
Vantix::BigInteger QueuedDestination::GetTargetValue() { return target->GetTargetValue(); }

void QueuedDestination::Raise(ListRef<Ref<DestinationCallback>> list)
{
    // Count is read again each round: if the only callback adds another, it grows from 1 to 2 and
    // the new one runs at index 1, before Clear.
    for (int32_t i = 0; i < list->Count(); ++i)
        list->At(i)->Invoke(this);
    list->Clear();
}
} // namespace Game

VANTIX_DEFINE(Game::DestinationTarget, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DestinationTarget", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::QueuedDestination, System::Object, "Assembly-CSharp.dll", "Game", "QueuedDestination", Vantix::kTypePublic) {}
