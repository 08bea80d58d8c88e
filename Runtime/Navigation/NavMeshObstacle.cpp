/*
 * Tracks when an obstacle counts as moved or at rest and describes its world shape for carving.
 * Transform messages and setters only raise bits in m_ChangeFlags; UpdateState later weighs them
 * against a snapshot of position, rotation and scale, and raises m_CarvingVersion when the shape
 * should be looked at again. Taking a snapshot clears the bits, so it must follow the comparison.
 * Shape data is kept in local space and scaled and rotated on request.
 */
#include "Runtime/Navigation/NavMeshObstacle.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Navigation/NavigationLog.h"
#include "Runtime/Navigation/NavigationManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/RendererBoundsQuery.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/SafeReadTransfer.h"

ZAVEL_IMPLEMENT_CLASS(NavMeshObstacle)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(NavMeshObstacle)

namespace
{
void OnTransformChangedHandler(void* receiver, int, MessageData& data)
{
    static_cast<NavMeshObstacle*>(receiver)->OnTransformChanged(data.intValue);
}
void OnVelocityChangeHandler(void* receiver, int, MessageData& data)
{
    // A message without a velocity leaves the last one in place.
    if (data.pointerValue)
        static_cast<NavMeshObstacle*>(receiver)->SetVelocity(*static_cast<const Vector3f*>(data.pointerValue));
}
// A NaN fails the comparison and so comes back as the floor value.
float AtLeast(float v, float floor) { return v > floor ? v : floor; }
Transform* TransformOf(const Component& c) { return c.GetGameObjectPtr() ? c.GetGameObject().GetTransformPtr() : nullptr; }
} // namespace

NavMeshObstacle::NavMeshObstacle(MemLabelId label) : Behaviour(label) { SetDefaultValues(); }

NavMeshObstacle::~NavMeshObstacle()
{
    // The index is -1 while the obstacle is not registered, so an obstacle that was already
    // removed is not unregistered twice.
    if (m_RegistryIndex != -1)
        RemoveFromManager();
}

void NavMeshObstacle::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnTransformChanged, &OnTransformChangedHandler, kMessageInt);
    RegisterMessageHandler(kClassID, kOnDidVelocityChange, &OnVelocityChangeHandler, kMessageVelocityChange);
}

void NavMeshObstacle::SetDefaultValues()
{
    m_Shape = kBox;
    m_Center = Vector3f(0, 0, 0);
    // Extents are half sizes, so the default box is 1 wide, 2 high and 1 deep.
    m_Extents = Vector3f(0.5f, 1.0f, 0.5f);
    m_Carve = false;
    m_CarveOnlyStationary = true;
    m_MoveThreshold = 0.1f;
    m_TimeToStationary = 0.5f;
    m_Velocity = Vector3f(0, 0, 0);
}

void NavMeshObstacle::CheckConsistency()
{
    // Shape values other than the two known ones fall back to the capsule, so later code can test
    // for kBox alone.
    if (m_Shape != kBox)
        m_Shape = kCapsule;
    // The tiny lower bound keeps loaded extents above zero, negative ones included.
    m_Extents = Vector3f(AtLeast(m_Extents.x, 1e-5f), AtLeast(m_Extents.y, 1e-5f), AtLeast(m_Extents.z, 1e-5f));
    m_MoveThreshold = AtLeast(m_MoveThreshold, 0.0f);
    m_TimeToStationary = AtLeast(m_TimeToStationary, 0.0f);
}

void NavMeshObstacle::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // Loaded values bypass the setters, so the refresh they would have requested is raised here.
    m_ChangeFlags |= kFullRefresh;
}

