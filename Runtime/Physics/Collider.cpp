/*
 * Ties a collider component to one kit shape and keeps its pose, flags, filter data and effect on
 * mass in step with the game object. CreateWithGeometry puts the shape on the actor of the nearest
 * usable rigidbody, or on a static actor made for this collider alone, and Cleanup undoes either
 * case. Nearly everything turns on m_Shape: while it is null, setters only store their value for
 * the next creation. Ignored pairs are kept as sorted pointer lists on both colliders, so a
 * collider has to leave its partners' lists before it goes.
 */
#include "Runtime/Physics/Collider.h"

#include <algorithm>
#include <cmath>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"

ZAVEL_IMPLEMENT_ABSTRACT_CLASS(Collider)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Collider)

using PhysicsKit::Pose;

namespace
{
const char* kCouldNotCreateActor = "Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?";

void OnLayersChanged(void* receiver, int, MessageData&) { static_cast<Collider*>(receiver)->UpdateLayer(); }
void OnForceRecreate(void* receiver, int, MessageData&) { static_cast<Collider*>(receiver)->ForceRecreate(); }
void OnTransformChanged(void* receiver, int, MessageData& data)
{
    // The manager switches collider handling off while it writes simulated poses back.
    PhysicsManager* m = GetPhysicsManagerPtr();
    if (m && !m->GetColliderTransformMessages())
        return;
    static_cast<Collider*>(receiver)->TransformChanged(data.intValue);
}

// Stay is tested first, so a mask that asks for both kinds answers with the stay bits.
uint32_t ReportBits(uint32_t mask)
{
    if (mask & kSupportsCollisionStay)
        return kReportStayBits;
    if (mask & kSupportsCollisionEnterExit)
        return kReportEnterExitBits;
    return 0;
}

PhysicsKit::Vec3 ToKit(const Vector3f& v) { return {v.x, v.y, v.z}; }
PhysicsKit::Quat ToKit(const Quaternionf& q) { return {q.x, q.y, q.z, q.w}; }
}

Collider::Collider(MemLabelId label) : Component(label)
{
    PhysicsManager* m = GetPhysicsManagerPtr();
    // Without a manager the offset is 0, which CreateShapeOnActor replaces with 0.01.
    m_ContactOffset = m ? m->GetDefaultContactOffset() : 0;
}

// By now the derived part is gone, so the virtual Cleanup called from here is Collider's own. A
// derived class with more to release must do it in its own destructor.
Collider::~Collider()
{
    // Unregistering (on the main thread) has cleaned up already: a destructor on the batch-delete
    // worker must not scan the manager's trigger pairs while the main thread changes them.
    if (!m_CleanedUp)
        Collider::CleanupBeforeDelete();
}

void Collider::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnLayersChanged, &OnLayersChanged, 0);
    RegisterMessageHandler(kClassID, kForceRecreateCollider, &OnForceRecreate, 0);
    // The int parameter carries the mask of what changed, which OnTransformChanged hands on.
    RegisterMessageHandler(kClassID, kOnTransformChanged, &OnTransformChanged, kMessageInt);
}

uint32_t Collider::GetSupportedMessages() { return kSupportsTransformChanged; }

void Collider::CleanupBeforeDelete()
{
    // Tells the destructor that nothing is left to do.
    m_CleanedUp = true;
    if (PhysicsManager* m = GetPhysicsManagerPtr())
        m->RemoveColliderTriggerPairs(this);
    Cleanup();
    ForgetIgnoredPairs();
}

bool Collider::IsActiveAndEnabled()
{
    GameObject* go = GetGameObjectPtr();
    return go && go->IsActiveInHierarchy() && m_Enabled;
}

bool Collider::IsIgnoring(const Collider* other) const
{
    // Relies on the pointer order that IgnoreCollision keeps. The cast only matches the element
    // type; the collider is not changed.
    return std::binary_search(m_IgnoreSet.begin(), m_IgnoreSet.end(), const_cast<Collider*>(other));
}

// Entries of every collider's ignore set together: while there are none, the filter shader need
// not look at the colliders of each pair it sees (a cache miss per pair and step).
std::atomic<int> Collider::s_IgnoreEntries{0};

