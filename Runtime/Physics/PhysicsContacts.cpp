// Contacts and triggers: the kit's reports are buffered during FetchResults and turned into
// messages after the write-back. Trigger stays come from the manager's own pair maps.
#include <algorithm>

#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/Joint.h"
#include "Runtime/Physics/PhysicsCollisionScripting.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"

namespace
{
// The cast is unchecked: a shape's userData must hold its Collider or null. A null shape gives a
// null collider, which later steps test for.
Collider* ShapeCollider(PhysicsKit::Shape* s) { return s ? static_cast<Collider*>(s->userData) : nullptr; }

// The receiver must be attached to a game object, since it is dereferenced here without a test.
// The parameter is the collider on the opposite side of the pair.
void SendToObject(Component& receiver, const NativeMessage& message, Collider* parameter)
{
    MessageData data = MessageData::ForObject(parameter, Collider::kClassID);
    receiver.GetGameObject().DispatchMessage(message, data);
}

// Game object of the collider's rigidbody, or of the collider itself.
Component& BodyOrSelf(Collider& c)
{
    Rigidbody* body = c.GetRigidbody();
    return body ? static_cast<Component&>(*body) : static_cast<Component&>(c);
}

// Sends one trigger event to up to four objects. Say the trigger sits on child T of body A and the
// other collider on child C of body B: T and B get the message, then A because it is a different
// object from T. C gets it too if its collider is itself a trigger. With no bodies, just the two
// colliders' own objects are told.
void SendTriggerMessage(Collider& trigger, Collider& other, const NativeMessage& message)
{
    SendToObject(trigger, message, &other);
    Component& otherBody = BodyOrSelf(other);
    SendToObject(otherBody, message, &trigger);
    // The object comparison prevents a second delivery when the body and the collider share a game
    // object.
    if (otherBody.GetGameObjectPtr() != other.GetGameObjectPtr() && other.GetIsTrigger())
        SendToObject(other, message, &trigger);
    Rigidbody* triggerBody = trigger.GetRigidbody();
    if (triggerBody && triggerBody->GetGameObjectPtr() != trigger.GetGameObjectPtr())
        SendToObject(*triggerBody, message, &other);
}

// Gathers the message masks of both colliders' objects and of their bodies' objects. One listener
// among them is enough to put the pair in the stay map, which is walked by ProcessTriggerStay;
// pairs without a listener cost nothing there.
bool WantsStay(Collider& trigger, Collider& other)
{
    uint32_t mask = trigger.GetGameObject().GetSupportedMessages() | other.GetGameObject().GetSupportedMessages() |
                    BodyOrSelf(other).GetGameObject().GetSupportedMessages() |
                    BodyOrSelf(trigger).GetGameObject().GetSupportedMessages();
    return (mask & kSupportsTriggerStay) != 0;
}
}

// Flags the pair and queues its key, but leaves the entry in the map until
// EraseRemovedTriggerPairs, so loops over the map keep valid iterators. The early return stops a
// flagged entry from being queued again.
void PhysicsManager::MarkForRemoval(TriggerPairMap& map, std::vector<TriggerPairKey>& removals, const TriggerPairKey& key)
{
    auto it = map.find(key);
    if (it == map.end() || it->second.removed)
        return;
    it->second.removed = true;
    removals.push_back(key);
}

// Visits both maps, since a promoted pair is in each of them. Setting a flag changes no map
// structure, so marking inside the loop is fine where erasing would invalidate the iterator.
template<class Pred> void PhysicsManager::MarkAllForRemoval(Pred pred)
{
    auto mark = [&](TriggerPairMap& map, std::vector<TriggerPairKey>& removals) {
        for (auto& [key, pair] : map)
            if (!pair.removed && pred(pair))
            {
                pair.removed = true;
                removals.push_back(key);
            }
    };
    mark(m_PlainPairs, m_PlainRemovals);
    mark(m_StayPairs, m_StayRemovals);
}

void PhysicsManager::RemoveColliderTriggerPairs(Collider* collider)
{
    MarkAllForRemoval([&](const TriggerPair& p) { return p.trigger == collider || p.other == collider; });
}

