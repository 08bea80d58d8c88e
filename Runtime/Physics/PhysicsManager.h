// PhysicsManager (55): the global game manager of 3D physics. Holds the serialized settings,
// owns the kit's scene, decides through the filter shader which shape pairs collide, steps the
// simulation once per fixed step, writes rigidbody poses back parent-first, interpolates them
// between fixed steps and turns the kit's buffered reports into contact and trigger messages.
// Main thread only; the kit runs its step on the job system's workers (PhysicsKitCallbacks).
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/PPtr.h"

class Cloth;
class Collider;
class Rigidbody;
class PhysicMaterial;
struct RaycastHit;

// Bits of shape filter word 2.
enum PhysicsBodyBits : uint32_t
{
    kBodyStaticActor = 1,
    kBodyDynamicActor = 2,
    kBodyContinuous = 4,
    kBodyContinuousDynamic = 8,
    kBodyCollisionsOff = 16,
};

// Report bits of filter word 0 (the kit's pair flags shifted left by 8).
enum : uint32_t
{
    kReportStayBits = 0x21C00,
    kReportEnterExitBits = 0x21400,
};

struct InterpolationEntry
{
    Rigidbody* body = nullptr;
    Vector3f position;
    Quaternionf rotation;
    bool teleported = true;
};

struct TriggerEvent
{
    uint32_t status;
    Collider* trigger;
    Collider* other;
};

struct TriggerPair
{
    bool removed = false;
    Collider* trigger = nullptr;
    Collider* other = nullptr;
};
typedef std::pair<PhysicsKit::Shape*, PhysicsKit::Shape*> TriggerPairKey;
typedef std::map<TriggerPairKey, TriggerPair> TriggerPairMap;

struct ContactPointRecord
{
    Collider* collider0;
    Collider* collider1;
    Vector3f point;
    Vector3f normal;
};

// The data of message kind 100004.
struct ContactPairRecord
{
    uint32_t events = 0;
    uint8_t flipped = 0;
    Rigidbody* body0 = nullptr;
    Rigidbody* body1 = nullptr;
    Collider* collider0 = nullptr;
    Collider* collider1 = nullptr;
    Vector3f impulse;
    Vector3f relativeVelocity;
    std::vector<ContactPointRecord> contacts;
};

// One wheel's suspension raycast result, kept by the manager between vehicle updates.
struct WheelQueryResult
{
    PhysicsKit::Shape* shape = nullptr;  // the wheel's shape
    PhysicsKit::Shape* hitShape = nullptr;
    PhysicsKit::RigidActor* hitActor = nullptr;
    uint8_t flags = 0; // 1: the hit shape went away since the query
};

// The layer collision matrix: bit l2 of word l1 set means layers l1 and l2 collide.
struct LayerCollisionMatrix
{
    uint32_t words[32];
};

class PhysicsManager : public GlobalGameManager, public PhysicsKit::SimulationEventCallback
{
    ZAVEL_DECLARE_OBJECT_CLASS(PhysicsManager, GlobalGameManager, 55)
public:
    explicit PhysicsManager(MemLabelId label);
    ~PhysicsManager() override;

    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void SetDefaultValues() override;
    static void InitializeClass();
    static void CleanupClass();

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // Settings.
    const Vector3f& GetGravity() const { return m_Gravity; }
    void SetGravity(const Vector3f& g);
    float GetBounceThreshold() const { return m_BounceThreshold; }
    float GetSleepThreshold() const { return m_SleepThreshold; }
    float GetDefaultContactOffset() const { return m_DefaultContactOffset; }
    void SetDefaultContactOffset(float value);
    int GetSolverIterationCount() const { return m_SolverIterationCount; }
    void SetSolverIterationCount(int count);
    bool GetQueriesHitTriggers() const { return m_QueriesHitTriggers; }
    void SetQueriesHitTriggers(bool on) { m_QueriesHitTriggers = on; }
    bool GetEnableAdaptiveForce() const { return m_EnableAdaptiveForce; }
    void SetEnableAdaptiveForce(bool on) { m_EnableAdaptiveForce = on; }
    PPtr<PhysicMaterial> GetDefaultMaterialReference() const { return m_DefaultMaterial; }
    void SetDefaultMaterialReference(PPtr<PhysicMaterial> m);
    void ApplyDefaultMaterial();