void Collider::ForgetIgnoredPairs()
{
    // Counts every entry that disappears, on both sides: ignoring B and C means two entries here
    // and one in each of theirs, 4 in all. The collider itself is skipped in the loop, since
    // erasing from the set being walked would break the iteration; its entry is already in the
    // starting count.
    int removed = (int)m_IgnoreSet.size();
    for (Collider* other : m_IgnoreSet)
        if (other != this)
        {
            const size_t before = other->m_IgnoreSet.size();
            other->m_IgnoreSet.erase(std::remove(other->m_IgnoreSet.begin(), other->m_IgnoreSet.end(), this), other->m_IgnoreSet.end());
            removed += (int)(before - other->m_IgnoreSet.size());
        }
    m_IgnoreSet.clear();
    s_IgnoreEntries.fetch_sub(removed, std::memory_order_relaxed);
}

void Collider::IgnoreCollision(Collider& a, Collider& b, bool ignore)
{
    // Inserting at the lower bound keeps the set sorted for IsIgnoring. The counter moves only
    // with a real change: a new pair adds 2, and repeating the call adds nothing.
    auto update = [ignore](std::vector<Collider*>& set, Collider* c) {
        auto it = std::lower_bound(set.begin(), set.end(), c);
        bool present = it != set.end() && *it == c;
        if (ignore && !present)
        {
            set.insert(it, c);
            s_IgnoreEntries.fetch_add(1, std::memory_order_relaxed);
        }
        else if (!ignore && present)
        {
            set.erase(it);
            s_IgnoreEntries.fetch_sub(1, std::memory_order_relaxed);
        }
    };
    // Recorded on both sides, so IsIgnoring gives the same answer whichever collider is asked.
    update(a.m_IgnoreSet, &b);
    update(b.m_IgnoreSet, &a);
}

Rigidbody* Collider::GetRigidbody() const
{
    // The body the shape hangs on now, read from the actor's userData; CreateWithGeometry leaves
    // that null on static actors. FindNewAttachedRigidbody tells which body it should hang on
    // instead.
    if (!m_Shape)
        return nullptr;
    PhysicsKit::RigidActor* actor = m_Shape->GetActor();
    return actor ? static_cast<Rigidbody*>(actor->userData) : nullptr;
}

Rigidbody* Collider::FindNewAttachedRigidbody(const Rigidbody* ignore) const
{
    GameObject* go = GetGameObjectPtr();
    if (!go)
        return nullptr;
    // The ignored body lets a caller search as if that rigidbody were not there. Bodies on
    // inactive objects are passed over and the search goes on to the next parent.
    auto usable = [ignore](Rigidbody* r) { return r && r != ignore && r->GetGameObject().IsActiveInHierarchy(); };
    Rigidbody* own = static_cast<Rigidbody*>(go->GetComponentByExactClassID(Rigidbody::kClassID));
    if (usable(own))
        return own;
    Transform* t = go->GetTransformPtr();
    for (Transform* p = t ? t->GetParent() : nullptr; p; p = p->GetParent())
    {
        auto* r = static_cast<Rigidbody*>(p->GetGameObject().GetComponentByExactClassID(Rigidbody::kClassID));
        if (usable(r))
            return r;
    }
    return nullptr;
}

PhysicsKit::Material* Collider::ResolveKitMaterial() const
{
    // An unset material and one without a kit counterpart both fall back to the default, so a
    // shape can be given the result directly.
    if (PhysicMaterial* m = m_Material.Get())
        if (m->GetKitMaterial())
            return m->GetKitMaterial();
    return GetKitDefaultMaterial();
}

