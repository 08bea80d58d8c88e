/*
 * Keeps the project's 2D physics tuning and hands it to Box2D by two routes: global b2_ variables
 * that ApplySolverSettings writes, and the world's gravity that PostLoadActivate sets. Class
 * start-up creates the physics module, then the world, and hooks a world reset to unloads; class
 * clean-up undoes this in reverse. Constructing the object or resetting it to defaults already
 * pushes the default tuning to those globals. The layer matrix stays here and is read and changed
 * bit by bit.
 */
#include "Runtime/Physics2D/Physics2DSettings.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Serialization/SafeReadTransfer.h"

ZAVEL_IMPLEMENT_CLASS(Physics2DSettings)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Physics2DSettings)

namespace
{
const float kDegToRad = 0.017453292f;
// A plain std::clamp would let NaN through, since each comparison with it is false; here NaN
// becomes the lower bound.
float Clamp(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }
}

Physics2DSettings* GetPhysics2DSettings()
{
    Object* o = GetManagerRegistry().Get(16);
    // The class ID is checked before the cast, so an empty slot or an object of another class
    // gives null.
    return o && o->GetDynamicClassID() == Physics2DSettings::kClassID ? static_cast<Physics2DSettings*>(o) : nullptr;
}

Physics2DSettings::Physics2DSettings(MemLabelId label) : GlobalGameManager(label), m_LayerCollisionMatrix(label) { SetDefaultValues(); }

Physics2DSettings::~Physics2DSettings() = default;

void Physics2DSettings::InitializeClass()
{
    RegisterRenamedField("Physics2DSettings", "m_DeleteStopsCallbacks", "m_ChangeStopsCallbacks");
    CreatePhysics2DModule();
    CreatePhysics2DWorld();
    // An unload that leaves nothing in the world gets a fresh one (a new world restarts its ids).
    CallbackArray& unloaded = GetEngineCallbacks()[kCallbackSingleLoadUnloaded];
    if (!unloaded.ContainsTyped(&ResetWorldIfEmpty))
        unloaded.RegisterTyped(&ResetWorldIfEmpty);
}

void Physics2DSettings::CleanupClass()
{
    // Unhooked first, so an unload callback cannot reach a world that is already destroyed.
    GetEngineCallbacks()[kCallbackSingleLoadUnloaded].UnregisterTyped(&ResetWorldIfEmpty);
    DestroyPhysics2DWorld();
    DestroyPhysics2DModule();
}

void Physics2DSettings::SetDefaultValues()
{
    m_LayerCollisionMatrix.clear();
    m_LayerCollisionMatrix.resize_initialized(32, 0xFFFFFFFFu);
    m_DefaultMaterial = PPtr<PhysicsMaterial2D>();
    m_Gravity = Vector2f(0, -9.81f);
    m_VelocityIterations = 8;
    m_PositionIterations = 3;
    m_VelocityThreshold = 1;
    m_MaxLinearCorrection = 0.2f;
    m_MaxAngularCorrection = 8;
    m_MaxTranslationSpeed = 100;
    m_MaxRotationSpeed = 360;
    m_MinPenetrationForPenalty = 0.01f;
    m_BaumgarteScale = 0.2f;
    m_BaumgarteTimeOfImpactScale = 0.75f;
    m_TimeToSleep = 0.5f;
    m_LinearSleepTolerance = 0.01f;
    m_AngularSleepTolerance = 2;
    m_QueriesHitTriggers = true;
    m_QueriesStartInColliders = true;
    m_ChangeStopsCallbacks = false;
    ApplySolverSettings();
}

void Physics2DSettings::CheckConsistency()
{
    m_VelocityIterations = std::max(m_VelocityIterations, 1);
    m_PositionIterations = std::max(m_PositionIterations, 1);
    for (float* v : {&m_VelocityThreshold, &m_MaxLinearCorrection, &m_MaxAngularCorrection, &m_MaxTranslationSpeed,
                     &m_MaxRotationSpeed, &m_BaumgarteScale, &m_BaumgarteTimeOfImpactScale, &m_TimeToSleep,
                     &m_LinearSleepTolerance, &m_AngularSleepTolerance})
        *v = Clamp(*v, 1e-4f, 1e6f);
    m_MinPenetrationForPenalty = Clamp(m_MinPenetrationForPenalty, 1e-4f, 1.0f);
    // Rows already present keep their bits; missing ones are added with every layer colliding.
    m_LayerCollisionMatrix.resize_initialized(32, 0xFFFFFFFFu);
}

void Physics2DSettings::PostLoadActivate(int mode)
{
    (void)mode;
    if (b2World* world = GetPhysics2DWorld())
    {
        world->SetGravity(b2Vec2(m_Gravity.x, m_Gravity.y));
        // Box2D does not integrate sleeping bodies, so they would ignore the new gravity until
        // something woke them. Bodies with gravity scale 0 are left asleep, as are all when
        // gravity is zero.
        if (m_Gravity.x != 0 || m_Gravity.y != 0)
            for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
                if (b->GetType() == b2_dynamicBody && b->GetGravityScale() != 0)
                    b->SetAwake(true);
    }
    ApplySolverSettings();
}

void Physics2DSettings::ApplySolverSettings() const
{
    b2_polygonRadius = m_MinPenetrationForPenalty;
    b2_velocityThreshold = m_VelocityThreshold;
    b2_maxLinearCorrection = m_MaxLinearCorrection;
    // Angles are kept in degrees and Box2D wants radians: the default 8 becomes about 0.14.
    b2_maxAngularCorrection = m_MaxAngularCorrection * kDegToRad;
    b2_maxTranslation = m_MaxTranslationSpeed;
    b2_maxTranslationSquared = m_MaxTranslationSpeed * m_MaxTranslationSpeed;
    b2_maxRotation = m_MaxRotationSpeed * kDegToRad;
    b2_maxRotationSquared = b2_maxRotation * b2_maxRotation;
    b2_baumgarte = m_BaumgarteScale;
    b2_toiBaumgarte = m_BaumgarteTimeOfImpactScale;
    b2_timeToSleep = m_TimeToSleep;
    b2_linearSleepTolerance = m_LinearSleepTolerance;
    b2_angularSleepTolerance = m_AngularSleepTolerance * kDegToRad;
}

bool Physics2DSettings::GetIgnoreLayerCollision(int layer1, int layer2) const
{
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31 || m_LayerCollisionMatrix.size() < 32)
    {
        ErrorStringMsg("Failed GetIgnoreLayerCollision : layer numbers must be between 0 and %d", 31);
        return false;
    }
    // A set bit means the pair collides, so a clear one means ignore: row 0xFFFFFFFB has bit 2
    // clear and ignores layer 2 only.
    return (m_LayerCollisionMatrix[(size_t)layer1] & (1u << layer2)) == 0;
}

void Physics2DSettings::SetIgnoreLayerCollision(int layer1, int layer2, bool ignore)
{
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31)
        return;
    // Both rows are written so that the answer does not depend on argument order. Ignoring 3 and 5
    // clears bit 5 of row 3 and bit 3 of row 5.
    auto set = [&](int a, int b) {
        if (ignore)
            m_LayerCollisionMatrix[(size_t)a] &= ~(1u << b);
        else
            m_LayerCollisionMatrix[(size_t)a] |= 1u << b;
    };
    set(layer1, layer2);
    set(layer2, layer1);
}