// Fitted sizes are rounded to the nearest millimetre.
void NavMeshObstacle::ResetWithOwner()
{
    if (m_Shape != kBox && m_Shape != kCapsule)
    {
        NavReportError("Unknown NavMeshObstacle shape", GetInstanceID());
        return;
    }
    GameObject* go = GetGameObjectPtr();
    Vector3f c, e;
    const bool fit = go != nullptr && GetRendererLocalBoundsInOwnerSpace(*go, c, e);
    // With v = 0.1234 this computes floor(123.4 + 0.5) = 123 and returns 0.123.
    auto q = [](float v) { return std::floor(v / 0.001f + 0.5f) * 0.001f; };
    m_Center = fit ? Vector3f(q(c.x), q(c.y), q(c.z)) : Vector3f(0, 0, 0);
    if (m_Shape == kBox)
        m_Extents = fit ? Vector3f(q(e.x), q(e.y), q(e.z)) : Vector3f(0.5f, 0.5f, 0.5f);
    else
    {
        // The capsule takes the wider horizontal half size as its radius, stored in both x and z.
        const float radius = std::max(q(e.x), q(e.z));
        m_Extents = fit ? Vector3f(radius, q(e.y), radius) : Vector3f(0.5f, 1.0f, 0.5f);
    }
    m_ChangeFlags |= kFullRefresh;
}

uint32_t NavMeshObstacle::GetSupportedMessages() { return kSupportsNavObstacle; }

void NavMeshObstacle::AddToManager()
{
    GetNavigationManager().RegisterObstacle(*this);
    // The transform may have changed while unregistered, so the old snapshot is dropped at the
    // next UpdateState.
    m_ChangeFlags |= kFullRefresh;
}

void NavMeshObstacle::RemoveFromManager()
{
    // The manager can already be gone at shutdown; then there is nothing to unregister from.
    if (NavigationManager* m = GetNavigationManagerPtr())
        m->UnregisterObstacle(*this);
}

void NavMeshObstacle::OnTransformChanged(int mask)
{
    // Bits accumulate across messages until TakeSnapshot clears them; nothing is measured here.
    if (mask & kPositionChanged)
        m_ChangeFlags |= kMoved;
    if (mask & kRotationChanged)
        m_ChangeFlags |= kRotated;
    if (mask & kScaleChanged)
        m_ChangeFlags |= kScaled;
}

Vector3f NavMeshObstacle::GetScaledExtents() const
{
    Transform* t = TransformOf(*this);
    // Mirrored scales are made positive below. With extents (0.5, 1, 0.5) and scale (-2, 1, 3) a
    // box gives (1, 1, 1.5), while a capsule uses the larger horizontal scale for a round base:
    // (1.5, 1, 1.5).
    const Vector3f s = t ? t->GetWorldScaleLossy() : Vector3f(1, 1, 1);
    if (m_Shape == kBox)
        return Vector3f(std::fabs(s.x) * m_Extents.x, std::fabs(s.y) * m_Extents.y, std::fabs(s.z) * m_Extents.z);
    const float r = m_Extents.x * std::max(std::fabs(s.x), std::fabs(s.z));
    return Vector3f(r, std::fabs(s.y) * m_Extents.y, r);
}

void NavMeshObstacle::GetWorldCenterAndAxes(Vector3f& centre, Vector3f& axisX, Vector3f& axisY, Vector3f& axisZ) const
{
    Transform* t = TransformOf(*this);
    if (t == nullptr)
    {
        centre = m_Center;
        axisX = Vector3f(1, 0, 0);
        axisY = Vector3f(0, 1, 0);
        axisZ = Vector3f(0, 0, 1);
        return;
    }
    centre = t->TransformPoint(m_Center);
    Matrix3x3f m;
    QuaternionToMatrix3x3(t->GetRotation(), m);
    // The columns of the rotation matrix are the rotated unit axes. They carry no scale, which
    // GetScaledExtents supplies separately.
    axisX = Vector3f(m.Get(0, 0), m.Get(1, 0), m.Get(2, 0));
    axisY = Vector3f(m.Get(0, 1), m.Get(1, 1), m.Get(2, 1));
    axisZ = Vector3f(m.Get(0, 2), m.Get(1, 2), m.Get(2, 2));
}

