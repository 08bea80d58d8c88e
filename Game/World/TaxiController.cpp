/*
 * Drives a taxi along a list of corner points and works through a queue of destinations.
 * AdvanceQueue leaves the current stop and StartDestination turns the next one into corners,
 * perhaps through a passage or over a jump. Each frame then steers, updates speeds and arrival,
 * pushes the body towards the corner at cornerIndex and checks for being stuck. The corners,
 * cornerIndex, landingIndex and firstLegCornerCount describe one route and must change together. A
 * destination that could not be planned waits in pending and is tried again.
 */
#include "Game/World/TaxiController.h"
#include "Game/World/WorldComponents.h"

#include <cmath>
#include <initializer_list>
#include <vector>

#include "Game/Components/WorldHelpers.h"
#include "Game/Core/GameLog.h"
#include "Game/Flow/FlowController.h"
#include "Game/World/CabVisitEarnable.h"
#include "Game/World/PassengerPin.h"
#include "Game/World/PassengerSpawner.h"
#include "Game/World/TaxiCab.h"
#include "Game/World/TaxiSettings.h"
#include "Game/World/WorldDirector.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/StackTrace.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Navigation/Navigation.h"
#include "Managed/ZavelEngine/Physics/Physics.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
using ZavelEngine::Quaternion;
using ZavelEngine::Vector3;

// Compares positions on the ground plane only, so a height difference never keeps a corner from
// being reached: (0, 5, 0) and (3, 0, 4) are 5 apart.
float GroundDistance(Vector3 a, Vector3 b) { return Vector3::Distance(Vector3(a.x, 0.0f, a.z), Vector3(b.x, 0.0f, b.z)); }

// Drops pitch and roll, so a velocity that points up or down a slope turns the taxi without
// tilting it.
Quaternion YawOnly(Quaternion q) { return Quaternion::FromEulerDegrees(0.0f, q.GetEulerAngles().y, 0.0f); }

StringRef Where(Vector3 p) { return Vantix::Format("({0}, {1}, {2})", p.x, p.y, p.z); }

Vantix::ArrayRef<Vector3> EmptyCorners()
{
    // One shared array of length zero stands for "no route". It lets the code read the length of
    // the corners without a null check.
    static Vantix::ArrayRef<Vector3> s_Empty = System::Array<Vector3>::New(0);
    return s_Empty;
}

// The navigation areas a taxi drives on: those of the area the flow's area variable names. Every
// area while the variable is not set: its mask would be 0, no area at all, and no path or snap
// would ever succeed.
int32_t DrivableAreas()
{
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    // The result -1 has all bits set, which as an area mask selects every area.
    if (flow.Get() == nullptr || !flow->HasVariable(Vantix::Str(NavAreaMasks::kAreaVariable)))
        return -1;
    return NavAreaMasks::FromFlowVariable();
}
} // namespace

TaxiController::TaxiController()
{
    // Both exist from construction on, because the methods below use the queue and the corners
    // without checking for null.
    queue = Vantix::New<Vantix::List<Ref<QueuedDestination>>>();
    corners = EmptyCorners();
}

// The place a stuck taxi is put back to. It does not stay the spawn position: each roaming stop
// that is picked becomes the new home.
void TaxiController::Awake() { homePosition = get_transform()->get_position(); }

void TaxiController::Start()
{
    director = WorldDirector::Find(this);
    // Starting from the real yaw keeps the first steering frame from seeing the whole initial
    // rotation as one sudden turn and leaning into it.
    lastYaw = get_transform()->get_localEulerAngles().y;
    speedCap = TaxiSettings::MaxSpeed();
    driveForce = TaxiSettings::Acceleration();
    const float now = ZavelEngine::Time::get_time();
    // The progress and retry clocks both start at the present time; from 0, a taxi created late in
    // the game would count as overdue in its first frame.
    progressTime = now;
    lastPosition = get_transform()->get_position();
    progressPosition = lastPosition;
    retryTime = now;
    areaMask = DrivableAreas();
    if (ZavelEngine::Object::OperatorBool(bodyObject))
        if (Ref<ZavelEngine::Rigidbody> rb = bodyObject->GetComponent<ZavelEngine::Rigidbody>(); ZavelEngine::Object::OperatorBool(rb))
            rb->set_isKinematic(true);
}

void TaxiController::Update()
{
    const float dt = ZavelEngine::Time::get_deltaTime();
    if (IsInLandingPhase())
        FaceTravelDirection();
    else
        Steer(dt);
    // Stored after the facing step and before UpdateTrip moves the taxi. The next frame's
    // difference therefore contains the movement made below, which is what FaceTravelDirection
    // turns towards.
    lastPosition = get_transform()->get_position();
    UpdateTrip(dt, ZavelEngine::Time::get_time());
}

Vector3 TaxiController::GetPositionOrZero()
{
    Ref<ZavelEngine::Transform> t = get_transform();
    if (ZavelEngine::Object::OperatorBool(t))
        return t->get_position();
    Ref<EnvironmentSettings> env = Singleton<MasterDataManager>::GetInstance()->GetData()->GetEnvironmentSettings();
    // Only these two environment kinds log the missing transform with a stack trace; in the others
    // the caller silently gets the zero vector.
    if (env->environmentKind == 0 || env->environmentKind == 1)
    {
        StringRef name = get_name();
        GameLog::Info(Vantix::Format("Taxi {0} has no transform\n{1}", name.Get() != nullptr ? name : Vantix::Str(""),
                                     ZavelEngine::StackTraceUtility::ExtractStackTrace()));
    }
    return Vector3::GetZero();
}

bool TaxiController::IsFreeImpl()
{
    // Without a current destination the taxi counts as free even if something is queued. With one,
    // it is free only when the queue is empty and the stop has no target, so a taxi on a roaming
    // drive can still be given a ride.
    if (current.Get() == nullptr)
        return true;
    if (queue->Count() > 0)
        return false;
    return !current->HasTarget();
}