void Collider::ApplyShapeFlags()
{
    if (!m_Shape)
        return;
    // Starting from the current flags preserves those not handled here, such as visualization.
    uint32_t flags = m_Shape->GetFlags();
    if (m_IsTrigger)
    {
        // The kit does not allow a shape to be trigger and simulated at once, so the simulation
        // bit goes before the trigger bit is set. Queries still find the shape.
        flags &= ~(uint32_t)(PhysicsKit::kShapeSimulation | PhysicsKit::kShapeSceneQuery | PhysicsKit::kShapeTrigger);
        flags |= PhysicsKit::kShapeSceneQuery | PhysicsKit::kShapeTrigger;
    }
    else
    {
        flags |= PhysicsKit::kShapeSceneQuery;
        flags &= ~(uint32_t)PhysicsKit::kShapeTrigger;
        PhysicsKit::RigidActor* actor = m_Shape->GetActor();
        bool dynamic = actor && actor->GetType() == PhysicsKit::kActorDynamic;
        bool kinematic = dynamic && (static_cast<PhysicsKit::RigidDynamic*>(actor)->GetRigidBodyFlags() & PhysicsKit::kRigidBodyKinematic);
        const PhysicsKit::GeometryType type = m_Shape->GetGeometry().type;
        bool mesh = type == PhysicsKit::kGeometryTriangleMesh || type == PhysicsKit::kGeometryHeightField;
        // The kit cannot simulate triangle meshes and height fields on a moving, non-kinematic
        // body. Such a shape stays visible to queries only, and the answer depends on the actor,
        // so the flags must be worked out again when its kinematic state changes.
        if (dynamic && mesh && !kinematic)
            flags &= ~(uint32_t)PhysicsKit::kShapeSimulation;
        else
            flags |= PhysicsKit::kShapeSimulation;
    }
    m_Shape->SetFlags(flags);
}

void Collider::CreateShapeOnActor(const PhysicsKit::Geometry& geometry, PhysicsKit::RigidActor& actor, int mode, bool disabled)
{
    PhysicsKit::Material* material = ResolveKitMaterial();
    m_Shape = actor.CreateShape(geometry, material,
                                PhysicsKit::kShapeSimulation | PhysicsKit::kShapeSceneQuery | PhysicsKit::kShapeVisualization);
    if (!m_Shape)
        return;
    m_Shape->userData = this;
    // Must follow the creation on the actor, whose type and kinematic state it reads.
    ApplyShapeFlags();
    // Contacts are reported if either the collider's object or the body's object handles the
    // messages, so both masks are joined.
    uint32_t mask = GetGameObject().GetSupportedMessages();
    if (actor.GetType() == PhysicsKit::kActorDynamic)
        if (auto* body = static_cast<Rigidbody*>(actor.userData))
            mask |= body->GetGameObject().GetSupportedMessages();
    uint64_t address = (uint64_t)(uintptr_t)this;
    PhysicsKit::FilterData sim;
    // Word 0 holds the layer in its low 8 bits and the report bits above; words 1 and 3 hold the
    // halves of this collider's address. Address 0x00007F1234567890 gives 0x34567890 in word 1 and
    // 0x00007F12 in word 3. UpdateLayer and SupportedMessagesChanged rewrite parts of this layout
    // and must agree with it.
    sim.word0 = (GetGameObject().GetLayer() & 0xFF) | ReportBits(mask);
    sim.word1 = (uint32_t)address;
    sim.word3 = (uint32_t)(address >> 32);
    sim.word2 = (actor.GetType() == PhysicsKit::kActorDynamic ? kBodyDynamicActor : kBodyStaticActor) |
                (mode == 1 ? (uint32_t)kBodyContinuous : mode == 2 ? (uint32_t)(kBodyContinuous | kBodyContinuousDynamic) : 0u) |
                (disabled ? (uint32_t)kBodyCollisionsOff : 0u);
    PhysicsKit::FilterData query = sim;
    // Queries get the same layer and address, but nothing about actor kind or collision mode.
    query.word2 = 0;
    m_Shape->SetSimulationFilterData(sim);
    m_Shape->SetQueryFilterData(query);
    m_Shape->SetRestOffset(0);
    // The kit wants a contact offset above the rest offset of 0, so a value of 0 or less is
    // replaced.
    m_Shape->SetContactOffset(m_ContactOffset > 0 ? m_ContactOffset : 0.01f);
}

