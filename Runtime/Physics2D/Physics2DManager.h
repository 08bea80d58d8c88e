// The 2D physics module: the one Box2D world of the process with its static ground body,
// contact filter and listener, and Physics2DManager (the IPhysics2D service) that steps it once
// per fixed step, writes body poses back, interpolates them per frame and breaks joints.
// Main thread only. Box2D's headers stay out of this header.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Physics2D/ColliderPairMap.h"

class b2World;
class b2Body;
class Rigidbody2D;
class Collider2D;
class Joint2D;
class CollisionListener2D;
struct ContactRecord2D;
struct RaycastHit2DRecord;
namespace Zavel { class GameObject; }

// A particle's cast for CastParticleSegments.
struct ParticleSegment2D
{
    uint32_t firstWord;
    Vector3f start;
    Vector3f end;
    float radius;
};

struct ParticleCollision2D
{
    uint32_t firstWord;
    Vector3f position;
    Vector3f normal;
    int32_t colliderInstanceID;
    int32_t bodyInstanceID;
};

// A component that acts on the world before every step (an effector, say); it is called only
// while its flag byte is set. No such component is registered by this module.
class Physics2DStepParticipant
{
public:
    virtual void PreStep(float dt) = 0;
    uint8_t m_StepEnabled = 1;

protected:
    ~Physics2DStepParticipant() = default;
};

class IPhysics2D
{
public:
    virtual ~IPhysics2D() = default;
    virtual void FixedUpdate() = 0;
    virtual void DynamicUpdate() = 0;
    // The managed Collision2D the receiving side sees (null without the managed classes).
    virtual void* CreateCollision2DObject(const ContactRecord2D& record) = 0;
    virtual bool GetRayIntersection(const Vector3f& origin, const Vector3f& direction, uint32_t layerMask,
                                    RaycastHit2DRecord& hit, float distance) = 0;
    virtual Zavel::GameObject* GetHitGameObject(const RaycastHit2DRecord& hit) = 0;
    // At most `limit` records (the limit counts records, not their last index).
    virtual int CastParticleSegments(const std::vector<ParticleSegment2D>& segments, std::vector<ParticleCollision2D>& out,
                                     uint32_t layerMask, int limit) = 0;
};

IPhysics2D* GetIPhysics2D();
void SetIPhysics2D(IPhysics2D* service);

class Physics2DManager final : public IPhysics2D
{
public:
    Physics2DManager();
    ~Physics2DManager() override;

    void FixedUpdate() override;
    void DynamicUpdate() override;
    void* CreateCollision2DObject(const ContactRecord2D& record) override;
    bool GetRayIntersection(const Vector3f& origin, const Vector3f& direction, uint32_t layerMask, RaycastHit2DRecord& hit,
                            float distance) override;
    Zavel::GameObject* GetHitGameObject(const RaycastHit2DRecord& hit) override;
    int CastParticleSegments(const std::vector<ParticleSegment2D>& segments, std::vector<ParticleCollision2D>& out,
                             uint32_t layerMask, int limit) override;

    bool IsTransformHandlingOn() const { return m_TransformHandling; }
    // Off while the manager moves transforms itself: the colliders' "OnTransformChanged" bits
    // are cleared so that dispatch skips them, and the byte tells everything else.
    void SetTransformHandling(bool on);
    const dynamic_array<int>& GetColliderClassIDs() const { return m_ColliderClassIDs; }
    void AddStepParticipant(Physics2DStepParticipant* participant);
    void RemoveStepParticipant(Physics2DStepParticipant* participant);
    bool IsIgnoredPair(Collider2D* a, Collider2D* b);
    void IgnorePair(Collider2D* a, Collider2D* b, bool ignore);
    void RemoveIgnoredPairsOf(Collider2D* collider);

    void AddBody(Rigidbody2D* body);
    void RemoveBody(Rigidbody2D* body);
    const std::vector<Rigidbody2D*>& GetInterpolatedBodies() const { return m_Interpolated; }
    void MarkBucketsDirty() { m_BucketsDirty = true; }

    // Joints that can break; a joint waiting for a body is made when the body appears.
    void AddJoint(Joint2D* joint);
    void RemoveJoint(Joint2D* joint);
    void CreateMissingJoints();
    // Breaks every joint whose reaction at 1/dt exceeds its limits (after the write-back).
    void BreakJoints(float dt);

private:
    void WriteBackBodyPose(Rigidbody2D& body);
    void InterpolateBodies();

    ColliderPairMap<uint8_t> m_IgnoredPairs;
    std::vector<Rigidbody2D*> m_Buckets[64];
    std::vector<Rigidbody2D*> m_WriteBackScratch; // the write-back's copy of a bucket, kept between steps
    std::vector<Rigidbody2D*> m_Interpolated;
    std::vector<Joint2D*> m_Joints;
    std::vector<Physics2DStepParticipant*> m_StepParticipants;
    dynamic_array<int> m_ColliderClassIDs;
    bool m_TransformHandling = true;
    bool m_BucketsDirty = true;
};

// Module lifecycle: the manager is created first (CreatePhysics2DModule), the world by the
// settings' class initialisation (CreatePhysics2DWorld).
void CreatePhysics2DModule();
void DestroyPhysics2DModule();
void CreatePhysics2DWorld();
void DestroyPhysics2DWorld();
void ResetWorldIfEmpty();
b2World* GetPhysics2DWorld();
b2Body* GetGroundBody();
CollisionListener2D* GetCollisionListener2D();
Physics2DManager* GetPhysics2DManager();

// The hooks the player loop calls (null until the world exists).
struct Physics2DPlayerLoopHooks
{
    void (*fixedUpdate)() = nullptr;
    void (*dynamicUpdate)() = nullptr;
};
Physics2DPlayerLoopHooks& GetPhysics2DPlayerLoopHooks();

// Registration of the 2D classes (settings, bodies, colliders, joints) with the class registry.
void QueuePhysics2DClassRegistrations();
// The module's entries in the engine's global start-up and shutdown lists.
void RegisterPhysics2DModule();
