/*
 * Keeps a component and its crowd agent in step, in both directions. Settings are clamped, scaled
 * by the transform and pushed to the crowd. The crowd's position and velocity come back through
 * UpdateTransform, while transform changes made elsewhere arrive as messages that warp the agent,
 * restart its heading or resend its sizes. m_CrowdSlot joins the two sides: while it is -1,
 * queries give fallback values and setters change just the component. An agent must be registered
 * before Place gives it a slot, and it returns the slot before it is unregistered.
 */
#include "Runtime/Navigation/NavMeshAgent.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Navigation/Crowd/CrowdSimulation.h"
#include "Runtime/Navigation/NavMeshAreas.h"
#include "Runtime/Navigation/NavigationLog.h"
#include "Runtime/Navigation/NavigationManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/RendererBoundsQuery.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"

ZAVEL_IMPLEMENT_CLASS(NavMeshAgent)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(NavMeshAgent)

namespace
{
bool s_TransformMessagesMuted = false;

const float kPi = 3.14159265358979f;

void OnTransformChangedHandler(void* receiver, int, MessageData& data)
{
    if (!s_TransformMessagesMuted)
        static_cast<NavMeshAgent*>(receiver)->OnTransformChanged(data.intValue);
}

// Positive and above the floor, else the floor (NaN included).
float AtLeast(float v, float floor) { return v > floor ? v : floor; }

// Null when there is no manager or the slot is -1, so one null test covers every way of being
// unplaced.
CrowdSimulation* PlacedCrowd(int slot)
{
    NavigationManager* m = GetNavigationManagerPtr();
    return m && slot != -1 ? m->GetCrowd() : nullptr;
}
} // namespace

void NavMeshAgent::SetTransformMessagesMuted(bool muted) { s_TransformMessagesMuted = muted; }

NavMeshAgent::NavMeshAgent(MemLabelId label) : Behaviour(label) { SetDefaultValues(); }

// Normally deactivation took it out of the manager already; a component freed without that
// must not stay behind in the registry.
NavMeshAgent::~NavMeshAgent()
{
    if (m_RegistryIndex != -1)
        RemoveFromManager();
}

void NavMeshAgent::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnTransformChanged, &OnTransformChangedHandler, kMessageInt);
}

void NavMeshAgent::SetDefaultValues()
{
    m_Radius = 0.5f;
    m_Height = 2.0f;
    m_BaseOffset = 0.0f;
    m_Speed = 3.5f;
    m_AngularSpeed = 120.0f;
    // Infinity marks the heading as unknown; UpdateTransform then reads it from the transform
    // before turning.
    m_CurrentYaw = INFINITY;
    m_Acceleration = 8.0f;
    m_StoppingDistance = 0.0f;
    m_ObstacleAvoidanceType = 4;
    m_WalkableMask = 0xFFFFFFFFu;
    m_AvoidancePriority = 50;
    m_AutoTraverseOffMeshLink = true;
    m_AutoBraking = true;
    m_AutoRepath = true;
}

// The avoidance type indexes the crowd's five avoidance settings, so it is kept within them.
void NavMeshAgent::CheckConsistency()
{
    m_AvoidancePriority = std::clamp(m_AvoidancePriority, 0, 99);
    // std::clamp hands a NaN back unchanged, so it is caught first; the other floats go through
    // AtLeast, which turns NaN into the floor.
    m_Speed = std::isnan(m_Speed) ? 0.0f : std::clamp(m_Speed, 0.0f, 1e15f);
    m_StoppingDistance = AtLeast(m_StoppingDistance, 0.0f);
    m_Acceleration = AtLeast(m_Acceleration, 0.0f);
    m_AngularSpeed = AtLeast(m_AngularSpeed, 0.0f);
    m_Height = AtLeast(m_Height, 1e-5f);
    m_Radius = AtLeast(m_Radius, 1e-5f);
    m_ObstacleAvoidanceType = std::clamp(m_ObstacleAvoidanceType, 0, 4);
}

void NavMeshAgent::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // Loading writes the fields directly, past the setters, so the values are clamped here and
    // sent on if a slot is already held.
    PushParameters();
}