// An existing shape must be cleaned up beforehand, because m_Shape is simply overwritten here.
void Collider::CreateWithGeometry(const PhysicsKit::Geometry& geometry, const Rigidbody* ignore)
{
    PhysicsKit::Physics* kit = GetPhysicsKit();
    PhysicsKit::Scene* scene = GetPhysicsScene();
    if (!kit || !scene)
        return;
    Rigidbody* body = FindNewAttachedRigidbody(ignore);
    if (body)
    {
        // The body may not have been activated yet; its actor is then made on demand, as the shape
        // needs one to sit on.
        if (!body->GetActor())
            body->Create(true);
        PhysicsKit::RigidDynamic* actor = body->GetActor();
        if (!actor)
        {
            ErrorStringObject(kCouldNotCreateActor, GetInstanceID());
            return;
        }
        int mode = body->GetCollisionDetectionMode();
        actor->SetRigidBodyFlag(PhysicsKit::kRigidBodyContinuous, mode == 1 || mode == 2);
        CreateShapeOnActor(geometry, *actor, mode, !body->GetDetectCollisions());
        if (!m_Shape)
            return;
        Vector3f p;
        Quaternionf q;
        // If the relative pose is not finite the shape keeps its initial local pose.
        if (GetRelativePose(*body->GetGameObject().GetTransformPtr(), p, q))
            m_Shape->SetLocalPose(Pose{ToKit(q), ToKit(p)});
        bool kinematic = actor->GetRigidBodyFlags() & PhysicsKit::kRigidBodyKinematic;
        // Triggers, and meshes on moving bodies, have no simulation flag and so leave the mass
        // alone.
        if (body->GetAutomaticInertia() && (m_Shape->GetFlags() & PhysicsKit::kShapeSimulation) && !kinematic)
            body->UpdateMassDistribution();
        return;
    }
    PhysicsKit::RigidActor* actor = kit->CreateRigidStatic(Pose{});
    if (!actor)
    {
        ErrorStringObject(kCouldNotCreateActor, GetInstanceID());
        return;
    }
    // Null marks an actor without rigidbody; GetRigidbody and Cleanup both depend on it.
    actor->userData = nullptr;
    CreateShapeOnActor(geometry, *actor, 0, false);
    if (!m_Shape)
    {
        // The actor has not joined the scene and nothing else refers to it, so it would leak.
        actor->Release();
        return;
    }
    // Placed before it joins the scene, so it does not first appear at the origin.
    SetStaticActorPose();
    scene->AddActor(*actor);
    SupportedMessagesChanged(GetGameObject().GetSupportedMessages());
}

void Collider::Cleanup()
{
    if (!m_Shape)
        return;
    PhysicsKit::Shape* shape = m_Shape;
    // Cleared first, so that code reached during the teardown already sees a collider without a
    // shape.
    m_Shape = nullptr;
    // Stored wheel results may name this shape and have to be dropped while it still exists.
    if (PhysicsManager* m = GetPhysicsManagerPtr())
        m->ClearWheelQueryResultsOf(shape);
    PhysicsKit::RigidActor* actor = shape->GetActor();
    // A rigidbody's actor is shared, so only the shape leaves it. Otherwise the actor was there
    // for this shape and is released together with it.
    if (actor && actor->GetType() == PhysicsKit::kActorDynamic && actor->userData)
        actor->DetachShape(shape, true);
    else if (actor)
        actor->Release();
}

void Collider::ReCreate()
{
    // Acts only if there is a shape, the reverse of CreateIfNeeded. A collider that has none stays
    // without.
    if (m_Shape)
    {
        Cleanup();
        Create(nullptr);
    }
}

void Collider::CreateIfNeeded()
{
    if (!m_Shape && IsActiveAndEnabled())
        Create(nullptr);
}

void Collider::CreateForRigidbody(const Rigidbody* ignore)
{
    if (IsActiveAndEnabled())
        Create(ignore);
}

void Collider::ForceRecreate()
{
    if (IsActiveAndEnabled())
        Create(nullptr);
}

void Collider::GetShapeWorldPose(Vector3f& position, Quaternionf& rotation) const
{
    GetGameObject().GetTransformPtr()->GetPositionAndRotation(position, rotation);
}

