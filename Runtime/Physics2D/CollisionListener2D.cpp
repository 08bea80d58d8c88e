/*
 * Gathers Box2D contact callbacks into one record per collider pair and later turns the records
 * into enter, stay and exit messages. BeginContact and EndContact count the touching fixture
 * pairs, PreSolve adds the geometry, and ReportContacts advances each record's state, copies it to
 * m_Reports and dispatches from there. The callbacks only record, so message receivers run after
 * the walk over m_Records is done. ContactFilter2D works ahead of this and decides whether two
 * fixtures may form a contact at all.
 */
#include "Runtime/Physics2D/CollisionListener2D.h"

#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DScripting.h"
#include "Runtime/Physics2D/Physics2DSettings.h"
#include "Runtime/Physics/PhysicsCollisionScripting.h"

namespace
{
Collider2D* ColliderOf(b2Fixture* f) { return reinterpret_cast<Collider2D*>(f->GetUserData().pointer); }

// Body component of the fixture's body (found through the body only).
Rigidbody2D* BodyOf(b2Fixture* f)
{
    // A static body yields null whatever its user data holds, so that side of a record has no body
    // component and gets no body message.
    b2Body* b = f->GetBody();
    return b->GetType() != b2_staticBody ? reinterpret_cast<Rigidbody2D*>(b->GetUserData().pointer) : nullptr;
}

bool Contains(const ContactRecord2D& r, Collider2D* c) { return r.colliderA == c || r.colliderB == c; }

// EndContact uses this to choose between an exit message and silent removal of the record.
bool ColliderAlive(Collider2D* c)
{
    return c && c->GetGameObjectPtr() && c->GetGameObject().IsActiveInHierarchy() && c->GetEnabled();
}

// Box2D keeps a contact's flag word protected; naming it through a derived class gives a
// member pointer into b2Contact itself, so no Box2D object is ever cast to a type it is not.
struct ContactFlagWord : b2Contact
{
    static constexpr uint32 b2Contact::*kFlags = &ContactFlagWord::m_flags;
};
}

bool HasEngineContactMark(const b2Contact* contact) { return (contact->*ContactFlagWord::kFlags & kEngineContactMark) != 0; }

// Box2D keeps its own state bits in the same word, so only the mark's bits may change here.
void SetEngineContactMark(b2Contact* contact, bool marked)
{
    uint32& flags = contact->*ContactFlagWord::kFlags;
    flags = marked ? (flags | kEngineContactMark) : (flags & ~kEngineContactMark);
}

void CollisionListener2D::BeginContact(b2Contact* contact)
{
    Collider2D* a = ColliderOf(contact->GetFixtureA());
    Collider2D* b = ColliderOf(contact->GetFixtureB());
    if (!a || !b)
        return;
    bool inserted = false;
    ContactRecord2D& r = m_Records.FindOrInsert(MakeColliderPairKey(a, b), &inserted);
    bool reentry = false;
    if (!inserted)
    {
        r.enabled = contact->IsEnabled();
        if (r.state == kContactEntered || r.state == kContactStaying)
        {
            // Colliders can own several fixtures, and each touching fixture pair arrives here
            // separately. Two triangles of one polygon touching the same circle give touchCount 2
            // but a single enter.
            ++r.touchCount;
            return;
        }
        // The pair was marked as changed and now touches again, so it continues as staying and
        // sends no second enter.
        reentry = r.state == kContactColliderChanged;
    }
    // Has to be read before the next line resets the whole record.
    uint8_t reported = r.reported;
    r = ContactRecord2D();
    r.bodyA = BodyOf(contact->GetFixtureA());
    r.bodyB = BodyOf(contact->GetFixtureB());
    r.colliderA = a;
    r.colliderB = b;
    r.touchCount = 1;
    r.state = reentry ? kContactStaying : kContactEntered;
    r.isTrigger = contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor();
    r.reported = reentry ? reported : 0;
    r.enabled = contact->IsEnabled();
}

void CollisionListener2D::EndContact(b2Contact* contact)
{
    // Box2D can keep the contact while the bounding boxes still overlap, so the mark and the
    // disabled state are cleared here and do not carry over to the next touch.
    SetEngineContactMark(contact, false);
    contact->SetEnabled(true);
    Collider2D* a = ColliderOf(contact->GetFixtureA());
    Collider2D* b = ColliderOf(contact->GetFixtureB());
    ContactRecord2D* r = m_Records.Find(MakeColliderPairKey(a, b));
    // Pairs that BeginContact skipped, or that RemoveContactsOf already erased, have no record.
    if (!r)
        return;
    // The pair has separated only when its last touching fixture pair ends; a count going from 2
    // to 1 changes no state.
    if (--r->touchCount > 0)
        return;
    if (ColliderAlive(r->colliderA) && ColliderAlive(r->colliderB))
    {
        // A changed collider keeps its state so that a following BeginContact can resume the pair.
        // An enter that was never reported becomes kContactEnteredAndExited, so a touch that
        // begins and ends between two reports still sends both messages.
        if (r->state != kContactRemoved && r->state != kContactColliderChanged)
            r->state = r->reported ? kContactExited : kContactEnteredAndExited;
    }
    else
        r->state = kContactRemoved;
}

