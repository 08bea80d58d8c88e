// Shaders built from text draw on Mesa: a colour property reaches the GLSL program, a keyword
// switches the variant, and a shader whose program does not compile draws with the error shader.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/Tests/GLESTestFixture.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Procedural/ProceduralMaterial.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/ShaderParser.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

using namespace Quarnelle;

namespace
{
std::string Program(const char* colourExpression)
{
    return std::string("#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\n"
                       "void main() { gl_Position = in_POSITION0; }\n#endif\n"
                       "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nuniform vec4 _Color;\nout vec4 color;\n"
                       "void main() { color = ") + colourExpression + "; }\n#endif\n";
}

const std::string kColourShader =
    "Shader \"Test/Colour\" {\n"
    "  Properties { _Color (\"Colour\", Color) = (1, 0, 0, 1) }\n"
    "  SubShader { Pass { ZWrite Off ZTest Always Cull Off\n"
    "    Program \"vp\" {\n"
    "      SubProgram \"gles3 \" { \"" + Program("_Color") + "\" }\n"
    "      SubProgram \"gles3 \" { Keywords { \"ZAVEL_TEST_INVERT\" } \"" + Program("vec4(1.0 - _Color.rgb, 1.0)") + "\" }\n"
    "    } } } }\n";

const std::string kErrorShader =
    "Shader \"Hidden/Error\" { SubShader { Pass { ZWrite Off ZTest Always Cull Off Program \"vp\" {\n"
    "  SubProgram \"gles3 \" { \"" + Program("vec4(1.0, 0.0, 1.0, 1.0)") + "\" } } } } }\n";

const std::string kBrokenShader =
    "Shader \"Test/Broken\" { SubShader { Pass { Program \"vp\" {\n"
    "  SubProgram \"gles3 \" { \"" + Program("undeclared_thing") + "\" } } } } }\n";

// Broken as above, its pass writing no colour.
const std::string kBrokenMaskedShader =
    "Shader \"Test/BrokenMasked\" { SubShader { Pass { ColorMask 0 Program \"vp\" {\n"
    "  SubProgram \"gles3 \" { \"" + Program("undeclared_thing") + "\" } } } } }\n";

class ShaderImage : public DeviceImageTest
{
protected:
    void SetUp() override
    {
        m_Registry.Start();
        DeviceImageTest::SetUp();
    }
    void TearDown() override
    {
        m_Shaders.clear(); // device programs go before the device
        if (m_Device != nullptr)
            for (int texture : m_Textures)
                m_Device->DeleteTexture(texture);
        DeviceImageTest::TearDown();
        m_Registry.Stop();
    }

    RuntimeShader* Build(const std::string& text, const std::vector<std::vector<uint8_t>>* stored = nullptr)
    {
        ShaderErrors errors;
        ParseOptions options;
        options.rendererKind = 11;
        options.platformNames = {"gles3 "};
        auto parsed = ParseShaderText(text.data(), text.size(), options, errors);
        EXPECT_NE(parsed, nullptr);
        if (!parsed)
            return nullptr;
        BuildOptions build;
        build.textProgramType = 4; // one GLSL text holding both stages
        if (stored != nullptr)
            build.binaryEntry = [stored](size_t i, const uint8_t*& data, size_t& size) {
                if (i >= stored->size())
                    return false;
                data = (*stored)[i].data();
                size = (*stored)[i].size();
                return true;
            };
        auto shader = RuntimeShader::Build(*parsed, errors, build);
        EXPECT_NE(shader, nullptr);
        m_Shaders.push_back(std::move(shader));
        return m_Shaders.back().get();
    }

    // Draws a full-target quad with pass 0 and answers the centre pixel.
    std::vector<uint8_t> Draw(RuntimeShader* shader, RuntimeShader* error, const Shaders::ShaderPropertySheet& material,
                              const ShaderKeywordSet& keywords, bool* applied = nullptr)
    {
        const std::vector<uint8_t> px = DrawQuad(
            [&](const Shaders::ShaderPassContext& context) { return ApplyPass(shader, error, 0, material, keywords, context, *m_Device); },
            applied);
        return Pixel(px, 1, 1);
    }

    // A 4 x 4 target cleared to black, a quad over all of it drawn with whatever apply sets up
    // (not drawn when it fails); the target's pixels. Each corner's texture coordinate is the
    // given direction, or its 2D place (0..1) without one.
    std::vector<uint8_t> DrawQuad(const std::function<bool(const Shaders::ShaderPassContext&)>& apply, bool* applied = nullptr,
                                  const float* direction = nullptr, Shaders::ShaderPassContext* context = nullptr)
    {
        RenderSurfaceBase* target = MakeTarget(4, 4, kRTFormatARGB32);
        const float black[4] = {0, 0, 0, 0};
        m_Device->Clear(kGfxClearColor | kGfxClearDepth, black, 1.0f, 0);
        m_Device->SetWorldMatrix(Matrix4x4f());
        m_Device->SetViewMatrix(Matrix4x4f());
        m_Device->SetProjectionMatrix(Matrix4x4f());
        Shaders::ShaderPassContext own(kMemShader);
        const bool ok = apply(context != nullptr ? *context : own);
        if (applied)
            *applied = ok;
        // Position (3), texture coordinate (3); wound to face the camera once the device flips
        // render targets (culling shaders drop back faces).
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        std::vector<float> vertices;
        for (const auto& c : corners)
        {
            vertices.insert(vertices.end(), {c[0], c[1], 0});
            if (direction != nullptr)
                vertices.insert(vertices.end(), {direction[0], direction[1], direction[2]});
            else
                vertices.insert(vertices.end(), {(c[0] + 1) / 2, (c[1] + 1) / 2, 0});
        }
        GfxBuffer* vb = m_Device->CreateVertexBuffer();
        m_Device->UpdateBuffer(vb, kGfxBufferUsageStatic, 0, vertices.size() * 4, vertices.data(), 0);
        VertexChannelsLayout layout;
        layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
        layout.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 12, kChannelFormatFloat, 3};
        VertexDeclaration* decl = m_Device->GetVertexDeclaration(layout);
        VertexStreamSource stream{vb, 24};
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangleStrip;
        range.vertexCount = 4;
        ChannelAssignment channels;
        channels.Bind(0, kShaderChannelVertex);
        channels.Bind(4, kShaderChannelTexCoord0);
        if (ok)
            m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, decl, channels);
        std::vector<uint8_t> px = ReadRGBA(4, 4);
        m_Device->DeleteBuffer(vb);
        m_Device->DestroyRenderSurface(target);
        return px;
    }

    static std::vector<uint8_t> Pixel(const std::vector<uint8_t>& px, int x, int y)
    {
        const size_t at = ((size_t)y * 4 + (size_t)x) * 4;
        return std::vector<uint8_t>(px.begin() + (ptrdiff_t)at, px.begin() + (ptrdiff_t)at + 4);
    }

    // A texture of RGBA8 texels, sampled nearest and clamped.
    int MakeTexture(int width, int height, const std::vector<uint8_t>& texels)
    {
        const int texture = GfxDevice::CreateTextureID();
        EXPECT_TRUE(m_Device->UploadTexture2D(texture, kTexDim2D, texels.data(), texels.size(), width, height, kTexFormatRGBA32, 1, 0, 0));
        m_Device->SetTextureParams(texture, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
        m_Textures.push_back(texture);
        return texture;
    }

    void SetBuiltinVector(const char* name, float x, float y, float z, float w)
    {
        int index = -1;
        ASSERT_TRUE(FindBuiltinVector(name, index)) << name;
        float* v = m_Device->GetBuiltinParamValues().vectors[index];
        v[0] = x, v[1] = y, v[2] = z, v[3] = w;
    }

    struct RegistryScope : ShaderRegistryTest
    {
        void TestBody() override {}
        void Start() { SetUp(); }
        void Stop() { TearDown(); }
    } m_Registry;
    std::vector<std::unique_ptr<RuntimeShader>> m_Shaders;
    std::vector<int> m_Textures;
};