Ref<TaxiCab> TaxiController::GetCab()
{
    if (cab.Get() == nullptr)
        LogUtil::ErrorWithContext(Vantix::Str("TaxiController"), Vantix::Format("{0} has no cab", get_name()));
    return cab;
}

void TaxiController::SetCorners(Vantix::ArrayRef<Vector3> list)
{
    // Keeps the corners from ever being null. The index fields are not touched here, so each
    // caller sets cornerIndex, landingIndex and firstLegCornerCount for the new list itself.
    if (list.Get() == nullptr)
    {
        LogUtil::ErrorWithContext(Vantix::Str("TaxiController"), Vantix::Str("A null corner list was given"));
        list = EmptyCorners();
    }
    corners = list;
}

void TaxiController::TriggerAnimator(const char* name)
{
    if (ZavelEngine::Object::OperatorBool(animator))
        animator->SetTrigger(Vantix::Str(name));
}

void TaxiController::SetAnimatorFloat(const char* name, float value)
{
    if (ZavelEngine::Object::OperatorBool(animator))
        animator->SetFloat(Vantix::Str(name), value);
}

// ---- trip -------------------------------------------------------------------------------------
void TaxiController::UpdateTrip(float dt, float now)
{
    // Picks up a destination that AdvanceQueue could not start. It leaves the queue only after it
    // was planned, so a failure keeps it first in line for the next frame.
    if (current.Get() == nullptr && queue->Count() > 0)
        if (StartDestination(queue->At(0), true))
        {
            queue->RemoveAt(0);
            SnapToNavMesh();
            brakeFired = false;
        }
    if (current.Get() != nullptr)
    {
        const bool target = current->HasTarget();
        // Only Normal and Trip are exchanged here. Boost and Slow run until their timers set
        // Normal, and the next frame turns that into Trip if a target is still there.
        if (target && tripState == static_cast<int32_t>(TripState::Normal))
            tripState = static_cast<int32_t>(TripState::Trip);
        else if (!target && tripState == static_cast<int32_t>(TripState::Trip))
            tripState = static_cast<int32_t>(TripState::Normal);
    }
    // Comes before the driving step, which reads the speed cap and the force chosen here.
    ApplySpeeds(dt);
    if (gripTimer > 0.0f)
        gripTimer -= dt;
    else
        gripFactor = 1.0f;
    if (extraDragTimer > 0.0f)
        extraDragTimer -= dt;
    else
        extraDrag = 0.0f;
    if (ZavelEngine::Object::OperatorBool(effectObject))
        effectObject->SetActive(tripState == static_cast<int32_t>(TripState::Boost) || tripState == static_cast<int32_t>(TripState::Trip));
    // Arrival comes before driving because it may advance the queue and replace the corners; the
    // forces of this frame then already aim at the new route.
    UpdateArrival(dt);
    ApplyDriveForces(dt);
    CheckStuck(now);
}

void TaxiController::ApplySpeeds(float dt)
{
    switch (static_cast<TripState>(tripState))
    {
    case TripState::Normal:
        speedCap = TaxiSettings::MaxSpeed();
        driveForce = TaxiSettings::Acceleration();
        break;
    case TripState::Boost:
        // The frame that uses up the timer still drives at boost values. With 0.01 s left and a
        // 0.02 s frame the state becomes Normal now, and the speeds change on the next frame. Slow
        // ends the same way.
        boostTimer -= dt;
        speedCap = TaxiSettings::BoostMaxSpeed();
        driveForce = TaxiSettings::BoostAcceleration();
        if (boostTimer <= 0.0f)
            tripState = static_cast<int32_t>(TripState::Normal);
        break;
    case TripState::Slow:
        slowTimer -= dt;
        speedCap = TaxiSettings::SlowMaxSpeed();
        driveForce = TaxiSettings::SlowAcceleration();
        if (slowTimer <= 0.0f)
            tripState = static_cast<int32_t>(TripState::Normal);
        break;
    case TripState::Trip:
        speedCap = TaxiSettings::TripMaxSpeed();
        driveForce = TaxiSettings::TripAcceleration();
        break;
    }
}

void TaxiController::UpdateArrival(float dt)
{
    if (current.Get() == nullptr)
        return;
    const float d = Vector3::Distance(current->GetPosition(), get_transform()->get_position());
    // An empty corner list has length 0 and gives -1 here, which cornerIndex does not match, so a
    // taxi without a route does not arrive. Being near the stop is not enough either, as a route
    // may pass it before its end.
    const bool atLast = cornerIndex == corners->Length() - 1;
    if (arrived)
    {
        // Pushed out of the radius or given a longer route, the taxi has to arrive again, and the
        // approach callbacks are then raised again.
        if (d >= TaxiSettings::ArrivalRadius() || !atLast)
        {
            arrived = false;
            return;
        }
    }
    else if (d < TaxiSettings::ArrivalRadius() && atLast)
    {
        // Set before the callbacks run and kept while the taxi waits, so one arrival raises the
        // approach once. A callback may drop the route, which is why current is tested for null
        // again below.
        arrived = true;
        current->RaiseApproach();
    }
    // A plain stop with nothing queued after it: the taxi stays.
    if (!arrived || current.Get() == nullptr || (!current->HasTarget() && queue->Count() == 0))
        return;
    // Counts down only while the taxi stands at its stop. The time was set when the destination
    // was started, so a long drive does not use it up.
    waitTimer -= dt;
    if (waitTimer <= 0.0f)
    {
        TriggerAnimator(kDepart);
        slowTimer = TaxiSettings::SlowDuration();
        tripState = static_cast<int32_t>(TripState::Slow);
        AdvanceQueue();
    }
}

