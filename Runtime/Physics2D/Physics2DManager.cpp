// [SECTION] Box2D hooks (allocation, logging)
// [SECTION] World and module lifecycle
// [SECTION] Physics2DManager: fixed step, write-back, interpolation
#include "Runtime/Physics2D/Physics2DManager.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/PhysicsTime.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Joint2D.h"
#include "Runtime/Physics2D/Physics2DQueries.h"
#include "Runtime/Physics2D/Physics2DScripting.h"
#include "Runtime/Physics2D/Physics2DSettings.h"

// [SECTION] Box2D hooks (allocation, logging)
namespace
{
// A zero or negative size becomes one byte, so a negative value is never cast to a huge size_t.
void* Box2DAlloc(int32 size) { return MemAlloc((size_t)(size > 0 ? size : 1), 16, kMemPhysics2D, 0, __FILE__, __LINE__); }
void Box2DFree(void* p)
{
    if (p)
        MemFree(p, kMemPhysics2D);
}
void Box2DLog(const char* format, va_list args) { vprintf(format, args); }

// Box2D destroys the joints of a body it destroys; their components must forget them.
class DestructionListener2D final : public b2DestructionListener
{
public:
    // The joint is freed soon after this returns, so the component's pointer has to go now. Box2D
    // does not call this for an explicit DestroyJoint, and a joint with null user data has no
    // component to tell.
    void SayGoodbye(b2Joint* joint) override
    {
        if (auto* component = reinterpret_cast<Joint2D*>(joint->GetUserData().pointer))
            component->ForgetJoint();
    }
    void SayGoodbye(b2Fixture*) override {}
};

// State of the one live world. The manager is borrowed from g_Service, while the world, ground
// body, listener and filter are created and freed by the functions below. ResetWorldIfEmpty
// replaces the world and ground and keeps the rest.
struct Physics2DWorldState
{
    Physics2DManager* manager = nullptr;
    b2World* world = nullptr;
    b2Body* ground = nullptr;
    CollisionListener2D* listener = nullptr;
    ContactFilter2D* filter = nullptr;
    DestructionListener2D destruction;
};
Physics2DWorldState g_World;
IPhysics2D* g_Service = nullptr;

void CreateWorld(const Vector2f& gravity)
{
    g_World.world = new b2World(b2Vec2(gravity.x, gravity.y));
    g_World.world->SetContactListener(g_World.listener);
    g_World.world->SetContactFilter(g_World.filter);
    g_World.world->SetDestructionListener(&g_World.destruction);
    // A default b2BodyDef gives a static body at the origin with null user data, which is how
    // DestroyWorld passes over the ground when it looks for Rigidbody2D components.
    b2BodyDef def;
    g_World.ground = g_World.world->CreateBody(&def);
}

void DestroyWorld()
{
    if (!g_World.world)
        return;
    // Components still holding Box2D objects of this world forget them: deleting the world
    // frees them all without callbacks.
    for (b2Joint* j = g_World.world->GetJointList(); j; j = j->GetNext())
        if (auto* component = reinterpret_cast<Joint2D*>(j->GetUserData().pointer))
            component->ForgetJoint();
    // GetNext() is read after the Forget calls, so they must leave Box2D's lists intact.
    // ForgetFixtures may run more than once for a collider made of several fixtures and has to
    // tolerate that.
    for (b2Body* b = g_World.world->GetBodyList(); b; b = b->GetNext())
    {
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext())
            if (auto* collider = reinterpret_cast<Collider2D*>(f->GetUserData().pointer))
                collider->ForgetFixtures();
        if (auto* component = reinterpret_cast<Rigidbody2D*>(b->GetUserData().pointer))
            component->ForgetBody();
    }
    // Destroying a body can still report ended contacts to the contact listener, so the listener
    // must be alive at this point.
    g_World.world->DestroyBody(g_World.ground);
    delete g_World.world;
    g_World.world = nullptr;
    g_World.ground = nullptr;
}

void FixedUpdateHook()
{
    if (g_World.manager && g_World.world)
        g_World.manager->FixedUpdate();
}
void DynamicUpdateHook()
{
    if (g_World.manager && g_World.world)
        g_World.manager->DynamicUpdate();
}
}

