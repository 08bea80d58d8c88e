// Pictures on Mesa of simulations drawn after a number of steps: particles bouncing off a plane,
// and death sub-emitters bursting where their parents die. Identity view and projection on a
// 64 x 64 target: the picture spans -1..1 in x and y.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"
#include "Runtime/Particles/Tests/ParticleTestSupport.h"
#include "TestSupport/GfxDevice/MesaDevice.h"
#include "TestSupport/Rendering/ReferencePicture.h"

namespace
{
class ParticlePictureTest : public ParticleTest
{
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        if (!MesaDevice::Available())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        ASSERT_TRUE(m_Mesa.Create());
    }
    void TearDown() override
    {
        m_Mesa.DestroyTargets();
        ParticleTest::TearDown();
        Renderer::ResetSceneUpdateListsForTests();
        GetRendererScene().Clear();
        m_Mesa.Shutdown();
    }

    // A world-space system that emits only when told, drawn by a renderer of its own.
    ParticleSystem* MakeDrawn(const char* name, uint32_t color)
    {
        ParticleSystem* ps = MakeSystem(name);
        ps->GetSettings().moveWithTransform = false;
        ps->GetShapeModule().enabled = false;
        ps->GetEmissionModule().rate.SetScalar(0.0f);
        ps->GetInitialModule().startSize.SetScalar(0.06f);
        ps->GetInitialModule().startColor.maxColor = Color32::FromPacked(color);
        ps->GetInitialModule().maxNumParticles = 5000;
        auto* r = static_cast<ParticleSystemRenderer*>(Make(ParticleSystemRenderer::kClassID));
        r->ResetWithOwner();
        ps->GetGameObjectPtr()->AttachComponent(*r);
        m_Renderers.push_back(r);
        return ps;
    }

    static void Frames(int n)
    {
        ParticleSystem::SetDeltaTimeOverrideForTests(1.0f / 60.0f);
        for (int i = 0; i < n; ++i)
        {
            ParticleSystem::BeginUpdateAll();
            ParticleSystem::EndUpdateAll();
        }
    }

    std::vector<uint8_t> Draw()
    {
        GfxDeviceGLES& device = *m_Mesa.Get();
        GpuProgramParameters params;
        GpuProgram* program = device.CreateGpuProgram(4, kVertexColorProgramSource, std::strlen(kVertexColorProgramSource), &params);
        EXPECT_NE(nullptr, program);
        const float black[4] = {0, 0, 0, 0};
        EXPECT_NE(nullptr, m_Mesa.BindTarget(kSize, kSize, black));
        DisableDepthAndCulling(device);
        device.SetViewMatrix(Matrix4x4f());
        device.SetProjectionMatrix(Matrix4x4f());
        device.SetShaders(program, &params, nullptr, 0);
        for (ParticleSystemRenderer* r : m_Renderers)
        {
            RendererBatchInstance instance;
            instance.renderer = r;
            RendererDrawContext context;
            context.device = &device;
            r->DrawMultiple(&instance, 1, context);
        }
        std::vector<uint8_t> picture = m_Mesa.ReadBack(kSize, kSize);
        device.DestroyGpuProgram(program);
        m_Mesa.DestroyTargets();
        return picture;
    }

    static std::string Reference(const char* name) { return std::string(ZAVEL_PARTICLES_REFERENCE_DIR) + "/" + name; }

    static const int kSize = 64;
    MesaDevice m_Mesa;
    std::vector<ParticleSystemRenderer*> m_Renderers;
};
} // namespace

// A fan of particles thrown down and to the right from the top left falls under a constant
// force onto a floor plane at y = -0.5 and bounces back up at half speed: nothing is drawn below
// the floor, and the fan's arcs turn upward at it.
TEST_F(ParticlePictureTest, ParticlesBounceOffAPlane)
{
    GameObject* floor = MakeGameObject("Floor");
    floor->GetTransformPtr()->SetPosition(Vector3f(0, -0.5f, 0));
    ParticleSystem* ps = MakeDrawn("Balls", 0xFF40C0FFu);
    ps->GetForceModule().enabled = true;
    ps->GetForceModule().x.SetScalar(0.0f);
    ps->GetForceModule().y.SetScalar(-3.0f);
    ps->GetForceModule().z.SetScalar(0.0f);
    ps->GetForceModule().inWorldSpace = true;
    CollisionModule& col = ps->GetCollisionModule();
    col.enabled = true;
    col.planes[0] = floor->GetTransformPtr();
    col.bounce.SetScalar(0.5f);
    col.radiusScale = 0.01f;
    col.CheckConsistency();
    for (int k = 0; k < 12; ++k)
    {
        EmitParams e;
        e.particle.position = Vector3f(-0.9f, 0.8f, -0.5f);
        e.particle.velocity = Vector3f(0.4f + 0.12f * float(k), 0.0f, 0.0f);
        e.particle.startLifetime = e.particle.lifetime = 100.0f;
        e.positionSet = e.velocitySet = e.startLifetimeSet = true;
        ps->Emit(e, 1);
        Frames(4);
    }
    Frames(20);
    ASSERT_EQ(ps->GetParticleCount(), 12u);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_GE(ps->GetParticleBuffer().position[i].y, -0.5f - 1e-4f);
    ExpectLikeReference(Draw(), Reference("BounceOffPlane.png"), ReferencePicture{kSize, kSize});
    ps->Clear();
}

// Six red parents fly outward from the centre and die after 0.4 s; each death bursts twelve
// green particles in a small sphere where it died: six green rings, no red left.
TEST_F(ParticlePictureTest, DeathSubEmittersBurstWhereTheirParentsDie)
{
    ParticleSystem* parent = MakeDrawn("Shells", 0xFF2020FFu);
    ParticleSystem* burst = MakeDrawn("Sparks", 0xFF20FF20u);
    burst->GetEmissionModule().m_BurstCount = 1;
    burst->GetEmissionModule().cnt[0] = burst->GetEmissionModule().cntmax[0] = 12;
    burst->GetInitialModule().startLifetime.SetScalar(5.0f);
    burst->GetInitialModule().startSpeed.SetScalar(0.25f);
    burst->GetInitialModule().startSize.SetScalar(0.04f);
    burst->GetShapeModule().enabled = true;
    burst->GetShapeModule().type = kShapeSphereShell;
    burst->GetShapeModule().radius = 0.02f;
    parent->GetSubModule().enabled = true;
    parent->GetSubModule().subEmitterDeath = burst;
    for (int k = 0; k < 6; ++k)
    {
        const float a = 6.2831853f * float(k) / 6.0f;
        EmitParams e;
        e.particle.position = Vector3f(0, 0, -0.5f);
        e.particle.velocity = Vector3f(std::cos(a), std::sin(a), 0.0f) * 1.5f;
        e.particle.startLifetime = e.particle.lifetime = 0.4f;
        e.positionSet = e.velocitySet = e.startLifetimeSet = true;
        parent->Emit(e, 1);
    }
    Frames(45);
    EXPECT_EQ(parent->GetParticleCount(), 0u);
    EXPECT_EQ(burst->GetParticleCount(), 72u);
    ExpectLikeReference(Draw(), Reference("DeathSubEmitters.png"), ReferencePicture{kSize, kSize});
    for (ParticleSystem* ps : {parent, burst})
        ps->Clear();
}
