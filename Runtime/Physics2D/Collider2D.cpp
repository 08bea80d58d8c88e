/*
 * Keeps a collider's Box2D fixtures in step with its game object. Rebuild drops the fixtures and
 * calls CreateShapes, where the circle collider asks FindBodyAndShapeMatrix for the target body
 * and the matrix into that body's space, then hands its shape to CreateFixtures. CreateFixtures
 * stores the matrix and the body's scale, and OnTransformChanged compares against them to avoid
 * needless rebuilds. Setters store a value and rebuild if the collider is in the manager.
 * Deactivation and deletion destroy the fixtures, then drop the contacts and ignored pairs held by
 * the listener and the manager.
 */
#include "Runtime/Physics2D/Collider2D.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/RendererBoundsQuery.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"

ZAVEL_IMPLEMENT_ABSTRACT_CLASS(Collider2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Collider2D)
ZAVEL_IMPLEMENT_CLASS(CircleCollider2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(CircleCollider2D)

namespace
{
const int kEffectorClassID = 248;

void OnTransformChangedHandler(void* receiver, int, MessageData& data)
{
    static_cast<Collider2D*>(receiver)->OnTransformChanged(data.intValue);
}
void OnLayersChangedHandler(void* receiver, int, MessageData&) { static_cast<Collider2D*>(receiver)->Refilter(); }
void OnDidAddComponentHandler(void* receiver, int, MessageData& data)
{
    // Catches an effector added while the collider is already active; PostLoadActivate looks up
    // one that is there beforehand.
    auto* added = static_cast<Component*>(data.objectValue);
    if (added && ClassRegistry::IsDerivedFrom(added->GetDynamicClassID(), kEffectorClassID))
        static_cast<Collider2D*>(receiver)->SetEffector(added);
}
void OnDidRemoveComponentHandler(void* receiver, int, MessageData& data)
{
    auto* self = static_cast<Collider2D*>(receiver);
    auto* removed = static_cast<Component*>(data.objectValue);
    if (self->GetEffector() && removed && ClassRegistry::IsDerivedFrom(removed->GetDynamicClassID(), kEffectorClassID))
        self->SetEffector(nullptr);
}

// Rotation angle about z of a transform's world rotation.
float WorldAngleZ(Transform& t)
{
    Matrix4x4f m = t.GetLocalToWorldMatrixNoScale();
    return std::atan2(m.Get(1, 0), m.Get(0, 0));
}

Matrix4x4f RotationZ(float angle)
{
    Matrix4x4f r;
    float c = std::cos(angle), s = std::sin(angle);
    r.Get(0, 0) = c;
    r.Get(0, 1) = -s;
    r.Get(1, 0) = s;
    r.Get(1, 1) = c;
    return r;
}

void WakeBody(b2Body* body)
{
    if (body)
        body->SetAwake(true);
}
}

Collider2D::Collider2D(MemLabelId label) : Behaviour(label) {}

Collider2D::~Collider2D() { DestroyFixtures(false); }

void Collider2D::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnTransformChanged, &OnTransformChangedHandler, kMessageInt);
    RegisterMessageHandler(kClassID, kOnLayersChanged, &OnLayersChangedHandler, 0);
    RegisterMessageHandler(kClassID, kOnDidAddComponent, &OnDidAddComponentHandler, Component::kClassID);
    RegisterMessageHandler(kClassID, kOnDidRemoveComponent, &OnDidRemoveComponentHandler, Component::kClassID);
}

void Collider2D::SetDefaultValues()
{
    m_Density = 1;
    m_Material = PPtr<PhysicsMaterial2D>();
    m_Offset = Vector2f(0, 0);
    m_IsTrigger = false;
    m_UsedByEffector = false;
}