IPhysics2D* GetIPhysics2D() { return g_Service; }
void SetIPhysics2D(IPhysics2D* service) { g_Service = service; }
b2World* GetPhysics2DWorld() { return g_World.world; }
b2Body* GetGroundBody() { return g_World.ground; }
CollisionListener2D* GetCollisionListener2D() { return g_World.listener; }
Physics2DManager* GetPhysics2DManager() { return g_World.world ? g_World.manager : nullptr; }

Physics2DPlayerLoopHooks& GetPhysics2DPlayerLoopHooks()
{
    static Physics2DPlayerLoopHooks s;
    return s;
}

// [SECTION] World and module lifecycle

void CreatePhysics2DModule()
{
    if (g_Service)
        return;
    // The hooks go in before anything here creates a Box2D object, so a block from Box2DAlloc is
    // also released through Box2DFree.
    b2_allocHook = &Box2DAlloc;
    b2_freeHook = &Box2DFree;
    b2_logHook = &Box2DLog;
    SetIPhysics2D(new Physics2DManager());
}

void DestroyPhysics2DModule()
{
    delete g_Service;
    SetIPhysics2D(nullptr);
}

void CreatePhysics2DWorld()
{
    if (g_World.world)
        return;
    // The order matters: CreateWorld installs the listener and filter, and the player loop gets
    // its hooks last, once there is a world to step. The static_cast is unchecked and relies on
    // the registered service being a Physics2DManager.
    g_World.listener = new CollisionListener2D();
    g_World.filter = new ContactFilter2D();
    g_World.manager = static_cast<Physics2DManager*>(GetIPhysics2D());
    CreateWorld(Vector2f(0, -9.81f));
    GetPhysics2DPlayerLoopHooks().fixedUpdate = &FixedUpdateHook;
    GetPhysics2DPlayerLoopHooks().dynamicUpdate = &DynamicUpdateHook;
}

void DestroyPhysics2DWorld()
{
    // The world goes first because it still holds pointers to the listener and filter and may call
    // the listener while the ground body is destroyed.
    DestroyWorld();
    g_World.manager = nullptr;
    delete g_World.listener;
    delete g_World.filter;
    g_World.listener = nullptr;
    g_World.filter = nullptr;
    GetPhysics2DPlayerLoopHooks() = Physics2DPlayerLoopHooks();
}

// Swaps in a fresh world with the current gravity setting, provided that nothing lives in the old
// one. The ground counts as one body, so a count of 2 means another body exists and the world
// stays; fixtures or joints on the ground keep it too.
void ResetWorldIfEmpty()
{
    b2World* w = g_World.world;
    if (!w || w->GetBodyCount() > 1 || w->GetJointCount() != 0 || g_World.ground->GetFixtureList() ||
        g_World.ground->GetJointList())
        return;
    DestroyWorld();
    Physics2DSettings* settings = GetPhysics2DSettings();
    CreateWorld(settings ? settings->m_Gravity : Vector2f(0, -9.81f));
}

// [SECTION] Physics2DManager: fixed step, write-back, interpolation

Physics2DManager::Physics2DManager() : m_ColliderClassIDs(kMemPhysics)
{
    ClassRegistry::FindAllDerivedClasses(Collider2D::kClassID, m_ColliderClassIDs, true);
}
Physics2DManager::~Physics2DManager() = default;

namespace
{
void SetTransformChangedBit(int classID, bool on)
{
    MessageHandler* handler = MessageHandler::Get();
    if (handler && handler->IsFinalized())
        handler->SetHandlerEnabled(classID, kOnTransformChanged.id, on);
}
}

void Physics2DManager::SetTransformHandling(bool on)
{
    for (int classID : m_ColliderClassIDs)
        SetTransformChangedBit(classID, on);
    m_TransformHandling = on;
}

void Physics2DManager::AddStepParticipant(Physics2DStepParticipant* participant)
{
    if (participant && std::find(m_StepParticipants.begin(), m_StepParticipants.end(), participant) == m_StepParticipants.end())
        m_StepParticipants.push_back(participant);
}

void Physics2DManager::RemoveStepParticipant(Physics2DStepParticipant* participant)
{
    m_StepParticipants.erase(std::remove(m_StepParticipants.begin(), m_StepParticipants.end(), participant), m_StepParticipants.end());
}

