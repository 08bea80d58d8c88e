// The kit over Bullet. One btRigidBody per actor with a btCompoundShape holding the actor's
// shapes (static actors are bodies of mass 0). The filter shader and the shape flags are applied
// per shape pair in the dispatcher's near callback, after narrow phase and before solving:
// suppressed and trigger pairs lose their contact points there, and touching pairs are recorded.
// After the step the touch sets of two consecutive steps give the found/persists/lost reports,
// which wait in the scene until FetchResults hands them to the event callback.
//
// Threads: Simulate hands the Bullet step to the CPU dispatcher as one task, which shares its
// narrow phase with helper tasks (ParallelDispatcher); nothing of the scene may be touched until
// FetchResults returns.
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcherMt.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/PhysicsKit/BlockPool.h"
#include "Platform/PhysicsKit/BulletHeightField.h"
#include "Platform/PhysicsKit/KitMath.h"

namespace PhysicsKit
{
namespace
{
// Bullet's allocation hook is process-wide and blocks outlive a kit, so the allocator given to
// the first kit serves every later one.
AllocatorCallback* g_Allocator = nullptr;
// Each CreateBulletPhysics call replaces this, unlike the allocator, so errors go to the callback
// given last. It may be null, and Report then drops the message.
ErrorCallback* g_Errors = nullptr;

// Bullet gets this hook only after g_Allocator has been set, so the pointer is used without a
// test. The file and line handed on are those of this function, so every Bullet block is booked
// under one place.
void* BulletAlloc(size_t size) { return g_Allocator->Allocate(size, "Bullet", __FILE__, __LINE__); }
void BulletFree(void* p) { g_Allocator->Deallocate(p); }

// The caller passes its own __LINE__, so a report points at the check that failed and not at this
// helper.
void Report(int code, const char* message, int line)
{
    if (g_Errors)
        g_Errors->ReportError(code, message, __FILE__, line);
}

// The conversions between the kit's types and Bullet's. The casts on the way back narrow
// explicitly, because btScalar is double in a double-precision Bullet build while the kit's
// vectors hold floats.
btVector3 ToBt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
Vec3 FromBt(const btVector3& v) { return {(float)v.x(), (float)v.y(), (float)v.z()}; }
btQuaternion ToBt(Quat q) { return btQuaternion(q.x, q.y, q.z, q.w); }
Quat FromBt(const btQuaternion& q) { return {(float)q.x(), (float)q.y(), (float)q.z(), (float)q.w()}; }
btTransform ToBt(const Pose& p) { return btTransform(ToBt(p.q), ToBt(p.p)); }
Pose FromBt(const btTransform& t) { return {FromBt(t.getRotation()), FromBt(t.getOrigin())}; }

// False for NaN as well as for infinity. Queries, controller moves and mesh cooking ask this
// first, since one such number would spread through bounds and sweep fractions.
bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class BulletScene;
class BulletActor;

// ---------------------------------------------------------------------------------------
// Materials and meshes
// ---------------------------------------------------------------------------------------
class BulletMaterial final : public Material
{
public:
    // Takes static friction, dynamic friction and restitution, and counts itself in the kit's live
    // total. The destructor takes the count back, which frees a place under the limit
    // CreateMaterial checks.
    BulletMaterial(float s, float d, float r, std::shared_ptr<std::atomic<uint32_t>> live)
        : m_Static(s), m_Dynamic(d), m_Restitution(r), m_Live(std::move(live))
    {
        ++*m_Live;
    }
    ~BulletMaterial() override { --*m_Live; }
    // There is no reference count: the material goes at once. Shapes keep a bare pointer that
    // FilterPair follows during a step, so a material has to stay alive as long as a shape names
    // it.
    void Release() override { delete this; }
    void SetStaticFriction(float v) override { m_Static = v; }
    void SetDynamicFriction(float v) override { m_Dynamic = v; }
    void SetRestitution(float v) override { m_Restitution = v; }
    float GetStaticFriction() const override { return m_Static; }
    float GetDynamicFriction() const override { return m_Dynamic; }
    float GetRestitution() const override { return m_Restitution; }
    void SetFrictionCombineMode(CombineMode m) override { m_FrictionCombine = m; }
    void SetRestitutionCombineMode(CombineMode m) override { m_RestitutionCombine = m; }
    CombineMode GetFrictionCombineMode() const override { return m_FrictionCombine; }
    CombineMode GetRestitutionCombineMode() const override { return m_RestitutionCombine; }

private:
    float m_Static, m_Dynamic, m_Restitution;
    CombineMode m_FrictionCombine = kCombineAverage, m_RestitutionCombine = kCombineAverage;
    std::shared_ptr<std::atomic<uint32_t>> m_Live; // the kit's count; shared, so a material may outlive its kit
};

// Gives one coefficient for two materials whose modes may differ. With 0.5 and 0.4, average
// against multiply takes multiply and gives 0.2, while average on both sides gives 0.45. Each
// formula is symmetric, so the order of the two shapes in a pair does not matter. The choice
// relies on the numeric order of the CombineMode values.
float Combine(CombineMode a, CombineMode b, float x, float y)
{
    // The larger mode wins: average < min < multiply < max.
    switch (std::max(a, b))
    {
    case kCombineMin: return std::min(x, y);
    case kCombineMultiply: return x * y;
    case kCombineMax: return std::max(x, y);
    default: return (x + y) * 0.5f;
    }
}

// The box around the points, found by growing a minimum and a maximum from the first one. An empty
// list has no first point and gives a default Bounds.
Bounds BoundsOf(const std::vector<btVector3>& pts)
{
    Bounds b;
    if (pts.empty())
        return b;
    btVector3 mn = pts[0], mx = pts[0];
    for (const btVector3& p : pts)
    {
        mn.setMin(p);
        mx.setMax(p);
    }
    return {FromBt(mn), FromBt(mx)};
}

class BulletTriangleMesh final : public TriangleMesh
{
public:
    // The arrays that Bullet reads in place. After Build they must not grow or be reassigned,
    // because the index array keeps raw pointers into both.
    std::vector<btVector3> vertices;
    std::vector<int> indices;
    btTriangleIndexVertexArray* array = nullptr;
    // Starts at one for whoever created the mesh. Each BulletShape adds its own reference, so the
    // creator may release the mesh while shapes still use it.
    std::atomic<int> refs{1};
    Bounds bounds;

    ~BulletTriangleMesh() override { delete array; }
    void Build()
    {
        // Called once, after both arrays have their final size. It stores the bounds here, so
        // GetLocalBounds costs nothing later.
        bounds = BoundsOf(vertices);
        // Each triangle is three consecutive ints. The vertex stride is the size of a btVector3,
        // which has a fourth, unused component, so it is not three scalars.
        array = new btTriangleIndexVertexArray((int)(indices.size() / 3), indices.data(), 3 * sizeof(int),
                                               (int)vertices.size(), (btScalar*)vertices.data(), sizeof(btVector3));
    }
    void Release() override
    {
        // fetch_sub returns the count before the subtraction, so 1 means this was the last
        // reference. Being atomic, two threads that release together cannot both see 1.
        if (refs.fetch_sub(1) == 1)
            delete this;
    }
    void AddReference() override { refs.fetch_add(1); }
    uint32_t GetTriangleCount() const override { return (uint32_t)(indices.size() / 3); }
    uint32_t GetVertexCount() const override { return (uint32_t)vertices.size(); }
    Bounds GetLocalBounds() const override { return bounds; }
};

// A hull kept as plain points, shared by count like the triangle mesh. Its bounds are worked out
// from the points at each call instead of being stored.
class BulletConvexMesh final : public ConvexMesh
{
public:
    std::vector<btVector3> vertices;
    std::atomic<int> refs{1};
    void Release() override
    {
        if (refs.fetch_sub(1) == 1)
            delete this;
    }
    void AddReference() override { refs.fetch_add(1); }
    uint32_t GetVertexCount() const override { return (uint32_t)vertices.size(); }
    Bounds GetLocalBounds() const override { return BoundsOf(vertices); }
};

// ---------------------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------------------
btCollisionShape* MakeBulletShape(const Geometry& g)
{
    // Builds a shape on the heap for a geometry; null means that the geometry cannot be used, and
    // the callers turn that into an error or a refusal. The result must go back through
    // DeleteBulletShape, because a scaled mesh consists of two objects.
    switch (g.type)
    {
    case kGeometrySphere: return new btSphereShape(g.radius);
    case kGeometryBox: return new btBoxShape(ToBt(g.halfExtents));
    // Bullet wants the full distance between the cap centres, and the X variant lies along the x
    // axis. A half height of 0.5 with radius 0.3 gives a cylinder part of 1.0 and a total length
    // of 1.6.
    case kGeometryCapsule: return new btCapsuleShapeX(g.radius, 2 * g.halfHeight);
    case kGeometryConvexMesh:
    {
        if (!g.convexMesh)
            return nullptr;
        auto* cm = static_cast<BulletConvexMesh*>(g.convexMesh);
        auto* s = new btConvexHullShape((const btScalar*)cm->vertices.data(), (int)cm->vertices.size(), sizeof(btVector3));
        s->setLocalScaling(ToBt(g.meshScale));
        // Bullet pads convex shapes by a default margin. Zero puts the colliding surface at the
        // hull's own points instead of a little outside them.
        s->setMargin(0.0f);
        return s;
    }
    case kGeometryTriangleMesh:
    {
        if (!g.triangleMesh)
            return nullptr;
        auto* tm = static_cast<BulletTriangleMesh*>(g.triangleMesh);
        // A mesh without triangles is refused here, before Bullet is asked to build a tree over
        // nothing.
        if (tm->indices.empty())
            return nullptr;
        // Every shape builds its own bounding tree, with quantized boxes, over the vertex and
        // index arrays that all shapes of the mesh share. Creating a shape from a large mesh is
        // therefore not cheap.
        auto* bvh = new btBvhTriangleMeshShape(tm->array, true);
        // An exact comparison is enough: a scale that is only nearly one still gives a right
        // result through the wrapper, just with an extra layer in each test.
        if (g.meshScale.x == 1 && g.meshScale.y == 1 && g.meshScale.z == 1)
            return bvh;
        return new btScaledBvhTriangleMeshShape(bvh, ToBt(g.meshScale));
    }
    case kGeometryHeightField: return CreateBulletHeightFieldShape(g);
    default: return nullptr;
    }
}

void DeleteBulletShape(btCollisionShape* s)
{
    // The scaling wrapper does not own the mesh shape it wraps, so the child is deleted here
    // first. Deleting only the wrapper would leak the child and its tree.
    if (auto* scaled = dynamic_cast<btScaledBvhTriangleMeshShape*>(s))
        delete scaled->getChildShape();
    delete s;
}

// Bullet's allocation hook, so pooled blocks count where Bullet's own memory does.
void* PoolChunkAlloc(size_t size) { return btAlignedAlloc(size, 16); }
void PoolChunkFree(void* p) { btAlignedFree(p); }

// One pool per type, with blocks of exactly sizeof(T). The class-level new and delete of
// BulletShape and BulletActor draw from it, so creating and removing many of them does not go to
// the general allocator each time.
template<class T> BlockPool& PoolOf()
{
    static BlockPool* pool = new BlockPool(sizeof(T), &PoolChunkAlloc, &PoolChunkFree); // never destroyed: blocks may outlive statics
    return *pool;
}

// The geometry types that BulletShape can build inside itself. This list, the switch of
// MakePrimitiveShape and the sizes in kPrimitiveSize have to agree.
bool IsPrimitive(const Geometry& g) { return g.type == kGeometrySphere || g.type == kGeometryBox || g.type == kGeometryCapsule; }

// The primitive shapes of MakeBulletShape, built at `at`.
btCollisionShape* MakePrimitiveShape(const Geometry& g, void* at)
{
    // The caller provides at least kPrimitiveSize bytes aligned to 16, and later runs the
    // destructor by hand, since nothing here comes from the heap.
    switch (g.type)
    {
    case kGeometrySphere: return new (at) btSphereShape(g.radius);
    case kGeometryBox: return new (at) btBoxShape(ToBt(g.halfExtents));
    case kGeometryCapsule: return new (at) btCapsuleShapeX(g.radius, 2 * g.halfHeight);
    default: return nullptr;
    }
}
// The largest of the three shapes, so one buffer fits whichever is built. A new type in
// MakePrimitiveShape must be added here too, or it would write past the buffer.
const size_t kPrimitiveSize = std::max({sizeof(btSphereShape), sizeof(btBoxShape), sizeof(btCapsuleShapeX)});

class BulletShape final : public Shape
{
public:
    // A primitive shape (s null) is built inside this object.
    BulletShape(BulletActor* actor, const Geometry& g, btCollisionShape* s, Material* m, uint32_t flags)
        : m_Actor(actor), m_Geometry(g), m_Bt(s ? s : MakePrimitiveShape(g, m_Primitive)), m_Material(m), m_Flags(flags)
    {
        // References follow the pointers that are set, whatever the geometry's type says. The
        // destructor and SetGeometry release by the same rule, so the counts balance.
        if (g.triangleMesh)
            g.triangleMesh->AddReference();
        if (g.convexMesh)
            g.convexMesh->AddReference();
        if (g.heightField)
            g.heightField->AddReference();
        // This is the way back from a Bullet child shape to the kit's shape, used by ShapeForChild
        // and UpdateChildTransforms. Every new Bullet shape must get it before it is put to use,
        // as SetGeometry also does.
        m_Bt->setUserPointer(this);
    }
    ~BulletShape() override
    {
        // The Bullet shape goes before the references are dropped: it reads the mesh's arrays, and
        // the release below may free them.
        ReleaseBt();
        if (m_Geometry.triangleMesh)
            m_Geometry.triangleMesh->Release();
        if (m_Geometry.convexMesh)
            m_Geometry.convexMesh->Release();
        if (m_Geometry.heightField)
            m_Geometry.heightField->Release();
    }
    const Geometry& GetGeometry() const override { return m_Geometry; }
    bool SetGeometry(const Geometry& geometry) override;
    void SetLocalPose(const Pose& pose) override;
    Pose GetLocalPose() const override { return m_Local; }
    // Only stored. The narrow-phase filter reads the flags at the next step and the queries read
    // them at the next query, so nothing needs to be rebuilt here.
    void SetFlags(uint32_t flags) override { m_Flags = flags; }
    uint32_t GetFlags() const override { return m_Flags; }
    void SetSimulationFilterData(const FilterData& d) override { m_SimFilter = d; }
    FilterData GetSimulationFilterData() const override { return m_SimFilter; }
    void SetQueryFilterData(const FilterData& d) override { m_QueryFilter = d; }
    FilterData GetQueryFilterData() const override { return m_QueryFilter; }
    // No reference is taken. Null is allowed and makes FilterPair fall back to the scene's default
    // material.
    void SetMaterial(Material* m) override { m_Material = m; }
    Material* GetMaterial() const override { return m_Material; }
    // Used as half of a sum: a contact point counts as touching when its distance is at most the
    // two shapes' contact offsets added together.
    void SetContactOffset(float o) override { m_ContactOffset = o; }
    float GetContactOffset() const override { return m_ContactOffset; }
    void SetRestOffset(float o) override { m_RestOffset = o; }
    float GetRestOffset() const override { return m_RestOffset; }
    RigidActor* GetActor() const override;
    Bounds GetWorldBounds(float inflation) const override;

    btTransform WorldTransform() const;
    // Comparing addresses tells where the shape was built. One inside this object only has its
    // destructor run, because its storage belongs to the object; one from the heap is deleted.
    // Afterwards m_Bt is null until the caller sets a new one.
    void ReleaseBt()
    {
        if (static_cast<void*>(m_Bt) == static_cast<void*>(m_Primitive))
            m_Bt->~btCollisionShape();
        else
            DeleteBulletShape(m_Bt);
        m_Bt = nullptr;
    }
    // The requested size can be ignored because the class is final, so it equals
    // sizeof(BulletShape), the pool's block size.
    static void* operator new(size_t) { return PoolOf<BulletShape>().Allocate(); }
    static void operator delete(void* p) { PoolOf<BulletShape>().Free(p); }

