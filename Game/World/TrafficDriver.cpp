/*
 * Drives a car one frame at a time. Step takes the next queued destination when there is none,
 * checks arrival, picks a speed by state, then hands the heading from Move to Steer. Brake and
 * StopBehind only set the state and a half-second timer; Step runs the timer down and returns the
 * car to cruising. Start has to run before the first Step, since it seeds the speed, yaw and
 * heading that later frames blend from.
 */
#include "Game/World/TrafficDriver.h"
#include "Game/World/WorldComponents.h"

#include <algorithm>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/World/TaxiSettings.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/StackTrace.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
using ZavelEngine::Vector3;

TrafficDriver::TrafficDriver() { queue = Vantix::New<Vantix::List<Ref<QueuedDestination>>>(); }

void TrafficDriver::Start()
{
    // Otherwise a car placed at a yaw of 90 would show a 90 degree turn in its first Steer and
    // jerk the steering value.
    lastYaw = get_transform()->get_localEulerAngles().y;
    currentSpeed = targetSpeed = cruiseSpeed;
    heading = get_transform()->GetForward();
}

void TrafficDriver::Update() { Step(ZavelEngine::Time::get_deltaTime(), ZavelEngine::Random::Range(0.0f, 1.0f)); }

bool TrafficDriver::IsFreeImpl()
{
    if (current.Get() == nullptr)
        return true;
    if (queue->Count() > 0)
        return false;
    return !current->HasTarget();
}

void TrafficDriver::BrakeImpl()
{
    // A stop outranks braking; without this a Brake call would let a held car roll on at
    // brakeSpeed.
    if (state == kStoppedBehind)
        return;
    state = kBraking;
    brakeTimer = 0.5f;
}

void TrafficDriver::StopBehindImpl(Ref<ZavelEngine::GameObject> other)
{
    state = kStoppedBehind;
    // Each call restarts the half second, so a caller that repeats it every frame holds the car,
    // and one that ceases frees it without a release call.
    stopTimer = 0.5f;
    blocker = other;
}

void TrafficDriver::SetDestination(Ref<QueuedDestination> destination)
{
    // A destination without a fixed path is ignored, and current, path and pointIndex stay matched
    // to each other. Callers have dequeued it by then, so it is dropped.
    if (!destination->HasFixedPath())
        return;
    current = destination;
    path = destination->GetFixedPath();
    pointIndex = 0;
}

void TrafficDriver::NextDestination()
{
    // Raised while current is still the destination being left. With an empty queue current and
    // arrived stay set, so later Steps come back here and raise it again; listeners must cope with
    // repeats.
    if (current.Get() != nullptr)
        current->RaiseDeparture();
    if (queue->Count() == 0)
        return;
    Ref<QueuedDestination> next = queue->At(0);
    queue->RemoveAt(0);
    // This is the wait at the destination about to be set. The timer starts at 0, so the first
    // destination is left in the Step that reaches it.
    dwellTimer = ZavelEngine::Random::Range(TaxiSettings::WaitTimeMin(), TaxiSettings::WaitTimeMax());
    SetDestination(next);
    arrived = false;
}

void TrafficDriver::ScaleSpeeds(float factor)
{
    // Calls multiply up: 1.5 applied twice gives 2.25. The next Step picks up the new cruiseSpeed
    // when it recomputes targetSpeed.
    cruiseSpeed *= factor;
    brakeSpeed *= factor;
    speedOffsetLimit *= factor;
}

Vector3 TrafficDriver::SafePosition()
{
    Ref<ZavelEngine::Transform> t = get_transform();
    if (ZavelEngine::Object::OperatorBool(t))
        return t->get_position();
    const int32_t kind = Singleton<MasterDataManager>::GetInstance()->GetData()->GetEnvironmentSettings()->environmentKind;
    if (kind == 0 || kind == 1)
        GameLog::Info(Vantix::Format("Traffic car {0} has no transform\n{1}", get_name(), ZavelEngine::StackTraceUtility::ExtractStackTrace()));
    return Vector3::GetZero();
}

