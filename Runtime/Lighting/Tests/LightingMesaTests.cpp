// Frames drawn on Mesa through the whole render loop with the lighting hooks the module
// installs: a lit quad's pixels against hand-computed light. Skipped where no EGL display can be
// made.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/SceneCulling.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"

#include "Platform/GLES/GLESContext.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Lighting/CullingHelpers.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/LightSetup.h"
#include "Runtime/Lighting/LightCulling.h"
#include "Runtime/Lighting/LightingRenderHooks.h"
#include "Runtime/Lighting/LightmapBindings.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"
#include "Runtime/Lighting/ReflectionProbes.h"
#include "Runtime/Lighting/ShadowMath.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Lighting/ShadowRendering.h"
#include "Runtime/Camera/RenderingCommandBuffer.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "TestSupport/Rendering/MesaScene.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/RenderTexture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

void QueueMeshesClassRegistrations();
void QueueSkyboxClassRegistrations();
void QueueTexturesClassRegistrations();

namespace
{
// Lambert lighting of a surface facing -z by the pass's main light.
std::string LitShader()
{
    const std::string program =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nuniform vec4 _Color;\nuniform vec4 _WorldSpaceLightPos0;\n"
        "uniform vec4 _LightColor0;\nout vec4 color;\n"
        "void main() {\n"
        "  vec3 l = length(_WorldSpaceLightPos0.xyz) > 0.0 ? normalize(_WorldSpaceLightPos0.xyz) : vec3(0.0);\n"
        "  color = vec4(_Color.rgb * _LightColor0.rgb * max(0.0, dot(vec3(0.0, 0.0, -1.0), l)), 1.0);\n"
        "}\n#endif\n";
    return "Shader \"Test/Lit\" {\n  Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) }\n"
           "  SubShader { Pass { Tags { \"LightMode\" = \"ForwardBase\" } Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" +
           program + "\" } } } } }\n";
}

// Lit by the main light with its shadow: the world point's place in the shadow map against the
// depth the caster pass left there (packed into colour, or compared by the sampler in a native
// map), or the collected screen-space attenuation at the pixel. Both passes see surfaces facing
// +y. With `offsetCaster` the caster pass moves its vertices by _CasterOffset, which is far away
// unless a renderer's own sheet says otherwise.
// `fleeNormalBias`: the caster pass moves its geometry far aside whenever it is applied with a
// normal bias (the z of zavel_LightShadowBias), so its shadow shows which bias it got.
std::string ShadowedShader(bool screenSpace = false, bool offsetCaster = false, bool fleeNormalBias = false)
{
    auto litProgram = [&](bool native) {
        const std::string place =
            screenSpace ? "  float lit = texture(_ShadowMapTexture, gl_FragCoord.xy / vec2(textureSize(_ShadowMapTexture, 0))).r;\n"
            : native    ? "  vec4 s = zavel_World2Shadow * vec4(world, 1.0);\n"
                          "  float lit = max(texture(_ShadowMapTexture, vec3(s.xy, s.z - 0.01)), _LightShadowData.x);\n"
                        : "  vec4 s = zavel_World2Shadow * vec4(world, 1.0);\n"
                          "  vec4 texel = texture(_ShadowMapTexture, s.xy);\n"
                          "  float stored = dot(texel, vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));\n"
                          "  float lit = max(s.z <= stored + 0.01 ? 1.0 : 0.0, _LightShadowData.x);\n";
        const std::string text =
            "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\n"
            "out vec3 world;\n"
            "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; world = (_Object2World * in_POSITION0).xyz; }\n#endif\n"
            "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nuniform vec4 _Color;\nuniform vec4 _WorldSpaceLightPos0;\n"
            "uniform vec4 _LightColor0;\nuniform vec4 _LightShadowData;\nuniform mat4 zavel_World2Shadow;\n" +
            std::string(native ? "uniform highp sampler2DShadow _ShadowMapTexture;\n" : "uniform sampler2D _ShadowMapTexture;\n") +
            "in vec3 world;\nout vec4 color;\n"
            "void main() {\n"
            "  vec3 l = length(_WorldSpaceLightPos0.xyz) > 0.0 ? normalize(_WorldSpaceLightPos0.xyz) : vec3(0.0);\n"
            + place +
            "  color = vec4(_Color.rgb * _LightColor0.rgb * max(0.0, dot(vec3(0.0, 1.0, 0.0), l)) * lit, 1.0);\n"
            "}\n#endif\n";
        return std::string("SubProgram \"gles3 \" { ") + (native ? "Keywords { \"SHADOWS_NATIVE\" } " : "") + "\"" + text + "\" } ";
    };
    const std::string lit = litProgram(false) + (screenSpace ? "" : litProgram(true));
    const std::string caster =
        std::string("#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nuniform vec4 _CasterOffset;\n") +
        (offsetCaster ? "void main() { gl_Position = glstate_matrix_mvp * (in_POSITION0 + vec4(_CasterOffset.xyz, 0.0)); }\n#endif\n"
         : fleeNormalBias
             ? "uniform vec4 zavel_LightShadowBias;\n"
               "void main() { gl_Position = glstate_matrix_mvp * (in_POSITION0 + vec4(zavel_LightShadowBias.z != 0.0 ? 100.0 : 0.0, 0.0, 0.0, 0.0)); }\n#endif\n"
             : "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n#endif\n") +
        "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nout vec4 color;\n"
        "void main() {\n"
        "  vec4 e = fract(vec4(1.0, 255.0, 65025.0, 16581375.0) * gl_FragCoord.z);\n"
        "  color = e - e.yzww * vec4(1.0 / 255.0, 1.0 / 255.0, 1.0 / 255.0, 0.0);\n"
        "}\n#endif\n";
    return "Shader \"Test/Shadowed" + std::string(screenSpace ? "Screen" : "") + (offsetCaster ? "Offset" : "") + (fleeNormalBias ? "Flee" : "") +
           "\" {\n  Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) _CasterOffset (\"Offset\", Vector) = (100, 0, 0, 0) }\n"
           "  SubShader {\n"
           "    Pass { Tags { \"LightMode\" = \"ForwardBase\" } Cull Off Program \"vp\" { " + lit + "} }\n"
           "    Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + caster + "\" } } }\n"
           "  }\n}\n";
}

// A point light by its position, range and the attenuation texture through the light matrix.
std::string PointLitShader()
{
    const std::string lit =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\n"
        "out vec3 world;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; world = (_Object2World * in_POSITION0).xyz; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nuniform vec4 _Color;\nuniform vec4 _WorldSpaceLightPos0;\n"
        "uniform vec4 _LightColor0;\nuniform mat4 _LightMatrix0;\nuniform sampler2D _LightTexture0;\nin vec3 world;\nout vec4 color;\n"
        "void main() {\n"
        "  vec3 lc = (_LightMatrix0 * vec4(world, 1.0)).xyz;\n"
        "  float atten = texture(_LightTexture0, vec2(dot(lc, lc), 0.5)).a;\n"
        "  vec3 l = normalize(_WorldSpaceLightPos0.xyz - world * _WorldSpaceLightPos0.w);\n"
        "  color = vec4(_Color.rgb * _LightColor0.rgb * max(0.0, dot(vec3(0.0, 1.0, 0.0), l)) * atten, 1.0);\n"
        "}\n#endif\n";
    return "Shader \"Test/PointLit\" {\n  Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) }\n  SubShader {\n"
           "    Pass { Tags { \"LightMode\" = \"ForwardBase\" } Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + lit + "\" } } }\n"
           "  }\n}\n";
}

// A spot light's cone from the light matrix: inside when the projected point lies within the
// square of the cone's half angle.
std::string SpotLitShader()
{
    const std::string lit =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\n"
        "out vec3 world;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; world = (_Object2World * in_POSITION0).xyz; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nuniform vec4 _WorldSpaceLightPos0;\n"
        "uniform vec4 _LightColor0;\nuniform mat4 _LightMatrix0;\nin vec3 world;\nout vec4 color;\n"
        "void main() {\n"
        "  vec4 lc = _LightMatrix0 * vec4(world, 1.0);\n"
        "  float inside = lc.w > 0.0 && abs(lc.x / lc.w) < 0.5 && abs(lc.y / lc.w) < 0.5 ? 1.0 : 0.0;\n"
        "  vec3 l = normalize(_WorldSpaceLightPos0.xyz - world * _WorldSpaceLightPos0.w);\n"
        "  color = vec4(_LightColor0.rgb * max(0.0, dot(vec3(0.0, 1.0, 0.0), l)) * inside, 1.0);\n"
        "}\n#endif\n";
    return "Shader \"Test/SpotLit\" {\n  SubShader {\n"
           "    Pass { Tags { \"LightMode\" = \"ForwardBase\" } Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + lit + "\" } } }\n"
           "  }\n}\n";
}

// The spot light's cone with its shadow: the point's place in the light's perspective map
// against the depth the caster pass packed there.
std::string SpotShadowedShader()
{
    auto litProgram = [](bool native) {
        const std::string text =
            "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\n"
            "out vec3 world;\n"
            "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; world = (_Object2World * in_POSITION0).xyz; }\n#endif\n"
            "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nuniform vec4 _WorldSpaceLightPos0;\n"
            "uniform vec4 _LightColor0;\nuniform mat4 _LightMatrix0;\nuniform mat4 zavel_World2Shadow;\nuniform vec4 _LightShadowData;\n" +
            std::string(native ? "uniform highp sampler2DShadow _ShadowMapTexture;\n" : "uniform sampler2D _ShadowMapTexture;\n") +
            "in vec3 world;\nout vec4 color;\n"
            "void main() {\n"
            "  vec4 lc = _LightMatrix0 * vec4(world, 1.0);\n"
            "  float inside = lc.w > 0.0 && abs(lc.x / lc.w) < 0.5 && abs(lc.y / lc.w) < 0.5 ? 1.0 : 0.0;\n"
            "  vec4 s = zavel_World2Shadow * vec4(world, 1.0);\n"
            "  vec3 p = s.xyz / s.w;\n" +
            (native ? "  float lit = max(texture(_ShadowMapTexture, vec3(p.xy, p.z - 0.002)), _LightShadowData.x);\n"
                    : "  float stored = dot(texture(_ShadowMapTexture, p.xy), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));\n"
                      "  float lit = max(p.z <= stored + 0.002 ? 1.0 : 0.0, _LightShadowData.x);\n") +
            "  vec3 l = normalize(_WorldSpaceLightPos0.xyz - world * _WorldSpaceLightPos0.w);\n"
            "  color = vec4(_LightColor0.rgb * max(0.0, dot(vec3(0.0, 1.0, 0.0), l)) * inside * lit, 1.0);\n"
            "}\n#endif\n";
        return std::string("SubProgram \"gles3 \" { ") + (native ? "Keywords { \"SHADOWS_NATIVE\" } " : "") + "\"" + text + "\" } ";
    };
    const std::string lit = litProgram(false) + litProgram(true);
    const std::string caster =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nout vec4 color;\n"
        "void main() {\n"
        "  vec4 e = fract(vec4(1.0, 255.0, 65025.0, 16581375.0) * gl_FragCoord.z);\n"
        "  color = e - e.yzww * vec4(1.0 / 255.0, 1.0 / 255.0, 1.0 / 255.0, 0.0);\n"
        "}\n#endif\n";
    return "Shader \"Test/SpotShadowed\" {\n  SubShader {\n"
           "    Pass { Tags { \"LightMode\" = \"ForwardBase\" } Cull Off Program \"vp\" { " + lit + "} }\n"
           "    Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + caster + "\" } } }\n"
           "  }\n}\n";
}

// A point light with its cube shadow: the distance to the light, scaled by 1 / range, against
// the distance the caster pass packed into the face the direction picks.
std::string PointShadowedShader()
{
    const std::string lit =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\n"
        "out vec3 world;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; world = (_Object2World * in_POSITION0).xyz; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nuniform vec4 _WorldSpaceLightPos0;\n"
        "uniform vec4 _LightColor0;\nuniform vec4 _LightPositionRange;\nuniform vec4 _LightShadowData;\n"
        "uniform samplerCube _ShadowMapTexture;\nin vec3 world;\nout vec4 color;\n"
        "void main() {\n"
        "  vec3 d = world - _LightPositionRange.xyz;\n"
        "  float stored = dot(texture(_ShadowMapTexture, d), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));\n"
        "  float lit = max(length(d) * _LightPositionRange.w <= stored + 0.01 ? 1.0 : 0.0, _LightShadowData.x);\n"
        "  vec3 l = normalize(_WorldSpaceLightPos0.xyz - world * _WorldSpaceLightPos0.w);\n"
        "  color = vec4(_LightColor0.rgb * max(0.0, dot(vec3(0.0, 1.0, 0.0), l)) * lit, 1.0);\n"
        "}\n#endif\n";
    const std::string caster =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\n"
        "out vec3 world;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; world = (_Object2World * in_POSITION0).xyz; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nuniform vec4 _LightPositionRange;\nin vec3 world;\nout vec4 color;\n"
        "void main() {\n"
        "  float z = min(length(world - _LightPositionRange.xyz) * _LightPositionRange.w, 0.999);\n"
        "  vec4 e = fract(vec4(1.0, 255.0, 65025.0, 16581375.0) * z);\n"
        "  color = e - e.yzww * vec4(1.0 / 255.0, 1.0 / 255.0, 1.0 / 255.0, 0.0);\n"
        "}\n#endif\n";
    return "Shader \"Test/PointShadowed\" {\n  SubShader {\n"
           "    Pass { Tags { \"LightMode\" = \"ForwardBase\" } Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + lit + "\" } } }\n"
           "    Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + caster + "\" } } }\n"
           "  }\n}\n";
}

void QueueQualityRegistrationsForScenes()
{
    QueueLightingClassRegistrations();
    QueueQualityClassRegistrations();
}
const bool s_SceneClasses = (AddMesaSceneClassRegistrations(&QueueQualityRegistrationsForScenes), true);

// The shared Mesa scene with the lighting module's render-loop hooks installed and a lit quad
// shader.
class LightingFrameTest : public MesaSceneTest
{
protected:
    // Renders the camera's frame and reads it back: the answer gives the red channel where a
    // world point lands (-1, with a failure, when the frame cannot be read).
    std::function<int(const Vector3f&)> RenderRed()
    {
        CullResults results;
        m_Camera->CullForRender(results);
        m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
        auto pixels = std::make_shared<std::vector<uint8_t>>((size_t)kSize * kSize * 4, 0xCD);
        const bool read = m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels->data(), pixels->size());
        EXPECT_TRUE(read) << "the frame is read back";
        const Matrix4x4f worldToClip = m_Camera->GetWorldToClipMatrix();
        return [pixels, read, worldToClip](const Vector3f& p) {
            if (!read)
                return -1;
            const Vector4f c = worldToClip.Multiply(Vector4f(p.x, p.y, p.z, 1));
            const int x = int((c.x / c.w * 0.5f + 0.5f) * kSize), y = int((c.y / c.w * 0.5f + 0.5f) * kSize);
            return int((*pixels)[((size_t)y * kSize + x) * 4]);
        };
    }
    // A material of a shader made from the text; null, with a failure, when the text does not load.
    ::Material* MaterialOfShader(const std::string& text)
    {
        Shader* shader = Make<Shader>();
        if (!shader->SetScript(text, false))
        {
            ADD_FAILURE() << "the shader does not load";
            return nullptr;
        }
        ::Material* m = Make<::Material>();
        m->SetShader(shader);
        return m;
    }
    void SetUp() override
    {
        MesaSceneTest::SetUp();
        if (m_Device == nullptr || IsSkipped())
            return;
        InstallLightingRenderHooks();
        m_Shader = Make<Shader>();
        ASSERT_TRUE(m_Shader->SetScript(LitShader(), false));
    }