void PhysicsManager::RemoveRigidbodyTriggerPairs(Rigidbody* body)
{
    // The null tests are needed here because MarkAllForRemoval passes pairs on without checking
    // their colliders.
    MarkAllForRemoval([&](const TriggerPair& p) {
        return (p.trigger && p.trigger->GetRigidbody() == body) || (p.other && p.other->GetRigidbody() == body);
    });
}

// Copies matching live pairs into the stay map so that they start to get stay messages. The plain
// entry is kept, so a pair can be in both maps, and code that ends a pair has to handle both. Stay
// support is not tested here; choosing when to promote is up to the caller.
template<class Pred> void PhysicsManager::PromotePairs(Pred pred)
{
    for (auto& [key, pair] : m_PlainPairs)
        if (!pair.removed && pair.trigger && pair.other && pred(pair))
        {
            TriggerPair fresh;
            fresh.trigger = pair.trigger;
            fresh.other = pair.other;
            m_StayPairs[key] = fresh;
        }
}

void PhysicsManager::PromoteColliderTriggerPairs(Collider* collider)
{
    PromotePairs([&](const TriggerPair& p) { return p.trigger == collider || p.other == collider; });
}

void PhysicsManager::PromoteRigidbodyTriggerPairs(Rigidbody* body)
{
    // Both colliders can be dereferenced directly, as PromotePairs has tested them before it calls
    // the predicate.
    PromotePairs([&](const TriggerPair& p) { return p.trigger->GetRigidbody() == body || p.other->GetRigidbody() == body; });
}

// Drops pairs and queued removals together and sends no exit messages.
void PhysicsManager::ClearTriggerPairs()
{
    m_StayPairs.clear();
    m_PlainPairs.clear();
    m_StayRemovals.clear();
    m_PlainRemovals.clear();
}

// Buffers the report and sends nothing itself; ProcessTriggerEvents does that later. The pairs
// array belongs to the kit, so status and colliders are copied into the event.
void PhysicsManager::OnTrigger(PhysicsKit::TriggerPair* pairs, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        PhysicsKit::TriggerPair& p = pairs[i];
        Collider* trigger = nullptr;
        Collider* other = nullptr;
        if (p.flags & (PhysicsKit::kRemovedShape0 | PhysicsKit::kRemovedShape1))
        {
            // A removed shape may be gone: resolve the colliders through the pair maps only.
            TriggerPairKey key(p.triggerShape, p.otherShape);
            bool found = false;
            // Both maps are searched without stopping at the first hit, because a promoted pair
            // must be flagged in each.
            for (auto* m : {&m_StayPairs, &m_PlainPairs})
            {
                auto it = m->find(key);
                if (it == m->end() || it->second.removed)
                    continue;
                trigger = it->second.trigger;
                other = it->second.other;
                MarkForRemoval(*m, m == &m_StayPairs ? m_StayRemovals : m_PlainRemovals, key);
                found = true;
            }
            // Not found means the pair was unknown or already flagged for removal, so no event is
            // queued for it.
            if (!found)
                continue;
        }
        else
        {
            trigger = ShapeCollider(p.triggerShape);
            other = ShapeCollider(p.otherShape);
        }
        m_TriggerEvents.push_back(TriggerEvent{p.status, trigger, other});
    }
}