    // Room for a sphere, box or capsule, aligned for Bullet's SIMD members. Once SetGeometry has
    // replaced the shape by one from the heap, this space stays unused.
    alignas(16) unsigned char m_Primitive[kPrimitiveSize];
    // The owner, which deletes its shapes in DetachShape and in its destructor.
    BulletActor* m_Actor;
    Geometry m_Geometry;
    // Points either into m_Primitive or to a heap shape; ReleaseBt tells the two apart.
    btCollisionShape* m_Bt;
    Material* m_Material;
    uint32_t m_Flags;
    // Relative to the actor's frame, not to its centre of mass. Bullet's child transform is
    // Inverse(m_CMass) * m_Local, so a change of either one means a new child transform.
    Pose m_Local;
    FilterData m_SimFilter, m_QueryFilter;
    float m_ContactOffset = 0.02f, m_RestOffset = 0;
};

// ---------------------------------------------------------------------------------------
// Actors
// ---------------------------------------------------------------------------------------
class BulletActor final : public RigidDynamic
{
public:
    // The body starts at mass 0 with an empty compound and gets its real mass from ApplyMassProps
    // at the end. The centre of mass is still the actor's origin here, so the given pose can be
    // used as the body's transform directly.
    BulletActor(bool dynamic, const Pose& pose) : m_Dynamic(dynamic)
    {
        // The compound keeps a bounding tree over its children, with no room reserved for any.
        m_Compound = new btCompoundShape(true, 0);
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, m_Compound, btVector3(0, 0, 0));
        m_Body = new (m_BodyStorage) btRigidBody(info);
        m_Body->setUserPointer(this);
        m_Body->setWorldTransform(ToBt(pose));
        // Bullet keeps a second transform for interpolation. Wherever the body is placed both are
        // set together, so that no motion appears between the two.
        m_Body->setInterpolationWorldTransform(ToBt(pose));
        if (!dynamic)
            m_Body->setCollisionFlags(m_Body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
        ApplyMassProps();
        SetSleepThreshold(0.005f);
    }
    ~BulletActor() override
    {
        for (BulletShape* s : m_Shapes)
            delete s;
        // The body was built inside m_BodyStorage, so only its destructor runs; the memory goes
        // back to the pool with the actor. The actor must be out of its scene by now, as Release
        // sees to.
        m_Body->~btRigidBody();
        delete m_Compound;
    }
    static void* operator new(size_t) { return PoolOf<BulletActor>().Allocate(); }
    static void operator delete(void* p) { PoolOf<BulletActor>().Free(p); }

    ActorType GetType() const override { return m_Dynamic ? kActorDynamic : kActorStatic; }
    void Release() override;
    Scene* GetScene() const override;

    // A Bullet body's transform is that of its centre of mass, so body = actor * m_CMass, and this
    // undoes it. An actor at x = 2 with its mass 1 further along x has its body at 3, and reading
    // back gives 2.
    Pose GetGlobalPose() const override { return FromBt(m_Body->getWorldTransform()) * Inverse(m_CMass); }
    void SetGlobalPose(const Pose& pose, bool wake) override
    {
        btTransform t = ToBt(pose * m_CMass);
        m_Body->setWorldTransform(t);
        m_Body->setInterpolationWorldTransform(t);
        // A body that is not in the broadphase has no stored bounds that could be out of date; the
        // world works them out when the body is added.
        if (m_Body->getBroadphaseHandle())
            MarkAabbStale();
        if (wake && m_Dynamic && !IsKinematic())
            m_Body->activate(true);
    }
    Shape* CreateShape(const Geometry& geometry, Material* material, uint32_t shapeFlags) override;
    void DetachShape(Shape* shape, bool wakeOnLostTouch) override;
    uint32_t GetShapeCount() const override { return (uint32_t)m_Shapes.size(); }
    uint32_t GetShapes(Shape** out, uint32_t capacity) const override
    {
        // Copies no more than fit, so the return value is the number written and not the number of
        // shapes. GetShapeCount gives the size to ask for.
        uint32_t n = std::min<uint32_t>(capacity, (uint32_t)m_Shapes.size());
        for (uint32_t i = 0; i < n; ++i)
            out[i] = m_Shapes[i];
        return n;
    }

    void SetKinematicTarget(const Pose& target) override
    {
        // The target only waits here. The next Simulate moves the body and clears it, so of
        // several targets set between two steps the last one counts.
        if (!IsKinematic())
            return;
        m_Target = target;
        m_HasTarget = true;
    }
    bool GetKinematicTarget(Pose& target) const override
    {
        if (m_HasTarget)
            target = m_Target;
        return m_HasTarget;
    }
    void SetRigidBodyFlag(RigidBodyFlags flag, bool on) override;
    uint32_t GetRigidBodyFlags() const override { return m_BodyFlags; }
    void SetDisableGravity(bool off) override;
    bool GetDisableGravity() const override { return m_NoGravity; }
    void SetMass(float mass) override
    {
        // The value is kept even while the actor is static or kinematic, when Bullet is given zero
        // instead. That is how the mass comes back once the kinematic flag is cleared.
        m_Mass = mass;
        ApplyMassProps();
    }
    float GetMass() const override { return m_Mass; }
    void SetCMassLocalPose(const Pose& pose) override;
    Pose GetCMassLocalPose() const override { return m_CMass; }
    void SetMassSpaceInertiaTensor(const Vec3& inertia) override
    {
        m_Inertia = inertia;
        ApplyMassProps();
    }
    Vec3 GetMassSpaceInertiaTensor() const override { return m_Inertia; }
    void SetLinearVelocity(const Vec3& v, bool wake) override
    {
        if (!m_Dynamic)
            return;
        m_Body->setLinearVelocity(ToBt(v));
        if (wake && !IsKinematic())
            m_Body->activate(true);
    }
    Vec3 GetLinearVelocity() const override { return FromBt(m_Body->getLinearVelocity()); }
    void SetAngularVelocity(const Vec3& v, bool wake) override
    {
        if (!m_Dynamic)
            return;
        m_Body->setAngularVelocity(ToBt(v));
        if (wake && !IsKinematic())
            m_Body->activate(true);
    }
    Vec3 GetAngularVelocity() const override { return FromBt(m_Body->getAngularVelocity()); }
    // Only stored: Bullet's damping has another meaning and depends on the time step, so Simulate
    // converts it.
    void SetLinearDamping(float d) override { m_LinearDamping = d; }
    float GetLinearDamping() const override { return m_LinearDamping; }
    void SetAngularDamping(float d) override { m_AngularDamping = d; }
    float GetAngularDamping() const override { return m_AngularDamping; }
    void AddForce(const Vec3& force, ForceMode mode, bool wake) override;
    void AddTorque(const Vec3& torque, ForceMode mode, bool wake) override;
    bool IsSleeping() const override { return m_Dynamic && m_Body->getActivationState() == ISLAND_SLEEPING; }
    void WakeUp() override
    {
        if (m_Dynamic && !IsKinematic())
            m_Body->activate(true);
    }
    void PutToSleep() override
    {
        // The velocities are cleared along with the state, so a body that is woken later does not
        // carry on with the motion it had before.
        if (!m_Dynamic || IsKinematic())
            return;
        m_Body->setLinearVelocity(btVector3(0, 0, 0));
        m_Body->setAngularVelocity(btVector3(0, 0, 0));
        m_Body->setActivationState(ISLAND_SLEEPING);
    }
    void SetSleepThreshold(float t) override
    {
        // The threshold is kinetic energy per unit mass; Bullet compares speeds.
        m_SleepThreshold = t;
        // From t = v * v / 2 follows v = sqrt(2 * t): the default 0.005 gives a speed of 0.1. A
        // negative threshold is treated as 0 so that the root stays real. The same figure serves
        // linear and angular speed.
        float v = std::sqrt(std::max(0.0f, 2 * t));
        m_Body->setSleepingThresholds(v, v);
    }
    float GetSleepThreshold() const override { return m_SleepThreshold; }
    void SetSolverIterationCounts(uint32_t p, uint32_t v) override
    {
        m_PositionIterations = p;
        m_VelocityIterations = v;
    }
    void GetSolverIterationCounts(uint32_t& p, uint32_t& v) const override
    {
        p = m_PositionIterations;
        v = m_VelocityIterations;
    }

    bool IsKinematic() const { return (m_BodyFlags & kRigidBodyKinematic) != 0; }
    // Mass 0 means an infinite mass to Bullet, which is what makes static and kinematic bodies
    // immovable to contacts. It has to run again whenever the mass, the inertia or the kinematic
    // flag changes.
    void ApplyMassProps()
    {
        if (!m_Dynamic || IsKinematic())
            m_Body->setMassProps(0, btVector3(0, 0, 0));
        else
            m_Body->setMassProps(m_Mass, ToBt(m_Inertia));
        // Refreshes the world-space inverse inertia from the new values and the body's current
        // rotation.
        m_Body->updateInertiaTensor();
    }
    void UpdateChildTransforms()
    {
        // The children are stored relative to the centre of mass, so all of them shift when it
        // moves. The compound's bounds are left alone for each child (the false) and worked out
        // once after the loop.
        Pose inv = Inverse(m_CMass);
        for (int i = 0; i < m_Compound->getNumChildShapes(); ++i)
        {
            auto* s = static_cast<BulletShape*>(m_Compound->getChildShape(i)->getUserPointer());
            m_Compound->updateChildTransform(i, ToBt(inv * s->m_Local), false);
        }
        m_Compound->recalculateLocalAabb();
        RefreshCollisionShape();
    }
    // Finds a shape's place among the compound's children, or -1. It has to search: Bullet fills a
    // removed child's place with the last one, so the order drifts away from that of m_Shapes.
    int ChildIndex(const BulletShape* s) const
    {
        for (int i = 0; i < m_Compound->getNumChildShapes(); ++i)
            if (m_Compound->getChildShape(i) == s->m_Bt)
                return i;
        return -1;
    }
    BulletShape* ShapeForChild(int index) const
    {
        // A lone shape may collide without the compound, and then the index that Bullet reports is
        // not a child index; for a mesh it can be a triangle number. It is therefore not looked at
        // when there is only one shape.
        if (m_Shapes.size() == 1)
            return m_Shapes[0];
        // An index outside the children falls back to the first shape; null comes back only for an
        // actor without shapes.
        if (index < 0 || index >= m_Compound->getNumChildShapes())
            return m_Shapes.empty() ? nullptr : m_Shapes[0];
        return static_cast<BulletShape*>(m_Compound->getChildShape(index)->getUserPointer());
    }
    void PairsChanged();
    // A single shape at the body's mass frame collides as itself: compound pairs cost far more.
    void RefreshCollisionShape()
    {
        btCollisionShape* wanted = m_Compound;
        if (m_Shapes.size() == 1)
        {
            Pose child = Inverse(m_CMass) * m_Shapes[0]->m_Local;
            // It is enough that x, y and z of the rotation are near zero: w is then close to 1 or
            // -1, and both mean no rotation.
            bool identity = std::fabs(child.p.x) < 1e-6f && std::fabs(child.p.y) < 1e-6f && std::fabs(child.p.z) < 1e-6f &&
                            std::fabs(child.q.x) < 1e-6f && std::fabs(child.q.y) < 1e-6f && std::fabs(child.q.z) < 1e-6f;
            if (identity)
                wanted = m_Shapes[0]->m_Bt;
        }
        if (m_Body->getCollisionShape() != wanted)
        {
            // Bullet picks the algorithm of a pair by the two shape types and keeps it with the
            // pair. After a switch between compound and single shape the kept ones no longer fit,
            // so PairsChanged drops them.
            m_Body->setCollisionShape(wanted);
            PairsChanged();
        }
        // Done even when the shape object stays the same, because callers also arrive here after
        // moving a child or changing the mass frame.
        MarkAabbStale();
    }
    // Also tells the scene, so that queries look for stale bounds only when some exist.
    void MarkAabbStale();

