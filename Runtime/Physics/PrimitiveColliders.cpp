/*
 * Turns the sizes of box, sphere and capsule colliders into physics geometry. Sizes are stored
 * unscaled; BuildGeometry multiplies them by the transform's world scale, and Create, ScaleChanged
 * and RefreshGeometry pass the result to the shape. Setters return early on an unchanged value and
 * otherwise store it even when there is no shape, so a later Create picks it up. A new centre
 * changes the shape's pose and not its geometry, and so goes through TransformChanged.
 */
#include "Runtime/Physics/PrimitiveColliders.h"

#include <algorithm>
#include <cmath>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/RendererBoundsQuery.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/Rigidbody.h"

ZAVEL_IMPLEMENT_CLASS(BoxCollider)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(BoxCollider)
ZAVEL_IMPLEMENT_CLASS(SphereCollider)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(SphereCollider)
ZAVEL_IMPLEMENT_CLASS(CapsuleCollider)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(CapsuleCollider)

namespace
{
// Smallest half extent a box may have, so a flat box still has a thickness above zero.
const float kEpsilon = 1.1920929e-7f;
Vector3f LossyScale(const Collider& c) { return c.GetGameObject().GetTransformPtr()->GetWorldScaleLossy(); }
}

// ---------------------------------------------------------------------------------------
// Shared primitive behaviour
// ---------------------------------------------------------------------------------------
void PrimitiveCollider::Create(const Rigidbody* ignore)
{
    // An existing shape is released first, so Create also serves to rebuild.
    if (m_Shape)
        Cleanup();
    CreateWithGeometry(BuildGeometry(), ignore);
}

void PrimitiveCollider::ScaleChanged()
{
    // Unlike RefreshGeometry, this leaves the body's mass alone.
    if (m_Shape)
        m_Shape->SetGeometry(BuildGeometry());
}

void PrimitiveCollider::RefreshGeometry()
{
    if (!m_Shape)
        return;
    m_Shape->SetGeometry(BuildGeometry());
    UpdateRigidbodyMass();
}

void PrimitiveCollider::GetShapeWorldPose(Vector3f& position, Quaternionf& rotation) const
{
    Transform* t = GetGameObject().GetTransformPtr();
    // The centre is in local space, so the transform's scale and rotation move it as well. The
    // rotation comes from the transform and the collider's own axis.
    position = t->TransformPoint(m_Center);
    rotation = t->GetRotation() * GetAxisRotation();
}

void PrimitiveCollider::TransformChanged(int mask)
{
    Collider::TransformChanged(mask);
    ApplyBodyTransform(mask, true);
}

bool PrimitiveCollider::GetOwnerRendererBounds(Vector3f& centre, Vector3f& extents) const
{
    // Zeroed first, so a collider without a game object still leaves defined values behind.
    centre = extents = Vector3f(0, 0, 0);
    GameObject* go = GetGameObjectPtr();
    return go != nullptr && GetRendererLocalBoundsInOwnerSpace(*go, centre, extents);
}

void PrimitiveCollider::SetCenter(const Vector3f& center)
{
    if (center.x == m_Center.x && center.y == m_Center.y && center.z == m_Center.z)
        return;
    m_Center = center;
    if (m_Shape)
        TransformChanged((int)(kColliderGeometryChanged | (uint32_t)kPositionChanged | (uint32_t)kRotationChanged));
}

// ---------------------------------------------------------------------------------------
// Box
// ---------------------------------------------------------------------------------------
void BoxCollider::SetDefaultValues()
{
    m_Size = Vector3f(1, 1, 1);
    m_Center = Vector3f();
}

void BoxCollider::ResetWithOwner()
{
    Vector3f centre, extents;
    if (GetOwnerRendererBounds(centre, extents))
    {
        // Extents are half sizes: (0.5, 1, 0.5) gives a size of (1, 2, 1).
        SetSize(extents * 2.0f);
        SetCenter(centre);
    }
    else
    {
        SetSize(Vector3f(1, 1, 1));
        SetCenter(Vector3f(0, 0, 0));
    }
}

Vector3f BoxCollider::GetScaledHalfExtents() const
{
    Vector3f s = LossyScale(*this);
    Vector3f h;
    for (int i = 0; i < 3; ++i)
    {
        // The absolute value makes mirrored scales work: size 2 at scale -3 gives a half extent of
        // 3. The negated test below raises a NaN to the minimum along with zero.
        h[i] = std::fabs(m_Size[i] * s[i] * 0.5f);
        if (!(h[i] > kEpsilon))
            h[i] = kEpsilon;
    }
    return h;
}

