// World-space queries and the setters of Transform. Queries walk the parent chain in loops and
// allocate nothing.
#include "Runtime/Objects/Transform.h"

#include <cmath>

namespace
{
// Used in two ways: SafeInverse and RotateAround compare against it directly, while the deferred
// setters square it because they compare squared distances.
constexpr float kEpsilon = 0.00001f;
// Ancestors a root-down query holds without walking the chain again.
constexpr int kQueryChainBuffer = 64;

// An axis scaled to almost nothing gets 0 instead of a huge or infinite inverse, so inverse
// queries stay finite. A scale of -2 gives -0.5, and 0.000001 gives 0.
float SafeInverse(float s) { return std::fabs(s) <= kEpsilon ? 0.0f : 1.0f / s; }
Vector3f SafeInverseScale(const Vector3f& s) { return Vector3f(SafeInverse(s.x), SafeInverse(s.y), SafeInverse(s.z)); }

// Equals the inverse only for a unit quaternion; nothing here divides by the squared length.
Quaternionf ConjugateOf(const Quaternionf& q) { return Quaternionf(-q.x, -q.y, -q.z, q.w); }
}

// =====================================================================================
// [SECTION] Queries
// =====================================================================================
Vector3f Transform::GetPosition() const
{
    // Starts from the local position, which is already in the parent's space, so this transform's
    // own rotation and scale play no part. With a parent at (5,0,0), unrotated and scaled by 2, a
    // local (1,0,0) becomes (7,0,0).
    Vector3f p = m_LocalPosition;
    for (const Transform* a = m_Father; a; a = a->m_Father)
        p = a->m_LocalPosition + RotateVectorByQuat(a->m_LocalRotation, Scale(a->m_LocalScale, p));
    return p;
}

// Each ancestor multiplies on the left, so the topmost rotation is applied last. Scale is ignored,
// and the product is not renormalized.
Quaternionf Transform::GetRotation() const
{
    Quaternionf q = m_LocalRotation;
    for (const Transform* a = m_Father; a; a = a->m_Father)
        q = a->m_LocalRotation * q;
    return q;
}

void Transform::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const
{
    // Rotation and position share one walk up the chain, which spares callers that need both a
    // second one.
    Vector3f p = m_LocalPosition;
    Quaternionf q = m_LocalRotation;
    for (const Transform* a = m_Father; a; a = a->m_Father)
    {
        p = a->m_LocalPosition + RotateVectorByQuat(a->m_LocalRotation, Scale(a->m_LocalScale, p));
        q = a->m_LocalRotation * q;
    }
    position = p;
    rotation = q;
}

int Transform::GetPositionRotationAndType(Vector3f& position, Quaternionf& rotation) const
{
    // The type includes this transform's own scale bits although its position and rotation do not
    // depend on them. The bits of the whole chain are merged first and reduced once at the end.
    int bits = m_LocalType;
    Vector3f p = m_LocalPosition;
    Quaternionf q = m_LocalRotation;
    for (const Transform* a = m_Father; a; a = a->m_Father)
    {
        p = a->m_LocalPosition + RotateVectorByQuat(a->m_LocalRotation, Scale(a->m_LocalScale, p));
        q = a->m_LocalRotation * q;
        bits |= a->m_LocalType;
    }
    position = p;
    rotation = q;
    return CombineTransformType(bits);
}

Vector3f Transform::TransformPoint(const Vector3f& point) const
{
    // Unlike GetPosition, the walk begins at this transform, so its own scale and rotation act on
    // the point before its position is added.
    Vector3f p = point;
    for (const Transform* a = this; a; a = a->m_Father)
        p = a->m_LocalPosition + RotateVectorByQuat(a->m_LocalRotation, Scale(a->m_LocalScale, p));
    return p;
}

Vector3f Transform::InverseTransformPoint(const Vector3f& point) const
{
    // From the root down, without allocating: the chain goes in a fixed buffer, and a chain deeper
    // than the buffer is walked again from this transform for each ancestor above it.
    const Transform* chain[kQueryChainBuffer];
    // The count is at least 1, because the walk starts at this transform; chain[0] is this one and
    // chain[count - 1] the highest one held.
    int count = 0;
    for (const Transform* t = this; t && count < kQueryChainBuffer; t = t->m_Father)
        chain[count++] = t;
    Vector3f p = point;
    // Undoes one level of TransformPoint in reverse order: position, then rotation, then scale.
    // The scale is skipped by m_LocalType, so whoever writes m_LocalScale must keep that type up
    // to date, or the scale is left in the result.
    auto step = [&p](const Transform* t) {
        p = RotateVectorByQuat(ConjugateOf(t->m_LocalRotation), p - t->m_LocalPosition);
        if (t->m_LocalType != kNoScaleTransform)
            p = Scale(p, SafeInverseScale(t->m_LocalScale));
    };
    const Transform* top = chain[count - 1];
    if (top->m_Father != nullptr)
    {
        // Ancestors beyond the buffer come first, starting with the root. In a chain of 70
        // transforms six lie above top, so k runs from 6 to 1 and costs 21 parent steps in total;
        // chains of up to 64 never get here.
        int above = top->GetDepth();
        for (int k = above; k > 0; --k)
        {
            const Transform* t = top;
            for (int j = 0; j < k; ++j)
                t = t->m_Father;
            step(t);
        }
    }
    // The buffer was filled upwards, so it is read backwards to end at this transform.
    for (int i = count; i-- > 0;)
        step(chain[i]);
    return p;
}

