/*
 * Moves an upright capsule through the physics scene by way of a kit controller, and carries the
 * result back to the transform. A process-wide controller manager must exist before a component
 * can create its controller. Move sweeps the capsule through the filters below, while the shared
 * hit report queues hits on the component; the transform is updated next, and the queued hits are
 * sent as messages last. Changes of size or scale rebuild the controller, whereas position, slope
 * and step changes are applied to the live one.
 */
#include "Runtime/Physics/CharacterController.h"

#include <algorithm>
#include <cmath>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsScripting.h"
#include "Runtime/Physics/PhysicsTime.h"
#include "Runtime/Scripting/ScriptingApi.h"

ZAVEL_IMPLEMENT_CLASS(CharacterController)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(CharacterController)

// =====================================================================================
// [SECTION] Filter and hit report shared by every controller
// =====================================================================================
namespace
{
using PhysicsKit::FilterData;

// Create stores the component's own pointer as userData, so this cast relies on the Collider base
// starting at the same address.
Collider* ColliderOf(const PhysicsKit::Controller& c) { return static_cast<Collider*>(c.userData); }

// Asks for one shape at most; an actor without shapes gives default filter data.
FilterData FirstShapeQueryData(const PhysicsKit::Controller& c)
{
    PhysicsKit::Shape* shape = nullptr;
    c.GetActor()->GetShapes(&shape, 1);
    return shape ? shape->GetQueryFilterData() : FilterData();
}

// Two controllers meet when their game objects' layers collide and neither the layer pair nor
// the pair of colliders is ignored.
class ControllerFilter final : public PhysicsKit::ControllerFilterCallback
{
public:
    // Returning true lets the two controllers collide, which is also the answer when the manager
    // or a collider is absent. Layers are compared twice: as the game objects have them now, and
    // as the low byte of word0 in the shapes' filter data.
    bool Filter(const PhysicsKit::Controller& a, const PhysicsKit::Controller& b) override
    {
        PhysicsManager* m = GetPhysicsManagerPtr();
        Collider* ca = ColliderOf(a);
        Collider* cb = ColliderOf(b);
        if (!m || !ca || !cb)
            return true;
        if (m->GetIgnoreCollision(ca->GetGameObject().GetLayer(), cb->GetGameObject().GetLayer()))
            return false;
        FilterData fa = FirstShapeQueryData(a), fb = FirstShapeQueryData(b);
        return !m->GetIgnoreCollision(fa.word0 & 0xFF, fb.word0 & 0xFF) && !PhysicsManager::ShouldIgnorePair(fa, fb);
    }
};

// Shapes and obstacles: a hit is kept for "OnControllerColliderHit" only when the controller's
// game object handles it.
class ControllerHits final : public PhysicsKit::ControllerHitReport
{
public:
    void OnShapeHit(const PhysicsKit::ControllerShapeHit& hit) override
    {
        Add(hit, hit.shape ? static_cast<Collider*>(hit.shape->userData) : nullptr);
    }
    void OnControllerHit(const PhysicsKit::ControllersHit& hit) override { Add(hit, hit.other ? ColliderOf(*hit.other) : nullptr); }

private:
    // Runs while the kit is still inside Controller::Move, so the hit is only copied and queued
    // here. CharacterController::Move sends the messages once the sweep is over and the transform
    // is up to date.
    static void Add(const PhysicsKit::ControllerHitBase& hit, Collider* other)
    {
        auto* self = static_cast<CharacterController*>(hit.controller ? hit.controller->userData : nullptr);
        if (!self || !self->GetGameObject().WillHandleMessage(kOnControllerColliderHit))
            return;
        CharacterController::Hit h;
        h.collider = other;
        h.point = Vector3f((float)hit.worldPos[0], (float)hit.worldPos[1], (float)hit.worldPos[2]);
        h.normal = Vector3f(hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z);
        h.moveDirection = Vector3f(hit.dir.x, hit.dir.y, hit.dir.z);
        h.moveLength = hit.length;
        self->AddPendingHit(h);
    }
};

// Neither object holds state, so one of each serves all controllers. Create hands the address of
// g_Hits to the kit, so it has to outlive every controller.
ControllerFilter g_Filter;
ControllerHits g_Hits;
PhysicsKit::ControllerManager* g_Manager = nullptr; // main thread

// What a controller's sweeps may hit: colliders on layers that collide with its own, not
// ignored pairwise.
class ShapeFilter final : public PhysicsKit::QueryFilter
{
public:
    // Holds a reference to the controller, so it must not outlive it; Move makes one on the stack
    // for each sweep.
    explicit ShapeFilter(CharacterController& self) : m_Self(self) {}
    // A shape without a collider is accepted and blocks the sweep. The controller's layer comes
    // from its game object, the other layer from the shape's filter data.
    bool Accept(const PhysicsKit::Shape& shape) override
    {
        auto* other = static_cast<Collider*>(shape.userData);
        PhysicsManager* m = GetPhysicsManagerPtr();
        if (!other || !m)
            return true;
        if (m->GetIgnoreCollision(m_Self.GetGameObject().GetLayer(), shape.GetQueryFilterData().word0 & 0xFF))
            return false;
        return !m_Self.IsIgnoring(other);
    }

private:
    CharacterController& m_Self;
};

// ZavelEngine.ControllerColliderHit as the record is written.
struct ManagedControllerColliderHit
{
    void* header[2];
    ScriptingObjectPtr controller;
    ScriptingObjectPtr collider;
    float point[3];
    float normal[3];
    float moveDirection[3];
    float moveLength;
    int32_t push;
};
// With 8-byte pointers: 16 bytes of header, 16 for the two references, 36 for the three vectors
// and 8 for the last two fields make 76, padded to 80. A changed field here must match the managed
// class.
static_assert(sizeof(ManagedControllerColliderHit) == 80, "ControllerColliderHit fields follow the object header");

// Gives null when the managed class is absent or can't be instantiated; Move then still sends the
// message, with a null object.
void* CreateManagedHit(CharacterController& self, const CharacterController::Hit& h)
{
    ScriptingClassPtr klass = GetPhysicsScriptingClasses().controllerColliderHit;
    if (!klass)
        return nullptr;
    auto* record = reinterpret_cast<ManagedControllerColliderHit*>(Scripting::InstantiateClass(klass));
    if (!record)
        return nullptr;
    record->controller = Scripting::GetOrCreateScriptingObject(&self);
    record->collider = Scripting::GetOrCreateScriptingObject(h.collider);
    const Vector3f* v[3] = {&h.point, &h.normal, &h.moveDirection};
    float* out[3] = {record->point, record->normal, record->moveDirection};
    for (int i = 0; i < 3; ++i)
        out[i][0] = v[i]->x, out[i][1] = v[i]->y, out[i][2] = v[i]->z;
    record->moveLength = h.moveLength;
    return record;
}
} // namespace