    // The Bullet body lives inside the actor: what the step reads of a body sits in one place.
    alignas(16) unsigned char m_BodyStorage[sizeof(btRigidBody)];
    bool m_Dynamic;
    // Holds every shape as a child even while the body collides as the lone shape itself, so going
    // back to the compound needs no rebuilding.
    btCompoundShape* m_Compound;
    btRigidBody* m_Body;
    std::vector<BulletShape*> m_Shapes;
    // Null while the actor is in no scene; set and cleared by AddActor and RemoveActor.
    BulletScene* m_Scene = nullptr;
    // The mass frame within the actor's frame, which is the origin of the Bullet body. Code that
    // passes poses to or from Bullet has to go through it.
    Pose m_CMass;
    Pose m_Target;
    bool m_HasTarget = false;
    // The broadphase still holds this body's old bounds. It is also set outside a scene, and
    // AddActor then carries it over into the scene's own mark.
    bool m_NeedsAabb = false;
    class BulletController* m_Controller = nullptr; // set when a character controller owns this actor
    uint32_t m_BodyFlags = 0;
    bool m_NoGravity = false;
    float m_Mass = 1;
    Vec3 m_Inertia{1, 1, 1};
    float m_LinearDamping = 0, m_AngularDamping = 0.05f;
    // The -1 matches no step of zero or more, so the first Simulate works the damping out.
    float m_DampingFor[3] = {-1, -1, -1}; // dt and drags Bullet's damping was last worked out for
    float m_SleepThreshold = 0.005f;
    uint32_t m_PositionIterations = 4, m_VelocityIterations = 1;
    // Collected by AddForce and AddTorque in acceleration mode, where several calls add up, and
    // used up by the next Simulate.
    Vec3 m_PendingAcceleration, m_PendingAngularAcceleration;
};

RigidActor* BulletShape::GetActor() const { return m_Actor; }

namespace
{
// Compares exactly. A pose that misses by rounding, or one whose w is -1, merely takes the general
// path and gets the same placement.
inline bool IsIdentityPose(const Pose& p)
{
    return p.q.x == 0 && p.q.y == 0 && p.q.z == 0 && p.q.w == 1 && p.p.x == 0 && p.p.y == 0 && p.p.z == 0;
}
}

btTransform BulletShape::WorldTransform() const
{
    // Most shapes sit at their body's origin: queries ask this of every candidate they test.
    const btTransform& body = m_Actor->m_Body->getWorldTransform();
    if (IsIdentityPose(m_Local) && IsIdentityPose(m_Actor->m_CMass))
        return body;
    // Read from right to left: shape to actor by m_Local, actor to mass frame by the inverse, mass
    // frame to world by the body.
    return body * ToBt(Inverse(m_Actor->m_CMass) * m_Local);
}

Bounds BulletShape::GetWorldBounds(float inflation) const
{
    btVector3 mn, mx;
    m_Bt->getAabb(WorldTransform(), mn, mx);
    // The inflation is a factor on the half extents about the centre, not a distance. With a half
    // size of 2, 1.1 gives 2.2, and 1.0 leaves the box as it is.
    btVector3 c = (mn + mx) * 0.5f, h = (mx - mn) * 0.5f * inflation;
    return {FromBt(c - h), FromBt(c + h)};
}

void BulletShape::SetLocalPose(const Pose& pose)
{
    m_Local = pose;
    // The true below also renews the compound's own bounds. RefreshCollisionShape then decides
    // whether a lone shape still sits at the mass frame and may go on colliding without the
    // compound.
    int i = m_Actor->ChildIndex(this);
    if (i >= 0)
    {
        m_Actor->m_Compound->updateChildTransform(i, ToBt(Inverse(m_Actor->m_CMass) * pose), true);
        m_Actor->RefreshCollisionShape();
    }
}

bool BulletShape::SetGeometry(const Geometry& geometry)
{
    // A shape keeps its type for life. The new Bullet shape is built before anything is given up,
    // so both refusals leave the old geometry working.
    if (geometry.type != m_Geometry.type)
        return false;
    btCollisionShape* fresh = MakeBulletShape(geometry);
    if (!fresh)
        return false;
    int i = m_Actor->ChildIndex(this);
    // The new references are taken before the old ones are released. If the same mesh is set
    // again, for instance with another scale, releasing first could drop its last reference and
    // free it.
    if (geometry.triangleMesh)
        geometry.triangleMesh->AddReference();
    if (geometry.convexMesh)
        geometry.convexMesh->AddReference();
    if (geometry.heightField)
        geometry.heightField->AddReference();
    if (m_Geometry.triangleMesh)
        m_Geometry.triangleMesh->Release();
    if (m_Geometry.convexMesh)
        m_Geometry.convexMesh->Release();
    if (m_Geometry.heightField)
        m_Geometry.heightField->Release();
    m_Geometry = geometry;
    fresh->setUserPointer(this);
    // The compound lets go of the old shape before it is destroyed. The replacement is added as
    // the last child, so child indices can change here.
    if (i >= 0)
        m_Actor->m_Compound->removeChildShapeByIndex(i);
    ReleaseBt();
    m_Bt = fresh;
    m_Actor->m_Compound->addChildShape(ToBt(Inverse(m_Actor->m_CMass) * m_Local), m_Bt);
    if (m_Actor->m_Body->getCollisionShape() != m_Actor->m_Compound)
        m_Actor->m_Body->setCollisionShape(m_Actor->m_Compound); // the old shape is gone
    // Called outright, since the compound's contents changed behind an unchanged pointer, a case
    // in which RefreshCollisionShape alone would keep the cached pair algorithms.
    m_Actor->PairsChanged();
    m_Actor->RefreshCollisionShape();
    return true;
}

// ---------------------------------------------------------------------------------------
// Scene
// ---------------------------------------------------------------------------------------
struct PairKey
{
    // The order matters to both equality and hash, so a look-up has to try the pair both ways
    // round, as Record and CollectContacts do.
    BulletShape* a;
    BulletShape* b;
    bool operator==(const PairKey& o) const { return a == o.a && b == o.b; }
};
struct PairKeyHash
{
    size_t operator()(const PairKey& k) const
    {
        return std::hash<const void*>()(k.a) * 31 + std::hash<const void*>()(k.b);
    }
};

struct TouchRecord
{
    PairKey key;
    // What the filter decided when the pair was last seen touching. It picks which of the found,
    // persists and lost events are reported.
    uint32_t pairFlags = 0;
    bool trigger = false;
    bool touching = false;      // this step
    bool wasTouching = false;   // last step
    // Set by ShapeRemoved for the side that leaves. EmitRemovedPairs reports and drops such
    // records right away, so none of them is there when the next step starts.
    bool removedA = false, removedB = false;
    // Filled only for touching pairs that ask for contact points, and refilled at each step.
    std::vector<ContactPoint> points;
    bool hasImpulses = false;
};

class BulletScene;
BulletScene* g_SteppingScene = nullptr; // the scene whose pairs are filtered; one step at a time

// ---------------------------------------------------------------------------------------
// Narrow phase on the CPU dispatcher
// ---------------------------------------------------------------------------------------
// The pairs of a step are cut into chunks that the stepping thread and helper tasks take in
// turn; each pair's contact work touches only its own algorithm and manifolds, so only the
// dispatcher's shared pools (algorithms, manifolds) are locked. The filter shader and the touch
// records then run on the stepping thread in pair order. Manifolds are kept in the order of
// their creation (in pair order, whichever thread made them), so the solver sees the same order
// with any number of workers and the step gives the same result.
thread_local std::vector<btPersistentManifold*>* t_CreatedManifolds = nullptr;

// How many helpers a shared phase asks for. On a machine with more runnable threads than cores,
// a helper that took work and then lost its core holds the join for a time slice. When the
// stepping thread waited longer for its helpers than it worked itself, the next steps ask for
// one helper fewer, and after kProbeSteps quiet steps for one more again. A step's result does
// not depend on how many helpers share it (nor on who takes which part), only its speed does.
class HelperBudget
{
public:
    // The cap on what the caller wants; zero is possible, and the stepping thread then does all
    // the work alone.
    int Helpers(int wanted) const { return std::min(wanted, m_Allowed); }
    // After a join: helpers asked for, the stepping thread's own work and its wait, in seconds.
    void Joined(int used, double work, double wait)
    {
        // With 3 helpers used and a wait longer than the work, the cap becomes 2. After a lone
        // helper it becomes 0, and only the quiet-step count can raise it again.
        if (used > 0 && wait > work)
        {
            m_Allowed = used - 1;
            m_Quiet = 0;
            return;
        }
        if (++m_Quiet >= kProbeSteps)
        {
            m_Quiet = 0;
            // The cap goes up only if it was what held the number down. When fewer helpers were
            // used because there was little to share, raising it would tell nothing new.
            if (m_Allowed <= used)
                m_Allowed = used + 1;
        }
    }

private:
    static const int kProbeSteps = 16;
    // Large enough to be no limit at the start, so the number of workers and the amount of work
    // decide.
    int m_Allowed = 1 << 20;
    int m_Quiet = 0;
};

// Uses the steady clock, so a change of the system time cannot make a measured span negative or
// huge.
double SecondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct NarrowPhase
{
    btBroadphasePair* pairs = nullptr;
    int pairCount = 0;
    int chunkSize = 1;
    int chunkCount = 0;
    btCollisionDispatcher* dispatcher = nullptr;
    const btDispatcherInfo* info = nullptr;
    // Sized before the first helper starts. Each inner list is written only by the thread that
    // took that chunk, so no lock is needed for them.
    std::vector<std::vector<btPersistentManifold*>> created; // per chunk
    // Hands out chunk numbers and runs past chunkCount, once for each thread that finds nothing
    // left.
    std::atomic<int> next{0};
    // Counts finished chunks, not helpers. The join therefore waits for the work that was taken
    // and not for a helper that has yet to start.
    std::atomic<int> done{0};

    // Takes chunks until none is left; a helper that starts late finds none and touches nothing.
    void Work()
    {
        for (;;)
        {
            // Relaxed order is enough, because the atomic addition alone ensures that no chunk is
            // taken twice. The results are published by the release on done.
            const int c = next.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunkCount)
                return;
            // Tells getNewManifold on this thread where to note what it makes. It is cleared after
            // the chunk, so manifolds made outside the phase are numbered at once.
            t_CreatedManifolds = &created[(size_t)c];
            // The last chunk may be short: 150 pairs in chunks of 64 are 0 to 63, 64 to 127 and
            // 128 to 149.
            const int end = std::min(pairCount, (c + 1) * chunkSize);
            for (int i = c * chunkSize; i < end; ++i)
                btCollisionDispatcher::defaultNearCallback(pairs[i], *dispatcher, *info);
            t_CreatedManifolds = nullptr;
            // Pairs with the acquire load of the waiting thread, so once that thread counts the
            // chunk it also sees the contacts written in it.
            done.fetch_add(1, std::memory_order_release);
        }
    }
};

// Shares ownership of the phase, because the dispatcher may run a helper only after the stepping
// thread has moved on. The chunk counter is then still there to tell it that nothing is left.
struct NarrowPhaseTask final : BaseTask
{
    explicit NarrowPhaseTask(std::shared_ptr<NarrowPhase> p) : phase(std::move(p)) {}
    void Run() override { phase->Work(); }
    const char* GetName() const override { return "Bullet narrow phase"; }
    void Release() override { delete this; }
    std::shared_ptr<NarrowPhase> phase;
};

// Islands on the CPU dispatcher: the islands of a step share no dynamic body, so each batch of
// them is solved by its own solver, the stepping thread and helper tasks taking batches in turn.
// Consecutive islands are batched up to kIslandBatch manifolds, by island order alone: a solve
// call costs about as much as a small island, and bodies of different islands never meet in the
// solver, so a batch gives each island what it would get alone. An island that touches a
// kinematic body is solved on the stepping thread afterwards (the solver marks such a body while
// it works on it, and one body may meet several islands); a scene with joints keeps the world's
// own solve. The batches do not depend on the worker count, nor does the result.
const int kIslandBatch = 128;

struct IslandWork
{
    std::vector<btCollisionObject*> bodies;
    std::vector<btPersistentManifold*> manifolds;
    void Clear()
    {
        // Clearing keeps the capacity, so once the lists have grown to a scene's needs, filling
        // them allocates nothing.
        bodies.clear();
        manifolds.clear();
    }
};

struct IslandPhase
{
    std::vector<IslandWork>* islands = nullptr;
    std::vector<int> parallel; // indices into islands
    // A solver keeps working arrays during a solve, so two runners must not share one. The runner
    // number passed to Work selects it.
    std::vector<btSequentialImpulseConstraintSolver*> solvers; // one per runner
    // Points at the step's settings. It is read only while a batch is being solved, and the
    // stepping thread waits for all batches before it returns.
    const btContactSolverInfo* info = nullptr;
    btDispatcher* dispatcher = nullptr;
    std::atomic<int> next{0};
    std::atomic<int> done{0};

    void Work(int runner)
    {
        for (;;)
        {
            const int i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= (int)parallel.size())
                return;
            IslandWork& w = (*islands)[(size_t)parallel[(size_t)i]];
            // The null and 0 stand for no joints; solveConstraints hands a scene with joints to
            // the base class before it gets this far.
            solvers[(size_t)runner]->solveGroup(w.bodies.data(), (int)w.bodies.size(), w.manifolds.data(), (int)w.manifolds.size(),
                                                nullptr, 0, *info, nullptr, dispatcher);
            done.fetch_add(1, std::memory_order_release);
        }
    }
};

struct IslandTask final : BaseTask
{
    // The runner number must be unique among the tasks of one phase, as it selects the solver.
    // Number 0 belongs to the stepping thread.
    IslandTask(std::shared_ptr<IslandPhase> p, int r) : phase(std::move(p)), runner(r) {}
    void Run() override { phase->Work(runner); }
    const char* GetName() const override { return "Bullet islands"; }
    void Release() override { delete this; }
    std::shared_ptr<IslandPhase> phase;
    int runner;
};

// Bullet's world with another way to solve contacts: islands are gathered into batches first and
// solved afterwards by several threads. Everything else in the step is left to the base class.
class ParallelWorld final : public btDiscreteDynamicsWorld
{
public:
    ParallelWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
                  btCollisionConfiguration* config, TaskManager* tasks)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config), m_Tasks(tasks)
    {
    }
    void solveConstraints(btContactSolverInfo& info) override
    {
        if (getNumConstraints() > 0)
        {
            btDiscreteDynamicsWorld::solveConstraints(info);
            return;
        }
        struct Collector final : btSimulationIslandManager::IslandCallback
        {
            ParallelWorld* world;
            void processIsland(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds, int) override
            {
                // An island without contacts is solved too: the solver applies the step's forces.
                bool kinematic = false;
                // The loop stops at the first contact with a kinematic body, since one is enough
                // to send the island to the stepping thread.
                for (int i = 0; i < numManifolds && !kinematic; ++i)
                    kinematic = manifolds[i]->getBody0()->isKinematicObject() || manifolds[i]->getBody1()->isKinematicObject();
                IslandWork& w = kinematic ? NextWork(world->m_Kinematic, world->m_KinematicCount) : world->OpenBatch();
                // The lists are copied because nothing is solved inside this callback; solving
                // begins when all islands have been gathered.
                w.bodies.insert(w.bodies.end(), bodies, bodies + numBodies);
                w.manifolds.insert(w.manifolds.end(), manifolds, manifolds + numManifolds);
                // A batch closes once it reaches the limit, and an island is not split. Islands of
                // 50, 60 and 40 contact manifolds share one batch of 150, and the next island
                // opens a new one.
                if (!kinematic && (int)w.manifolds.size() >= kIslandBatch)
                    world->m_BatchOpen = false;
            }
        } collect;
        collect.world = this;
        // Only the counts start over. The entries behind them stay, with their storage, for
        // NextWork to hand out again.
        m_BatchCount = 0;
        m_KinematicCount = 0;
        m_BatchOpen = false;
        m_islandManager->buildAndProcessIslands(getCollisionWorld()->getDispatcher(), getCollisionWorld(), &collect);

        auto phase = std::make_shared<IslandPhase>();
        phase->islands = &m_Batches;
        phase->info = &info;
        phase->dispatcher = getCollisionWorld()->getDispatcher();
        for (size_t i = 0; i < m_BatchCount; ++i)
            phase->parallel.push_back((int)i);
        CpuDispatcher* cpu = m_Tasks->GetDispatcher();
        const uint32_t workers = cpu ? cpu->GetWorkerCount() : 0;
        // One batch is left for the stepping thread. With 5 batches and 8 workers it wants 4
        // helpers, with one batch or none it wants no helper.
        const int wanted = (int)std::min<uint32_t>(workers, (uint32_t)std::max<int>(0, (int)phase->parallel.size() - 1));
        const int helpers = m_Budget.Helpers(wanted);
        // Solvers are made when first needed and kept. At least one exists after this even without
        // a batch, which the kinematic islands below rely on.
        while ((int)m_Solvers.size() < helpers + 1)
            m_Solvers.push_back(std::make_unique<btSequentialImpulseConstraintSolver>());
        for (int r = 0; r <= helpers; ++r)
            phase->solvers.push_back(m_Solvers[(size_t)r].get());
        for (int r = 1; r <= helpers; ++r)
            m_Tasks->Submit(*new IslandTask(phase, r));
        const auto start = std::chrono::steady_clock::now();
        phase->Work(0);
        const double work = SecondsSince(start);
        const auto waitStart = std::chrono::steady_clock::now();
        // This cannot be skipped: helpers may still be writing velocities, and they read the
        // settings and batches that this function and object hold.
        while (phase->done.load(std::memory_order_acquire) < (int)phase->parallel.size())
            std::this_thread::yield();
        // Tests what was wanted and not what was used. Otherwise a cap of zero helpers would stop
        // the quiet-step count, and the cap would stay at zero.
        if (wanted > 0)
            m_Budget.Joined(helpers, work, SecondsSince(waitStart));
        // Only now is solver 0 free and no runner at work, so a kinematic body shared by several
        // islands meets one solve at a time.
        for (size_t i = 0; i < m_KinematicCount; ++i)
        {
            IslandWork& w = m_Kinematic[i];
            m_Solvers[0]->solveGroup(w.bodies.data(), (int)w.bodies.size(), w.manifolds.data(), (int)w.manifolds.size(), nullptr, 0,
                                     info, nullptr, getCollisionWorld()->getDispatcher());
        }
    }

private:
    // The next entry of `list` past `count`, emptied; entries keep their storage from step to step.
    static IslandWork& NextWork(std::vector<IslandWork>& list, size_t& count)
    {
        // Growing the list may move its entries, so a reference from an earlier call must not be
        // used after this one. Callers fill one entry before they ask for the next.
        if (list.size() <= count)
            list.emplace_back();
        IslandWork& w = list[count++];
        w.Clear();
        return w;
    }
    // The batch that still takes islands, the last one handed out. A new one is started after the
    // collector closed the previous one, or at the start of a step.
    IslandWork& OpenBatch()
    {
        if (!m_BatchOpen)
        {
            NextWork(m_Batches, m_BatchCount);
            m_BatchOpen = true;
        }
        return m_Batches[m_BatchCount - 1];
    }

    TaskManager* m_Tasks;
    // Their capacity is what carries over from step to step; entries past the counts hold old
    // pointers and must not be read.
    std::vector<IslandWork> m_Batches, m_Kinematic; // the first m_BatchCount, m_KinematicCount are this step's
    size_t m_BatchCount = 0, m_KinematicCount = 0;
    bool m_BatchOpen = false;
    std::vector<std::unique_ptr<btSequentialImpulseConstraintSolver>> m_Solvers; // runner 0 is the stepping thread
    HelperBudget m_Budget; // the islands' helpers
};

// Bullet's dispatcher with a shared narrow phase. It keeps a creation number beside each contact
// manifold, so that the array can be put in the same order whichever threads made the manifolds.
class ParallelDispatcher final : public btCollisionDispatcher
{
public:
    ParallelDispatcher(btCollisionConfiguration* config, BulletScene* scene, TaskManager* tasks)
        : btCollisionDispatcher(config), m_Scene(scene), m_Tasks(tasks)
    {
    }
    btPersistentManifold* getNewManifold(const btCollisionObject* a, const btCollisionObject* b) override
    {
        SharedLock guard(*this);
        btPersistentManifold* m = btCollisionDispatcher::getNewManifold(a, b); // appended to the array
        // Inside the narrow phase the order of arrival here depends on thread timing, so the
        // number is left open and settled later in pair order. Elsewhere the caller runs alone and
        // the next number is given at once.
        if (t_CreatedManifolds)
        {
            t_CreatedManifolds->push_back(m);
            m_Fresh.insert(m);
            m_Serials.push_back(kUnsetSerial);
        }
        else
            m_Serials.push_back(m_NextSerial++);
        m_OrderChanged = true;
        return m;
    }
    void releaseManifold(btPersistentManifold* m) override
    {
        SharedLock guard(*this);
        // A manifold released in the step that made it must not be taken for a waiting one later,
        // not even if its address is used again.
        m_Fresh.erase(m);
        // Bullet moves the last manifold into the released one's place; the serials follow.
        m_Serials[(size_t)m->m_index1a] = m_Serials.back();
        m_Serials.pop_back();
        // Comes after the serials are moved, because the base class renumbers the manifold that
        // fills the gap. Releasing index 1 of 5 puts serial and manifold 4 at place 1 and leaves 4
        // of each.
        btCollisionDispatcher::releaseManifold(m);
        m_OrderChanged = true;
    }
    void* allocateCollisionAlgorithm(int size) override
    {
        // Allocation and release both change a pool that all threads of the narrow phase draw
        // from.
        SharedLock guard(*this);
        return btCollisionDispatcher::allocateCollisionAlgorithm(size);
    }
    void freeCollisionAlgorithm(void* p) override
    {
        SharedLock guard(*this);
        btCollisionDispatcher::freeCollisionAlgorithm(p);
    }
    void dispatchAllCollisionPairs(btOverlappingPairCache* cache, const btDispatcherInfo& info, btDispatcher* dispatcher) override;

private:
    // The pools are locked only while helpers share the narrow phase.
    struct SharedLock
    {
        explicit SharedLock(ParallelDispatcher& d) : lock(d.m_Lock, std::defer_lock)
        {
            // The flag is a plain bool: the stepping thread sets it before it submits a helper and
            // clears it after the join, so no thread reads it while it changes.
            if (d.m_Shared)
                lock.lock();
        }
        std::unique_lock<std::mutex> lock;
    };
    void KeepCreationOrder(const NarrowPhase& phase);

