// Wind zones pushing particles through the external-forces module.
#include <gtest/gtest.h>

#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Graphics/WindZoneComponent.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Particles/Tests/ParticleTestSupport.h"

namespace
{
class ParticleWindTest : public ParticleTest
{
protected:
    // A world-space system with one still particle at p, pushed only by wind.
    ParticleSystem* MakeWindy(const Vector3f& p, float multiplier)
    {
        ParticleSystem* ps = MakeSystem("Leaves");
        ps->GetSettings().moveWithTransform = false;
        ps->GetShapeModule().enabled = false;
        ps->GetEmissionModule().rate.SetScalar(0.0f);
        ps->GetExternalForcesModule().enabled = true;
        ps->GetExternalForcesModule().multiplier = multiplier;
        EmitParams e;
        e.particle.position = p;
        e.particle.startLifetime = e.particle.lifetime = 10.0f;
        e.particle.size = 0.0f;
        e.positionSet = e.velocitySet = e.startLifetimeSet = e.startSizeSet = true;
        ps->Emit(e, 1);
        return ps;
    }
};
} // namespace

TEST_F(ParticleWindTest, ZonesPushByModeStrengthAndReach)
{
    struct Case
    {
        const char* name;
        int mode;
        Vector3f zonePosition;
        float radius, main, multiplier;
        Vector3f velocityAfterOneSecond;
    };
    // The particle sits at the origin; the zone pulses not at all.
    const Case cases[] = {
        {"directional along +x", WindZone::kDirectional, Vector3f(50, 0, 0), 20.0f, 2.0f, 0.5f, Vector3f(1, 0, 0)},
        {"spherical, half the radius away", WindZone::kSpherical, Vector3f(0, 5, 0), 10.0f, 1.0f, 1.0f, Vector3f(0, 0.75f, 0)},
        {"spherical, out of reach", WindZone::kSpherical, Vector3f(0, 12, 0), 10.0f, 1.0f, 1.0f, Vector3f(0, 0, 0)},
        {"spherical of radius 0", WindZone::kSpherical, Vector3f(0, 0, 0), 0.0f, 1.0f, 1.0f, Vector3f(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* go = MakeGameObject("Wind");
        auto* zone = static_cast<WindZoneComponent*>(Make(WindZoneComponent::kClassID));
        zone->GetZone().mode = c.mode;
        zone->GetZone().radius = c.radius;
        zone->GetZone().windMain = c.main;
        zone->GetZone().windPulseMagnitude = 0.0f;
        go->AttachComponent(*zone);
        // The zone blows along its transform's z axis: turned to face +x.
        go->GetTransformPtr()->SetPositionAndRotation(c.zonePosition, AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f));
        zone->PostLoadActivate(3);
        ASSERT_TRUE(zone->IsListed());
        EXPECT_NEAR(zone->GetZone().position.y, c.zonePosition.y, 1e-5f) << "follows its transform";

        ParticleSystem* ps = MakeWindy(Vector3f(0, 0, 0), c.multiplier);
        ps->Simulate(false, 0.02f);
        const Vector3f v = ps->GetParticleBuffer().velocity[0] * 50.0f; // per second
        EXPECT_NEAR(v.x, c.velocityAfterOneSecond.x, 2e-3f);
        EXPECT_NEAR(v.y, c.velocityAfterOneSecond.y, 2e-3f);
        EXPECT_NEAR(v.z, c.velocityAfterOneSecond.z, 2e-3f);
        ps->Clear();
        zone->Deactivate(0);
        EXPECT_TRUE(GetWindZones().empty());
    }
}

// A zone's pulse follows the time since the scene was loaded: right after a load it is at the
// peak of its three waves, however long the game has run before.
TEST_F(ParticleWindTest, PulsesFollowTheTimeSinceTheSceneLoaded)
{
    if (ClassRegistry::FindClass(TimeManager::kClassID) == nullptr)
    {
        ClassRegistry::QueueRegistration(TimeManager::kClassID, &TimeManager::RegisterClass, nullptr, nullptr, nullptr);
        ClassRegistry::RegisterAllQueued();
    }
    auto* time = static_cast<TimeManager*>(Make(TimeManager::kClassID));
    time->SetDefaultValues();
    GetManagerRegistry().Set(kTimeManagerSlot, time);
    time->Update();
    time->Update(); // the game clock now stands at 0.02 s
    ASSERT_GT(time->GetCurTime(), 0.0);
    time->DidFinishLoadingLevel();

    GameObject* go = MakeGameObject("Wind");
    auto* zone = static_cast<WindZoneComponent*>(Make(WindZoneComponent::kClassID));
    zone->GetZone().mode = WindZone::kDirectional;
    zone->GetZone().windMain = 1.0f;
    zone->GetZone().windPulseMagnitude = 1.0f;
    // At 0.02 s of game time the waves would be at cos(pi), cos(0.375 pi), cos(0.05 pi).
    zone->GetZone().windPulseFrequency = 50.0f;
    go->AttachComponent(*zone);
    go->GetTransformPtr()->SetPositionAndRotation(Vector3f(50, 0, 0), AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f));
    zone->PostLoadActivate(3);

    ParticleSystem* ps = MakeWindy(Vector3f(0, 0, 0), 1.0f);
    ps->Simulate(false, 0.02f);
    GetManagerRegistry().Set(kTimeManagerSlot, nullptr);
    EXPECT_NEAR(ps->GetParticleBuffer().velocity[0].x * 50.0f, 1.0f + 3.0f * 0.333f, 2e-3f);
    ps->Clear();
    zone->Deactivate(0);
}