// ---- driving ----------------------------------------------------------------------------------
void TaxiController::PassCorner(float d)
{
    if (d < TaxiSettings::CornerRadius())
    {
        // The last corner is not passed, so cornerIndex stays a valid index until the route is
        // replaced. At most one corner is passed per frame.
        if (cornerIndex + 1 < corners->Length())
        {
            // Tested before the index moves on: landing happens when the landing point itself is
            // reached, and the taxi then heads for the exit point behind it.
            if (cornerIndex == landingIndex)
                Land();
            ++cornerIndex;
            if (current->HasTarget() && ZavelEngine::Random::Range(0.0f, 1.0f) < TaxiSettings::CornerTriggerChance())
                TriggerAnimator(kCheer);
        }
        // Past the passage's far end the cab is on the street again: it forgets the passage it
        // drove through. Not released: its trigger used it, and once it opens again a reservation
        // on it is another cab's, which a later re-plan here must not give back.
        if (heldPassage.Get() != nullptr && firstLegCornerCount >= 0 && cornerIndex > firstLegCornerCount)
            heldPassage = nullptr;
    }
}

void TaxiController::ApplyDriveForces(float dt)
{
    if (current.Get() == nullptr || corners->Length() == 0)
        return;
    Ref<ZavelEngine::Transform> t = get_transform();
    // Read before PassCorner may advance the index, so a frame that passes a corner still aims at
    // the corner just reached. The new one becomes the target on the next frame.
    Vector3 target = (*corners)[cornerIndex];
    const Vector3 position = t->get_position();
    const float d = GroundDistance(target, position);
    PassCorner(d);
    if (IsInLandingPhase())
    {
        // In this phase the taxi is moved by position at a fixed speed, in a straight line and
        // including height. A kinematic body ignores forces and gravity, so physics does not pull
        // against the movement.
        body->set_isKinematic(true);
        t->set_position(position + Vector3::NormalizeVector(target - position) * (TaxiSettings::LandingSpeed() * dt));
        return;
    }
    SetAnimatorFloat(kJumpValueA, 1.0f);
    // Must precede the velocity and forces below, because a kinematic body does not respond to
    // them.
    body->set_isKinematic(false);
    body->set_drag(extraDrag + ComputeTurnDrag(d));
    body->set_useGravity(true);
    if (ZavelEngine::Object::OperatorBool(landingDisabled))
        landingDisabled->set_enabled(true);
    // Gives back the speed Land took away, so the taxi leaves the jump as fast as it came. The
    // flag makes this happen once; otherwise each later frame would reset the velocity.
    if (hasSavedVelocity)
    {
        body->set_velocity(savedVelocity);
        hasSavedVelocity = false;
    }
    const Vector3 flat(target.x - position.x, 0.0f, target.z - position.z);
    Vector3 force = Vector3::NormalizeVector(flat) * driveForce;
    bool stopped = false;
    if (cornerIndex + 1 == corners->Length())
    {
        const float arrival = TaxiSettings::ArrivalRadius();
        // Fades the push towards the final stop. With an arrival radius of 4 the factor is 0.75 at
        // distance 12, 0.5 at 4 and 0 at the stop itself.
        force = force * (1.0f - arrival / (d + arrival));
        const float speed = Vector3::Magnitude(body->get_velocity());
        // The brake animation needs a moving taxi inside the arrival radius but not yet too close.
        // brakeFired limits it to once per destination and is cleared when the next queued one
        // starts.
        if (speed >= TaxiSettings::BrakeMinSpeed() && d >= TaxiSettings::BrakeMinDistance() && d < arrival && !brakeFired)
        {
            brakeFired = true;
            TriggerAnimator(kBrake);
        }
        if (d < TaxiSettings::StopDistance())
        {
            body->set_velocity(Vector3::GetZero());
            force = Vector3::GetZero();
            stopped = true;
        }
    }
    body->AddForce(Vector3(force.x, 0.0f, force.z) * dt, ZavelEngine::ForceMode::Force);
    Vector3 velocity = body->get_velocity();
    // The cap applies to the whole velocity, height included, and keeps its direction. A fast fall
    // therefore also takes away ground speed.
    if (Vector3::Magnitude(velocity) > speedCap)
    {
        velocity = Vector3::NormalizeVector(velocity) * speedCap;
        body->set_velocity(velocity);
    }
    if (stopped)
        return;
    // The part of the velocity that does not point at the corner. Heading for (0, 0, 1) at (3, 0,
    // 4), it is (3, 0, 0), and the force against it stops the taxi from sliding sideways. A grip
    // factor of 0 removes that force.
    const Vector3 lateral = velocity - Vector3::Project(velocity, flat);
    body->AddForce(Vector3(lateral.x, 0.0f, lateral.z) * (-(TaxiSettings::LateralGrip() * gripFactor) * dt), ZavelEngine::ForceMode::Force);
}

float TaxiController::TurnDrag(float angle, float distance, bool lastCorner)
{
    // The falloff is the distance at which the drag has dropped to half. At the last corner it
    // goes from 5 at the corner to 2.5 at that distance, whatever the angle; at others the angle
    // scales it, so sharp turns brake harder.
    const float falloff = TaxiSettings::TurnDragFalloff();
    if (lastCorner)
        return falloff / (falloff + distance) * 5.0f;
    return angle * TaxiSettings::TurnDragFactor() * (falloff / (falloff + distance));
}

float TaxiController::ComputeTurnDrag(float d)
{
    if (cornerIndex + 1 < corners->Length())
    {
        const Vector3 corner = (*corners)[cornerIndex];
        const float a = Vector3::Angle(corner - body->get_velocity(), (*corners)[cornerIndex + 1] - corner);
        return TurnDrag(a, d, false);
    }
    return TurnDrag(0.0f, d, true);
}