    BulletScene* m_Scene;
    TaskManager* m_Tasks;
    std::mutex m_Lock; // the pools, the manifold array and the serials; a leaf lock (nothing else is taken under it)
    static constexpr uint64_t kUnsetSerial = ~uint64_t(0);
    // Creation serials, index for index beside the dispatcher's manifold array. The narrow phase's
    // new manifolds wait in m_Fresh for theirs, given in pair order after the phase.
    std::vector<uint64_t> m_Serials;
    std::unordered_set<const btPersistentManifold*> m_Fresh;
    std::vector<std::pair<uint64_t, btPersistentManifold*>> m_Order; // reused by each ordering
    uint64_t m_NextSerial = 0;
    // Lets a step in which no manifold was made or released skip the sort, since the array is then
    // still in order.
    bool m_OrderChanged = false; // a manifold came or went since the array was last ordered
    bool m_Shared = false; // helpers may be in the narrow phase; set and cleared by the stepping thread
    HelperBudget m_Budget; // the narrow phase's helpers, on the stepping thread
};

class BulletScene final : public Scene
{
public:
    BulletScene(const SceneDesc& desc, Material* defaultMaterial)
        : m_Desc(desc), m_TaskManager(desc.cpuDispatcher), m_DefaultMaterial(defaultMaterial), m_StepTask(this)
    {
        m_Config = new btDefaultCollisionConfiguration();
        m_Dispatcher = new ParallelDispatcher(m_Config, this, &m_TaskManager);
        // Registered before any pair can exist, because a pair looks its algorithm up once and
        // then keeps it.
        RegisterHeightFieldAlgorithms(*m_Dispatcher);
        m_Broadphase = new btDbvtBroadphase();
        m_Solver = new btSequentialImpulseConstraintSolver();
        m_World = new ParallelWorld(m_Dispatcher, m_Broadphase, m_Solver, m_Config, &m_TaskManager);
        m_World->setGravity(ToBt(desc.gravity));
        // This callback takes the place of Bullet's own group and mask test, so pairs are decided
        // by its rules alone.
        m_World->getPairCache()->setOverlapFilterCallback(&m_Filter);
        m_World->getSolverInfo().m_restitutionVelocityThreshold = 2.0f;
        // Only a starting value: Simulate sets the count again for each step from what the actors
        // ask for.
        m_World->getSolverInfo().m_numIterations = 6;
        // Corrects penetration apart from the real velocities, so bodies pushed out of each other
        // do not fly off with the added speed.
        m_World->getSolverInfo().m_splitImpulse = true;
    }
    ~BulletScene() override
    {
        // The actors are taken out but not deleted, since whoever created them releases them. They
        // have to leave before the world goes, because the world holds pointers to bodies that
        // live inside them.
        while (!m_Actors.empty())
            RemoveActor(*m_Actors.back(), false);
        while (!m_Cloths.empty())
            RemoveActor(*m_Cloths.back(), false);
        // The reverse of the order of construction: the world points to the solver, broadphase and
        // dispatcher, and the dispatcher to the configuration.
        delete m_World;
        delete m_Solver;
        delete m_Broadphase;
        delete m_Dispatcher;
        delete m_Config;
    }

    void Release() override
    {
        // Waits for a step that is still running. It also delivers the waiting reports, so the
        // event callback must still be valid at this point.
        FetchResults(true);
        delete this;
    }
    void SetSimulationEventCallback(SimulationEventCallback* cb) override { m_Callback = cb; }
    SimulationEventCallback* GetSimulationEventCallback() const override { return m_Callback; }
    void SetGravity(const Vec3& g) override
    {
        // The bodies hold a gravity of their own besides the world's. Those that opted out are set
        // to zero again, so a change of the world's gravity cannot reach them.
        m_World->setGravity(ToBt(g));
        for (BulletActor* a : m_Actors)
            if (a->m_NoGravity)
                a->m_Body->setGravity(btVector3(0, 0, 0));
    }
    Vec3 GetGravity() const override { return FromBt(m_World->getGravity()); }
    void SetBounceThresholdVelocity(float v) override { m_World->getSolverInfo().m_restitutionVelocityThreshold = v; }
    float GetBounceThresholdVelocity() const override { return m_World->getSolverInfo().m_restitutionVelocityThreshold; }
    // An actor that is already in a scene, this one or another, is left where it is without a
    // report. Cloths are kept in a list of their own and do not enter the Bullet world.
    void AddActor(Actor& actor) override
    {
        if (actor.GetType() == kActorCloth)
        {
            auto& cloth = static_cast<Cloth&>(actor);
            if (cloth.GetScene())
                return;
            SetClothScene(cloth, this);
            m_Cloths.push_back(&cloth);
            return;
        }
        auto& a = static_cast<BulletActor&>(actor);
        if (a.m_Scene)
            return;
        a.m_Scene = this;
        m_Actors.push_back(&a);
        // Picks up an actor that was moved or reshaped while it had no scene to tell.
        m_StaleAabbs = m_StaleAabbs || a.m_NeedsAabb;
        m_World->addRigidBody(a.m_Body);
        if (a.m_NoGravity)
            a.m_Body->setGravity(btVector3(0, 0, 0));
    }
    void RemoveActor(Actor& actor, bool wakeOnLostTouch) override
    {
        (void)wakeOnLostTouch;
        if (actor.GetType() == kActorCloth)
        {
            auto& cloth = static_cast<Cloth&>(actor);
            if (cloth.GetScene() != this)
                return;
            SetClothScene(cloth, nullptr);
            m_Cloths.erase(std::find(m_Cloths.begin(), m_Cloths.end(), &cloth));
            return;
        }
        auto& a = static_cast<BulletActor&>(actor);
        if (a.m_Scene != this)
            return;
        // Reports the lost touches while the shapes and their actor are still whole, and drops the
        // records that name them. Without this a later step would follow pointers to freed shapes.
        for (BulletShape* s : a.m_Shapes)
            ShapeRemoved(s);
        m_World->removeRigidBody(a.m_Body);
        m_Actors.erase(std::find(m_Actors.begin(), m_Actors.end(), &a));
        a.m_Scene = nullptr;
    }
    uint32_t GetActorCount(uint32_t typeMask) const override
    {
        // The type values are used as bits of the mask, so one call can count several kinds
        // together. Kinematic actors count as dynamic.
        uint32_t n = 0;
        for (BulletActor* a : m_Actors)
            if (a->GetType() & typeMask)
                ++n;
        if (typeMask & kActorCloth)
            n += (uint32_t)m_Cloths.size();
        return n;
    }
    void Simulate(float dt, BaseTask* completion) override;
    bool FetchResults(bool block) override;
    TaskManager* GetTaskManager() override { return &m_TaskManager; }
    bool Raycast(const Vec3& origin, const Vec3& dir, float maxDistance, QueryFilter* filter,
                 std::vector<RaycastHit>& hits, bool nearestOnly) override;
    bool SphereSweep(const Vec3& origin, float radius, const Vec3& dir, float maxDistance, QueryFilter* filter,
                     RaycastHit& hit) override;
    void OverlapBounds(const Bounds& box, QueryFilter* filter, bool includeDynamic, std::vector<Shape*>& shapes) override;
    bool RaycastShape(const Shape& shape, const Vec3& origin, const Vec3& dir, float maxDistance, RaycastHit& hit) override;
    uint32_t GetFlags() const override { return m_Desc.flags; }
    ControllerManager* CreateControllerManager() override;

    // A shape leaves the scene: its touching pairs are reported lost with the removed flag.
    void ShapeRemoved(BulletShape* s)
    {
        // Marks first and emits afterwards, because EmitRemovedPairs takes entries out of the map
        // that is being walked here.
        for (auto& [key, index] : m_PairIndex)
        {
            TouchRecord& r = m_Records[index];
            if (r.key.a == s)
                r.removedA = true;
            if (r.key.b == s)
                r.removedB = true;
        }
        EmitRemovedPairs();
    }
    void PairsChanged(BulletActor& a)
    {
        // Frees the algorithms and contacts cached for the body's pairs but leaves the pairs
        // themselves; the next narrow phase makes new ones for the present shapes. A body outside
        // the broadphase has no pairs.
        if (a.m_Body->getBroadphaseHandle())
            m_World->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(a.m_Body->getBroadphaseHandle(), m_Dispatcher);
        a.MarkAabbStale();
    }
    // Brings moved bodies' bounds up to date before a query; a walk over every actor only when
    // one of them moved since the last step or query.
    void RefreshStaleAabbs()
    {
        // The mark covers the whole scene and each actor has its own besides, so after this first
        // test only the actors that changed cost an update.
        if (!m_StaleAabbs)
            return;
        for (BulletActor* a : m_Actors)
            if (a->m_NeedsAabb)
            {
                m_World->updateSingleAabb(a->m_Body);
                a->m_NeedsAabb = false;
            }
        m_StaleAabbs = false;
    }

private:
    struct StepTask final : BaseTask
    {
        explicit StepTask(BulletScene* s) : scene(s) {}
        void Run() override { scene->RunStep(); }
        const char* GetName() const override { return "Bullet step"; }
        // The task is a member of the scene and is used again for each step, so there is nothing
        // to delete. Release sets the flag that FetchResults waits for; after that the scene may
        // be deleted, so nothing may touch it here afterwards.
        void Release() override { scene->m_StepDone.store(true, std::memory_order_release); }
        BulletScene* scene;
    };

    struct Filter final : btOverlapFilterCallback
    {
        static bool HoldsTrigger(const btCollisionObject* o)
        {
            // Bodies without a user pointer hold no trigger. The answer is read from the shapes
            // each time and is not cached.
            auto* actor = static_cast<const BulletActor*>(o->getUserPointer());
            if (!actor)
                return false;
            for (const BulletShape* shape : actor->m_Shapes)
                if (shape->GetFlags() & kShapeTrigger)
                    return true;
            return false;
        }
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override
        {
            auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
            auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
            // Passes every pair with at least one body that is neither static nor kinematic. What
            // such a pair does, or whether it is suppressed, is decided later in FilterPair.
            if (!(o0->isStaticOrKinematicObject() && o1->isStaticOrKinematicObject()))
                return true;
            // Static and kinematic bodies never collide with each other, but a kinematic body
            // still enters and leaves triggers (a moved car through a still zone).
            if (!o0->isKinematicObject() && !o1->isKinematicObject())
                return false;
            return HoldsTrigger(o0) || HoldsTrigger(o1);
        }
    };

public:
    void FilterPair(btBroadphasePair& pair);

private:
    TouchRecord& Record(BulletShape* a, BulletShape* b, uint32_t flags, bool trigger);
    void RunStep();
    void CollectContacts();
    void BuildReports();
    void EmitRemovedPairs();
    template<class Keep> void KeepRecords(Keep keep);

    SceneDesc m_Desc;
    TaskManager m_TaskManager;
    // Fixed when the scene is made. It is null if the kit had no material then, and Bullet's own
    // friction and restitution stay in place for shapes without a material.
    Material* m_DefaultMaterial;
    SimulationEventCallback* m_Callback = nullptr;
    btDefaultCollisionConfiguration* m_Config;
    btCollisionDispatcher* m_Dispatcher;
    btBroadphaseInterface* m_Broadphase;
    btSequentialImpulseConstraintSolver* m_Solver;
    btDiscreteDynamicsWorld* m_World;
    Filter m_Filter;
    std::vector<BulletActor*> m_Actors;
    bool m_StaleAabbs = false; // some actor has m_NeedsAabb set
    std::vector<Cloth*> m_Cloths; // stepped by our own solver after the rigid bodies

    StepTask m_StepTask;
    BaseTask* m_Completion = nullptr;
    float m_Dt = 0;
    // A step was started and its results were not fetched yet. The thread that calls Simulate and
    // FetchResults uses it; m_StepDone is what the step itself signals with.
    bool m_Pending = false;
    std::atomic<bool> m_StepDone{true};

    // Touch records in first-touch order, so reports come in a stable order.
    std::vector<TouchRecord> m_Records;
    // Maps a shape pair to its place in m_Records. Whatever moves or drops a record has to keep
    // this in step, and KeepRecords is where that happens.
    std::unordered_map<PairKey, size_t, PairKeyHash> m_PairIndex;
    std::vector<btPersistentManifold*> m_ReportManifolds; // this step's, for contact points
    btManifoldArray m_PairManifolds; // FilterPair's, on the stepping thread
    // Reports waiting for FetchResults.
    std::vector<TriggerPair> m_TriggerReports;
    struct ContactReport
    {
        ContactPairHeader header;
        ContactPair pair;
    };
    std::vector<ContactReport> m_ContactReports;
    friend class BulletActor;
    friend class BulletController;
    friend class ParallelDispatcher;
};

void ParallelDispatcher::dispatchAllCollisionPairs(btOverlappingPairCache* cache, const btDispatcherInfo& info, btDispatcher*)
{
    auto phase = std::make_shared<NarrowPhase>();
    phase->pairCount = cache->getNumOverlappingPairs();
    // An empty cache has no first element whose address could be taken.
    phase->pairs = phase->pairCount > 0 ? cache->getOverlappingPairArrayPtr() : nullptr;
    phase->dispatcher = this;
    phase->info = &info;
    CpuDispatcher* cpu = m_Tasks->GetDispatcher();
    const uint32_t workers = cpu ? cpu->GetWorkerCount() : 0;
    // Chunks big enough that taking one costs little against its pairs' contact work.
    phase->chunkSize = 64;
    // Rounds up: 150 pairs make 3 chunks, 64 make one, and no pairs make none.
    phase->chunkCount = (phase->pairCount + phase->chunkSize - 1) / phase->chunkSize;
    phase->created.resize((size_t)phase->chunkCount);
    // The stepping thread works too, so 3 chunks want at most 2 helpers.
    const int wanted = (int)std::min<uint32_t>(workers, (uint32_t)std::max(0, phase->chunkCount - 1));
    const int helpers = m_Budget.Helpers(wanted);
    // Must be set before the first helper is submitted, or that helper could enter the shared
    // pools without the lock.
    m_Shared = helpers > 0;
    for (int i = 0; i < helpers; ++i)
        m_Tasks->Submit(*new NarrowPhaseTask(phase));
    const auto start = std::chrono::steady_clock::now();
    phase->Work();
    const double work = SecondsSince(start);
    const auto waitStart = std::chrono::steady_clock::now();
    while (phase->done.load(std::memory_order_acquire) < phase->chunkCount)
        std::this_thread::yield(); // a helper finishes the chunk it took
    // Judged by what was wanted, so that steps run with a cap of zero helpers still count towards
    // trying one again.
    if (wanted > 0)
        m_Budget.Joined(helpers, work, SecondsSince(waitStart));
    m_Shared = false; // a helper that starts now finds no chunk and calls nothing
    // Runs after the join, on one thread and in pair order, since the filter shader and the touch
    // records are not guarded. Outside a step of this scene nothing is recorded. A pair without an
    // algorithm has no contacts to look at.
    if (g_SteppingScene == m_Scene)
        for (int i = 0; i < phase->pairCount; ++i)
            if (phase->pairs[i].m_algorithm)
                m_Scene->FilterPair(phase->pairs[i]);
    KeepCreationOrder(*phase);
}

void ParallelDispatcher::KeepCreationOrder(const NarrowPhase& phase)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_OrderChanged)
        return;
    m_OrderChanged = false;
    // The step's new manifolds take their serials in pair order; one made and released within
    // the step is no longer fresh and gets none.
    for (const auto& list : phase.created)
        for (btPersistentManifold* m : list)
        {
            // Nothing more can match in this list once all waiting manifolds have their numbers.
            if (m_Fresh.empty())
                break;
            // erase tells whether the manifold was still waiting. An address listed twice, because
            // it was released and used again within the phase, is thus numbered only once.
            if (m_Fresh.erase(m))
                m_Serials[(size_t)m->m_index1a] = m_NextSerial++;
        }
    // Serial and manifold are sorted as pairs: serials 7, 3, 9 become 3, 7, 9 and each manifold
    // moves with its own. The numbers are unique, so an unstable sort gives one definite order.
    m_Order.clear();
    for (int i = 0; i < m_manifoldsPtr.size(); ++i)
    {
        uint64_t& serial = m_Serials[(size_t)i];
        if (serial == kUnsetSerial)
            serial = m_NextSerial++; // not expected: every manifold is made by a pair
        m_Order.emplace_back(serial, m_manifoldsPtr[i]);
    }
    m_Fresh.clear();
    std::sort(m_Order.begin(), m_Order.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int i = 0; i < m_manifoldsPtr.size(); ++i)
    {
        // Three things change together: the serial, the manifold and the index stored in it.
        // releaseManifold finds the place by that index, so a stale one would remove the wrong
        // entry.
        m_Serials[(size_t)i] = m_Order[(size_t)i].first;
        m_manifoldsPtr[i] = m_Order[(size_t)i].second;
        m_manifoldsPtr[i]->m_index1a = i;
    }
}

Scene* BulletActor::GetScene() const { return m_Scene; }

void BulletActor::MarkAabbStale()
{
    // The actor's own mark is set even without a scene, so that it is not lost before the actor is
    // added.
    m_NeedsAabb = true;
    if (m_Scene)
        m_Scene->m_StaleAabbs = true;
}

void BulletActor::PairsChanged()
{
    if (m_Scene)
        m_Scene->PairsChanged(*this);
}

void BulletActor::Release()
{
    // Leaving the scene comes first: the Bullet body is part of this object, and the world would
    // be left with a pointer into freed memory.
    if (m_Scene)
        m_Scene->RemoveActor(*this, true);
    delete this;
}

