// Drives one taxi through the city. It keeps a queue of destinations; for each it plans a corner
// path on the navigation mesh, pushes the taxi's rigidbody along it with forces, raises the
// destination's approach callbacks on arrival, waits, raises its departure callbacks and takes
// the next. An empty queue sends the taxi to a random spawn point. A stuck check re-plans and in
// the end puts the taxi back home. Tuning comes from the driving table, read at every use.
#pragma once

#include <limits>

#include "Game/World/VehicleController.h"
#include "Platform/Vantix/VantixEnum.h"

namespace ZavelEngine
{
struct Animator;
struct Behaviour;
struct GameObject;
struct NavMeshPath;
struct Rigidbody;
} // namespace ZavelEngine

namespace Game
{
struct Earnable;
struct Passage;
struct PassengerPin;
struct SpawnPointSet;
struct TaxiCab;
struct TaxiJump;
struct WorldDirector;

enum class TripState : int32_t
{
    Normal = 0,
    Boost = 1,
    Slow = 2,
    Trip = 3,
};

struct TaxiController : VehicleController
{
    VANTIX_OBJECT(TaxiController);
    // Settings (scene data).
    VANTIX_FIELD(int32_t, stuckLimit) = 5;
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, bodyObject);
    VANTIX_FIELD(Ref<ZavelEngine::Rigidbody>, body);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, effectObject);
    VANTIX_FIELD(Ref<ZavelEngine::Behaviour>, landingDisabled);

    // Run-time state.
    VANTIX_FIELD(int32_t, stuckCount, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Vector3>, corners, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, cornerIndex, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, landingIndex, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(Ref<TaxiJump>, currentJump, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, firstLegCornerCount, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(float, routeStartTime, Vantix::kFieldNotSerialized) = -std::numeric_limits<float>::infinity();
    VANTIX_FIELD(float, routeLockSeconds, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, hasSavedVelocity, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(ZavelEngine::Vector3, savedVelocity, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<Ref<QueuedDestination>>, queue, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<QueuedDestination>, current, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<QueuedDestination>, pending, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<SpawnPointSet>, spawnPoints, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, waitTimer, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, arrived, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Ref<TaxiCab>, cab, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, smoothedYawChange, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, lastYaw, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, previousSmoothed, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, gripFactor, Vantix::kFieldNotSerialized) = 1.0f;
    VANTIX_FIELD(float, gripTimer, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, extraDrag, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, extraDragTimer, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, boostTimer, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, speedCap, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, driveForce, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, slowTimer, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, progressTime, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(ZavelEngine::Vector3, lastPosition, Vantix::kFieldNotSerialized);
    // Where the taxi stood when it last made progress: the stuck check measures from here, so a
    // taxi driving a long leg is not taken for stuck.
    VANTIX_FIELD(ZavelEngine::Vector3, progressPosition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, retryTime, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(int32_t, tripState, Vantix::kFieldNotSerialized) = 0; // TripState
    VANTIX_FIELD(bool, brakeFired, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(int32_t, areaMask, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(Ref<WorldDirector>, director, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, homePosition, Vantix::kFieldNotSerialized);
    // The open passage the current route drives through (reserved while held).
    VANTIX_FIELD(Ref<Passage>, heldPassage, Vantix::kFieldNotSerialized);

    // Animator parameter names (the taxi's animator controller uses these).
    static constexpr const char* kDepart = "Depart";
    static constexpr const char* kCheer = "Cheer";
    static constexpr const char* kLean = "Lean";
    static constexpr const char* kBrake = "Brake";
    static constexpr const char* kLand = "Land";
    static constexpr const char* kJumpValueB = "JumpB";
    static constexpr const char* kJumpValueA = "JumpA";
    // The flow variable naming the navigation area the taxis keep to.
    static constexpr const char* kAreaVariable = "taxiNavArea";

    TaxiController();
    void Awake();
    void Start();
    void Update();

    // VehicleController.
    VANTIX_OVERRIDE(ZavelEngine::Vector3, GetVehiclePosition, ()) { return GetPositionOrZero(); }
    VANTIX_OVERRIDE(bool, HasDestination, ()) { return current.Get() != nullptr; }
    VANTIX_OVERRIDE(ZavelEngine::Vector3, GetDestinationPosition, ()) { return current->GetPosition(); }
    VANTIX_OVERRIDE(void, Enqueue, (Ref<QueuedDestination> destination)) { queue->Add(destination); }
    VANTIX_OVERRIDE(bool, IsFree, ());
    VANTIX_OVERRIDE(bool, HasTargetDestination, ()) { return current.Get() != nullptr && current->HasTarget(); }
    VANTIX_OVERRIDE(bool, HasComponentAnchoredDestination, ()) { return current.Get() != nullptr && current->IsComponentAnchored(); }
    VANTIX_OVERRIDE(void, Brake, ()) {}
    VANTIX_OVERRIDE(float, GetSpeedOffset, ()) { return 0.0f; }
    VANTIX_OVERRIDE(void, CapSpeedOffset, (float)) {}
    VANTIX_OVERRIDE(void, StopBehind, (Ref<ZavelEngine::GameObject>)) {}
    VANTIX_OVERRIDE(bool, IsStopped, ()) { return false; }
    VANTIX_OVERRIDE(Ref<ZavelEngine::GameObject>, GetBlocker, ()) { return nullptr; }

    // The taxi's position; zero when its transform is gone (logged with a stack trace in the
    // development environments).
    ZavelEngine::Vector3 GetPositionOrZero();

    // Planning and the queue.
    bool StartDestination(Ref<QueuedDestination> destination, bool resetStuck);
    void AdvanceQueue();
    // Weaves an available jump into a freshly planned path: a plannable one for an anchored trip,
    // else one whose segment the path crosses. False when none fits (the corners stay).
    bool InsertJump(Ref<ZavelEngine::NavMeshPath> path, Ref<QueuedDestination> destination, bool anchored);
    Ref<TaxiJump> GetCurrentJump() const { return currentJump; }
    int32_t GetLandingIndex() const { return landingIndex; }
    int32_t GetCornerIndex() const { return cornerIndex; }
    // Leg one to the pin (anchored at its parent), leg two to its chosen destination.
    void GiveRideRoute(Ref<PassengerPin> pin, Ref<DestinationCallback> legOneApproach, Ref<DestinationCallback> legOneDeparture,
                       Ref<DestinationCallback> legTwoApproach, Ref<DestinationCallback> legTwoDeparture);
    void RemovePinDestinations(Ref<PassengerPin> pin);
    void RemoveCurrentPin();
    void ClearRoute();
    // Drives the route an earnable hands out (a cab sent to it); with `allowTeleport` a visit
    // point's route starts at that point and the taxi is moved there.
    void FollowEventRoute(Ref<Earnable> event, bool allowTeleport);
    Ref<Passage> GetHeldPassage() const { return heldPassage; }

    // Trip states and effects.
    bool IsBoosted() const { return tripState == static_cast<int32_t>(TripState::Boost); }
    void StartBoost(float seconds);
    void SetSlowState(float seconds);
    void SlowDown();
    void SetGrip(float factor, float seconds);
    void SetExtraDrag(float drag, float seconds);
    void Teleport(ZavelEngine::Vector3 position);
    bool SnapToNavMesh();
    void ResetModelHeight();

    void SetSpawnPoints(Ref<SpawnPointSet> set) { spawnPoints = set; }
    Ref<TaxiCab> GetCab();
    void SetCab(Ref<TaxiCab> c) { cab = c; }
    Ref<ZavelEngine::GameObject> GetBodyObject() const { return bodyObject; }
    Vantix::ArrayRef<ZavelEngine::Vector3> GetCorners() const { return corners; }
    void SetCorners(Vantix::ArrayRef<ZavelEngine::Vector3> list);
    bool HasPendingDestination() const { return pending.Get() != nullptr; }
    Ref<QueuedDestination> GetCurrentDestination() const { return current; }
    Ref<QueuedDestination> GetPendingDestination() const { return pending; }
    int32_t GetQueueCount() const { return queue->Count(); }
    bool IsInLandingPhase() const { return landingIndex != -1 && (cornerIndex == landingIndex + 1 || cornerIndex == landingIndex + 2); }
    TripState GetTripState() const { return static_cast<TripState>(tripState); }
    bool IsArrived() const { return arrived; }

    // The steps of a frame, in order.
    void UpdateTrip(float dt, float now);
    void UpdateArrival(float dt);
    void ApplyDriveForces(float dt);
    // With the corner within reach (`d`, ground distance) the cab heads for the next one; past a
    // passage's far end it forgets the passage.
    void PassCorner(float d);
    void Steer(float dt);
    void FaceTravelDirection();
    void CheckStuck(float now);
    float ComputeTurnDrag(float d);

    // The lean parameter of a smoothed yaw change at a speed (0 unless driving forward above
    // the minimum speed); stays inside (-2, 2).
    static float LeanValue(float smoothed, float speed, bool forward, float groundSpeed);
    // The drag at a corner: `angle` between the approach and the next leg (negative at the last).
    static float TurnDrag(float angle, float distance, bool lastCorner);

private:
    // A navigation path from a point to a point with the taxi's area mask; null when it fails.
    Ref<ZavelEngine::NavMeshPath> PlanPath(ZavelEngine::Vector3 from, ZavelEngine::Vector3 to);
    void TriggerAnimator(const char* name);
    void SetAnimatorFloat(const char* name, float value);
    void ApplySpeeds(float dt);
    // The landing corner of a jump was reached.
    void Land();
    // The wait at the current destination: a random one, or the target wait for a target.
    void DrawWaitTimer();
};
} // namespace Game

VANTIX_ENUM(Game::TripState, "Assembly-CSharp.dll", "Game", "TripState", Normal, Boost, Slow, Trip);