float TaxiController::LeanValue(float smoothed, float speed, bool forward, float groundSpeed)
{
    const float lean = smoothed * std::sqrt(speed) * TaxiSettings::LeanFactor();
    if (!forward || !(groundSpeed > TaxiSettings::LeanMinSpeed()))
        return 0.0f;
    const float sign = lean < 0.0f ? -1.0f : 1.0f;
    // Squeezes any lean into the open range from -2 to 2 and keeps its sign: 1 gives 1, 3 gives
    // 1.5, and large values approach 2 without reaching it.
    return sign * (1.0f - 1.0f / (std::fabs(lean) + 1.0f)) * 2.0f;
}

void TaxiController::Steer(float dt)
{
    const Vector3 v = body->get_velocity();
    // A zero velocity has no direction to look along, so the taxi keeps its rotation.
    if (Vector3::Magnitude(v) == 0.0f)
        return;
    const float g = std::max(std::sqrt(v.x * v.x + v.z * v.z), 1e-4f);
    if (g < TaxiSettings::MinTurnSpeed())
        return;
    Ref<ZavelEngine::Transform> t = get_transform();
    const Quaternion currentRotation = t->get_rotation();
    Quaternion forward = YawOnly(Quaternion::LookRotation(v));
    Quaternion backward = YawOnly(Quaternion::LookRotation(v * -1.0f));
    const float step = TaxiSettings::TurnRate() * dt;
    const float af = std::fabs(Quaternion::Angle(currentRotation, forward));
    // Limits the turn to the step in degrees by going only that share of the way. With 90 degrees
    // to turn and a step of 3, the taxi turns by a thirtieth of the angle this frame. An angle
    // within the step is taken whole.
    if (af > step)
        forward = Quaternion::Slerp(currentRotation, forward, step / af);
    const float ab = std::fabs(Quaternion::Angle(currentRotation, backward));
    if (ab > step)
        backward = Quaternion::Slerp(currentRotation, backward, step / ab);
    // Uses the full angle to the direction of travel, not the limited one. A taxi moving against
    // its nose keeps facing that way and drives in reverse, unless it is faster than the reverse
    // limit; then it turns around.
    const bool drivingForward = af < TaxiSettings::ReverseAngle() || g > TaxiSettings::ReverseSpeedLimit();
    t->set_rotation(drivingForward ? forward : backward);

    const float yaw = t->get_localEulerAngles().y;
    float delta = yaw - lastYaw;
    // Takes the short way across the 0/360 border: from 350 to 10 degrees the raw difference is
    // -340, which becomes 20.
    if (delta < -180.0f)
        delta += 360.0f;
    else if (delta > 180.0f)
        delta -= 360.0f;
    // The weight of the newest yaw change in a running average. A frame of 0.02 s with a smoothing
    // of 0.1 s gives 0.2, leaving 0.8 for the earlier value. The lower clamp on the smoothing
    // keeps the division from being by zero.
    const float k = ZavelEngine::Mathf::ClampFloat(dt, 0.001f, 10.0f) / ZavelEngine::Mathf::ClampFloat(TaxiSettings::LeanSmoothing(), 0.001f, 1000.0f);
    smoothedYawChange = delta * k + previousSmoothed * (1.0f - k);
    lastYaw = yaw;
    previousSmoothed = smoothedYawChange;
    SetAnimatorFloat(kLean, LeanValue(smoothedYawChange, Vector3::Magnitude(v), drivingForward, g));
}

void TaxiController::FaceTravelDirection()
{
    Ref<ZavelEngine::Transform> t = get_transform();
    const Vector3 m = t->get_position() - lastPosition;
    if (Vector3::Magnitude(m) == 0.0f)
        return;
    t->set_rotation(YawOnly(Quaternion::LookRotation(m)));
    SetAnimatorFloat(kLean, 0.0f);
    // Keeps Steer's memory in line with the turn made here. Otherwise the first steering frame
    // after a landing would read it as one sharp turn and lean the taxi.
    lastYaw = t->get_localEulerAngles().y;
    previousSmoothed = 0.0f;
}

void TaxiController::CheckStuck(float now)
{
    const float stuckTime = TaxiSettings::StuckTime();
    // Runs on its own clock and before the home check, so a waiting destination is tried again
    // even while the taxi stands at home.
    if (now - retryTime > stuckTime)
    {
        retryTime = now;
        if (pending.Get() != nullptr && StartDestination(pending, false))
        {
            pending = nullptr;
            GameLog::Info(Vantix::Format("Taxi {0} planned its waiting destination", get_name()));
        }
    }
    Ref<ZavelEngine::Transform> t = get_transform();
    const Vector3 position = t->get_position();
    // Standing near home or having nowhere to go is not being stuck.
    if (GroundDistance(position, homePosition) < TaxiSettings::StuckDistance() || (current.Get() == nullptr && pending.Get() == nullptr))
        return;
    // Measured from where the taxi last made progress, not from the start of this frame: a frame's
    // move is always below the distance, so every leg longer than the limit's intervals sent a
    // driving taxi home.
    if (Vector3::Distance(position, progressPosition) > TaxiSettings::StuckDistance())
    {
        progressTime = now;
        progressPosition = position;
    }
    if (!(now - progressTime > stuckTime))
        return;
    // Counts failed intervals of the whole destination; progress in between does not lower it.
    // With a limit of 3 the first two only plan again from where the taxi is, and the third puts
    // it home first.
    if (++stuckCount >= stuckLimit)
    {
        if (ZavelEngine::Object::OperatorBool(body))
            body->set_velocity(Vector3::GetZero());
        t->set_position(homePosition);
        stuckCount = 0;
        GameLog::Error(Vantix::Format("Taxi {0} was stuck and is put back home", get_gameObject()->get_name()));
    }
    // Passes false so that the stuck count survives the new plan. Resetting it here would keep the
    // limit from ever being reached.
    if (current.Get() != nullptr)
        StartDestination(current, false);
    else if (pending.Get() != nullptr && StartDestination(pending, false))
    {
        pending = nullptr;
        GameLog::Info(Vantix::Format("Taxi {0} planned its waiting destination", get_name()));
    }
    // Starts a fresh interval from the present place, which may be home by now, so the new plan
    // gets its full time before the next verdict.
    progressTime = now;
    progressPosition = t->get_position();
}