Shape* BulletActor::CreateShape(const Geometry& geometry, Material* material, uint32_t shapeFlags)
{
    // Null means one of two things here: a primitive, which the shape builds inside itself, or a
    // geometry that could not be used. The next test tells them apart.
    btCollisionShape* bt = IsPrimitive(geometry) ? nullptr : MakeBulletShape(geometry);
    if (!bt && !IsPrimitive(geometry))
    {
        Report(kErrorInvalidParameter, "CreateShape: the geometry is not valid", __LINE__);
        return nullptr;
    }
    auto* s = new BulletShape(this, geometry, bt, material, shapeFlags);
    bt = s->m_Bt;
    m_Shapes.push_back(s);
    // A new shape has no local pose yet, so it sits at the actor's origin, which seen from the
    // mass frame is Inverse(m_CMass).
    m_Compound->addChildShape(ToBt(Inverse(m_CMass)), bt);
    // Needed besides the refresh below: a third shape goes into a compound that is already in use,
    // so the body's shape pointer stays the same and the refresh would not drop the cached pairs.
    PairsChanged();
    RefreshCollisionShape();
    return s;
}

void BulletActor::DetachShape(Shape* shape, bool wakeOnLostTouch)
{
    // A shape that does not belong to this actor is ignored, so detaching twice is only a matter
    // of the pointer not being found; it is not followed before the search.
    auto* s = static_cast<BulletShape*>(shape);
    auto it = std::find(m_Shapes.begin(), m_Shapes.end(), s);
    if (it == m_Shapes.end())
        return;
    if (m_Scene)
        m_Scene->ShapeRemoved(s);
    int i = ChildIndex(s);
    if (i >= 0)
        m_Compound->removeChildShapeByIndex(i);
    m_Shapes.erase(it);
    // The body may be colliding as this very shape. It goes back to the compound first, so that it
    // does not point at a deleted shape; the refresh below may pick a remaining lone shape.
    if (m_Body->getCollisionShape() == s->m_Bt)
        m_Body->setCollisionShape(m_Compound);
    PairsChanged();
    RefreshCollisionShape();
    // Last use of the shape: by now the reports, the compound, the body and the cached pairs have
    // all let go of it.
    delete s;
    if (wakeOnLostTouch)
        WakeUp();
}

void BulletActor::SetRigidBodyFlag(RigidBodyFlags flag, bool on)
{
    uint32_t before = m_BodyFlags;
    m_BodyFlags = on ? (m_BodyFlags | flag) : (m_BodyFlags & ~(uint32_t)flag);
    // Only a real change is acted on, so setting the flag again does not throw away velocities,
    // target or cached contacts. A static actor merely stores the flag.
    if (flag == kRigidBodyKinematic && before != m_BodyFlags && m_Dynamic)
    {
        int cf = m_Body->getCollisionFlags();
        if (on)
        {
            m_Body->setCollisionFlags(cf | btCollisionObject::CF_KINEMATIC_OBJECT);
            // Keeps the body from being put to sleep, since it moves by its targets and not by
            // forces.
            m_Body->setActivationState(DISABLE_DEACTIVATION);
            m_Body->setLinearVelocity(btVector3(0, 0, 0));
            m_Body->setAngularVelocity(btVector3(0, 0, 0));
        }
        else
        {
            m_Body->setCollisionFlags(cf & ~btCollisionObject::CF_KINEMATIC_OBJECT);
            // Forced, because the plain setter refuses to leave the state that disables sleeping.
            m_Body->forceActivationState(ACTIVE_TAG);
            m_HasTarget = false;
        }
        // Follows the update of m_BodyFlags, from which ApplyMassProps tells whether to give
        // Bullet the real mass or zero.
        ApplyMassProps();
        PairsChanged();
    }
    if (flag == kRigidBodyContinuous)
    {
        btVector3 c;
        btScalar r = 0;
        // The radius is taken from the shapes present at this call, so the flag belongs after the
        // shapes. With a bounding radius of 1, a motion of more than 0.5 in a step is swept, using
        // a sphere of radius 0.5. Zero turns the sweep off.
        m_Compound->getBoundingSphere(c, r);
        m_Body->setCcdMotionThreshold(on ? std::max<btScalar>(r * 0.5f, 1e-3f) : 0);
        m_Body->setCcdSweptSphereRadius(on ? std::max<btScalar>(r * 0.5f, 1e-3f) : 0);
    }
}

void BulletActor::SetDisableGravity(bool off)
{
    m_NoGravity = off;
    int f = m_Body->getFlags();
    // The flag keeps world gravity from being given to the body; the value already stored in it
    // has to be cleared or restored separately. Without a scene there is none to restore, and the
    // body gets it when it is added.
    m_Body->setFlags(off ? (f | BT_DISABLE_WORLD_GRAVITY) : (f & ~BT_DISABLE_WORLD_GRAVITY));
    if (off)
        m_Body->setGravity(btVector3(0, 0, 0));
    else if (m_Scene)
        m_Body->setGravity(m_Scene->m_World->getGravity());
}

void BulletActor::SetCMassLocalPose(const Pose& pose)
{
    // Read before m_CMass changes, since it is worked out from the old mass frame. The body then
    // moves to the new one, while the actor and its shapes stay where they are in the world.
    Pose global = GetGlobalPose();
    m_CMass = pose;
    UpdateChildTransforms();
    btTransform t = ToBt(global * m_CMass);
    m_Body->setWorldTransform(t);
    m_Body->setInterpolationWorldTransform(t);
}

void BulletActor::AddForce(const Vec3& f, ForceMode mode, bool wake)
{
    // Static and kinematic actors ignore forces, and such a call does not wake them either.
    if (!m_Dynamic || IsKinematic())
        return;
    switch (mode)
    {
    case kForce: m_Body->applyCentralForce(ToBt(f)); break;
    case kImpulse: m_Body->applyCentralImpulse(ToBt(f)); break;
    case kVelocityChange: m_Body->setLinearVelocity(m_Body->getLinearVelocity() + ToBt(f)); break;
    // An acceleration has to be multiplied by the mass, which may still change before the step, so
    // it waits for Simulate. The other modes act on the body at once.
    case kAcceleration: m_PendingAcceleration = m_PendingAcceleration + f; break;
    }
    if (wake)
        m_Body->activate(true);
}

void BulletActor::AddTorque(const Vec3& t, ForceMode mode, bool wake)
{
    if (!m_Dynamic || IsKinematic())
        return;
    switch (mode)
    {
    case kForce: m_Body->applyTorque(ToBt(t)); break;
    case kImpulse: m_Body->applyTorqueImpulse(ToBt(t)); break;
    case kVelocityChange: m_Body->setAngularVelocity(m_Body->getAngularVelocity() + ToBt(t)); break;
    // Kept apart from torques: Simulate adds it to the angular velocity directly, so the inertia
    // does not enter.
    case kAcceleration: m_PendingAngularAcceleration = m_PendingAngularAcceleration + t; break;
    }
    if (wake)
        m_Body->activate(true);
}

TouchRecord& BulletScene::Record(BulletShape* a, BulletShape* b, uint32_t flags, bool trigger)
{
    // Trigger pairs keep the trigger shape first.
    if (trigger && !(a->m_Flags & kShapeTrigger) && (b->m_Flags & kShapeTrigger))
        std::swap(a, b);
    PairKey key{a, b};
    // The pair is tried in both orders, so a touch stays one record even if Bullet swaps the two
    // bodies. The order of the first touch remains the record's order.
    auto it = m_PairIndex.find(key);
    if (it == m_PairIndex.end())
    {
        PairKey rev{b, a};
        it = m_PairIndex.find(rev);
    }
    if (it == m_PairIndex.end())
    {
        // The new index is the size before the record is appended, so the map entry and the record
        // have to be added together.
        it = m_PairIndex.emplace(key, m_Records.size()).first;
        m_Records.emplace_back();
        m_Records.back().key = key;
    }
    TouchRecord& r = m_Records[it->second];
    r.pairFlags = flags;
    r.trigger = trigger;
    // Valid only until another record is added, because the vector may then move. FilterPair
    // forgets its pointer whenever it turns to another shape pair.
    return r;
}

void BulletScene::FilterPair(btBroadphasePair& pair)
{
    btManifoldArray& manifolds = m_PairManifolds; // kept: an array per pair would allocate every step
    // Empties the array but keeps its storage.
    manifolds.resizeNoInitialize(0);
    pair.m_algorithm->getAllContactManifolds(manifolds);
    for (int m = 0; m < manifolds.size(); ++m)
    {
        btPersistentManifold* manifold = manifolds[m];
        auto* a0 = static_cast<BulletActor*>(manifold->getBody0()->getUserPointer());
        auto* a1 = static_cast<BulletActor*>(manifold->getBody1()->getUserPointer());
        // Most actors hold one shape: then the pair and its decision are the same for every
        // point of the manifold, and the filter runs once.
        bool single = a0->m_Shapes.size() == 1 && a1->m_Shapes.size() == 1;
        BulletShape* s0 = nullptr;
        BulletShape* s1 = nullptr;
        uint32_t pairFlags = 0, keep = kFilterSuppress;
        bool trigger = false;
        TouchRecord* record = nullptr;
        bool combined = false; // friction and restitution below are for s0 and s1
        float friction = 0, restitution = 0;
        // Goes backwards because removing a point moves the last one into its place. With points 0
        // to 3, removing 1 puts 3 there, and 3 has been handled already.
        for (int i = manifold->getNumContacts() - 1; i >= 0; --i)
        {
            btManifoldPoint& pt = manifold->getContactPoint(i);
            BulletShape* p0 = a0->ShapeForChild(pt.m_index0);
            BulletShape* p1 = a1->ShapeForChild(pt.m_index1);
            if (!p0 || !p1)
            {
                manifold->removeContactPoint(i);
                continue;
            }
            if (p0 != s0 || p1 != s1 || !single)
            {
                s0 = p0;
                s1 = p1;
                record = nullptr;
                combined = false;
                // One trigger is enough to make the pair a trigger pair, but both shapes must
                // simulate for a solid contact. If neither holds, keep stays at suppress and the
                // point is dropped below.
                trigger = ((s0->m_Flags | s1->m_Flags) & kShapeTrigger) != 0;
                bool simulated = (s0->m_Flags & kShapeSimulation) && (s1->m_Flags & kShapeSimulation);
                pairFlags = 0;
                keep = kFilterSuppress;
                if (trigger || simulated)
                {
                    uint32_t att0 = (s0->m_Flags & kShapeTrigger) ? uint32_t(kAttributeTrigger) : 0u;
                    uint32_t att1 = (s1->m_Flags & kShapeTrigger) ? uint32_t(kAttributeTrigger) : 0u;
                    if (m_Desc.filterShader)
                        keep = m_Desc.filterShader(att0, s0->m_SimFilter, att1, s1->m_SimFilter, pairFlags);
                    else
                    {
                        // Without a filter shader everything collides and nothing is reported,
                        // since none of the notify flags is set.
                        keep = kFilterKeep;
                        pairFlags = kPairSolveContact | kPairDetectDiscreteContact;
                    }
                }
            }
            // With the default 0.02 on both shapes, points up to 0.04 apart count as touching. One
            // further away leaves no record, but the solver may still use it.
            float offset = s0->m_ContactOffset + s1->m_ContactOffset;
            bool touching = pt.getDistance() <= offset;
            if (keep != kFilterKeep)
            {
                manifold->removeContactPoint(i);
                continue;
            }
            bool solve = !trigger && (pairFlags & kPairSolveContact);
            if (touching)
            {
                if (!record)
                    record = &Record(s0, s1, pairFlags, !solve && trigger);
                // RunStep cleared this before the step, so one point within the offset is enough.
                // Below, comparing with the last entry is enough to list a manifold once, because
                // its points are handled together.
                record->touching = true;
                // Only manifolds of pairs that report contact points are walked after the step.
                if (solve && (pairFlags & kPairNotifyContactPoints) &&
                    (m_ReportManifolds.empty() || m_ReportManifolds.back() != manifold))
                    m_ReportManifolds.push_back(manifold);
            }
            // The touch has been recorded by now. Taking the point out is what keeps the solver
            // from pushing the bodies of a trigger pair apart.
            if (!solve)
            {
                manifold->removeContactPoint(i);
                continue;
            }
            Material* m0 = s0->m_Material ? s0->m_Material : m_DefaultMaterial;
            Material* m1 = s1->m_Material ? s1->m_Material : m_DefaultMaterial;
            // If either side has neither its own nor a default material, the values Bullet put
            // into the point stay.
            if (m0 && m1)
            {
                // Once per shape pair, not per point.
                if (!combined)
                {
                    friction = Combine(m0->GetFrictionCombineMode(), m1->GetFrictionCombineMode(), m0->GetDynamicFriction(),
                                       m1->GetDynamicFriction());
                    restitution = Combine(m0->GetRestitutionCombineMode(), m1->GetRestitutionCombineMode(), m0->GetRestitution(),
                                          m1->GetRestitution());
                    combined = true;
                }
                pt.m_combinedFriction = friction;
                pt.m_combinedRestitution = restitution;
            }
        }
    }
}

void BulletScene::Simulate(float dt, BaseTask* completion)
{
    // A second Simulate without a fetch waits for the first step and delivers its reports here, on
    // the calling thread, before the new step starts.
    if (m_Pending)
        FetchResults(true);
    m_Dt = dt;
    m_Completion = completion;
    // Such a task counts its references, so this one keeps it waiting until RunStep gives it back.
    // The cast gives null for a null completion and for other kinds of task.
    if (auto* light = dynamic_cast<LightCpuTask*>(completion))
        light->AddReference();
    // Per-body settings Bullet keeps elsewhere, applied once per step on the calling thread.
    uint32_t iterations = 1;
    for (BulletActor* a : m_Actors)
    {
        if (!a->m_Dynamic)
        {
            // Static bodies need nothing else per step, only their bounds if they were moved.
            if (a->m_NeedsAabb)
                m_World->updateSingleAabb(a->m_Body);
            a->m_NeedsAabb = false;
            continue;
        }
        // Bullet has one iteration count for the whole world, so the most demanding actor that is
        // not static sets it for all.
        iterations = std::max(iterations, a->m_PositionIterations);
        if (a->IsKinematic())
        {
            btTransform now = a->m_Body->getWorldTransform();
            if (a->m_HasTarget)
            {
                // The target is given for the actor, while Bullet's transform belongs to the mass
                // frame, so it is converted in the same way as in SetGlobalPose.
                btTransform target = ToBt(a->m_Target * a->m_CMass);
                btVector3 lin, ang;
                // The velocity is the way from here to the target divided by the time, and a step
                // of zero uses 1 to avoid dividing by zero.
                btTransformUtil::calculateVelocity(now, target, dt > 0 ? dt : 1, lin, ang);
                a->m_Body->setLinearVelocity(lin);
                a->m_Body->setAngularVelocity(ang);
                a->m_Body->setWorldTransform(target);
                a->m_Body->setInterpolationWorldTransform(target);
                a->m_HasTarget = false;
            }
            else
            {
                a->m_Body->setLinearVelocity(btVector3(0, 0, 0));
                a->m_Body->setAngularVelocity(btVector3(0, 0, 0));
            }
            m_World->updateSingleAabb(a->m_Body);
            a->m_NeedsAabb = false;
            continue;
        }
        // Damping as v' = v / (1 + dt d), expressed as Bullet's (1 - b)^dt.
        auto bulletDamping = [dt](float d) {
            // Also guards the 1 / dt below.
            if (dt <= 0 || d <= 0)
                return 0.0f;
            // Solved for b. With dt = 0.5 and d = 1 the speed should fall to 1 / 1.5 = 0.667;
            // squared that is 0.444, so b = 0.556, and Bullet's 0.444 to the power 0.5 gives 0.667
            // again.
            return (float)(1.0 - std::pow(1.0 / (1.0 + dt * d), 1.0 / dt));
        };
        // Two powers per body per step otherwise, for values that seldom change.
        if (a->m_DampingFor[0] != dt || a->m_DampingFor[1] != a->m_LinearDamping || a->m_DampingFor[2] != a->m_AngularDamping)
        {
            a->m_Body->setDamping(std::clamp(bulletDamping(a->m_LinearDamping), 0.0f, 1.0f),
                                  std::clamp(bulletDamping(a->m_AngularDamping), 0.0f, 1.0f));
            a->m_DampingFor[0] = dt;
            a->m_DampingFor[1] = a->m_LinearDamping;
            a->m_DampingFor[2] = a->m_AngularDamping;
        }
        // Given as a force of mass times acceleration, which Bullet divides by the mass again when
        // it integrates, so the mass cancels.
        if (a->m_PendingAcceleration.x != 0 || a->m_PendingAcceleration.y != 0 || a->m_PendingAcceleration.z != 0)
            a->m_Body->applyCentralForce(ToBt(a->m_PendingAcceleration * a->m_Mass));
        if (a->m_PendingAngularAcceleration.x != 0 || a->m_PendingAngularAcceleration.y != 0 || a->m_PendingAngularAcceleration.z != 0)
            a->m_Body->setAngularVelocity(a->m_Body->getAngularVelocity() + ToBt(a->m_PendingAngularAcceleration * dt));
        // Each acceleration acts for one step only; a lasting one has to be added again before
        // every step.
        a->m_PendingAcceleration = {};
        a->m_PendingAngularAcceleration = {};
        if (a->m_NeedsAabb)
            m_World->updateSingleAabb(a->m_Body);
        a->m_NeedsAabb = false;
    }
    // The loop above has renewed the bounds of every marked actor, so a query has nothing left to
    // do until something moves.
    m_StaleAabbs = false;
    // Never below 4: with actors that ask for 1 and 8 the step uses 8, with 1 and 2 it uses 4.
    m_World->getSolverInfo().m_numIterations = (int)std::max<uint32_t>(iterations, 4);
    m_Pending = true;
    // Lowered before the task is submitted. The dispatcher may finish the step before Submit
    // returns, and lowering the flag afterwards would wipe out the signal and leave FetchResults
    // waiting for ever.
    m_StepDone.store(false, std::memory_order_release);
    m_TaskManager.Submit(m_StepTask);
}