// Box2D calls this for touching contacts without a sensor, after BeginContact, so trigger records
// keep no geometry. When several fixture pairs touch, the last call's geometry stays in the
// record.
void CollisionListener2D::PreSolve(b2Contact* contact, const b2Manifold* oldManifold)
{
    (void)oldManifold;
    Collider2D* a = ColliderOf(contact->GetFixtureA());
    Collider2D* b = ColliderOf(contact->GetFixtureB());
    ContactRecord2D* r = m_Records.Find(MakeColliderPairKey(a, b));
    // Box2D enables a contact again on each update before calling PreSolve, so a marked contact
    // must be disabled every time.
    if (HasEngineContactMark(contact))
        contact->SetEnabled(false);
    if (!r)
        return;
    r->enabled = contact->IsEnabled();
    if (r->state != kContactEntered && r->state != kContactStaying && r->state != kContactColliderChanged)
        return;
    b2Fixture* fa = contact->GetFixtureA();
    b2Fixture* fb = contact->GetFixtureB();
    b2WorldManifold wm;
    contact->GetWorldManifold(&wm);
    r->pointCount = contact->GetManifold()->pointCount;
    // The record's A is the pair key's first collider; the contact's fixture A may be the other.
    bool swapped = ColliderOf(fa) != r->colliderA;
    // Box2D's normal points from fixture A to fixture B. Flipping it on a swap makes it point from
    // the record's A to its B: (0, 1) becomes (0, -1).
    r->normal = swapped ? Vector2f(-wm.normal.x, -wm.normal.y) : Vector2f(wm.normal.x, wm.normal.y);
    for (int i = 0; i < r->pointCount && i < 2; ++i)
    {
        r->points[i] = Vector2f(wm.points[i].x, wm.points[i].y);
        r->separations[i] = wm.separations[i];
    }
    // Swapped in the same way as the normal, so the relative velocity is also that of the record's
    // B seen from its A.
    b2Body* bodyA = (swapped ? fb : fa)->GetBody();
    b2Body* bodyB = (swapped ? fa : fb)->GetBody();
    b2Vec2 p = wm.points[0];
    auto velocityAt = [&](b2Body* body) {
        b2Vec2 r0 = p - body->GetWorldCenter();
        float w = body->GetAngularVelocity();
        b2Vec2 v = body->GetLinearVelocity();
        // Linear velocity plus the spin's share at the first contact point. With v = (0, 0), w = 2
        // and r0 = (0, 1) the result is (-2, 0).
        return b2Vec2(v.x - w * r0.y, v.y + w * r0.x);
    };
    // Taken before the solver responds to this contact, so it is the approach velocity and not the
    // rebound.
    b2Vec2 rel = velocityAt(bodyB) - velocityAt(bodyA);
    r->relativeVelocity = Vector2f(rel.x, rel.y);
}

void CollisionListener2D::SetContactStateOf(Collider2D* collider, int state)
{
    m_Records.ForEach([&](const ColliderPairKey&, ContactRecord2D& r) {
        // kContactRemoved is final: a later state change must not bring the record back.
        if (r.state != kContactRemoved && Contains(r, collider))
            r.state = state;
        return false;
    });
    // Reports waiting for dispatch are marked and not erased, because ReportContacts may be
    // indexing the array while a receiver calls this.
    for (ContactRecord2D& r : m_Reports)
        if (Contains(r, collider))
            r.state = kContactRemoved;
}

void CollisionListener2D::RemoveContactsOf(Collider2D* collider)
{
    // Erases at once, so no exit is sent from these records and a later EndContact for the pair
    // finds nothing.
    m_Records.ForEach([&](const ColliderPairKey&, ContactRecord2D& r) { return Contains(r, collider); });
    for (ContactRecord2D& r : m_Reports)
        if (Contains(r, collider))
            r.state = kContactRemoved;
}

void CollisionListener2D::Clear()
{
    m_Records.Clear();
    m_Reports.clear();
}

