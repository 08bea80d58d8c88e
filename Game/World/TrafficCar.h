// The physical side of a traffic car: a lane sensor that slows or stops its driver behind the
// cars in front, and the crash when a taxi hits it fast enough: the car is handed to the physics,
// the cab is paid a crash reward, the street reacts, and the car vanishes after a while.
#pragma once

#include "Game/World/WorldConstants.h"

#include "Game/Economy/GameServices.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"

namespace ZavelEngine
{
struct Animator;
struct Collider;
struct Collision;
struct GameObject;
struct Rigidbody;
struct RuntimeAnimatorController;
} // namespace ZavelEngine

namespace Game
{
struct TaxiCab;
struct TrafficDriver;
struct WorldDirector;

struct TrafficCar : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TrafficCar);
    enum Outcome : int32_t
    {
        kPlain = 0,        // the first crash reward
        kDistrictShow = 1, // the second, and the district's prefab is shown
        kLaunch = 2,       // the third, and the car flies to the screen
    };
    VANTIX_FIELD(Ref<TrafficDriver>, driver);
    VANTIX_FIELD(Ref<ZavelEngine::Collider>, crashCollider);
    VANTIX_FIELD(Ref<ZavelEngine::Rigidbody>, body);
    VANTIX_FIELD(Ref<ZavelEngine::RuntimeAnimatorController>, vanishController);
    VANTIX_FIELD(float, crashSpeed) = 2.0f;
    VANTIX_FIELD(float, upwardImpulse) = 2.0f;
    VANTIX_FIELD(ZavelEngine::Vector3, torqueRange);
    VANTIX_FIELD(float, explosionForce) = 200.0f;
    VANTIX_FIELD(float, explosionRadius) = 5.0f;
    VANTIX_FIELD(float, sinkForce) = 5.0f;
    VANTIX_FIELD(float, lifetime) = 3.0f;
    VANTIX_FIELD(float, launchHeightFactor) = 1.0f;
    VANTIX_FIELD(bool, ignoreBlockerHits) = false;

    VANTIX_FIELD(bool, crashed, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, destroyScheduled, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Ref<ZavelEngine::CodeBehaviour>, spawner, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<WorldDirector>, director, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, tracked, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, rewardMultiplier, Vantix::kFieldNotSerialized) = 1.0f;
    VANTIX_FIELD(BigInt, crashReward, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, roundActiveAtCrash, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, vanishAnimator, Vantix::kFieldNotSerialized);

    static constexpr const char* kTrafficTag = WorldTags::kTraffic;
    static constexpr const char* kTaxiTag = WorldTags::kCab;
    static constexpr const char* kBlockerTag = "Blocker";
    static constexpr const char* kSpawnerMessage = "OnCarDestroyed";
    static constexpr const char* kMakeSolidMethod = "MakeSolid";
    static constexpr const char* kVanishMethod = "PlayVanish";
    static constexpr const char* kVanishTrigger = "Vanish";
    static constexpr float kLaneHalfWidth = 3.5f;

    TrafficCar();
    void Start();
    void Update() { SenseLane(); }
    void OnTriggerEnter(Ref<ZavelEngine::Collider> other);
    void OnTriggerExit(Ref<ZavelEngine::Collider> other);
    void OnCollisionEnter(Ref<ZavelEngine::Collision> collision);

    void Track(Ref<ZavelEngine::GameObject> car);
    void Untrack(Ref<ZavelEngine::GameObject> car);
    // Slows or stops the driver behind the tracked cars in its lane ahead.
    void SenseLane();
    // A hit by a taxi whose rigidbody moves faster than the crash speed; the cab is paid. False
    // when too slow or already crashed (nothing is drawn then).
    bool CrashByTaxi(Ref<ZavelEngine::Rigidbody> taxiBody, Ref<TaxiCab> cab);
    // A taxi that ran into the car's solid body (no reward on this path), or a blocker hit.
    bool CrashByCollision(Ref<ZavelEngine::GameObject> other);
    void HitBlocker();
    // Thrown towards the middle of the screen: the flat offset halved as a velocity change and a
    // lift that brings it back down at the point.
    void LaunchToScreen();
    void MakeSolid();
    void PlayVanish();
    void ScheduleDestroy();
    void SetRewardMultiplier(float value) { rewardMultiplier = value; }
    void SetSpawner(Ref<ZavelEngine::CodeBehaviour> s) { spawner = s; }
    Ref<TrafficDriver> GetDriver() const { return driver; }
    // What the crash paid, and whether a round was on when it happened (read by the crash show).
    BigInt GetCrashReward() const { return crashReward; }
    bool WasRoundActiveAtCrash() const { return roundActiveAtCrash; }
    bool GetIgnoreBlockerHits() const { return ignoreBlockerHits; }
    void SetIgnoreBlockerHits(bool v) { ignoreBlockerHits = v; }

    // What a crash gives: launching only where more than one district is owned.
    static Outcome ChooseOutcome(int32_t ownedDistricts, float r1, float r2, float launchChance, float showChance);
    // The outcome from the engine's generator: the launch draw only where a launch may happen,
    // then the district show's (a crash makes them after the torque's).
    static Outcome DrawOutcome(int32_t ownedDistricts, float launchChance, float showChance);
    // The current location's crash reward of an outcome.
    static BigInt RewardFor(Outcome outcome);
    // A crash needs a speed strictly above the crash speed.
    static bool FastEnough(float speed, float crashSpeed) { return speed > crashSpeed; }
};
} // namespace Game