bool Physics2DManager::IsIgnoredPair(Collider2D* a, Collider2D* b)
{
    if (a == b || !a || !b)
        return false;
    return m_IgnoredPairs.Find(MakeColliderPairKey(a, b)) != nullptr;
}

void Physics2DManager::IgnorePair(Collider2D* a, Collider2D* b, bool ignore)
{
    if (a == b || !a || !b)
        return;
    // The map is used as a set: a key that is present means ignored, and IsIgnoredPair does not
    // read the stored 1.
    if (ignore)
        m_IgnoredPairs.FindOrInsert(MakeColliderPairKey(a, b)) = 1;
    else
        m_IgnoredPairs.Erase(MakeColliderPairKey(a, b));
}

void Physics2DManager::RemoveIgnoredPairsOf(Collider2D* collider)
{
    m_IgnoredPairs.ForEach([&](const ColliderPairKey& k, uint8_t&) { return k.first == collider || k.second == collider; });
}

void Physics2DManager::AddBody(Rigidbody2D* body)
{
    // Out-of-range buckets are clamped: -2 goes to bucket 0 and 70 to bucket 63. FixedUpdate
    // writes lower buckets back first.
    int b = std::clamp(body->bucket, 0, 63);
    m_Buckets[b].push_back(body);
    m_BucketsDirty = true;
}

void Physics2DManager::RemoveBody(Rigidbody2D* body)
{
    // All buckets are searched, because body->bucket may have changed since AddBody put the
    // pointer in.
    for (auto& bucket : m_Buckets)
        bucket.erase(std::remove(bucket.begin(), bucket.end(), body), bucket.end());
    m_Interpolated.erase(std::remove(m_Interpolated.begin(), m_Interpolated.end(), body), m_Interpolated.end());
    body->inInterpolationList = false;
    m_BucketsDirty = true;
}

void Physics2DManager::AddJoint(Joint2D* joint)
{
    if (std::find(m_Joints.begin(), m_Joints.end(), joint) == m_Joints.end())
        m_Joints.push_back(joint);
}

void Physics2DManager::RemoveJoint(Joint2D* joint) { m_Joints.erase(std::remove(m_Joints.begin(), m_Joints.end(), joint), m_Joints.end()); }

void Physics2DManager::CreateMissingJoints()
{
    std::vector<Joint2D*> joints = m_Joints;
    for (Joint2D* joint : joints)
        if (!joint->GetJoint() && joint->ShouldExist())
            joint->CreateJoint();
}

void Physics2DManager::BreakJoints(float dt)
{
    // Handlers may add, remove or destroy joints: walk a copy by instance id.
    std::vector<InstanceID> ids;
    ids.reserve(m_Joints.size());
    for (Joint2D* joint : m_Joints)
        ids.push_back(joint->GetInstanceID());
    for (InstanceID id : ids)
    {
        Joint2D* joint = FindObjectOfType<Joint2D>(id);
        if (!joint || !joint->GetJoint())
            continue;
        float force = 0, torque = 0;
        if (dt >= 1e-4f)
            joint->GetReaction(1.0f / dt, force, torque);
        float breakForce = joint->GetBreakForce(), breakTorque = joint->GetBreakTorque();
        // An infinite limit means unbreakable. Otherwise the comparison is strict: with a break
        // force of 100, a reaction of 100 holds and 100.5 breaks. Either limit is enough by
        // itself.
        bool breaks = (breakForce != INFINITY && breakForce < force) || (breakTorque != INFINITY && breakTorque < torque);
        if (!breaks)
            continue;
        // Immediate destruction is forbidden while handlers run; the former value is put back
        // afterwards, so a ban set by the caller survives.
        bool wasForbidden = IsDestroyImmediateForbidden();
        SetDestroyImmediateForbidden(true);
        MessageData data = MessageData::ForObject(joint, Joint2D::kClassID);
        joint->GetGameObject().DispatchMessage(kOnJointBreak2D, data);
        SetDestroyImmediateForbidden(wasForbidden);
        // The handler may have destroyed it already.
        joint = FindObjectOfType<Joint2D>(id);
        if (!joint || !joint->GetGameObjectPtr())
            continue;
        // The engine's own destroy path, so component dependencies and destroy rules apply.
        SetDestroyImmediateForbidden(false);
        DestroyObjectImmediate(joint);
        SetDestroyImmediateForbidden(wasForbidden);
    }
}