// The sizes reach from the pivot to the far sides of the renderer's box (centre plus extents),
// not the box's own size.
void NavMeshAgent::ResetWithOwner()
{
    GameObject* go = GetGameObjectPtr();
    Vector3f c, e;
    if (go != nullptr && GetRendererLocalBoundsInOwnerSpace(*go, c, e))
    {
        SetRadius(std::max(c.x + e.x, c.z + e.z));
        SetHeight(2.0f * (c.y + e.y));
        SetBaseOffset(c.y + e.y);
    }
    else
    {
        SetRadius(0.5f);
        SetHeight(2.0f);
        SetBaseOffset(0.0f);
    }
}

// Sizes are given in world units. Radius follows the larger horizontal scale and height the
// vertical one: radius 0.5 under scale (2, 1, -3) becomes 1.5. Absolute values keep mirrored
// objects positive, and the floor is applied again because a zero scale would cancel the one from
// CheckConsistency.
void NavMeshAgent::BuildMoveParams(AgentMoveParams& p) const
{
    Vector3f scale(1, 1, 1);
    if (GameObject* go = GetGameObjectPtr())
        if (Transform* t = go->GetTransformPtr())
            scale = t->GetWorldScaleLossy();
    p.radius = AtLeast(m_Radius * std::max(std::fabs(scale.x), std::fabs(scale.z)), 1e-5f);
    p.height = AtLeast(m_Height * std::fabs(scale.y), 1e-5f);
    p.maxAcceleration = m_Acceleration;
    p.maxSpeed = m_Speed;
    p.stoppingDistance = m_StoppingDistance;
    p.areaMask = m_WalkableMask;
    // The order is reversed for the crowd: a component value of 0 is sent as 99, 50 as 49 and 99
    // as 0.
    p.priority = uint8_t(99 - std::clamp(m_AvoidancePriority, 0, 99));
    p.updateFlags = uint8_t((m_ObstacleAvoidanceType != 0 ? kCrowdAvoidance : 0) | (m_AutoTraverseOffMeshLink ? kCrowdAutoTraverseLinks : 0) |
                            (m_AutoBraking ? kCrowdAutoBraking : 0) | (m_AutoRepath ? kCrowdAutoRepath : 0));
    p.avoidanceQuality = uint8_t(std::clamp(m_ObstacleAvoidanceType, 0, 4));
}

void NavMeshAgent::PushParameters()
{
    // Clamping comes first so that the crowd gets values within range. Without a slot the fields
    // just keep them until Place builds the parameters.
    CheckConsistency();
    if (CrowdSimulation* crowd = PlacedCrowd(m_CrowdSlot))
    {
        AgentMoveParams p;
        BuildMoveParams(p);
        crowd->SetAgentParams(m_CrowdSlot, p);
    }
}

void NavMeshAgent::SetRadius(float v)
{
    m_Radius = v;
    PushParameters();
}

void NavMeshAgent::SetHeight(float v)
{
    m_Height = v;
    PushParameters();
}

// The offset is not part of the crowd's parameters. The agent stays where the crowd has it and the
// transform is moved to suit the new offset, provided position write-back is on.
void NavMeshAgent::SetBaseOffset(float v)
{
    m_BaseOffset = v;
    if (CrowdSimulation* crowd = PlacedCrowd(m_CrowdSlot))
        if ((m_WriteBackFlags & 1) && GetGameObjectPtr())
        {
            Transform& t = (*GetGameObject().GetTransformPtr());
            const float* p = crowd->GetAgent(m_CrowdSlot).position;
            t.SetPositionWithLocalOffset(Vector3f(p[0], p[1], p[2]), Vector3f(0, -m_BaseOffset, 0));
        }
}

// The world point that is matched with the agent's position on the mesh. It goes through the whole
// transform, so an offset of 1 under a vertical scale of 2 lies 2 units below the pivot. Needs a
// game object.
Vector3f NavMeshAgent::BaseOffsetPoint() const
{
    return (*GetGameObject().GetTransformPtr()).TransformPoint(Vector3f(0, -m_BaseOffset, 0));
}

void NavMeshAgent::AddToManager()
{
    // Registration comes first, since Place refuses an agent whose registry index is still -1.
    GetNavigationManager().RegisterAgent(*this);
    Place();
}

void NavMeshAgent::RemoveFromManager()
{
    Unplace();
    if (NavigationManager* m = GetNavigationManagerPtr())
        m->UnregisterAgent(*this);
}