void Collider2D::CheckConsistency()
{
    // std::clamp hands a NaN back unchanged, since its comparisons are all false, so NaN is turned
    // into 0 first. A density of -3 also ends as 0.
    m_Density = std::clamp(std::isnan(m_Density) ? 0.0f : m_Density, 0.0f, 1e6f);
    if (!std::isfinite(m_Offset.x) || !std::isfinite(m_Offset.y))
        m_Offset = Vector2f(0, 0);
}

void Collider2D::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    GameObject* go = GetGameObjectPtr();
    if (!go || !go->IsActiveInHierarchy())
        return;
    if (mode == 0 || (mode & 0x4) || (mode & 0x10))
    {
        // Only bit 0x10 makes this count as a change, which marks existing contacts as changed
        // instead of removed.
        Rebuild((mode & 0x10) != 0, nullptr);
        if (!m_Fixtures.empty() && m_Fixtures[0]->GetBody()->GetType() != b2_staticBody &&
            m_Fixtures[0]->GetBody()->GetUserData().pointer)
            WakeBody(m_Fixtures[0]->GetBody());
    }
    m_Effector = go->GetComponentDerivedFrom(kEffectorClassID);
}

void Collider2D::AddToManager()
{
    // PostLoadActivate may have built the fixtures already; building again would put a second set
    // on the body.
    if (m_Fixtures.empty())
        CreateShapes(nullptr);
}

void Collider2D::RemoveFromManager() { DestroyFixtures(false); }

void Collider2D::Deactivate(int operation)
{
    Super::Deactivate(operation);
    // The fixtures go first because DestroyFixtures still sets the state of this collider's
    // contacts in the listener, and the next step removes those contacts.
    DestroyFixtures(false);
    if (CollisionListener2D* listener = GetCollisionListener2D())
        listener->RemoveContactsOf(this);
    if (Physics2DManager* manager = GetPhysics2DManager())
        manager->RemoveIgnoredPairsOf(this);
}

void Collider2D::CleanupBeforeDelete()
{
    DestroyFixtures(false);
    if (CollisionListener2D* listener = GetCollisionListener2D())
        listener->RemoveContactsOf(this);
    if (Physics2DManager* manager = GetPhysics2DManager())
        manager->RemoveIgnoredPairsOf(this);
}

void Collider2D::Rebuild(bool changed, Rigidbody2D* excluded)
{
    // This walk needs the old fixtures, since their contacts vanish with them. It covers the
    // contacts of the whole body, not just this collider's, and wakes both sides of each one
    // without the engine mark.
    if (!m_Fixtures.empty())
        for (b2ContactEdge* e = m_Fixtures[0]->GetBody()->GetContactList(); e; e = e->next)
        {
            if (HasEngineContactMark(e->contact))
                continue;
            WakeBody(e->contact->GetFixtureA()->GetBody());
            WakeBody(e->contact->GetFixtureB()->GetBody());
        }
    GameObject* go = GetGameObjectPtr();
    if (!go || !go->IsActiveInHierarchy())
    {
        DestroyFixtures(false);
        return;
    }
    // A disabled collider gets no new fixtures below, so its contacts are marked removed even if
    // the caller passed changed as true.
    DestroyFixtures(changed && m_Enabled);
    if (m_Enabled)
        CreateShapes(excluded);
}

void Collider2D::DestroyFixtures(bool changed)
{
    if (!m_Fixtures.empty())
    {
        if (CollisionListener2D* listener = GetCollisionListener2D())
            listener->SetContactStateOf(this, changed ? kContactColliderChanged : kContactRemoved);
        b2Body* body = m_Fixtures[0]->GetBody();
        // The world may be gone already (module shutdown destroys it with every fixture).
        if (GetPhysics2DWorld())
        {
            for (b2Fixture* f : m_Fixtures)
                body->DestroyFixture(f);
            if (body->GetType() != b2_staticBody)
            {
                // ResetMassData works from the fixtures that are left, so it follows their
                // destruction. It overwrites a mass set earlier, hence UpdateMass comes after it.
                body->ResetMassData();
                if (auto* component = reinterpret_cast<Rigidbody2D*>(body->GetUserData().pointer))
                    component->UpdateMass();
            }
        }
        m_Fixtures.clear();
    }
    m_ShapeMatrix.SetIdentity();
}