// ---- effects ----------------------------------------------------------------------------------
void TaxiController::StartBoost(float seconds)
{
    // Replaces whatever state was active, including Slow and its remaining time. When the boost
    // runs out the taxi goes to Normal, not back to the earlier state.
    boostTimer = seconds;
    tripState = static_cast<int32_t>(TripState::Boost);
    TriggerAnimator(kCheer);
}

void TaxiController::SetSlowState(float seconds)
{
    slowTimer = seconds;
    tripState = static_cast<int32_t>(TripState::Slow);
}

void TaxiController::SlowDown()
{
    if (IsInLandingPhase())
        return;
    const float slowest = TaxiSettings::SlowMaxSpeed() / 3.0f;
    const Vector3 v = body->get_velocity();
    // Only ever lowers the speed: with a slow limit of 6, anything above 2 is cut to 2, and a
    // slower taxi is left as it is.
    if (Vector3::Magnitude(v) > slowest)
        body->set_velocity(Vector3::NormalizeVector(v) * slowest);
    slowTimer = TaxiSettings::SlowDuration();
    tripState = static_cast<int32_t>(TripState::Slow);
}

void TaxiController::SetGrip(float factor, float seconds)
{
    // 1 is full grip and 0 none. UpdateTrip restores 1 once the seconds have passed, and a second
    // call replaces the first instead of adding to it.
    gripFactor = ZavelEngine::Mathf::ClampFloat(factor, 0.0f, 1.0f);
    gripTimer = seconds;
}

void TaxiController::SetExtraDrag(float drag, float seconds)
{
    extraDrag = drag;
    extraDragTimer = seconds;
}

void TaxiController::Teleport(Vector3 position)
{
    // Without this the taxi would carry its old speed into the new place. The route is left as it
    // is, so the caller must make sure that it fits there.
    body->set_velocity(Vector3::GetZero());
    get_transform()->set_position(position);
}

bool TaxiController::SnapToNavMesh()
{
    Ref<ZavelEngine::Transform> t = get_transform();
    const Vector3 p = t->get_position();
    ZavelEngine::NavMeshHit hit;
    if (!ZavelEngine::NavMesh::SamplePosition(p, hit, 2.0f, DrivableAreas())) // the variable may have changed
        return false;
    // Only the height comes from the mesh. Taking the found x and z as well would shift a taxi
    // that stands slightly off the mesh sideways.
    t->set_position(Vector3(p.x, hit.get_position().y, p.z));
    return true;
}

void TaxiController::ResetModelHeight()
{
    Ref<ZavelEngine::Transform> model = animator->get_transform();
    const Vector3 p = model->get_position();
    model->set_position(Vector3(p.x, 0.0f, p.z));
    SnapToNavMesh();
}

// ---- planning ---------------------------------------------------------------------------------
Ref<ZavelEngine::NavMeshPath> TaxiController::PlanPath(Vector3 from, Vector3 to)
{
    Ref<ZavelEngine::NavMeshPath> path = Vantix::New<ZavelEngine::NavMeshPath>();
    // Null means that no path was found. The path's status is not examined here, so callers that
    // need a complete one, like FollowEventRoute, check it themselves.
    if (!ZavelEngine::NavMesh::CalculatePath(from, to, areaMask, path))
        return nullptr;
    return path;
}