// Without a physics scene the manager stays null, and a later call can try again. Until it
// succeeds, CharacterController::Create does nothing.
void CharacterControllerManager::Create()
{
    if (g_Manager)
        return;
    if (PhysicsKit::Scene* scene = GetPhysicsScene())
        g_Manager = scene->CreateControllerManager();
}

void CharacterControllerManager::Release()
{
    if (g_Manager)
        g_Manager->Release();
    // Cleared so that Create can make a new manager afterwards.
    g_Manager = nullptr;
}

PhysicsKit::ControllerManager* CharacterControllerManager::Get() { return g_Manager; }

// =====================================================================================
// [SECTION] Component
// =====================================================================================
// The base destructor's clean-up would release the actor under the kit controller.
CharacterController::~CharacterController() { Cleanup(); }

void CharacterController::SetDefaultValues()
{
    m_Height = 2;
    m_Radius = 0.5f;
    m_SlopeLimit = 45;
    m_StepOffset = 0.3f;
    m_SkinWidth = 0.08f;
    m_MinMoveDistance = 0.001f;
    m_Center = Vector3f();
}

// Turns the component's total height into the kit's distance between sphere centres. Height 2 and
// radius 0.5 at scale 1 give 2 - 1 = 1; at scale (2, 1, 1) the radius becomes 1 and the distance
// 0, which is a sphere.
void CharacterController::ScaledCapsule(float& radius, float& height) const
{
    Vector3f s = GetGameObject().GetTransformPtr()->GetWorldScaleLossy();
    // The wider horizontal axis decides, without its sign, so mirrored objects work. The floor
    // keeps the radius above zero when the scale is zero.
    radius = std::max(1e-4f, m_Radius * std::max(std::fabs(s.x), std::fabs(s.z)));
    // The kit measures between the two sphere centres.
    height = std::max(0.0f, m_Height * std::fabs(s.y) - 2 * radius);
}