    void TearDown() override
    {
        if (m_Device != nullptr)
        {
            GetManagerRegistry().Set(kQualitySettingsSlot, nullptr);
            GetManagerRegistry().Set(kLightmapSettingsSlot, nullptr);
            // Pooled shadow maps hold surfaces of this device.
            GetTempBufferPool().ReleaseAllTempBuffers();
            SetUseScreenSpaceShadows(true);
            ReleaseLightAttenuationTexture();
            RemoveLightingRenderHooks();
            // The scene resets every hook before its camera goes: free the camera's cache now.
            if (m_Camera != nullptr && m_Camera->GetShadowMapCacheSlot() != nullptr)
            {
                DestroyShadowMapCacheHook(m_Camera->GetShadowMapCacheSlot());
                m_Camera->GetShadowMapCacheSlot() = nullptr;
            }
        }
        MesaSceneTest::TearDown();
    }

    // Quality settings whose shadow distance (15) lets local lights cast shadows.
    QualitySettings* UseDefaultQuality()
    {
        QualitySettings* quality = Make<QualitySettings>();
        quality->SetDefaultValues();
        GetManagerRegistry().Set(kQualitySettingsSlot, quality);
        return quality;
    }

    // A directional light turned `yaw` degrees about y from shining along +z.
    Light* AddDirectionalLight(float yaw, const ColorRGBAf& color, float intensity, uint32_t mask = 0xFFFFFFFFu)
    {
        auto* go = Make<GameObject>();
        auto* t = Make<Transform>();
        go->AddComponentInternal(*t);
        t->SetLocalEulerAngles(Vector3f(0, yaw, 0));
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        Light* light = Make<Light>();
        light->SetDefaultValues();
        go->AttachComponent(*light);
        light->SetType(kLightDirectional);
        light->SetColor(color);
        light->SetIntensity(intensity);
        light->SetCullingMask(mask);
        return light;
    }

    // The camera 10 above the origin looking down, +z up the screen.
    void LookDown()
    {
        m_Camera->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 10, 0));
        m_Camera->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(90, 0, 0));
    }

    // A white sun 45 degrees up casting hard shadows into the finest map (the tests' views are
    // small, and so are the cascades' tiles).
    Light* AddShadowedSun()
    {
        Light* light = AddDirectionalLight(0, ColorRGBAf(1, 1, 1, 1), 1.0f);
        light->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(45, 0, 0));
        light->SetShadowType(kShadowHard);
        light->GetWritableLightData().m_Shadows.m_Resolution = 3;
        return light;
    }

    void AddQuad(const ColorRGBAf& albedo)
    {
        ::Material* m = Make<::Material>();
        m->SetShader(m_Shader);
        m->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{albedo.r, albedo.g, albedo.b, 1});
        Matrix4x4f world;
        world.SetScale(Vector3f(8, 8, 1));
        world.SetPosition(Vector3f(0, 0, 5));
        MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    }

    std::array<int, 3> RenderCentre()
    {
        CullResults results;
        m_Camera->CullForRender(results);
        EXPECT_TRUE(results.cullingComplete);
        m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
        std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
        EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
        const uint8_t* p = &pixels[((size_t)(kSize / 2) * kSize + kSize / 2) * 4];
        return {p[0], p[1], p[2]};
    }

    Shader* m_Shader = nullptr;
};
} // namespace

// A square at height 2 over a floor, seen from 10 above, under a light tilted 45 degrees toward
// +z: its shadow falls 2 units toward +z on the floor, where the floor is black; the same
// distance toward -z the floor is lit at cos 45 degrees.
// A lightmap slot without its textures binds the built-in black texture, which the lighting
// module's hooks look up (not texture 0, which the device may leave bound to anything).
TEST_F(LightingFrameTest, LightmapSlotsWithoutTexturesUseTheBuiltinBlackTexture)
{
    BuiltinTextures::CreateBuiltinTextures();
    const int black = BuiltinTextures::GetBlackTextureID();
    ASSERT_NE(black, 0);
    LightmapSettings* lightmaps = Make<LightmapSettings>();
    dynamic_array<LightmapData> slots;
    slots.resize_initialized(2);
    lightmaps->SetLightmaps(slots);
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(lightmaps->GetLightmapTextureIDs(i).lightmap, black) << i;
        EXPECT_EQ(lightmaps->GetLightmapTextureIDs(i).indirect, black) << i;
    }
}