// One fixed step in a strict order: participants act, previous poses are saved, Box2D steps, poses
// go to the transforms, joints break, contacts are reported. Joint and contact handlers therefore
// run after the new poses have been written.
void Physics2DManager::FixedUpdate()
{
    b2World* world = GetPhysics2DWorld();
    Physics2DSettings* settings = GetPhysics2DSettings();
    if (!world)
        return;
    float dt = GetPhysicsTime().GetFixedDeltaTime();
    // A participant may remove itself (or another) from the list while it runs.
    std::vector<Physics2DStepParticipant*> participants = m_StepParticipants;
    // The live list is checked again before each call, so a participant removed by an earlier
    // PreStep is not touched; one added during the loop waits for the next step.
    for (Physics2DStepParticipant* participant : participants)
        if (std::find(m_StepParticipants.begin(), m_StepParticipants.end(), participant) != m_StepParticipants.end() &&
            participant->m_StepEnabled)
            participant->PreStep(dt);
    // Pre-step: the current pose becomes the previous one.
    for (Rigidbody2D* body : m_Interpolated)
        if (body->GetBody() && body->GetBody()->IsEnabled())
        {
            // A body enters m_Interpolated during a write-back, so its first previous pose is
            // saved at the start of the following step. Switching interpolation to 0 clears
            // hasPrevious here, and InterpolateBodies then leaves the body alone.
            body->record.hasPrevious = body->interpolation != 0;
            if (body->record.hasPrevious)
            {
                body->record.previousPosition = body->record.currentPosition;
                body->record.previousRotation = body->record.currentRotation;
            }
        }
    world->Step(dt, settings ? settings->m_VelocityIterations : 8, settings ? settings->m_PositionIterations : 3);

    // The writes below come from the simulation, so colliders must not react as if somebody had
    // moved the objects. Handling is on again before BreakJoints, whose handlers may move
    // transforms themselves.
    SetTransformHandling(false);
    // A dirty flag means bodies were added, removed or marked, so the list is emptied and
    // WriteBackBodyPose fills it again. That method tests the flag, which therefore stays set
    // until the buckets have been walked.
    if (m_BucketsDirty)
    {
        for (Rigidbody2D* body : m_Interpolated)
            body->inInterpolationList = false;
        m_Interpolated.clear();
    }
    // A message handler may add or remove bodies: each bucket is walked over a copy. The copy's
    // storage is taken from the manager and given back, so a step allocates nothing for it (a
    // nested step would find it taken and use its own).
    std::vector<Rigidbody2D*> bodies;
    bodies.swap(m_WriteBackScratch);
    for (auto& bucket : m_Buckets)
    {
        if (bucket.empty())
            continue;
        bodies.assign(bucket.begin(), bucket.end());
        for (Rigidbody2D* body : bodies)
            if (body->GetBody() && body->GetBody()->IsEnabled())
                WriteBackBodyPose(*body);
    }
    bodies.clear();
    m_WriteBackScratch.swap(bodies);
    m_BucketsDirty = false;
    SetTransformHandling(true);
    BreakJoints(dt);
    bool wasForbidden = IsDestroyImmediateForbidden();
    SetDestroyImmediateForbidden(true);
    if (g_World.listener)
        g_World.listener->ReportContacts();
    SetDestroyImmediateForbidden(wasForbidden);
}