// Copies each pair into a self-contained record, because the messages go out after the kit's
// arrays are no longer at hand. Either of the two lowest header flag bits drops the whole report,
// and a pair with a removed shape is skipped, since its colliders are read through the shapes.
void PhysicsManager::OnContact(const PhysicsKit::ContactPairHeader& header, const PhysicsKit::ContactPair* pairs, uint32_t count)
{
    if (header.flags & 3)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const PhysicsKit::ContactPair& pair = pairs[i];
        if (pair.flags & (PhysicsKit::kRemovedShape0 | PhysicsKit::kRemovedShape1))
            continue;
        ContactPairRecord r;
        r.events = pair.events;
        auto bodyOf = [](PhysicsKit::RigidActor* a) -> Rigidbody* {
            // A non-dynamic actor yields no body, and ProcessContacts then addresses that side's
            // collider instead.
            return a && a->GetType() == PhysicsKit::kActorDynamic ? static_cast<Rigidbody*>(a->userData) : nullptr;
        };
        r.body0 = bodyOf(header.actors[0]);
        r.body1 = bodyOf(header.actors[1]);
        r.collider0 = ShapeCollider(pair.shapes[0]);
        r.collider1 = ShapeCollider(pair.shapes[1]);
        for (const PhysicsKit::ContactPoint& cp : pair.points)
        {
            ContactPointRecord point;
            point.collider0 = r.collider0;
            point.collider1 = r.collider1;
            point.point = Vector3f(cp.position.x, cp.position.y, cp.position.z);
            point.normal = Vector3f(cp.normal.x, cp.normal.y, cp.normal.z);
            r.contacts.push_back(point);
            // Sums the impulse along each contact normal: two points with normal (0, 1, 0) and
            // impulses 2 and 3 add (0, 5, 0).
            if (pair.hasImpulses)
                r.impulse = r.impulse + point.normal * cp.impulse;
        }
        auto velocity = [](PhysicsKit::RigidActor* a) {
            if (!a || a->GetType() != PhysicsKit::kActorDynamic)
                return Vector3f();
            PhysicsKit::Vec3 v = static_cast<PhysicsKit::RigidDynamic*>(a)->GetLinearVelocity();
            return Vector3f(v.x, v.y, v.z);
        };
        // Actor 0's velocity minus actor 1's: 5 against 2 along x gives 3.
        r.relativeVelocity = velocity(header.actors[0]) - velocity(header.actors[1]);
        m_Contacts.push_back(std::move(r));
    }
}

void PhysicsManager::OnConstraintBreak(PhysicsKit::Constraint** constraints, uint32_t count)
{
    // The joint is queued by its id and looked up again when the report is processed.
    for (uint32_t i = 0; i < count; ++i)
        if (auto* joint = static_cast<Joint*>(constraints[i]->externalReference))
            if (FindObjectOfType<Joint>(joint->GetInstanceID()))
                m_BrokenJoints.push_back(joint->GetInstanceID());
}

void PhysicsManager::ProcessTriggerEvents()
{
    // Messages may queue nothing new here (the kit is idle), but keep the queue stable anyway.
    std::vector<TriggerEvent> events;
    events.swap(m_TriggerEvents);
    for (const TriggerEvent& e : events)
    {
        // A collider can lose its shape between the report and this point; such an event is
        // dropped without a message.
        if (!e.trigger || !e.other || !e.trigger->GetShape() || !e.other->GetShape())
            continue;
        TriggerPairKey key(e.trigger->GetShape(), e.other->GetShape());
        const NativeMessage* message = nullptr;
        if (e.status == PhysicsKit::kPairNotifyTouchLost)
        {
            // Marked in both maps because the pair may have been promoted. If OnTrigger has
            // already flagged it, these calls change nothing.
            MarkForRemoval(m_StayPairs, m_StayRemovals, key);
            MarkForRemoval(m_PlainPairs, m_PlainRemovals, key);
            message = &kOnTriggerExit;
        }
        else if (e.status == PhysicsKit::kPairNotifyTouchFound)
        {
            // Assigning the whole entry also replaces one still waiting for removal, so an exit
            // followed by an enter before the erase leaves a live pair.
            TriggerPair pair;
            pair.trigger = e.trigger;
            pair.other = e.other;
            (WantsStay(*e.trigger, *e.other) ? m_StayPairs : m_PlainPairs)[key] = pair;
            message = &kOnTriggerEnter;
        }
        // Other status values leave the message null and send nothing.
        if (message)
            SendTriggerMessage(*e.trigger, *e.other, *message);
    }
    events.clear();
    if (m_TriggerEvents.empty())
        m_TriggerEvents.swap(events); // keep the capacity
}

void PhysicsManager::ProcessTriggerStay()
{
    // Works on a snapshot, since a receiver may change the stay map during a message. Each pair is
    // looked up again in the live map before its colliders are touched, so one removed by an
    // earlier receiver is passed over.
    std::vector<std::pair<TriggerPairKey, TriggerPair>> pairs(m_StayPairs.begin(), m_StayPairs.end());
    for (auto& [key, pair] : pairs)
    {
        auto it = m_StayPairs.find(key);
        if (it == m_StayPairs.end() || it->second.removed)
            continue;
        // The key holds the shapes from when the pair was stored. If a collider now has another
        // shape, the entry is stale and gets marked instead of sent.
        if (pair.trigger->GetShape() == key.first && pair.other->GetShape() == key.second)
            SendTriggerMessage(*pair.trigger, *pair.other, kOnTriggerStay);
        else
            MarkForRemoval(m_StayPairs, m_StayRemovals, key);
    }
}

