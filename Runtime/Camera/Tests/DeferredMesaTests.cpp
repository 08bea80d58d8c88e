// The deferred shading path drawn on Mesa: a white wall lit by one directional and one point
// light, through the G-buffer, the light pass and the final pass, against the forward loop's
// picture of the same scene and against values computed by hand.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/DeferredShared.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderingCommandBuffer.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "TestSupport/Rendering/MesaScene.h"

namespace
{
// The lights of the scene, as the lighting module would hand them over.
struct SceneLights
{
    // The hooks below are plain functions that are handed no test object, so a test talks to them
    // through this one static. SetUp creates the two lights and TearDown releases them; the
    // pointers are null between tests.
    SharedLightData* directional = nullptr;
    SharedLightData* point = nullptr;
    // Copied by DeferredLightsHook into the point light's intersectsNear. It is a claim the test
    // makes, not something worked out from the light's position.
    bool pointCrossesNear = false;
    // Bit n stands for layer n; all bits set means the point light reaches every layer. TearDown
    // puts this value back.
    uint32_t pointCullingMask = 0xFFFFFFFFu;
    bool pointShadows = false;
    // This counter and the two after it are not reset by TearDown. A test that reads them has to
    // zero them before its frame.
    int shadowAsks[2] = {0, 0}; // per light, how often a shadow job was started
    int jobsDrawn = 0;          // set-ups handed a started job
    int jobsReleased = 0;
};
// Index 0 is the directional light and index 1 the point light in all the hooks, so a light index
// can be matched to its pointer here and to its job token below.
SceneLights s_Lights;
// Only the addresses of these two ints matter: each is a recognisable non-null job handle for the
// light of the same index. Their values are not read.
int s_JobToken[2];

void* CountShadowJobs(Camera&, const CullResults&, int lightIndex, const Vector3f&, const Vector3f&)
{
    // Keeps the index inside the two-element arrays. Any other light gets null, so no token is
    // handed out that the two counting hooks would later have to recognise.
    if (lightIndex != 0 && lightIndex != 1)
        return nullptr;
    ++s_Lights.shadowAsks[lightIndex];
    return &s_JobToken[lightIndex];
}
void CountReleasedJobs(void* job)
{
    // Compares addresses, so only a handle that CountShadowJobs gave out is counted. With one job
    // started per frame, the shadow test expects exactly one release.
    if (job == &s_JobToken[0] || job == &s_JobToken[1])
        ++s_Lights.jobsReleased;
}
bool CountJobsDrawn(Camera&, const CullResults&, int lightIndex, LightShadowRequest& request, GfxDevice&, Shaders::ShaderPassContext&)
{
    // The token must be the one belonging to this very light: a job started for light 1 but passed
    // along with light 0 is not counted.
    if ((lightIndex == 0 || lightIndex == 1) && request.job == &s_JobToken[lightIndex])
        ++s_Lights.jobsDrawn;
    // No shadow map is drawn and the light is reported as unshadowed. That is why the shadow test
    // can compare the picture with HandLit even in the cases where a job was started.
    return false;
}
// Points at a local of the running test, which sets it before RenderFrame and clears it
// afterwards. ReflectionProbesHook dereferences it without a check, so it has to be set for any
// frame drawn with that hook installed.
DeferredReflections* s_Probes = nullptr;

void ReflectionProbesHook(const CullResults&, DeferredReflections& out)
{
    out.defaultTextureID = s_Probes->defaultTextureID;
    for (int i = 0; i < 4; ++i)
        out.defaultHDRDecode[i] = s_Probes->defaultHDRDecode[i];
    // The probes keep the order in which the test listed them. Any sorting has to happen in the
    // loop, which is what the reflection test relies on.
    out.probes.assign(s_Probes->probes.begin(), s_Probes->probes.end());
}

void SetBuiltin(GfxDevice& device, const char* name, float x, float y, float z, float w)
{
    // Writes straight into the device's table of built-in vectors. If the name is unknown, the
    // assertion records a failure and returns from this helper only, before the index of -1 could
    // be used; the calling hook goes on.
    int index = -1;
    ASSERT_TRUE(FindBuiltinVector(name, index)) << name;
    float* v = device.GetBuiltinParamValues().vectors[index];
    v[0] = x, v[1] = y, v[2] = z, v[3] = w;
}

bool DeferredLightsHook(const CullResults&, dynamic_array<DeferredLightSource>& out)
{
    // Fields not assigned here keep their defaults. For the directional light that includes
    // hasShadows and cullingMask, so the switches in SceneLights affect the point light alone.
    DeferredLightSource d;
    d.light = s_Lights.directional;
    d.lightIndex = 0;
    out.push_back(d);
    DeferredLightSource p;
    p.light = s_Lights.point;
    // The index has to agree with ForwardLightHook and the shadow hooks, which tell the lights
    // apart by number and not by pointer.
    p.lightIndex = 1;
    p.intersectsNear = s_Lights.pointCrossesNear;
    p.cullingMask = s_Lights.pointCullingMask;
    p.hasShadows = s_Lights.pointShadows;
    p.screenRect[0] = 0.1f, p.screenRect[1] = 0.1f, p.screenRect[2] = 0.8f, p.screenRect[3] = 0.8f;
    out.push_back(p);
    return true;
}

// Has to agree with the two lights that DeferredLightsHook hands over.
int PixelLightsHook(const CullResults&, int) { return 2; }

// Objects whose own lighting (lightmaps, probes; no light) was set up, in order.
std::vector<int> s_ObjectLightingSetups;

void ForwardLightHook(const CullResults&, int lightIndex, int visibleIndex, ForwardLightPassKind kind, GfxDevice& device,
                      Shaders::ShaderPassContext& context)
{
    // The lit set-ups without a light (a final pass's object); plain passes set up lightmaps only.
    if (lightIndex < 0 && kind == kForwardLightBase)
        s_ObjectLightingSetups.push_back(visibleIndex);
    // Any index other than 0 and 1, including the negative one of an object without a light, ends
    // up as null and takes the black-light branch.
    const SharedLightData* light = lightIndex == 0 ? s_Lights.directional : lightIndex == 1 ? s_Lights.point : nullptr;
    if (light == nullptr)
    {
        // A zero colour is enough to switch the light off, because the forward shader multiplies
        // its whole result by _LightColor0. The position vectors may keep the values of the light
        // before.
        SetBuiltin(device, "_LightColor0", 0, 0, 0, 0);
        return;
    }
    // The w component tells the two kinds apart in LitShader. With w = 0 the xyz is the reversed
    // shining direction, here (-0.6, 0, -0.8), used as it is; with w = 1 it is a position from
    // which the surface point is subtracted.
    const Vector3f p = light->GetPosition(), f = light->GetForward();
    if (light->m_Type == kLightDirectional)
        SetBuiltin(device, "_WorldSpaceLightPos0", -f.x, -f.y, -f.z, 0);
    else
        SetBuiltin(device, "_WorldSpaceLightPos0", p.x, p.y, p.z, 1);
    const ColorRGBAf& c = light->m_GpuLight.color;
    SetBuiltin(device, "_LightColor0", c.r, c.g, c.b, c.a);
    // The w component is one over the range squared, so that the shader gets x = d^2 / range^2
    // with one multiplication: a range of 5 gives 0.04. It is written for the directional light as
    // well, but the forward program reads _LightPos only when _WorldSpaceLightPos0.w is above 0.
    context.properties.SetVector(ShaderPropertyID("_LightPos"), Shaders::Vector4f{p.x, p.y, p.z, 1.0f / (light->m_Range * light->m_Range)}, false);
}

// The engine's attenuation at x = d^2 / range^2 (falls to 0 at the range), in GLSL and by hand.
const char* const kAttenuationGLSL =
    "float Attenuation(float x) { float a = 1.0 / (1.0 + 25.0 * x); if (x > 1.0) return 0.0;"
    " return x < 0.64 ? a : a * (1.0 - (x - 0.64) / 0.36); }\n";

// One shader carries both ways of drawing the same surface, so the forward and the deferred frame
// can share a material. Only the G-buffer program depends on hdr, and only in the value it writes
// as starting light.
std::string LitShader(bool hdr)
{
    const std::string vertex =
        "in vec4 in_POSITION0;\nin vec3 in_NORMAL0;\nuniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\n"
        "out vec3 worldPos;\nout vec3 worldNormal;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; worldPos = (_Object2World * in_POSITION0).xyz;"
        " worldNormal = (_Object2World * vec4(in_NORMAL0, 0.0)).xyz; }";
    // Used for the base pass and the additive pass alike. The base pass lays down the first light
    // and the additive pass blends another on top; since both run the same vertex program, their
    // positions agree.
    const std::string forward = std::string(kAttenuationGLSL) +
        "uniform vec4 _Color;\nuniform vec4 _WorldSpaceLightPos0;\nuniform vec4 _LightColor0;\nuniform vec4 _LightPos;\n"
        "in vec3 worldPos;\nin vec3 worldNormal;\nout vec4 color;\n"
        "void main() { vec3 n = normalize(worldNormal); vec3 toLight = _WorldSpaceLightPos0.xyz - worldPos * _WorldSpaceLightPos0.w;"
        " float atten = 1.0; if (_WorldSpaceLightPos0.w > 0.0) atten = Attenuation(dot(toLight, toLight) * _LightPos.w);"
        " color = vec4(_Color.rgb * _LightColor0.rgb * max(0.0, dot(n, normalize(toLight))) * atten, 1.0); }";
    // The normal is packed from -1..1 into 0..1, so the wall's (0, 0, -1) is stored as (0.5, 0.5,
    // 0). LightProgram undoes this with * 2 - 1, and the two have to be changed together.
    const std::string gbuffer = std::string("uniform vec4 _Color;\nin vec3 worldPos;\nin vec3 worldNormal;\n"
        "layout(location = 0) out vec4 albedo;\nlayout(location = 1) out vec4 specular;\nlayout(location = 2) out vec4 normal;\n"
        "layout(location = 3) out vec4 light;\n"
        "void main() { albedo = _Color; specular = vec4(0.0); normal = vec4(normalize(worldNormal) * 0.5 + 0.5, 1.0);") +
        (hdr ? " light = vec4(0.0); }" : " light = vec4(1.0); }");
    // Culling is off in each pass, so it does not matter which way round the test quads face.
    auto pass = [](const char* tags, const char* state, const std::string& program) {
        return std::string("Pass { Tags { \"LightMode\" = \"") + tags + "\" } Cull Off " + state + " Program \"vp\" { SubProgram \"gles3 \" { \"" +
               program + "\" } } } ";
    };
    return "Shader \"Test/Lit\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) } SubShader { " +
           pass("ForwardBase", "", MesaProgram(vertex, forward)) + pass("ForwardAdd", "Blend One One ZWrite Off", MesaProgram(vertex, forward)) +
           pass("Deferred", "", MesaProgram(vertex, gbuffer)) + "} }\n";
}

// Builds the ray towards a pixel for the two shapes a light can be drawn as. With _LightAsQuad at
// 0 it is the view-space position with x and y negated; at 1 it is taken from the mesh normals,
// which then have to carry ray directions. LightProgram rescales the ray, so its length does not
// matter.
const char* const kRayVertex =
    "in vec4 in_POSITION0;\nin vec3 in_NORMAL0;\nuniform mat4 glstate_matrix_mvp;\nuniform mat4 glstate_matrix_modelview0;\n"
    "uniform float _LightAsQuad;\nout vec3 ray;\n"
    "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0;"
    " ray = mix((glstate_matrix_modelview0 * in_POSITION0).xyz * vec3(-1.0, -1.0, 1.0), in_NORMAL0, _LightAsQuad); }";

// One light at a pixel, from the depth and a normals texture (and the albedo when given); LDR
// buffers hold 2^-light so that lights multiply in.
std::string LightProgram(bool point, bool ldr, const char* normals, const char* albedo)
{
    // The world position comes from the depth texture. The ray is stretched until its z equals
    // _ProjectionParams.z, then divided by _ZBufferParams.x * d + _ZBufferParams.y, which brings z
    // to the eye depth. A view-space point (1, 2, -5) gives the ray (-1, -2, -5); scaled to z = F
    // it is (F/5, 2F/5, F), and at eye depth 5 it ends as (1, 2, 5), with z pointing forward as
    // _CameraToWorld takes it here.
    const std::string fragment =
        std::string(point ? "#define POINT_LIGHT 1\n" : "") + kAttenuationGLSL +
        "uniform sampler2D _CameraDepthTexture;\nuniform sampler2D " + normals + ";\n" + (albedo ? std::string("uniform sampler2D ") + albedo + ";\n" : "") +
        "uniform vec4 _ZBufferParams;\nuniform vec4 _ProjectionParams;\nuniform vec4 _ScreenParams;\nuniform mat4 _CameraToWorld;\n"
        "uniform vec4 _LightPos;\nuniform vec4 _LightDir;\nuniform vec4 _LightColor;\nin vec3 ray;\nout vec4 color;\n"
        "void main() { vec2 uv = gl_FragCoord.xy / _ScreenParams.xy; float d = texture(_CameraDepthTexture, uv).r;"
        " vec3 r = ray * (_ProjectionParams.z / ray.z); vec3 world = (_CameraToWorld * vec4(r / (_ZBufferParams.x * d + _ZBufferParams.y), 1.0)).xyz;"
        " vec3 n = normalize(texture(" + normals + ", uv).rgb * 2.0 - 1.0);" +
        (albedo ? std::string(" vec3 albedo = texture(") + albedo + ", uv).rgb;" : " vec3 albedo = vec3(1.0);") +
        "\n#ifdef POINT_LIGHT\n vec3 toLight = _LightPos.xyz - world; float atten = Attenuation(dot(toLight, toLight) * _LightPos.w);\n"
        "#else\n vec3 toLight = -_LightDir.xyz; float atten = 1.0;\n#endif\n"
        " vec3 lit = albedo * _LightColor.rgb * max(0.0, dot(n, normalize(toLight))) * atten;" +
        (ldr ? " color = vec4(exp2(-lit), 1.0); }" : " color = vec4(lit, 1.0); }");
    return MesaProgram(kRayVertex, fragment);
}

// The two programs differ only in the POINT_LIGHT define and are told apart by the DIRECTIONAL and
// POINT keywords. Depth writes are off because the lights read the scene's depth and must leave it
// as the geometry pass wrote it.
std::string LightPass(const char* state, bool ldr, const char* normals, const char* albedo)
{
    return std::string("Pass { ZWrite Off ") + state + " Program \"vp\" { "
           "SubProgram \"gles3 \" { Keywords { \"DIRECTIONAL\" } \"" + LightProgram(false, ldr, normals, albedo) + "\" } "
           "SubProgram \"gles3 \" { Keywords { \"POINT\" } \"" + LightProgram(true, ldr, normals, albedo) + "\" } } } ";
}

// Deferred shading: pass 0 lights from the G-buffer with the loop's blend; pass 1 turns the
// lighting buffer back into colour where a deferred object was drawn.
std::string LightingShader(bool hdr)
{
    // Undoes only the 2^-light form. For the wall's red of 0.4 the buffer holds 2^-0.4 = 0.758 and
    // -log2 gives 0.4 again, which is 102 of 255.
    const std::string final = "uniform sampler2D _LightBuffer;\nuniform vec4 _ScreenParams;\nout vec4 color;\n"
                              "void main() { color = vec4(-log2(texture(_LightBuffer, gl_FragCoord.xy / _ScreenParams.xy).rgb), 1.0); }";
    const std::string blitVertex = "in vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nvoid main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }";
    // The blend factors are properties because one shader pass serves whichever blend the loop
    // sets. The second pass tests stencil bit 128, so pixels without a deferred object keep the
    // clear colour; without the test, the background would be overwritten too.
    return "Shader \"Test/DeferredLighting\" { Properties { _SrcBlend (\"\", Float) = 1 _DstBlend (\"\", Float) = 1 } SubShader { " +
           LightPass("Blend [_SrcBlend] [_DstBlend]", !hdr, "_CameraGBufferTexture2", "_CameraGBufferTexture0") +
           "Pass { ZTest Always ZWrite Off Cull Off Stencil { Ref 128 ReadMask 128 Comp Equal } Program \"vp\" { SubProgram \"gles3 \" { \"" +
           MesaProgram(blitVertex, final) + "\" } } } } }\n";
}

// Legacy lighting: pass 0 multiplies 2^-light into a white buffer, pass 1 adds light (HDR).
std::string LegacyLightingShader()
{
    // The blend modes are fixed here, so the passes come as a pair and their order matters: index
    // 0 multiplies (destination times source) and index 1 adds. Both buffer forms are covered, so
    // this shader takes no hdr argument.
    return "Shader \"Test/LegacyLighting\" { SubShader { " + LightPass("Blend DstColor Zero", true, "_CameraNormalsTexture", nullptr) +
           LightPass("Blend One One", false, "_CameraNormalsTexture", nullptr) + "} }\n";
}

// A surface of the legacy path: normals first, then its colour times the light buffer.
std::string LegacyLitShader(bool hdr)
{
    // Both passes transform the vertices with this one program, so the final pass lands on the
    // depth that the normals pass has already written; the final pass itself writes none.
    const std::string vertex =
        "in vec4 in_POSITION0;\nin vec3 in_NORMAL0;\nuniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\nout vec3 worldNormal;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; worldNormal = (_Object2World * vec4(in_NORMAL0, 0.0)).xyz; }";
    const std::string normals = "in vec3 worldNormal;\nout vec4 color;\nvoid main() { color = vec4(normalize(worldNormal) * 0.5 + 0.5, 1.0); }";
    // The decoding must match the pass of LegacyLightingShader that filled the buffer: HDR reads
    // the light as it is, LDR takes -log2 of it.
    const std::string final = std::string("uniform vec4 _Color;\nuniform sampler2D _LightBuffer;\nuniform vec4 _ScreenParams;\nin vec3 worldNormal;\n"
                              "out vec4 color;\nvoid main() { vec3 l = texture(_LightBuffer, gl_FragCoord.xy / _ScreenParams.xy).rgb;") +
                              (hdr ? " color = vec4(_Color.rgb * l, 1.0); }" : " color = vec4(_Color.rgb * -log2(l), 1.0); }");
    return "Shader \"Test/LegacyLit\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) } SubShader { "
           "Pass { Tags { \"LightMode\" = \"PrePassBase\" } Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + MesaProgram(vertex, normals) + "\" } } } "
           "Pass { Tags { \"LightMode\" = \"PrePassFinal\" } Cull Off ZWrite Off Program \"vp\" { SubProgram \"gles3 \" { \"" +
           MesaProgram(vertex, final) + "\" } } } } }\n";
}

// Each test runs twice, with GetParam() false for LDR and true for HDR. The camera's HDR flag, the
// lighting shader and the surface shader must all be built from the same value, or one would
// encode light in a form another does not decode.
class DeferredFrameTest : public MesaSceneTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        MesaSceneTest::SetUp();
        // Without a device there is nothing to set up. The lights then stay null, which TearDown
        // allows for.
        if (m_Device == nullptr || IsSkipped())
            return;
        // Only the deferred shading capability is switched on for all tests. Those that draw the
        // legacy path set hasLegacyDeferredSupport themselves before their first frame.
        GetGraphicsCapabilities()->hasDeferredShadingSupport = true;
        RenderLoopHooks& hooks = GetRenderLoopHooks();
        hooks.getDeferredLights = &DeferredLightsHook;
        hooks.buildObjectLightLists = &FillTwoLightListsForTests;
        hooks.countPixelLights = &PixelLightsHook;
        hooks.setupForwardLight = &ForwardLightHook;