bool Collider::GetRelativePose(Transform& bodyTransform, Vector3f& position, Quaternionf& rotation)
{
    Vector3f bp, sp;
    Quaternionf bq, sq;
    bodyTransform.GetPositionAndRotation(bp, bq);
    GetShapeWorldPose(sp, sq);
    Quaternionf inv = Inverse(bq);
    // The offset is turned into the body's frame: for a body at (10, 0, 0) turned 90 degrees about
    // z and a shape at (10, 2, 0), the result is (2, 0, 0). Scale takes no part.
    position = RotateVectorByQuat(inv, sp - bp);
    rotation = inv * sq;
    float values[7] = {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z, rotation.w};
    // One bad number is enough to refuse the pose; callers then leave the shape where it was.
    for (float v : values)
        if (!std::isfinite(v))
        {
            std::string path;
            GetGameObject().GetTransformPtr()->BuildNamePath(nullptr, path);
            std::string text = "Infinity or NaN floating point numbers appear when calculating the transform matrix for a Collider. ";
            if (!path.empty())
                text += "Scene hierarchy path \"" + path + "\"";
            ErrorStringObject(text.c_str(), GetInstanceID());
            return false;
        }
    return true;
}

void Collider::SetShapeLocalPose(const Vector3f& position, const Quaternionf& rotation)
{
    if (!m_Shape)
        return;
    m_Shape->SetLocalPose(Pose{ToKit(rotation), ToKit(position)});
    PhysicsKit::RigidActor* actor = m_Shape->GetActor();
    // A sleeping body would not react to its shape having moved. Waking is only valid for a
    // non-kinematic actor that is in a scene.
    if (actor && actor->GetType() == PhysicsKit::kActorDynamic && actor->GetScene())
    {
        auto* dyn = static_cast<PhysicsKit::RigidDynamic*>(actor);
        if (!(dyn->GetRigidBodyFlags() & PhysicsKit::kRigidBodyKinematic))
            dyn->WakeUp();
    }
}

void Collider::SetStaticActorPose()
{
    if (!m_Shape || !m_Shape->GetActor())
        return;
    Vector3f p;
    Quaternionf q;
    GetShapeWorldPose(p, q);
    // The world pose goes to the actor, which belongs to this collider alone; the shape's local
    // pose is not touched.
    m_Shape->GetActor()->SetGlobalPose(Pose{ToKit(q), ToKit(p)}, true);
}

void Collider::TransformChanged(int mask)
{
    // A new parent can bring another rigidbody into reach. Comparing the present body with the one
    // a search would find avoids a rebuild when both are the same.
    if ((mask & kParentingChanged) && m_Shape && GetRigidbody() != FindNewAttachedRigidbody(nullptr))
        ReCreate();
}

void Collider::ApplyBodyTransform(int mask, bool massOnCenterChange)
{
    if (!m_Shape)
        return;
    // Scale comes first, and the body is looked up only afterwards, in case an override replaces
    // the shape.
    if (mask & kScaleChanged)
        ScaleChanged();
    Rigidbody* body = GetRigidbody();
    if (!body)
    {
        SetStaticActorPose();
        return;
    }
    Vector3f p;
    Quaternionf q;
    if (GetRelativePose(*body->GetGameObject().GetTransformPtr(), p, q))
        SetShapeLocalPose(p, q);
    bool centre = massOnCenterChange && ((uint32_t)mask & kColliderGeometryChanged);
    // A collider on the body's own object moves along with it, so only a new scale or centre
    // affects the mass. On a child object any movement shifts its place in the body and the mass
    // has to be worked out again.
    if ((mask & kScaleChanged) || centre || body->GetGameObjectPtr() != GetGameObjectPtr())
        UpdateRigidbodyMass();
}

AABBf Collider::GetBounds() const
{
    AABBf b;
    // Without a shape there is only the transform's position to go by.
    if (!m_Shape)
    {
        b.center = GetGameObject().GetTransformPtr()->GetPosition();
        return b;
    }
    PhysicsKit::Bounds kb = m_Shape->GetWorldBounds(1.0f);
    b.center = Vector3f((kb.minimum.x + kb.maximum.x) / 2, (kb.minimum.y + kb.maximum.y) / 2, (kb.minimum.z + kb.maximum.z) / 2);
    b.extents = Vector3f((kb.maximum.x - kb.minimum.x) / 2, (kb.maximum.y - kb.minimum.y) / 2, (kb.maximum.z - kb.minimum.z) / 2);
    return b;
}

