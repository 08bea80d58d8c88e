// The game's water shaders on Mesa: each level of detail picks the sub-shader that says what it
// can draw, every variant of every sub-shader compiles and draws, and the surface's variants mix
// the reflection and the refraction by how steeply the eye looks at the water.
#include <limits>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/Tests/GLESTestFixture.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/ShaderParser.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

using namespace Quarnelle;

namespace
{
class WaterShader : public DeviceImageTest
{
protected:
    void SetUp() override
    {
        m_Registry.Start();
        DeviceImageTest::SetUp();
        // A shader without a limit of its own follows the global one, which a shut-down module
        // leaves as it was set: the sub-shader chosen must not depend on the tests run before.
        m_GlobalLOD = RuntimeShader::GetGlobalMaximumLOD();
        RuntimeShader::SetGlobalMaximumLOD(std::numeric_limits<int>::max());
    }
    void TearDown() override
    {
        RuntimeShader::SetGlobalMaximumLOD(m_GlobalLOD);
        m_Shaders.clear();
        if (m_Device != nullptr)
            for (int texture : m_Textures)
                m_Device->DeleteTexture(texture);
        DeviceImageTest::TearDown();
        m_Registry.Stop();
    }

    RuntimeShader* Build(const char* name)
    {
        const std::string& text = Shaders::GetBuiltinShaderText(name);
        EXPECT_FALSE(text.empty()) << name;
        ShaderErrors errors;
        ParseOptions options;
        options.rendererKind = 11;
        options.platformNames = {"gles3 "};
        auto parsed = ParseShaderText(text.data(), text.size(), options, errors);
        EXPECT_NE(parsed, nullptr) << name;
        if (!parsed)
            return nullptr;
        BuildOptions build;
        build.textProgramType = 4;
        auto shader = RuntimeShader::Build(*parsed, errors, build);
        EXPECT_NE(shader, nullptr) << name;
        m_Shaders.push_back(std::move(shader));
        return m_Shaders.back().get();
    }

    static ShaderKeywordSet Keywords(const std::vector<const char*>& names)
    {
        ShaderKeywordSet set;
        for (const char* n : names)
            set.Enable(ShaderKeywordMap::GetOrCreate(n));
        return set;
    }

    // A quad over a 4 x 4 target (identity matrices: the quad lies in the world's z = 0 plane)
    // drawn with pass 0; the centre pixel, or nothing when the pass could not be applied.
    std::vector<uint8_t> Draw(RuntimeShader* shader, const Shaders::ShaderPropertySheet& material, const ShaderKeywordSet& keywords)
    {
        RenderSurfaceBase* target = MakeTarget(4, 4, kRTFormatARGB32);
        const float black[4] = {0, 0, 0, 0};
        m_Device->Clear(kGfxClearColor | kGfxClearDepth, black, 1.0f, 0);
        m_Device->SetWorldMatrix(Matrix4x4f());
        m_Device->SetViewMatrix(Matrix4x4f());
        m_Device->SetProjectionMatrix(Matrix4x4f());
        Shaders::ShaderPassContext context(kMemShader);
        const bool applied = ApplyPass(shader, nullptr, 0, material, keywords, context, *m_Device);
        std::vector<uint8_t> centre;
        if (applied)
        {
            const float corners[4][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}};
            GfxBuffer* vb = m_Device->CreateVertexBuffer();
            m_Device->UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof corners, corners, 0);
            VertexChannelsLayout layout;
            layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
            VertexDeclaration* decl = m_Device->GetVertexDeclaration(layout);
            VertexStreamSource stream{vb, 12};
            DrawBuffersRange range;
            range.topology = kPrimitiveTriangleStrip;
            range.vertexCount = 4;
            ChannelAssignment channels;
            channels.Bind(0, kShaderChannelVertex);
            m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, decl, channels);
            const std::vector<uint8_t> px = ReadRGBA(4, 4);
            centre.assign(px.begin() + (1 * 4 + 1) * 4, px.begin() + (1 * 4 + 1) * 4 + 4);
            m_Device->DeleteBuffer(vb);
        }
        m_Device->DestroyRenderSurface(target);
        return centre;
    }

    int Solid(uint8_t r, uint8_t g, uint8_t b)
    {
        const int texture = GfxDevice::CreateTextureID();
        const uint8_t texel[4] = {r, g, b, 255};
        EXPECT_TRUE(m_Device->UploadTexture2D(texture, kTexDim2D, texel, 4, 1, 1, kTexFormatRGBA32, 1, 0, 0));
        m_Device->SetTextureParams(texture, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f,
                                   kTexColorSpaceLinear);
        m_Textures.push_back(texture);
        return texture;
    }

    void SetBuiltin(const char* name, float x, float y, float z, float w)
    {
        int index = -1;
        ASSERT_TRUE(FindBuiltinVector(name, index)) << name;
        float* v = m_Device->GetBuiltinParamValues().vectors[index];
        v[0] = x, v[1] = y, v[2] = z, v[3] = w;
    }
    void SetEye(float x, float y, float z) { SetBuiltin("_WorldSpaceCameraPos", x, y, z, 1); }

    // A 1 x 1 single-channel float texture: finer steps than any colour texture holds.
    int FloatTexel(float value)
    {
        const int texture = GfxDevice::CreateTextureID();
        EXPECT_TRUE(m_Device->UploadTexture2D(texture, kTexDim2D, &value, sizeof value, 1, 1, kTexFormatRFloat, 1, 0, 0));
        m_Device->SetTextureParams(texture, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f,
                                   kTexColorSpaceLinear);
        m_Textures.push_back(texture);
        return texture;
    }

    struct RegistryScope : ShaderRegistryTest
    {
        void TestBody() override {}
        void Start() { SetUp(); }
        void Stop() { TearDown(); }
    } m_Registry;
    std::vector<std::unique_ptr<RuntimeShader>> m_Shaders;
    std::vector<int> m_Textures;
    int m_GlobalLOD = 0;
};

