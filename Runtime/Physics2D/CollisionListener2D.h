// The engine's Box2D contact listener and contact filter. One record per pair of touching
// colliders, kept in a ColliderPairMap whose bucket order is the order of the reports.
// Internal to the 2D physics (includes Box2D).
#pragma once

#include <box2d/box2d.h>

#include <vector>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Physics2D/ColliderPairMap.h"

class Rigidbody2D;
class Collider2D;

enum ContactState2D
{
    kContactRemoved = 0,
    kContactEntered = 1,
    kContactExited = 2,
    kContactEnteredAndExited = 3,
    kContactStaying = 4,
    kContactColliderChanged = 5,
};

// The data of message kind 100007.
struct ContactRecord2D
{
    Rigidbody2D* bodyA = nullptr;
    Rigidbody2D* bodyB = nullptr;
    Collider2D* colliderA = nullptr;
    Collider2D* colliderB = nullptr;
    int32_t pointCount = 0;
    int32_t touchCount = 0;
    Vector2f normal;
    Vector2f points[2];
    float separations[2] = {0, 0};
    Vector2f relativeVelocity;
    int32_t state = kContactRemoved;
    uint8_t receiverIsA = 0;
    uint8_t isTrigger = 0;
    uint8_t reported = 0;
    uint8_t enabled = 0;
};

class CollisionListener2D final : public b2ContactListener
{
public:
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
    void PostSolve(b2Contact*, const b2ContactImpulse*) override {}

    void ReportContacts();
    void SetContactStateOf(Collider2D* collider, int state);
    void RemoveContactsOf(Collider2D* collider);
    void Clear();

    ColliderPairMap<ContactRecord2D>& GetRecords() { return m_Records; }

private:
    ColliderPairMap<ContactRecord2D> m_Records;
    std::vector<ContactRecord2D> m_Reports;
};

class ContactFilter2D final : public b2ContactFilter
{
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};

// The engine's mark on a Box2D contact (contact flag 0x40, a bit Box2D leaves unused): a marked
// contact is disabled before each solve, wakes nothing when a collider is rebuilt, and loses
// the mark when it ends.
const uint32_t kEngineContactMark = 0x40;
bool HasEngineContactMark(const b2Contact* contact);
void SetEngineContactMark(b2Contact* contact, bool marked);