    // Layers.
    bool GetIgnoreCollision(int layer1, int layer2) const;
    void IgnoreCollision(int layer1, int layer2, bool ignore);
    const std::vector<uint32_t>& GetLayerCollisionMatrixWords() const { return m_LayerCollisionMatrix; }
    static bool ShouldIgnorePair(const PhysicsKit::FilterData& f0, const PhysicsKit::FilterData& f1);

    // The fixed step and its neighbours (player-loop hooks A, B, D and E).
    void FixedUpdate();
    void Interpolate();
    void ResetInterpolatedTransforms();
    void UpdateCloth();
    // The scene cloths simulate in, created on first request (gravity m_Gravity).
    PhysicsKit::Scene* GetClothScene();
    // Wheel suspension query results; a shape that goes away is cleared out of them.
    std::vector<WheelQueryResult>& GetWheelQueryResults() { return m_WheelQueryResults; }
    void ClearWheelQueryResultsOf(PhysicsKit::Shape* shape);
    // Cloths with a kit cloth: read back after each cloth step.
    void AddCloth(Cloth* cloth);
    void RemoveCloth(Cloth* cloth);
    double GetSimulatedTime() const { return m_SimulatedTime; }

    void SetRigidbodyDepth(int depth, Rigidbody* body);
    void RemoveFromDepthBuckets(Rigidbody* body);
    bool GetColliderTransformMessages() const { return m_ColliderTransformMessages; }
    void SetColliderTransformMessages(bool on) { m_ColliderTransformMessages = on; }
    bool GetRigidbodyTransformMessages() const { return m_RigidbodyTransformMessages; }

    InterpolationEntry* AddInterpolation(Rigidbody* body);
    void RemoveInterpolation(InterpolationEntry* entry);

    // Colliders report creation problems here; they are logged at the next fixed step.
    void AddPendingColliderError(const char* message, Collider* collider);
    // A collider that builds its shape, or gives it up, before the step has nothing to report.
    void RemovePendingColliderError(Collider* collider);

    // Trigger pairs (contacts and triggers).
    void RemoveColliderTriggerPairs(Collider* collider);
    void RemoveRigidbodyTriggerPairs(Rigidbody* body);
    void PromoteColliderTriggerPairs(Collider* collider);
    void PromoteRigidbodyTriggerPairs(Rigidbody* body);
    const TriggerPairMap& GetStayPairs() const { return m_StayPairs; }
    const TriggerPairMap& GetPlainPairs() const { return m_PlainPairs; }
    void ProcessTriggerEvents();
    void ProcessTriggerStay();
    void ProcessContacts();
    void ProcessJointBreaks();
    void EraseRemovedTriggerPairs();
    void ClearTriggerPairs();

    // Kit callbacks (buffer only; processed after the write-back).
    void OnConstraintBreak(PhysicsKit::Constraint** constraints, uint32_t count) override;
    void OnWake(PhysicsKit::Actor**, uint32_t) override {}
    void OnSleep(PhysicsKit::Actor**, uint32_t) override {}
    void OnContact(const PhysicsKit::ContactPairHeader& header, const PhysicsKit::ContactPair* pairs, uint32_t count) override;
    void OnTrigger(PhysicsKit::TriggerPair* pairs, uint32_t count) override;

    // Queries keep their own result array per call (see PhysicsQuery).
    void ResetForSceneUnload();

private:
    // Every setting at its default, as a new manager starts.
    void SetConstructionDefaults();
    void ReportPendingColliderErrors();
    void MarkForRemoval(TriggerPairMap& map, std::vector<TriggerPairKey>& removals, const TriggerPairKey& key);
    template<class Pred> void MarkAllForRemoval(Pred pred);
    template<class Pred> void PromotePairs(Pred pred);