        // A directional light shining along (0.6, 0, 0.8) and a point light 2 in front of the wall.
        s_Lights.directional = SharedLightData::Create(kMemDefault);
        s_Lights.directional->m_Type = kLightDirectional;
        s_Lights.directional->m_Color = ColorRGBAf(0.5f, 0.25f, 0.0f, 1.0f);
        Matrix4x4f toWorld;
        // The three axes are orthonormal and the third is the direction in which the light shines.
        // Against the wall's normal (0, 0, -1) it gives a cosine of 0.8, the constant that HandLit
        // uses.
        toWorld.SetAxes(Vector3f(0.8f, 0, -0.6f), Vector3f(0, 1, 0), Vector3f(0.6f, 0, 0.8f));
        Matrix4x4f toLocal;
        Matrix4x4f::InvertFull(toWorld, toLocal);
        s_Lights.directional->SetTransform(toWorld, toLocal);
        // Comes after the type, colour and transform have been set, here and for the point light
        // below. ForwardLightHook sends m_GpuLight.color, which this function does not write
        // itself.
        s_Lights.directional->Precalc();
        s_Lights.point = SharedLightData::Create(kMemDefault);
        s_Lights.point->m_Type = kLightPoint;
        s_Lights.point->m_Range = 5.0f;
        s_Lights.point->m_Color = ColorRGBAf(0.0f, 1.0f, 0.5f, 1.0f);
        // The two matrices are inverses of each other, written out directly: +8 and -8 along z.
        // With the wall at z = 10 this leaves the distance of 2 that HandLit has as dz.
        Matrix4x4f at, back;
        at.SetTranslate(Vector3f(0, 0, 8));
        back.SetTranslate(Vector3f(0, 0, -8));
        s_Lights.point->SetTransform(at, back);
        s_Lights.point->Precalc();