Vector3f CharacterController::WorldCenter() const { return GetGameObject().GetTransformPtr()->TransformPoint(m_Center); }

void CharacterController::GetShapeWorldPose(Vector3f& position, Quaternionf& rotation) const
{
    position = WorldCenter();
    rotation = Quaternionf::identity(); // always upright
}

// Builds the controller first and then the collider's shape on the controller's actor. On success
// both m_Controller and m_Shape are set; on each failure path m_Controller ends up null, which the
// other methods test for.
void CharacterController::Create(const Rigidbody* ignore)
{
    (void)ignore; // never on a rigidbody: it moves its own kinematic actor
    // ScaleChanged calls this on a live controller, so the old one is released before its
    // replacement is made.
    if (m_Shape || m_Controller)
        Cleanup();
    PhysicsKit::ControllerManager* manager = CharacterControllerManager::Get();
    if (!manager)
        return;
    PhysicsKit::ControllerDesc desc;
    ScaledCapsule(desc.radius, desc.height);
    Vector3f c = WorldCenter();
    desc.position = {c.x, c.y, c.z};
    // The kit takes the limit as a cosine: 45 degrees becomes about 0.707. Step offset and skin
    // width below are passed on without the transform's scale.
    desc.slopeLimit = std::cos(std::clamp(m_SlopeLimit, 0.0f, 180.0f) * 0.0174532925f);
    desc.stepOffset = m_StepOffset;
    desc.contactOffset = m_SkinWidth;
    desc.report = &g_Hits;
    desc.userData = this;
    m_Controller = manager->CreateController(desc);
    if (!m_Controller)
    {
        ErrorStringObject("Could not create the character controller: check its radius and height.", GetInstanceID());
        return;
    }
    // The capsule geometry takes half the distance between the centres, so a height of 1 is passed
    // as 0.5.
    CreateShapeOnActor(PhysicsKit::Geometry::Capsule(desc.radius, 0.5f * desc.height), *m_Controller->GetActor(), 0, false);
    if (!m_Shape)
    {
        m_Controller->Release();
        m_Controller = nullptr;
        return;
    }
    // The kit's capsule runs along X; the controller stands along Y.
    m_Shape->SetLocalPose(PhysicsKit::Pose{{0, 0, 0.70710678f, 0.70710678f}, {}});
    SupportedMessagesChanged(GetGameObject().GetSupportedMessages());
}

// Can be called repeatedly: with no controller left, it only sets null pointers again.
void CharacterController::Cleanup()
{
    m_Shape = nullptr; // goes with the controller's actor
    if (m_Controller)
        m_Controller->Release();
    m_Controller = nullptr;
}

// Radius and height are given to the kit at creation, hence the rebuild. Without a controller
// nothing is needed, since the next Create reads the current values.
void CharacterController::ScaleChanged()
{
    if (m_Controller)
        Create(nullptr);
}

void CharacterController::TransformChanged(int mask)
{
    if (!m_Controller)
        return;
    // A rebuild also reads the new position, so a change of both scale and position needs no
    // separate teleport.
    if (mask & kScaleChanged)
        ScaleChanged();
    else
        SetStaticActorPose();
}