// Only the rotation applies: position and scale have no effect, so a vector keeps its length under
// unit rotations.
Vector3f Transform::TransformDirection(const Vector3f& v) const { return RotateVectorByQuat(GetRotation(), v); }
Vector3f Transform::InverseTransformDirection(const Vector3f& v) const { return RotateVectorByQuat(ConjugateOf(GetRotation()), v); }

Matrix3x3f Transform::GetWorldRotationScaleMatrix() const
{
    // parent's matrix * local rotation * local scale, accumulated walking up: each ancestor's
    // factor goes on the left.
    Matrix3x3f m;
    // When a rotated child sits under a non-uniformly scaled parent, the product also holds shear,
    // which no single rotation and scale can express.
    for (const Transform* t = this; t; t = t->m_Father)
    {
        Matrix3x3f r;
        QuaternionToMatrix3x3(t->m_LocalRotation, r);
        r.Scale(t->m_LocalScale);
        m = r * m;
    }
    return m;
}

// Removes the world rotation from the combined matrix. What is left has the scale on its diagonal
// and the shear off it.
Matrix3x3f Transform::GetWorldScaleMatrix() const
{
    Matrix3x3f invRotation;
    QuaternionToMatrix3x3(ConjugateOf(GetRotation()), invRotation);
    return invRotation * GetWorldRotationScaleMatrix();
}

// Only the diagonal survives. Under a parent scaled (2,1,1), a child turned 90 degrees about z
// reports (1,2,1); turned 45 degrees it reports (1.5,1.5,1) and the shear is lost.
Vector3f Transform::GetWorldScaleLossy() const
{
    Matrix3x3f m = GetWorldScaleMatrix();
    return Vector3f(m.Get(0, 0), m.Get(1, 1), m.Get(2, 2));
}

Vector3f Transform::GetLocalEulerAngles(unsigned order) const
{
    Vector3f e = QuaternionToEuler(NormalizeSafe(m_LocalRotation), order);
    const float kTwoPi = 6.2831855f;
    for (int i = 0; i < 3; ++i)
    {
        // Brings each angle into one turn, still in radians, so -90 degrees reads as 270. The
        // small margins at both ends keep rounding noise around zero from showing up as nearly
        // 360.
        if (e[i] < -0.0001f)
            e[i] += kTwoPi;
        else if (e[i] > 6.2830853f)
            e[i] -= kTwoPi;
        e[i] *= 57.295776f;
    }
    return e;
}

Matrix4x4f Transform::GetWorldToLocalMatrix() const
{
    Matrix4x4f result;
    result.SetIdentity();
    // M(this) * M(parent) * ...: accumulate walking up, each new factor on the right.
    for (const Transform* t = this; t; t = t->m_Father)
    {
        Matrix4x4f m;
        m.SetInverseTR(t->m_LocalPosition, t->m_LocalRotation);
        if (t->m_LocalType != kNoScaleTransform)
        {
            // The inverse scale goes on the left because it must act after position and rotation
            // are undone. A flattened axis produces a row of zeros instead of infinities.
            Matrix4x4f s;
            s.SetScale(SafeInverseScale(t->m_LocalScale));
            m = s * m;
        }
        result = result * m;
    }
    return result;
}

// Only the axes are free of scale. The position still comes from the full chain, so ancestor
// scales do move the origin.
Matrix4x4f Transform::GetLocalToWorldMatrixNoScale() const
{
    Vector3f p;
    Quaternionf q;
    GetPositionAndRotation(p, q);
    Matrix4x4f m;
    m.SetTR(p, q);
    return m;
}

Matrix4x4f Transform::GetWorldToLocalMatrixNoScale() const
{
    Vector3f p;
    Quaternionf q;
    GetPositionAndRotation(p, q);
    Matrix4x4f m;
    m.SetInverseTR(p, q);
    return m;
}