TEST_F(LightingFrameTest, DirectionalShadowFallsWhereTheLightPutsIt)
{
    Shader* shadowed = Make<Shader>();
    ASSERT_TRUE(shadowed->SetScript(ShadowedShader(), false));
    SetUseScreenSpaceShadows(false); // the lit passes read the map themselves
    LookDown();
    Light* light = AddShadowedSun();

    auto addQuad = [&](float height, float halfSize) {
        ::Material* m = Make<::Material>();
        m->SetShader(shadowed);
        m->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{1, 1, 1, 1});
        Matrix4x4f world;
        world.SetTRS(Vector3f(0, height, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
        MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    };
    addQuad(0, 8);
    addQuad(2, 1);

    CullResults results;
    m_Camera->CullForRender(results);
    m_Device->GetFrameStats().counters.shadowCasters = 0;
    m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    EXPECT_EQ(m_Device->GetFrameStats().counters.shadowCasters, 2); // both squares, into the one map
    std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
    auto at = [&](const Vector3f& worldPoint) {
        const Vector4f c = m_Camera->GetWorldToClipMatrix().Multiply(Vector4f(worldPoint.x, worldPoint.y, worldPoint.z, 1));
        const int x = int((c.x / c.w * 0.5f + 0.5f) * kSize), y = int((c.y / c.w * 0.5f + 0.5f) * kSize);
        return int(pixels[((size_t)y * kSize + x) * 4]);
    };
    const int litFloor = int(0.70710677f * 255.0f + 0.5f);
    EXPECT_NEAR(at(Vector3f(0, 0, -2)), litFloor, 3);   // the lit side
    EXPECT_NEAR(at(Vector3f(0, 0, 2)), 0, 3);           // in the square's shadow
    EXPECT_NEAR(at(Vector3f(0, 0, 4.5f)), litFloor, 3); // past the shadow
    EXPECT_NEAR(at(Vector3f(0, 2, 0)), litFloor, 3);    // the square itself is lit
    const ShaderKeywordSet& keywords = Shaders::GetDefaultPassContext().keywords;
    EXPECT_TRUE(keywords.IsEnabled(kKeywordShadowsDepth));
    EXPECT_TRUE(keywords.IsEnabled(kKeywordShadowsSingleCascade));
    EXPECT_FALSE(keywords.IsEnabled(kKeywordShadowsOff));

    // A caster the camera does not see (above and behind it) still throws its shadow into view:
    // from (0, 11, -9) along the light it lands around z = 2 as well.
    addQuad(0, 8);
    ::Material* hidden = Make<::Material>();
    hidden->SetShader(shadowed);
    Matrix4x4f above;
    above.SetTRS(Vector3f(0, 11, -9), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(1, 1, 1));
    MeshIntermediateRenderer::Create(above, m_Quad, hidden->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    CullResults offscreen;
    m_Camera->CullForRender(offscreen);
    EXPECT_EQ(offscreen.visibleNodes.size(), 1u); // only the floor is in view
    m_Camera->Render(offscreen, Camera::kRenderFlagSetRenderTarget);
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
    EXPECT_NEAR(at(Vector3f(0, 0, 2)), 0, 3);
    EXPECT_NEAR(at(Vector3f(0, 0, -2)), litFloor, 3);

    // The same hidden caster on a layer the camera culls past 5 units (it is 9 away) casts
    // nothing: casters keep to the camera's per-layer culling distances.
    float distances[32] = {};
    distances[5] = 5.0f;
    m_Camera->SetLayerCullDistances(distances);
    m_Camera->SetLayerCullSpherical(true);
    addQuad(0, 8);
    MeshIntermediateRenderer::Create(above, m_Quad, hidden->GetInstanceID(), 5, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    CullResults pastDistance;
    m_Camera->CullForRender(pastDistance);
    m_Camera->Render(pastDistance, Camera::kRenderFlagSetRenderTarget);
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
    EXPECT_NEAR(at(Vector3f(0, 0, 2)), litFloor, 3);
    distances[5] = 0.0f;
    m_Camera->SetLayerCullDistances(distances);
    m_Camera->SetLayerCullSpherical(false);

    // Without shadows on the light the floor under the square is lit too.
    light->SetShadowType(kShadowNone);
    addQuad(0, 8);
    addQuad(2, 1);
    CullResults again;
    m_Camera->CullForRender(again);
    m_Camera->Render(again, Camera::kRenderFlagSetRenderTarget);
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
    EXPECT_NEAR(at(Vector3f(0, 0, 2)), litFloor, 3);
    EXPECT_TRUE(Shaders::GetDefaultPassContext().keywords.IsEnabled(kKeywordShadowsOff));
    EXPECT_FALSE(Shaders::GetDefaultPassContext().keywords.IsEnabled(kKeywordShadowsDepth));
}

// The sun's cascade takes its depth range from the casters the camera sees (and the receivers),
// reaching toward the light for every caster: a caster outside the view beyond everything seen
// leaves the range as it is; one outside the view toward the light (above and behind the camera)
// stretches it so that its shadow is not cut off.
TEST_F(LightingFrameTest, SunDepthRangeFollowsTheCastersInViewAndReachesTowardTheLight)
{
    Shader* shadowed = Make<Shader>();
    ASSERT_TRUE(shadowed->SetScript(ShadowedShader(), false));
    SetUseScreenSpaceShadows(false);
    LookDown();
    Light* light = AddShadowedSun();
    ::Material* m = Make<::Material>();
    m->SetShader(shadowed);
    auto add = [&](const Vector3f& at, float halfSize) {
        Matrix4x4f world;
        world.SetTRS(at, Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
        MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    };
    // The cascade's near and far planes along the light, in world units from the origin.
    auto depthRange = [&](const std::vector<Vector3f>& extra, size_t casters) {
        add(Vector3f(0, 0, 0), 8);
        add(Vector3f(0, 2, 0), 1);
        for (const Vector3f& at : extra)
            add(at, 1);
        CullResults results;
        m_Camera->CullForRender(results);
        std::vector<const BaseRenderer*> culled;
        EXPECT_TRUE(GetCulledShadowCasters(results, 0, culled));
        EXPECT_EQ(culled.size(), casters);
        LightShadowRequest request;
        request.job = PrepareShadowJobHook(*m_Camera, results, 0, Vector3f(-8.01f, -0.01f, -8.01f), Vector3f(8.01f, 2.01f, 8.01f));
        EXPECT_NE(request.job, nullptr);
        std::array<float, 2> range{0, 0};
        if (request.job != nullptr &&
            SetupDeferredLightShadowsHook(*m_Camera, results, 0, request, GetGfxDevice(), Shaders::GetDefaultPassContext()))
        {
            const CachedShadowMap* record = GetCameraShadowMapCache(*m_Camera)->FindRecord(light->GetInstanceID());
            EXPECT_NE(record, nullptr);
            if (record != nullptr)
            {
                const ShadowCascadeInfo& c = record->cascades.cascades[0];
                EXPECT_TRUE(c.valid);
                const float eye = Dot(c.placement.GetPosition(), light->GetLightData().GetForward());
                range = {eye + c.nearClip, eye + c.farClip};
            }
        }
        ReleaseShadowJobHook(request.job);
        ClearShadowMapCacheHook(*m_Camera);
        m_Camera->GetIntermediateRenderers().ReleaseFrom(0);
        return range;
    };
    const std::array<float, 2> seen = depthRange({}, 2);
    ASSERT_LT(seen[0], seen[1]);
    // Out of view beside the floor and below it: farther from the light than anything seen.
    const std::array<float, 2> beyond = depthRange({Vector3f(13.5f, -2, 7)}, 3);
    EXPECT_NEAR(beyond[0], seen[0], 1e-3f);
    EXPECT_NEAR(beyond[1], seen[1], 1e-3f);
    // Above and behind the camera: nearer to the light than anything seen, and still in range.
    const Vector3f above(0, 11, -9);
    const std::array<float, 2> toward = depthRange({above}, 3);
    const float aboveDepth = Dot(above, light->GetLightData().GetForward());
    EXPECT_LT(toward[0], aboveDepth);
    EXPECT_GT(seen[0], aboveDepth);
}

namespace
{
// Gives a renderer another kind, so a plain mesh draw stands in for a particle system's.
struct RendererKind : BaseRenderer
{
    static void Set(BaseRenderer& renderer, RendererType type) { renderer.*(&RendererKind::m_RendererType) = uint8_t(type); }
};
} // namespace

// Particle casters are drawn without the light's normal bias (it is put back for the others):
// the squares' caster pass throws them aside whenever it gets a normal bias, so only the square
// drawn as a particle system shadows the floor; a mesh square of another material of the same
// shader still gets the bias.
TEST_F(LightingFrameTest, ParticleCastersDrawWithoutTheNormalBias)
{
    Shader* shadowed = Make<Shader>();
    ASSERT_TRUE(shadowed->SetScript(ShadowedShader(false, false, true), false));
    SetUseScreenSpaceShadows(false);
    LookDown();
    Light* light = AddShadowedSun();
    ASSERT_GT(light->GetWritableLightData().m_Shadows.m_NormalBias, 0.0f);
    ::Material* m = Make<::Material>();
    m->SetShader(shadowed);
    ::Material* particles = Make<::Material>();
    particles->SetShader(shadowed);
    auto addQuad = [&](const Vector3f& at, float halfSize, ::Material* material) {
        Matrix4x4f world;
        world.SetTRS(at, Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
        return MeshIntermediateRenderer::Create(world, m_Quad, material->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    };
    const int litFloor = int(0.70710677f * 255.0f + 0.5f);
    std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
    auto at = [&](const Vector3f& worldPoint) {
        const Vector4f c = m_Camera->GetWorldToClipMatrix().Multiply(Vector4f(worldPoint.x, worldPoint.y, worldPoint.z, 1));
        const int x = int((c.x / c.w * 0.5f + 0.5f) * kSize), y = int((c.y / c.w * 0.5f + 0.5f) * kSize);
        return int(pixels[((size_t)y * kSize + x) * 4]);
    };
    for (const RendererType kind : {kRendererIntermediate, kRendererParticleSystem})
    {
        SCOPED_TRACE(int(kind));
        addQuad(Vector3f(0, 0, 0), 8, m);
        RendererKind::Set(*addQuad(Vector3f(-1.5f, 2, 0), 1, particles), kind);
        addQuad(Vector3f(1.5f, 2, 0), 1, m); // a mesh: keeps the bias
        CullResults results;
        m_Camera->CullForRender(results);
        m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
        ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
        EXPECT_NEAR(at(Vector3f(-1.5f, 0, 2)), kind == kRendererParticleSystem ? 0 : litFloor, 3);
        EXPECT_NEAR(at(Vector3f(1.5f, 0, 2)), litFloor, 3);
        EXPECT_NEAR(at(Vector3f(0, 0, -3)), litFloor, 3);
    }
    // The light's bias is what the map's values hold afterwards.
    int biasIndex = -1;
    ASSERT_TRUE(FindBuiltinVector("zavel_LightShadowBias", biasIndex));
    EXPECT_GT(m_Device->GetBuiltinParamValues().vectors[biasIndex][2], 0.0f);
}

namespace
{
// Gives a renderer another sorting layer and order.
struct RendererSortKey : BaseRenderer
{
    static void Set(BaseRenderer& renderer, uint32_t key) { renderer.*(&RendererSortKey::m_SortKey) = key; }
};
} // namespace

// Casters of one material are drawn by their renderers' sort groups before their depth in the
// view. A caster pass that ignores the depth test shows the order: the square at height 2 keeps
// the shadow of the square above it only when the one above is drawn after it.
TEST_F(LightingFrameTest, ShadowCastersOfOnePassDrawByTheirSortGroupsFirst)
{
    std::string text = ShadowedShader();
    const std::string off = "\"ShadowCaster\" } Cull Off";
    ASSERT_NE(text.find(off), std::string::npos);
    text.replace(text.find(off), off.size(), off + " ZTest Always");
    ::Material* m = MaterialOfShader(text);
    ASSERT_NE(m, nullptr);
    SetUseScreenSpaceShadows(false);
    LookDown();
    AddShadowedSun();
    const int lit = int(0.70710677f * 255.0f + 0.5f);
    std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
    // The lower square and the one above, which shades the lower one's centre.
    auto addSquares = [&](int16_t lowerOrder, int16_t upperOrder) {
        for (const auto& [at, order] : {std::pair{Vector3f(0, 2, 0), lowerOrder}, std::pair{Vector3f(0, 4, -2), upperOrder}})
        {
            Matrix4x4f world;
            world.SetTRS(at, Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(1, 1, 1));
            RendererSortKey::Set(*MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0,
                                                                   &m_Camera->GetIntermediateRenderers()),
                                 ComputeRendererSortKey(0, order));
        }
    };
    const struct
    {
        int16_t lowerOrder, upperOrder;
        int centre;
    } cases[] = {{0, 1, 0}, {1, 0, lit}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lowerOrder << " " << c.upperOrder);
        addSquares(c.lowerOrder, c.upperOrder);
        CullResults results;
        m_Camera->CullForRender(results);
        LightShadowRequest request;
        request.job = PrepareShadowJobHook(*m_Camera, results, 0, Vector3f(-1.01f, 1.99f, -3.01f), Vector3f(1.01f, 4.01f, 1.01f));
        ASSERT_NE(request.job, nullptr);
        ASSERT_TRUE(SetupDeferredLightShadowsHook(*m_Camera, results, 0, request, GetGfxDevice(), Shaders::GetDefaultPassContext()));
        ReleaseShadowJobHook(request.job);
        ClearShadowMapCacheHook(*m_Camera);
        m_Camera->GetIntermediateRenderers().ReleaseFrom(0);

        addSquares(c.lowerOrder, c.upperOrder);
        CullResults frame;
        m_Camera->CullForRender(frame);
        m_Camera->Render(frame, Camera::kRenderFlagSetRenderTarget);
        ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
        const Vector4f p = m_Camera->GetWorldToClipMatrix().Multiply(Vector4f(0, 2, 0, 1));
        const int x = int((p.x / p.w * 0.5f + 0.5f) * kSize), y = int((p.y / p.w * 0.5f + 0.5f) * kSize);
        EXPECT_NEAR(int(pixels[((size_t)y * kSize + x) * 4]), c.centre, 3);
    }
}

// Casters whose materials have equal shadow-pass hashes are drawn near to far in the view
// whichever material was made first. With a caster pass that ignores the depth test the upper
// square shades the lower one's centre only when it is drawn after it; the upper is nearer the
// camera, so it is drawn first.
TEST_F(LightingFrameTest, CastersOfPassesAlikeDrawNearToFarWhateverTheirMaterials)
{
    std::string text = ShadowedShader();
    const std::string off = "\"ShadowCaster\" } Cull Off";
    ASSERT_NE(text.find(off), std::string::npos);
    text.replace(text.find(off), off.size(), off + " ZTest Always");
    Shader* shader = Make<Shader>();
    ASSERT_TRUE(shader->SetScript(text, false));
    SetUseScreenSpaceShadows(false);
    LookDown();
    AddShadowedSun();
    const int lit = int(0.70710677f * 255.0f + 0.5f);
    std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
    for (const bool lowerMadeFirst : {true, false})
    {
        SCOPED_TRACE(lowerMadeFirst);
        ::Material* first = Make<::Material>();
        first->SetShader(shader);
        ::Material* second = Make<::Material>();
        second->SetShader(shader);
        ASSERT_EQ(first->GetCore().GetShadowPassHash(), second->GetCore().GetShadowPassHash());
        ::Material* lower = lowerMadeFirst ? first : second;
        ::Material* upper = lowerMadeFirst ? second : first;
        for (const auto& [at, material] : {std::pair{Vector3f(0, 2, 0), lower}, std::pair{Vector3f(0, 4, -2), upper}})
        {
            Matrix4x4f world;
            world.SetTRS(at, Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(1, 1, 1));
            MeshIntermediateRenderer::Create(world, m_Quad, material->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
        }
        CullResults frame;
        m_Camera->CullForRender(frame);
        m_Camera->Render(frame, Camera::kRenderFlagSetRenderTarget);
        ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
        const Vector4f p = m_Camera->GetWorldToClipMatrix().Multiply(Vector4f(0, 2, 0, 1));
        const int x = int((p.x / p.w * 0.5f + 0.5f) * kSize), y = int((p.y / p.w * 0.5f + 0.5f) * kSize);
        EXPECT_NEAR(int(pixels[((size_t)y * kSize + x) * 4]), lit, 3);
    }
}

// Equal shadow-pass hashes do not make equal passes: the hash leaves out the render states a
// material's properties set. Two squares whose materials differ only in their caster pass's
// depth test each cast as their own material says, the one whose test never passes not at all.
TEST_F(LightingFrameTest, CastersWithEqualPassHashesApplyTheirOwnPasses)
{
    std::string text = ShadowedShader();
    const std::string off = "\"ShadowCaster\" } Cull Off";
    const std::string offsetProperty = "_CasterOffset (";
    ASSERT_NE(text.find(off), std::string::npos);
    ASSERT_NE(text.find(offsetProperty), std::string::npos);
    text.replace(text.find(off), off.size(), off + " ZTest [_CasterZTest]");
    text.insert(text.find(offsetProperty), "_CasterZTest (\"Caster depth test\", Float) = 4 ");
    Shader* shader = Make<Shader>();
    ASSERT_TRUE(shader->SetScript(text, false));
    SetUseScreenSpaceShadows(false);
    LookDown();
    AddShadowedSun();
    auto material = [&](float zTest) {
        ::Material* m = Make<::Material>();
        m->SetShader(shader);
        m->SetFloat(ShaderPropertyID("_CasterZTest"), zTest);
        return m;
    };
    ::Material* casting = material(float(kFuncLEqual));
    ::Material* never = material(float(kFuncNever));
    ASSERT_EQ(casting->GetCore().GetShadowPassHash(), never->GetCore().GetShadowPassHash());
    auto addQuad = [&](const Vector3f& at, float halfSize, ::Material* m) {
        Matrix4x4f world;
        world.SetTRS(at, Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
        MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    };
    addQuad(Vector3f(0, 0, 0), 8, casting);
    addQuad(Vector3f(-1.5f, 2, 0), 1, casting);
    addQuad(Vector3f(1.5f, 2, 0), 1, never);
    const auto at = RenderRed();
    const int litFloor = int(0.70710677f * 255.0f + 0.5f);
    EXPECT_NEAR(at(Vector3f(-1.5f, 0, 2)), 0, 3);
    EXPECT_NEAR(at(Vector3f(1.5f, 0, 2)), litFloor, 3);
    EXPECT_NEAR(at(Vector3f(0, 0, -3)), litFloor, 3);
}

// The caster draws put back the device's view and world matrices: the light's commands after
// the map see the view's identity world, not the last caster's.
TEST_F(LightingFrameTest, ShadowCasterDrawsPutBackTheDevicesWorldMatrix)
{
    Shader* shadowed = Make<Shader>();
    ASSERT_TRUE(shadowed->SetScript(ShadowedShader(), false));
    SetUseScreenSpaceShadows(false);
    LookDown();
    Light* light = AddShadowedSun();
    ::Material* m = Make<::Material>();
    m->SetShader(shadowed);
    Matrix4x4f floor, square;
    floor.SetTRS(Vector3f(0, 0, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(8, 8, 1));
    square.SetTRS(Vector3f(0.5f, 2, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(1, 1, 1));
    MeshIntermediateRenderer::Create(floor, m_Quad, m->GetInstanceID(), 0, 0, true, 0, &m_Camera->GetIntermediateRenderers());
    MeshIntermediateRenderer::Create(square, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    static std::vector<Matrix4x4f> s_Worlds;
    s_Worlds.clear();
    RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create();
    buffer->IssuePluginEvent([](int) { s_Worlds.push_back(GetGfxDevice().GetWorldMatrix()); }, 0);
    light->GetWritableLightData().AddCommandBuffer(kLightEventAfterShadowMap, buffer);
    GfxDeviceCounters& counters = m_Device->GetFrameStats().counters;
    counters = GfxDeviceCounters();
    CullResults results;
    m_Camera->CullForRender(results);
    m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    EXPECT_EQ(counters.shadowCasters, 1);
    ASSERT_EQ(s_Worlds.size(), 1u);
    const Matrix4x4f identity;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(s_Worlds[0].GetPtr()[i], identity.GetPtr()[i]) << i;
}

// Casters of one material share a batch in the shadow map, as in the view, unless their shader
// turns batching off: then each is drawn apart, the pass applied once.
TEST_F(LightingFrameTest, ShadowCastersOfAShaderThatDisablesBatchingAreDrawnApart)
{
    SetUseScreenSpaceShadows(false);
    LookDown();
    AddShadowedSun();
    std::string text = ShadowedShader();
    const size_t at = text.find("  SubShader {\n");
    ASSERT_NE(at, std::string::npos);
    std::string unbatched = text;
    unbatched.insert(at + 14, "    Tags { \"DisableBatching\" = \"True\" }\n");
    auto batchedObjects = [&](const std::string& script) {
        ::Material* m = MaterialOfShader(script);
        if (m == nullptr)
            return -1;
        for (float x : {-2.0f, 2.0f})
        {
            Matrix4x4f world;
            world.SetTRS(Vector3f(x, 2, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(1, 1, 1));
            MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
        }
        CullResults results;
        m_Camera->CullForRender(results);
        GfxDeviceCounters& counters = m_Device->GetFrameStats().counters;
        counters = GfxDeviceCounters();
        m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
        EXPECT_EQ(counters.shadowCasters, 2);
        return counters.dynamicBatchedObjects;
    };
    EXPECT_EQ(batchedObjects(text), 4);      // two in the map, two in the view
    EXPECT_EQ(batchedObjects(unbatched), 0); // neither
}

// With a caster pass that culls back faces a square throws its shadow from one side only; cast
// two-sided it throws it from both, its shadow drawn with culling off.
TEST_F(LightingFrameTest, TwoSidedCastersShadowFromEitherSide)
{
    std::string oneSided = ShadowedShader();
    const std::string off = "\"ShadowCaster\" } Cull Off";
    ASSERT_NE(oneSided.find(off), std::string::npos);
    oneSided.replace(oneSided.find(off), off.size(), "\"ShadowCaster\" } Cull Back");
    Shader* shader = Make<Shader>();
    ASSERT_TRUE(shader->SetScript(oneSided, false));
    SetUseScreenSpaceShadows(false);
    LookDown();
    AddShadowedSun();
    ::Material* m = Make<::Material>();
    m->SetShader(shader);
    m->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{1, 1, 1, 1});
    // The floor's red under the square (shadowed 0, lit 180), for the square facing up or down.
    auto underSquare = [&](bool facingUp, int castShadows) {
        Matrix4x4f floor, square;
        floor.SetTRS(Vector3f(0, 0, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(8, 8, 1));
        square.SetTRS(Vector3f(0, 2, 0), Quaternionf(facingUp ? 0.70710677f : -0.70710677f, 0, 0, 0.70710677f), Vector3f(1, 1, 1));
        MeshIntermediateRenderer::Create(floor, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
        MeshIntermediateRenderer::Create(square, m_Quad, m->GetInstanceID(), 0, castShadows, true, 0, &m_Camera->GetIntermediateRenderers());
        CullResults results;
        m_Camera->CullForRender(results);
        m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
        std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
        EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
        const Vector4f p = m_Camera->GetWorldToClipMatrix().Multiply(Vector4f(0, 0, 2, 1));
        const int x = int((p.x / p.w * 0.5f + 0.5f) * kSize), y = int((p.y / p.w * 0.5f + 0.5f) * kSize);
        return int(pixels[((size_t)y * kSize + x) * 4]);
    };
    const int litFloor = int(0.70710677f * 255.0f + 0.5f);
    const int up = underSquare(true, 1), down = underSquare(false, 1);
    EXPECT_NEAR(std::min(up, down), 0, 3) << "one side casts";
    EXPECT_NEAR(std::max(up, down), litFloor, 3) << "the other side is culled";
    EXPECT_NEAR(underSquare(true, 2), 0, 3);
    EXPECT_NEAR(underSquare(false, 2), 0, 3);
    // A script's inverted culling does not reach the map, and is kept after it.
    m_Device->SetUserBackfaceMode(true);
    EXPECT_NEAR(underSquare(true, 1), up, 3);
    EXPECT_NEAR(underSquare(false, 1), down, 3);
    EXPECT_TRUE(m_Device->GetUserBackfaceMode());
    m_Device->SetUserBackfaceMode(false);
}

// While the map is drawn, camera-facing renderers get the light's view: a caster pass that moves
// its square far aside while the billboard camera stands where the camera does throws its
// shadow; the values are the camera's again afterwards.
TEST_F(LightingFrameTest, CasterPassesSeeTheLightsViewAsTheBillboardCamera)
{
    std::string text = ShadowedShader();
    const std::string plain = "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }";
    ASSERT_NE(text.find(plain), std::string::npos);
    text.replace(text.find(plain), plain.size(),
                 "uniform vec4 zavel_BillboardCameraParams;\n"
                 "void main() { gl_Position = glstate_matrix_mvp * (in_POSITION0 + vec4(distance(zavel_BillboardCameraParams.xyz, "
                 "vec3(0.0, 10.0, 0.0)) < 0.01 ? 100.0 : 0.0, 0.0, 0.0, 0.0)); }");
    ::Material* m = MaterialOfShader(text);
    ASSERT_NE(m, nullptr);
    SetUseScreenSpaceShadows(false);
    LookDown();
    AddShadowedSun();
    int camera = -1;
    ASSERT_TRUE(FindBuiltinVector("zavel_BillboardCameraParams", camera));
    for (const auto& [height, halfSize] : {std::pair{0.0f, 8.0f}, std::pair{2.0f, 1.0f}})
    {
        Matrix4x4f world;
        world.SetTRS(Vector3f(0, height, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
        MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    }
    CullResults results;
    m_Camera->CullForRender(results);
    m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
    const Vector4f p = m_Camera->GetWorldToClipMatrix().Multiply(Vector4f(0, 0, 2, 1));
    const int x = int((p.x / p.w * 0.5f + 0.5f) * kSize), y = int((p.y / p.w * 0.5f + 0.5f) * kSize);
    EXPECT_NEAR(int(pixels[((size_t)y * kSize + x) * 4]), 0, 3); // in the square's shadow
    const float* values = m_Device->GetBuiltinParamValues().vectors[camera];
    EXPECT_NEAR(values[0], 0.0f, 1e-4f);
    EXPECT_NEAR(values[1], 10.0f, 1e-4f);
    EXPECT_NEAR(values[2], 0.0f, 1e-4f);
}

// A cube (edge 2, centre 2 above the floor) under the sun tilted 45 degrees toward +z, seen from
// 10 above, without quality settings. Worked out by hand: a floor point (x, 0, z) is in shadow
// when the ray back toward the sun, (x, y, z - y), passes through the cube for some y in 1..3:
// |x| <= 1 and 0 <= z <= 4. Its far part (z beyond 3) is shadowed only by the cube's top.
// Every floor pixel the cube does not hide and that lies clear of the shadow's edge must match.
TEST_F(LightingFrameTest, CubeShadowCoversTheFloorWhereTheSunsRaysCrossTheCube)
{
    LookDown();
    AddShadowedSun();
    Mesh* cube = Make<Mesh>();
    Vector3f corners[8], normals[8];
    for (int i = 0; i < 8; ++i)
    {
        corners[i] = Vector3f(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
        normals[i] = Normalize(corners[i]);
    }
    const uint32_t faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    ASSERT_TRUE(cube->SetVertices(corners, 8));
    ASSERT_TRUE(cube->SetNormals(normals, 8));
    ASSERT_TRUE(cube->SetIndices32(faces, 36, 0, kPrimitiveTriangles));
    cube->RecalculateBounds();

    // Renders the frame and compares every floor pixel with the hand-worked shadow.
    auto expectCubeShadow = [&]() {
        CullResults results;
        m_Camera->CullForRender(results);
        m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
        std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
        ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
        Matrix4x4f clipToWorld;
        ASSERT_TRUE(Matrix4x4f::InvertFull(m_Camera->GetWorldToClipMatrix(), clipToWorld));
        const Vector3f eye(0, 10, 0);
        const int litFloor = int(0.70710677f * 255.0f + 0.5f);
        int checked = 0, wrong = 0;
        std::string wrongPixels;
        for (int py = 0; py < kSize; ++py)
            for (int px = 0; px < kSize; ++px)
            {
                const Vector4f c = clipToWorld.Multiply(Vector4f((px + 0.5f) / kSize * 2 - 1, (py + 0.5f) / kSize * 2 - 1, 1, 1));
                const Vector3f dir = Normalize(Vector3f(c.x / c.w, c.y / c.w, c.z / c.w) - eye);
                // The cube hides the floor behind it (slab test of the ray against the box).
                float t0 = 0, t1 = INFINITY;
                const float o[3] = {eye.x, eye.y - 2, eye.z}, d[3] = {dir.x, dir.y, dir.z};
                for (int a = 0; a < 3; ++a)
                {
                    const float inv = 1.0f / d[a];
                    float ta = (-1 - o[a]) * inv, tb = (1 - o[a]) * inv;
                    t0 = std::max(t0, std::min(ta, tb));
                    t1 = std::min(t1, std::max(ta, tb));
                }
                if (t0 <= t1 + 0.05f)
                    continue;
                const Vector3f p = eye + dir * (-eye.y / dir.y);
                if (std::fabs(p.x) > 7 || std::fabs(p.z) > 7)
                    continue;
                // Clear of the shadow's edges by about a map texel.
                const float margin = 0.15f;
                const bool nearEdge = (std::fabs(std::fabs(p.x) - 1) < margin && p.z > -margin && p.z < 4 + margin) ||
                                      ((std::fabs(p.z) < margin || std::fabs(p.z - 4) < margin) && std::fabs(p.x) < 1 + margin);
                if (nearEdge)
                    continue;
                const bool inShadow = std::fabs(p.x) < 1 && p.z > 0 && p.z < 4;
                const int value = pixels[((size_t)py * kSize + px) * 4];
                ++checked;
                if (std::abs(value - (inShadow ? 0 : litFloor)) > 3)
                {
                    ++wrong;
                    wrongPixels += " (" + std::to_string(p.x) + ", " + std::to_string(p.z) + ")=" + std::to_string(value);
                }
            }
        EXPECT_GT(checked, 400);
        EXPECT_EQ(wrong, 0) << wrongPixels;
    };

    // Without quality settings, and with a level whose near plane sits right at the nearest
    // caster (offset 0) under either fit; the map read by the lit pass or the collector.
    const struct { const char* what; bool quality; int projection; bool screenSpace; bool floorCasts; } cases[] = {
        {"no quality settings", false, 0, false, true},
        {"no quality settings, collected", false, 0, true, false},
        {"near offset 0, stable fit", true, kShadowProjectionStableFit, false, false},
        {"near offset 0, close fit, collected", true, kShadowProjectionCloseFit, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        GetManagerRegistry().Set(kQualitySettingsSlot, nullptr);
        if (c.quality)
        {
            QualitySettings* quality = UseDefaultQuality();
            for (QualitySetting& level : quality->GetLevels())
            {
                level.shadowDistance = 15.0f;
                level.shadowNearPlaneOffset = 0.0f;
                level.shadowProjection = c.projection;
            }
        }
        Shader* shadowed = Make<Shader>();
        ASSERT_TRUE(shadowed->SetScript(ShadowedShader(c.screenSpace), false));
        SetUseScreenSpaceShadows(c.screenSpace);
        auto add = [&](Mesh* mesh, const Matrix4x4f& world, bool casts) {
            ::Material* m = Make<::Material>();
            m->SetShader(shadowed);
            m->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{1, 1, 1, 1});
            MeshIntermediateRenderer::Create(world, mesh, m->GetInstanceID(), 0, casts ? 1 : 0, true, 0, &m_Camera->GetIntermediateRenderers());
        };
        Matrix4x4f floor, box;
        floor.SetTRS(Vector3f(0, 0, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(8, 8, 1));
        box.SetTranslate(Vector3f(0, 2, 0));
        add(m_Quad, floor, c.floorCasts);
        add(cube, box, true);
        expectCubeShadow();
    }
}


// A shadowed light just behind a forward camera gets its casters culled for the map the render
// may still draw; a vertex-lit camera draws no map for it and culls nothing.
TEST_F(LightingFrameTest, OffScreenShadowLightsAreCulledExceptForVertexLitViews)
{
    UseDefaultQuality();
    LookDown(); // at (0, 10, 0)
    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    t->SetLocalPosition(Vector3f(0, 16, 0)); // above the camera: between one and two ranges behind
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    Light* light = Make<Light>();
    light->SetDefaultValues();
    go->AttachComponent(*light);
    light->SetType(kLightPoint);
    light->SetRange(4);
    light->SetShadowType(kShadowHard);
    Shader* shadowed = Make<Shader>();
    ASSERT_TRUE(shadowed->SetScript(ShadowedShader(), false));
    ::Material* m = Make<::Material>();
    m->SetShader(shadowed);
    Matrix4x4f world;
    world.SetTRS(Vector3f(0, 0, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(8, 8, 1));

    for (const int path : {int(kRenderPathForward), int(kRenderPathVertex)})
    {
        SCOPED_TRACE(path);
        // Intermediate renderers last one culling: one caster for each.
        MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
        m_Camera->SetRenderingPath(path);
        const int before = GetShadowCasterCullingRunCount();
        CullResults results;
        m_Camera->CullForRender(results);
        const ActiveLights* active = LightingActiveLights(results);
        ASSERT_NE(active, nullptr);
        ASSERT_EQ(active->offScreenPointCount, 1);
        EXPECT_EQ(GetShadowCasterCullingRunCount() - before, path == kRenderPathVertex ? 0 : 1);
    }
}

// A camera's culling starts each shadowed light's caster culling as jobs that wait for its scene
// culling: chained on a fence nothing has run yet, none of them runs before it does. The map
// then takes its casters from that culling: a frame culls one light's casters once.
// A local light whose range misses the camera's stable shadow sphere needs no shadow in the
// view, though its range reaches into the view; nor does a spot whose range reaches the sphere
// but whose cone points away from it.
TEST_F(LightingFrameTest, LocalLightsMissingTheShadowSphereCastNoShadowInTheView)
{
    UseDefaultQuality(); // shadow distance 150, stable fit: the sphere is 110 around (0, -30, 0)
    LookDown();
    auto addShadowed = [&](int type, const Vector3f& at, float range) {
        auto* go = Make<GameObject>();
        auto* t = Make<Transform>();
        go->AddComponentInternal(*t);
        t->SetLocalPosition(at);
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        Light* light = Make<Light>();
        light->SetDefaultValues();
        go->AttachComponent(*light);
        light->SetType(type);
        light->SetRange(range);
        light->SetSpotAngle(10); // a spot shines along +z, away from the sphere
        light->SetShadowType(kShadowHard);
    };
    addShadowed(kLightPoint, Vector3f(0, 1, 0), 4);
    addShadowed(kLightPoint, Vector3f(2000, 10, 0), 1800); // 1732 beside the view
    // 140 deep in the view and 116.6 from the sphere's centre, range 20: the range sphere reaches
    // the sphere, the cone's box (z from 60 to 80) does not.
    addShadowed(kLightSpot, Vector3f(0, -130, 60), 20);

    CullResults results;
    m_Camera->CullForRender(results);
    const ActiveLights* active = LightingActiveLights(results);
    ASSERT_NE(active, nullptr);
    int near = 0, far = 0, spots = 0;
    for (const ActiveLight& a : active->lights)
    {
        if (a.positionAndRange.w == 20.0f)
        {
            ++spots;
            EXPECT_FALSE(a.shadowsVisible);
        }
        if (a.positionAndRange.w == 4.0f)
        {
            ++near;
            EXPECT_TRUE(a.shadowsVisible);
        }
        else if (a.positionAndRange.w == 1800.0f)
        {
            ++far;
            EXPECT_FALSE(a.shadowsVisible);
        }
    }
    EXPECT_EQ(near, 1);
    EXPECT_EQ(far, 1);
    EXPECT_EQ(spots, 1);
}

TEST_F(LightingFrameTest, CasterCullingWaitsForTheSceneCullingAndRunsOncePerLight)
{
    // Workers for the culling only: a job held back must not run on the main thread.
    struct Workers
    {
        Workers() { JobScheduler::Create(2); }
        ~Workers() { Stop(); }
        void Stop()
        {
            if (JobScheduler::Get())
                JobScheduler::Destroy();
        }
    };
    ASSERT_EQ(JobScheduler::Get(), nullptr);
    Workers workers;
    Shader* shadowed = Make<Shader>();
    ASSERT_TRUE(shadowed->SetScript(ShadowedShader(), false));
    LookDown();
    AddShadowedSun();
    ::Material* m = Make<::Material>();
    m->SetShader(shadowed);
    auto addQuad = [&](float height, float halfSize, int castShadows) {
        Matrix4x4f world;
        world.SetTRS(Vector3f(0, height, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
        return MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, castShadows, true, 0,
                                                &m_Camera->GetIntermediateRenderers());
    };
    const BaseRenderer* floor = addQuad(0, 8, 1);
    addQuad(1, 1, 0); // casts no shadow
    const BaseRenderer* square = addQuad(2, 1, 1);
    const std::vector<const BaseRenderer*> expected = {floor, square};

    const int before = GetShadowCasterCullingRunCount();
    CullResults results;
    m_Camera->CullForRender(results);
    EXPECT_TRUE(IsCameraShadowCasterCullingDone(results));
    EXPECT_EQ(GetShadowCasterCullingRunCount() - before, 1);
    std::vector<const BaseRenderer*> casters;
    ASSERT_TRUE(GetCulledShadowCasters(results, 0, casters));
    EXPECT_EQ(casters, expected);
    EXPECT_FALSE(GetCulledShadowCasters(results, 1, casters));

    JobFence held;
    ScheduleJob(held, [](void*) {}, nullptr, kJobKindMainThread);
    ScheduleCameraShadowCasterCulling(*m_Camera, results, held);
    EXPECT_FALSE(IsCameraShadowCasterCullingDone(results));
    EXPECT_TRUE(ExecuteOneMainThreadJob());
    CompleteJobFence(held);
    CompleteCameraShadowCasterCulling(results);
    EXPECT_TRUE(IsCameraShadowCasterCullingDone(results));
    ASSERT_TRUE(GetCulledShadowCasters(results, 0, casters));
    EXPECT_EQ(casters, expected);
    EXPECT_EQ(GetShadowCasterCullingRunCount() - before, 2);

    workers.Stop();
    m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    ASSERT_NE(LightingShadowBindings(results), nullptr);
    EXPECT_EQ(LightingShadowBindings(results)->size(), 1u); // the sun's map was made
    EXPECT_EQ(GetShadowCasterCullingRunCount() - before, 2); // from that culling

    // Without a shadow distance the camera's culling schedules no caster culling.
    QualitySettings* quality = UseDefaultQuality();
    for (QualitySetting& level : quality->GetLevels())
        level.shadowDistance = 0.0f;
    CullResults unshadowed;
    const int again = GetShadowCasterCullingRunCount();
    m_Camera->CullForRender(unshadowed);
    EXPECT_EQ(GetShadowCasterCullingRunCount(), again);
    EXPECT_FALSE(GetCulledShadowCasters(unshadowed, 0, casters));
}

namespace
{
// What one per-renderer-type callback list was handed, call by call.
struct TypedCalls
{
    static std::vector<std::vector<BaseRenderer*>>& Of(int type)
    {
        static std::vector<std::vector<BaseRenderer*>> calls[kVisibleRendererTypeCount];
        return calls[type];
    }
    template<int Type> static void Record(BaseRenderer* const* renderers, int count, Camera* camera)
    {
        EXPECT_NE(camera, nullptr);
        Of(Type).emplace_back(renderers, renderers + count);
    }
};
// Registers the recorders of two types for one test.
struct TypedRecorders
{
    TypedRecorders()
    {
        TypedCalls::Of(kRendererMesh).clear();
        TypedCalls::Of(kRendererIntermediate).clear();
        GetEngineCallbacks()[kCallbackRendererEmit + int(kRendererMesh)].RegisterTyped(&TypedCalls::Record<kRendererMesh>);
        GetEngineCallbacks()[kCallbackRendererEmit + int(kRendererIntermediate)].RegisterTyped(&TypedCalls::Record<kRendererIntermediate>);
    }
    ~TypedRecorders()
    {
        GetEngineCallbacks()[kCallbackRendererEmit + int(kRendererMesh)].UnregisterTyped(&TypedCalls::Record<kRendererMesh>);
        GetEngineCallbacks()[kCallbackRendererEmit + int(kRendererIntermediate)].UnregisterTyped(&TypedCalls::Record<kRendererIntermediate>);
    }
};
} // namespace

// Modules that draw a renderer type themselves get each light's queued casters of their type,
// in queue order; a type without casters is not called.
TEST_F(LightingFrameTest, ShadowCasterCallbacksReceiveTheCastersOfTheirType)
{
    TypedRecorders recorders;
    auto* meshRenderer = Make<MeshRenderer>();
    MeshIntermediateRenderer* a = MeshIntermediateRenderer::Create(Matrix4x4f(), m_Quad, 0, 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    MeshIntermediateRenderer* b = MeshIntermediateRenderer::Create(Matrix4x4f(), m_Quad, 0, 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    std::vector<VisibleRenderer> queued(3);
    queued[0].renderer = a;
    queued[1].renderer = meshRenderer;
    queued[2].renderer = b;
    InvokeShadowCasterCallbacks(queued, m_Camera);
    EXPECT_EQ(TypedCalls::Of(kRendererIntermediate), (std::vector<std::vector<BaseRenderer*>>{{a, b}}));
    EXPECT_EQ(TypedCalls::Of(kRendererMesh), (std::vector<std::vector<BaseRenderer*>>{{meshRenderer}}));
    queued.erase(queued.begin() + 1);
    InvokeShadowCasterCallbacks(queued, m_Camera);
    EXPECT_EQ(TypedCalls::Of(kRendererMesh).size(), 1u);
    m_Camera->GetIntermediateRenderers().ReleaseFrom(0);

    // In a frame: the sun's casters (not the quad that casts nothing) once the map's casters are
    // queued, beside the camera's visible renderers.
    Shader* shadowed = Make<Shader>();
    ASSERT_TRUE(shadowed->SetScript(ShadowedShader(), false));
    LookDown();
    AddShadowedSun();
    ::Material* m = Make<::Material>();
    m->SetShader(shadowed);
    auto addQuad = [&](float height, float halfSize, int castShadows) -> BaseRenderer* {
        Matrix4x4f world;
        world.SetTRS(Vector3f(0, height, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
        return MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, castShadows, true, 0,
                                                &m_Camera->GetIntermediateRenderers());
    };
    BaseRenderer* floor = addQuad(0, 8, 1);
    BaseRenderer* plain = addQuad(1, 1, 0);
    BaseRenderer* square = addQuad(2, 1, 1);
    TypedCalls::Of(kRendererIntermediate).clear();
    CullResults results;
    m_Camera->CullForRender(results);
    m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    const auto& calls = TypedCalls::Of(kRendererIntermediate);
    const std::vector<BaseRenderer*> casters = {floor, square};
    const std::vector<BaseRenderer*> visible = {floor, plain, square};
    EXPECT_EQ(std::count(calls.begin(), calls.end(), casters), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), visible), 1);
    EXPECT_TRUE(TypedCalls::Of(kRendererMesh).size() == 1u) << "no mesh renderer in the frame";
}

namespace
{
// What the shadow-caster culling callbacks saw, one entry per call: the casters by renderer.
struct CasterCullingCalls
{
    static std::vector<std::vector<const BaseRenderer*>>& Seen()
    {
        static std::vector<std::vector<const BaseRenderer*>> seen;
        return seen;
    }
    static void Record(ShadowCasterVisibleLists& visible, const CullingList* scene)
    {
        std::vector<const BaseRenderer*> casters;
        for (int l = 0; l < ShadowCasterVisibleLists::kListCount; ++l)
            for (int k = 0; k < visible.counts[l]; ++k)
                casters.push_back(scene[l].nodes[visible.indices[l][k]].renderer);
        Seen().push_back(casters);
    }
    // Keeps no caster.
    static void DropAll(ShadowCasterVisibleLists& visible, const CullingList*)
    {
        for (int& count : visible.counts)
            count = 0;
    }
};
} // namespace

// Each shadowed light's culled casters reach the engine's shadow-caster culling callbacks once,
// with the scene's node lists to read them by, before its map queues them: a callback that keeps
// none leaves the light without a map.
TEST_F(LightingFrameTest, ShadowCasterCullingCallbacksRunOncePerShadowedLight)
{
    UseDefaultQuality(); // local lights cast shadows
    Shader* shadowed = Make<Shader>();
    ASSERT_TRUE(shadowed->SetScript(ShadowedShader(), false));
    LookDown();
    AddShadowedSun();
    Light* spot = AddDirectionalLight(0, ColorRGBAf(1, 1, 1, 1), 1.0f);
    spot->SetType(kLightSpot);
    spot->SetRange(10);
    spot->SetSpotAngle(60);
    spot->SetShadowType(kShadowHard);
    spot->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 4, 0));
    spot->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(90, 0, 0));
    AddDirectionalLight(90, ColorRGBAf(1, 1, 1, 1), 0.5f); // no shadows
    ::Material* m = Make<::Material>();
    m->SetShader(shadowed);
    auto addQuad = [&](float height, float halfSize, int castShadows) -> BaseRenderer* {
        Matrix4x4f world;
        world.SetTRS(Vector3f(0, height, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
        return MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, castShadows, true, 0,
                                                &m_Camera->GetIntermediateRenderers());
    };
    // The frame's quads (they last one frame): the casters among them.
    auto addScene = [&]() -> std::vector<const BaseRenderer*> {
        const BaseRenderer* floor = addQuad(0, 8, 1);
        addQuad(1, 1, 0); // casts no shadow
        const BaseRenderer* square = addQuad(2, 1, 1);
        return {floor, square};
    };

    CallbackArray& list = GetEngineCallbacks()[kCallbackShadowCasterCulling];
    struct Unregister
    {
        CallbackArray& list;
        ~Unregister()
        {
            list.UnregisterTyped(&CasterCullingCalls::DropAll);
            list.UnregisterTyped(&CasterCullingCalls::Record);
        }
    } unregister{list};
    CasterCullingCalls::Seen().clear();
    ASSERT_TRUE(list.RegisterTyped(&CasterCullingCalls::Record));
    const std::vector<const BaseRenderer*> casters = addScene();
    CullResults results;
    m_Camera->CullForRender(results);
    EXPECT_TRUE(CasterCullingCalls::Seen().empty()) << "the callbacks run as the maps are made";
    m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    EXPECT_EQ(CasterCullingCalls::Seen(), (std::vector<std::vector<const BaseRenderer*>>{casters, casters}));
    ASSERT_NE(LightingShadowBindings(results), nullptr);
    EXPECT_EQ(LightingShadowBindings(results)->size(), 2u);

    // A callback placed before the recorder drops every caster: the recorder sees none and no
    // light gets a map.
    list.UnregisterTyped(&CasterCullingCalls::Record);
    ASSERT_TRUE(list.RegisterTyped(&CasterCullingCalls::DropAll));
    ASSERT_TRUE(list.RegisterTyped(&CasterCullingCalls::Record));
    CasterCullingCalls::Seen().clear();
    addScene();
    CullResults dropped;
    m_Camera->CullForRender(dropped);
    m_Camera->Render(dropped, Camera::kRenderFlagSetRenderTarget);
    // (A light left without a map may be asked for one again later in the frame.)
    EXPECT_GE(CasterCullingCalls::Seen().size(), 2u);
    for (const std::vector<const BaseRenderer*>& seen : CasterCullingCalls::Seen())
        EXPECT_TRUE(seen.empty());
    ASSERT_NE(LightingShadowBindings(dropped), nullptr);
    EXPECT_TRUE(LightingShadowBindings(dropped)->empty());
}

namespace
{
// The camera's depth texture as the sun's casters are culled: after the camera's depth textures
// are drawn, before the collector runs.
struct CameraDepthWhenCastersCulled
{
    Camera* camera = nullptr;
    int texture = 0;
    static CameraDepthWhenCastersCulled& Of()
    {
        static CameraDepthWhenCastersCulled seen;
        return seen;
    }
    static void Record(ShadowCasterVisibleLists&, const CullingList*)
    {
        const RenderTexture* depth = Of().camera != nullptr ? Of().camera->GetDepthTexture() : nullptr;
        Of().texture = depth != nullptr ? depth->GetTextureID() : 0;
    }
};
} // namespace

// The same shadow whatever depth format the device offers, read by the lit pass itself and
// through the screen-space collector: a native map compared by the sampler (SHADOWS_NATIVE), a
// depth texture read as a value, and depth packed into colour on a device without depth textures
// (where the collector also packs the camera's depth, having no camera depth texture to read).
TEST_F(LightingFrameTest, ShadowFallsTheSameInEveryMapFormat)
{
    GraphicsCapabilities& caps = GetGraphicsCaps(); // the scene puts the device's own back
    const GraphicsCapabilities saved = caps;
    UseDefaultQuality(); // a shadow range of 15: texels small enough for the square's shadow
    Shader* forward = Make<Shader>();
    ASSERT_TRUE(forward->SetScript(ShadowedShader(), false));
    Shader* collected = Make<Shader>();
    ASSERT_TRUE(collected->SetScript(ShadowedShader(true), false));
    LookDown();
    AddShadowedSun();
    CallbackArray& casterCulling = GetEngineCallbacks()[kCallbackShadowCasterCulling];
    ASSERT_TRUE(casterCulling.RegisterTyped(&CameraDepthWhenCastersCulled::Record));
    struct Unregister
    {
        CallbackArray& list;
        ~Unregister() { list.UnregisterTyped(&CameraDepthWhenCastersCulled::Record); }
    } unregister{casterCulling};
    const struct
    {
        bool native, depth;
    } formats[] = {{true, true}, {false, true}, {false, false}};
    std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
    auto at = [&](const Vector3f& worldPoint) {
        const Vector4f c = m_Camera->GetWorldToClipMatrix().Multiply(Vector4f(worldPoint.x, worldPoint.y, worldPoint.z, 1));
        const int x = int((c.x / c.w * 0.5f + 0.5f) * kSize), y = int((c.y / c.w * 0.5f + 0.5f) * kSize);
        return int(pixels[((size_t)y * kSize + x) * 4]);
    };
    const int litFloor = int(0.70710677f * 255.0f + 0.5f);
    for (bool screenSpace : {false, true})
        for (const auto& f : formats)
        {
            SCOPED_TRACE(testing::Message() << "native " << f.native << " depth " << f.depth << " screen space " << screenSpace);
            caps.hasNativeShadowMap = saved.hasNativeShadowMap && f.native;
            caps.hasNativeDepthTexture = saved.hasNativeDepthTexture && f.depth;
            caps.supportsRenderTextureFormat[kRTFormatShadowMap] = saved.supportsRenderTextureFormat[kRTFormatShadowMap] && f.native;
            caps.supportsRenderTextureFormat[kRTFormatDepth] = saved.supportsRenderTextureFormat[kRTFormatDepth] && f.depth;
            SetUseScreenSpaceShadows(screenSpace);
            for (const auto& [height, halfSize] : {std::pair<float, float>{0.0f, 8.0f}, {2.0f, 1.0f}})
            {
                ::Material* m = Make<::Material>();
                m->SetShader(screenSpace ? collected : forward);
                Matrix4x4f world;
                world.SetTRS(Vector3f(0, height, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
                MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
            }
            CullResults results;
            m_Camera->CullForRender(results);
            EXPECT_EQ(results.screenSpaceShadowDepth, screenSpace && f.depth);
            CameraDepthWhenCastersCulled::Of() = {m_Camera, 0};
            m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
            // The collector reads the camera's depth texture where the camera renders one; without
            // depth textures it packs the camera's depth itself.
            const int cameraDepth = CameraDepthWhenCastersCulled::Of().texture;
            EXPECT_EQ(cameraDepth != 0, screenSpace && f.depth);
            const Shaders::TexEnv* read = Shaders::GetDefaultPassContext().properties.GetTexEnv(ShaderPropertyID("_CameraDepthTexture"));
            if (screenSpace)
            {
                ASSERT_NE(read, nullptr);
                EXPECT_EQ(read->textureID == cameraDepth, f.depth);
            }
            ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
            EXPECT_NEAR(at(Vector3f(0, 0, -2)), litFloor, 3);
            EXPECT_NEAR(at(Vector3f(0, 0, 2)), 0, 3);
            EXPECT_NEAR(at(Vector3f(0, 0, 4.5f)), litFloor, 3);
            const ShaderKeywordSet& keywords = Shaders::GetDefaultPassContext().keywords;
            EXPECT_EQ(keywords.IsEnabled(kKeywordShadowsNative), !screenSpace && f.native && saved.hasNativeShadowMap);
            EXPECT_EQ(keywords.IsEnabled(kKeywordShadowsScreen), screenSpace);
        }
}

// A stereo camera renders the main light's map once, for the first eye, and each eye collects its
// own screen-space texture from it: the square's shadow lands 2 units toward +z in both halves
// (eyes 0.022 apart: both see it at the middle of their half), and once both eyes are drawn every
// pooled texture is back.
std::vector<size_t> s_CacheRecordsBeforeMaps;
void (*s_RenderShadowMaps)(Camera&, CullResults&) = nullptr;
void CountCachedMapsBefore(Camera& camera, CullResults& results)
{
    const CameraShadowMapCache* cache = GetCameraShadowMapCache(camera);
    s_CacheRecordsBeforeMaps.push_back(cache != nullptr ? cache->GetRecordCount() : 0);
    s_RenderShadowMaps(camera, results);
}

TEST_F(LightingFrameTest, StereoEyesShareTheMapAndCollectTheirOwnScreenTextures)
{
    UseDefaultQuality();
    auto* settings = Make<PlayerSettings>();
    settings->m_Stereoscopic3D = true;
    GetManagerRegistry().Set(kPlayerSettingsSlot, settings);
    ASSERT_TRUE(m_Camera->IsStereo());
    Shader* collected = Make<Shader>();
    ASSERT_TRUE(collected->SetScript(ShadowedShader(true), false));
    SetUseScreenSpaceShadows(true);
    LookDown();
    AddShadowedSun();
    for (const auto& [height, halfSize] : {std::pair<float, float>{0.0f, 8.0f}, {2.0f, 1.0f}})
    {
        ::Material* m = Make<::Material>();
        m->SetShader(collected);
        Matrix4x4f world;
        world.SetTRS(Vector3f(0, height, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
        // Kept through both eyes (each eye's render releases the camera's own list otherwise).
        MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    }
    RenderLoopHooks& hooks = GetRenderLoopHooks();
    s_RenderShadowMaps = hooks.renderShadowMaps;
    ASSERT_NE(s_RenderShadowMaps, nullptr);
    hooks.renderShadowMaps = &CountCachedMapsBefore;
    s_CacheRecordsBeforeMaps.clear();
    const size_t pooled = GetTempBufferPool().GetInUseCount();
    m_Camera->RenderStereo(Camera::kRenderFlagSetRenderTarget);
    hooks.renderShadowMaps = s_RenderShadowMaps;
    GetManagerRegistry().Set(kPlayerSettingsSlot, nullptr);

    std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
    // Rows by the camera's vertical projection (the same in each half); x at the half's middle.
    auto at = [&](int eye, float z) {
        const Vector4f c = m_Camera->GetWorldToClipMatrix().Multiply(Vector4f(0, 0, z, 1));
        const int x = eye * kSize / 2 + kSize / 4, y = int((c.y / c.w * 0.5f + 0.5f) * kSize);
        return int(pixels[((size_t)y * kSize + x) * 4]);
    };
    const int litFloor = int(0.70710677f * 255.0f + 0.5f);
    for (int eye : {0, 1})
    {
        SCOPED_TRACE(testing::Message() << "eye " << eye);
        EXPECT_NEAR(at(eye, -2.0f), litFloor, 3);
        EXPECT_NEAR(at(eye, 2.0f), 0, 3);
        EXPECT_NEAR(at(eye, 4.5f), litFloor, 3);
    }
    ASSERT_EQ(s_CacheRecordsBeforeMaps.size(), 2u);
    EXPECT_EQ(s_CacheRecordsBeforeMaps[0], 0u);
    EXPECT_EQ(s_CacheRecordsBeforeMaps[1], 1u) << "the second eye finds the first eye's map";
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), pooled);
    const CameraShadowMapCache* cache = GetCameraShadowMapCache(*m_Camera);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->GetRecordCount(), 0u);
}

// The built-in "Standard" shader casts into and reads the main light's map in both forms: the
// native map it compares in its sampler, and depth packed into colour where the device has no
// depth textures. The shadowed floor keeps only the ambient light; the native map's edges soften.
TEST_F(LightingFrameTest, StandardShaderCastsAndReceivesShadows)
{
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const GraphicsCapabilities saved = caps;
    UseDefaultQuality();
    SetUseScreenSpaceShadows(false);
    Shader* standard = Make<Shader>();
    ASSERT_TRUE(standard->SetScript(Shaders::GetBuiltinShaderText("Standard"), false));
    const int white = GfxDevice::CreateTextureID();
    const uint8_t texel[4] = {255, 255, 255, 255};
    ASSERT_TRUE(m_Device->UploadTexture2D(white, kTexDim2D, texel, sizeof(texel), 1, 1, kTexFormatRGBA32, 1, 0, 0));
    m_Device->SetTextureParams(white, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
    // The scene's quad turned face up for a shader that culls back faces: its front side, with the
    // normal on that side.
    Mesh* quad = Make<Mesh>();
    const Vector3f corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const Vector3f normals[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(quad->SetVertices(corners, 4));
    ASSERT_TRUE(quad->SetNormals(normals, 4));
    ASSERT_TRUE(quad->SetIndices32(triangles, 6, 0, kPrimitiveTriangles));
    quad->RecalculateBounds();
    LookDown();
    AddShadowedSun();
    std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
    auto at = [&](const Vector3f& worldPoint) {
        const Vector4f c = m_Camera->GetWorldToClipMatrix().Multiply(Vector4f(worldPoint.x, worldPoint.y, worldPoint.z, 1));
        const int x = int((c.x / c.w * 0.5f + 0.5f) * kSize), y = int((c.y / c.w * 0.5f + 0.5f) * kSize);
        return int(pixels[((size_t)y * kSize + x) * 4]);
    };
    for (bool native : {true, false})
    {
        SCOPED_TRACE(native ? "native map" : "packed map");
        caps.hasNativeShadowMap = caps.hasNativeDepthTexture = native && saved.hasNativeShadowMap;
        caps.supportsRenderTextureFormat[kRTFormatShadowMap] = caps.supportsRenderTextureFormat[kRTFormatDepth] = caps.hasNativeShadowMap;
        for (const auto& [height, halfSize] : {std::pair<float, float>{0.0f, 8.0f}, {2.0f, 1.0f}})
        {
            ::Material* m = Make<::Material>();
            m->SetShader(standard);
            m->GetCore().SetTexture(ShaderPropertyID("_MainTex"), white, 1, 1);
            m->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{1, 1, 1, 1});
            Matrix4x4f world;
            world.SetTRS(Vector3f(0, height, 0), Quaternionf(-0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
            MeshIntermediateRenderer::Create(world, quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
        }
        CullResults results;
        m_Camera->CullForRender(results);
        m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
        ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
        const int lit = at(Vector3f(0, 0, -2)), shadowed = at(Vector3f(0, 0, 2));
        EXPECT_NEAR(lit - shadowed, int(0.70710677f * 255.0f + 0.5f), 4); // the light at 45 degrees, all of it blocked
        EXPECT_NEAR(at(Vector3f(0, 0, 4.5f)), lit, 2);
        EXPECT_EQ(Shaders::GetDefaultPassContext().keywords.IsEnabled(kKeywordShadowsNative), caps.hasNativeShadowMap);
        // Across the shadow's edges a native map blends taps around the pixel: some pixels fall
        // between lit and shadowed; a packed map stays hard.
        int between = 0;
        for (float t = -2.5f; t <= 2.5f; t += 0.125f)
            for (const Vector3f& point : {Vector3f(t, 0, 2), Vector3f(0, 0, 2 + t)})
                between += at(point) > shadowed + 8 && at(point) < lit - 8 ? 1 : 0;
        if (native)
            EXPECT_GT(between, 0) << "no soft edge";
        else
            EXPECT_EQ(between, 0);
    }
    m_Device->DeleteTexture(white);
}

// Casters share one material whose caster pass moves them out of the map; a renderer's own sheet
// that puts them back must reach the pass, and each change of sheet between casters of that
// material applies the pass again: the casters with the sheet throw shadows, the one without
// none, whichever order the sort draws them in.
TEST_F(LightingFrameTest, ShadowCastersDrawWithTheirRenderersOwnSheets)
{
    Shader* shadowed = Make<Shader>();
    ASSERT_TRUE(shadowed->SetScript(ShadowedShader(false, true), false));
    SetUseScreenSpaceShadows(false);
    LookDown();
    AddShadowedSun();

    ::Material* shared = Make<::Material>();
    shared->SetShader(shadowed);
    Shaders::ShaderPropertySheet inPlace(kMemTempAlloc);
    inPlace.SetVector(ShaderPropertyID("_CasterOffset"), Shaders::Vector4f{0, 0, 0, 0}, false);
    inPlace.ComputeHash();
    auto addQuad = [&](const Vector3f& at, float halfSize, const Shaders::ShaderPropertySheet* sheet) {
        Matrix4x4f world;
        world.SetTRS(at, Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
        MeshIntermediateRenderer* r =
            MeshIntermediateRenderer::Create(world, m_Quad, shared->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
        if (sheet != nullptr)
            r->SetPropertyBlock(*sheet);
    };
    addQuad(Vector3f(0, 0, 0), 8, nullptr);
    addQuad(Vector3f(-3, 2, 0), 1, &inPlace);
    addQuad(Vector3f(0, 2, 0), 1, nullptr);
    addQuad(Vector3f(3, 2, 0), 1, &inPlace);

    const auto at = RenderRed();
    const int litFloor = int(0.70710677f * 255.0f + 0.5f);
    EXPECT_NEAR(at(Vector3f(-3, 0, 2)), 0, 3);
    EXPECT_NEAR(at(Vector3f(0, 0, 2)), litFloor, 3);
    EXPECT_NEAR(at(Vector3f(3, 0, 2)), 0, 3);
    EXPECT_NEAR(at(Vector3f(-3, 0, -2)), litFloor, 3);
}

// Two cascades side by side in one map, collected into a screen-space texture the lit pass reads
// at its pixel: with the first split at a tenth of the shadow range the floor 10 below the
// camera lies past the first cascade's sphere, so the collector finds the square's shadow in
// the right-hand tile, through that cascade's atlas-placed matrix.
// The deferred loops' shadow fade: with stable fit the centre moves ahead of the camera (type 1)
// and the fade ends before the sphere does; with close fit it stays at the camera.
TEST_F(LightingFrameTest, CameraShadowFadeFollowsTheQualityProjection)
{
    QualitySettings* quality = UseDefaultQuality();
    QualitySetting& level = quality->GetLevels()[size_t(quality->GetCurrentIndex())];
    level.shadowDistance = 30.0f;
    const auto hook = GetRenderLoopHooks().getCameraShadowFade;
    ASSERT_NE(hook, nullptr);
    const Vector3f position = m_Camera->GetPosition();
    for (int projection : {kShadowProjectionCloseFit, kShadowProjectionStableFit})
    {
        level.shadowProjection = projection;
        float center[4] = {}, fade[4] = {};
        hook(*m_Camera, center, fade);
        const bool stable = projection == kShadowProjectionStableFit;
        EXPECT_EQ(center[3], stable ? 1.0f : 0.0f);
        const Vector3f c(center[0], center[1], center[2]);
        EXPECT_EQ(Magnitude(c - position) > 1.0f, stable) << projection;
        // Full strength, the far clip over the distance, and a fade over the last fifth.
        const float d = std::min(30.0f, m_Camera->GetFar());
        const float r = stable ? Magnitude(c - position) : 0.0f;
        const Vector4f expected = CalculateLightShadowData(m_Camera->GetFar(), 1.0f, d, stable ? d - r : d);
        EXPECT_FLOAT_EQ(fade[0], 0.0f);
        EXPECT_FLOAT_EQ(fade[1], expected.y);
        EXPECT_NEAR(fade[2], expected.z, 1e-5f) << projection;
        EXPECT_NEAR(fade[3], expected.w, 1e-4f) << projection;
    }
}

TEST_F(LightingFrameTest, SecondCascadeHoldsTheShadowPastTheFirstSplit)
{
    QualitySettings* quality = Make<QualitySettings>();
    quality->SetDefaultValues();
    QualitySetting& level = quality->GetLevels()[size_t(quality->GetCurrentIndex())];
    level.shadowCascades = 2;
    level.shadowCascade2Split = 0.1f;
    level.shadowDistance = 30.0f;
    level.shadowProjection = kShadowProjectionStableFit;
    GetManagerRegistry().Set(kQualitySettingsSlot, quality);
    SetUseScreenSpaceShadows(true);

    Shader* shadowed = Make<Shader>();
    ASSERT_TRUE(shadowed->SetScript(ShadowedShader(true), false));
    LookDown();
    Light* light = AddShadowedSun();
    auto addQuad = [&](float height, float halfSize) {
        ::Material* m = Make<::Material>();
        m->SetShader(shadowed);
        m->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{1, 1, 1, 1});
        Matrix4x4f world;
        world.SetTRS(Vector3f(0, height, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
        MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    };
    addQuad(0, 8);
    addQuad(2, 1);
    // The light's command buffers run at their four points in order; before the map they see the
    // direction toward the sun (w 0) as the device's light vector. A global value they set while
    // the map is drawn is gone once the map is queued; one set for the screen-space mask stays.
    static std::vector<int> s_Events;
    static Vector4f s_LightVector;
    s_Events.clear();
    s_LightVector = Vector4f(9, 9, 9, 9);
    const int setWhileTheMapIsDrawn = ShaderPropertyID("_SetWhileTheMapIsDrawn").index;
    const int setForTheMask = ShaderPropertyID("_SetForTheMask").index;
    for (int event = 0; event < kLightEventCount; ++event)
    {
        RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create();
        buffer->IssuePluginEvent([](int id) {
            s_Events.push_back(id);
            if (id == kLightEventBeforeShadowMap)
            {
                int index = -1;
                if (FindBuiltinVector("_WorldSpaceLightPos0", index))
                {
                    const float* v = GetGfxDevice().GetBuiltinParamValues().vectors[index];
                    s_LightVector = Vector4f(v[0], v[1], v[2], v[3]);
                }
            }
        }, event);
        if (event == kLightEventBeforeShadowMap)
            buffer->SetGlobalFloat(setWhileTheMapIsDrawn, 3.0f);
        if (event == kLightEventBeforeScreenspaceMask)
            buffer->SetGlobalFloat(setForTheMask, 4.0f);
        light->GetWritableLightData().AddCommandBuffer(event, buffer);
    }
    const size_t pooledBefore = GetTempBufferPool().GetInUseCount();
    const auto at = RenderRed();
    const int litFloor = int(0.70710677f * 255.0f + 0.5f);
    EXPECT_NEAR(at(Vector3f(0, 0, -2)), litFloor, 3);
    EXPECT_NEAR(at(Vector3f(0, 0, 2)), 0, 3);
    EXPECT_NEAR(at(Vector3f(0, 0, 4.5f)), litFloor, 3);
    EXPECT_NEAR(at(Vector3f(0, 2, 0)), litFloor, 3);
    EXPECT_FALSE(Shaders::GetDefaultPassContext().keywords.IsEnabled(kKeywordShadowsSingleCascade));
    EXPECT_TRUE(Shaders::GetDefaultPassContext().keywords.IsEnabled(kKeywordShadowsScreen));
    EXPECT_EQ(s_Events, (std::vector<int>{kLightEventBeforeShadowMap, kLightEventAfterShadowMap, kLightEventBeforeScreenspaceMask,
                                          kLightEventAfterScreenspaceMask}));
    const Vector3f towardSun = -light->GetLightData().GetForward();
    EXPECT_NEAR(s_LightVector.x, towardSun.x, 1e-5f);
    EXPECT_NEAR(s_LightVector.y, towardSun.y, 1e-5f);
    EXPECT_NEAR(s_LightVector.z, towardSun.z, 1e-5f);
    EXPECT_EQ(s_LightVector.w, 0.0f);
    const Shaders::ShaderPropertySheet& global = Shaders::GetDefaultPassContext().properties;
    EXPECT_FALSE(global.HasProperty(FastPropertyName{setWhileTheMapIsDrawn}));
    EXPECT_TRUE(global.HasProperty(FastPropertyName{setForTheMask}));
    // The maps came from the temporary pool and went back when the camera finished.
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), pooledBefore);
    EXPECT_GE(GetTempBufferPool().GetFreeCount(), 3u); // the map, the camera depth, the screen texture
    // The casters' depth bias of the last cascade: (-bias x the projection's z scale, 1, normal
    // bias x the larger texel size, 0).
    int biasIndex = -1;
    ASSERT_TRUE(FindBuiltinVector("zavel_LightShadowBias", biasIndex));
    const float* bias = m_Device->GetBuiltinParamValues().vectors[biasIndex];
    EXPECT_GT(bias[0], 0.0f); // the light-space projection's z scale is negative
    EXPECT_EQ(bias[1], 1.0f);
    EXPECT_GT(bias[2], 0.0f);
    EXPECT_EQ(bias[3], 0.0f);
}

// The screen-space collector filters with its "PCF_5x5" sub-shader only for soft shadows.
TEST_F(LightingFrameTest, CollectorChoosesThePcfSubShaderForSoftShadows)
{
    const char* const pass = "Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } }";
    Shader* tagged = Make<Shader>();
    ASSERT_TRUE(tagged->SetScript(std::string("Shader \"T\" { SubShader { ") + pass + " } SubShader { Tags { \"ShadowmapFilter\" = "
                                  "\"PCF_5x5\" } " + pass + " } }", false));
    Shader* plain = Make<Shader>();
    ASSERT_TRUE(plain->SetScript(std::string("Shader \"P\" { SubShader { ") + pass + " } }", false));
    EXPECT_EQ(ChooseCollectorSubShader(*tagged, true), 1);
    EXPECT_EQ(ChooseCollectorSubShader(*tagged, false), 0);
    EXPECT_EQ(ChooseCollectorSubShader(*plain, true), 0);
}

// A point light 2 above a floor with range 4: the floor under it gets 1 / (1 + 25 d^2 / r^2),
// 2 to the side that times cos 45 degrees, and nothing past the range.
TEST_F(LightingFrameTest, PointLightFallsOffWithDistanceAndAngle)
{
    Shader* shader = Make<Shader>();
    ASSERT_TRUE(shader->SetScript(PointLitShader(), false));
    LookDown();
    Light* light = AddDirectionalLight(0, ColorRGBAf(1, 1, 1, 1), 1.0f);
    light->SetType(kLightPoint);
    light->SetRange(4);
    light->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 2, 0));

    ::Material* m = Make<::Material>();
    m->SetShader(shader);
    m->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{1, 1, 1, 1});
    Matrix4x4f world;
    world.SetTRS(Vector3f(0, 0, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(8, 8, 1));
    MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());

    CullResults results;
    m_Camera->CullForRender(results);
    m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
    auto at = [&](const Vector3f& p) {
        const Vector4f c = m_Camera->GetWorldToClipMatrix().Multiply(Vector4f(p.x, p.y, p.z, 1));
        const int x = int((c.x / c.w * 0.5f + 0.5f) * kSize), y = int((c.y / c.w * 0.5f + 0.5f) * kSize);
        return int(pixels[((size_t)y * kSize + x) * 4]);
    };
    const struct
    {
        Vector3f floor;
        float expected;
    } cases[] = {
        {Vector3f(0.05f, 0, 0.05f), 1.0f / (1.0f + 25.0f * 4.0f / 16.0f)},
        {Vector3f(2, 0, 0), 1.0f / (1.0f + 25.0f * 8.0f / 16.0f) * 0.70710677f},
        {Vector3f(-4, 0, 0), 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(at(c.floor), c.expected * 255.0f, 3.0f) << c.floor.x;

    // With shadows asked for but nothing casting (the shader has no caster pass) the light gets
    // no map: the same picture, no shadow keywords, and no new pooled texture next frame.
    light->SetShadowType(kShadowHard);
    int32_t created = 0;
    for (int frame = 0; frame < 2; ++frame)
    {
        MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
        CullResults again;
        m_Camera->CullForRender(again);
        m_Camera->Render(again, Camera::kRenderFlagSetRenderTarget);
        if (frame == 0)
            created = GetTempBufferPool().GetCreatedCount();
    }
    EXPECT_EQ(GetTempBufferPool().GetCreatedCount(), created);
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
    for (const auto& c : cases)
        EXPECT_NEAR(at(c.floor), c.expected * 255.0f, 3.0f) << "shadowed, " << c.floor.x;
    EXPECT_TRUE(Shaders::GetDefaultPassContext().keywords.IsEnabled(kKeywordShadowsOff));
}

// A spot light 4 above the floor pointing down with a 60 degree cone: its footprint reaches
// 4 tan 30 = 2.31 to each side; inside, the floor is lit by the angle to the light.
TEST_F(LightingFrameTest, SpotLightLightsItsCone)
{
    Shader* shader = Make<Shader>();
    ASSERT_TRUE(shader->SetScript(SpotLitShader(), false));
    LookDown();
    Light* light = AddDirectionalLight(0, ColorRGBAf(1, 1, 1, 1), 1.0f);
    light->SetType(kLightSpot);
    light->SetRange(10);
    light->SetSpotAngle(60);
    light->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 4, 0));
    light->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(90, 0, 0));

    ::Material* m = Make<::Material>();
    m->SetShader(shader);
    Matrix4x4f world;
    world.SetTRS(Vector3f(0, 0, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(8, 8, 1));
    MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());

    CullResults results;
    m_Camera->CullForRender(results);
    m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
    auto at = [&](const Vector3f& p) {
        const Vector4f c = m_Camera->GetWorldToClipMatrix().Multiply(Vector4f(p.x, p.y, p.z, 1));
        const int x = int((c.x / c.w * 0.5f + 0.5f) * kSize), y = int((c.y / c.w * 0.5f + 0.5f) * kSize);
        return int(pixels[((size_t)y * kSize + x) * 4]);
    };
    EXPECT_NEAR(at(Vector3f(0.05f, 0, 0.05f)), 255, 3);
    EXPECT_NEAR(at(Vector3f(1, 0, 0)), 4.0f / std::sqrt(17.0f) * 255.0f, 3.0f);
    EXPECT_NEAR(at(Vector3f(3, 0, 0)), 0, 3);  // outside the cone
    EXPECT_NEAR(at(Vector3f(0, 0, -3)), 0, 3);
}

// The spot light 4 above the floor, pointing down, over a square of half size 0.5 at height 2:
// from the light the square's shadow is twice its size on the floor (half size 1), while the
// cone (30 degrees each side) reaches 2.3 from the centre.
TEST_F(LightingFrameTest, SpotShadowFallsWhereTheConeProjectsTheCaster)
{
    QualitySettings* quality = UseDefaultQuality();
    Shader* shader = Make<Shader>();
    ASSERT_TRUE(shader->SetScript(SpotShadowedShader(), false));
    LookDown();
    Light* light = AddDirectionalLight(0, ColorRGBAf(1, 1, 1, 1), 1.0f);
    light->SetType(kLightSpot);
    light->SetRange(10);
    light->SetSpotAngle(60);
    light->SetShadowType(kShadowHard);
    // The finest map (texels of about a seventh of a unit on the floor): the points below sit that
    // close to the shadow's edge.
    light->GetWritableLightData().m_Shadows.m_Resolution = 3;
    light->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 4, 0));
    light->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(90, 0, 0));
    auto addQuad = [&](float height, float halfSize) {
        ::Material* m = Make<::Material>();
        m->SetShader(shader);
        Matrix4x4f world;
        world.SetTRS(Vector3f(0, height, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
        MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    };
    std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
    auto render = [&](bool withCaster) {
        addQuad(0, 8);
        if (withCaster)
            addQuad(2, 0.5f);
        CullResults results;
        m_Camera->CullForRender(results);
        m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
        return m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size());
    };
    auto at = [&](const Vector3f& p) {
        const Vector4f c = m_Camera->GetWorldToClipMatrix().Multiply(Vector4f(p.x, p.y, p.z, 1));
        const int x = int((c.x / c.w * 0.5f + 0.5f) * kSize), y = int((c.y / c.w * 0.5f + 0.5f) * kSize);
        return int(pixels[((size_t)y * kSize + x) * 4]);
    };
    // An upward surface at height h, at the centre of the pixel that shows point p (the camera
    // 10 up looking down with a 90 degree view: the pixel's view ray at height h), lit by the
    // light 4 up: 255 x cos(angle to the light).
    auto lit = [&](const Vector3f& p) {
        const Vector4f c = m_Camera->GetWorldToClipMatrix().Multiply(Vector4f(p.x, p.y, p.z, 1));
        const int x = int((c.x / c.w * 0.5f + 0.5f) * kSize), y = int((c.y / c.w * 0.5f + 0.5f) * kSize);
        const float wx = ((x + 0.5f) / kSize * 2.0f - 1.0f) * (10.0f - p.y), wz = ((y + 0.5f) / kSize * 2.0f - 1.0f) * (10.0f - p.y);
        const float up = 4.0f - p.y;
        return up / std::sqrt(up * up + wx * wx + wz * wz) * 255.0f;
    };
    ASSERT_TRUE(render(true));
    EXPECT_NEAR(at(Vector3f(0, 2, 0)), lit(Vector3f(0, 2, 0)), 3);          // the square itself
    EXPECT_NEAR(at(Vector3f(0.75f, 0, 0.75f)), 0, 3);                        // under it, inside the doubled shadow
    EXPECT_NEAR(at(Vector3f(-0.9f, 0, 0)), 0, 3);
    EXPECT_NEAR(at(Vector3f(1.3f, 0, 0)), lit(Vector3f(1.3f, 0, 0)), 3);     // past the shadow's edge, inside the cone
    EXPECT_NEAR(at(Vector3f(0, 0, -1.5f)), lit(Vector3f(0, 0, -1.5f)), 3);
    EXPECT_TRUE(Shaders::GetDefaultPassContext().keywords.IsEnabled(kKeywordShadowsDepth));

    // Without shadows on the light the floor under the square is lit.
    light->SetShadowType(kShadowNone);
    ASSERT_TRUE(render(true));
    EXPECT_NEAR(at(Vector3f(0.75f, 0, 0.75f)), lit(Vector3f(0.75f, 0, 0.75f)), 3);
    EXPECT_TRUE(Shaders::GetDefaultPassContext().keywords.IsEnabled(kKeywordShadowsOff));

    // With shadows on again but no shadow distance, the light's shadows are not visible: no map.
    light->SetShadowType(kShadowHard);
    for (QualitySetting& level : quality->GetLevels())
        level.shadowDistance = 0.0f;
    ASSERT_TRUE(render(true));
    EXPECT_NEAR(at(Vector3f(0.75f, 0, 0.75f)), lit(Vector3f(0.75f, 0, 0.75f)), 3);
    EXPECT_TRUE(Shaders::GetDefaultPassContext().keywords.IsEnabled(kKeywordShadowsOff));

    // Without quality settings culling and the map both take the default level's distance.
    GetManagerRegistry().Set(kQualitySettingsSlot, nullptr);
    ASSERT_TRUE(render(true));
    EXPECT_NEAR(at(Vector3f(0.75f, 0, 0.75f)), 0, 3);
    EXPECT_NEAR(at(Vector3f(1.3f, 0, 0)), lit(Vector3f(1.3f, 0, 0)), 3);
}

// A renderer's bounds in its game object's own space follow the mesh whatever the object's
// place, turn and scale (also after the transform moved); no renderer, or empty bounds, gives
// the zero box and false.
TEST_F(LightingFrameTest, RendererBoundsInLocalSpaceAndDelayedDestruction)
{
    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    t->SetLocalPosition(Vector3f(10, 0, 3));
    t->SetLocalEulerAngles(Vector3f(0, 90, 30));
    t->SetLocalScale(Vector3f(2, 3, 4));
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    AABB box(Vector3f(1, 1, 1), Vector3f(1, 1, 1));
    EXPECT_FALSE(GetRendererBoundsInLocalSpace(*go, box));
    EXPECT_EQ(box.m_Extent, Vector3f(0, 0, 0));

    auto* renderer = Make<MeshRenderer>();
    go->AttachComponent(*renderer);
    EXPECT_FALSE(GetRendererBoundsInLocalSpace(*go, box)); // no mesh yet: empty bounds
    renderer->SetMeshInstanceID(m_Quad->GetInstanceID());
    const AABB mesh = m_Quad->GetBounds();
    for (int move = 0; move < 2; ++move)
    {
        if (move == 1)
            t->SetLocalEulerAngles(Vector3f(45, 10, 0));
        ASSERT_TRUE(GetRendererBoundsInLocalSpace(*go, box)) << move;
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(box.m_Center[i], mesh.m_Center[i], 1e-4f) << move;
            EXPECT_NEAR(box.m_Extent[i], mesh.m_Extent[i], 1e-4f) << move;
        }
    }

    // Destroyed once the delay has passed on the delayed-call clock, not before.
    const InstanceID id = go->GetInstanceID();
    SetManualDelayedCallTime(100.0, 10);
    DestroyObjectDelayed(go, 1.5f);
    SetManualDelayedCallTime(101.0, 11);
    GetDelayedCallManager().Update(kRunFixedFrameRate | kRunDynamicFrameRate);
    EXPECT_NE(Object::FindLiveObjectLocked(id), nullptr);
    SetManualDelayedCallTime(102.0, 12);
    GetDelayedCallManager().Update(kRunFixedFrameRate | kRunDynamicFrameRate);
    EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr);
    SetManualDelayedCallTime(0.0, 0);
}

// A point light 4 above the floor over a square of half size 0.5 at height 2: the square's
// shadow on the floor has half size 1 (from the downward cube face), and the floor beyond it is lit.
TEST_F(LightingFrameTest, PointShadowFallsFromTheCubeMapFaceBelowTheLight)
{
    UseDefaultQuality();
    Shader* shader = Make<Shader>();
    ASSERT_TRUE(shader->SetScript(PointShadowedShader(), false));
    LookDown();
    Light* light = AddDirectionalLight(0, ColorRGBAf(1, 1, 1, 1), 1.0f);
    light->SetType(kLightPoint);
    light->SetRange(10);
    light->SetShadowType(kShadowHard);
    light->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 4, 0));
    auto addQuad = [&](float height, float halfSize) {
        ::Material* m = Make<::Material>();
        m->SetShader(shader);
        Matrix4x4f world;
        world.SetTRS(Vector3f(0, height, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
        MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    };
    addQuad(0, 8);
    addQuad(2, 0.5f);
    // Before the map the light's command buffers see its position (w 1) as the light vector and
    // its position with the reciprocal range.
    static Vector4f s_Seen[2];
    RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create();
    buffer->IssuePluginEvent([](int) {
        const char* names[2] = {"_WorldSpaceLightPos0", "_LightPositionRange"};
        for (int i = 0; i < 2; ++i)
        {
            int index = -1;
            s_Seen[i] = Vector4f(9, 9, 9, 9);
            if (FindBuiltinVector(names[i], index))
            {
                const float* v = GetGfxDevice().GetBuiltinParamValues().vectors[index];
                s_Seen[i] = Vector4f(v[0], v[1], v[2], v[3]);
            }
        }
    }, 0);
    light->GetWritableLightData().AddCommandBuffer(kLightEventBeforeShadowMap, buffer);
    CullResults results;
    m_Camera->CullForRender(results);
    m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    std::vector<uint8_t> pixels((size_t)kSize * kSize * 4, 0xCD);
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
    auto at = [&](const Vector3f& p) {
        const Vector4f c = m_Camera->GetWorldToClipMatrix().Multiply(Vector4f(p.x, p.y, p.z, 1));
        const int x = int((c.x / c.w * 0.5f + 0.5f) * kSize), y = int((c.y / c.w * 0.5f + 0.5f) * kSize);
        return int(pixels[((size_t)y * kSize + x) * 4]);
    };
    EXPECT_TRUE(Shaders::GetDefaultPassContext().keywords.IsEnabled(kKeywordShadowsCube));
    EXPECT_GT(at(Vector3f(0, 2, 0)), 200);                 // the square itself, lit from above
    EXPECT_LT(at(Vector3f(0.75f, 0, 0.75f)), 10);          // under it, inside the doubled shadow
    EXPECT_LT(at(Vector3f(-0.9f, 0, 0)), 10);
    EXPECT_LT(at(Vector3f(0, 0, 0.9f)), 10);
    EXPECT_GT(at(Vector3f(1.4f, 0, 0)), 150);              // past the shadow's edge
    EXPECT_GT(at(Vector3f(0, 0, -1.4f)), 150);
    EXPECT_EQ(s_Seen[0], Vector4f(0, 4, 0, 1));
    EXPECT_EQ(s_Seen[1], Vector4f(0, 4, 0, 0.1f));
}

// Map sizes follow the view and the video memory: on a 1136 x 640 view a sun's map reaches 4096
// (2048 under 480 MB), a spot covering the view 2048 (1024), a point light 1024 (512); a software
// rasteriser keeps each at most 1024; the memory the device already holds shrinks the map to fit
// the budget.
TEST_F(LightingFrameTest, ShadowMapSizesFollowTheViewAndVideoMemory)
{
    GraphicsCapabilities& caps = GetGraphicsCaps(); // the scene puts the device's own back
    UseDefaultQuality();
    LookDown();
    RenderTexture* target = Make<RenderTexture>();
    target->SetWidth(1136);
    target->SetHeight(640);
    m_Camera->SetTargetTexture(target);
    Shader* shadowed = Make<Shader>();
    ASSERT_TRUE(shadowed->SetScript(ShadowedShader(), false));
    ::Material* m = Make<::Material>();
    m->SetShader(shadowed);
    for (float height : {0.0f, 2.0f})
    {
        Matrix4x4f world;
        world.SetTRS(Vector3f(0, height, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(8, 8, 1));
        MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    }
    Light* light = AddShadowedSun();
    const struct
    {
        int type;
        float vram;
        bool software;
        int size;
    } cases[] = {
        {kLightDirectional, 1024, false, 4096}, {kLightDirectional, 256, false, 2048}, {kLightSpot, 1024, false, 2048},
        {kLightSpot, 256, false, 1024},         {kLightPoint, 1024, false, 1024},      {kLightPoint, 256, false, 512},
        {kLightDirectional, 1024, true, 1024},  {kLightDirectional, 256, true, 1024},  {kLightSpot, 1024, true, 1024},
        {kLightPoint, 256, true, 512},
    };
    auto prepared = [&](int& width, int& height) {
        CullResults results;
        m_Camera->CullForRender(results);
        void* job = PrepareShadowJobHook(*m_Camera, results, 0, Vector3f(-8, 0, -8), Vector3f(8, 2, 8));
        GetShadowJobMapSize(job, width, height);
        ReleaseShadowJobHook(job);
    };
    for (const auto& c : cases)
    {
        light->SetType(c.type);
        light->SetRange(10);
        light->SetSpotAngle(120);
        light->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 4, 0));
        light->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(c.type == kLightDirectional ? 45 : 90, 0, 0));
        caps.videoMemoryMB = c.vram;
        caps.isSoftwareRasterizer = c.software;
        int width = 0, height = 0;
        prepared(width, height);
        EXPECT_EQ(width, c.size) << c.type << " " << c.vram << " " << c.software;
        EXPECT_EQ(height, c.size) << c.type << " " << c.vram << " " << c.software;
    }

    // A depth map in 4-byte colour: 1024 x 1024 takes 4 MB, within 30% of 16 MB until the device
    // holds 4 MB of textures already; then it halves.
    const GraphicsCapabilities saved = caps;
    caps.hasNativeShadowMap = caps.supportsRenderTextureFormat[kShadowFormatNativeShadowMap] = false;
    caps.hasNativeDepthTexture = false;
    caps.supportsRenderTextureFormat[kShadowFormatDepth] = true;
    caps.videoMemoryMB = 16;
    light->SetType(kLightDirectional);
    light->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(45, 0, 0));
    int width = 0, height = 0;
    prepared(width, height);
    EXPECT_EQ(width, 1024);
    const int heldTexture = GfxDevice::CreateTextureID();
    GfxDevice::SetTextureMemory(heldTexture, 4u << 20);
    prepared(width, height);
    GfxDevice::SetTextureMemory(heldTexture, 0);
    caps = saved;
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 512);
    m_Camera->SetTargetTexture(nullptr);
}

// A native shadow map is compared with hardware filtering where it is soft or collected on the
// screen, unless the device is flagged against it; a device can ask for it always. A device
// flagged against soft shadows gets hard ones.
TEST_F(LightingFrameTest, ShadowMapFilteringFollowsTheShadowTypeAndDeviceFlags)
{
    GraphicsCapabilities& caps = GetGraphicsCaps(); // the scene puts the device's own back
    QualitySettings* quality = UseDefaultQuality();
    quality->GetLevels()[size_t(quality->GetCurrentIndex())].shadows = 2; // soft allowed
    Shader* shader = Make<Shader>();
    ASSERT_TRUE(shader->SetScript(SpotShadowedShader(), false));
    LookDown();
    ::Material* m = Make<::Material>();
    m->SetShader(shader);
    for (float height : {0.0f, 2.0f})
    {
        Matrix4x4f world;
        world.SetTRS(Vector3f(0, height, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(4, 4, 1));
        MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    }
    Light* light = AddDirectionalLight(0, ColorRGBAf(1, 1, 1, 1), 1.0f);
    light->SetType(kLightSpot);
    light->SetRange(10);
    light->SetSpotAngle(60);
    light->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 4, 0));
    light->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(90, 0, 0));
    // The light's own shadow type decides, not whether soft shadows are drawn (noSoft).
    const struct
    {
        bool soft, screenSpace, noSoft, force, noFilter;
        int filter;
    } cases[] = {
        {false, false, false, false, false, 0}, {true, false, false, false, false, 1}, {true, false, true, false, false, 1},
        {false, true, false, false, false, 1},  {true, false, false, false, true, 0},  {false, false, false, true, false, 1},
        {false, true, false, true, true, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.soft << c.screenSpace << c.noSoft << c.force << c.noFilter);
        light->SetShadowType(c.soft ? kShadowSoft : kShadowHard);
        SetUseScreenSpaceShadows(c.screenSpace);
        caps.disableSoftShadows = c.noSoft;
        caps.forceHardwareShadowFiltering = c.force;
        caps.disableHardwareShadowFiltering = c.noFilter;
        CullResults results;
        m_Camera->CullForRender(results);
        LightShadowRequest request;
        request.job = PrepareShadowJobHook(*m_Camera, results, 0, Vector3f(-4, 0, -4), Vector3f(4, 2, 4));
        ASSERT_NE(request.job, nullptr);
        ASSERT_TRUE(SetupDeferredLightShadowsHook(*m_Camera, results, 0, request, GetGfxDevice(), Shaders::GetDefaultPassContext()));
        const CameraShadowMapCache* cache = GetCameraShadowMapCache(*m_Camera);
        ASSERT_NE(cache, nullptr);
        RenderTexture* map = cache->Find(light->GetInstanceID());
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->GetSettings().m_FilterMode, c.filter);
        ReleaseShadowJobHook(request.job);
        if (request.passTexture != 0)
            ReleaseShadowTextureHook(*m_Camera, request.passTexture);
        ClearShadowMapCacheHook(*m_Camera);
    }
    caps.disableSoftShadows = caps.forceHardwareShadowFiltering = caps.disableHardwareShadowFiltering = false;
}

// Albedo (0.8, 0.4, 0.2) under a white light: the quad shows albedo x intensity x cos(angle).
TEST_F(LightingFrameTest, DirectionalLightShadesByItsAngleColourAndMask)
{
    const struct
    {
        const char* what;
        float yaw, intensity;
        ColorRGBAf color;
        uint32_t mask;
        float expected[3];
    } cases[] = {
        {"head on", 0, 1, ColorRGBAf(1, 1, 1, 1), 0xFFFFFFFFu, {0.8f, 0.4f, 0.2f}},
        {"sixty degrees", 60, 1, ColorRGBAf(1, 1, 1, 1), 0xFFFFFFFFu, {0.4f, 0.2f, 0.1f}},
        {"half intensity, red", 0, 0.5f, ColorRGBAf(1, 0, 0, 1), 0xFFFFFFFFu, {0.4f, 0, 0}},
        {"grazing from behind", 120, 1, ColorRGBAf(1, 1, 1, 1), 0xFFFFFFFFu, {0, 0, 0}},
        {"not lighting the layer", 0, 1, ColorRGBAf(1, 1, 1, 1), 0x2u, {0, 0, 0}},
    };
    // With lighting settings present the base pass also gets the renderer's lightmap keywords:
    // the quad has no lightmaps.
    LightmapSettings* lightmaps = Make<LightmapSettings>();
    GetManagerRegistry().Set(kLightmapSettingsSlot, lightmaps);
    for (const auto& c : cases)
    {
        AddQuad(ColorRGBAf(0.8f, 0.4f, 0.2f, 1)); // drawn for one frame
        Light* light = AddDirectionalLight(c.yaw, c.color, c.intensity, c.mask);
        const std::array<int, 3> got = RenderCentre();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], c.expected[i] * 255.0f, 2.0f) << c.what << " channel " << i;
        light->SetEnabled(false);
    }
    const ShaderKeywordSet& keywords = Shaders::GetDefaultPassContext().keywords;
    EXPECT_TRUE(keywords.IsEnabled(kKeywordLightmapOff));
    EXPECT_FALSE(keywords.IsEnabled(kKeywordLightmapOn));
    EXPECT_TRUE(keywords.IsEnabled(kKeywordDynamicLightmapOff));
    EXPECT_TRUE(keywords.IsEnabled(kKeywordDirLightmapOff));
    GetManagerRegistry().Set(kLightmapSettingsSlot, nullptr);
}

// A replacement shader draws an object with its first sub-shader whose tag value matches the
// object's own sub-shader's.
TEST_F(LightingFrameTest, ReplacementSubShaderMatchesTheObjectsTag)
{
    const int tag = Quarnelle::TagRegistry::GetID("RenderType");
    auto shader = [&](const std::string& subShaders) {
        Shader* s = Make<Shader>();
        EXPECT_TRUE(s->SetScript("Shader \"S\" { " + subShaders + " }", false));
        return s;
    };
    Shader* opaque = shader("SubShader { Tags { \"RenderType\" = \"Opaque\" } Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } }");
    Shader* untagged = shader("SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } }");
    Shader* replacement = shader("SubShader { Tags { \"RenderType\" = \"Transparent\" } Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } "
                                 "SubShader { Tags { \"RenderType\" = \"Opaque\" } Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } }");
    const struct
    {
        const char* what;
        Shader* object;
        Shader* replacement;
        int tag, value, expected;
    } cases[] = {
        {"no replacement: the object's own", opaque, nullptr, tag, -1, 0},
        {"no tag", opaque, replacement, -1, -1, 0},
        {"the object's value", opaque, replacement, tag, -1, 1},
        {"a given value", opaque, replacement, tag, Quarnelle::TagRegistry::GetID("Transparent"), 0},
        {"object without the tag", untagged, replacement, tag, -1, -1},
        {"no sub-shader with the value", opaque, replacement, tag, Quarnelle::TagRegistry::GetID("Cutout"), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindReplacementSubShader(*c.object, c.replacement, c.tag, c.value), c.expected) << c.what;
}

// A realtime planar probe refreshed every frame renders from the render step between the
// off-screen and the on-screen cameras: looking along +z from the origin with its image turned
// half round (negative up axis), it sees a lit red square in the world's +x +y quarter of its
// view in the image's opposite quarter, and its background colour elsewhere.
TEST_F(LightingFrameTest, RealtimeProbeImageHoldsWhatTheProbeSees)
{
    QualitySettings* quality = Make<QualitySettings>();
    quality->SetDefaultValues();
    for (QualitySetting& level : quality->GetLevels())
        level.realtimeReflectionProbes = true;
    GetManagerRegistry().Set(kQualitySettingsSlot, quality);
    AddDirectionalLight(0, ColorRGBAf(1, 1, 1, 1), 1.0f);
    ::Material* m = Make<::Material>();
    m->SetShader(m_Shader);
    m->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{0.8f, 0, 0, 1});
    Matrix4x4f world;
    world.SetScale(Vector3f(0.5f, 0.5f, 1));
    world.SetPosition(Vector3f(0.5f, 0.5f, 5));
    MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, nullptr);

    ReflectionProbe probe;
    probe.type = ReflectionProbe::kPlanar;
    probe.mode = ReflectionProbe::kRealtime;
    probe.refreshMode = 1;
    probe.timeSlicingMode = ReflectionProbe::kNoTimeSlicing;
    probe.resolution = 16;
    probe.hdr = false;
    probe.forward = Vector3f(0, 0, -1);
    probe.clearFlags = kCameraClearSolidColor;
    probe.backgroundColor = ColorRGBAf(0, 0.5f, 0, 0);
    GetReflectionProbes().AddProbe(&probe);
    GetCameraRegistry().RenderOffscreenCameras();
    GetReflectionProbes().RemoveProbe(&probe);

    RenderTexture* image = PPtr<RenderTexture>(probe.realtimeTexture).Get();
    ASSERT_NE(image, nullptr);
    m_Created.push_back(image->GetInstanceID());
    EXPECT_TRUE(probe.realtimeTextureValid);
    std::vector<uint8_t> pixels(16 * 16 * 4, 0xCD);
    ASSERT_TRUE(RenderTexture::SetActive(image));
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, 16, 16, pixels.data(), pixels.size()));
    RenderTexture::SetActive(nullptr);
    auto at = [&](int x, int y) {
        const uint8_t* p = &pixels[(size_t(y) * 16 + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> red{204, 0, 0}, background{0, 128, 0};
    const struct { int x, y; std::array<int, 3> expected; } cases[] = {
        {4, 4, red}, {11, 11, background}, {4, 11, background}, {11, 4, background},
    };
    for (const auto& c : cases)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(at(c.x, c.y)[i], c.expected[i], 2) << c.x << "," << c.y << " channel " << i;
}

// A realtime cube probe at the origin with a red quad 5 ahead along +z: the +z face shows it,
// the -z face the probe's background.
TEST_F(LightingFrameTest, RealtimeCubeProbeFacesHoldWhatEachDirectionSees)
{
    QualitySettings* quality = Make<QualitySettings>();
    quality->SetDefaultValues();
    for (QualitySetting& level : quality->GetLevels())
        level.realtimeReflectionProbes = true;
    GetManagerRegistry().Set(kQualitySettingsSlot, quality);
    AddDirectionalLight(0, ColorRGBAf(1, 1, 1, 1), 1.0f);
    ::Material* m = Make<::Material>();
    m->SetShader(m_Shader);
    m->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{0.8f, 0, 0, 1});
    Matrix4x4f world;
    world.SetScale(Vector3f(4, 4, 1));
    world.SetPosition(Vector3f(0, 0, 5));
    MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, nullptr);

    ReflectionProbe probe;
    probe.type = ReflectionProbe::kCube;
    probe.mode = ReflectionProbe::kRealtime;
    probe.refreshMode = 1;
    probe.timeSlicingMode = ReflectionProbe::kNoTimeSlicing;
    probe.resolution = 16;
    probe.hdr = false;
    probe.clearFlags = kCameraClearSolidColor;
    probe.backgroundColor = ColorRGBAf(0, 0.5f, 0, 0);
    GetReflectionProbes().AddProbe(&probe);
    GetCameraRegistry().RenderOffscreenCameras();
    GetReflectionProbes().RemoveProbe(&probe);

    RenderTexture* image = PPtr<RenderTexture>(probe.realtimeTexture).Get();
    ASSERT_NE(image, nullptr);
    m_Created.push_back(image->GetInstanceID());
    EXPECT_TRUE(probe.realtimeTextureValid);
    EXPECT_EQ(image->GetDimension(), kTexDimCUBE);
    const struct { int face; std::array<int, 3> expected; } cases[] = {
        {4, {204, 0, 0}}, // +z
        {5, {0, 128, 0}}, // -z
        {0, {0, 128, 0}}, // +x
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> pixels(16 * 16 * 4, 0xCD);
        ASSERT_TRUE(RenderTexture::SetActive(image, 0, c.face));
        ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, 16, 16, pixels.data(), pixels.size()));
        RenderTexture::SetActive(nullptr);
        const uint8_t* p = &pixels[(size_t(8) * 16 + 8) * 4];
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], c.expected[i], 2) << "face " << c.face << " channel " << i;
    }
}