void CharacterController::SetStaticActorPose()
{
    if (m_Controller)
    {
        Vector3f c = WorldCenter();
        m_Controller->SetPosition({c.x, c.y, c.z});
    }
}

// Sweeps the capsule by motion, a distance and not a speed, and returns the kit's collision flags,
// or 0 when no controller could be created.
uint32_t CharacterController::Move(const Vector3f& motion)
{
    CreateIfNeeded();
    if (!m_Controller)
        return 0;
    PhysicsKit::Vec3 before = m_Controller->GetPosition();
    ShapeFilter shapes(*this);
    PhysicsKit::ControllerFilters filters;
    filters.shapes = &shapes;
    filters.controllers = &g_Filter;
    float dt = GetPhysicsTime().GetDeltaTime();
    // Has to come before the sweep, which fills the list through g_Hits.
    m_PendingHits.clear();
    m_CollisionFlags = m_Controller->Move({motion.x, motion.y, motion.z}, m_MinMoveDistance, dt, filters);
    PhysicsKit::Vec3 after = m_Controller->GetPosition();
    Vector3f moved(after.x - before.x, after.y - before.y, after.z - before.z);
    // Velocity comes from the distance really covered: 0.1 units in 0.02 s give 5 per second. A
    // zero time step gives zero instead of a division by zero.
    m_Velocity = dt > 0 ? moved / dt : Vector3f();

    // The transform follows; its change message only teleports the controller to where it is.
    Transform* t = GetGameObject().GetTransformPtr();
    // Adds the covered distance, not the requested one: if a wall stops a move of 1 after 0.4, the
    // transform moves 0.4. Adding a difference also keeps the offset of m_Center out of the
    // transform's position.
    t->SetPosition(t->GetPosition() + moved);

    m_LastHits.swap(m_PendingHits);
    m_PendingHits.clear();
    for (const Hit& h : m_LastHits)
    {
        if (!GetGameObjectPtr() || !IsActiveAndEnabled())
            break; // a receiver switched it off
        MessageData data;
        data.kind = kMessageManagedObject;
        data.managedObject = CreateManagedHit(*this, h);
        GetGameObject().DispatchMessage(kOnControllerColliderHit, data);
    }
    return m_CollisionFlags;
}

// Takes a speed per second, ignores its y and applies gravity itself. From the ground with gravity
// -9.81 and a step of 0.02 s, the fall speed becomes -0.1962 and the downward motion about
// -0.0039.
bool CharacterController::SimpleMove(const Vector3f& speed)
{
    float dt = GetPhysicsTime().GetDeltaTime();
    PhysicsManager* m = GetPhysicsManagerPtr();
    float gravity = m ? m->GetGravity().y : -9.81f;
    // Fall speed builds up from call to call only while in the air; on the ground it restarts,
    // leaving one step of gravity to press the capsule down.
    if (IsGrounded())
        m_FallSpeed = 0;
    m_FallSpeed += gravity * dt;
    Move(Vector3f(speed.x * dt, m_FallSpeed * dt, speed.z * dt));
    return IsGrounded();
}

void CharacterController::SetHeight(float height)
{
    m_Height = height;
    ScaleChanged();
}

void CharacterController::SetRadius(float radius)
{
    m_Radius = radius;
    ScaleChanged();
}

// Uses the same clamp and cosine as Create, so a live change and a rebuild agree: 60 degrees gives
// 0.5.
void CharacterController::SetSlopeLimit(float degrees)
{
    m_SlopeLimit = degrees;
    if (m_Controller)
        m_Controller->SetSlopeLimit(std::cos(std::clamp(degrees, 0.0f, 180.0f) * 0.0174532925f));
}

void CharacterController::SetStepOffset(float offset)
{
    m_StepOffset = offset;
    if (m_Controller)
        m_Controller->SetStepOffset(offset);
}

// Teleports the controller without moving the transform. Move reads its start position afresh, so
// this jump is not counted as motion or velocity.
void CharacterController::SetCenter(const Vector3f& center)
{
    m_Center = center;
    SetStaticActorPose();
}
