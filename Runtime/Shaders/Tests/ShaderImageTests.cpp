// Shaders built from text draw on Mesa: a colour property reaches the GLSL program, a keyword
// switches the variant, and a shader whose program does not compile draws with the error shader.
#include <cstring>
#include <string>

#include "Runtime/GfxDevice/Tests/GLESTestFixture.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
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

class ShaderImage : public GLESImageTest
{
protected:
    void SetUp() override
    {
        m_Registry.Start();
        GLESImageTest::SetUp();
    }
    void TearDown() override
    {
        m_Shaders.clear(); // device programs go before the device
        GLESImageTest::TearDown();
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
        RenderSurfaceBase* target = MakeTarget(4, 4, kRTFormatARGB32);
        const float black[4] = {0, 0, 0, 0};
        m_Device->Clear(kGfxClearColor, black, 1.0f, 0);
        Shaders::ShaderPassContext context(kMemShader);
        bool ok = ApplyPass(shader, error, 0, material, keywords, context, *m_Device);
        if (applied)
            *applied = ok;
        const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        GfxBuffer* vb = m_Device->CreateVertexBuffer();
        m_Device->UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(quad), quad, 0);
        VertexChannelsLayout layout;
        layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 2};
        VertexDeclaration* decl = m_Device->GetVertexDeclaration(layout);
        VertexStreamSource stream{vb, 8};
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangleStrip;
        range.vertexCount = 4;
        ChannelAssignment channels;
        channels.Bind(0, kShaderChannelVertex);
        if (ok)
            m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, decl, channels);
        std::vector<uint8_t> px = ReadRGBA(4, 4);
        m_Device->DeleteBuffer(vb);
        m_Device->DestroyRenderSurface(target);
        return std::vector<uint8_t>(px.begin() + 4 * 5, px.begin() + 4 * 6);
    }

    struct RegistryScope : ShaderRegistryTest
    {
        void TestBody() override {}
        void Start() { SetUp(); }
        void Stop() { TearDown(); }
    } m_Registry;
    std::vector<std::unique_ptr<RuntimeShader>> m_Shaders;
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
    EXPECT_EQ(Draw(nullptr, error, material, ShaderKeywordSet()), (std::vector<uint8_t>{255, 0, 255, 255}));
    bool applied = true;
    EXPECT_EQ(Draw(nullptr, nullptr, material, ShaderKeywordSet(), &applied), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_FALSE(applied);
    EXPECT_EQ(GetPassCount(nullptr), 0);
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
    ASSERT_EQ(standard->GetPassCount(), 2);
    for (const char* name : {"Internal-ErrorShader.shader", "Internal-Clear.shader", "Hidden/BlitCopy"})
        EXPECT_NE(Build(Shaders::GetBuiltinShaderText(name)), nullptr) << name;

    // 2x2 texture: red, green / blue, white (rows bottom to top).
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const int texture = GfxDevice::CreateTextureID();
    ASSERT_TRUE(m_Device->UploadTexture2D(texture, kTexDim2D, texels, sizeof(texels), 2, 2, kTexFormatRGBA32, 1, 0, 0));
    m_Device->SetTextureParams(texture, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, false, 0.0f, false);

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

INSTANTIATE_TEST_SUITE_P(Modes, ShaderImage, ::testing::Values(false, true), ModeName);
} // namespace
