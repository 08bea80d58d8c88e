// What graphics code reaches of the lighting module through the hooks that module installs when
// it starts the way the program starts it: the sky shaded by the scene's sun, the GI settings,
// shadows on the renderers that receive them. Skipped where no EGL display can be made.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Skybox.h"

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Graphics/LightmapSceneRecords.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Lighting/ShadowMath.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/ShadowRendering.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"

#include <gtest/gtest.h>

#include "TestSupport/Rendering/MesaScene.h"

#include <string>
#include <vector>

void RegisterLightingModule();

namespace
{
const bool s_LightClasses = (AddMesaSceneClassRegistrations(&QueueLightingClassRegistrations), true);

class SkyLightingTest : public MesaSceneTest
{
protected:
    void TearDown() override
    {
        if (m_Device != nullptr && m_Camera != nullptr && m_Camera->GetShadowMapCacheSlot() != nullptr)
        {
            DestroyShadowMapCacheHook(m_Camera->GetShadowMapCacheSlot());
            m_Camera->GetShadowMapCacheSlot() = nullptr;
        }
        if (m_Cleanup != nullptr)
            m_Cleanup();
        GetManagerRegistry().Set(kLightmapSettingsSlot, nullptr);
        MesaSceneTest::TearDown();
    }

    // A directional light turned by the Euler angles, not yet anyone's sun.
    Light* AddDirectionalLight(const Vector3f& euler, const ColorRGBAf& color, float intensity)
    {
        auto* go = Make<GameObject>();
        auto* t = Make<Transform>();
        go->AddComponentInternal(*t);
        t->SetLocalEulerAngles(euler);
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        Light* light = Make<Light>();
        light->SetDefaultValues();
        go->AttachComponent(*light);
        light->SetType(kLightDirectional);
        light->SetColor(color);
        light->SetIntensity(intensity);
        return light;
    }

    // A six-pass sky that shows the sun's red, and its direction's y and z mapped to [0, 1].
    void UseSunSky()
    {
        const std::string program = MesaProgram("in vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nvoid main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }",
            "uniform vec4 _WorldSpaceLightPos0;\nuniform vec4 _LightColor0;\nout vec4 color;\n"
            "void main() { color = vec4(_LightColor0.r, _WorldSpaceLightPos0.yz * 0.5 + 0.5, 1.0); }\n");
        std::string shader = "Shader \"Test/SunSky\" { SubShader { Tags { \"Queue\" = \"Background\" } ";
        for (int i = 0; i < 6; ++i)
            shader += "Pass { ZWrite Off Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + program + "\" } } } ";
        shader += "} }\n";
        m_Settings = Make<RenderSettings>();
        m_Settings->SetDefaultValues();
        m_Settings->m_SkyboxMaterial = PPtr<::Material>(MakeMaterial(MakeShader(shader), 1, 1, 1, 1));
        GetManagerRegistry().Set(kRenderSettingsSlot, m_Settings);
        m_Camera->SetClearFlags(kCameraClearSkybox);
    }

    void StartLightingModule()
    {
        GlobalCallbacks& callbacks = GlobalCallbacks::Get();
        RegisterLightingModule();
        m_Cleanup = callbacks.cleanup.Get(callbacks.cleanup.GetCount() - 1);
    }

    RenderSettings* m_Settings = nullptr;
    CallbackArray::AnyFunction m_Cleanup = nullptr;
};
} // namespace

// The render settings hold a light only through what the lighting module installs at start-up:
// without a stored sun the brightest directional light is the sun, a stored sun wins over it,
// and once the module is cleaned up (or with no light at all) the sky gets (0, 0, -1) and black.
TEST_F(SkyLightingTest, SkyShadesTowardsTheScenesSun)
{
    StartLightingModule();
    UseSunSky();

    EXPECT_EQ(nullptr, m_Settings->GetSun());
    std::vector<uint8_t> px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 16, 16), {0, 128, 0})) << "no sun: " << At(px, 16, 16)[0] << " " << At(px, 16, 16)[1] << " " << At(px, 16, 16)[2];

    // Shining straight down: the way to the sun is +y.
    Light* bright = AddDirectionalLight(Vector3f(90, 0, 0), ColorRGBAf(0.6f, 0.6f, 0.6f, 1), 1.0f);
    Light* dim = AddDirectionalLight(Vector3f(0, 0, 0), ColorRGBAf(0.2f, 0.2f, 0.2f, 1), 1.0f);
    EXPECT_EQ(bright, m_Settings->GetSun());
    px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 16, 16), {153, 255, 128})) << At(px, 16, 16)[0] << " " << At(px, 16, 16)[1] << " " << At(px, 16, 16)[2];

    // While a reflection probe renders, the sky keeps the sun's direction but not its colour.
    RenderLoopHooks& hooks = GetRenderLoopHooks();
    ASSERT_NE(nullptr, hooks.isRenderingReflectionProbe) << "the lighting module answers it";
    EXPECT_FALSE(hooks.isRenderingReflectionProbe());
    const auto installed = hooks.isRenderingReflectionProbe;
    hooks.isRenderingReflectionProbe = [] { return true; };
    px = RenderFrame();
    hooks.isRenderingReflectionProbe = installed;
    EXPECT_TRUE(Near(At(px, 16, 16), {0, 255, 128})) << At(px, 16, 16)[0] << " " << At(px, 16, 16)[1] << " " << At(px, 16, 16)[2];

    // The stored sun shines along +z: the way to it is -z.
    m_Settings->m_Sun = PPtr<LightReference>(dim->GetInstanceID());
    EXPECT_EQ(dim, m_Settings->GetSun());
    px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 16, 16), {51, 128, 0})) << At(px, 16, 16)[0] << " " << At(px, 16, 16)[1] << " " << At(px, 16, 16)[2];

    // A stored reference to something that is not a light falls back to the manager's choice.
    m_Settings->m_Sun = PPtr<LightReference>(m_Settings->GetInstanceID());
    EXPECT_EQ(bright, m_Settings->GetSun());

    m_Cleanup();
    m_Cleanup = nullptr;
    EXPECT_EQ(nullptr, m_Settings->GetSun());
    px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 16, 16), {0, 128, 0}));
}