void BulletScene::RunStep()
{
    g_SteppingScene = this;
    // The pointers are from the last step, and their manifolds may be released during this one.
    m_ReportManifolds.clear();
    for (TouchRecord& r : m_Records)
    {
        // Last step's result moves over before the new one is gathered. Found, persists and lost
        // come from comparing the two flags, so this must happen exactly once per step.
        r.wasTouching = r.touching;
        r.touching = false;
    }
    if (m_Dt > 0)
        m_World->stepSimulation(m_Dt, 0, m_Dt);
    g_SteppingScene = nullptr;
    for (Cloth* cloth : m_Cloths)
        cloth->Step(m_Dt, FromBt(m_World->getGravity()));
    // Pairs whose bodies both sleep were not visited: they keep touching.
    for (TouchRecord& r : m_Records)
        if (!r.touching && r.wasTouching && !r.key.a->m_Actor->m_Body->isActive() && !r.key.b->m_Actor->m_Body->isActive())
            r.touching = true;
    // The order matters: the touch flags have to be final first, the points are then attached to
    // the records, and BuildReports copies the points and drops records that no longer touch.
    CollectContacts();
    BuildReports();
    // Happens when the reports are already stored. The step counts as done only when the step task
    // is released, so a completion that asks FetchResults without blocking may still be told to
    // wait.
    if (auto* light = dynamic_cast<LightCpuTask*>(m_Completion))
        light->RemoveReference();
    else if (m_Completion)
    {
        m_Completion->Run();
        m_Completion->Release();
    }
}

void BulletScene::CollectContacts()
{
    for (TouchRecord& r : m_Records)
    {
        // Clears the points of every record, also of those no manifold below refers to, so that no
        // report carries the points of an earlier step.
        r.points.clear();
        r.hasImpulses = false;
    }
    for (btPersistentManifold* manifold : m_ReportManifolds)
    {
        auto* a0 = static_cast<BulletActor*>(manifold->getBody0()->getUserPointer());
        auto* a1 = static_cast<BulletActor*>(manifold->getBody1()->getUserPointer());
        for (int i = 0; i < manifold->getNumContacts(); ++i)
        {
            const btManifoldPoint& pt = manifold->getContactPoint(i);
            BulletShape* s0 = a0->ShapeForChild(pt.m_index0);
            BulletShape* s1 = a1->ShapeForChild(pt.m_index1);
            if (!s0 || !s1)
                continue;
            // flip means that the record's first shape is the manifold's second one, and the point
            // then has to be turned round to match.
            auto it = m_PairIndex.find(PairKey{s0, s1});
            bool flip = false;
            if (it == m_PairIndex.end())
            {
                it = m_PairIndex.find(PairKey{s1, s0});
                flip = true;
            }
            if (it == m_PairIndex.end())
                continue;
            TouchRecord& r = m_Records[it->second];
            // One manifold between compounds can hold points of several shape pairs, and not all
            // of them need to ask for points.
            if (!r.touching || !(r.pairFlags & kPairNotifyContactPoints))
                continue;
            ContactPoint cp;
            // Bullet's normal points from body 1 to body 0 (on B towards A).
            Vec3 normal = FromBt(pt.m_normalWorldOnB);
            // After the turn the normal points towards the record's first shape, and the position
            // below lies on that shape's surface. If the manifold has box and floor with an upward
            // normal while the record has floor and box, the normal becomes downward.
            cp.normal = flip ? normal * -1.0f : normal;
            cp.position = FromBt(flip ? pt.m_positionWorldOnB : pt.m_positionWorldOnA);
            // Negative when the shapes overlap.
            cp.separation = (float)pt.getDistance();
            // Meaningful only because this runs after the solve; during the filter this step's
            // impulses are not known yet.
            cp.impulse = (float)pt.getAppliedImpulse();
            r.points.push_back(cp);
            r.hasImpulses = true;
        }
    }
}

void BulletScene::BuildReports()
{
    for (TouchRecord& r : m_Records)
    {
        uint32_t events = 0;
        // With the flags of this step and the last one: true and false is found, true and true
        // persists, false and true is lost. Neither gives no event, and the mask below leaves only
        // what the pair asked for.
        if (r.touching && !r.wasTouching)
            events |= kPairNotifyTouchFound;
        else if (r.touching && r.wasTouching)
            events |= kPairNotifyTouchPersists;
        else if (!r.touching && r.wasTouching)
            events |= kPairNotifyTouchLost;
        events &= r.pairFlags;
        if (!events)
            continue;
        if (r.trigger)
        {
            // Trigger pairs report entering and leaving only, even if the filter asked for
            // persisting touches.
            if (events & kPairNotifyTouchPersists)
                continue;
            m_TriggerReports.push_back({r.key.a, r.key.a->m_Actor, r.key.b, r.key.b->m_Actor, events, 0});
        }
        else
        {
            ContactReport cr;
            cr.header = {{r.key.a->m_Actor, r.key.b->m_Actor}, 0};
            cr.pair.shapes[0] = r.key.a;
            cr.pair.shapes[1] = r.key.b;
            cr.pair.events = events;
            cr.pair.flags = 0;
            cr.pair.hasImpulses = r.hasImpulses;
            // A copy, so the report stays complete when the record is dropped or refilled by the
            // next step.
            cr.pair.points = r.points;
            m_ContactReports.push_back(std::move(cr));
        }
    }
    // Forget pairs that are no longer touching, keeping first-touch order for the rest.
    KeepRecords([](const TouchRecord& r) { return r.touching; });
}

// Compacts the records to those `keep` accepts, in order. The index follows the records that
// move and loses the dropped ones; rebuilding it would allocate a node per pair every step.
template<class Keep> void BulletScene::KeepRecords(Keep keep)
{
    // The place for the next kept record. With A, B, C and B rejected, A stays, B leaves the
    // index, C moves from 2 to 1 and its index entry becomes 1, and the list is cut to 2.
    size_t w = 0;
    for (size_t i = 0; i < m_Records.size(); ++i)
    {
        if (!keep(m_Records[i]))
        {
            // Must come before a later record is moved into this place, since the key is read from
            // here.
            m_PairIndex.erase(m_Records[i].key);
            continue;
        }
        if (w != i)
        {
            // Afterwards the key is read from the new place, as the old record has been moved
            // from.
            m_Records[w] = std::move(m_Records[i]);
            m_PairIndex.find(m_Records[w].key)->second = w;
        }
        ++w;
    }
    m_Records.resize(w);
}

void BulletScene::EmitRemovedPairs()
{
    for (TouchRecord& r : m_Records)
    {
        // Only pairs that ShapeRemoved has just marked. The reports go into the same lists as
        // those of a step and wait for FetchResults.
        if (!r.removedA && !r.removedB)
            continue;
        uint8_t flags = (r.removedA ? kRemovedShape0 : 0) | (r.removedB ? kRemovedShape1 : 0);
        // A pair that was not touching has nothing to lose, and one that did not ask for the lost
        // event is dropped silently.
        if ((r.touching || r.wasTouching) && (r.pairFlags & kPairNotifyTouchLost))
        {
            if (r.trigger)
                m_TriggerReports.push_back({r.key.a, r.key.a->m_Actor, r.key.b, r.key.b->m_Actor, kPairNotifyTouchLost, flags});
            else
            {
                ContactReport cr;
                cr.header = {{r.key.a->m_Actor, r.key.b->m_Actor}, 0};
                cr.pair.shapes[0] = r.key.a;
                cr.pair.shapes[1] = r.key.b;
                cr.pair.events = kPairNotifyTouchLost;
                cr.pair.flags = flags;
                cr.pair.hasImpulses = false;
                m_ContactReports.push_back(std::move(cr));
            }
        }
    }
    // The records go before the shape does, so the next step finds no pointer to it.
    KeepRecords([](const TouchRecord& r) { return !r.removedA && !r.removedB; });
}

bool BulletScene::FetchResults(bool block)
{
    // Without a pending step this is skipped, and reports of shapes removed since the last fetch
    // are still delivered below.
    if (m_Pending)
    {
        if (!block && !m_StepDone.load(std::memory_order_acquire))
            return false;
        // The acquire pairs with the release in the step task, so everything the step wrote is
        // visible to this thread from here on.
        while (!m_StepDone.load(std::memory_order_acquire))
            std::this_thread::yield();
        m_Pending = false;
    }
    // Reports may name shapes that were removed since; those carry the removed flags and the
    // receiver must not dereference them.
    std::vector<TriggerPair> triggers;
    // Taken out before any callback runs. A callback that removes an actor adds new reports, and
    // these go into the emptied list instead of the one being walked.
    triggers.swap(m_TriggerReports);
    std::vector<ContactReport> contacts;
    contacts.swap(m_ContactReports);
    // Without a callback the waiting reports are thrown away, not kept for one that is set later.
    if (!m_Callback)
        return true;
    // All trigger pairs go out in one call, then each contact pair in a call of its own.
    if (!triggers.empty())
        m_Callback->OnTrigger(triggers.data(), (uint32_t)triggers.size());
    for (ContactReport& c : contacts)
        m_Callback->OnContact(c.header, &c.pair, 1);
    return true;
}

struct ChildRayResult final : btCollisionWorld::RayResultCallback
{
    btVector3 normal;
    int triangle = -1;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override
    {
        (void)normalInWorldSpace; // rayTestSingle reports world-space normals for every shape type
        // Lowering the fraction makes the rest of the test look only for nearer hits, and
        // returning it lets Bullet shorten the ray in the same way.
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        normal = r.m_hitNormalLocal;
        // Shapes made of triangles say which one was hit; the others give no such information and
        // leave -1.
        triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return r.m_hitFraction;
    }
};

// Tests each shape of a candidate the broadphase finds as it walks the ray, so no candidate list
// is built; a nearest-only query keeps one hit and only looks for nearer ones after it.
struct BroadphaseRay final : btBroadphaseRayCallback
{
    btTransform from, to;
    Vec3 origin, direction;
    float length = 0;
    QueryFilter* filter = nullptr;
    std::vector<RaycastHit>* hits = nullptr;
    bool nearestOnly = false;
    // The fraction of the nearest hit accepted so far, shared by all bodies of the walk. 1 is the
    // end of the ray.
    btScalar nearestFraction = 1;

    bool process(const btBroadphaseProxy* proxy) override
    {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        auto* actor = static_cast<BulletActor*>(o->getUserPointer());
        for (BulletShape* s : actor->m_Shapes)
        {
            if (!(s->m_Flags & kShapeSceneQuery))
                continue;
            if (filter && !filter->Accept(*s))
                continue;
            ChildRayResult result;
            // Only hits strictly nearer than the one kept: among equally near hits the first found stays.
            if (nearestOnly)
                result.m_closestHitFraction = nearestFraction;
            // Tests the single shape and not the body's compound, so it is known which shape was
            // hit, and its filter and flags count before the costly test.
            btCollisionWorld::rayTestSingle(from, to, o, s->m_Bt, s->WorldTransform(), result);
            if (!result.hasHit())
                continue;
            RaycastHit h;
            h.shape = s;
            h.actor = actor;
            // A fraction of the whole segment: 0.25 on a ray of length 40 is a distance of 10.
            h.distance = (float)result.m_closestHitFraction * length;
            h.position = origin + direction * h.distance;
            btVector3 n = result.normal;
            if (n.length2() > 0)
                n.normalize();
            h.normal = FromBt(n);
            h.faceIndex = result.triangle >= 0 ? (uint32_t)result.triangle : 0xFFFFFFFFu;
            // A refused hit does not lower nearestFraction, so shapes behind it can still be
            // found. Within the same shape no second hit is looked for.
            if (filter && !filter->AcceptHit(h))
                continue;
            if (nearestOnly)
            {
                nearestFraction = result.m_closestHitFraction;
                // Replaces the hit kept so far, so the list holds at most one.
                hits->assign(1, h);
            }
            else
                hits->push_back(h);
        }
        // True tells the broadphase to go on; a nearer body may come later in the walk.
        return true;
    }
};

bool BulletScene::Raycast(const Vec3& origin, const Vec3& dir, float maxDistance, QueryFilter* filter,
                          std::vector<RaycastHit>& hits, bool nearestOnly)
{
    hits.clear();
    // Written as a negation so that a NaN distance is refused as well, which a plain test for
    // below zero would let through. The hit list is empty by then.
    if (!Finite(origin) || !Finite(dir) || !(maxDistance >= 0))
        return false;
    // Bullet casts segments: an unbounded ray becomes one far longer than any scene.
    float distance = std::min(maxDistance, 1e6f);
    // Distances are in units of the direction's length, so the direction should have length one.
    // With length 2 the segment gets twice as long, and the reported distances are half of the
    // real ones.
    btVector3 from = ToBt(origin), to = ToBt(origin + dir * distance);
    // The broadphase finds candidates by stored bounds, so a body moved since the last step would
    // otherwise be missed at its new place.
    RefreshStaleAabbs();
    BroadphaseRay ray;
    ray.from = btTransform(btQuaternion::getIdentity(), from);
    ray.to = btTransform(btQuaternion::getIdentity(), to);
    ray.origin = origin;
    ray.direction = dir;
    ray.length = distance;
    ray.filter = filter;
    ray.hits = &hits;
    ray.nearestOnly = nearestOnly;
    btVector3 d = to - from;
    // The broadphase divides by the direction through these inverses. For an axis along which the
    // ray does not move a very large number takes the place of infinity.
    ray.m_rayDirectionInverse = btVector3(d[0] == 0 ? BT_LARGE_FLOAT : 1 / d[0], d[1] == 0 ? BT_LARGE_FLOAT : 1 / d[1],
                                          d[2] == 0 ? BT_LARGE_FLOAT : 1 / d[2]);
    // The signs tell the box test which of the two faces of each axis the ray meets first.
    ray.m_signs[0] = ray.m_rayDirectionInverse[0] < 0;
    ray.m_signs[1] = ray.m_rayDirectionInverse[1] < 0;
    ray.m_signs[2] = ray.m_rayDirectionInverse[2] < 0;
    // A vector times its own unit vector is its length: (3, 4, 0) gives 5.
    ray.m_lambda_max = d.dot(d.normalized());
    m_Broadphase->rayTest(from, to, ray);
    // The broadphase finds bodies in no useful order. The stable sort leaves equally distant hits
    // in the order in which they were found.
    if (!nearestOnly)
        std::stable_sort(hits.begin(), hits.end(), [](const RaycastHit& x, const RaycastHit& y) { return x.distance < y.distance; });
    return !hits.empty();
}


namespace
{
bool BoundsMeet(const Bounds& a, const Bounds& b)
{
    // Boxes that only share a face count as meeting: one ending at x = 1 meets one starting at x =
    // 1.
    return a.minimum.x <= b.maximum.x && a.maximum.x >= b.minimum.x && a.minimum.y <= b.maximum.y && a.maximum.y >= b.minimum.y &&
           a.minimum.z <= b.maximum.z && a.maximum.z >= b.minimum.z;
}

struct BroadphaseBox final : btBroadphaseAabbCallback
{
    Bounds box;
    QueryFilter* filter = nullptr;
    bool includeDynamic = false;
    std::vector<Shape*>* shapes = nullptr;
    bool process(const btBroadphaseProxy* proxy) override
    {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        auto* actor = o ? static_cast<BulletActor*>(o->getUserPointer()) : nullptr;
        // Kinematic actors, and with them the controllers' actors, report the dynamic type, so
        // they are left out too unless dynamic ones are asked for.
        if (!actor || (actor->GetType() == kActorDynamic && !includeDynamic))
            return true;
        // Each shape is checked again with its own bounds, because the broadphase box covers all
        // shapes of the body. The result is still a test of boxes, not of the exact surfaces.
        for (BulletShape* s : actor->m_Shapes)
            if ((s->m_Flags & kShapeSceneQuery) && (!filter || filter->Accept(*s)) && BoundsMeet(s->GetWorldBounds(1.0f), box))
                shapes->push_back(s);
        return true;
    }
};
} // namespace