void Physics2DManager::WriteBackBodyPose(Rigidbody2D& component)
{
    b2Body* body = component.GetBody();
    // This runs after Step, so a pending velocity handed over here first moves the body in the
    // next step. Static bodies take no velocity but still get the damping.
    if (component.m_VelocityDirty)
    {
        component.m_VelocityDirty = false;
        if (body->GetType() != b2_staticBody)
        {
            if (component.m_PendingVelocity.x != 0 || component.m_PendingVelocity.y != 0)
                body->SetAwake(true);
            body->SetLinearVelocity(b2Vec2(component.m_PendingVelocity.x, component.m_PendingVelocity.y));
        }
        body->SetLinearDamping(component.linearDamping);
    }
    if (component.m_AngularVelocityDirty)
    {
        component.m_AngularVelocityDirty = false;
        if (body->GetType() != b2_staticBody && !body->IsFixedRotation())
        {
            if (component.m_PendingAngularVelocity != 0)
                body->SetAwake(true);
            body->SetAngularVelocity(component.m_PendingAngularVelocity);
        }
        body->SetAngularDamping(component.angularDamping);
    }
    // Coming before the sleep test, this lists sleeping bodies as well. Insertion at the front
    // reverses the order: bodies written back as A, B, C are interpolated as C, B, A.
    if (m_BucketsDirty && component.interpolation != 0)
    {
        m_Interpolated.insert(m_Interpolated.begin(), &component);
        component.inInterpolationList = true;
    }
    if (!body->IsAwake())
        return;
    b2Vec2 p = body->GetPosition();
    float angle = body->GetAngle();
    // A NaN or infinite pose must not reach the transform. The body goes back to the origin with
    // angle 0, and its velocities are zeroed, since a broken velocity would spoil the pose again
    // in the next step.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(angle))
    {
        body->SetTransform(b2Vec2(0, 0), 0);
        if (body->GetType() != b2_staticBody)
        {
            body->SetLinearVelocity(b2Vec2(0, 0));
            if (!body->IsFixedRotation())
                body->SetAngularVelocity(0);
        }
        p = body->GetPosition();
        angle = 0;
        // Joints on the body start again from the reset pose.
        std::vector<Joint2D*> joints;
        // The joints are collected first because releasing one changes the edge list being walked.
        for (b2JointEdge* e = body->GetJointList(); e; e = e->next)
            if (auto* joint = reinterpret_cast<Joint2D*>(e->joint->GetUserData().pointer))
                joints.push_back(joint);
        for (Joint2D* joint : joints)
        {
            joint->ReleaseJoint();
            if (joint->ShouldExist())
                joint->CreateJoint();
        }
    }
    Transform& t = *component.GetGameObject().GetTransformPtr();
    Vector3f position(p.x, p.y, t.GetPosition().z);
    Quaternionf current = t.GetRotation();
    // The angle about z of the world rotation: the two entries of its matrix that it needs, in
    // the matrix's own arithmetic, without building the matrix.
    float currentAngle = std::atan2(2.0f * (current.x * current.y + current.w * current.z),
                                    1.0f - 2.0f * (current.y * current.y + current.z * current.z));
    // Only the difference about world z is applied, so a tilt about x or y is kept. Box2D's angle
    // is not wrapped: 7.0 against a current 0.7 gives a turn of 6.3, which is one full circle plus
    // about 0.017 and still yields the right rotation.
    Quaternionf turn = AxisAngleToQuaternion(Vector3f(0, 0, 1), angle - currentAngle);
    Quaternionf rotation = NormalizeSafe(turn * current);
    component.record.writingTransform = true;
    t.SetPositionAndRotation(position, rotation);
    component.record.writingTransform = false;
    component.record.currentPosition = position;
    component.record.currentRotation = rotation;
}

void Physics2DManager::DynamicUpdate()
{
    if (m_Interpolated.empty())
        return;
    // The Rigidbody2D bit is cleared here along with the collider bits: these poses lie between
    // simulation states and must not be taken for moves of the body.
    SetTransformHandling(false);
    SetTransformChangedBit(Rigidbody2D::kClassID, false);
    InterpolateBodies();
    SetTransformChangedBit(Rigidbody2D::kClassID, true);
    SetTransformHandling(true);
}