void NavMeshAgent::Place()
{
    // Only a registered agent gets a crowd slot: an unregistered one would never give it back.
    if (!m_Enabled || m_RegistryIndex == -1)
        return;
    NavigationManager* m = GetNavigationManagerPtr();
    if (m == nullptr || m->GetMesh() == nullptr || m->GetCrowd() == nullptr)
    {
        // When the manager takes over the warning, nothing is logged here.
        if (m != nullptr && m->DeferNoMeshWarning())
            return;
        NavReportWarning("Failed to create agent because there is no valid NavMesh");
        return;
    }
    const Vector3f p = BaseOffsetPoint();
    AgentMoveParams params;
    BuildMoveParams(params);
    if (!m->GetCrowd()->AddAgent(m_CrowdSlot, &p.x, params))
    {
        // Back to -1 so that IsPlaced and PlacedCrowd treat the agent as unplaced after a failed
        // add.
        m_CrowdSlot = -1;
        NavReportWarning("Failed to create agent because it is not close enough to the NavMesh", GetInstanceID());
        return;
    }
    // A new slot starts turning from the transform's present rotation, not from a heading kept
    // from an earlier placement.
    m_CurrentYaw = INFINITY;
    float costs[kNavMaxAreas];
    const NavMeshAreas& areas = GetNavMeshAreas();
    for (int i = 0; i < kNavMaxAreas; ++i)
        costs[i] = areas.GetAreaCost(unsigned(i));
    // The slot receives the project's costs as they stand now; this class does not send them again
    // until the next placement.
    m->GetCrowd()->SetAgentAreaCosts(m_CrowdSlot, costs, kNavMaxAreas);
}

// Harmless without a slot, so Warp and RemoveFromManager call it without checking.
void NavMeshAgent::Unplace()
{
    if (CrowdSimulation* crowd = PlacedCrowd(m_CrowdSlot))
        crowd->RemoveAgent(m_CrowdSlot);
    m_CrowdSlot = -1;
}

bool NavMeshAgent::SetDestination(const Vector3f& target)
{
    CrowdSimulation* crowd = PlacedCrowd(m_CrowdSlot);
    if (crowd == nullptr)
    {
        NavReportError("\"SetDestination\" can only be called on an active agent that has been placed on a NavMesh.", GetInstanceID());
        return false;
    }
    return crowd->RequestDestination(m_CrowdSlot, &target.x);
}

void NavMeshAgent::Stop()
{
    CrowdSimulation* crowd = PlacedCrowd(m_CrowdSlot);
    if (crowd == nullptr)
    {
        NavReportError("\"Stop\" can only be called on an active agent that has been placed on a NavMesh.", GetInstanceID());
        return;
    }
    crowd->SetAgentStopped(m_CrowdSlot, true);
}

// The slot is given up before the move, so a change message caused by SetPosition finds no agent
// to warp. Place then looks for the mesh at the new position. False means the agent now has no
// slot, for instance because it is disabled or too far from the mesh.
bool NavMeshAgent::Warp(const Vector3f& position)
{
    Unplace();
    if (GameObject* go = GetGameObjectPtr())
        go->GetTransformPtr()->SetPosition(position);
    Place();
    return IsPlaced();
}

float NavMeshAgent::GetRemainingDistance() const
{
    CrowdSimulation* crowd = PlacedCrowd(m_CrowdSlot);
    if (crowd == nullptr)
    {
        NavReportError("\"GetRemainingDistance\" can only be called on an active agent that has been placed on a NavMesh.",
                       GetInstanceID());
        return INFINITY;
    }
    return crowd->RemainingDistance(m_CrowdSlot);
}

// Unlike GetRemainingDistance, this gives zero without an error when the agent is unplaced.
Vector3f NavMeshAgent::GetVelocity() const
{
    CrowdSimulation* crowd = PlacedCrowd(m_CrowdSlot);
    if (crowd == nullptr)
        return Vector3f(0, 0, 0);
    const float* v = crowd->GetAgent(m_CrowdSlot).moveDelta;
    return Vector3f(v[0], v[1], v[2]);
}

Vector3f NavMeshAgent::GetDesiredVelocity() const
{
    CrowdSimulation* crowd = PlacedCrowd(m_CrowdSlot);
    if (crowd == nullptr)
        return Vector3f(0, 0, 0);
    const float* v = crowd->GetAgent(m_CrowdSlot).newVelocity;
    return Vector3f(v[0], v[1], v[2]);
}