// Not const, unlike the other matrix queries, because it goes through the non-const
// GetLocalToWorldMatrix.
Matrix4x4f Transform::GetWorldScaleAndShearMatrix()
{
    Matrix4x4f localToWorld;
    int type = GetLocalToWorldMatrix(localToWorld);
    Matrix4x4f m;
    m.SetIdentity();
    // Without scale in the chain the answer is exactly identity, and the matrix product is
    // avoided.
    if ((type & (kUniformScaleTransform | kNonUniformScaleTransform)) == 0)
        return m;
    m = GetWorldToLocalMatrixNoScale() * localToWorld;
    // Both factors share the same origin, so their translations cancel; clearing the position
    // removes the rounding residue.
    m.SetPosition(Vector3f(0, 0, 0));
    return m;
}

// Gives the position at which localPoint would land on target with rotation and scale unchanged.
// With the transform at x = 1, the point at world x = 3 and the target at x = 10, the answer is 8.
Vector3f Transform::CalculatePositionWithLocalOffset(const Vector3f& target, const Vector3f& localPoint) const
{
    return target - TransformPoint(localPoint) + GetPosition();
}

// =====================================================================================
// [SECTION] Setters that announce
// =====================================================================================
void Transform::SetLocalPosition(const Vector3f& v)
{
    // An exact match announces nothing, so writing the same value again costs no walk over the
    // subtree.
    if (m_LocalPosition == v)
        return;
    m_LocalPosition = v;
    NotifyTransformChanged(kPositionChanged);
}

void Transform::SetLocalRotation(const Quaternionf& q)
{
    if (m_LocalRotation == q)
        return;
    m_LocalRotation = q;
    NotifyTransformChanged(kRotationChanged);
}

// Normalizing before the comparison means a scaled copy of the current rotation is not taken for a
// new one merely because of its length.
void Transform::SetLocalRotationNormalized(const Quaternionf& q) { SetLocalRotation(NormalizeSafe(q)); }

void Transform::SetLocalEulerAngles(const Vector3f& degrees, unsigned order)
{
    SetLocalRotationNormalized(EulerToQuaternion(degrees * 0.017453294f, order));
}

void Transform::SetLocalScale(const Vector3f& v)
{
    if (m_LocalScale == v)
        return;
    m_LocalScale = v;
    // The type must match the new scale before the announcement, since code that runs during it
    // may query this transform.
    RecomputeLocalType();
    NotifyTransformChanged(kPositionChanged | kRotationChanged | kScaleChanged);
}

// Stores all three values before a single notice, so no listener sees a half-applied pose.
// Position and rotation are reported together even if just one differs; the scale bit is added
// only when the scale differs.
void Transform::SetLocalPositionRotationScale(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    Quaternionf q = NormalizeSafe(rotation);
    bool scaleEqual = m_LocalScale == scale;
    if (m_LocalRotation == q && m_LocalPosition == position && scaleEqual)
        return;
    m_LocalRotation = q;
    m_LocalPosition = position;
    if (!scaleEqual)
        m_LocalScale = scale;
    RecomputeLocalType();
    NotifyTransformChanged(scaleEqual ? (kPositionChanged | kRotationChanged) : (kPositionChanged | kRotationChanged | kScaleChanged));
}

void Transform::SetPosition(const Vector3f& world)
{
    // A root's local space is world space. Under a parent axis scaled to zero the local component
    // becomes 0, whatever world value was asked for.
    SetLocalPosition(m_Father ? m_Father->InverseTransformPoint(world) : world);
}

void Transform::SetRotation(const Quaternionf& world)
{
    // The parent's inverse goes on the left so that it cancels in GetRotation, which computes
    // parent * local.
    SetLocalRotation(m_Father ? Inverse(m_Father->GetRotation()) * world : world);
}

void Transform::SetRotationNormalized(const Quaternionf& world)
{
    SetLocalRotation(NormalizeSafe(m_Father ? Inverse(m_Father->GetRotation()) * world : world));
}

void Transform::SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation)
{
    SetPositionAndRotationSilently(position, rotation);
    // Announces unconditionally, unlike SetPosition and SetRotation, which stay silent when the
    // local value is unchanged.
    NotifyTransformChanged(kPositionChanged | kRotationChanged);
}

void Transform::SetPositionWithLocalOffset(const Vector3f& target, const Vector3f& localPoint)
{
    SetPosition(CalculatePositionWithLocalOffset(target, localPoint));
}

// Turns the transform in place about a world-space axis; its position is untouched.
void Transform::RotateAround(const Vector3f& worldAxis, float radians)
{
    Vector3f axis = InverseTransformDirection(worldAxis);
    // The threshold applies to the squared length, so axes shorter than about 0.003 are ignored
    // before Normalize could divide by almost nothing.
    if (SqrMagnitude(axis) <= kEpsilon)
        return;
    axis = Normalize(axis);
    float s = std::sin(radians * 0.5f);
    Quaternionf q(axis.x * s, axis.y * s, axis.z * s, std::cos(radians * 0.5f));
    // The axis was brought into this transform's own space, hence the multiplication on the right.
    // A quarter turn about local z uses (0, 0, 0.7071, 0.7071).
    m_LocalRotation = NormalizeSafe(m_LocalRotation * q);
    NotifyTransformChanged(kRotationChanged);
}