TEST_P(ShaderImage, ColourPropertyAndKeywordVariantDraw)
{
    RuntimeShader* shader = Build(kColourShader);
    ASSERT_NE(shader, nullptr);
    Shaders::ShaderPropertySheet material(kMemMaterial);
    material.CopyFrom(shader->GetDefaultProperties());
    EXPECT_EQ(Draw(shader, nullptr, material, ShaderKeywordSet()), (std::vector<uint8_t>{255, 0, 0, 255}));

    material.SetVector(ShaderPropertyID("_Color"), Shaders::Vector4f{0, 1, 0, 1}, true);
    EXPECT_EQ(Draw(shader, nullptr, material, ShaderKeywordSet()), (std::vector<uint8_t>{0, 255, 0, 255}));

    ShaderKeywordSet invert;
    invert.Enable(ShaderKeywordMap::GetOrCreate("ZAVEL_TEST_INVERT"));
    EXPECT_EQ(Draw(shader, nullptr, material, invert), (std::vector<uint8_t>{255, 0, 255, 255}));
}

RuntimeShader* s_FailedShader = nullptr;
void NoteFailure(RuntimeShader* shader, bool) { s_FailedShader = shader; }

TEST_P(ShaderImage, BrokenOrMissingShaderDrawsWithTheErrorShader)
{
    RuntimeShader* error = Build(kErrorShader);
    RuntimeShader* broken = Build(kBrokenShader);
    ASSERT_NE(error, nullptr);
    ASSERT_NE(broken, nullptr);
    Shaders::ShaderPropertySheet material(kMemMaterial);
    const PassFailureHook previous = GetPassFailureHook();
    SetPassFailureHook(&NoteFailure);
    s_FailedShader = nullptr;
    EXPECT_EQ(Draw(broken, error, material, ShaderKeywordSet()), (std::vector<uint8_t>{255, 0, 255, 255}));
    SetPassFailureHook(previous);
    EXPECT_EQ(s_FailedShader, broken) << "the broken shader's owner is told";
    // The error program draws with the broken pass's own render state, here writing no colour.
    RuntimeShader* masked = Build(kBrokenMaskedShader);
    ASSERT_NE(masked, nullptr);
    bool applied = false;
    EXPECT_EQ(Draw(masked, error, material, ShaderKeywordSet(), &applied), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(applied);
    EXPECT_EQ(Draw(nullptr, error, material, ShaderKeywordSet()), (std::vector<uint8_t>{255, 0, 255, 255}));
    applied = true;
    EXPECT_EQ(Draw(nullptr, nullptr, material, ShaderKeywordSet(), &applied), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_FALSE(applied);
    EXPECT_EQ(GetPassCount(nullptr), 0);
}

// A variant that does not compile is dropped from the pass for good after the selection
// restarted without it: the draw uses the next best variant, now and later.
TEST_P(ShaderImage, VariantsThatCannotRunLeaveThePass)
{
    RuntimeShader* shader = Build("Shader \"Test/HalfBroken\" { Properties { _Color (\"Colour\", Color) = (1, 0, 0, 1) }\n"
                                  "  SubShader { Pass { ZWrite Off ZTest Always Cull Off Program \"vp\" {\n"
                                  "    SubProgram \"gles3 \" { \"" + Program("_Color") + "\" }\n"
                                  "    SubProgram \"gles3 \" { Keywords { \"ZAVEL_TEST_INVERT\" } \"" + Program("undeclared_thing") + "\" }\n"
                                  "  } } } }\n");
    ASSERT_NE(shader, nullptr);
    const Quarnelle::Program& vertex = *shader->GetSubShader(0).passes[0]->programs[1];
    ASSERT_EQ(vertex.GetSubProgramCount(), 2u);
    Shaders::ShaderPropertySheet material(kMemMaterial);
    material.CopyFrom(shader->GetDefaultProperties());
    ShaderKeywordSet invert;
    invert.Enable(ShaderKeywordMap::GetOrCreate("ZAVEL_TEST_INVERT"));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Draw(shader, nullptr, material, invert), (std::vector<uint8_t>{255, 0, 0, 255})) << "draw " << i;
    EXPECT_EQ(vertex.GetSubProgramCount(), 1u);
    EXPECT_FALSE(shader->GetSubShader(0).passes[0]->broken);
}

// A stored compiled record, written field by field: stamp, type, three unused words, keywords,
// code, source mask, no bindings, buffers or resources.
std::vector<uint8_t> StoredRecord(int type, const std::vector<std::string>& keywords, const std::string& code)
{
    std::vector<uint8_t> b;
    auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto str = [&](const std::string& t) {
        word(uint32_t(t.size()));
        b.insert(b.end(), t.begin(), t.end());
        while (b.size() % 4)
            b.push_back(0);
    };
    word(kBinarySubProgramStamp);
    word(uint32_t(type));
    word(0), word(0), word(0);
    word(uint32_t(keywords.size()));
    for (const std::string& k : keywords)
        str(k);
    str(code);
    word(1);
    word(0), word(0), word(0);
    return b;
}

TEST_P(ShaderImage, CompiledSubProgramsStoredWithTheShaderDraw)
{
    const std::vector<std::vector<uint8_t>> stored = {
        StoredRecord(4, {}, Program("_Color")), StoredRecord(4, {"ZAVEL_TEST_INVERT"}, Program("vec4(1.0 - _Color.rgb, 1.0)"))};
    RuntimeShader* shader = Build("Shader \"Test/Stored\" { Properties { _Color (\"c\", Color) = (0, 0, 1, 1) }\n"
                                  "SubShader { Pass { ZWrite Off ZTest Always Cull Off Program \"vp\" {\n"
                                  "  SubProgram \"gles3 \" { GpuProgramIndex 0 } SubProgram \"gles3 \" { GpuProgramIndex 1 } } } } }",
                                  &stored);
    ASSERT_NE(shader, nullptr);
    Shaders::ShaderPropertySheet material(kMemMaterial);
    material.CopyFrom(shader->GetDefaultProperties());
    EXPECT_EQ(Draw(shader, nullptr, material, ShaderKeywordSet()), (std::vector<uint8_t>{0, 0, 255, 255}));
    ShaderKeywordSet invert;
    invert.Enable(ShaderKeywordMap::GetOrCreate("ZAVEL_TEST_INVERT"));
    EXPECT_EQ(Draw(shader, nullptr, material, invert), (std::vector<uint8_t>{255, 255, 0, 255}));
}

// The built-in lit shader: albedo texture times colour, lit by the ambient colour in the base
// pass, then a white light added by the second pass.
TEST_P(ShaderImage, MaterialWithTextureAndColourThroughStandard)
{
    RuntimeShader* standard = Build(Shaders::GetBuiltinShaderText("Standard"));
    ASSERT_NE(standard, nullptr);
    ASSERT_EQ(standard->GetPassCount(), 3);
    for (const char* name : {"Internal-ErrorShader.shader", "Internal-Clear.shader", "Hidden/BlitCopy"})
        EXPECT_NE(Build(Shaders::GetBuiltinShaderText(name)), nullptr) << name;

    // 2x2 texture: red, green / blue, white (rows bottom to top).
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const int texture = GfxDevice::CreateTextureID();
    ASSERT_TRUE(m_Device->UploadTexture2D(texture, kTexDim2D, texels, sizeof(texels), 2, 2, kTexFormatRGBA32, 1, 0, 0));
    m_Device->SetTextureParams(texture, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);

    Shaders::Material material(standard, "Crate");
    EXPECT_EQ(material.GetActualRenderQueue(), 2000);
    material.SetTexture(ShaderPropertyID("_MainTex"), texture, 2, 2);
    material.SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{0.5f, 1, 1, 1});

    RenderSurfaceBase* target = MakeTarget(4, 4, kRTFormatARGB32);
    const float black[4] = {0, 0, 0, 0};
    m_Device->Clear(kGfxClearColor, black, 1.0f, 0);
    m_Device->SetWorldMatrix(Matrix4x4f());
    m_Device->SetViewMatrix(Matrix4x4f());
    m_Device->SetProjectionMatrix(Matrix4x4f());
    // Wound so that the front faces the camera once the device flips render targets: the shader
    // culls back faces.
    const float quad[16] = {-1, -1, 0, 0, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1};
    GfxBuffer* vb = m_Device->CreateVertexBuffer();
    m_Device->UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(quad), quad, 0);
    VertexChannelsLayout layout;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 2};
    layout.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 8, kChannelFormatFloat, 2};
    VertexDeclaration* decl = m_Device->GetVertexDeclaration(layout);
    VertexStreamSource stream{vb, 16};
    DrawBuffersRange range;
    range.topology = kPrimitiveTriangleStrip;
    range.vertexCount = 4;
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    channels.Bind(4, kShaderChannelTexCoord0);

    // Ambient and light are built-in values the device holds.
    auto setBuiltin = [&](const char* name, float x, float y, float z, float w) {
        const uint32_t index = uint32_t(ShaderPropertyID(name).index) & FastPropertyName::kIndexMask;
        float* v = m_Device->GetBuiltinParamValues().vectors[index];
        v[0] = x, v[1] = y, v[2] = z, v[3] = w;
    };
    setBuiltin("zavel_AmbientSky", 0, 0, 0, 0);
    setBuiltin("_LightColor0", 1, 1, 1, 1);
    setBuiltin("_WorldSpaceLightPos0", 0, 0, 1, 0);
    Shaders::ShaderPassContext context(kMemShader);
    ASSERT_TRUE(material.SetPass(0, context, *m_Device));
    m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, decl, channels);
    std::vector<uint8_t> px = ReadRGBA(4, 4);
    auto at = [&](int x, int y) { return std::vector<uint8_t>(&px[((size_t)y * 4 + x) * 4], &px[((size_t)y * 4 + x) * 4] + 4); };
    EXPECT_NEAR(at(0, 0)[0], 128, 1); // red texel at half red
    EXPECT_EQ(at(0, 0)[1], 0);
    EXPECT_EQ(at(3, 3)[1], 255); // white texel keeps green and blue
    EXPECT_NEAR(at(3, 3)[0], 128, 1);

    ASSERT_TRUE(material.SetPass(1, context, *m_Device)); // additive light pass
    m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, decl, channels);
    px = ReadRGBA(4, 4);
    EXPECT_NEAR(at(0, 0)[0], 255, 1);
    EXPECT_EQ(at(0, 0)[2], 0);
    EXPECT_EQ(at(3, 3)[0], 255);

    m_Device->DestroyRenderSurface(target);
    m_Device->DeleteBuffer(vb);
}