bool TaxiController::StartDestination(Ref<QueuedDestination> destination, bool resetStuck)
{
    // While an event route holds the lock, every request is refused, so the stuck check cannot
    // replace that route. A refusal here does not put the destination into pending, unlike a
    // failed plan, and current and its corners stay as they were.
    if (ZavelEngine::Time::get_time() - routeStartTime < routeLockSeconds)
        return false;
    // A released jump stays current: it blocks further jumps until a landing clears it.
    if (ZavelEngine::Object::OperatorBool(currentJump))
        currentJump->Unreserve();
    // Between a passage's ends the taxi is off the navigation mesh and no path starts where it is
    // (the stuck check re-plans every few seconds, so it does re-plan there): a new plan keeps it
    // going to the far end, still holding the passage, and starts from that end.
    const bool inPassage = heldPassage.Get() != nullptr && firstLegCornerCount >= 0 && cornerIndex == firstLegCornerCount &&
                           cornerIndex < corners->Length();
    const Vector3 from = inPassage ? (*corners)[cornerIndex] : GetPositionOrZero();
    // A passage reserved by an earlier plan but not being driven through is given back before
    // planning, so that this plan, or another cab, can use it.
    if (heldPassage.Get() != nullptr && !inPassage)
    {
        heldPassage->Unreserve();
        heldPassage = nullptr;
    }
    Ref<Passage> passage;
    // Only legs anchored at a component, as the delivery leg is, look for a passage. The first
    // open one without a visit point is taken, not the nearest.
    if (!inPassage && !destination->HasFixedPath() && director.Get() != nullptr && destination->IsComponentAnchored())
        for (Ref<Passage> p : *director->GetPassages())
            if (ZavelEngine::Object::OperatorBool(p) && p->IsOpen() && !p->UsesVisitPoint())
            {
                passage = p;
                break;
            }
    // A fixed path is used as it stands: no planning, no passage and no jump woven in.
    if (destination->HasFixedPath())
    {
        current = destination;
        SetCorners(destination->GetFixedPath());
        cornerIndex = 0;
        landingIndex = -1;
        firstLegCornerCount = -1;
    }
    else if (passage.Get() != nullptr && passage->IsAvailable())
    {
        heldPassage = passage;
        Vector3 nearEnd, farEnd;
        passage->GetEnds(GetPositionOrZero(), nearEnd, farEnd);
        Ref<ZavelEngine::NavMeshPath> a = PlanPath(GetPositionOrZero(), nearEnd);
        // The second half starts at the far end, since the mesh does not lead through the passage.
        // It is planned only if the near end can be reached.
        Ref<ZavelEngine::NavMeshPath> b = a.Get() != nullptr ? PlanPath(farEnd, destination->GetPosition()) : nullptr;
        if (b.Get() == nullptr)
        {
            // Retried every frame like the plain branch's failure: told once.
            if (pending.Get() != destination.Get())
                GameLog::Warning(Vantix::Format("Taxi {0} found no path through a passage to {1}", get_name(), Where(destination->GetPosition())));
            pending = destination;
            return false;
        }
        current = destination;
        Vantix::ArrayRef<Vector3> first = a->get_corners(), second = b->get_corners();
        Vantix::ArrayRef<Vector3> joined = System::Array<Vector3>::New(first->Length() + second->Length());
        for (int32_t i = 0; i < first->Length(); ++i)
            (*joined)[i] = (*first)[i];
        for (int32_t i = 0; i < second->Length(); ++i)
            (*joined)[first->Length() + i] = (*second)[i];
        SetCorners(joined);
        cornerIndex = 0;
        landingIndex = -1;
        // The index of the far end in the joined list, as the second path begins there. With 4 and
        // 3 corners the list has 7, and the taxi is inside the passage while cornerIndex is 4.
        firstLegCornerCount = first->Length();
        DrawWaitTimer();
        if (resetStuck)
            stuckCount = 0;
        return true;
    }
    else
    {
        Ref<ZavelEngine::NavMeshPath> path = PlanPath(from, destination->GetPosition());
        if (path.Get() == nullptr)
        {
            // The pending destination is retried every frame: its failure is told once.
            if (pending.Get() != destination.Get())
                GameLog::Warning(Vantix::Format("Taxi {0} found no path to {1}", get_name(), Where(destination->GetPosition())));
            pending = destination;
            return false;
        }
        current = destination;
        SetCorners(path->get_corners());
        cornerIndex = 0;
        landingIndex = -1;
        // The far end stays the first corner, so a later re-plan in the passage still sees it.
        firstLegCornerCount = inPassage ? 0 : -1;
        // A jump's detour would start where the taxi is; the next re-plan off the passage may weave one in.
        if (!inPassage)
            InsertJump(path, destination, destination->IsComponentAnchored());
    }
    DrawWaitTimer();
    if (resetStuck)
        stuckCount = 0;
    return true;
}

void TaxiController::DrawWaitTimer()
{
    // Drawn for every destination, so the random stream that later draws read does not depend on
    // whether this one has a target.
    waitTimer = ZavelEngine::Random::Range(TaxiSettings::WaitTimeMin(), TaxiSettings::WaitTimeMax());
    // Needs current to be the new destination already, so every branch of StartDestination sets it
    // before calling this. The drawn time is replaced for a stop with a target.
    if (current->HasTarget())
        waitTimer = TaxiSettings::TargetWaitTime();
}

void TaxiController::AdvanceQueue()
{
    if (current.Get() != nullptr)
    {
        // The pin hears of the stop before the departure callbacks run. A parent anchor marks the
        // pick-up leg and a component anchor the delivery, so the same pin gets a different call
        // on each leg.
        if (current->HasTarget())
            if (Ref<PassengerPin> pin = current->GetTarget().TryAs<PassengerPin>(); pin.Get() != nullptr)
            {
                if (current->IsParentAnchored())
                    pin->OnCabArrived();
                else if (current->IsComponentAnchored())
                    pin->OnDelivered(cab);
            }
        current->RaiseDeparture();
    }
    // With nothing queued the taxi roams to a random spawn point, which also becomes its home.
    // Without spawn points it keeps its present destination.
    if (queue->Count() == 0 && spawnPoints.Get() != nullptr)
    {
        Vector3 point;
        if (spawnPoints->GetRandomPoint(point))
        {
            queue->Add(Vantix::New<QueuedDestination>(Ref<System::Object>(this), point));
            homePosition = point;
        }
    }
    // Removed only after a successful start. A destination that fails stays queued, and the
    // arrival and brake flags keep describing the old stop.
    if (queue->Count() > 0 && StartDestination(queue->At(0), true))
    {
        queue->RemoveAt(0);
        SnapToNavMesh();
        arrived = false;
        brakeFired = false;
    }
}

void TaxiController::GiveRideRoute(Ref<PassengerPin> pin, Ref<DestinationCallback> a, Ref<DestinationCallback> b, Ref<DestinationCallback> c,
                                   Ref<DestinationCallback> e)
{
    // Drops queued stops but not the current one, which AdvanceQueue below leaves properly with
    // its departure callbacks.
    queue->Clear();
    // The first leg goes to the passenger and the second to the place the pin's anchor marks. Both
    // carry the same pin, so RemovePinDestinations can find either of them.
    Ref<QueuedDestination> legOne = Vantix::New<QueuedDestination>(Ref<System::Object>(this));
    legOne->SetTargetAtParent(pin);
    legOne->AddDepartureCallback(b);
    legOne->AddApproachCallback(a);
    queue->Add(legOne);
    Ref<QueuedDestination> legTwo = Vantix::New<QueuedDestination>(Ref<System::Object>(this));
    legTwo->SetTargetAtComponent(pin, pin->GetAnchor());
    legTwo->AddDepartureCallback(e);
    legTwo->AddApproachCallback(c);
    queue->Add(legTwo);
    tripState = static_cast<int32_t>(TripState::Trip);
    // Leaves for the passenger at once, without waiting out the time at the present stop.
    AdvanceQueue();
}