void Collider::SetMaterial(PPtr<PhysicMaterial> material)
{
    if (!SupportsMaterial())
        ErrorStringObject(FormatLogString("Setting the Material property is not supported for Colliders of type %s.",
                                          ClassRegistry::ClassNameForID(GetDynamicClassID())).c_str(), GetInstanceID());
    if (!(material == m_Material))
        m_Material = material;
    // Applied even when the reference is unchanged, since PostLoadActivate passes m_Material
    // itself to push a loaded value to the shape.
    if (m_Shape)
        m_Shape->SetMaterial(ResolveKitMaterial());
}

void Collider::SetIsTrigger(bool trigger)
{
    // There is no early return for an equal value: PostLoadActivate passes the member back in to
    // refresh the flags.
    m_IsTrigger = trigger;
    if (m_Shape)
    {
        ApplyShapeFlags();
        UpdateRigidbodyMass();
    }
}

void Collider::UpdateLayer()
{
    if (!m_Shape)
        return;
    PhysicsKit::FilterData sim = m_Shape->GetSimulationFilterData();
    PhysicsKit::FilterData query = m_Shape->GetQueryFilterData();
    uint64_t address = (uint64_t)(uintptr_t)this;
    // Only the low byte is replaced, so the report bits survive: moving from layer 5 to 8 turns
    // 0x05 into 0x08 and leaves the rest.
    sim.word0 = (sim.word0 & ~0xFFu) | (GetGameObject().GetLayer() & 0xFF);
    query.word0 = sim.word0;
    sim.word1 = query.word1 = (uint32_t)address;
    sim.word3 = query.word3 = (uint32_t)(address >> 32);
    m_Shape->SetSimulationFilterData(sim);
    m_Shape->SetQueryFilterData(query);
}

void Collider::SupportedMessagesChanged(uint32_t mask)
{
    // With a rigidbody the report bits also depend on the body's object, which this mask does not
    // cover, so only colliders on their own actor are handled.
    if (!m_Shape || GetRigidbody() != nullptr)
        return;
    if (mask & kSupportsTriggerStay)
        if (PhysicsManager* m = GetPhysicsManagerPtr())
            m->PromoteColliderTriggerPairs(this);
    PhysicsKit::FilterData sim = m_Shape->GetSimulationFilterData();
    // The layer in the low byte is kept and the report bits are set from the new mask alone.
    sim.word0 = ReportBits(mask) | (sim.word0 & 0xFF);
    m_Shape->SetSimulationFilterData(sim);
}

void Collider::SetEnabled(bool enabled)
{
    if (enabled == m_Enabled)
        return;
    // Set before the calls below because CreateIfNeeded reads it. The same two calls thus serve
    // both ways: when disabling, the shape goes and none is made.
    m_Enabled = enabled;
    if (!enabled)
        if (PhysicsManager* m = GetPhysicsManagerPtr())
            m->RemoveColliderTriggerPairs(this);
    Cleanup();
    CreateIfNeeded();
}

void Collider::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if (IsActiveAndEnabled())
    {
        // Loading writes the members without going through the setters, so an existing shape is
        // brought up to date here.
        if (m_Shape)
        {
            if (SupportsMaterial())
                SetMaterial(m_Material);
            SetIsTrigger(m_IsTrigger);
        }
        CreateIfNeeded();
        UpdateRigidbodyMass();
    }
    else
        Cleanup();
}

void Collider::Deactivate(int operation)
{
    (void)operation;
    if (PhysicsManager* m = GetPhysicsManagerPtr())
        m->RemoveColliderTriggerPairs(this);
    Cleanup();
    // Ignored pairs do not outlast deactivation: after the collider becomes active again,
    // IgnoreCollision has to be called anew.
    ForgetIgnoredPairs();
}

void Collider::UpdateRigidbodyMass()
{
    // Does nothing without a shape or on a static actor, as GetRigidbody answers null for both.
    if (Rigidbody* body = GetRigidbody())
        body->UpdateMassDistribution();
}