// The terrain's shaders build; its first-pass shaders name their add pass and base map, and the
// tree shaders the shader the imposter draws their images for far trees with.
TEST_P(ShaderImage, TerrainShadersBuildAndNameTheirCompanions)
{
    const struct
    {
        const char* name;
        const char* dependency;
        const char* target;
    } cases[] = {
        {"Nature/Terrain/Diffuse", "AddPassShader", "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass"},
        {"Nature/Terrain/Specular", "BaseMapShader", "Hidden/TerrainEngine/Splatmap/Specular-Base"},
        {"Nature/Terrain/Standard", "AddPassShader", "Hidden/TerrainEngine/Splatmap/Standard-AddPass"},
        {"Nature/Soft Occlusion Bark", "BillboardShader", "Nature/Soft Occlusion Bark rendertex"},
        {"Nature/Soft Occlusion Leaves", "BillboardShader", "Nature/Soft Occlusion Leaves rendertex"},
        {"Nature/Soft Occlusion Bark rendertex", nullptr, nullptr},
        {"Nature/Soft Occlusion Leaves rendertex", nullptr, nullptr},
        {"Hidden/TerrainEngine/Splatmap/Diffuse-AddPass", nullptr, nullptr},
        {"Hidden/TerrainEngine/Splatmap/Specular-AddPass", nullptr, nullptr},
        {"Hidden/TerrainEngine/Splatmap/Standard-AddPass", nullptr, nullptr},
        {"Hidden/TerrainEngine/Splatmap/Specular-Base", nullptr, nullptr},
        {"Legacy Shaders/Diffuse", nullptr, nullptr},
        {"Hidden/TerrainEngine/BillboardTree", nullptr, nullptr},
        {"Hidden/TerrainEngine/Details/BillboardWavingDoublePass", nullptr, nullptr},
        {"Hidden/TerrainEngine/Details/Vertexlit", nullptr, nullptr},
        {"Hidden/TerrainEngine/Details/WavingDoublePass", nullptr, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string& text = Shaders::GetBuiltinShaderText(c.name);
        ASSERT_FALSE(text.empty());
        RuntimeShader* shader = Build(text);
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->GetName(), c.name);
        // Every pass's program compiles and links: without an error shader a failure draws nothing.
        Shaders::ShaderPropertySheet material(kMemMaterial);
        material.CopyFrom(shader->GetDefaultProperties());
        for (int pass = 0; pass < shader->GetPassCount(); ++pass)
        {
            bool applied = false;
            DrawQuad([&](const Shaders::ShaderPassContext& context) {
                return ApplyPass(shader, nullptr, pass, material, ShaderKeywordSet(), context, *m_Device);
            }, &applied);
            EXPECT_TRUE(applied) << "pass " << pass;
        }
        if (c.dependency != nullptr)
        {
            const std::string* target = shader->FindDependency(c.dependency);
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(*target, c.target);
        }
    }
}

