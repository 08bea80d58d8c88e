// Moves one traffic car along the fixed paths of its queued destinations on the ground plane,
// with a smoothed heading and a speed that wanders within bounds. It lingers a random time at
// each destination, brakes or stops behind other cars when told, and feeds its animator a
// steering value from its smoothed yaw rate.
#pragma once

#include "Game/World/VehicleController.h"

namespace ZavelEngine
{
struct Animator;
}

namespace Game
{
struct TrafficDriver : VehicleController
{
    VANTIX_OBJECT(TrafficDriver);
    enum State : int32_t
    {
        kCruising = 0,
        kBraking = 4,
        kStoppedBehind = 5,
    };
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, model);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(float, cruiseSpeed) = 6.0f;
    VANTIX_FIELD(float, brakeSpeed) = 2.0f;
    VANTIX_FIELD(float, stopSpeed) = 0.0f;
    VANTIX_FIELD(float, steeringFactor) = 1.0f;
    VANTIX_FIELD(float, arrivalRadius) = 1.0f;
    VANTIX_FIELD(float, waypointRadius) = 1.0f;
    VANTIX_FIELD(float, turnRate) = 5.0f;
    VANTIX_FIELD(float, speedOffsetLimit) = 8.0f;
    VANTIX_FIELD(float, speedOffsetStep) = 1.0f;

    VANTIX_FIELD(ListRef<Ref<QueuedDestination>>, queue, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<QueuedDestination>, current, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Vector3>, path, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, pointIndex, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(float, dwellTimer, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, arrived, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(int32_t, state, Vantix::kFieldNotSerialized) = kCruising;
    VANTIX_FIELD(float, brakeTimer, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, stopTimer, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, blocker, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, currentSpeed, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, targetSpeed, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, speedOffset, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(ZavelEngine::Vector3, heading, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, lastHeading, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, lastYaw, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, yawRate, Vantix::kFieldNotSerialized) = 0.0f;

    static constexpr const char* kSteeringParameter = "Steer";

    TrafficDriver();
    void Start();
    void Update();
    // One frame of `dt` seconds with the speed walk's draw in [0, 1).
    void Step(float dt, float draw);

    // The visible car body (the crash and vanish effects act on it).
    Ref<ZavelEngine::GameObject> GetModel() const { return model; }
    void SetDestination(Ref<QueuedDestination> destination);
    void NextDestination();
    void ScaleSpeeds(float factor);
    ZavelEngine::Vector3 SafePosition();
    // One movement step; the flattened heading (zero without a destination).
    ZavelEngine::Vector3 Move(float dt);
    void Steer(ZavelEngine::Vector3 newHeading);
    // The yaw change brought into [-180, 180] by one turn of 360 at most.
    static float WrapYaw(float change);

    VANTIX_OVERRIDE(ZavelEngine::Vector3, GetVehiclePosition, ()) { return SafePosition(); }
    VANTIX_OVERRIDE(bool, HasDestination, ()) { return current.Get() != nullptr; }
    VANTIX_OVERRIDE(ZavelEngine::Vector3, GetDestinationPosition, ()) { return current->GetPosition(); }
    VANTIX_OVERRIDE(void, Enqueue, (Ref<QueuedDestination> destination)) { queue->Add(destination); }
    VANTIX_OVERRIDE(bool, IsFree, ());
    VANTIX_OVERRIDE(bool, HasTargetDestination, ()) { return current.Get() != nullptr && current->HasTarget(); }
    VANTIX_OVERRIDE(bool, HasComponentAnchoredDestination, ()) { return current.Get() != nullptr && current->IsComponentAnchored(); }
    VANTIX_OVERRIDE(void, Brake, ());
    VANTIX_OVERRIDE(float, GetSpeedOffset, ()) { return speedOffset; }
    VANTIX_OVERRIDE(void, CapSpeedOffset, (float value)) { speedOffset = std::min(speedOffset, value); }
    VANTIX_OVERRIDE(void, StopBehind, (Ref<ZavelEngine::GameObject> other));
    VANTIX_OVERRIDE(bool, IsStopped, ()) { return state == kStoppedBehind; }
    VANTIX_OVERRIDE(Ref<ZavelEngine::GameObject>, GetBlocker, ()) { return state == kStoppedBehind ? blocker : nullptr; }
};
} // namespace Game