        m_Settings = Make<GraphicsSettings>();
        m_Settings->m_Deferred.m_Shader = MakeShader(LightingShader(GetParam()));
        // Reflections are off by default, so that the pictures hold the two lights alone. The
        // reflection test turns them on by setting the mode to 1 and adding a shader.
        m_Settings->m_DeferredReflections.m_Mode = 0;
        m_Settings->m_LegacyDeferred.m_Shader = MakeShader(LegacyLightingShader());
        GetManagerRegistry().Set(kGraphicsSettingsSlot, m_Settings);
        m_Camera->SetHDR(GetParam());
    }

    void TearDown() override
    {
        // Walks over the addresses of the statics so that each pointer can be cleared after its
        // release. This keeps the next test from finding a released light if its own SetUp returns
        // early.
        for (SharedLightData** l : {&s_Lights.directional, &s_Lights.point})
            if (*l != nullptr)
            {
                (*l)->Release();
                *l = nullptr;
            }
        s_Lights.pointCrossesNear = false;
        s_Lights.pointCullingMask = 0xFFFFFFFFu;
        s_Lights.pointShadows = false;
        // Done for all tests although one of them sets the slot, so an assertion that ends that
        // test early cannot leave its quality settings registered.
        GetManagerRegistry().Set(kQualitySettingsSlot, nullptr);
        MesaSceneTest::TearDown();
    }

    // The wall and, in front of its right half, a forward-only square.
    std::vector<uint8_t> Frame(int renderingPath)
    {
        m_Camera->SetRenderingPath(renderingPath);
        AddQuad(MakeMaterial(m_Lit, 1, 1, 1, 1), 0, 0, 10, 4);
        AddQuad(MakeMaterial(m_Opaque, 0, 0, 1, 1), 3, 0, 9, 1);
        return RenderFrame();
    }

    GraphicsSettings* m_Settings = nullptr;
    Shader* m_Lit = nullptr;
};