PhysicsKit::Geometry BoxCollider::BuildGeometry() const
{
    Vector3f h = GetScaledHalfExtents();
    return PhysicsKit::Geometry::Box({h.x, h.y, h.z});
}

void BoxCollider::SetSize(const Vector3f& size)
{
    if (size.x == m_Size.x && size.y == m_Size.y && size.z == m_Size.z)
        return;
    m_Size = size;
    RefreshGeometry();
}

void BoxCollider::PostLoadActivate(int mode)
{
    if (m_Shape)
    {
        Vector3f size = m_Size, centre = m_Center;
        m_Size = Vector3f(-1, -1, -1);
        SetSize(size);
        // NaN compares unequal to everything, itself included, so SetCenter cannot return early
        // and the loaded centre reaches the shape.
        m_Center = Vector3f(NAN, NAN, NAN);
        SetCenter(centre);
    }
    Collider::PostLoadActivate(mode);
}

// ---------------------------------------------------------------------------------------
// Sphere
// ---------------------------------------------------------------------------------------
void SphereCollider::SetDefaultValues()
{
    m_Radius = 0.5f;
    m_Center = Vector3f();
}

void SphereCollider::ResetWithOwner()
{
    Vector3f centre, extents;
    if (GetOwnerRendererBounds(centre, extents))
    {
        // The largest half extent becomes the radius: (1, 2, 0.5) gives 2.
        SetRadius(std::max({extents.x, extents.y, extents.z}));
        SetCenter(centre);
    }
    else
    {
        SetRadius(0.5f);
        SetCenter(Vector3f(0, 0, 0));
    }
}

float SphereCollider::GetScaledRadius() const
{
    Vector3f s = LossyScale(*this);
    // A sphere cannot be stretched, so the largest absolute scale counts for all axes: radius 0.5
    // at scale (1, -4, 2) becomes 2. The result is at least 1e-5.
    float r = std::fabs(m_Radius * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)}));
    return r < 1e-5f ? 1e-5f : r;
}

Vector3f SphereCollider::GetWorldCenter() const { return GetGameObject().GetTransformPtr()->TransformPoint(m_Center); }

PhysicsKit::Geometry SphereCollider::BuildGeometry() const { return PhysicsKit::Geometry::Sphere(GetScaledRadius()); }

void SphereCollider::SetRadius(float radius)
{
    if (radius == m_Radius)
        return;
    m_Radius = radius;
    RefreshGeometry();
}

AABBf SphereCollider::GetBounds() const
{
    if (!m_Shape)
        return Collider::GetBounds();
    float r = GetScaledRadius();
    // A sphere's box is the same in every rotation, so centre and radius are enough. They come
    // from the current transform, not from the shape.
    return AABBf{GetWorldCenter(), Vector3f(r, r, r)};
}

void SphereCollider::PostLoadActivate(int mode)
{
    if (m_Shape)
    {
        // Rebuilt directly, because SetRadius would return early on the unchanged value.
        RefreshGeometry();
        Vector3f centre = m_Center;
        m_Center = Vector3f(NAN, NAN, NAN);
        SetCenter(centre);
    }
    Collider::PostLoadActivate(mode);
}

// ---------------------------------------------------------------------------------------
// Capsule
// ---------------------------------------------------------------------------------------
void CapsuleCollider::SetDefaultValues()
{
    m_Radius = 0.5f;
    m_Height = 1;
    m_Direction = 1;
    m_Center = Vector3f();
}

// Fits upright (along Y) whatever the direction was; the sizes are set before the direction.
void CapsuleCollider::ResetWithOwner()
{
    Vector3f centre, extents;
    if (GetOwnerRendererBounds(centre, extents))
    {
        // The radius has to be set before the height: SetHeight derives the half height from both,
        // while SetRadius leaves the half height alone.
        SetRadius(std::max(extents.x, extents.z));
        SetHeight(extents.y * 2.0f);
        SetCenter(centre);
    }
    else
    {
        SetRadius(0.5f);
        SetHeight(1);
        SetCenter(Vector3f(0, 0, 0));
    }
    m_Direction = 1;
    TransformChanged((int)kColliderGeometryChanged);
}