bool NavMeshAgent::IsPathPending() const
{
    CrowdSimulation* crowd = PlacedCrowd(m_CrowdSlot);
    return crowd != nullptr && (crowd->GetAgent(m_CrowdSlot).agentFlags & kAgentQueued) != 0;
}

// Returns 0 for a complete path, 1 for a partial one and 2 for an invalid corridor or an unplaced
// agent.
int NavMeshAgent::GetPathStatus() const
{
    CrowdSimulation* crowd = PlacedCrowd(m_CrowdSlot);
    if (crowd == nullptr)
        return 2;
    const PolygonCorridor& c = crowd->GetAgent(m_CrowdSlot).corridor;
    if (!c.IsValid())
        return 2;
    return c.IsPartial() ? 1 : 0;
}

// Position and rotation count only while their write-back bit is set. A scale change always
// resends the parameters, because BuildMoveParams multiplies the sizes by the scale.
void NavMeshAgent::OnTransformChanged(int mask)
{
    CrowdSimulation* crowd = PlacedCrowd(m_CrowdSlot);
    if (crowd == nullptr)
        return;
    if ((mask & kPositionChanged) && (m_WriteBackFlags & 1))
    {
        const Vector3f p = BaseOffsetPoint();
        crowd->WarpAgent(m_CrowdSlot, &p.x);
    }
    if ((mask & kRotationChanged) && (m_WriteBackFlags & 2))
        m_CurrentYaw = INFINITY;
    if (mask & kScaleChanged)
        PushParameters();
}

int NavMeshAgent::UpdateTransform(float dt)
{
    CrowdSimulation* crowd = PlacedCrowd(m_CrowdSlot);
    if (crowd == nullptr || GetGameObjectPtr() == nullptr)
        return 0;
    Transform& t = (*GetGameObject().GetTransformPtr());
    const CrowdAgentState& a = crowd->GetAgent(m_CrowdSlot);
    int mask = 0;
    if (m_WriteBackFlags & 1)
    {
        const Vector3f target(a.position[0], a.position[1], a.position[2]);
        // Shifts the pivot by the distance from the offset point to the agent. With the pivot at
        // height 10, the offset point at 9 and the agent at 5, the pivot goes to 5 - 9 + 10 = 6.
        // The silent setter keeps the move from coming back through OnTransformChanged as a warp.
        t.SetPositionSilently(target - BaseOffsetPoint() + t.GetPosition());
        mask |= kPositionChanged;
    }
    if (m_WriteBackFlags & 2)
    {
        if (std::isinf(m_CurrentYaw))
            m_CurrentYaw = QuaternionToEuler(t.GetRotation(), kOrderZXY).y;
        const float vx = a.velocity[0], vz = a.velocity[2];
        const float s2 = vx * vx + vz * vz;
        // Below a speed of about 0.03 the direction is mostly noise, so the heading is held.
        if (s2 > 0.001f)
        {
            const float target = std::atan2(vx, vz);
            float delta = target - m_CurrentYaw;
            // Wraps the turn into 0 to 2 pi, then into the half circle either side of zero, so the
            // agent turns the short way. From yaw 3.0 to -3.0 the difference of -6.0 becomes about
            // +0.28.
            delta = delta - std::floor(delta / (2 * kPi)) * (2 * kPi);
            if (delta > kPi)
                delta -= 2 * kPi;
            const float ad = std::fabs(delta);
            // The turn rate grows with the remaining angle and the speed, is limited by
            // m_AngularSpeed in degrees per second, and the step never passes the target. With 1
            // radian left at speed 3, the rate of 4 is cut by a limit of 120 degrees to about 2.09
            // radians per second, or 0.042 in a 0.02 second step.
            const float step = std::min(std::min(ad * (std::sqrt(s2) + 1.0f), m_AngularSpeed * kPi / 180.0f) * dt, ad);
            m_CurrentYaw += delta < 0 ? -step : step;
        }
        // Built from yaw alone, so any pitch or roll of the transform is replaced.
        t.SetRotationSilently(Quaternionf(0, std::sin(m_CurrentYaw * 0.5f), 0, std::cos(m_CurrentYaw * 0.5f)));
        mask |= kRotationChanged;
    }
    return mask;
}