// A splat pass weights its four layers by the control map's channels; the add pass sums the
// next four onto what the first pass drew.
TEST_P(ShaderImage, SplatPassesBlendLayersByTheControlMap)
{
    RuntimeShader* first = Build(Shaders::GetBuiltinShaderText("Nature/Terrain/Diffuse"));
    RuntimeShader* add = Build(Shaders::GetBuiltinShaderText("Hidden/TerrainEngine/Splatmap/Diffuse-AddPass"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(add, nullptr);
    auto texture = [&](uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return MakeTexture(1, 1, {r, g, b, a}); };
    SetBuiltinVector("zavel_AmbientSky", 0, 0, 0, 0);
    SetBuiltinVector("_LightColor0", 1, 1, 1, 1);
    SetBuiltinVector("_WorldSpaceLightPos0", 0, 1, 0, 0); // along the patch's up: fully lit
    auto splat = [](int i) { return ShaderPropertyID(("_Splat" + std::to_string(i)).c_str()); };

    // Half of layer 0 (red), half of layer 2 (blue); layers 1 and 3 weigh nothing.
    Shaders::Material firstPass(first, "Terrain");
    firstPass.SetTexture(ShaderPropertyID("_Control"), texture(128, 0, 127, 0), 1, 1);
    firstPass.SetTexture(splat(0), texture(200, 0, 0, 255), 1, 1);
    firstPass.SetTexture(splat(1), texture(255, 255, 255, 255), 1, 1);
    firstPass.SetTexture(splat(2), texture(0, 0, 200, 255), 1, 1);
    firstPass.SetTexture(splat(3), texture(255, 255, 255, 255), 1, 1);
    Shaders::ShaderPassContext context(kMemShader);
    std::vector<uint8_t> px = DrawQuad([&](const Shaders::ShaderPassContext&) { return firstPass.SetPass(0, context, *m_Device); });
    EXPECT_NEAR(Pixel(px, 1, 1)[0], 100, 2);
    EXPECT_EQ(Pixel(px, 1, 1)[1], 0);
    EXPECT_NEAR(Pixel(px, 1, 1)[2], 100, 2);
    EXPECT_EQ(Pixel(px, 1, 1)[3], 255) << "the first pass is opaque: a target read with its alpha shows ground";

    // The second control map gives layer 5 (green) its full weight; the add pass blends additively
    // onto the cleared target.
    Shaders::Material addPass(add, "Terrain add");
    addPass.SetTexture(ShaderPropertyID("_Control"), texture(0, 255, 0, 0), 1, 1);
    for (int i = 0; i < 4; ++i)
        addPass.SetTexture(splat(i), i == 1 ? texture(0, 90, 0, 255) : texture(255, 255, 255, 255), 1, 1);
    px = DrawQuad([&](const Shaders::ShaderPassContext&) { return addPass.SetPass(0, context, *m_Device); });
    EXPECT_EQ(Pixel(px, 1, 1)[0], 0);
    EXPECT_NEAR(Pixel(px, 1, 1)[1], 90, 2);
    EXPECT_EQ(Pixel(px, 1, 1)[2], 0);
    EXPECT_EQ(Pixel(px, 1, 1)[3], 0) << "an add pass adds no alpha";
}

// Far trees come as four vertices at the tree's foot: the billboard shader spreads them along the
// imposter camera's right and up (whose tilt already follows the view; the squash factor it
// carries does not flatten the quad), lifts them by the vertical offset, and tints them with the
// vertex colour.
TEST_P(ShaderImage, BillboardTreeSpreadsItsCornersAlongTheImposterCamera)
{
    RuntimeShader* billboard = Build(Shaders::GetBuiltinShaderText("Hidden/TerrainEngine/BillboardTree"));
    ASSERT_NE(billboard, nullptr);
    // Position (3), colour (4 bytes), UV0 (2), UV1 (2): corners half a unit out from the centre.
    struct Vertex
    {
        float p[3];
        uint8_t c[4];
        float uv0[2], uv1[2];
    };
    const Vertex vertices[4] = {{{0, 0, 0}, {255, 128, 0, 255}, {0, -1}, {-0.5f, -0.5f}},
                                {{0, 0, 0}, {255, 128, 0, 255}, {0, 1}, {-0.5f, 0.5f}},
                                {{0, 0, 0}, {255, 128, 0, 255}, {1, -1}, {0.5f, -0.5f}},
                                {{0, 0, 0}, {255, 128, 0, 255}, {1, 1}, {0.5f, 0.5f}}};
    const struct
    {
        float squash, lift;
        std::vector<int> rowsCovered; // of the 4 x 4 target, bottom to top
    } cases[] = {{1, 0, {1, 2}}, {0.1f, 0, {1, 2}}, {1, 0.5f, {2, 3}}};
    const int white = MakeTexture(1, 1, {255, 255, 255, 255});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.squash);
        Shaders::ShaderPropertySheet material(kMemMaterial);
        material.CopyFrom(billboard->GetDefaultProperties());
        material.SetTextureFromID(ShaderPropertyID("_MainTex"), white, 1, 1, 1, 1);
        material.SetVector(ShaderPropertyID("_TreeBillboardCameraRight"), Shaders::Vector4f{1, 0, 0, 0}, false);
        material.SetVector(ShaderPropertyID("_TreeBillboardCameraUp"), Shaders::Vector4f{0, 1, 0, c.squash}, false);
        material.SetVector(ShaderPropertyID("_TreeBillboardCameraPos"), Shaders::Vector4f{0, 0, -5, c.lift}, false);
        RenderSurfaceBase* target = MakeTarget(4, 4, kRTFormatARGB32);
        const float black[4] = {0, 0, 0, 0};
        m_Device->Clear(kGfxClearColor | kGfxClearDepth, black, 1.0f, 0);
        m_Device->SetWorldMatrix(Matrix4x4f());
        m_Device->SetViewMatrix(Matrix4x4f());
        m_Device->SetProjectionMatrix(Matrix4x4f());
        Shaders::ShaderPassContext context(kMemShader);
        ASSERT_TRUE(ApplyPass(billboard, nullptr, 0, material, ShaderKeywordSet(), context, *m_Device));
        GfxBuffer* vb = m_Device->CreateVertexBuffer();
        m_Device->UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(vertices), vertices, 0);
        VertexChannelsLayout layout;
        layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
        layout.channels[kShaderChannelColor] = ChannelInfo{0, 12, kChannelFormatColor, 4};
        layout.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 16, kChannelFormatFloat, 2};
        layout.channels[kShaderChannelTexCoord1] = ChannelInfo{0, 24, kChannelFormatFloat, 2};
        VertexStreamSource stream{vb, sizeof(Vertex)};
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangleStrip;
        range.vertexCount = 4;
        ChannelAssignment channels;
        channels.Bind(0, kShaderChannelVertex);
        channels.Bind(1, kShaderChannelColor);
        channels.Bind(4, kShaderChannelTexCoord0);
        channels.Bind(5, kShaderChannelTexCoord1);
        m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, m_Device->GetVertexDeclaration(layout), channels);
        const std::vector<uint8_t> px = ReadRGBA(4, 4);
        m_Device->DeleteBuffer(vb);
        m_Device->DestroyRenderSurface(target);
        for (int y = 0; y < 4; ++y)
        {
            const bool covered = std::find(c.rowsCovered.begin(), c.rowsCovered.end(), y) != c.rowsCovered.end();
            EXPECT_EQ(Pixel(px, 0, y), (std::vector<uint8_t>{0, 0, 0, 0})) << "row " << y; // beyond half a unit across
            const std::vector<uint8_t> centre = Pixel(px, 1, y);
            if (covered)
            {
                EXPECT_EQ(centre[0], 255) << "row " << y;
                EXPECT_NEAR(centre[1], 128, 1) << "row " << y;
                EXPECT_EQ(centre[2], 0) << "row " << y;
            }
            else
                EXPECT_EQ(centre[0], 0) << "row " << y;
        }
    }
}