void BulletScene::OverlapBounds(const Bounds& box, QueryFilter* filter, bool includeDynamic, std::vector<Shape*>& shapes)
{
    // The list is returned as it came. Found shapes are appended and the list is not cleared,
    // unlike in Raycast.
    if (!Finite(box.minimum) || !Finite(box.maximum))
        return;
    RefreshStaleAabbs();
    BroadphaseBox query;
    query.box = box;
    query.filter = filter;
    query.includeDynamic = includeDynamic;
    query.shapes = &shapes;
    m_Broadphase->aabbTest(ToBt(box.minimum), ToBt(box.maximum), query);
}

bool BulletScene::RaycastShape(const Shape& shape, const Vec3& origin, const Vec3& dir, float maxDistance, RaycastHit& hit)
{
    // Needs no refreshed bounds, because it goes straight to one shape by the body's current
    // transform. Flags and filters are not consulted.
    if (!Finite(origin) || !Finite(dir) || !(maxDistance >= 0))
        return false;
    const auto& s = static_cast<const BulletShape&>(shape);
    if (s.m_Actor == nullptr)
        return false;
    const float distance = std::min(maxDistance, 1e6f);
    const btTransform from(btQuaternion::getIdentity(), ToBt(origin)), to(btQuaternion::getIdentity(), ToBt(origin + dir * distance));
    ChildRayResult result;
    btCollisionWorld::rayTestSingle(from, to, s.m_Actor->m_Body, s.m_Bt, s.WorldTransform(), result);
    if (!result.hasHit())
        return false;
    // Starts from a fresh hit so that no field keeps a value from an earlier query. On a miss the
    // caller's hit is left alone.
    hit = RaycastHit();
    hit.shape = const_cast<BulletShape*>(&s);
    hit.actor = s.m_Actor;
    hit.distance = (float)result.m_closestHitFraction * distance;
    hit.position = origin + dir * hit.distance;
    btVector3 n = result.normal;
    if (n.length2() > 0)
        n.normalize();
    hit.normal = FromBt(n);
    hit.faceIndex = result.triangle >= 0 ? (uint32_t)result.triangle : 0xFFFFFFFFu;
    return true;
}

namespace
{
// The nearest shape a swept sphere touches among the scene-query shapes the filter accepts.
struct SphereSweepResult final : btCollisionWorld::ClosestConvexResultCallback
{
    SphereSweepResult(const btVector3& from, const btVector3& to, QueryFilter* f, float length)
        : ClosestConvexResultCallback(from, to), filter(f), length(length)
    {
    }
    // Asked twice: in needsCollision to see whether a body is worth testing, and again for each
    // hit, since the body may hold shapes that are not to be found.
    bool Queried(BulletShape& s) const { return (s.m_Flags & kShapeSceneQuery) && (!filter || filter->Accept(s)); }
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        auto* actor = o ? static_cast<BulletActor*>(o->getUserPointer()) : nullptr;
        if (!actor)
            return false;
        // The shape is known only per hit: an actor is a candidate when one of its shapes is.
        for (BulletShape* s : actor->m_Shapes)
            if (Queried(*s))
                return true;
        return false;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override
    {
        auto* actor = static_cast<BulletActor*>(r.m_hitCollisionObject->getUserPointer());
        // For a compound Bullet puts the child's number into the triangle index. For a lone mesh
        // it is a real triangle number, which ShapeForChild ignores.
        BulletShape* shape = actor ? actor->ShapeForChild(r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : 0) : nullptr;
        // A sphere that starts inside or touching a shape does not report it.
        if (!shape || !Queried(*shape) || !(r.m_hitFraction > 0))
            return 1;
        // Depending on the shape Bullet gives the normal in world space or in the body's; in the
        // second case the body's rotation is applied.
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        if (n.length2() > 0)
            n.normalize();
        RaycastHit h;
        h.shape = shape;
        h.actor = actor;
        h.position = FromBt(r.m_hitPointLocal);
        h.normal = FromBt(n);
        h.distance = (float)r.m_hitFraction * length;
        // Returning 1 leaves the closest fraction as it was, so a refused hit does not hide what
        // lies behind it.
        if (filter && !filter->AcceptHit(h))
            return 1;
        // Stored together with the base class's closest fraction. Since that fraction falls with
        // each accepted hit, the last one stored is the nearest.
        hit = h;
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
    }
    QueryFilter* filter;
    float length;
    RaycastHit hit;
};
} // namespace

bool BulletScene::SphereSweep(const Vec3& origin, float radius, const Vec3& dir, float maxDistance, QueryFilter* filter,
                              RaycastHit& hit)
{
    // Each test is phrased so that NaN fails it as well.
    if (!Finite(origin) || !Finite(dir) || !(maxDistance >= 0) || !(radius > 0) || !std::isfinite(radius))
        return false;
    const float distance = std::min(maxDistance, 1e6f);
    const btVector3 from = ToBt(origin), to = ToBt(origin + dir * distance);
    RefreshStaleAabbs();
    btSphereShape sphere(radius);
    SphereSweepResult result(from, to, filter, distance);
    // No allowed penetration: a touch is reported where the surfaces meet.
    m_World->convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from), btTransform(btQuaternion::getIdentity(), to), result,
                             0);
    if (!result.hasHit())
        return false;
    hit = result.hit;
    return true;
}

// ---------------------------------------------------------------------------------------
// Character controllers
// ---------------------------------------------------------------------------------------
//   Move: up pass (upward part of the move, plus the step offset when moving sideways)
//         -> side pass (slide along what is hit, up to kSlideIterations times)
//         -> down pass (downward part, plus the step offset taken on the way up)
// Every pass sweeps the controller's capsule and stops a contact offset short of the hit.
class BulletControllerManager;

// A capsule moved by sweeps instead of by the solver. Its own position is the true one; the
// kinematic actor only follows, so that the rest of the scene can see it. The sweeps use m_Capsule
// and not the shapes of the actor.
class BulletController final : public Controller
{
public:
    BulletController(BulletControllerManager* manager, BulletScene* scene, const ControllerDesc& desc);
    ~BulletController() override;
    void Release() override;
    uint32_t Move(const Vec3& displacement, float minDistance, float elapsed, const ControllerFilters& filters) override;
    Vec3 GetPosition() const override { return m_Position; }
    void SetPosition(const Vec3& position) override
    {
        // A jump without a sweep, so it can end inside something. Move finishes with this as well,
        // after it has found a free place.
        m_Position = position;
        Pose p;
        p.p = position;
        m_Actor->SetGlobalPose(p, false);
    }
    RigidDynamic* GetActor() const override { return m_Actor; }
    void Resize(float radius, float height) override
    {
        // Unusable sizes are ignored and the old capsule stays. The position is the capsule's
        // centre, so a greater height reaches both up and down and the caller has to lift the
        // controller if its foot should stay put.
        if (!(radius > 0) || !(height >= 0) || !std::isfinite(radius) || !std::isfinite(height))
            return;
        m_Radius = radius;
        m_Height = height;
        m_Capsule = btCapsuleShape(radius, height);
    }
    void SetStepOffset(float offset) override { m_StepOffset = std::max(0.0f, offset); }
    // The cosine of the steepest walkable angle: 0.707 allows slopes up to about 45 degrees, and a
    // larger value allows less.
    void SetSlopeLimit(float cosine) override { m_SlopeLimit = cosine; }
    // Kept above zero, because each pass stops this far from what it meets and the next sweep has
    // to start clear of it.
    void SetContactOffset(float offset) override { m_ContactOffset = std::max(1e-4f, offset); }
    float GetRadius() const override { return m_Radius; }
    float GetHeight() const override { return m_Height; }

    struct Hit
    {
        bool hit = false;
        float distance = 0; // along the sweep
        btVector3 point, normal;
        BulletShape* shape = nullptr;
        BulletActor* actor = nullptr;
        // Set when the thing hit is another controller's actor; shape is null then.
        BulletController* other = nullptr;
    };
    Hit Sweep(const btVector3& from, const btVector3& motion, const ControllerFilters& filters);
    // One try at a move: up (with the step), side, down.
    struct Walk
    {
        btVector3 position;
        uint32_t flags = 0;
        float climbed = 0; // how far the step lifted the controller
        Hit ground;        // what the down pass found
        std::vector<Hit> hits;
    };
    Walk WalkFrom(const btVector3& start, const btVector3& disp, float minDistance, float step, const ControllerFilters& filters);
    void ReportHit(const Hit& h, const btVector3& direction, float length);

    BulletControllerManager* m_Manager;
    BulletScene* m_Scene;
    BulletActor* m_Actor;
    btCapsuleShape m_Capsule;
    Vec3 m_Position;
    float m_Radius, m_Height, m_SlopeLimit, m_StepOffset, m_ContactOffset;
    ControllerHitReport* m_Report;
};

class BulletControllerManager final : public ControllerManager
{
public:
    explicit BulletControllerManager(BulletScene* scene) : m_Scene(scene) {}
    ~BulletControllerManager() override
    {
        // Release takes the controller out of this list, so the loop comes to an end and must not
        // use iterators.
        while (!m_Controllers.empty())
            m_Controllers.back()->Release();
    }
    void Release() override { delete this; }
    Controller* CreateController(const ControllerDesc& desc) override
    {
        // Negated comparisons, so NaN is refused too. A height of zero is fine: the capsule is
        // then a sphere.
        if (!(desc.radius > 0) || !(desc.height >= 0) || !std::isfinite(desc.radius) || !std::isfinite(desc.height) ||
            !Finite(desc.position))
        {
            Report(kErrorInvalidParameter, "CreateController: the capsule needs a positive radius, a height of 0 or more and a finite position",
                   __LINE__);
            return nullptr;
        }
        auto* c = new BulletController(this, m_Scene, desc);
        m_Controllers.push_back(c);
        return c;
    }
    uint32_t GetControllerCount() const override { return (uint32_t)m_Controllers.size(); }
    Controller* GetController(uint32_t i) const override { return i < m_Controllers.size() ? m_Controllers[i] : nullptr; }

    BulletScene* m_Scene;
    std::vector<BulletController*> m_Controllers;
};

BulletController::BulletController(BulletControllerManager* manager, BulletScene* scene, const ControllerDesc& desc)
    : m_Manager(manager), m_Scene(scene), m_Capsule(desc.radius, desc.height), m_Position(desc.position), m_Radius(desc.radius),
      m_Height(desc.height), m_SlopeLimit(desc.slopeLimit), m_StepOffset(std::max(0.0f, desc.stepOffset)),
      m_ContactOffset(std::max(1e-4f, desc.contactOffset)), m_Report(desc.report)
{
    userData = desc.userData;
    Pose p;
    p.p = desc.position;
    // Created as a dynamic actor and made kinematic before it enters the scene, so the world takes
    // it in as a kinematic body from the start.
    m_Actor = new BulletActor(true, p);
    m_Actor->SetRigidBodyFlag(kRigidBodyKinematic, true);
    // Marks the actor as a controller's, which is how sweeps tell another controller from an
    // ordinary body.
    m_Actor->m_Controller = this;
    scene->AddActor(*m_Actor);
}

BulletController::~BulletController() { m_Actor->Release(); }

void BulletController::Release()
{
    // Leaves the manager's list before it is deleted, so the manager holds no pointer to it.
    auto& list = m_Manager->m_Controllers;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    delete this;
}