// =====================================================================================
// [SECTION] Setters that do not announce
// =====================================================================================
void Transform::SetPositionSilently(const Vector3f& world)
{
    // Neither a pending bit nor the cached matrix is updated here, so the caller has to announce
    // the move itself.
    WakeForAncestorChanges();
    m_LocalPosition = m_Father ? m_Father->InverseTransformPoint(world) : world;
}

void Transform::SetRotationSilently(const Quaternionf& world)
{
    WakeForAncestorChanges();
    m_LocalRotation = m_Father ? Inverse(m_Father->GetRotation()) * world : world;
}

void Transform::SetPositionAndRotationSilently(const Vector3f& position, const Quaternionf& rotation)
{
    // Both conversions read only the parent, so their order does not matter.
    // SetPositionAndRotation builds on this and adds the notice.
    WakeForAncestorChanges();
    if (m_Father)
    {
        m_LocalPosition = m_Father->InverseTransformPoint(position);
        m_LocalRotation = NormalizeSafe(Inverse(m_Father->GetRotation()) * rotation);
    }
    else
    {
        m_LocalPosition = position;
        m_LocalRotation = NormalizeSafe(rotation);
    }
}

// Cached world matrices stay as they are until that notice, as with the deferred setters.
void Transform::SetLocalScaleWithoutNotification(const Vector3f& v)
{
    WakeForAncestorChanges();
    m_LocalScale = v;
    m_PendingChanges |= kScaleChanged;
    RecomputeLocalType();
}

void Transform::SetLocalPositionWithoutNotification(const Vector3f& v)
{
    WakeForAncestorChanges();
    m_LocalPosition = v;
    m_PendingChanges |= kPositionChanged;
}

void Transform::SetLocalRotationWithoutNotification(const Quaternionf& q)
{
    WakeForAncestorChanges();
    m_LocalRotation = q;
    m_PendingChanges |= kRotationChanged;
}

void Transform::ApplyWorldRotationScale(const Matrix3x3f& m)
{
    WakeForAncestorChanges();
    // The scale is set to 1 first so that the matrix below holds everything except this
    // transform's own scale. Under an unrotated parent scaled by 2, a wanted scale of 6 then gives
    // a local 3. The local rotation is kept, and off-diagonal remains are dropped.
    m_LocalScale = Vector3f(1, 1, 1);
    Matrix3x3f a = GetWorldRotationScaleMatrix();
    a.Invert();
    Matrix3x3f s = a * m;
    m_LocalScale = Vector3f(s.Get(0, 0), s.Get(1, 1), s.Get(2, 2));
    RecomputeLocalType();
}

void Transform::CopyLocalValues(const Transform& other)
{
    WakeForAncestorChanges();
    m_LocalRotation = other.m_LocalRotation;
    m_LocalPosition = other.m_LocalPosition;
    m_LocalScale = other.m_LocalScale;
    // The type can be copied because it depends on the scale copied with it. No change is recorded
    // as pending.
    m_LocalType = other.m_LocalType;
}

void Transform::SetLocalPositionDeferred(const Vector3f& v)
{
    WakeForAncestorChanges();
    // Distances up to 0.00001 are dropped. The comparison is with the stored value, so slow drift
    // still gets through: from 0, steps to 0.000004 and 0.000008 are ignored, and 0.000012 is
    // stored.
    if (SqrMagnitude(v - m_LocalPosition) > kEpsilon * kEpsilon)
    {
        m_LocalPosition = v;
        m_PendingChanges |= kPositionChanged;
    }
}

void Transform::SetLocalRotationDeferred(const Quaternionf& q)
{
    WakeForAncestorChanges();
    // q and -q describe the same rotation, so a value close to either counts as unchanged.
    if (SqrMagnitude(q - m_LocalRotation) > kEpsilon * kEpsilon && SqrMagnitude(q + m_LocalRotation) > kEpsilon * kEpsilon)
    {
        m_LocalRotation = q;
        m_PendingChanges |= kRotationChanged;
    }
}

void Transform::SetLocalScaleDeferred(const Vector3f& v)
{
    WakeForAncestorChanges();
    if (SqrMagnitude(v - m_LocalScale) > kEpsilon * kEpsilon)
    {
        m_LocalScale = v;
        m_PendingChanges |= kScaleChanged;
        // The type cannot wait for the notice, because inverse queries already use it to decide
        // whether to apply the scale.
        RecomputeLocalType();
    }
}