Rigidbody2D* Collider2D::FindBodyComponent(Rigidbody2D* excluded, bool requireBody, bool requireActive) const
{
    GameObject* go = GetGameObjectPtr();
    if (!go)
        return nullptr;
    // A component that fails these tests does not end the search; the next ancestor is tried. The
    // caller uses excluded to pass over a body that is being destroyed, and requireBody to pass
    // over a component that has no Box2D body yet.
    auto usable = [&](Component* c) {
        auto* b = static_cast<Rigidbody2D*>(c);
        return b && b != excluded && (!requireActive || b->GetGameObject().IsActiveInHierarchy()) && (!requireBody || b->GetBody());
    };
    if (Component* own = go->GetComponentByExactClassID(Rigidbody2D::kClassID); usable(own))
        return static_cast<Rigidbody2D*>(own);
    for (Transform* p = go->GetTransformPtr()->GetParent(); p; p = p->GetParent())
        if (Component* c = p->GetGameObject().GetComponentByExactClassID(Rigidbody2D::kClassID); usable(c))
            return static_cast<Rigidbody2D*>(c);
    return nullptr;
}

b2Body* Collider2D::FindBodyAndShapeMatrix(Rigidbody2D* excluded, Matrix4x4f& matrix, Rigidbody2D*& component) const
{
    Transform& t = *GetGameObject().GetTransformPtr();
    component = FindBodyComponent(excluded, true);
    if (!component)
    {
        // With no body component the shape is placed by its full world matrix on the shared ground
        // body.
        matrix = t.GetLocalToWorldMatrix();
        return GetGroundBody();
    }
    Transform& bt = *component->GetGameObject().GetTransformPtr();
    float theta = WorldAngleZ(bt);
    Matrix4x4f l = t.GetLocalToWorldMatrix();
    if (&component->GetGameObject() == GetGameObjectPtr())
    {
        // The body sits at this very transform, so position and z rotation must not be applied
        // twice. An object at (5, 2), turned 90 degrees about z with scale 2, leaves a plain
        // scaling by 2.
        l.SetPosition(Vector3f(0, 0, 0));
        matrix = RotationZ(-theta) * l;
    }
    else
    {
        // Undoes the body's pose: turning by -theta and then subtracting the turned body position
        // equals subtracting the position first and turning after. With the body at (3, 0) turned
        // 90 degrees and the collider at (3, 2), moved is (0, -3), the collider turns to (2, -3),
        // and the result is (2, 0). Scale stays in the matrix because a Box2D body has none.
        Vector3f p = bt.GetPosition();
        Matrix4x4f inverseRotation = RotationZ(-theta);
        Vector3f moved = inverseRotation.MultiplyPoint3(Vector3f(p.x, p.y, 0));
        Matrix4x4f translate;
        translate.SetTranslate(Vector3f(-moved.x, -moved.y, 0));
        matrix = translate * inverseRotation * l;
    }
    return component->GetBody();
}

void Collider2D::CreateFixtures(const Matrix4x4f& matrix, b2Body* body, Rigidbody2D* component, const b2Shape* const* shapes,
                                int count)
{
    GameObject* go = GetGameObjectPtr();
    if (!go || !go->IsActiveInHierarchy() || !m_Enabled || !body)
        return;
    b2FixtureDef def;
    float friction, bounciness;
    GetMaterialValues(friction, bounciness);
    def.friction = friction;
    def.restitution = bounciness;
    // The collider's own density counts only under a component with automatic mass; otherwise, the
    // ground body included, it is 1.
    def.density = component && component->automaticMass ? m_Density : 1.0f;
    // This pointer leads from a fixture back to its collider; BodyComponent2D::DestroyBody reads
    // it to find the colliders to detach.
    def.userData.pointer = (uintptr_t)this;
    def.isSensor = m_IsTrigger;
    for (int i = 0; i < count; ++i)
    {
        def.shape = shapes[i];
        m_Fixtures.push_back(body->CreateFixture(&def));
    }
    body->ResetMassData();
    if (component)
        component->UpdateMass();
    m_ShapeMatrix = matrix;
    m_BodyScale = component ? component->GetGameObject().GetTransformPtr()->GetLocalScale() : Vector3f(1, 1, 1);
}