namespace
{
struct SweepCallback final : btCollisionWorld::ClosestConvexResultCallback
{
    SweepCallback(BulletController* self, const btVector3& from, const btVector3& to, const ControllerFilters& f)
        : ClosestConvexResultCallback(from, to), self(self), filters(f)
    {
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        auto* actor = static_cast<BulletActor*>(o->getUserPointer());
        // The controller's own actor stands where the sweep begins and would block every move.
        if (!actor || actor == self->m_Actor)
            return false;
        // Other controllers block unless a filter says otherwise; their shapes are not asked.
        if (actor->m_Controller)
            return !filters.controllers || filters.controllers->Filter(*self, *actor->m_Controller);
        // The shape is known only per hit: a body is a candidate when one of its shapes could block.
        for (BulletShape* s : actor->m_Shapes)
            if (Blocks(*s))
                return true;
        return false;
    }
    bool Blocks(BulletShape& s) const
    {
        // Only solid shapes stop a controller: triggers and shapes meant just for queries are
        // walked through.
        if (!(s.m_Flags & kShapeSimulation) || (s.m_Flags & kShapeTrigger))
            return false;
        return !filters.shapes || filters.shapes->Accept(s);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override
    {
        auto* actor = static_cast<BulletActor*>(r.m_hitCollisionObject->getUserPointer());
        BulletShape* shape = nullptr;
        // The check is repeated here because a candidate body may also hold shapes that do not
        // block. A hit on a controller leaves the shape null.
        if (!actor->m_Controller)
        {
            shape = actor->ShapeForChild(r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : 0);
            if (!shape || !Blocks(*shape))
                return 1;
        }
        // Kept beside the closest hit of the base class, which knows the body but not which shape
        // of it was struck.
        hitShape = shape;
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
    }
    BulletController* self;
    ControllerFilters filters;
    BulletShape* hitShape = nullptr;
};

// Each slide takes up one more surface, so a few are enough for a corner; what is left of the move
// after that is dropped.
const int kSlideIterations = 4;
const btVector3 kUp(0, 1, 0);
const float kSweepTolerance = 0.01f; // sweeps stop within about this of a face
}

BulletController::Hit BulletController::Sweep(const btVector3& from, const btVector3& motion, const ControllerFilters& filters)
{
    Hit h;
    float length = (float)motion.length();
    // A motion this short has no usable direction, so it counts as free.
    if (length < 1e-6f)
        return h;
    m_Scene->RefreshStaleAabbs();
    btVector3 to = from + motion;
    SweepCallback cb(this, from, to, filters);
    btTransform a(btQuaternion::getIdentity(), from), b(btQuaternion::getIdentity(), to);
    m_Scene->m_World->convexSweepTest(&m_Capsule, a, b, cb, 0);
    if (!cb.hasHit())
        return h;
    h.hit = true;
    // The distance along the motion at which the surfaces meet. The contact offset is not taken
    // off here; the callers do that.
    h.distance = (float)cb.m_closestHitFraction * length;
    h.point = cb.m_hitPointWorld;
    // If Bullet gives no normal, the surface is taken to face straight against the motion, so the
    // callers can rely on a unit vector.
    h.normal = cb.m_hitNormalWorld.length2() > 0 ? cb.m_hitNormalWorld.normalized() : -motion / length;
    h.actor = static_cast<BulletActor*>(cb.m_hitCollisionObject->getUserPointer());
    h.other = h.actor ? h.actor->m_Controller : nullptr;
    h.shape = cb.hitShape;
    return h;
}

void BulletController::ReportHit(const Hit& h, const btVector3& direction, float length)
{
    if (!m_Report)
        return;
    ControllerHitBase base;
    base.controller = this;
    // The point goes over component by component; all fields of the base are filled before the
    // kind of hit decides which report is sent.
    base.worldPos[0] = h.point.x(), base.worldPos[1] = h.point.y(), base.worldPos[2] = h.point.z();
    base.worldNormal = FromBt(h.normal);
    base.dir = FromBt(direction);
    base.length = length;
    if (h.other)
    {
        ControllersHit hit;
        // Copies just the common part into the derived struct, whose own fields are set after it.
        static_cast<ControllerHitBase&>(hit) = base;
        hit.other = h.other;
        m_Report->OnControllerHit(hit);
    }
    else
    {
        ControllerShapeHit hit;
        static_cast<ControllerHitBase&>(hit) = base;
        hit.shape = h.shape;
        hit.actor = h.actor;
        m_Report->OnShapeHit(hit);
    }
}

uint32_t BulletController::Move(const Vec3& displacement, float minDistance, float elapsed, const ControllerFilters& filters)
{
    (void)elapsed;
    if (!Finite(displacement))
        return 0;
    btVector3 disp = ToBt(displacement);
    float total = (float)disp.length();
    btVector3 direction = total > 0 ? disp / total : btVector3(0, 0, 0);
    // The vertical part is taken out first, so a plain fall or jump does not count as moving and
    // gets no step up.
    bool moving = (disp - kUp * disp.dot(kUp)).length() > std::max(minDistance, 1e-6f);
    btVector3 start = ToBt(m_Position);

    // The first try includes the step. WalkFrom only works out a result and moves nothing, so the
    // try can be thrown away and repeated.
    Walk walk = WalkFrom(start, disp, minDistance, moving ? m_StepOffset : 0.0f, filters);
    // A step counts only up to the step offset, measured from the ground the move starts on:
    // a higher ledge (or one that merely caught the capsule's rim) is walked into instead.
    if (walk.climbed > 0 && walk.ground.hit)
    {
        Hit below = Sweep(start, kUp * -(m_ContactOffset + kSweepTolerance), filters);
        // Without ground close below, the lowest point of the capsule is used: with the centre at
        // y = 2, height 1 and radius 0.5 that is 2 - 0.5 - 0.5 = 1.
        float startGround = below.hit ? (float)below.point.y() : (float)start.y() - 0.5f * m_Height - m_Radius;
        // With a step offset of 0.3, ground found 0.25 above the start is accepted, while 0.4 is
        // over 0.31 and the move is made again without the step.
        if ((float)walk.ground.point.y() - startGround > m_StepOffset + kSweepTolerance)
            walk = WalkFrom(start, disp, minDistance, 0.0f, filters);
    }

    // The position is set before the reports go out, so a callback sees the controller at its new
    // place. Hits of a try that was thrown away are not reported.
    SetPosition(FromBt(walk.position));
    for (const Hit& h : walk.hits)
        ReportHit(h, direction, total);
    return walk.flags;
}

BulletController::Walk BulletController::WalkFrom(const btVector3& start, const btVector3& disp, float minDistance, float step,
                                                  const ControllerFilters& filters)
{
    Walk walk;
    btVector3& pos = walk.position;
    pos = start;
    float vertical = (float)disp.dot(kUp);
    // The move without its vertical part. Up, side and down are handled one after the other, each
    // starting where the last one ended.
    btVector3 side = disp - kUp * vertical;

    // Moves as far as the sweep allows, a contact offset short of the hit; false when blocked.
    // The sweep reaches a contact offset past the motion, so a short move cannot end inside
    // the skin of what it approaches.
    auto advance = [&](const btVector3& motion, Hit& hit) {
        float length = (float)motion.length();
        if (length <= 0)
            return true;
        // Lengthens the motion by the contact offset: 0.5 with an offset of 0.1 is swept over 0.6.
        hit = Sweep(pos, motion * ((length + m_ContactOffset) / length), filters);
        // A hit found only in the added part leaves room for the whole motion, so it does not
        // count as one.
        if (!hit.hit || hit.distance - m_ContactOffset >= length)
        {
            hit.hit = false;
            pos += motion;
            return true;
        }
        // Goes up to a contact offset before the hit: 0.3 with an offset of 0.1 allows 0.2. When
        // already closer than the offset it stays put and does not move back.
        pos += motion * (std::max(0.0f, hit.distance - m_ContactOffset) / length);
        walk.hits.push_back(hit);
        return false;
    };

    // Up pass.
    float up = std::max(vertical, 0.0f);
    if (up + step > 0)
    {
        btVector3 before = pos;
        Hit hit;
        // Only something that stops the wanted rise raises the flag, not what merely shortens the
        // step. With a rise of 0.2, a step of 0.3 and an offset of 0.1, a ceiling at 0.25 sets it
        // and one at 0.35 does not.
        if (!advance(kUp * (up + step), hit) && hit.distance < up + m_ContactOffset)
            walk.flags |= kControllerCollisionUp;
        // The part of the lift that was not asked for, which the down pass has to give back. In
        // the case of the ceiling at 0.35 the lift is 0.25, so 0.05 was climbed.
        walk.climbed = std::max(0.0f, (float)(pos - before).dot(kUp) - up);
    }

    // Side pass.
    btVector3 remaining = side;
    for (int i = 0; i < kSlideIterations && remaining.length() > std::max(minDistance, 1e-6f); ++i)
    {
        Hit hit;
        float before = (float)remaining.length();
        btVector3 from = pos;
        // Nothing in the way: the rest of the motion is done.
        if (advance(remaining, hit))
            break;
        btVector3 n = hit.normal;
        // The upward part of the unit normal is the cosine of the slope, so it is compared with
        // the limit directly.
        bool walkable = n.dot(kUp) >= m_SlopeLimit;
        if (!walkable)
        {
            walk.flags |= kControllerCollisionSides;
            // A steep face acts as a wall: sliding along it never lifts the controller.
            n -= kUp * n.dot(kUp);
            // The face points straight up or down and has no sideways direction left to slide
            // along.
            if (n.length2() < 1e-8f)
                break;
            n.normalize();
        }
        // Keeps the share that was not travelled: after 0.25 of a motion of 1.0 it is 0.75.
        remaining = remaining * (1 - std::min(1.0f, (float)(pos - from).length() / before));
        // Takes away what points into the surface. Head on against a wall nothing is left; at a
        // slant the part along it remains; on a walkable slope the motion turns uphill.
        remaining -= n * remaining.dot(n);
    }

    // Down pass: the downward part of the move plus the step taken on the way up. The sweep
    // looks a little further than it moves: the controller rests a contact offset above the
    // ground, so ground inside that skin still counts as below.
    float down = std::max(-vertical, 0.0f) + walk.climbed;
    Hit ground = Sweep(pos, kUp * -(down + m_ContactOffset + kSweepTolerance), filters);
    if (ground.hit)
    {
        // Means that ground is within reach, also when the controller merely stands on it.
        walk.flags |= kControllerCollisionDown;
        walk.ground = ground;
        // With 0.3 to go down, ground at 0.25 and an offset of 0.1 it moves 0.15. The lower bound
        // keeps it from being lifted when it is already closer than the offset.
        pos -= kUp * std::clamp(ground.distance - m_ContactOffset, 0.0f, down);
        // Standing still goes nowhere and is not cut short, so resting on the ground does not
        // report a hit at every move.
        if (ground.distance - m_ContactOffset < down - kSweepTolerance)
            walk.hits.push_back(ground); // it cut the move short
    }
    else
        pos -= kUp * down;
    return walk;
}

ControllerManager* BulletScene::CreateControllerManager() { return new BulletControllerManager(this); }

// ---------------------------------------------------------------------------------------
// Physics
// ---------------------------------------------------------------------------------------
// Cooked formats: little-endian, a 4-byte magic and a version, then counts and arrays.
const uint32_t kTriangleMagic = 0x4952545A; // "ZTRI"
const uint32_t kConvexMagic = 0x5856435A;   // "ZCVX"
// Both Create functions accept exactly this version, so a change of either layout needs a new
// number.
const uint32_t kCookedVersion = 1;

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[4];
    // Copies the bytes in the machine's own order, which is the format's order on a little-endian
    // machine.
    memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}
void PutF(std::vector<uint8_t>& out, float f)
{
    // The bits are kept as they are, so a float comes back exactly.
    uint32_t v;
    memcpy(&v, &f, 4);
    Put32(out, v);
}

struct ByteReader
{
    const uint8_t* data;
    size_t size, pos = 0;
    bool ok = true;
    uint32_t U32()
    {
        // A failure sticks: every later read gives 0 without moving on, so a run of reads can be
        // checked once at its end. pos stays within size, so the subtraction cannot wrap.
        if (!ok || size - pos < 4)
        {
            ok = false;
            return 0;
        }
        uint32_t v;
        memcpy(&v, data + pos, 4);
        pos += 4;
        return v;
    }
    float F()
    {
        uint32_t v = U32();
        float f;
        memcpy(&f, &v, 4);
        return f;
    }
    size_t Remaining() const { return size - pos; }
};

// Makes the scenes, actors, materials and meshes, and hands them over to the caller. Of all these
// it keeps hold only of the default material.
class BulletPhysics final : public Physics
{
public:
    ~BulletPhysics() override
    {
        // This releases the default material, the only one in the list.
        for (Material* m : m_Materials)
            m->Release();
    }
    void Release() override
    {
        delete this;
    }
    Scene* CreateScene(const SceneDesc& desc) override { return new BulletScene(desc, GetDefaultMaterial()); }
    RigidDynamic* CreateRigidDynamic(const Pose& pose) override { return new BulletActor(true, pose); }
    RigidActor* CreateRigidStatic(const Pose& pose) override { return new BulletActor(false, pose); }
    Material* CreateMaterial(float s, float d, float r) override
    {
        // Shapes name their material by a 16-bit index: the kit holds at most 65535.
        if (*m_LiveMaterials >= kMaxMaterials)
            return nullptr;
        // The count is shared with the material, so releasing it later lowers the same number that
        // is tested above, even after the kit is gone.
        auto* m = new BulletMaterial(s, d, r, m_LiveMaterials);
        // The first material ever made becomes the default. It belongs to the kit from then on and
        // is released with it.
        if (m_Materials.empty())
            m_Materials.push_back(m); // the default material lives as long as the kit
        return m;
    }
    Material* GetDefaultMaterial() override { return m_Materials.empty() ? nullptr : m_Materials[0]; }

    bool CookTriangleMesh(const TriangleMeshDesc& desc, std::vector<uint8_t>& out) override
    {
        // Emptied first, and all checks come before the first byte is written, so a failure leaves
        // nothing behind.
        out.clear();
        if (!desc.points || !desc.triangles || desc.pointCount == 0 || desc.triangleCount == 0)
        {
            Report(kErrorInvalidParameter, "CookTriangleMesh: the mesh has no triangles", __LINE__);
            return false;
        }
        for (uint32_t i = 0; i < desc.triangleCount * 3; ++i)
            if (desc.triangles[i] >= desc.pointCount)
            {
                Report(kErrorInvalidParameter, "CookTriangleMesh: a triangle index is out of range", __LINE__);
                return false;
            }
        for (uint32_t i = 0; i < desc.pointCount; ++i)
            if (!Finite(desc.points[i]))
            {
                Report(kErrorInvalidParameter, "CookTriangleMesh: a vertex is not finite", __LINE__);
                return false;
            }
        // The header is four 32-bit values, and each vertex and each triangle takes 12 bytes. A
        // square of 4 points and 2 triangles makes 16 + 48 + 24 = 88 bytes.
        Put32(out, kTriangleMagic);
        Put32(out, kCookedVersion);
        Put32(out, desc.pointCount);
        Put32(out, desc.triangleCount);
        for (uint32_t i = 0; i < desc.pointCount; ++i)
        {
            PutF(out, desc.points[i].x);
            PutF(out, desc.points[i].y);
            PutF(out, desc.points[i].z);
        }
        for (uint32_t t = 0; t < desc.triangleCount; ++t)
        {
            const uint32_t* tri = desc.triangles + t * 3;
            Put32(out, tri[0]);
            // Swapping the last two corners reverses the winding, so 0, 1, 2 becomes 0, 2, 1 and
            // the normal points the other way.
            Put32(out, desc.flipNormals ? tri[2] : tri[1]);
            Put32(out, desc.flipNormals ? tri[1] : tri[2]);
        }
        return true;
    }

    bool CookConvexMesh(const ConvexMeshDesc& desc, std::vector<uint8_t>& out) override
    {
        out.clear();
        if (!desc.points || desc.pointCount < 4)
        {
            Report(kErrorInvalidParameter, "CookConvexMesh: a convex hull needs at least four points", __LINE__);
            return false;
        }
        std::vector<float> pts;
        pts.reserve(desc.pointCount * 3);
        for (uint32_t i = 0; i < desc.pointCount; ++i)
        {
            if (!Finite(desc.points[i]))
            {
                Report(kErrorInvalidParameter, "CookConvexMesh: a vertex is not finite", __LINE__);
                return false;
            }
            pts.push_back(desc.points[i].x);
            pts.push_back(desc.points[i].y);
            pts.push_back(desc.points[i].z);
        }
        btConvexHullComputer hull;
        // The two zeros ask for no shrinking of the hull. A negative result or fewer than four
        // corners means that no solid came out.
        if (hull.compute(pts.data(), 3 * sizeof(float), (int)desc.pointCount, 0, 0) < 0 || hull.vertices.size() < 4)
        {
            Report(kErrorInvalidParameter, "CookConvexMesh: the points do not span a volume", __LINE__);
            return false;
        }
        // The limit is raised to at least 4, which CreateConvexMesh demands. With 20 corners a
        // limit of 16 keeps the first 16 in the hull's order, and a limit of 0 keeps 4.
        uint32_t count = std::min<uint32_t>((uint32_t)hull.vertices.size(), std::max<uint32_t>(desc.vertexLimit, 4));
        Put32(out, kConvexMagic);
        Put32(out, kCookedVersion);
        Put32(out, count);
        for (uint32_t i = 0; i < count; ++i)
        {
            PutF(out, (float)hull.vertices[(int)i].x());
            PutF(out, (float)hull.vertices[(int)i].y());
            PutF(out, (float)hull.vertices[(int)i].z());
        }
        return true;
    }

    TriangleMesh* CreateTriangleMesh(const uint8_t* data, size_t size) override
    {
        // Null data is treated as empty, so the first read fails and the call ends in the ordinary
        // error.
        ByteReader r{data, data ? size : 0};
        uint32_t magic = r.U32(), version = r.U32(), vertexCount = r.U32(), triangleCount = r.U32();
        if (!r.ok || magic != kTriangleMagic || version != kCookedVersion)
        {
            Report(kErrorInvalidParameter, "CreateTriangleMesh: not a cooked triangle mesh", __LINE__);
            return nullptr;
        }
        // Counts are checked against the bytes that remain before anything is allocated.
        if (vertexCount == 0 || triangleCount == 0 || (uint64_t)vertexCount * 12 + (uint64_t)triangleCount * 12 != r.Remaining())
        {
            Report(kErrorInvalidParameter, "CreateTriangleMesh: the counts do not match the data size", __LINE__);
            return nullptr;
        }
        auto* mesh = new BulletTriangleMesh();
        mesh->vertices.resize(vertexCount);
        for (uint32_t i = 0; i < vertexCount; ++i)
        {
            // Inside braces the reads happen from left to right, which fits the order x, y, z in
            // the data. Arguments of a function call would have no such guarantee.
            Vec3 v{r.F(), r.F(), r.F()};
            if (!Finite(v))
            {
                Report(kErrorInvalidParameter, "CreateTriangleMesh: a vertex is not finite", __LINE__);
                delete mesh;
                return nullptr;
            }
            mesh->vertices[i] = ToBt(v);
        }
        mesh->indices.resize((size_t)triangleCount * 3);
        for (size_t i = 0; i < mesh->indices.size(); ++i)
        {
            uint32_t index = r.U32();
            // Checked again although cooking did so, because the data may come from elsewhere, and
            // Bullet would read past the vertices.
            if (index >= vertexCount)
            {
                Report(kErrorInvalidParameter, "CreateTriangleMesh: a triangle index is out of range", __LINE__);
                delete mesh;
                return nullptr;
            }
            mesh->indices[i] = (int)index;
        }
        // Comes last, since it hands out pointers to both arrays. Up to here the mesh can be
        // deleted without one, as the array pointer is still null.
        mesh->Build();
        return mesh;
    }

    ConvexMesh* CreateConvexMesh(const uint8_t* data, size_t size) override
    {
        ByteReader r{data, data ? size : 0};
        uint32_t magic = r.U32(), version = r.U32(), count = r.U32();
        if (!r.ok || magic != kConvexMagic || version != kCookedVersion)
        {
            Report(kErrorInvalidParameter, "CreateConvexMesh: not a cooked convex mesh", __LINE__);
            return nullptr;
        }
        // The header has three values here, and 12 bytes per point must follow. Four points are
        // the least that can enclose a volume.
        if (count < 4 || (uint64_t)count * 12 != r.Remaining())
        {
            Report(kErrorInvalidParameter, "CreateConvexMesh: the count does not match the data size", __LINE__);
            return nullptr;
        }
        auto* mesh = new BulletConvexMesh();
        mesh->vertices.resize(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            Vec3 v{r.F(), r.F(), r.F()};
            if (!Finite(v))
            {
                Report(kErrorInvalidParameter, "CreateConvexMesh: a vertex is not finite", __LINE__);
                delete mesh;
                return nullptr;
            }
            // The points are taken as the hull's corners as they stand; the hull is not computed
            // again.
            mesh->vertices[i] = ToBt(v);
        }
        return mesh;
    }

    HeightField* CreateHeightField(const HeightFieldDesc& desc) override
    {
        // Filled in by the called function when it refuses the description, and appended to the
        // message below.
        const char* error = "";
        HeightField* field = CreateBulletHeightField(desc, error);
        if (!field)
            Report(kErrorInvalidParameter, (std::string("CreateHeightField: ") + error).c_str(), __LINE__);
        return field;
    }

private:
    // Holds the default material only; later materials are counted but not listed.
    std::vector<Material*> m_Materials;
    // Compared with the materials alive at the moment, not with how many were ever made, so
    // releasing some makes room again.
    static constexpr uint32_t kMaxMaterials = 65535;
    std::shared_ptr<std::atomic<uint32_t>> m_LiveMaterials = std::make_shared<std::atomic<uint32_t>>(0);
};
}

Physics* CreateBulletPhysics(AllocatorCallback* allocator, ErrorCallback* errors)
{
    // Set before anything else so that whatever follows can already report.
    g_Errors = errors;
    // Happens once per process and before the first object of the kit is made. Changing the hook
    // later would have blocks freed by an allocator that did not hand them out. Without an
    // allocator Bullet keeps its own.
    if (allocator && !g_Allocator)
    {
        // Set before the hook is installed, because the hook uses the pointer without a test.
        g_Allocator = allocator;
        btAlignedAllocSetCustom(&BulletAlloc, &BulletFree);
    }
    return new BulletPhysics();
}
}