void CollisionListener2D::ReportContacts()
{
    m_Reports.clear();
    // Returning true erases the record. The copies are made first because dispatching inside the
    // walk could let receivers change the map under it.
    m_Records.ForEach([&](const ColliderPairKey&, ContactRecord2D& r) {
        switch (r.state)
        {
        case kContactRemoved:
            return true;
        case kContactExited:
            m_Reports.push_back(r);
            return true;
        case kContactColliderChanged:
            // No BeginContact resumed the pair since the collider changed, so the touch is over.
            r.state = kContactExited;
            m_Reports.push_back(r);
            return true;
        case kContactEnteredAndExited:
            // One record yields two reports, the enter ahead of the exit.
            r.state = kContactEntered;
            m_Reports.push_back(r);
            r.state = kContactExited;
            m_Reports.push_back(r);
            return true;
        case kContactEntered:
            r.reported = 1;
            // Copied while the state is still kContactEntered; the record itself then moves on and
            // counts as staying at the next report.
            m_Reports.push_back(r);
            r.state = kContactStaying;
            return false;
        case kContactStaying:
        {
            r.reported = 1;
            // A side without a body component does not count as awake, so a sleeping body resting
            // on static ground sends no stay messages. The record remains and the messages resume
            // when the body wakes.
            auto awake = [](Rigidbody2D* b) { return b && (!b->GetBody() || b->GetBody()->IsAwake()); };
            if (awake(r.bodyA) || awake(r.bodyB))
                m_Reports.push_back(r);
            return false;
        }
        default:
            return false;
        }
    });

    Physics2DSettings* settings = GetPhysics2DSettings();
    bool changeStops = settings && settings->m_ChangeStopsCallbacks;
    // Sends may change colliders and so the report array's records: index, never hold references.
    for (size_t i = 0; i < m_Reports.size(); ++i)
    {
        // A copy, because a receiver may change the state of m_Reports[i] while the remaining
        // receivers still need the same message.
        const ContactRecord2D snapshot = m_Reports[i];
        const NativeMessage* message;
        if (snapshot.isTrigger)
            message = snapshot.state == kContactEntered ? &kOnTriggerEnter2D : snapshot.state == kContactExited ? &kOnTriggerExit2D
                                                                                                              : &kOnTriggerStay2D;
        else
            message = snapshot.state == kContactEntered ? &kOnCollisionEnter2D
                    : snapshot.state == kContactExited  ? &kOnCollisionExit2D
                                                        : &kOnCollisionStay2D;
        struct Receiver
        {
            Component* who;
            bool sideA;
        };
        // Four is the most there can be: a body and a collider on each side.
        Receiver receivers[4];
        int n = 0;
        if (snapshot.bodyA)
            receivers[n++] = {snapshot.bodyA, true};
        // Messages go to game objects, so a collider on its body's own object is left out to avoid
        // sending twice. A collider on a child object is added, and both objects are told.
        if (snapshot.colliderA && !(snapshot.bodyA && snapshot.bodyA->GetGameObjectPtr() == snapshot.colliderA->GetGameObjectPtr()))
            receivers[n++] = {snapshot.colliderA, true};
        if (snapshot.bodyB)
            receivers[n++] = {snapshot.bodyB, false};
        if (snapshot.colliderB && !(snapshot.bodyB && snapshot.bodyB->GetGameObjectPtr() == snapshot.colliderB->GetGameObjectPtr()))
            receivers[n++] = {snapshot.colliderB, false};
        for (int k = 0; k < n; ++k)
        {
            // Reads the live report and not the snapshot, to notice a change made by an earlier
            // receiver of this same contact. The first receiver is not subject to this check.
            if (k > 0 && changeStops &&
                (m_Reports[i].state == kContactRemoved || m_Reports[i].state == kContactColliderChanged))
                break;
            Component* who = receivers[k].who;
            if (!who->GetGameObjectPtr())
                continue;
            MessageData data;
            // A trigger message carries the other side's collider: receivers on side A get
            // colliderB.
            if (snapshot.isTrigger)
                data = MessageData::ForObject(receivers[k].sideA ? snapshot.colliderB : snapshot.colliderA, Collider2D::kClassID);
            else
            {
                // Both sides share one report, so the side is set again for each receiver before
                // the report is handed on.
                m_Reports[i].receiverIsA = receivers[k].sideA;
                data.kind = kMessageCollision2D;
                // Points into m_Reports, so it holds only until the array is cleared at the end.
                data.pointerValue = &m_Reports[i];
                // Scripts receive the side's managed record; native receivers read the report.
                if (WantsManagedCollision(who->GetGameObject(), kSupportsCollision2D))
                    data.managedObject = CreateManagedCollision2D(m_Reports[i]);
            }
            who->GetGameObject().DispatchMessage(*message, data);
        }
    }
    // The array keeps its storage for the next step: given back, it grew again from nothing
    // (a dozen reallocations a step with a thousand touching pairs).
    m_Reports.clear();
}

bool ContactFilter2D::ShouldCollide(b2Fixture* fa, b2Fixture* fb)
{
    // Two bodies of which neither is dynamic get past this test only when at least one fixture is
    // a sensor.
    if (fa->GetBody()->GetType() != b2_dynamicBody && fb->GetBody()->GetType() != b2_dynamicBody && !fa->IsSensor() &&
        !fb->IsSensor())
        return false;
    Collider2D* a = ColliderOf(fa);
    Collider2D* b = ColliderOf(fb);
    if (!a || !b || !a->GetEnabled() || !b->GetEnabled())
        return false;
    // No effector component exists here: layers decide.
    Physics2DSettings* settings = GetPhysics2DSettings();
    // The mask keeps both layer indices within 0 to 31. Without settings no layer pair is ignored.
    if (settings && settings->GetIgnoreLayerCollision((int)(a->GetGameObject().GetLayer() & 31), (int)(b->GetGameObject().GetLayer() & 31)))
        return false;
    Physics2DManager* manager = GetPhysics2DManager();
    return !(manager && manager->IsIgnoredPair(a, b));
}
