// Physics2DSettings (19): the project-wide 2D physics settings (gravity, solver iterations and
// tuning values, query flags, the layer collision matrix). Pushes the tuning values into the
// patched Box2D at run time. Lives in manager slot 16.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Physics2D/Collider2D.h"

// The tuning fields are public, but Box2D sees them only when ApplySolverSettings runs, so a
// direct write has no effect on the solver until that call. Transfer handles the fields in one
// fixed order, CheckConsistency brings the tuning values into range, and PostLoadActivate passes
// them and the gravity on.
class Physics2DSettings : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(Physics2DSettings, GlobalGameManager, 19)
public:
    explicit Physics2DSettings(MemLabelId label);
    ~Physics2DSettings() override;

    static void InitializeClass();
    static void CleanupClass();

    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;
    void SetDefaultValues() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    bool GetIgnoreLayerCollision(int layer1, int layer2) const;
    void SetIgnoreLayerCollision(int layer1, int layer2, bool ignore);
    void ApplySolverSettings() const;

    // Row a, bit b is set when layers a and b collide. Must hold 32 rows: SetIgnoreLayerCollision
    // indexes it without checking the size.
    dynamic_array<uint32_t> m_LayerCollisionMatrix; // in the object's own memory label
    PPtr<PhysicsMaterial2D> m_DefaultMaterial;
    Vector2f m_Gravity;
    // CheckConsistency keeps both iteration counts at 1 or more.
    int m_VelocityIterations;
    int m_PositionIterations;
    float m_VelocityThreshold;
    float m_MaxLinearCorrection;
    // In degrees, like m_MaxRotationSpeed and m_AngularSleepTolerance; converted to radians on the
    // way to Box2D.
    float m_MaxAngularCorrection;
    float m_MaxTranslationSpeed;
    float m_MaxRotationSpeed;
    // Becomes Box2D's polygon radius; CheckConsistency limits it to 0.0001 to 1, a tighter upper
    // bound than the other tuning values have.
    float m_MinPenetrationForPenalty;
    float m_BaumgarteScale;
    float m_BaumgarteTimeOfImpactScale;
    float m_TimeToSleep;
    float m_LinearSleepTolerance;
    float m_AngularSleepTolerance;
    bool m_QueriesHitTriggers;
    bool m_QueriesStartInColliders;
    bool m_ChangeStopsCallbacks;
};

// The settings in slot 16, or null.
Physics2DSettings* GetPhysics2DSettings();

template<class TransferFunction> void Physics2DSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Gravity, "m_Gravity", 0x200000);
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
    transfer.Transfer(m_VelocityIterations, "m_VelocityIterations");
    transfer.Transfer(m_PositionIterations, "m_PositionIterations");
    transfer.Transfer(m_VelocityThreshold, "m_VelocityThreshold");
    transfer.Transfer(m_MaxLinearCorrection, "m_MaxLinearCorrection");
    transfer.Transfer(m_MaxAngularCorrection, "m_MaxAngularCorrection");
    transfer.Transfer(m_MaxTranslationSpeed, "m_MaxTranslationSpeed");
    transfer.Transfer(m_MaxRotationSpeed, "m_MaxRotationSpeed");
    transfer.Transfer(m_MinPenetrationForPenalty, "m_MinPenetrationForPenalty");
    transfer.Transfer(m_BaumgarteScale, "m_BaumgarteScale");
    transfer.Transfer(m_BaumgarteTimeOfImpactScale, "m_BaumgarteTimeOfImpactScale");
    transfer.Transfer(m_TimeToSleep, "m_TimeToSleep");
    transfer.Transfer(m_LinearSleepTolerance, "m_LinearSleepTolerance");
    transfer.Transfer(m_AngularSleepTolerance, "m_AngularSleepTolerance");
    bool oldVersion = false;
    // Only transfer types that can report a stored version compile this test; for the others the
    // current names are used. Data of version 1 or older has the two query flags under their
    // m_Raycasts names, while writing uses the new names.
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
        oldVersion = transfer.IsReading() && transfer.StoredVersionAtMost(1);
    transfer.Transfer(m_QueriesHitTriggers, oldVersion ? "m_RaycastsHitTriggers" : "m_QueriesHitTriggers");
    transfer.Transfer(m_QueriesStartInColliders, oldVersion ? "m_RaycastsStartInColliders" : "m_QueriesStartInColliders");
    transfer.Transfer(m_ChangeStopsCallbacks, "m_ChangeStopsCallbacks");
    // Three one-byte flags come before this, so padding is needed to put the matrix back on an
    // aligned offset.
    transfer.Align();
    transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix", 1);
    if (transfer.IsReading())
        m_LayerCollisionMatrix.resize_initialized(32, 0xFFFFFFFFu); // lookups index 32 rows
}