// What the component scripts set at each level: the sub-shader's tag and the keyword sets that
// must each find a variant that compiles.
TEST_P(WaterShader, EachLevelOfDetailPicksItsSubShaderAndEveryVariantDraws)
{
    const std::vector<std::vector<const char*>> surfaceModes = {
        {"WATER_MODE_SIMPLE"}, {"WATER_MODE_REFLECTIVE"}, {"WATER_MODE_REFRACTIVE"}, {}};
    std::vector<std::vector<const char*>> tileModes;
    for (const char* surface : {"WATER_TILES_SIMPLE", "WATER_TILES_REFLECTIVE"})
        for (const char* edge : {"WATER_EDGE_BLEND_OFF", "WATER_EDGE_BLEND_ON"})
            for (const char* moved : {"WATER_DISPLACE_OFF", "WATER_DISPLACE_ON"})
                tileModes.push_back({surface, edge, moved});
    tileModes.push_back({});
    const struct
    {
        const char* shader;
        int maximumLOD;
        const char* kind; // the sub-shader's "WaterKind", null for none
        const std::vector<std::vector<const char*>>* keywordSets;
    } cases[] = {
        {"Game/Water", -1, "refract", &surfaceModes},   {"Game/Water", 299, "reflect", &surfaceModes},
        {"Game/Water", 199, nullptr, &surfaceModes},    {"Game/Water Tiles", 501, "reflect", &tileModes},
        {"Game/Water Tiles", 301, "reflect", &tileModes}, {"Game/Water Tiles", 201, nullptr, &tileModes},
    };
    const int kindKey = TagRegistry::GetID("WaterKind");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.shader) + " at " + std::to_string(c.maximumLOD));
        RuntimeShader* shader = Build(c.shader);
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->GetName(), c.shader);
        shader->SetMaximumLOD(c.maximumLOD);
        const int tag = shader->GetTag(kindKey, true);
        if (c.kind == nullptr)
            EXPECT_EQ(tag, -1);
        else
            EXPECT_EQ(tag, TagRegistry::GetID(c.kind));
        Shaders::ShaderPropertySheet material(kMemMaterial);
        material.CopyFrom(shader->GetDefaultProperties());
        for (const auto& keywords : *c.keywordSets)
            EXPECT_EQ(Draw(shader, material, Keywords(keywords)).size(), 4u) << (keywords.empty() ? "no keywords" : keywords[0]);
    }
    for (const std::string& line : CapturedLog())
        EXPECT_EQ(line.find("rror"), std::string::npos) << line;
}