void Physics2DManager::InterpolateBodies()
{
    PhysicsTimeSource& time = GetPhysicsTime();
    // Time since the last fixed step, and its share of a step capped at 1. With a step of 0.02 and
    // 0.005 elapsed, f is 0.25. A step of 0 gives 1 without dividing.
    float elapsed = (float)time.GetCurTime() - (float)time.GetFixedTime();
    float fixed = time.GetFixedDeltaTime();
    float f = fixed > 0 ? std::min(elapsed / fixed, 1.0f) : 1.0f;
    for (Rigidbody2D* component : m_Interpolated)
    {
        b2Body* body = component->GetBody();
        if (!body || !body->IsEnabled() || !body->IsAwake() || !component->record.hasPrevious || component->interpolation == 0)
            continue;
        InterpolationRecord2D& r = component->record;
        Transform& t = *component->GetGameObject().GetTransformPtr();
        Vector3f position;
        Quaternionf rotation;
        // Mode 2 extrapolates from the current pose: at 4 units per second and 0.005 elapsed, the
        // body is placed 0.02 ahead. A velocity still waiting for the write-back wins over
        // Box2D's, so a change shows before the next step.
        if (component->interpolation == 2)
        {
            b2Vec2 v = body->GetLinearVelocity();
            Vector2f velocity = component->m_VelocityDirty ? component->m_PendingVelocity : Vector2f(v.x, v.y);
            float w = component->m_AngularVelocityDirty ? component->m_PendingAngularVelocity : body->GetAngularVelocity();
            position = r.currentPosition + Vector3f(velocity.x, velocity.y, 0) * elapsed;
            rotation = r.currentRotation;
            if (std::fabs(w) > 1e-5f)
                rotation = NormalizeSafe(AxisAngleToQuaternion(Vector3f(0, 0, 1), elapsed * w) * rotation);
        }
        else
        {
            // The other non-zero modes blend the last two poses. With s = 0.25, previous x = 1 and
            // current x = 3, the result is 3 * 0.25 + 1 * 0.75 = 1.5. A negative share is held at
            // the previous pose.
            float s = f < 0 ? 0 : f;
            position = r.currentPosition * s + r.previousPosition * (1 - s);
            rotation = Slerp(r.previousRotation, r.currentRotation, s);
        }
        position.z = t.GetPosition().z;
        r.writingTransform = true;
        t.SetPositionAndRotation(position, rotation);
        r.writingTransform = false;
    }
}

void* Physics2DManager::CreateCollision2DObject(const ContactRecord2D& record) { return CreateManagedCollision2D(record); }

bool Physics2DManager::GetRayIntersection(const Vector3f& origin, const Vector3f& direction, uint32_t layerMask,
                                          RaycastHit2DRecord& hit, float distance)
{
    std::vector<RaycastHit2DRecord> hits;
    if (GetRayIntersectionAll2D(origin, direction, layerMask, hits, distance) == 0)
        return false;
    // The list is sorted by depth along the ray, so its first entry is the nearest. On a miss
    // `hit` is left untouched.
    hit = hits[0];
    return true;
}

Zavel::GameObject* Physics2DManager::GetHitGameObject(const RaycastHit2DRecord& hit)
{
    if (!hit.collider)
        return nullptr;
    if (Rigidbody2D* body = hit.collider->GetAttachedBody(false))
        return body->GetGameObjectPtr();
    return hit.collider->GetGameObjectPtr();
}

int Physics2DManager::CastParticleSegments(const std::vector<ParticleSegment2D>& segments, std::vector<ParticleCollision2D>& out,
                                           uint32_t layerMask, int limit)
{
    // Records are appended to `out`, which is not cleared, and the limit counts those of this
    // call. A segment that hits nothing adds no record, so firstWord, not the index, ties a record
    // to its segment.
    int written = 0;
    for (const ParticleSegment2D& s : segments)
    {
        if (written >= limit)
            break;
        Vector2f start(s.start.x, s.start.y);
        Vector2f delta(s.end.x - s.start.x, s.end.y - s.start.y);
        float length = std::sqrt(delta.x * delta.x + delta.y * delta.y);
        RaycastHit2DRecord hit;
        // The depth range is unlimited, so the segment's z plays no part in the test. CircleCast2D
        // returns 0 for a radius of 1e-4 or less, so such particles never collide.
        if (CircleCast2D(start, delta, layerMask, &hit, 1, s.radius, length, -INFINITY, INFINITY) == 0)
            continue;
        ParticleCollision2D r;
        r.firstWord = s.firstWord;
        // The circle's centre at contact, pushed out along the normal by Box2D's polygon skin.
        // With a centroid of (2, 1), a normal of (0, 1) and the usual 0.01, the position is (2,
        // 1.01).
        r.position = Vector3f(hit.centroid.x, hit.centroid.y, s.end.z) + Vector3f(hit.normal.x, hit.normal.y, 0) * b2_polygonRadius;
        r.normal = Vector3f(hit.normal.x, hit.normal.y, 0);
        r.colliderInstanceID = hit.collider->GetInstanceID();
        Rigidbody2D* body = hit.collider->GetAttachedBody(false);
        r.bodyInstanceID = body ? body->GetInstanceID() : hit.collider->GetInstanceID();
        out.push_back(r);
        ++written;
    }
    return written;
}