void TrafficDriver::Step(float dt, float draw)
{
    if (current.Get() == nullptr && queue->Count() > 0)
    {
        Ref<QueuedDestination> next = queue->At(0);
        queue->RemoveAt(0);
        SetDestination(next);
    }
    if (!arrived)
    {
        // Measured with height included, unlike the waypoint test in Move.
        if (current.Get() != nullptr && Vector3::Distance(current->GetPosition(), get_transform()->get_position()) < arrivalRadius)
            arrived = true;
    }
    if (arrived)
    {
        dwellTimer -= dt;
        if (dwellTimer <= 0.0f)
            NextDestination();
    }
    // The draw becomes a shift between -step and +step: with a step of 1, a draw of 0.75 adds 0.5.
    speedOffset = ZavelEngine::Mathf::ClampFloat(speedOffset + draw * 2.0f * speedOffsetStep - speedOffsetStep, -speedOffsetLimit, speedOffsetLimit);
    targetSpeed = cruiseSpeed + speedOffset;

    const float t = std::max(0.0f, 3.0f * dt);
    const float w = std::min(1.0f, 1.0f - 3.0f * dt);
    switch (state)
    {
    case kCruising:
        currentSpeed = t * currentSpeed + w * targetSpeed;
        break;
    case kBraking:
        brakeTimer -= dt;
        currentSpeed = t * currentSpeed + w * brakeSpeed;
        if (brakeTimer <= 0.0f)
            state = kCruising;
        break;
    case kStoppedBehind:
        stopTimer -= dt;
        currentSpeed = t * currentSpeed + w * stopSpeed;
        if (stopTimer <= 0.0f)
            state = kCruising;
        break;
    // These states keep the current speed but still move and steer; a value outside the switch
    // leaves the car where it is.
    case 1:
    case 2:
    case 3:
        break;
    default:
        return;
    }
    Steer(Move(dt));
}

Vector3 TrafficDriver::Move(float dt)
{
    if (current.Get() == nullptr || path.Get() == nullptr || path->Length() == 0)
        return Vector3::GetZero();
    Ref<ZavelEngine::Transform> t = get_transform();
    const Vector3 position = t->get_position();
    Vector3 target = (*path)[pointIndex];
    // Heights are zeroed so that a path point above or below the car can still be reached.
    const float ground = Vector3::Distance(Vector3(position.x, 0.0f, position.z), Vector3(target.x, 0.0f, target.z));
    // Advances one point per call at most, and the last point stays the target once reached.
    if (ground < waypointRadius && pointIndex + 1 < path->Length())
        target = (*path)[++pointIndex];
    const Vector3 direction = Vector3::NormalizeVector(Vector3(target.x - position.x, 0.0f, target.z - position.z));
    // With dt 0.02 and turnRate 5 this takes 0.1 of the new direction and 0.9 of the old. The
    // blend can be shorter than 1, so the move below normalizes it to keep the speed in turns.
    heading = direction * std::max(0.0f, dt * turnRate) + heading * std::min(1.0f, 1.0f - dt * turnRate);
    // At a cruiseSpeed of 6 the car stands still at 0.06 or less, which covers the negative speeds
    // a large negative offset can cause.
    if (currentSpeed > cruiseSpeed / 100.0f)
        t->set_position(position + Vector3::NormalizeVector(heading) * (currentSpeed * dt));
    return Vector3(heading.x, 0.0f, heading.z);
}

float TrafficDriver::WrapYaw(float change)
{
    if (change < -180.0f)
        return change + 360.0f;
    if (change > 180.0f)
        return change - 360.0f;
    return change;
}

void TrafficDriver::Steer(Vector3 newHeading)
{
    Ref<ZavelEngine::Transform> t = get_transform();
    if (Vector3::Distance(newHeading, lastHeading) > 0.001f)
    {
        t->set_rotation(ZavelEngine::Quaternion::LookRotation(newHeading));
        lastHeading = newHeading;
    }
    const float yaw = t->get_localEulerAngles().y;
    // From 350 to 10 the raw difference is -340, which wraps to 20.
    const float change = WrapYaw(yaw - lastYaw);
    lastYaw = yaw;
    // Smoothed per call: a single change of 20 from rest gives 1, which then fades by 5 percent a
    // call.
    yawRate = 0.05f * change + 0.95f * yawRate;
    if (ZavelEngine::Object::OperatorBool(animator))
        animator->SetFloat(Vantix::Str(kSteeringParameter), yawRate * steeringFactor);
}
} // namespace Game

VANTIX_DEFINE(Game::TrafficDriver, Game::VehicleController, "Assembly-CSharp.dll", "Game", "TrafficDriver", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
}