// Grass fades out toward the detail distance and is cut away where its faded alpha drops below the
// cutoff; detail meshes stay solid at any distance. The written alpha tells drawn from cut away.
TEST_P(ShaderImage, GrassIsCutAwayNearTheDetailDistanceButDetailMeshesAreNot)
{
    const struct
    {
        const char* shader;
        float cameraDistance;
        uint8_t alpha;
    } cases[] = {
        {"Hidden/TerrainEngine/Details/WavingDoublePass", 2, 255},   // well inside 10
        {"Hidden/TerrainEngine/Details/WavingDoublePass", 9.5f, 0},  // faded to 0.2, under the 0.5 cutoff
        {"Hidden/TerrainEngine/Details/BillboardWavingDoublePass", 9.5f, 0},
        {"Hidden/TerrainEngine/Details/Vertexlit", 9.5f, 255},
    };
    const int white = MakeTexture(1, 1, {255, 255, 255, 255});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.shader) + " at " + std::to_string(c.cameraDistance));
        RuntimeShader* shader = Build(Shaders::GetBuiltinShaderText(c.shader));
        ASSERT_NE(shader, nullptr);
        Shaders::ShaderPropertySheet material(kMemMaterial);
        material.CopyFrom(shader->GetDefaultProperties());
        material.SetTextureFromID(ShaderPropertyID("_MainTex"), white, 1, 1, 1, 1);
        const float D = 10;
        material.SetVector(ShaderPropertyID("_CameraPosition"), Shaders::Vector4f{0, 0, c.cameraDistance, 1 / (D * D)}, false);
        material.SetVector(ShaderPropertyID("_WaveAndDistance"), Shaders::Vector4f{0, 0, 0, D * D}, false);
        bool applied = false;
        const std::vector<uint8_t> centre = Draw(shader, nullptr, material, ShaderKeywordSet(), &applied);
        EXPECT_TRUE(applied);
        EXPECT_EQ(centre[3], c.alpha);
    }
}