// Splits the scaled total height into the radius and the straight part between the caps. The axis
// scale stretches the height and the larger of the other two scales the radius. Radius 0.5, height
// 2, direction 1 and scale (1, 3, 2) give h = 6, r = 1 and a cylinder of 6 - 2 = 4.
void CapsuleCollider::GetScaledRadiusAndHeight(float& radius, float& cylinder) const
{
    Vector3f s = LossyScale(*this);
    // A direction outside 0 to 2 counts as X, matching the default case in GetDirectionRotation.
    int d = (m_Direction >= 0 && m_Direction <= 2) ? m_Direction : 0;
    int a = (d + 1) % 3, b = (d + 2) % 3;
    float h = std::fabs(m_Height * s[d]);
    if (h < 1e-5f)
        h = 1e-5f;
    float r = m_Radius * std::max(std::fabs(s[a]), std::fabs(s[b]));
    cylinder = h - 2 * r;
    // When the caps use up the whole height, as with radius 0.5 and height 1, a sliver remains and
    // the capsule is nearly a sphere.
    if (cylinder < 1e-5f)
        cylinder = 1e-5f;
    radius = r < 1e-5f ? 1e-5f : r;
}

// The unrotated capsule lies along X. A quarter turn about Z stands it along Y, and one about Y
// lays it along Z; which end points forward does not matter, as both are alike.
Quaternionf CapsuleCollider::GetDirectionRotation() const
{
    switch (m_Direction)
    {
    case 1: return Quaternionf(0, 0, -0.70710677f, 0.70710677f);
    case 2: return Quaternionf(0, 0.70710677f, 0, 0.70710677f);
    default: return Quaternionf::identity();
    }
}

PhysicsKit::Geometry CapsuleCollider::BuildGeometry() const
{
    float r, c;
    GetScaledRadiusAndHeight(r, c);
    return PhysicsKit::Geometry::Capsule(r, c / 2);
}

void CapsuleCollider::SetRadius(float radius)
{
    if (radius == m_Radius)
        return;
    m_Radius = radius;
    if (!m_Shape)
        return;
    // Only the radius changes; the half height stays as last set.
    PhysicsKit::Geometry g = m_Shape->GetGeometry();
    float r, c;
    GetScaledRadiusAndHeight(r, c);
    g.radius = r;
    m_Shape->SetGeometry(g);
    UpdateRigidbodyMass();
}

void CapsuleCollider::SetHeight(float height)
{
    if (height == m_Height)
        return;
    m_Height = height;
    if (!m_Shape)
        return;
    // Starts from the shape's present geometry, so only the half height changes.
    PhysicsKit::Geometry g = m_Shape->GetGeometry();
    float r, c;
    GetScaledRadiusAndHeight(r, c);
    g.halfHeight = c / 2;
    m_Shape->SetGeometry(g);
    UpdateRigidbodyMass();
}

void CapsuleCollider::SetDirection(int direction)
{
    if (direction == m_Direction)
        return;
    m_Direction = direction;
    if (m_Shape)
    {
        // Another axis takes its length from another scale component, so radius and half height
        // are both rebuilt.
        RefreshGeometry();
        TransformChanged((int)kColliderGeometryChanged);
    }
}

AABBf CapsuleCollider::GetBounds() const
{
    if (!m_Shape)
        return Collider::GetBounds();
    Transform* t = GetGameObject().GetTransformPtr();
    float r, c;
    GetScaledRadiusAndHeight(r, c);
    Vector3f v;
    int d = (m_Direction >= 0 && m_Direction <= 2) ? m_Direction : 0;
    // Half of the straight part is laid along the capsule's axis and turned into world space; the
    // radius is then added on each side. With c = 4 and r = 1, an upright capsule has extents (1,
    // 3, 1), and turned a quarter about Z it has (3, 1, 1).
    v[d] = c / 2;
    v = RotateVectorByQuat(t->GetRotation(), v);
    return AABBf{t->TransformPoint(m_Center), Vector3f(std::fabs(v.x) + r, std::fabs(v.y) + r, std::fabs(v.z) + r)};
}

void CapsuleCollider::PostLoadActivate(int mode)
{
    if (m_Shape)
    {
        // Sets radius and half height together from the loaded fields, which SetRadius and
        // SetHeight would skip as unchanged.
        RefreshGeometry();
        Vector3f centre = m_Center;
        m_Center = Vector3f(NAN, NAN, NAN);
        SetCenter(centre);
        TransformChanged((int)kColliderGeometryChanged);
    }
    Collider::PostLoadActivate(mode);
}