// The wall's colour at a pixel, from the lights' values: N = (0, 0, -1), the wall at z = 10.
std::array<int, 3> HandLit(int px, int py)
{
    const float x = ((px + 0.5f) / 16.0f - 1.0f) * 10.0f, y = ((py + 0.5f) / 16.0f - 1.0f) * 10.0f;
    const float directional = 0.8f; // N . -(0.6, 0, 0.8)
    const float dx = -x, dy = -y, dz = -2.0f, d2 = dx * dx + dy * dy + dz * dz;
    // The first factor is the cosine between the normal and the direction to the light: only the z
    // part of that vector counts against (0, 0, -1), divided by its length. The 25 is the range of
    // 5 squared.
    const float point = (2.0f / std::sqrt(d2)) * LightAttenuationFalloff(d2 / 25.0f);
    const float rgb[3] = {0.5f * directional, 0.25f * directional + point, 0.5f * point};
    std::array<int, 3> out;
    // The sum is clamped before it is scaled, as a colour above 1 would be on its way into an
    // 8-bit picture.
    for (int i = 0; i < 3; ++i)
        out[i] = int(std::lround(std::min(rgb[i], 1.0f) * 255.0f));
    return out;
}

TEST_P(DeferredFrameTest, LightsTheGBufferAsTheForwardLoopLightsTheScene)
{
    m_Lit = MakeShader(LitShader(GetParam()));
    // The same shader object serves both frames, and the path alone decides which of its passes
    // run. The next check is that the temporary buffers of both frames went back to the pool.
    const std::vector<uint8_t> forward = Frame(kRenderPathForward);
    const std::vector<uint8_t> deferred = Frame(kRenderPathDeferred);
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);

    // The three pixels cover different parts of the falloff. (16, 16) is close to the point light;
    // (12, 18) is at x = 0.449 and gives about (102, 63, 6); (10, 10) is at x = 1.105, past the
    // range, so only the directional (102, 51, 0) is left.
    for (const auto& p : {std::array<int, 2>{16, 16}, {12, 18}, {10, 10}})
    {
        EXPECT_TRUE(Near(At(deferred, p[0], p[1]), HandLit(p[0], p[1]), 4))
            << p[0] << "," << p[1] << ": " << At(deferred, p[0], p[1])[0] << " " << At(deferred, p[0], p[1])[1] << " " << At(deferred, p[0], p[1])[2];
        EXPECT_TRUE(Near(At(forward, p[0], p[1]), HandLit(p[0], p[1]), 3)) << p[0] << "," << p[1];
    }
    EXPECT_TRUE(Near(At(deferred, 20, 16), {0, 0, 255})) << "the forward-only square, drawn after the deferred wall";
    EXPECT_TRUE(Near(At(deferred, 1, 1), {0, 0, 0})) << "background keeps the clear colour";
    // Goes over the whole picture, so edges, the square and the background are compared as well as
    // the sampled pixels. Each fourth byte is alpha and is left out: the test is about colour.
    int worst = 0;
    for (size_t i = 0; i < forward.size(); ++i)
        if (i % 4 != 3)
            worst = std::max(worst, std::abs(int(forward[i]) - int(deferred[i])));
    EXPECT_LE(worst, 4) << "the deferred picture matches the forward one";
}

// A point light whose volume holds the camera is drawn by its back faces behind the wall, with
// no stencil marking; the picture does not change.
TEST_P(DeferredFrameTest, PointLightAroundTheNearPlaneDrawsItsBackFaces)
{
    m_Lit = MakeShader(LitShader(GetParam()));
    // Only the reported flag changes. The light stays at z = 8 with a range of 5, so HandLit's
    // numbers still hold and any difference comes from the way the volume is drawn.
    s_Lights.pointCrossesNear = true;
    const std::vector<uint8_t> deferred = Frame(kRenderPathDeferred);
    EXPECT_TRUE(Near(At(deferred, 16, 16), HandLit(16, 16), 4)) << At(deferred, 16, 16)[1];
}

// A light whose culling mask leaves out a layer does not light objects on it: the layer gets a
// stencil bit in the G-buffer pass and the light's stencil test includes it. The wall's left half
// is on layer 0, its right half on layer 5, which the point light does not light.
TEST_P(DeferredFrameTest, LightsSkipTheLayersTheirCullingMaskLeavesOut)
{
    m_Lit = MakeShader(LitShader(GetParam()));
    // Clears bit 5 and leaves the rest, giving 0xFFFFFFDF. The directional light's mask is not
    // touched, so it still lights both halves.
    s_Lights.pointCullingMask = ~(1u << 5);
    m_Camera->SetRenderingPath(kRenderPathDeferred);
    ::Material* white = MakeMaterial(m_Lit, 1, 1, 1, 1);
    // The halves are created directly because each needs its own layer. They share one material,
    // so the layer and the position are all that sets them apart.
    for (int layer : {0, 5})
    {
        Matrix4x4f m;
        m.SetScale(Vector3f(2, 4, 1));
        m.SetPosition(Vector3f(layer == 0 ? -2.0f : 2.0f, 0, 10));
        MeshIntermediateRenderer::Create(m, m_Quad, white->GetInstanceID(), layer, 1, true, 0, &m_Camera->GetIntermediateRenderers());
    }
    const std::vector<uint8_t> px = RenderFrame();
    // Pixel 14 looks at x = -0.94, on the left half, and pixel 18 at x = 1.56, on the right one.
    EXPECT_TRUE(Near(At(px, 14, 16), HandLit(14, 16), 4)) << "layer 0: both lights";
    // 0.5 and 0.25 times the cosine 0.8 are 0.4 and 0.2, or 102 and 51. If the point light did
    // reach pixel 18, it would add about 26 to green and 13 to blue, well outside the tolerance of
    // 4.
    const std::array<int, 3> directionalOnly{102, 51, 0};
    EXPECT_TRUE(Near(At(px, 18, 16), directionalOnly, 4)) << At(px, 18, 16)[0] << " " << At(px, 18, 16)[1] << " " << At(px, 18, 16)[2];
}

// Depth-texture mode bit 1 on the deferred path: the combine shader fills the depth-normals
// texture, then forward-drawn leftovers are added by the built-in depth-normals replacement.
TEST_P(DeferredFrameTest, DepthNormalsTextureTakesTheForwardLeftovers)
{
    m_Lit = MakeShader(LitShader(GetParam()));
    const std::string vertex = "in vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nvoid main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }";
    // Makes a shader that paints one constant colour, so the colour found in the texture tells
    // which of the two built-in shaders wrote a pixel last.
    auto flat = [&](const char* name, const char* tags, const char* rgba) {
        return MakeShader(std::string("Shader \"") + name + "\" { SubShader { " + tags + " Pass { Cull Off ZTest LEqual ZWrite Off Program \"vp\" { SubProgram \"gles3 \" { \"" +
                          MesaProgram(vertex, std::string("out vec4 color;\nvoid main() { color = vec4(") + rgba + "); }") + "\" } } } } }\n");
    };
    ScriptMapper* mapper = Make<ScriptMapper>();
    // The loop finds these shaders by name, so both names must be spelled exactly so and the
    // mapper has to be in its slot before the frame.
    mapper->AddShader(flat("Hidden/Internal-CombineDepthNormals", "", "0.25, 0.25, 0.25, 1.0"), "Hidden/Internal-CombineDepthNormals");
    mapper->AddShader(flat("Hidden/Camera-DepthNormalTexture", "Tags { \"RenderType\" = \"Opaque\" }", "0.0, 1.0, 0.0, 1.0"),
                      "Hidden/Camera-DepthNormalTexture");
    GetManagerRegistry().Set(kScriptMapperSlot, mapper);
    // The RenderType tag is what lets the replacement shader above pick this object. LitShader
    // carries no such tag, so the wall keeps what the combine shader wrote.
    Shader* forwardOnly = MakeShader("Shader \"Test/ForwardOnly\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) } SubShader { Tags { \"RenderType\" = \"Opaque\" } "
                                     "Pass { Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + MesaColourProgram() + "\" } } } } }\n");
    // Fetches the texel with the pixel's own coordinates, without filtering, so the final picture
    // is a plain copy of the texture.
    const std::string show = "uniform sampler2D _CameraDepthNormalsTexture;\nout vec4 color;\n"
                             "void main() { color = texelFetch(_CameraDepthNormalsTexture, ivec2(gl_FragCoord.xy), 0); }";
    ::Material* viewer = Make<::Material>();
    // The Transparent queue puts the viewer after the opaque objects. Its quad, nearer and larger
    // than the others, then replaces the lit picture with the texture's contents.
    viewer->SetShader(MakeShader("Shader \"Test/ShowDepthNormals\" { SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { Cull Off ZWrite Off Program \"vp\" { "
                                 "SubProgram \"gles3 \" { \"" + MesaProgram(vertex, show) + "\" } } } } }\n"));

    m_Camera->SetDepthTextureMode(kDepthTexDepthNormalsBit);
    m_Camera->SetRenderingPath(kRenderPathDeferred);
    AddQuad(MakeMaterial(m_Lit, 1, 1, 1, 1), 0, 0, 10, 4);
    AddQuad(MakeMaterial(forwardOnly, 0, 0, 1, 1), 3, 0, 9, 1);
    AddQuad(viewer, 0, 0, 5, 10);
    const std::vector<uint8_t> px = RenderFrame();
    EXPECT_TRUE(Near(At(px, 20, 16), {0, 255, 0})) << At(px, 20, 16)[0] << " " << At(px, 20, 16)[1] << " " << At(px, 20, 16)[2];
    // The combine shader's 0.25 is 63.75 of 255, rounded to 64. Green here would mean that the
    // replacement had drawn the deferred wall as well.
    EXPECT_TRUE(Near(At(px, 12, 16), {64, 64, 64})) << "the combined texture under the deferred wall";
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);
    // The mode and the mapper slot are put back here, since this class's TearDown does not touch
    // them.
    m_Camera->SetDepthTextureMode(0);
    GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
}