void Collider2D::OnTransformChanged(int mask)
{
    Physics2DManager* manager = GetPhysics2DManager();
    if (!IsAddedToManager() || !manager || !manager->IsTransformHandlingOn())
        return;
    // A new parent can change the owning body while the collider stays where it is, so this check
    // comes before the matrix comparison, which could see no difference. A collider on a static
    // body counts as having no current component.
    if (mask & kParentingChanged)
    {
        Rigidbody2D* current = nullptr;
        if (!m_Fixtures.empty() && m_Fixtures[0]->GetBody()->GetType() != b2_staticBody)
            current = reinterpret_cast<Rigidbody2D*>(m_Fixtures[0]->GetBody()->GetUserData().pointer);
        if (current != FindBodyComponent(nullptr, false))
        {
            Rebuild(true, nullptr);
            return;
        }
    }
    Matrix4x4f m;
    Rigidbody2D* component = nullptr;
    // The matrix is relative to the body, so moving a body together with its child colliders
    // leaves it the same and costs no rebuild. A collider on the ground body has its world matrix
    // here, so moving it by 0.01 does rebuild.
    FindBodyAndShapeMatrix(nullptr, m, component);
    Vector3f scale = component ? component->GetGameObject().GetTransformPtr()->GetLocalScale() : Vector3f(1, 1, 1);
    // Both sides are squared, which saves a square root. The comparison is with the values of the
    // last build, not of the last message, so many tiny moves add up until they pass the
    // tolerance.
    bool same = SqrMagnitude(scale - m_BodyScale) <= 1e-5f * 1e-5f;
    for (int i = 0; i < 16 && same; ++i)
        same = std::fabs(m[i] - m_ShapeMatrix[i]) <= 1e-5f;
    if (same)
        return;
    if (mask & (kPositionChanged | kRotationChanged | kScaleChanged))
        Rebuild(true, nullptr);
}

void Collider2D::Refilter()
{
    // Box2D only flags the contacts here and filters them at its next step, so a contact the new
    // layers forbid lasts until then.
    for (b2Fixture* f : m_Fixtures)
        f->Refilter();
    if (!m_Fixtures.empty())
        WakeBody(m_Fixtures[0]->GetBody());
}

Rigidbody2D* Collider2D::GetAttachedBody(bool search) const
{
    // A fixture on a moving body answers directly through the body's user data. Without one, the
    // result is null unless the caller asks for the hierarchy search.
    if (!m_Fixtures.empty() && m_Fixtures[0]->GetBody()->GetType() != b2_staticBody)
        return reinterpret_cast<Rigidbody2D*>(m_Fixtures[0]->GetBody()->GetUserData().pointer);
    if (!search)
        return nullptr;
    // The search names the body a collider belongs to even while it is inactive and has no fixtures.
    return FindBodyComponent(nullptr, false, false);
}

bool Collider2D::OverlapPoint(const Vector2f& point) const
{
    GameObject* go = GetGameObjectPtr();
    if (!go || !go->IsActiveInHierarchy() || m_Fixtures.empty())
        return false;
    // The point is in world space and the shapes are in body space, so TestPoint needs the body's
    // transform to bring them together.
    for (b2Fixture* f : m_Fixtures)
        if (f->GetShape()->TestPoint(f->GetBody()->GetTransform(), b2Vec2(point.x, point.y)))
            return true;
    return false;
}

