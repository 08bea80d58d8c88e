// The GI meta pass: dilation and halving against hand-computed texels, and a system's albedo
// drawn on Mesa with a material's meta pass.
#include "Runtime/GI/Realtime/GIMetaPass.h"
#include "Runtime/GI/Realtime/EnlightenRuntimeManager.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
std::array<int, 4> Texel(const std::vector<uint8_t>& image, int width, int x, int y)
{
    const uint8_t* t = &image[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return {t[0], t[1], t[2], t[3]};
}
}

TEST(GIMetaPass, DilationFillsAroundCoveredTexelsAndHalvingAverages)
{
    // A 4 x 4 picture whose only covered texel is (1, 1).
    std::vector<uint8_t> image(4 * 4 * 4, 0);
    image[(1 * 4 + 1) * 4 + 0] = 200;
    image[(1 * 4 + 1) * 4 + 1] = 100;
    image[(1 * 4 + 1) * 4 + 3] = 255;
    image[(3 * 4 + 3) * 4 + 0] = 77; // colour without coverage: never spreads, cleared
    std::vector<uint8_t> dilated(image.size(), 0xCD);
    DilateGIImage(image.data(), dilated.data(), 4, 4, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Texel(dilated, 4, x, y), (std::array<int, 4>{200, 100, 0, 255})) << x << "," << y;
    EXPECT_EQ(Texel(dilated, 4, 3, 3), (std::array<int, 4>{0, 0, 0, 0}));

    std::vector<uint8_t> out(2 * 2 * 4, 0xCD);
    PostProcessGIImage(image.data(), 4, 4, 1, 1, nullptr, out.data());
    EXPECT_EQ(Texel(out, 2, 0, 0), (std::array<int, 4>{200, 100, 0, 255}));
    EXPECT_EQ(Texel(out, 2, 1, 0), (std::array<int, 4>{100, 50, 0, 127}));
    EXPECT_EQ(Texel(out, 2, 1, 1), (std::array<int, 4>{50, 25, 0, 63}));

    // With texel ids, an empty texel of another id next to the covered one stays cleared.
    std::vector<uint32_t> ids(16, 1);
    ids[1 * 4 + 2] = 2;
    DilateGIImage(image.data(), dilated.data(), 4, 4, ids.data());
    EXPECT_EQ(Texel(dilated, 4, 2, 1), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(Texel(dilated, 4, 0, 1), (std::array<int, 4>{200, 100, 0, 255}));
}

TEST(GIMetaPass, AlbedoNeedsADrawingDevice)
{
    std::vector<uint8_t> out(16, 0);
    EXPECT_FALSE(RenderGIAlbedo(2, 2, nullptr, 0, out.data(), 0, 0, kGIMetaAlbedo, false, nullptr));
}

// ---- On Mesa: a mesh renderer's albedo through its material's meta pass ----
#include "TestSupport/Rendering/MesaScene.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererAnimationBindings.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/GI/Realtime/GIEnvironment.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"

#include <string>


namespace
{
// Lays the object out by its "lightmap UVs" (here the quad's corners mapped to 0..1) through the
// lightmap scale-offset, and writes the albedo colour where the fragment control asks for it.
std::string MetaShader()
{
    const std::string program =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nuniform vec4 zavel_DynamicLightmapST;\n"
        "void main() { vec2 uv = (in_POSITION0.xy * 0.5 + 0.5) * zavel_DynamicLightmapST.xy + zavel_DynamicLightmapST.zw;\n"
        "  gl_Position = glstate_matrix_mvp * vec4(uv, 0.0, 1.0); }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nuniform vec4 _Color;\nuniform vec4 zavel_MetaFragmentControl;\n"
        "out vec4 color;\nvoid main() { color = zavel_MetaFragmentControl.x > 0.0 ? vec4(_Color.rgb, 1.0) : vec4(0.0); }\n#endif\n";
    return "Shader \"Test/Meta\" {\n  Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) }\n"
           "  SubShader { Pass { Tags { \"LightMode\" = \"ForwardBase\" } Program \"vp\" { SubProgram \"gles3 \" { \"" +
           program + "\" } } }\n"
           "    Pass { Tags { \"LightMode\" = \"Meta\" } Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" +
           program + "\" } } } } }\n";
}

// A sky coloured by the axis its direction leans along most: x red, y green, z blue.
std::string AxisSkyShader()
{
    const std::string program =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nout vec3 dir;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; dir = in_POSITION0.xyz; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nin vec3 dir;\nout vec4 color;\n"
        "void main() { vec3 d = abs(dir);\n"
        "  color = d.x > max(d.y, d.z) ? vec4(1.0, 0.0, 0.0, 1.0) : d.y > d.z ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(0.0, 0.0, 1.0, 1.0); }\n#endif\n";
    return "Shader \"Test/AxisSky\" {\n  SubShader { Tags { \"Queue\" = \"Background\" }\n"
           "    Pass { ZWrite Off Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + program + "\" } } } } }\n";
}

// A bright sky (red 2, beyond what 8 bits hold) that shows the light direction and colour the
// capture sets: green 0.5 while the light points along -z, blue the light's red.
std::string BrightSkyShader()
{
    const std::string program =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nuniform vec4 _WorldSpaceLightPos0;\nuniform vec4 _LightColor0;\n"
        "out vec4 color;\nvoid main() { color = vec4(2.0, _WorldSpaceLightPos0.z < -0.5 ? 0.5 : 0.0, _LightColor0.r, 1.0); }\n#endif\n";
    return "Shader \"Test/BrightSky\" {\n  SubShader { Tags { \"Queue\" = \"Background\" }\n"
           "    Pass { ZWrite Off Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + program + "\" } } } } }\n";
}

// The shared Mesa scene: a device, and the classes the meta pass draws with.
class GIMetaPassFrameTest : public MesaSceneTest
{
};
} // namespace

// A quad whose lightmap scale-offset puts it in the lower-left quarter of an 8 x 8 system: after
// one dilation pass and one halving its 2 x 2 texels of the 4 x 4 result hold the albedo and the
// ring around them the dilated edge; the far corner stays empty.
TEST_F(GIMetaPassFrameTest, AlbedoFillsTheObjectsPlaceInTheSystem)
{
    Mesh* quad = Make<Mesh>();
    const Vector3f p[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const uint32_t tris[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(quad->SetVertices(p, 4));
    ASSERT_TRUE(quad->SetIndices32(tris, 6, 0, kPrimitiveTriangles));
    quad->RecalculateBounds();
    Shader* shader = Make<Shader>();
    ASSERT_TRUE(shader->SetScript(MetaShader(), false));
    ::Material* material = Make<::Material>();
    material->SetShader(shader);
    material->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{0.8f, 0.4f, 0.2f, 1});
    EXPECT_EQ(GetMetaPassIndex(*material), 1);
    const Quarnelle::RuntimePass* metaPass = nullptr;
    int metaIndex = -1;
    ASSERT_TRUE(FindMetaPass(*material, metaPass, metaIndex));
    EXPECT_EQ(metaIndex, 1);
    EXPECT_EQ(metaPass, shader->GetRuntime()->GetActiveSubShader().passes[1].get());
    ::Material* bare = Make<::Material>(); // no shader: no pass
    EXPECT_FALSE(FindMetaPass(*bare, metaPass, metaIndex));
    EXPECT_EQ(metaPass, nullptr);
    EXPECT_EQ(metaIndex, -1);

    auto* go = Make<GameObject>();
    go->AddComponentInternal(*Make<Transform>());
    auto* renderer = Make<MeshRenderer>();
    go->AddComponentInternal(*renderer);
    go->SetSelfActiveInternal(true);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(material->GetInstanceID(), 0);
    renderer->SetMeshInstanceID(quad->GetInstanceID());
    renderer->PostLoadActivate(8);

    GIMetaObject object;
    object.instanceID = renderer->GetInstanceID();
    object.lightmapST = Vector4f(0.5f, 0.5f, 0, 0);
    std::vector<uint8_t> out(4 * 4 * 4, 0xCD);
    ASSERT_TRUE(RenderGIAlbedo(8, 8, &object, 1, out.data(), 1, 1, kGIMetaAlbedo, true, nullptr));
    auto near = [](std::array<int, 4> got, std::array<int, 4> want) {
        for (int i = 0; i < 4; ++i)
            if (std::abs(got[i] - want[i]) > 2)
                return false;
        return true;
    };
    const std::array<int, 4> albedo{204, 102, 51, 255};
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
        EXPECT_TRUE(near(Texel(out, 4, x, y), albedo)) << x << "," << y;
    // The column past the quad: half its source texels dilated, half empty.
    EXPECT_TRUE(near(Texel(out, 4, 2, 0), {102, 51, 25, 127}));
    EXPECT_TRUE(near(Texel(out, 4, 3, 3), {0, 0, 0, 0}));

    // Emission: a material that is not emissive draws nothing.
    std::fill(out.begin(), out.end(), 0xCD);
    ASSERT_TRUE(RenderGIEmission(8, 8, &object, 1, out.data(), 1, 1, kGIMetaRealtimeEmission, true, nullptr));
    EXPECT_TRUE(near(Texel(out, 4, 0, 0), {0, 0, 0, 0}));
}

// The GI module connects animated emission itself: once the GI manager exists, an animation
// writing a realtime-lightmapped renderer's emission colour reaches the engine's GI manager.
TEST_F(GIMetaPassFrameTest, AnimatedEmissionReachesTheGIManagerTheModuleCreated)
{
    struct RecordingGI : IEnlighten
    {
        std::vector<std::pair<InstanceID, ColorRGBAf>> emissions;
        bool SetRendererEmissiveColor(InstanceID renderer, const ColorRGBAf& color) override
        {
            emissions.emplace_back(renderer, color);
            return true;
        }
        bool QueueRendererMaterialUpdate(InstanceID) override { return true; }
        void LoadSceneGI(int) override {}
        void LoadGIFromFolder(const std::string&) override {}
        void QueueAllMaterialUpdates() override {}
    } recorder;

    Shader* shader = Make<Shader>();
    ASSERT_TRUE(shader->SetScript(MetaShader(), false));
    ::Material* material = Make<::Material>();
    material->SetShader(shader);
    auto* go = Make<GameObject>();
    go->AddComponentInternal(*Make<Transform>());
    auto* renderer = Make<MeshRenderer>();
    go->AddComponentInternal(*renderer);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(material->GetInstanceID(), 0);
    renderer->SetLightmapIndex(0, 1);
    ShaderPropertyID("_EmissionColor");
    uint32_t blue = 0;
    ASSERT_TRUE(ParseRendererMaterialPropertyPath("material._EmissionColor.b", false, blue));
    blue = ResolveMaterialPropertyAttribute(blue);

    CreateGIManager();
    IEnlighten* created = GetIEnlighten();
    ASSERT_NE(created, nullptr);
    SetIEnlighten(&recorder);
    SetRendererMaterialFloat(*renderer, blue, 0.75f);
    SetIEnlighten(created);
    DestroyGIManager();
    SetRendererMaterialFloat(*renderer, blue, 0.5f); // no manager: nothing to reach

    ASSERT_EQ(recorder.emissions.size(), 1u);
    EXPECT_EQ(recorder.emissions[0].first, renderer->GetInstanceID());
    EXPECT_FLOAT_EQ(recorder.emissions[0].second.b, 0.75f);
}

// The skybox ambient mode draws the scene's sky into the environment cube: each face holds the
// colour of its own axis (+-X red, +-Y green, +-Z blue) times the ambient intensity.
TEST_F(GIMetaPassFrameTest, SkyboxEnvironmentHoldsTheSkyEachFaceSees)
{
    Shader* shader = Make<Shader>();
    ASSERT_TRUE(shader->SetScript(AxisSkyShader(), false));
    ::Material* sky = Make<::Material>();
    sky->SetShader(shader);
    RenderSettings* settings = Make<RenderSettings>();
    settings->m_AmbientMode = 0;
    settings->m_AmbientIntensity = 0.5f;
    settings->m_SkyboxMaterial = PPtr<Material>(sky);
    GetManagerRegistry().Set(kRenderSettingsSlot, settings);
    const int r = 4;
    std::vector<float> buffer;
    const bool captured = CaptureEnvironment(settings, r, buffer);
    GetManagerRegistry().Set(kRenderSettingsSlot, nullptr);
    ASSERT_TRUE(captured);
    ASSERT_EQ(buffer.size(), size_t(6 * r * r * 4));
    const float half = GammaToLinearSpace(0.5f);
    for (int face = 0; face < 6; ++face)
        for (int t = 0; t < r * r; ++t)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(buffer[(size_t(face) * r * r + t) * 4 + c], c == face / 2 ? half : 0.0f, 0.01f)
                    << "face " << face << " texel " << t << " channel " << c;
}

// The faces are drawn into floats: a sky brighter than 1 keeps its value (through 8 bits it
// would clip to 1); the sky is shaded towards the default sun direction with no light colour.
TEST_F(GIMetaPassFrameTest, SkyboxEnvironmentKeepsABrightSkysValues)
{
    if (!GetGraphicsCaps().supportsRenderTextureFormat[kRTFormatARGBHalf])
        GTEST_SKIP() << "no half-float render textures";
    Shader* shader = Make<Shader>();
    ASSERT_TRUE(shader->SetScript(BrightSkyShader(), false));
    ::Material* sky = Make<::Material>();
    sky->SetShader(shader);
    RenderSettings* settings = Make<RenderSettings>();
    settings->m_AmbientMode = 0;
    settings->m_AmbientIntensity = 0.5f;
    settings->m_SkyboxMaterial = PPtr<Material>(sky);
    GetManagerRegistry().Set(kRenderSettingsSlot, settings);
    const int r = 4;
    std::vector<float> buffer;
    const bool captured = CaptureEnvironment(settings, r, buffer);
    GetManagerRegistry().Set(kRenderSettingsSlot, nullptr);
    ASSERT_TRUE(captured);
    ASSERT_EQ(buffer.size(), size_t(6 * r * r * 4));
    const float expected[3] = {GammaToLinearSpace(1.0f), GammaToLinearSpace(0.25f), 0.0f};
    for (int face = 0; face < 6; ++face)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(buffer[(size_t(face) * r * r + 5) * 4 + c], expected[c], 0.01f) << "face " << face << " channel " << c;
}