    // Serialized, in file order.
    Vector3f m_Gravity;
    PPtr<PhysicMaterial> m_DefaultMaterial;
    float m_BounceThreshold;
    float m_SleepThreshold;
    float m_DefaultContactOffset;
    int m_SolverIterationCount;
    bool m_QueriesHitTriggers;
    bool m_EnableAdaptiveForce;
    std::vector<uint32_t> m_LayerCollisionMatrix;

    bool m_ColliderTransformMessages = true;
    bool m_RigidbodyTransformMessages = true;
    std::vector<TriggerEvent> m_TriggerEvents;
    std::vector<ContactPairRecord> m_Contacts;
    std::vector<int> m_BrokenJoints;
    TriggerPairMap m_StayPairs, m_PlainPairs;
    std::vector<TriggerPairKey> m_StayRemovals, m_PlainRemovals;
    std::vector<InterpolationEntry*> m_Interpolation;
    std::vector<Rigidbody*> m_DepthBuckets[64];
    std::vector<Rigidbody*> m_WriteBackScratch; // the write-back's copy of a bucket, kept between steps
    std::vector<std::pair<const char*, InstanceID>> m_PendingColliderErrors;
    float m_ClothAverage = 0;
    std::vector<Cloth*> m_Cloths;
    std::vector<WheelQueryResult> m_WheelQueryResults;
    double m_SimulatedTime = 0;
    bool m_RigidbodyRegistered = false;
};

// The manager in slot 9, or null.
PhysicsManager* GetPhysicsManagerPtr();

// The kit objects of the module (null when the kit could not start).
PhysicsKit::Physics* GetPhysicsKit();
PhysicsKit::Scene* GetPhysicsScene();
PhysicsKit::Material* GetKitDefaultMaterial();

// Module start-up and shutdown (class-init and clean-up of class 55).
void InitializePhysics();
void CleanupPhysics();
// Runs after every scene unload: re-creates an empty scene so new settings take effect.
void RecreateSceneAfterUnload();
// The filter shader the scene uses.
uint32_t PhysicsFilterShader(uint32_t attributes0, const PhysicsKit::FilterData& filter0, uint32_t attributes1,
                             const PhysicsKit::FilterData& filter1, uint32_t& pairFlags);
// Tests replace the kit (a scripted fake) before InitializePhysics; null gives Bullet.
typedef PhysicsKit::Physics* (*PhysicsKitFactory)(PhysicsKit::AllocatorCallback*, PhysicsKit::ErrorCallback*);
void SetPhysicsKitFactory(PhysicsKitFactory factory);

template<class TransferFunction> void PhysicsManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Gravity, "m_Gravity");
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
    transfer.Transfer(m_BounceThreshold, "m_BounceThreshold");
    float sleep = m_SleepThreshold;
    transfer.Transfer(sleep, "m_SleepThreshold");
    float offset = m_DefaultContactOffset;
    transfer.Transfer(offset, "m_DefaultContactOffset");
    int iterations = m_SolverIterationCount;
    transfer.Transfer(iterations, "m_SolverIterationCount");
    transfer.Transfer(m_QueriesHitTriggers, "m_QueriesHitTriggers");
    transfer.Transfer(m_EnableAdaptiveForce, "m_EnableAdaptiveForce");
    transfer.Align();
    transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix");
    if (transfer.IsReading())
    {
        if (GetPhysicsKit())
        {
            m_SleepThreshold = sleep;
            SetSolverIterationCount(iterations);
        }
        SetDefaultContactOffset(offset);
        // Lookups index 32 words: a stored matrix of another length is padded with "collide"
        // words or cut, so a short file cannot make them read past the end.
        m_LayerCollisionMatrix.resize(32, 0xFFFFFFFFu);
    }
}