// The legacy path: normals, lights multiplied (LDR) or added (HDR) into the light buffer, the
// final pass reading it; the same picture as the forward loop's.
TEST_P(DeferredFrameTest, LegacyLightBufferLightsTheFinalPass)
{
    m_Lit = MakeShader(LegacyLitShader(GetParam()));
    GetGraphicsCapabilities()->hasLegacyDeferredSupport = true;
    // Earlier frames may have left entries. The forward-only square is in this scene too but adds
    // none, so the count of one belongs to the wall.
    s_ObjectLightingSetups.clear();
    const std::vector<uint8_t> legacy = Frame(kRenderPathLegacyDeferred);
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);
    EXPECT_EQ(s_ObjectLightingSetups.size(), 1u) << "the wall's lightmaps and probes are bound for its final pass";
    for (const auto& p : {std::array<int, 2>{16, 16}, {12, 18}, {10, 10}})
        EXPECT_TRUE(Near(At(legacy, p[0], p[1]), HandLit(p[0], p[1]), 4))
            << p[0] << "," << p[1] << ": " << At(legacy, p[0], p[1])[0] << " " << At(legacy, p[0], p[1])[1] << " " << At(legacy, p[0], p[1])[2];
    EXPECT_TRUE(Near(At(legacy, 20, 16), {0, 0, 255})) << "the forward-only square";
    EXPECT_TRUE(Near(At(legacy, 1, 1), {0, 0, 0}));
}

// The camera's clear-stencil flag: a forward square that draws only where the stencil is 0 shows
// over the deferred wall (stencil 0x80 from the geometry pass) only when the loop cleared it.
TEST_P(DeferredFrameTest, StencilIsClearedAfterTheDeferredPassesOnRequest)
{
    GetGraphicsCapabilities()->hasLegacyDeferredSupport = true;
    // With a read mask of 128 only the top stencil bit is compared, so the square passes where
    // that bit is 0, whatever the lower bits hold.
    Shader* stencilZero = MakeShader("Shader \"Test/StencilZero\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) } SubShader { "
                                     "Pass { Cull Off Stencil { Ref 0 ReadMask 128 Comp Equal } Program \"vp\" { SubProgram \"gles3 \" { \"" +
                                     MesaColourProgram() + "\" } } } } }\n");
    // On each path the pair differs only in the clear flag, so the square appearing in one case
    // and not in the other can come from that flag alone.
    const struct
    {
        int path;
        bool clear;
        bool squareShows;
    } cases[] = {
        {kRenderPathDeferred, false, false},
        {kRenderPathDeferred, true, true},
        {kRenderPathLegacyDeferred, false, false},
        {kRenderPathLegacyDeferred, true, true},
    };
    for (const auto& c : cases)
    {
        m_Lit = MakeShader(c.path == kRenderPathDeferred ? LitShader(GetParam()) : LegacyLitShader(GetParam()));
        m_Camera->SetRenderingPath(c.path);
        m_Camera->SetClearStencilAfterGBuffer(c.clear);
        AddQuad(MakeMaterial(m_Lit, 1, 1, 1, 1), 0, 0, 10, 4);
        AddQuad(MakeMaterial(stencilZero, 0, 0, 1, 1), 3, 0, 9, 1);
        const std::vector<uint8_t> px = RenderFrame();
        EXPECT_EQ(Near(At(px, 20, 16), {0, 0, 255}), c.squareShows) << "path " << c.path << " clear " << c.clear;
        // Sampled beside the square. It shows that clearing the stencil did not come early enough
        // to spoil the lighting, whose passes still need the bit.
        EXPECT_TRUE(Near(At(px, 12, 18), HandLit(12, 18), 4)) << "path " << c.path << " clear " << c.clear << ": the wall is lit either way";
    }
    // Leaves the camera as the test found it; the last case had the flag on.
    m_Camera->SetClearStencilAfterGBuffer(false);
}

// The loops take the camera's shadow fade from the lighting module: the centre and type go to
// zavel_ShadowFadeCenterAndType, the light-fade vector reaches the lights' _LightShadowData.
TEST_P(DeferredFrameTest, ShadowFadeComesFromTheCamerasShadowDistances)
{
    GetGraphicsCapabilities()->hasLegacyDeferredSupport = true;
    RenderLoopHooks& hooks = GetRenderLoopHooks();
    // The lambda captures nothing, which is what allows it to be stored as a plain function
    // pointer. Its numbers are all distinct within each vector apart from the two ones, so swapped
    // components would show.
    hooks.getCameraShadowFade = [](Camera&, float center[4], float fade[4]) {
        const float c[4] = {1, 2, 3, 1}, f[4] = {0, 40, 0.25f, -3};
        std::copy(c, c + 4, center);
        std::copy(f, f + 4, fade);
    };
    for (int path : {kRenderPathDeferred, kRenderPathLegacyDeferred})
    {
        m_Lit = MakeShader(path == kRenderPathDeferred ? LitShader(GetParam()) : LegacyLitShader(GetParam()));
        Frame(path);
        // Read after the frame has ended, so these are the values that were written last; nothing
        // later in the frame may overwrite them.
        const BuiltinParamValues& values = m_Device->GetBuiltinParamValues();
        int center = -1, shadowData = -1;
        ASSERT_TRUE(FindBuiltinVector("zavel_ShadowFadeCenterAndType", center));
        ASSERT_TRUE(FindBuiltinVector("_LightShadowData", shadowData));
        EXPECT_EQ(std::vector<float>(values.vectors[center], values.vectors[center] + 4), (std::vector<float>{1, 2, 3, 1})) << path;
        // Starts at the second component: y, z and w come from the fade vector, while the first
        // one is left unchecked.
        EXPECT_EQ(std::vector<float>(values.vectors[shadowData] + 1, values.vectors[shadowData] + 4), (std::vector<float>{40, 0.25f, -3})) << path;
    }
    hooks.getCameraShadowFade = nullptr;
}