// What the deferred loops ask of the lighting module: the culled lights, a light's shadow job and
// its shadows for the light pass (kept for the camera's frame only when later passes read them)
// and the reflection probes.
TEST_F(LightingFrameTest, DeferredLoopsGetLightsShadowsAndProbes)
{
    UseDefaultQuality();
    Shader* shader = Make<Shader>();
    ASSERT_TRUE(shader->SetScript(SpotShadowedShader(), false));
    LookDown();
    Light* light = AddDirectionalLight(0, ColorRGBAf(1, 1, 1, 1), 1.0f);
    light->SetType(kLightSpot);
    light->SetRange(10);
    light->SetSpotAngle(60);
    light->SetShadowType(kShadowHard);
    light->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 4, 0));
    light->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(90, 0, 0));
    for (const auto& [height, halfSize] : {std::pair{0.0f, 8.0f}, {2.0f, 0.5f}})
    {
        ::Material* m = Make<::Material>();
        m->SetShader(shader);
        Matrix4x4f world;
        world.SetTRS(Vector3f(0, height, 0), Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(halfSize, halfSize, 1));
        MeshIntermediateRenderer::Create(world, m_Quad, m->GetInstanceID(), 0, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    }
    CullResults results;
    m_Camera->CullForRender(results);
    const RenderLoopHooks& hooks = GetRenderLoopHooks();
    ASSERT_TRUE(hooks.getDeferredLights && hooks.setupDeferredLightShadows && hooks.getReflectionProbes);
    dynamic_array<DeferredLightSource> lights(kMemTempAlloc);
    EXPECT_FALSE(hooks.getDeferredLights(results, lights)); // a spot light is never the main light
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_TRUE(lights[0].hasShadows);
    EXPECT_EQ(lights[0].light, &light->GetLightData());

    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    const size_t pooled = GetTempBufferPool().GetInUseCount();
    const int spot = lights[0].lightIndex;
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(hooks.prepareShadowJob(*m_Camera, results, spot, Vector3f(inf, inf, inf), Vector3f(-inf, -inf, -inf)), nullptr)
        << "no receivers, no job";
    const Vector3f receiverMin(-8, -0.1f, -8), receiverMax(8, 2.1f, 8);
    // Nothing but the deferred pass reads the map: back to the pool once the light is drawn.
    {
        EXPECT_EQ(hooks.findCachedShadowMap(*m_Camera, results, spot), nullptr);
        LightShadowRequest request;
        request.job = hooks.prepareShadowJob(*m_Camera, results, spot, receiverMin, receiverMax);
        ASSERT_NE(request.job, nullptr);
        ASSERT_TRUE(hooks.setupDeferredLightShadows(*m_Camera, results, spot, request, *m_Device, context));
        EXPECT_TRUE(context.keywords.IsEnabled(kKeywordShadowsDepth));
        EXPECT_EQ(GetTempBufferPool().GetInUseCount(), pooled + 1);
        EXPECT_NE(request.passTexture, 0);
        EXPECT_FALSE(request.stereo);
        hooks.releaseShadowJob(request.job);
        hooks.releaseShadowTexture(*m_Camera, request.passTexture);
        EXPECT_EQ(GetTempBufferPool().GetInUseCount(), pooled);
        EXPECT_EQ(hooks.findCachedShadowMap(*m_Camera, results, spot), nullptr);
    }
    // Forward-drawn receivers read it later: it stays in the camera's cache, and the next pass
    // takes it from there rather than making a second one.
    {
        LightShadowRequest request;
        request.forwardReceivers = true;
        request.job = hooks.prepareShadowJob(*m_Camera, results, spot, receiverMin, receiverMax);
        ASSERT_NE(request.job, nullptr);
        ASSERT_TRUE(hooks.setupDeferredLightShadows(*m_Camera, results, spot, request, *m_Device, context));
        hooks.releaseShadowJob(request.job);
        EXPECT_EQ(request.passTexture, 0);
        EXPECT_EQ(GetTempBufferPool().GetInUseCount(), pooled + 1);
        LightShadowRequest again;
        again.cached = hooks.findCachedShadowMap(*m_Camera, results, spot);
        ASSERT_NE(again.cached, nullptr);
        ASSERT_TRUE(hooks.setupDeferredLightShadows(*m_Camera, results, spot, again, *m_Device, context));
        EXPECT_TRUE(context.keywords.IsEnabled(kKeywordShadowsDepth));
        EXPECT_EQ(GetTempBufferPool().GetInUseCount(), pooled + 1);
    }
    LightShadowRequest unknown;
    EXPECT_FALSE(hooks.setupDeferredLightShadows(*m_Camera, results, 7, unknown, *m_Device, context));
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordShadowsOff));
    hooks.clearShadowMapCache(*m_Camera);
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), pooled);

    ReflectionProbe probe;
    probe.position = Vector3f(1, 2, 3);
    probe.boxSize = Vector3f(4, -6, 8);
    auto* cube = Make<Cubemap>();
    cube->SetLightmapFormat(2);
    probe.bakedTexture = cube->GetInstanceID();
    probe.intensity = 0.5f;
    probe.importance = 3;
    GetReflectionProbes().AddProbe(&probe);
    DeferredReflections reflections;
    hooks.getReflectionProbes(results, reflections);
    GetReflectionProbes().RemoveProbe(&probe);
    ASSERT_EQ(reflections.probes.size(), 1u);
    // The device's texture the pass binds, and its decode values from the texture's encoding.
    EXPECT_EQ(reflections.probes[0].textureID, cube->GetTextureID());
    EXPECT_EQ(reflections.probes[0].hdrDecode[0], 2.5f);
    EXPECT_EQ(reflections.probes[0].hdrDecode[1], 1.0f);
    EXPECT_EQ(reflections.probes[0].importance, 3);
    EXPECT_EQ(reflections.probes[0].size, Vector3f(4, 6, 8));
    EXPECT_EQ(reflections.probes[0].center, Vector3f(1, 2, 3));
}