// Looking straight down at the water shows what lies below (refraction, tinted); along the water
// the reflection; the reflective mode keeps half its deep colour when looked at steeply.
TEST_P(WaterShader, SurfaceMixesReflectionAndRefractionByTheViewAngle)
{
    RuntimeShader* shader = Build("Game/Water");
    ASSERT_NE(shader, nullptr);
    Shaders::ShaderPropertySheet material(kMemMaterial);
    material.CopyFrom(shader->GetDefaultProperties());
    material.SetTextureFromID(ShaderPropertyID("_ReflectionTex"), Solid(250, 0, 0), 1, 1, 1, 1);
    material.SetTextureFromID(ShaderPropertyID("_RefractionTex"), Solid(0, 250, 0), 1, 1, 1, 1);
    material.SetVector(ShaderPropertyID("_RefractionTint"), Shaders::Vector4f{1, 1, 1, 1}, true);
    material.SetVector(ShaderPropertyID("_DeepColor"), Shaders::Vector4f{0, 0, 1, 1}, true);
    // Flat water: no ripples tip the normal away from straight up.
    material.SetVector(ShaderPropertyID("_WaveSize4"), Shaders::Vector4f{0, 0, 0, 0}, false);
    material.SetVector(ShaderPropertyID("_WaveShift"), Shaders::Vector4f{0, 0, 0, 0}, false);
    struct Case
    {
        const char* keyword;
        float eye[3];
        int red, green, blue; // the expected centre
    };
    const Case cases[] = {
        {"WATER_MODE_REFRACTIVE", {0, 1000, 0}, 0, 250, 0},   // from above: the refraction
        {"WATER_MODE_REFRACTIVE", {1000, 0, 0}, 250, 0, 0},   // along the water: the reflection
        {"WATER_MODE_REFLECTIVE", {0, 1000, 0}, 125, 0, 128}, // from above: half the deep colour
        {"WATER_MODE_REFLECTIVE", {1000, 0, 0}, 250, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.keyword) + " eye x " + std::to_string(c.eye[0]));
        SetEye(c.eye[0], c.eye[1], c.eye[2]);
        const std::vector<uint8_t> px = Draw(shader, material, Keywords({c.keyword}));
        ASSERT_EQ(px.size(), 4u);
        EXPECT_NEAR(px[0], c.red, 3);
        EXPECT_NEAR(px[1], c.green, 3);
        EXPECT_NEAR(px[2], c.blue, 3);
    }
}

// A perspective depth buffer keeps the distant shore in the last thousandth below 1, so the shore
// blend must read the depth at full precision: a half-precision read lands on 0.99951 or 1 and
// fades the water in bands. White water over black shows the blend's alpha as its red.
TEST_P(WaterShader, ShoreBlendReadsTheSceneDepthAtFullPrecision)
{
    RuntimeShader* shader = Build("Game/Water Tiles");
    ASSERT_NE(shader, nullptr);
    Shaders::ShaderPropertySheet material(kMemMaterial);
    material.CopyFrom(shader->GetDefaultProperties());
    material.SetVector(ShaderPropertyID("_BaseColor"), Shaders::Vector4f{1, 1, 1, 1}, true);
    material.SetVector(ShaderPropertyID("_SpecularColor"), Shaders::Vector4f{0, 0, 0, 1}, true);
    material.SetFloat(ShaderPropertyID("_ShoreFade"), false, 1.5f);
    SetEye(0, 1000, 0);
    SetBuiltin("_ScreenParams", 4, 4, 1.25f, 1.25f);
    // Scene distance = 1 / (z * depth + w); the quad itself lies at distance 1 (clip w).
    constexpr float kZ = -2000.0f, kW = 1999.9f;
    SetBuiltin("_ZBufferParams", 0, 0, kZ, kW);
    const struct
    {
        float sceneDistance;
        int red; // 255 × (distance − 1) / 1.5
    } cases[] = {{1.75f, 128}, {2.125f, 191}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("scene at " + std::to_string(c.sceneDistance));
        const float depth = (1.0f / c.sceneDistance - kW) / kZ; // 0.99966 and 0.99971
        material.SetTextureFromID(ShaderPropertyID("_CameraDepthTexture"), FloatTexel(depth), 1, 1, 1, 1);
        const std::vector<uint8_t> px = Draw(shader, material, Keywords({"WATER_TILES_SIMPLE", "WATER_EDGE_BLEND_ON", "WATER_DISPLACE_OFF"}));
        ASSERT_EQ(px.size(), 4u);
        EXPECT_NEAR(px[0], c.red, 6);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, WaterShader, ::testing::ValuesIn(kImageTestDevices), DeviceName);
} // namespace