// The depth texture the loops publish carries its size for the shaders' "_TexelSize".
TEST_P(DeferredFrameTest, DepthTextureIsPublishedWithItsTexelSize)
{
    GetGraphicsCapabilities()->hasLegacyDeferredSupport = true;
    for (int path : {kRenderPathDeferred, kRenderPathLegacyDeferred})
    {
        m_Lit = MakeShader(path == kRenderPathDeferred ? LitShader(GetParam()) : LegacyLitShader(GetParam()));
        Shaders::ShaderPropertySheet& globals = Shaders::GetDefaultPassContext().properties;
        // Clears the global entry before each path. A non-zero texture afterwards must then come
        // from this frame and not from the path drawn before it.
        globals.SetTextureIDAndDimension(ShaderPropertyID("_CameraDepthTexture"), 0, kTexDim2D);
        Frame(path);
        const Shaders::TexEnv* depth = globals.GetTexEnv(ShaderPropertyID("_CameraDepthTexture"));
        ASSERT_NE(depth, nullptr) << path;
        EXPECT_NE(depth->textureID, 0) << path;
        // The offset is used as an index into the sheet's float data just below, so a negative one
        // has to stop the test here.
        ASSERT_GE(depth->texelSizeOffset, 0) << path;
        const float* texel = globals.GetFloatData(depth->texelSizeOffset);
        // The order is one over the width, one over the height, width, height.
        EXPECT_EQ(std::vector<float>(texel, texel + 4), (std::vector<float>{1.0f / kSize, 1.0f / kSize, float(kSize), float(kSize)})) << path;
    }
}

// A shadow job is started only when something in view can receive it: the shadowed point light
// starts one over a receiving wall, not over a wall that receives none or lies beyond the
// shadow distance, and is drawn unshadowed then. Both deferred paths.
TEST_P(DeferredFrameTest, ShadowsAreAskedForOnlyWithReceiversInView)
{
    GetGraphicsCapabilities()->hasLegacyDeferredSupport = true;
    auto* quality = Make<QualitySettings>();
    quality->SetDefaultValues();
    GetManagerRegistry().Set(kQualitySettingsSlot, quality);
    const float shadowDistance = quality->GetCurrent().shadowDistance;
    ASSERT_GT(shadowDistance, 12.0f) << "the wall at depth 10 is within the default shadow distance";
    // A reference into the current level, not a copy: assigning to it in the loop changes the
    // setting that the next frame reads. The original value is kept in shadowsOn, because the
    // quality case overwrites it with 0.
    int& qualityShadows = quality->GetLevels()[size_t(quality->GetCurrentIndex())].shadows;
    ASSERT_NE(qualityShadows, 0);
    const int shadowsOn = qualityShadows;
    GetRenderLoopHooks().prepareShadowJob = &CountShadowJobs;
    GetRenderLoopHooks().releaseShadowJob = &CountReleasedJobs;
    GetRenderLoopHooks().setupDeferredLightShadows = &CountJobsDrawn;
    s_Lights.pointShadows = true;
    // The camera's own far distance, kept so that each case with the wall at depth 10 gets it back
    // after the distant case has raised it.
    const float nearFar = m_Camera->GetFar();
    // Each row that expects no job changes one thing against the row that expects one: the wall
    // does not receive, it is too far away, or the quality level has shadows off.
    const struct
    {
        int path;
        bool receives;
        float depth;
        int qualityShadows;
        int asks;
    } cases[] = {
        {kRenderPathDeferred, true, 10.0f, shadowsOn, 1},
        {kRenderPathDeferred, false, 10.0f, shadowsOn, 0},
        {kRenderPathDeferred, true, shadowDistance + 10.0f, shadowsOn, 0},
        {kRenderPathDeferred, true, 10.0f, 0, 0}, // the quality level turns shadows off
        {kRenderPathLegacyDeferred, true, 10.0f, shadowsOn, 1},
        {kRenderPathLegacyDeferred, false, 10.0f, shadowsOn, 0},
    };
    for (const auto& c : cases)
    {
        m_Lit = MakeShader(c.path == kRenderPathDeferred ? LitShader(GetParam()) : LegacyLitShader(GetParam()));
        m_Camera->SetRenderingPath(c.path);
        // The far plane has to move beyond the distant wall. Otherwise the wall would be cut from
        // view, and the missing job would say nothing about the shadow distance.
        m_Camera->SetFar(c.depth > 10.0f ? shadowDistance + 100.0f : nearFar); // the far wall stays in view
        // The counters add up over frames, so each case starts from zero and can be compared with
        // its own expected number.
        s_Lights.shadowAsks[0] = s_Lights.shadowAsks[1] = s_Lights.jobsDrawn = s_Lights.jobsReleased = 0;
        qualityShadows = c.qualityShadows;
        Matrix4x4f m;
        m.SetScale(Vector3f(10, 10, 1));
        m.SetPosition(Vector3f(0, 0, c.depth));
        // Created directly because the test has to choose whether the wall receives shadows, here
        // c.receives.
        MeshIntermediateRenderer::Create(m, m_Quad, MakeMaterial(m_Lit, 1, 1, 1, 1)->GetInstanceID(), 0, 1, c.receives, 0,
                                         &m_Camera->GetIntermediateRenderers());
        const std::vector<uint8_t> px = RenderFrame();
        EXPECT_EQ(s_Lights.shadowAsks[1], c.asks) << "path " << c.path << ", receives " << c.receives << ", depth " << c.depth << ", quality shadows " << c.qualityShadows;
        EXPECT_EQ(s_Lights.shadowAsks[0], 0) << "the directional light casts no shadows";
        EXPECT_EQ(s_Lights.jobsDrawn, c.asks) << "the light pass renders the job started for it";
        EXPECT_EQ(s_Lights.jobsReleased, c.asks) << "every started job is handed back";
        // HandLit assumes the wall at z = 10, so the distant case has no picture to be compared
        // with. The depth is a literal stored unchanged, which makes the exact comparison sound.
        if (c.depth == 10.0f)
        {
            EXPECT_TRUE(Near(At(px, 16, 16), HandLit(16, 16), 4)) << "drawn unshadowed, path " << c.path;
        }
    }
}

// Reflections shade by their decode values here: the default's everywhere, then each probe box
// over it, larger first, then added into the lighting buffer.
std::string ReflectionsShader(bool hdr)
{
    const std::string vertex = "in vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nvoid main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }";
    const std::string probe = "uniform vec4 zavel_SpecCube0_HDR;\nout vec4 color;\nvoid main() { color = vec4(zavel_SpecCube0_HDR.rgb, 1.0); }";
    const std::string compose = std::string("uniform sampler2D _CameraReflectionsTexture;\nuniform vec4 _ScreenParams;\nout vec4 color;\n"
                                "void main() { vec3 r = texture(_CameraReflectionsTexture, gl_FragCoord.xy / _ScreenParams.xy).rgb;") +
                                (hdr ? " color = vec4(r, 1.0); }" : " color = vec4(exp2(-r), 1.0); }");
    return "Shader \"Test/Reflections\" { Properties { _SrcBlend (\"\", Float) = 1 _DstBlend (\"\", Float) = 0 } SubShader { "
           "Pass { ZWrite Off Blend [_SrcBlend] [_DstBlend] Program \"vp\" { SubProgram \"gles3 \" { \"" + MesaProgram(vertex, probe) + "\" } } } "
           "Pass { ZTest Always ZWrite Off Cull Off Blend [_SrcBlend] [_DstBlend] Stencil { Ref 128 ReadMask 128 Comp Equal } "
           "Program \"vp\" { SubProgram \"gles3 \" { \"" + MesaProgram(vertex, compose) + "\" } } } } }\n";
}