// Near trees: the leaves are cut away below the material's cutoff, bark never is, and both take
// the instance's colour times the material's, lit here by the ambient colour alone.
TEST_P(ShaderImage, TreeLeavesAreCutAwayBelowTheCutoffAndTreesTakeTheInstanceColour)
{
    const struct
    {
        const char* shader;
        uint8_t texelAlpha;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"Nature/Soft Occlusion Leaves", 200, {100, 200, 200, 255}},
        {"Nature/Soft Occlusion Leaves", 100, {0, 0, 0, 0}}, // 0.39 under the 0.5 cutoff
        {"Nature/Soft Occlusion Bark", 100, {100, 200, 200, 255}},
    };
    SetBuiltinVector("zavel_AmbientSky", 1, 1, 1, 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.shader) + " alpha " + std::to_string(c.texelAlpha));
        RuntimeShader* shader = Build(Shaders::GetBuiltinShaderText(c.shader));
        ASSERT_NE(shader, nullptr);
        Shaders::ShaderPropertySheet material(kMemMaterial);
        material.CopyFrom(shader->GetDefaultProperties());
        material.SetTextureFromID(ShaderPropertyID("_MainTex"), MakeTexture(1, 1, {200, 200, 200, c.texelAlpha}), 1, 1, 1, 1);
        material.SetVector(ShaderPropertyID("_TreeInstanceColor"), Shaders::Vector4f{0.5f, 1, 1, 1}, false);
        const std::vector<uint8_t> centre = Draw(shader, nullptr, material, ShaderKeywordSet());
        ASSERT_EQ(centre.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(centre[size_t(i)], c.expected[size_t(i)], 1) << "channel " << i;
    }
}

// Replacement rendering draws a subshader chosen by tag, not the active one, with the values of
// a material made for another shader.
TEST_P(ShaderImage, PassOfAnySubShaderDrawsWithAnotherShadersMaterial)
{
    const std::string twoSubShaders =
        "Shader \"Test/TwoSubShaders\" { Properties { _Color (\"Colour\", Color) = (1, 0, 0, 1) }\n"
        "  SubShader { Pass { ZWrite Off ZTest Always Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" + Program("_Color") + "\" } } } }\n"
        "  SubShader { Pass { ZWrite Off ZTest Always Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" +
        Program("vec4(_Color.bgr, 1.0)") + "\" } } } } }\n";
    RuntimeShader* replacement = Build(twoSubShaders);
    RuntimeShader* own = Build(kColourShader);
    RuntimeShader* error = Build(kErrorShader);
    ASSERT_TRUE(replacement && own && error);
    ASSERT_EQ(replacement->GetActiveSubShaderIndex(), 0);

    Shaders::Material material(own, "Own");
    material.SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{0, 1, 0.5f, 1});
    struct Case
    {
        RuntimeShader* shader;
        int subShader, pass;
        bool applied;
        std::vector<uint8_t> centre;
    };
    const Case cases[] = {
        {replacement, 0, 0, true, {0, 255, 128, 255}},  // the material's colour, not the shader's default
        {replacement, 1, 0, true, {128, 255, 0, 255}},  // the inactive subshader
        {own, 0, 0, true, {0, 255, 128, 255}},          // the material's own shader
        {replacement, 2, 0, false, {0, 0, 0, 0}},       // no such subshader: nothing drawn
        {replacement, 1, 1, false, {0, 0, 0, 0}},       // no such pass
        {nullptr, 0, 0, true, {255, 0, 255, 255}},      // no shader: the error shader
    };
    Shaders::SetErrorShaderRuntime(error);
    for (const Case& c : cases)
    {
        bool applied = !c.applied;
        const std::vector<uint8_t> px = DrawQuad(
            [&](const Shaders::ShaderPassContext& context) { return material.SetPassWithShader(c.shader, c.subShader, c.pass, context, *m_Device); },
            &applied);
        EXPECT_EQ(applied, c.applied) << c.subShader << "/" << c.pass;
        const std::vector<uint8_t> centre = Pixel(px, 1, 1);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(centre[i], c.centre[i], 1) << c.subShader << "/" << c.pass << " component " << i;
    }
    Shaders::SetErrorShaderRuntime(nullptr);
}