// The GI switches of the current lightmap settings, none without them or once the module is gone.
TEST_F(SkyLightingTest, GISettingsAreTheCurrentLightmapSettings)
{
    StartLightingModule();
    EXPECT_EQ(nullptr, GetGISettings());
    auto* lightmaps = Make<LightmapSettings>();
    GetManagerRegistry().Set(kLightmapSettingsSlot, lightmaps);
    EXPECT_EQ(&lightmaps->GetGISettings(), GetGISettings());
    m_Cleanup();
    m_Cleanup = nullptr;
    EXPECT_EQ(nullptr, GetGISettings());
}

// A square 5 in front of a floor that faces the camera, under a light turned 45 degrees: its
// shadow falls 5 to the right on the floor. A floor that does not receive shadows stays lit there.
TEST_F(SkyLightingTest, ShadowsFallOnlyOnRenderersThatReceiveThem)
{
    StartLightingModule();
    SetUseScreenSpaceShadows(false);
    Shader* standard = MakeShader(Shaders::GetBuiltinShaderText("Standard"));
    const int white = GfxDevice::CreateTextureID();
    const uint8_t texel[4] = {255, 255, 255, 255};
    ASSERT_TRUE(m_Device->UploadTexture2D(white, kTexDim2D, texel, sizeof(texel), 1, 1, kTexFormatRGBA32, 1, 0, 0));
    // The scene's quad wound the other way, for a shader that culls back faces.
    Mesh* quad = Make<Mesh>();
    const Vector3f corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const Vector3f normals[4] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    const uint32_t triangles[6] = {0, 2, 1, 0, 3, 2};
    ASSERT_TRUE(quad->SetVertices(corners, 4));
    ASSERT_TRUE(quad->SetNormals(normals, 4));
    ASSERT_TRUE(quad->SetIndices32(triangles, 6, 0, kPrimitiveTriangles));
    quad->RecalculateBounds();
    Light* light = AddDirectionalLight(Vector3f(0, 45, 0), ColorRGBAf(1, 1, 1, 1), 1.0f);
    light->SetShadowType(kShadowHard);
    light->GetWritableLightData().m_Shadows.m_Resolution = 3;
    auto frame = [&](bool floorReceives) {
        ::Material* m = MakeMaterial(standard, 1, 1, 1, 1);
        m->GetCore().SetTexture(ShaderPropertyID("_MainTex"), white, 1, 1);
        Matrix4x4f floor, square;
        floor.SetScale(Vector3f(8, 8, 1));
        floor.SetPosition(Vector3f(0, 0, 10));
        square.SetPosition(Vector3f(0, 0, 5));
        MeshIntermediateRenderer::Create(floor, quad, m->GetInstanceID(), 0, 1, floorReceives, 0, &m_Camera->GetIntermediateRenderers());
        MeshIntermediateRenderer::Create(square, quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
        return RenderFrame();
    };
    // At depth 10 the view spans [-10, 10]: x = 5 is pixel 24, x = -5 pixel 8.
    std::vector<uint8_t> px = frame(true);
    const int lit = At(px, 8, 16)[0];
    EXPECT_GT(lit, 40);
    EXPECT_LT(At(px, 24, 16)[0], lit / 2) << "the floor receives the square's shadow";
    px = frame(false);
    EXPECT_NEAR(At(px, 24, 16)[0], At(px, 8, 16)[0], 24) << "the floor does not receive shadows";
    m_Device->DeleteTexture(white);
    SetUseScreenSpaceShadows(true);
}