TEST_P(DeferredFrameTest, ReflectionProbesBlendOverTheDefaultReflection)
{
    m_Lit = MakeShader(LitShader(GetParam()));
    // With no lights handed over, the lighting buffer gets nothing but reflections, so the
    // expected colours are the decode values themselves.
    GetRenderLoopHooks().getDeferredLights = nullptr;
    GetRenderLoopHooks().getReflectionProbes = &ReflectionProbesHook;
    m_Settings->m_DeferredReflections.m_Mode = 1;
    m_Settings->m_DeferredReflections.m_Shader = MakeShader(ReflectionsShader(GetParam()));
    DeferredReflections probes;
    const float red[4] = {0.2f, 0, 0, 0}, green[4] = {0, 0.5f, 0, 0}, blue[4] = {0, 0, 0.5f, 0};
    std::copy(red, red + 4, probes.defaultHDRDecode);
    DeferredReflectionProbe small, large;
    // Both boxes share a centre and lie one inside the other. Along x the small one covers 0 to 4
    // and the large one -2 to 6, so the wall shows three zones: both boxes, the large one only,
    // and neither.
    small.center = large.center = Vector3f(2, 0, 10);
    small.size = Vector3f(4, 4, 4);
    large.size = Vector3f(8, 8, 8);
    std::copy(green, green + 4, small.hdrDecode);
    std::copy(blue, blue + 4, large.hdrDecode);
    // Listed smaller first: the order comes from the sort.
    probes.probes.push_back(small);
    probes.probes.push_back(large);
    s_Probes = &probes;
    m_Camera->SetRenderingPath(kRenderPathDeferred);
    AddQuad(MakeMaterial(m_Lit, 1, 1, 1, 1), 0, 0, 10, 4);
    const std::vector<uint8_t> px = RenderFrame();
    // The probes are a local of this test, so the static must not keep pointing at them.
    s_Probes = nullptr;
    // Pixel 19 is at x = 2.19, inside both boxes, and the small one drawn last wins with 0.5, or
    // 128. Pixel 14 is at -0.94, in the large box only. Pixel 11 is at -2.81, outside both, where
    // the default's 0.2 gives 51. Drawn in the listed order, the large box would turn pixel 19
    // blue.
    EXPECT_TRUE(Near(At(px, 19, 16), {0, 128, 0})) << At(px, 19, 16)[0] << " " << At(px, 19, 16)[1] << " " << At(px, 19, 16)[2];
    EXPECT_TRUE(Near(At(px, 14, 16), {0, 0, 128})) << "the larger box only";
    EXPECT_TRUE(Near(At(px, 11, 16), {51, 0, 0})) << "the default reflection";
    EXPECT_TRUE(Near(At(px, 1, 1), {0, 0, 0})) << "not on the background";
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);
    // The probe texture is the device's built-in cube too, like the probe's vectors.
    int cube = -1;
    ASSERT_TRUE(FindBuiltinTexture("zavel_SpecCube0", cube));
    EXPECT_EQ(GetGfxDevice().GetBuiltinParamValues().textures[cube].dimension, kTexDimCUBE);
    EXPECT_EQ(GetGfxDevice().GetBuiltinParamValues().textures[cube].textureID, small.textureID) << "the last probe drawn";
}

// Each object's own probe: visible object 0 sees a green decode, the others blue.
int s_ProbeBlendCalls = 0;
void ProbeBlendHook(const CullResults&, int visibleIndex, ForwardReflectionBlend& out)
{
    ++s_ProbeBlendCalls;
    // Starts from the defaults so that nothing from a previous object stays in the fields not set
    // below, then sets the first three decode components.
    out = ForwardReflectionBlend();
    out.probes[0].hdrDecode[0] = 0.0f;
    out.probes[0].hdrDecode[1] = visibleIndex == 0 ? 0.5f : 0.0f;
    out.probes[0].hdrDecode[2] = visibleIndex == 0 ? 0.0f : 0.5f;
}

// A G-buffer surface that writes its first probe's decode values as its light.
std::string ProbeLitShader(bool hdr)
{
    const std::string vertex = "in vec4 in_POSITION0;\nin vec3 in_NORMAL0;\nuniform mat4 glstate_matrix_mvp;\nout vec3 worldNormal;\n"
                               "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; worldNormal = in_NORMAL0; }";
    const std::string gbuffer = std::string("uniform vec4 zavel_SpecCube0_HDR;\nin vec3 worldNormal;\n"
        "layout(location = 0) out vec4 albedo;\nlayout(location = 1) out vec4 specular;\nlayout(location = 2) out vec4 normal;\n"
        "layout(location = 3) out vec4 light;\n"
        "void main() { albedo = vec4(1.0); specular = vec4(0.0); normal = vec4(normalize(worldNormal) * 0.5 + 0.5, 1.0);") +
        (hdr ? " light = vec4(zavel_SpecCube0_HDR.rgb, 1.0); }" : " light = vec4(exp2(-zavel_SpecCube0_HDR.rgb), 1.0); }");
    return "Shader \"Test/ProbeLit\" { SubShader { Pass { Tags { \"LightMode\" = \"Deferred\" } Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" +
           MesaProgram(vertex, gbuffer) + "\" } } } } }\n";
}

TEST_P(DeferredFrameTest, GBufferObjectsCarryTheirOwnReflectionProbes)
{
    // Without lights, the light written in the G-buffer pass reaches the picture unchanged.
    GetRenderLoopHooks().getDeferredLights = nullptr;
    GetRenderLoopHooks().getReflectionProbeBlend = &ProbeBlendHook;
    s_ProbeBlendCalls = 0;
    Shader* shader = MakeShader(ProbeLitShader(GetParam()));
    m_Camera->SetRenderingPath(kRenderPathDeferred);
    AddQuad(MakeMaterial(shader, 1, 1, 1, 1), -4, 0, 10, 2);
    AddQuad(MakeMaterial(shader, 1, 1, 1, 1), 4, 0, 10, 2);
    const std::vector<uint8_t> px = RenderFrame();
    GetRenderLoopHooks().getReflectionProbeBlend = nullptr;
    EXPECT_GE(s_ProbeBlendCalls, 2);
    // The pixels look at x = -4.06 and 4.06, one on each quad. Which of the two has visible index
    // 0 is not fixed, so the test asks for two different colours and accepts either order.
    const std::array<int, 3> left = At(px, 9, 16), right = At(px, 22, 16);
    EXPECT_NE(left, right) << "each object sends its own probe data";
    for (const auto& c : {left, right})
        EXPECT_TRUE(Near(c, {0, 128, 0}) || Near(c, {0, 0, 128})) << c[0] << " " << c[1] << " " << c[2];
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);
}

// Declares any two objects to have the same lighting, which gives the loop leave to send it once
// for all.
bool SameLightingHook(const CullResults&, int, int) { return true; }

// The geometry pass (and the legacy final pass) send an object's own lighting only when it
// differs from the last one sent: two walls that share it are set up once, two that do not each.
TEST_P(DeferredFrameTest, ObjectLightingIsSentOnlyWhenItChanges)
{
    GetGraphicsCapabilities()->hasLegacyDeferredSupport = true;
    for (const int path : {kRenderPathDeferred, kRenderPathLegacyDeferred})
    {
        Shader* shader = MakeShader(path == kRenderPathDeferred ? LitShader(GetParam()) : LegacyLitShader(GetParam()));
        m_Camera->SetRenderingPath(path);
        // With no hook, the loop has nothing to tell it that two objects match and sends the
        // lighting for each: two set-ups. With the hook, the second wall reuses the first one's.
        for (const bool shared : {false, true})
        {
            // Intermediate renderers last one frame: each frame gets its walls.
            AddQuad(MakeMaterial(shader, 1, 1, 1, 1), -4, 0, 10, 2);
            AddQuad(MakeMaterial(shader, 1, 1, 1, 1), 4, 0, 10, 2);
            GetRenderLoopHooks().sameForwardBaseLights = shared ? &SameLightingHook : nullptr;
            s_ObjectLightingSetups.clear();
            const std::vector<uint8_t> px = RenderFrame();
            EXPECT_EQ(s_ObjectLightingSetups.size(), shared ? 1u : 2u) << path << (shared ? " shared" : " own");
            // The two pixels mirror each other about x = 0 and are equally far from the point
            // light, so they must be equally bright. This catches a skipped set-up that leaves the
            // second wall without its lighting.
            EXPECT_TRUE(Near(At(px, 9, 16), At(px, 22, 16), 4)) << path << ": both walls are drawn alike";
            EXPECT_FALSE(Near(At(px, 1, 1), At(px, 9, 16), 4)) << path << ": over the background";
        }
    }
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);
}

