/*
 * Builds a stop in steps, each constructor delegating to a smaller one so that both callback lists
 * exist before any other field is filled in. The anchor setters store the target together with a
 * position read once, and raising a list hands this record to its callbacks and then empties it.
 */
#include "Game/World/SceneQueuedDestination.h"

#include "Managed/ZavelEngine/Core/Object.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
using Vantix::Ref;
using ZavelEngine::Vector3;

QueuedDestination::QueuedDestination()
    : departureCallbacks(Vantix::New<Vantix::List<Ref<DestinationCallback>>>())
    , approachCallbacks(Vantix::New<Vantix::List<Ref<DestinationCallback>>>())
{
}

QueuedDestination::QueuedDestination(Ref<System::Object> owner_)
    : QueuedDestination()
{
    owner = owner_;
}

QueuedDestination::QueuedDestination(Ref<System::Object> owner_, Vector3 position_)
    : QueuedDestination(owner_)
{
    position = position_;
}

QueuedDestination::QueuedDestination(Vantix::ArrayRef<Vector3> path, Ref<System::Object> owner_, Vector3 position_)
    : QueuedDestination(owner_, position_)
{
    hasFixedPath = true;
    fixedPath = path;
}

void QueuedDestination::SetTargetAtParent(Ref<ZavelEngine::Component> value)
{
    target = value;
    parentAnchored = true;
    // Needs an object with a parent. The position is a copy taken now, so later movement of the
    // parent does not shift the stop.
    position = value->get_gameObject()->get_transform()->get_parent()->get_position();
}

void QueuedDestination::SetTargetAtComponent(Ref<ZavelEngine::Component> value, Ref<ZavelEngine::Component> anchor)
{
    target = value;
    componentAnchored = true;
    position = anchor->get_transform()->get_position();
}

bool QueuedDestination::HasTarget() const { return ZavelEngine::Object::OperatorBool(target); }

Vantix::BigInteger QueuedDestination::GetTargetValue() const
{
    return target.As<IDestinationValue>()->GetDestinationValue();
}

void QueuedDestination::Raise(Vantix::ListRef<Ref<DestinationCallback>> list)
{
    Ref<QueuedDestination> self(this);
    // If the list holds two callbacks and the first adds a third, the count read here becomes 3
    // and all three run before the list is emptied.
    for (int32_t i = 0; i < list->Count(); ++i)
        list->Get(i)->Invoke(self);
    list->Clear();
}
} // namespace Game

VANTIX_DEFINE_INTERFACE(Game::IDestinationValue, "Assembly-CSharp.dll", "Game", "IDestinationValue") {}
VANTIX_DEFINE(Game::QueuedDestination, System::Object, "Assembly-CSharp.dll", "Game", "QueuedDestination", Vantix::kTypePublic) {}