void PhysicsManager::ProcessContacts()
{
    std::vector<ContactPairRecord> records;
    records.swap(m_Contacts);
    // For one record the order is enter, exit, stay. A record with the found and persists bits set
    // sends enter to both sides first, then stay to both.
    const struct
    {
        uint32_t event;
        const NativeMessage* message;
    } order[] = {{PhysicsKit::kPairNotifyTouchFound, &kOnCollisionEnter},
                 {PhysicsKit::kPairNotifyTouchLost, &kOnCollisionExit},
                 {PhysicsKit::kPairNotifyTouchPersists, &kOnCollisionStay}};
    for (ContactPairRecord& r : records)
        for (const auto& o : order)
        {
            if (!(r.events & o.event))
                continue;
            MessageData data;
            data.kind = kMessageCollision;
            data.pointerValue = &r;
            for (uint8_t flipped = 0; flipped < 2; ++flipped)
            {
                // Must be set before CreateManagedCollision and the dispatch, as both work from
                // this same record. 0 addresses side 0, 1 addresses side 1; a body is preferred
                // over its collider.
                r.flipped = flipped;
                Component* side = flipped ? (r.body1 ? static_cast<Component*>(r.body1) : r.collider1)
                                          : (r.body0 ? static_cast<Component*>(r.body0) : r.collider0);
                if (!side || !side->GetGameObjectPtr())
                    continue;
                // Scripts receive the side's managed record; native receivers read the pair.
                data.managedObject = WantsManagedCollision(side->GetGameObject(), kSupportsCollisionEnterExit | kSupportsCollisionStay)
                                         ? CreateManagedCollision(r)
                                         : nullptr;
                side->GetGameObject().DispatchMessage(*o.message, data);
            }
        }
    records.clear();
    if (m_Contacts.empty())
        m_Contacts.swap(records);
}

void PhysicsManager::ProcessJointBreaks()
{
    // A receiver may break or destroy joints itself: work on a copy of the queue.
    std::vector<int> ids;
    ids.swap(m_BrokenJoints);
    for (int id : ids)
    {
        Joint* joint = FindObjectOfType<Joint>(id);
        if (joint && joint->GetGameObjectPtr() && joint->GetGameObject().IsActiveInHierarchy())
        {
            // The message carries the length of the constraint force: (3, 4, 0) gives 5. The
            // torque is fetched with it but not sent. A joint on an inactive object gets no
            // message, yet is still destroyed below.
            Vector3f force, torque;
            joint->GetConstraintForce(force, torque);
            MessageData data;
            data.kind = kMessageFloat;
            data.floatValue = Magnitude(force);
            joint->GetGameObject().DispatchMessage(kOnJointBreak, data);
        }
        // Looked up again because a receiver may have destroyed the joint, which would leave the
        // earlier pointer dangling.
        joint = FindObjectOfType<Joint>(id);
        if (joint && joint->GetGameObjectPtr())
        {
            // Immediate destruction is allowed for this one call, then the former setting is put
            // back, whichever it was.
            bool forbidden = IsDestroyImmediateForbidden();
            SetDestroyImmediateForbidden(false);
            DestroyObjectImmediate(joint);
            SetDestroyImmediateForbidden(forbidden);
        }
    }
    ids.clear();
    if (m_BrokenJoints.empty())
        m_BrokenJoints.swap(ids); // keep the capacity
}

// Run this when no loop is walking the maps, as it is the step that really erases entries.
void PhysicsManager::EraseRemovedTriggerPairs()
{
    auto erase = [](TriggerPairMap& map, std::vector<TriggerPairKey>& removals) {
        for (const TriggerPairKey& key : removals)
        {
            auto it = map.find(key);
            // A pair that was entered again after being marked is no longer flagged and stays. A
            // key queued twice is harmless: the second lookup finds nothing.
            if (it != map.end() && it->second.removed)
                map.erase(it);
        }
        removals.clear();
    };
    erase(m_StayPairs, m_StayRemovals);
    erase(m_PlainPairs, m_PlainRemovals);
}