void Collider2D::GetMaterialValues(float& friction, float& bounciness) const
{
    // No 2D material class is registered: references resolve to nothing.
    friction = 0.4f;
    bounciness = 0;
}

void Collider2D::SetOffset(const Vector2f& offset)
{
    // The offset is built into the shape's centre, so fixtures that exist must be made anew. A
    // collider outside the manager picks it up when CreateShapes next runs.
    m_Offset = offset;
    if (IsAddedToManager())
        Rebuild(true, nullptr);
}

void Collider2D::SetDensity(float density)
{
    m_Density = density;
    // Runs before the rebuild so that the new fixtures get the clamped density.
    CheckConsistency();
    if (IsAddedToManager())
        Rebuild(true, nullptr);
}

void Collider2D::SetIsTrigger(bool trigger)
{
    m_IsTrigger = trigger;
    if (IsAddedToManager())
        Rebuild(true, nullptr);
}

// ---------------------------------------------------------------------------------------
// CircleCollider2D
// ---------------------------------------------------------------------------------------
void CircleCollider2D::SetDefaultValues()
{
    Collider2D::SetDefaultValues();
    m_Radius = 0.5f;
}

void CircleCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    m_Radius = std::clamp(std::isnan(m_Radius) ? 1e-4f : m_Radius, 1e-4f, 1e6f);
}

// The fixtures follow at the activation that comes after the reset.
void CircleCollider2D::ResetWithOwner()
{
    GameObject* go = GetGameObjectPtr();
    Vector3f centre, extents;
    // Without renderer bounds the radius and offset stay as they were.
    if (go == nullptr || !GetRendererLocalBoundsInOwnerSpace(*go, centre, extents))
        return;
    // The larger extent becomes the radius: extents of (2, 0.5) give 2.
    m_Radius = std::clamp(std::max(extents.x, extents.y), 1e-4f, 1e6f);
    m_Offset = Vector2f(centre.x, centre.y);
}

float CircleCollider2D::GetScaledRadius() const
{
    Vector3f s = GetGameObject().GetTransformPtr()->GetWorldScaleLossy();
    // A circle cannot be stretched, so the axis with the larger absolute scale decides: radius 0.5
    // under scale (-3, 2) gives 1.5.
    float r = m_Radius * std::max(std::fabs(s.x), std::fabs(s.y));
    // The negated test also catches a NaN, which r < 1e-4f would let through. A zero scale ends at
    // 1e-4 as well.
    if (!(r >= 1e-4f))
        r = 1e-4f;
    return std::min(r, 1e6f);
}

void CircleCollider2D::SetRadius(float radius)
{
    m_Radius = radius;
    CheckConsistency();
    if (IsAddedToManager())
        Rebuild(true, nullptr);
}

void CircleCollider2D::CreateShapes(Rigidbody2D* excluded)
{
    GameObject* go = GetGameObjectPtr();
    if (!go || !go->IsActiveInHierarchy() || !GetPhysics2DWorld())
        return;
    Matrix4x4f m;
    Rigidbody2D* component = nullptr;
    b2Body* body = FindBodyAndShapeMatrix(excluded, m, component);
    // The matrix already holds the scale, so the offset is passed unscaled: (1, 0) under scale 2
    // on the body's own object lands at (2, 0). The radius does not pass through the matrix and is
    // scaled separately.
    Vector3f c = m.MultiplyPoint3(Vector3f(m_Offset.x, m_Offset.y, 0));
    // The shape may live on the stack because Box2D clones it when the fixture is created.
    b2CircleShape shape;
    shape.m_p.Set(c.x, c.y);
    shape.m_radius = GetScaledRadius();
    const b2Shape* shapes[1] = {&shape};
    CreateFixtures(m, body, component, shapes, 1);
}
