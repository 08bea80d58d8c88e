// Particles that hit a physics collider: the scripts on the particle system and on the collider
// each hear "OnParticleCollision" once per collider and simulation, naming the other side.
#include "Managed/ZavelEngine/Tests/PhysicsTestSupport.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Physics/PrimitiveColliders.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace Spray
{
// One listener type serves both sides. It counts the messages and keeps the last object named, so
// the test can check how often each side was told and about whom.
struct Listener : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Listener);
    VANTIX_FIELD(int32_t, heard) = 0;
    VANTIX_FIELD(Ref<ZE::GameObject>, other);

    void OnParticleCollision(Ref<ZE::GameObject> go)
    {
        ++heard;
        other = go;
    }
};
} // namespace Spray

VANTIX_DEFINE(Spray::Listener, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Spray", "Listener", kTypePublic)
{
    // The handler is listed in the class's metadata, where a message sent by name can find it.
    VANTIX_METHOD(OnParticleCollision);
}

class ParticleCollisionScriptTests : public PhysicsApiFixture
{
protected:
    void SetUp() override
    {
        PhysicsApiFixture::SetUp();
        RegisterManagedClass<Spray::Listener>();
    }
};

TEST_F(ParticleCollisionScriptTests, BothSidesHearOnePairOfMessagesPerCollider)
{
    // The box is 1 high and centred at -0.5, so its top face lies at y = 0.
    Zavel::GameObject* ground = MakeBody("Ground", 0, -0.5f, 0);
    AddNative<BoxCollider>(ground)->SetSize(Vector3f(10, 1, 10));
    Ref<Spray::Listener> groundScript = Add<Spray::Listener>(ground);

    Zavel::GameObject* hose = MakeBody("Hose", 0, 2, 0);
    auto* ps = AddNative<ParticleSystem>(hose);
    ps->ResetWithOwner();
    ps->GetSettings().moveWithTransform = false;
    // The system must emit nothing of its own: no play on awake, no shape and a rate of zero leave
    // exactly the ten drops emitted below.
    ps->GetSettings().playOnAwake = false;
    ps->GetShapeModule().enabled = false;
    ps->GetEmissionModule().rate.SetScalar(0.0f);
    CollisionModule& col = ps->GetCollisionModule();
    col.enabled = true;
    col.type = 1; // the physics world
    col.collisionMessages = true;
    col.CheckConsistency();
    Ref<Spray::Listener> hoseScript = Add<Spray::Listener>(hose);
    Step();

    // Ten drops falling onto the ground's top face in one step.
    EmitParams drop;
    // At 5 units a second a drop covers 0.1 in the 0.02 s simulated. Starting at 0.05 it would end
    // at -0.05, so every drop crosses the top face within this one simulation.
    drop.particle.position = Vector3f(0, 0.05f, 0);
    drop.particle.velocity = Vector3f(0, -5, 0);
    drop.particle.startLifetime = drop.particle.lifetime = 5.0f;
    drop.particle.size = 0.0f;
    drop.positionSet = drop.velocitySet = drop.startLifetimeSet = drop.startSizeSet = true;
    ps->Emit(drop, 10);
    ps->Simulate(false, 0.02f);

    ASSERT_EQ(ps->GetParticleCount(), 10u);
    for (size_t i = 0; i < 10; ++i)
    {
        EXPECT_GT(ps->GetParticleBuffer().velocity[i].y, 0.0f) << "bounced off the collider";
        EXPECT_GE(ps->GetParticleBuffer().position[i].y, 0.0f);
    }
    // Ten drops hit, yet each side counts 1, because hits on the same collider are merged into one
    // message.
    EXPECT_EQ(hoseScript->heard, 1);
    EXPECT_EQ(groundScript->heard, 1);
    ASSERT_NE(hoseScript->other.Get(), nullptr);
    EXPECT_EQ(hoseScript->other->get_name()->ToUTF8(), "Ground");
    ASSERT_NE(groundScript->other.Get(), nullptr);
    EXPECT_EQ(groundScript->other->get_name()->ToUTF8(), "Hose");

    // A simulation without hits delivers nothing more.
    ps->Simulate(false, 0.02f);
    // After the bounce the drops move upwards, away from the ground, so both the hits and the
    // messages stop.
    EXPECT_EQ(hoseScript->heard, 1);
    ps->Clear();
}