// The six-sided sky: six passes in the sky cube's face order, each drawing its own texture
// (the default tint and exposure leave the texels as they are).
TEST_P(ShaderImage, SixSidedSkyDrawsEachFacesTextureWithItsPass)
{
    RuntimeShader* sky = Build(Shaders::GetBuiltinShaderText("Skybox/6 Sided"));
    ASSERT_NE(sky, nullptr);
    ASSERT_EQ(sky->GetPassCount(), 6);
    EXPECT_EQ(Shaders::GetShaderRenderQueue(sky), 1000);
    const char* const faces[6] = {"_FrontTex", "_BackTex", "_LeftTex", "_RightTex", "_UpTex", "_DownTex"};
    const std::vector<uint8_t> colours[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                             {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    Shaders::Material material(sky, "Sky");
    for (int f = 0; f < 6; ++f)
        material.SetTexture(ShaderPropertyID(faces[f]), MakeTexture(1, 1, colours[f]), 1, 1);
    for (int f = 0; f < 6; ++f)
    {
        const std::vector<uint8_t> px = DrawQuad([&](const Shaders::ShaderPassContext& context) { return material.SetPass(f, context, *m_Device); });
        EXPECT_EQ(Pixel(px, 1, 1), colours[f]) << faces[f];
    }
    // Exposure scales: half of the front texture.
    material.SetFloat(ShaderPropertyID("_Exposure"), 0.5f);
    const std::vector<uint8_t> px = DrawQuad([&](const Shaders::ShaderPassContext& context) { return material.SetPass(0, context, *m_Device); });
    EXPECT_NEAR(Pixel(px, 1, 1)[0], 128, 1);
}

// The cube-map sky looks up its texture by the sky direction; the procedural sky shows the
// tinted sky above, the ground colour below and the sun's disc toward the sun.
TEST_P(ShaderImage, CubemapAndProceduralSkiesFollowTheDirection)
{
    RuntimeShader* cubeSky = Build(Shaders::GetBuiltinShaderText("Skybox/Cubemap"));
    RuntimeShader* procedural = Build(Shaders::GetBuiltinShaderText("Skybox/Procedural"));
    ASSERT_TRUE(cubeSky && procedural);
    EXPECT_EQ(cubeSky->GetPassCount(), 1);
    EXPECT_EQ(procedural->GetPassCount(), 1);

    // Faces +X, -X, +Y, -Y, +Z, -Z of one texel each.
    const uint8_t faces[6][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    const int cube = GfxDevice::CreateTextureID();
    ASSERT_TRUE(m_Device->UploadTextureCube(cube, faces, sizeof(faces), 4, 1, kTexFormatRGBA32, 1, 0, 0));
    m_Device->SetTextureParams(cube, kTexDimCUBE, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
    m_Textures.push_back(cube);
    Shaders::ShaderPropertySheet cubeValues(kMemMaterial);
    cubeValues.CopyFrom(cubeSky->GetDefaultProperties());
    cubeValues.SetTextureIDAndDimension(ShaderPropertyID("_Tex"), cube, kTexDimCUBE);
    const float directions[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f)
    {
        const std::vector<uint8_t> px = DrawQuad(
            [&](const Shaders::ShaderPassContext& context) { return ApplyPass(cubeSky, nullptr, 0, cubeValues, ShaderKeywordSet(), context, *m_Device); },
            nullptr, directions[f]);
        EXPECT_EQ(Pixel(px, 2, 2), std::vector<uint8_t>(faces[f], faces[f] + 4)) << "face " << f;
    }

    SetBuiltinVector("_WorldSpaceLightPos0", 0, 0, 1, 0);
    SetBuiltinVector("_LightColor0", 1, 1, 1, 1);
    Shaders::ShaderPropertySheet skyValues(kMemMaterial);
    skyValues.CopyFrom(procedural->GetDefaultProperties());
    auto look = [&](float x, float y, float z) {
        const float d[3] = {x, y, z};
        return Pixel(DrawQuad([&](const Shaders::ShaderPassContext& context) {
                         return ApplyPass(procedural, nullptr, 0, skyValues, ShaderKeywordSet(), context, *m_Device);
                     }, nullptr, d),
                     2, 2);
    };
    const std::vector<uint8_t> up = look(0, 1, 0), down = look(0, -1, 0), sun = look(0, 0, 1), away = look(0, 0.2f, -1);
    EXPECT_GT(up[2], up[0] + 40) << "blue above";
    EXPECT_NEAR(down[0], 122, 2); // the ground colour times the exposure of 1.3
    EXPECT_NEAR(down[1], 116, 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sun[i], 255) << "the sun's disc";
    EXPECT_LT(away[0], 255);
    // A redder tint makes the sky above redder.
    skyValues.SetVector(ShaderPropertyID("_SkyTint"), Shaders::Vector4f{1, 0.5f, 0.5f, 1}, true);
    EXPECT_GT(look(0, 1, 0)[0], up[0] + 40);
}

// "Standard" reads the shadow values the lighting module sets: with SHADOWS_DEPTH a packed depth
// map through the world-to-shadow matrix (here the left half of the view is behind an occluder),
// with SHADOWS_SCREEN the gathered attenuation by screen position; a shadowed pixel is darker by
// the light's shadow strength. Without a shadow keyword everything is lit.
TEST_P(ShaderImage, StandardDarkensShadowedPixels)
{
    RuntimeShader* standard = Build(Shaders::GetBuiltinShaderText("Standard"));
    ASSERT_NE(standard, nullptr);
    ASSERT_EQ(standard->GetPassCount(), 3);
    EXPECT_EQ(standard->GetActiveSubShader().shadowCasterPass, 2);
    Shaders::Material material(standard, "Lit");
    material.SetTexture(ShaderPropertyID("_MainTex"), MakeTexture(1, 1, {255, 255, 255, 255}), 1, 1);

    // Occluder at depth 0 on the left texel, nothing (packed 1) on the right.
    const int depthMap = MakeTexture(2, 1, {0, 0, 0, 0, 255, 255, 255, 255});
    // A depth map read as a value: on the left a surface just past the bias from a receiver at
    // 0.99 (lit; read at half precision it rounds to 0.97998 and shadows it), an occluder on the right.
    const int valueMap = GfxDevice::CreateTextureID();
    const float values[2] = {0.9801f, 0.0f};
    ASSERT_TRUE(m_Device->UploadTexture2D(valueMap, kTexDim2D, values, sizeof(values), 2, 1, kTexFormatRFloat, 1, 0, 0));
    m_Device->SetTextureParams(valueMap, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
    m_Textures.push_back(valueMap);
    // Gathered attenuation: red 0 on the left two columns of the 4 x 4 screen.
    std::vector<uint8_t> screen;
    for (int i = 0; i < 16; ++i)
        screen.insert(screen.end(), {uint8_t(i % 4 < 2 ? 0 : 255), 0, 0, 255});
    const int screenMap = MakeTexture(4, 4, screen);
    // World x, y in -1..1 to map coordinates 0..1; every pixel at the case's light depth.
    Matrix4x4f worldToShadow;
    worldToShadow.SetIdentity();
    worldToShadow.Get(0, 0) = 0.5f, worldToShadow.Get(0, 3) = 0.5f;
    worldToShadow.Get(1, 1) = 0.5f, worldToShadow.Get(1, 3) = 0.5f;
    worldToShadow.Get(2, 2) = 0.0f;
    int matrix = -1;
    ASSERT_TRUE(FindBuiltinMatrix("zavel_World2Shadow", matrix));
    SetBuiltinVector("zavel_AmbientSky", 0, 0, 0, 0);
    SetBuiltinVector("_LightColor0", 1, 1, 1, 1);
    SetBuiltinVector("_WorldSpaceLightPos0", 0, 0, 1, 0);

    struct Case
    {
        const char* keyword;
        int map;
        float strength; // the shadowed part's light (_LightShadowData.x)
        int left, right;
        float receiver = 0.5f; // the pixels' light depth
    };
    const Case cases[] = {
        {nullptr, depthMap, 0.0f, 255, 255},
        {"SHADOWS_DEPTH", depthMap, 0.0f, 0, 255},
        {"SHADOWS_DEPTH", depthMap, 0.5f, 128, 255},
        {"SHADOWS_DEPTH", valueMap, 0.0f, 255, 0, 0.99f},
        {"SHADOWS_SCREEN", screenMap, 0.0f, 0, 255},
    };
    for (const Case& c : cases)
    {
        worldToShadow.Get(2, 3) = c.receiver;
        m_Device->GetBuiltinParamValues().matrices[matrix] = worldToShadow;
        Shaders::ShaderPassContext context(kMemShader);
        if (c.keyword != nullptr)
            context.keywords.Enable(ShaderKeywordMap::GetOrCreate(c.keyword));
        context.properties.SetTextureIDAndDimension(ShaderPropertyID("_ShadowMapTexture"), c.map, kTexDim2D);
        SetBuiltinVector("_LightShadowData", c.strength, 0, 0, 0);
        const std::vector<uint8_t> px =
            DrawQuad([&](const Shaders::ShaderPassContext& ctx) { return material.SetPass(0, ctx, *m_Device); }, nullptr, nullptr, &context);
        const std::string what = c.keyword != nullptr ? c.keyword : "no shadow keyword";
        for (int y : {0, 3})
        {
            EXPECT_NEAR(Pixel(px, 0, y)[0], c.left, 1) << what;
            EXPECT_NEAR(Pixel(px, 3, y)[0], c.right, 1) << what;
        }
    }

    // The caster pass writes depth packed the way the maps keep it: 0.5 in the middle.
    const std::vector<uint8_t> px = DrawQuad([&](const Shaders::ShaderPassContext& ctx) { return material.SetPass(2, ctx, *m_Device); });
    EXPECT_NEAR(Pixel(px, 1, 1)[0], 127, 1);
}

// Materials keep a hash of their shadow-caster pass's variant and the values it reads: alike
// materials agree, a value or keyword the caster reads changes it, a value it does not read
// leaves it; a shader without a caster pass has 0.
TEST_P(ShaderImage, ShadowPassHashFollowsWhatTheCasterReads)
{
    const std::string caster =
        "Shader \"Test/Caster\" { Properties { _Color (\"c\", Color) = (1, 1, 1, 1) _Unread (\"u\", Float) = 0 }\n"
        "  SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"" + Program("_Color") + "\" } } }\n"
        "    Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Program \"vp\" {\n"
        "      SubProgram \"gles3 \" { \"" + Program("_Color") + "\" }\n"
        "      SubProgram \"gles3 \" { Keywords { \"ZAVEL_TEST_INVERT\" } \"" + Program("vec4(1.0 - _Color.rgb, 1.0)") + "\" } } } } }\n";
    RuntimeShader* shader = Build(caster);
    RuntimeShader* plain = Build(kColourShader);
    ASSERT_TRUE(shader && plain);
    Shaders::Material a(shader, "A"), b(shader, "B"), none(plain, "None");
    const int32_t first = a.GetShadowPassHash();
    EXPECT_NE(first, 0);
    EXPECT_EQ(b.GetShadowPassHash(), first);
    EXPECT_EQ(none.GetShadowPassHash(), 0);
    b.SetFloat(ShaderPropertyID("_Unread"), 5);
    EXPECT_EQ(b.GetShadowPassHash(), first) << "a value the caster does not read";
    b.SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{0, 1, 0, 1});
    const int32_t green = b.GetShadowPassHash();
    EXPECT_NE(green, first);
    b.EnableKeyword("ZAVEL_TEST_INVERT");
    EXPECT_NE(b.GetShadowPassHash(), green);
    b.DisableKeyword("ZAVEL_TEST_INVERT");
    EXPECT_EQ(b.GetShadowPassHash(), green);
}

// Procedural textures show their pixels through a device texture: generated outputs (a mip
// count of 0 is the whole chain), the blue placeholder, and a texture made anew re-binds the
// drawing material's properties that showed the texture it replaces on its first upload.
TEST_P(ShaderImage, ProceduralTexturesDrawThroughTheirDeviceTexture)
{
    RuntimeShader* blit = Build(Shaders::GetBuiltinShaderText("Hidden/BlitCopy"));
    ASSERT_NE(blit, nullptr);
    Shaders::Material material(blit, "Shows");
    auto draw = [&]() {
        return Pixel(DrawQuad([&](const Shaders::ShaderPassContext& context) { return material.SetPass(0, context, *m_Device); }), 1, 1);
    };
    // 2x2 of one colour, then its 1x1 level of another: magnified, the top level shows.
    Procedural::GeneratedImage image;
    image.width = image.height = 2;
    image.mipCount = 0;
    for (int i = 0; i < 4; ++i)
        image.pixels.insert(image.pixels.end(), {10, 200, 30, 255});
    image.pixels.insert(image.pixels.end(), {255, 0, 0, 255});

    Procedural::ProceduralMaterial owner("Owner");
    Procedural::ProceduralTexture old(owner.GetID());
    old.Activate(); // nothing stored: the placeholder
    ASSERT_NE(old.GetTextureID(), 0);
    material.SetTexture(ShaderPropertyID("_MainTex"), old.GetTextureID(), 1, 1);
    EXPECT_EQ(draw(), (std::vector<uint8_t>{0, 0, 255, 255})) << "opaque blue";

    Procedural::ProceduralTexture* made = Procedural::CreateProceduralTexture(old, owner);
    owner.drawingMaterial = &material;
    made->UploadGeneratedOutput(image);
    EXPECT_EQ(made->GetMipLevelCount(), 2);
    EXPECT_TRUE(made->HasMipLevels());
    EXPECT_EQ(made->GetPixelWidth(), 2);
    EXPECT_EQ(draw(), (std::vector<uint8_t>{10, 200, 30, 255})) << "the property now shows the new texture";
    EXPECT_EQ(made->record.textureFlags & 4, 0);

    // Updated in place with new pixels of the same size.
    for (size_t i = 0; i < 16; i += 4)
        image.pixels[i] = 250;
    made->UploadGeneratedOutput(image);
    EXPECT_EQ(draw(), (std::vector<uint8_t>{250, 200, 30, 255}));

    std::vector<uint8_t> copy(4 * 4 * 4);
    ASSERT_TRUE(made->CopyPixelsToImage(copy.data(), 4, 4));
    EXPECT_EQ(std::vector<uint8_t>(copy.begin() + 20, copy.begin() + 24), (std::vector<uint8_t>{250, 200, 30, 255}));

    // Too few bytes for the top level: refused, the texture keeps showing what it had.
    Procedural::GeneratedImage shortImage = image;
    shortImage.pixels.resize(15);
    made->UploadGeneratedOutput(shortImage);
    EXPECT_EQ(draw(), (std::vector<uint8_t>{250, 200, 30, 255}));
    made->ReleaseDeviceTexture();
    EXPECT_EQ(made->record.textureState, 0);
    EXPECT_FALSE(made->CopyPixelsToImage(copy.data(), 4, 4));
    owner.drawingMaterial = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Modes, ShaderImage, ::testing::ValuesIn(kImageTestDevices), DeviceName);
} // namespace