void TaxiController::FollowEventRoute(Ref<Earnable> event, bool allowTeleport)
{
    if (!event->IsAvailable())
    {
        GameLog::Error(Vantix::Format("Taxi {0}: the event {1} offers no route in state {2}", get_name(), event->get_gameObject()->get_name(),
                                      event->GetState()));
        if (current.Get() != nullptr)
            StartDestination(current, true);
        return;
    }
    // From here StartDestination refuses to plan for the event's camera time, which protects the
    // corners built below. The unavailable case above returns first, so its own new plan is not
    // blocked by this event.
    routeLockSeconds = event->cameraDuration;
    routeStartTime = ZavelEngine::Time::get_time();
    Vector3 end;
    // Finds where the taxi goes after the event: the current destination, else the waiting one if
    // teleporting is allowed, else a spawn point. The last two become current, so arrival works as
    // on an ordinary route.
    if (current.Get() != nullptr)
        end = current->GetPosition();
    else if (pending.Get() != nullptr && allowTeleport)
    {
        current = pending;
        end = current->GetPosition();
    }
    else
    {
        Vector3 point = GetPositionOrZero();
        if (spawnPoints.Get() != nullptr)
            spawnPoints->GetRandomPoint(point);
        current = Vantix::New<QueuedDestination>(Ref<System::Object>(this), point);
        homePosition = point;
        end = point;
    }
    const bool teleport = event->UsesVisitPoint() && allowTeleport;
    const Vector3 start = teleport ? event->GetRouteStart() : GetPositionOrZero();
    ListRef<Vector3> points = event->GetRoute(start);
    // A route without points is replaced by the event's start, because the code below needs a
    // first and a last point.
    if (points.Get() == nullptr || points->Count() == 0)
    {
        points = Vantix::New<Vantix::List<Vector3>>();
        points->Add(event->GetRouteStart());
    }
    Ref<ZavelEngine::NavMeshPath> s = Vantix::New<ZavelEngine::NavMeshPath>();
    const bool sComplete = ZavelEngine::NavMesh::CalculatePath(start, points->At(0), areaMask, s) && s->get_status() == 0;
    Ref<ZavelEngine::NavMeshPath> e = Vantix::New<ZavelEngine::NavMeshPath>();
    // Planned backwards, from the destination to the route's end, and turned round when it is
    // added to the list.
    const bool eFound = ZavelEngine::NavMesh::CalculatePath(end, points->At(points->Count() - 1), areaMask, e);
    // Status 0 is a complete path, 1 a partial one and 2 none, so a failed calculation is treated
    // like an invalid path.
    const int32_t eStatus = eFound ? e->get_status() : 2;
    std::vector<Vector3> list;
    if (sComplete)
        for (Vector3 c : *s->get_corners())
            list.push_back(c);
    else
        list.push_back(start);
    for (Vector3 p : *points)
        list.push_back(p);
    if (eStatus != 0)
    {
        GameLog::Error(Vantix::Format("Taxi {0}: no complete path back from the route of {1}", get_name(), event->get_gameObject()->get_name()));
        if (eStatus == 1 && e->get_corners()->Length() > 0)
            list.push_back((*e->get_corners())[e->get_corners()->Length() - 1]);
    }
    // Without any path the taxi heads straight for the destination. Otherwise the corners are
    // added from last to first: a path of end, bend and route end becomes route end, bend and end.
    if (eStatus == 2)
        list.push_back(end);
    else
    {
        Vantix::ArrayRef<Vector3> back = e->get_corners();
        for (int32_t i = back->Length() - 1; i >= 0; --i)
            list.push_back((*back)[i]);
    }
    Vantix::ArrayRef<Vector3> joined = System::Array<Vector3>::New(static_cast<int32_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
        (*joined)[static_cast<int32_t>(i)] = list[i];
    cornerIndex = 0;
    landingIndex = -1;
    firstLegCornerCount = -1;
    SetCorners(joined);
    // The route of a jump: its landing point follows the take-off point.
    if (event->GetClass() == Vantix::ClassOf<TaxiJump>())
    {
        currentJump = event.As<TaxiJump>();
        // With 3 corners up to the event they take 0 to 2, the take-off point 3 and the landing
        // point 4. An incomplete approach contributes only the start, so the landing point is then
        // 2.
        landingIndex = (sComplete ? s->get_corners()->Length() : 1) + 1;
    }
    // Comes last, after the corners were planned from the route's start, so the taxi appears where
    // its new route begins.
    if (teleport)
        Teleport(event->GetRouteStart());
}

namespace
{
// The first `headCount` corners of `head`, then `middle`, then all of `tail`.
Vantix::ArrayRef<Vector3> JoinCorners(Vantix::ArrayRef<Vector3> head, int32_t headCount, std::initializer_list<Vector3> middle,
                                      Vantix::ArrayRef<Vector3> tail)
{
    const int32_t count = headCount + static_cast<int32_t>(middle.size()) + tail->Length();
    Vantix::ArrayRef<Vector3> joined = System::Array<Vector3>::New(count);
    int32_t n = 0;
    for (int32_t k = 0; k < headCount; ++k)
        (*joined)[n++] = (*head)[k];
    for (Vector3 p : middle)
        (*joined)[n++] = p;
    for (int32_t k = 0; k < tail->Length(); ++k)
        (*joined)[n++] = (*tail)[k];
    return joined;
}

} // namespace

bool TaxiController::InsertJump(Ref<ZavelEngine::NavMeshPath> path, Ref<QueuedDestination> destination, bool anchored)
{
    // Only one jump is held at a time; it blocks others until Land clears it. On false the
    // caller's plain route stays in place.
    if (director.Get() == nullptr || ZavelEngine::Object::OperatorBool(currentJump))
        return false;
    Vantix::ArrayRef<Vector3> old = path->get_corners();
    // Goes through the segments in driving order, so an earlier crossing wins. A path with fewer
    // than two corners has no segment and gets no jump.
    for (int32_t i = 1; i < old->Length(); ++i)
        for (Ref<TaxiJump> jump : *director->GetJumps())
        {
            if (!ZavelEngine::Object::OperatorBool(jump) || !jump->IsAvailable())
                continue;
            // This case needs no crossing: the taxi makes a detour to the take-off point from
            // where it stands. If either half has no path, the jump is released and the search
            // goes on.
            if (anchored && jump->IsPlannable())
            {
                Ref<ZavelEngine::NavMeshPath> a = PlanPath(GetPositionOrZero(), jump->GetTakeOffPoint());
                Ref<ZavelEngine::NavMeshPath> b = a.Get() != nullptr ? PlanPath(jump->GetExitPoint(), destination->GetPosition()) : nullptr;
                if (b.Get() == nullptr)
                {
                    GameLog::Error(Vantix::Format("Taxi {0} found no way over the jump {1}", get_name(), jump->get_gameObject()->get_name()));
                    jump->Unreserve();
                    continue;
                }
                currentJump = jump;
                Vantix::ArrayRef<Vector3> first = a->get_corners();
                SetCorners(JoinCorners(first, first->Length(), {jump->GetLandingPoint(), jump->GetExitPoint()}, b->get_corners()));
                // The landing point follows directly after the corners that lead to the take-off:
                // with 3 of them it has index 3 and the exit point 4.
                landingIndex = first->Length();
                return true;
            }
            if (jump->CrossesSegment((*old)[i - 1], (*old)[i]))
            {
                Ref<ZavelEngine::NavMeshPath> b = PlanPath(jump->GetExitPoint(), destination->GetPosition());
                if (b.Get() == nullptr)
                {
                    GameLog::Error(Vantix::Format("Taxi {0} found no way on from the jump {1}", get_name(), jump->get_gameObject()->get_name()));
                    jump->Unreserve();
                    continue;
                }
                currentJump = jump;
                // Keeps the corners before the crossed segment's end and leaves the old route
                // there. For i = 2 these are 0 and 1, then come take-off at 2, landing at 3 and
                // exit at 4.
                SetCorners(JoinCorners(old, i, {jump->GetTakeOffPoint(), jump->GetLandingPoint(), jump->GetExitPoint()}, b->get_corners()));
                landingIndex = i + 1;
                return true;
            }
        }
    return false;
}

void TaxiController::Land()
{
    if (ZavelEngine::Object::OperatorBool(currentJump))
    {
        SetAnimatorFloat(kJumpValueA, currentJump->GetLandingValueA());
        SetAnimatorFloat(kJumpValueB, currentJump->GetLandingValueB());
    }
    TriggerAnimator(kLand);
    if (ZavelEngine::Object::OperatorBool(currentJump))
        currentJump->OnLanded(GetCab());
    currentJump = nullptr;
    // Saved before the velocity is zeroed. ApplyDriveForces hands it back on its first frame
    // outside the landing phase and also turns gravity and landingDisabled on again.
    savedVelocity = body->get_velocity();
    hasSavedVelocity = true;
    body->set_velocity(Vector3::GetZero());
    body->set_useGravity(false);
    if (ZavelEngine::Object::OperatorBool(landingDisabled))
        landingDisabled->set_enabled(false);
}

void TaxiController::RemovePinDestinations(Ref<PassengerPin> pin)
{
    // Builds a new list because entries cannot be removed from the queue while the loop runs over
    // it.
    ListRef<Ref<QueuedDestination>> kept = Vantix::New<Vantix::List<Ref<QueuedDestination>>>();
    for (Ref<QueuedDestination> d : *queue)
        if (!d->HasTarget() || d->GetTarget().Get() != static_cast<DestinationTarget*>(pin.Get()))
            kept->Add(d);
    queue = kept;
    // If the taxi is not on its way to this pin, removing the queued legs was all there is to do,
    // and the present drive goes on.
    if (current.Get() == nullptr || !current->HasTarget() || current->GetTarget().Get() != static_cast<DestinationTarget*>(pin.Get()))
        return;
    pin->Release();
    pin->ClearDestination();
    if (cab.Get() != nullptr)
        cab->ResetRide();
    // With no current destination AdvanceQueue tells no pin of an arrival and raises no departure,
    // so a cancelled ride is not paid as a delivery.
    current = nullptr;
    pending = nullptr;
    AdvanceQueue();
}

void TaxiController::RemoveCurrentPin()
{
    if (current.Get() == nullptr || !current->HasTarget())
        return;
    // A target that is not a passenger pin is left alone, and the drive to it continues.
    if (Ref<PassengerPin> pin = current->GetTarget().TryAs<PassengerPin>(); pin.Get() != nullptr)
        RemovePinDestinations(pin);
}

void TaxiController::ClearRoute()
{
    // Cleared before AdvanceQueue, so the abandoned stop raises no departure. With spawn points
    // the taxi then sets off to a random one; without them it is left with no destination.
    current = nullptr;
    pending = nullptr;
    queue->Clear();
    AdvanceQueue();
}
} // namespace Game

VANTIX_DEFINE(Game::VehicleController, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "VehicleController",
              Vantix::kTypePublic | Vantix::kTypeAbstract) {}
VANTIX_DEFINE(Game::TaxiController, Game::VehicleController, "Assembly-CSharp.dll", "Game", "TaxiController", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
}