// Without a light the legacy light pass still runs its frame: its first camera event, and the
// light-fade vector it ends with (x, y, 1, 1), which the final pass reads.
TEST_P(DeferredFrameTest, LegacyLightPassWithoutLightsStillRunsItsFrame)
{
    GetGraphicsCapabilities()->hasLegacyDeferredSupport = true;
    GetRenderLoopHooks().getDeferredLights = nullptr;
    m_Lit = MakeShader(LegacyLitShader(GetParam()));
    const FastPropertyName marker = ShaderPropertyID("_TestLightPassRan");
    RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create("Before lighting");
    // The buffer's only effect is a global property, so finding that property after the frame
    // shows that the event was reached although there is no light to draw.
    buffer->SetGlobalFloat(marker.index, 1.0f);
    m_Camera->AddCommandBuffer(kCameraEventBeforeLighting, buffer);
    // Gives up the test's own reference once the camera has the buffer; RemoveAll after the frame
    // takes it off the camera again.
    buffer->Release();
    Frame(kRenderPathLegacyDeferred);
    m_Camera->GetCommandBuffers().RemoveAll();
    EXPECT_TRUE(Shaders::GetDefaultPassContext().properties.HasProperty(marker));
    int fade = -1;
    ASSERT_TRUE(FindBuiltinVector("zavel_LightmapFade", fade));
    // Only the last two components are fixed values; x and y are left unchecked.
    EXPECT_EQ(m_Device->GetBuiltinParamValues().vectors[fade][2], 1.0f);
    EXPECT_EQ(m_Device->GetBuiltinParamValues().vectors[fade][3], 1.0f);
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);
}

// The legacy normals pass carries each object's probes too: its surface writes them as its
// normals, and its final pass shows what the normals texture holds.
TEST_P(DeferredFrameTest, LegacyNormalsPassCarriesEachObjectsReflectionProbes)
{
    GetGraphicsCapabilities()->hasLegacyDeferredSupport = true;
    GetRenderLoopHooks().getDeferredLights = nullptr;
    GetRenderLoopHooks().getReflectionProbeBlend = &ProbeBlendHook;
    const std::string vertex = "in vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nvoid main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }";
    // Writes the probe's values raw, without packing them as a normal. With the final pass copying
    // the texture, the colours arrive as they were written. The light buffer is not read, so the
    // shader is the same for LDR and HDR.
    const std::string normals = "uniform vec4 zavel_SpecCube0_HDR;\nout vec4 color;\nvoid main() { color = vec4(zavel_SpecCube0_HDR.rgb, 1.0); }";
    const std::string final = "uniform sampler2D _CameraNormalsTexture;\nout vec4 color;\n"
                              "void main() { color = texelFetch(_CameraNormalsTexture, ivec2(gl_FragCoord.xy), 0); }";
    Shader* shader = MakeShader("Shader \"Test/ProbeNormals\" { SubShader { "
        "Pass { Tags { \"LightMode\" = \"PrePassBase\" } Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + MesaProgram(vertex, normals) + "\" } } } "
        "Pass { Tags { \"LightMode\" = \"PrePassFinal\" } Cull Off ZWrite Off Program \"vp\" { SubProgram \"gles3 \" { \"" + MesaProgram(vertex, final) +
        "\" } } } } }\n");
    m_Camera->SetRenderingPath(kRenderPathLegacyDeferred);
    AddQuad(MakeMaterial(shader, 1, 1, 1, 1), -4, 0, 10, 2);
    AddQuad(MakeMaterial(shader, 1, 1, 1, 1), 4, 0, 10, 2);
    const std::vector<uint8_t> px = RenderFrame();
    GetRenderLoopHooks().getReflectionProbeBlend = nullptr;
    const std::array<int, 3> left = At(px, 9, 16), right = At(px, 22, 16);
    EXPECT_NE(left, right) << "each object sends its own probe data";
    for (const auto& c : {left, right})
        EXPECT_TRUE(Near(c, {0, 128, 0}) || Near(c, {0, 0, 128})) << c[0] << " " << c[1] << " " << c[2];
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);
}

// The legacy path's depth texture holds the forward-only objects too when the camera asks for
// it: a viewer shows the eye depth it reads, a twentieth per unit.
TEST_P(DeferredFrameTest, LegacyDepthTextureTakesTheForwardLeftovers)
{
    GetGraphicsCapabilities()->hasLegacyDeferredSupport = true;
    GetRenderLoopHooks().getDeferredLights = nullptr;
    m_Lit = MakeShader(LegacyLitShader(GetParam()));
    const std::string vertex = "in vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nvoid main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }";
    // The divisor turns the stored depth into eye depth, the same step LightProgram takes.
    // Dividing by 20 brings it into 0..1: depth 10 shows as 0.5, or 128, and depth 9 as 0.45, or
    // 115.
    const std::string show = "uniform sampler2D _CameraDepthTexture;\nuniform vec4 _ZBufferParams;\nuniform vec4 _ProjectionParams;\nout vec4 color;\n"
                             "void main() { float d = texelFetch(_CameraDepthTexture, ivec2(gl_FragCoord.xy), 0).r;"
                             " color = vec4(vec3(_ProjectionParams.z / (_ZBufferParams.x * d + _ZBufferParams.y) / 20.0), 1.0); }";
    ::Material* viewer = Make<::Material>();
    viewer->SetShader(MakeShader("Shader \"Test/ShowDepth\" { SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { Cull Off ZWrite Off Program \"vp\" { "
                                 "SubProgram \"gles3 \" { \"" + MesaProgram(vertex, show) + "\" } } } } }\n"));
    // Unlike the forward-only shader of the depth-normals test, this one has a ShadowCaster pass
    // too. Both passes use the same program, so the square has the same position in either.
    Shader* forwardOnly = MakeShader("Shader \"Test/ForwardOnly\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) } SubShader { "
                                     "Pass { Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + MesaColourProgram() + "\" } } } "
                                     "Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" +
                                     MesaColourProgram() + "\" } } } } }\n");
    m_Camera->SetDepthTextureMode(kDepthTexDepthBit);
    m_Camera->SetRenderingPath(kRenderPathLegacyDeferred);
    AddQuad(MakeMaterial(m_Lit, 1, 1, 1, 1), 0, 0, 10, 4);
    AddQuad(MakeMaterial(forwardOnly, 0, 0, 1, 1), 3, 0, 9, 1);
    AddQuad(viewer, 0, 0, 5, 10);
    const std::vector<uint8_t> px = RenderFrame();
    m_Camera->SetDepthTextureMode(0);
    EXPECT_TRUE(Near(At(px, 12, 16), {128, 128, 128}, 4)) << "the wall at 10: " << At(px, 12, 16)[0];
    // If the square were missing from the depth texture, the viewer would find the wall behind it
    // and show 128, which the tolerance of 4 tells apart from 115.
    EXPECT_TRUE(Near(At(px, 20, 16), {115, 115, 115}, 4)) << "the forward-only square at 9: " << At(px, 20, 16)[0];
    EXPECT_EQ(GetTempBufferPool().GetInUseCount(), 0u);
}

// The comparison answers whether its first argument is drawn before its second. What is drawn
// later covers what came before, so the smaller and the more important boxes have to come last.
TEST(DeferredReflectionOrder, LessImportantAndLargerBoxesFirst)
{
    DeferredReflectionProbe a, b;
    a.size = Vector3f(2, 2, 2);
    b.size = Vector3f(4, 4, 4);
    EXPECT_TRUE(CompareReflectionProbes(&b, &a));
    EXPECT_FALSE(CompareReflectionProbes(&a, &b));
    // Now a is the smaller box but the less important one, so it moves to the front; size is
    // compared only when the importances are equal.
    a.importance = 0;
    EXPECT_TRUE(CompareReflectionProbes(&a, &b)) << "importance decides first";
    // A missing probe counts as importance 1 and size 0: after larger ones of the same importance.
    EXPECT_TRUE(CompareReflectionProbes(&b, nullptr));
    EXPECT_FALSE(CompareReflectionProbes(nullptr, &b));
}

// The second argument names the runs, so a failure reads as LDR or HDR instead of a number.
INSTANTIATE_TEST_SUITE_P(Range, DeferredFrameTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? std::string("HDR") : std::string("LDR"); });
} // namespace