void NavMeshObstacle::FillCarveShape(CarveShape& shape) const
{
    shape.kind = m_Shape == kBox ? kCarveBox : kCarveCapsule;
    GetWorldCenterAndAxes(shape.centre, shape.axisX, shape.axisY, shape.axisZ);
    shape.size = GetScaledExtents();
    // The bounds are derived from the other members, so they must be computed last.
    shape.bounds = ComputeCarveShapeBounds(shape);
}

void NavMeshObstacle::TakeSnapshot()
{
    if (Transform* t = TransformOf(*this))
    {
        m_SnapshotPosition = t->GetPosition();
        m_SnapshotRotation = t->GetRotation();
        m_SnapshotScale = t->GetWorldScaleLossy();
    }
    m_SnapshotSizeSq = SqrMagnitude(GetScaledExtents());
    m_ChangeFlags = 0;
}

bool NavMeshObstacle::HasMoved(float r) const
{
    if (m_ChangeFlags == 0)
        return false;
    if (m_ChangeFlags & kFullRefresh)
        return true;
    Transform* t = TransformOf(*this);
    if (t == nullptr)
        return false;
    const float r2 = r * r;
    // Each kind of change is compared on its own with the last snapshot, not with the last frame,
    // so a slow drift still adds up until it passes the threshold.
    if ((m_ChangeFlags & kMoved) && SqrMagnitude(t->GetPosition() - m_SnapshotPosition) > r2)
        return true;
    if (m_ChangeFlags & kRotated)
    {
        // The dot product of two unit quaternions is the cosine of half the angle between them.
        // The absolute value is needed because q and -q are the same rotation, and the cap at 1
        // keeps rounding from turning acos into NaN.
        const float a = 2.0f * std::acos(std::min(std::fabs(Dot(m_SnapshotRotation, t->GetRotation())), 1.0f));
        // With default extents and unit scale the size term is 1.5 and the scale term 3, so a turn
        // of 0.1 radians gives 0.01 * 1.5 * 3 = 0.045, above the 0.01 of a 0.1 threshold.
        if (a * a * m_SnapshotSizeSq * SqrMagnitude(m_SnapshotScale) > r2)
            return true;
    }
    if ((m_ChangeFlags & kScaled) && m_SnapshotSizeSq * SqrMagnitude(m_SnapshotScale - t->GetWorldScaleLossy()) > r2)
        return true;
    return false;
}

void NavMeshObstacle::UpdateState(float dt)
{
    const float t = m_MoveThreshold;
    if (m_ChangeFlags & kFullRefresh)
    {
        // A refresh counts as a change whatever the distance. The snapshot clears the flags, so
        // the HasMoved checks further down report false in this call.
        ++m_CarvingVersion;
        TakeSnapshot();
    }
    if (!m_CarveOnlyStationary)
    {
        if (HasMoved(std::max(t, 1e-5f)))
        {
            ++m_CarvingVersion;
            TakeSnapshot();
        }
        // Without the stationary rule the obstacle is not put in the moving state, so turning the
        // option on later starts from rest.
        m_Moving = 0;
        m_StationaryTime = 0;
    }
    else if (m_Moving == 0)
    {
        if (HasMoved(std::max(t, 1e-5f)))
        {
            m_Moving = 1;
            m_StationaryTime = 0;
            // The version rises on leaving rest, and again once the obstacle has settled, but not
            // for the movement in between.
            ++m_CarvingVersion;
            TakeSnapshot();
        }
    }
    else if (HasMoved(std::max(0.1f * t, 1e-5f)))
    {
        // While moving, a tenth of the threshold is enough to restart the wait, so slow creeping
        // does not pass for rest.
        m_StationaryTime = 0;
        TakeSnapshot();
    }
    else
    {
        m_StationaryTime += dt;
        // With a wait of 0.5 and steps of 0.2 the sums are 0.2, 0.4 and 0.6, so the third quiet
        // update ends the movement.
        if (m_StationaryTime > m_TimeToStationary)
        {
            m_Moving = 0;
            ++m_CarvingVersion;
        }
    }
}
