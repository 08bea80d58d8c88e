// The Vulkan device's own behaviour on Mesa's lavapipe (no GPU needed): lazy passes, the
// state caches, the constant ring, buffer slots and the stored program form. The picture tests
// shared with the OpenGL ES device are in GLESImageTests.cpp and GLESDrawTests.cpp.
#include "Platform/Vulkan/VulkanContext.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkan.h"
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkanCreate.h"
#include "Runtime/GfxDevice/Vulkan/SpirvProgram.h"
#include "Runtime/GfxDevice/Vulkan/SpirvProgramStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace
{
    // Mesa's Vulkan drivers and layers allocate in one-time set-up that they never free, and the
    // loader unloads them with every instance, so each instance would leave that memory behind
    // where the leak checker sees it as lost. Loaded once for the whole run (never unloaded), the
    // set-up runs once and its memory stays reachable.
    class KeepVulkanDriversLoaded : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            for (const char* folder : {"/usr/share/vulkan/icd.d", "/usr/share/vulkan/implicit_layer.d", "/usr/share/vulkan/explicit_layer.d"})
            {
                std::error_code ec;
                for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
                {
                    std::ifstream in(entry.path());
                    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                    const size_t key = text.find("\"library_path\"");
                    const size_t open = key == std::string::npos ? key : text.find('"', text.find(':', key));
                    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
                    if (close != std::string::npos)
                        dlopen(text.substr(open + 1, close - open - 1).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
                }
            }
        }
    };
    ::testing::Environment* const s_KeepVulkanDriversLoaded = ::testing::AddGlobalTestEnvironment(new KeepVulkanDriversLoaded);

    const char* kColorSource =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nin vec4 in_COLOR0;\nout vec4 c;\nuniform mat4 glstate_matrix_mvp;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; c = in_COLOR0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nin vec4 c;\nuniform vec4 _Tint;\nout vec4 color;\n"
        "void main() { color = c * _Tint; }\n#endif\n";

    class VulkanDeviceTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!IsGfxDeviceVulkanAvailable())
                GTEST_SKIP() << "no Vulkan device on this machine: Vulkan tests skipped";
            m_SavedCaps = *GetGraphicsCapabilities();
            vk::ContextDesc desc;
            desc.validation = true;
            desc.preferSoftware = true;
            m_Device.reset(new GfxDeviceVulkan());
            ASSERT_TRUE(m_Device->Init(16, 16, desc));
            SetGfxDevice(m_Device.get());
        }
        void TearDown() override
        {
            if (!m_Device)
                return;
            const int messages = m_Device->GetContext().GetValidationMessageCount();
            SetGfxDevice(nullptr);
            m_Device.reset();
            *GetGraphicsCapabilities() = m_SavedCaps;
            EXPECT_EQ(messages, 0) << "the validation layer reported problems";
        }

        RenderSurfaceBase* MakeTarget(int w, int h)
        {
            RenderSurfaceBase* s = m_Device->CreateRenderColorSurface(GfxDevice::CreateTextureID(), w, h, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
            RenderTargetSetup setup;
            setup.color[0] = s;
            setup.colorCount = 1;
            m_Device->SetRenderTargets(setup);
            return s;
        }

        std::vector<uint8_t> Read(int w, int h)
        {
            std::vector<uint8_t> px((size_t)w * h * 4, 0xCD);
            EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, w, h, px.data(), px.size()));
            return px;
        }

        GraphicsCapabilities m_SavedCaps;
        std::unique_ptr<GfxDeviceVulkan> m_Device;
    };
}

TEST_F(VulkanDeviceTest, AClearAfterATargetChangeIsThePassesLoadActionAndReadsBack)
{
    RenderSurfaceBase* target = MakeTarget(8, 4);
    const int passes = m_Device->GetPassCount();
    const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    EXPECT_EQ(m_Device->GetPassCount(), passes + 1);
    // The same setup again leaves the pass open.
    RenderTargetSetup same;
    same.color[0] = target;
    same.colorCount = 1;
    same.colorLoadAction[0] = 2;
    m_Device->SetRenderTargets(same);
    EXPECT_EQ(m_Device->GetPassState(), 1);
    const std::vector<uint8_t> px = Read(8, 4);
    for (size_t i = 0; i < px.size(); i += 4)
    {
        ASSERT_EQ(px[i], 255);
        ASSERT_NEAR(px[i + 1], 128, 1);
        ASSERT_EQ(px[i + 2], 0);
        ASSERT_EQ(px[i + 3], 255);
    }
    m_Device->DestroyRenderSurface(target);
}

TEST_F(VulkanDeviceTest, APassThatADispatchSplitsReopensLoadingWhatItDrew)
{
    // Don't-care load and store on the targets: the first part clears, the dispatch ends it, and
    // the part after must load what the first drew (and the first must have stored it).
    RenderSurfaceBase* target = m_Device->CreateRenderColorSurface(GfxDevice::CreateTextureID(), 8, 4, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
    RenderTargetSetup discard;
    discard.color[0] = target;
    discard.colorCount = 1;
    discard.colorLoadAction[0] = 2;
    discard.colorStoreAction[0] = 1;
    m_Device->SetRenderTargets(discard);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    m_Device->Clear(kGfxClearColor, red, 1.0f, 0);
    EXPECT_EQ(m_Device->GetLastColorLoadOp(), VK_ATTACHMENT_LOAD_OP_CLEAR);
    EXPECT_EQ(m_Device->GetLastColorStoreOp(), VK_ATTACHMENT_STORE_OP_STORE);
    ComputeProgramHandle* kernel = m_Device->CreateComputeProgram("#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() {}\n");
    ASSERT_NE(kernel, nullptr);
    m_Device->DispatchComputeProgram(kernel, 1, 1, 1);
    EXPECT_NE(m_Device->GetPassState(), 1);
    const int passes = m_Device->GetPassCount();
    m_Device->Clear(kGfxClearDepth, red, 1.0f, 0); // opens the next part without touching colour
    EXPECT_EQ(m_Device->GetPassCount(), passes + 1);
    EXPECT_EQ(m_Device->GetLastColorLoadOp(), VK_ATTACHMENT_LOAD_OP_LOAD);
    EXPECT_EQ(m_Device->GetLastColorStoreOp(), VK_ATTACHMENT_STORE_OP_STORE);
    const std::vector<uint8_t> px = Read(8, 4);
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{255, 0, 0, 255}));

    // Another target in between: coming back is a new pass, whose don't-care load holds again.
    RenderSurfaceBase* other = MakeTarget(8, 4);
    m_Device->Clear(kGfxClearColor, red, 1.0f, 0);
    m_Device->SetRenderTargets(discard);
    m_Device->Clear(kGfxClearDepth, red, 1.0f, 0);
    EXPECT_EQ(m_Device->GetLastColorLoadOp(), VK_ATTACHMENT_LOAD_OP_DONT_CARE);
    m_Device->DestroyComputeProgram(kernel);
    m_Device->DestroyRenderSurface(other);
    m_Device->DestroyRenderSurface(target);
}

TEST_F(VulkanDeviceTest, AProgramDrawsThroughItsCachedPipelineWithItsConstants)
{
    RenderSurfaceBase* target = MakeTarget(8, 8);
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, kColorSource, strlen(kColorSource), params.get());
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    ASSERT_EQ(params->GetConstantBuffers().size(), 1u);
    const float quad[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    GfxBuffer* vb = m_Device->CreateVertexBuffer();
    m_Device->UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(quad), quad, 0);
    VertexChannelsLayout layout;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    VertexDeclaration* decl = m_Device->GetVertexDeclaration(layout);
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    channels.Bind(1, kShaderChannelColor); // the layout has no colour: the default attribute (white)
    ShaderPropertySheet sheet;
    sheet.SetVector(GetShaderPropertyID("_Tint"), 0.0f, 1.0f, 0.0f, 1.0f);
    std::vector<uint8_t> values;
    params->WriteValueBuffer(sheet, nullptr, values);
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(kGfxClearColor, black, 1.0f, 0);
    m_Device->SetWorldMatrix(Matrix4x4f());
    m_Device->SetViewMatrix(Matrix4x4f());
    m_Device->SetProjectionMatrix(Matrix4x4f());
    m_Device->SetShaders(program, params.get(), values.data(), values.size());
    DrawBuffersRange range;
    range.topology = kPrimitiveTriangleStrip;
    range.vertexCount = 4;
    VertexStreamSource stream{vb, 12};
    m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, decl, channels);
    // A second draw with the same state reuses the pipeline and sees the first draw's constants.
    m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, decl, channels);
    EXPECT_EQ(m_Device->GetPipelineCount(), 1);
    const std::vector<uint8_t> px = Read(8, 8);
    for (size_t i = 0; i < px.size(); i += 4)
    {
        ASSERT_EQ(px[i], 0) << i / 4;
        ASSERT_EQ(px[i + 1], 255) << i / 4;
        ASSERT_EQ(px[i + 2], 0) << i / 4;
    }
    EXPECT_EQ(m_Device->GetFrameStats().counters.drawCalls, 2);
    EXPECT_EQ(m_Device->GetFrameStats().counters.primitives, 4);
    m_Device->DeleteBuffer(vb);
    m_Device->DestroyGpuProgram(program);
    m_Device->DestroyRenderSurface(target);
}

TEST_F(VulkanDeviceTest, AGlslProgramTakesItsModulesFromTheStoreAndSaysOnceWhenThereAreNone)
{
    // The store maps the program's text to the modules of another program (constant red), so
    // the picture tells which modules the device took.
    const char* redSource =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nout vec4 color;\nvoid main() { color = vec4(1.0, 0.0, 0.0, 1.0); }\n#endif\n";
    spirv::StoredProgramSource stored;
    stored.glsl = kColorSource;
    std::string error;
    ASSERT_TRUE(spirv::CompileGlslProgram(redSource, stored.modules, error)) << error;
    const std::vector<uint8_t> bytes = spirv::WriteProgramStore({stored});
    struct StoreReset { ~StoreReset() { spirv::SetProgramStore(nullptr); } } reset;

    RenderSurfaceBase* target = MakeTarget(4, 4);
    const float quad[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    GfxBuffer* vb = m_Device->CreateVertexBuffer();
    m_Device->UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(quad), quad, 0);
    VertexChannelsLayout layout;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    VertexDeclaration* decl = m_Device->GetVertexDeclaration(layout);
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    channels.Bind(1, kShaderChannelColor);
    m_Device->SetWorldMatrix(Matrix4x4f());
    m_Device->SetViewMatrix(Matrix4x4f());
    m_Device->SetProjectionMatrix(Matrix4x4f());
    // The first pixel after drawing kColorSource (tinted green) with the store given or not.
    auto draw = [&]() {
        SharedParams params;
        GpuProgram* program = m_Device->CreateGpuProgram(4, kColorSource, strlen(kColorSource), params.get());
        EXPECT_TRUE(program && program->IsSupported());
        ShaderPropertySheet sheet;
        sheet.SetVector(GetShaderPropertyID("_Tint"), 0.0f, 1.0f, 0.0f, 1.0f);
        std::vector<uint8_t> values;
        params->WriteValueBuffer(sheet, nullptr, values);
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearColor, black, 1.0f, 0);
        m_Device->SetShaders(program, params.get(), values.data(), values.size());
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangleStrip;
        range.vertexCount = 4;
        VertexStreamSource stream{vb, 12};
        m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, decl, channels);
        const std::vector<uint8_t> px = Read(4, 4);
        m_Device->DestroyGpuProgram(program);
        return std::vector<uint8_t>(px.begin(), px.begin() + 3);
    };
    {
        ConsoleCapture console;
        ASSERT_TRUE(spirv::LoadProgramStore(bytes.data(), bytes.size()));
        EXPECT_EQ(draw(), (std::vector<uint8_t>{255, 0, 0})) << "the stored modules";
        EXPECT_EQ(console.Count("carries no stored SPIR-V"), 0);
    }
    {
        ConsoleCapture console;
        spirv::SetProgramStore(nullptr);
        EXPECT_EQ(draw(), (std::vector<uint8_t>{0, 255, 0})) << "compiled from its GLSL";
        EXPECT_EQ(draw(), (std::vector<uint8_t>{0, 255, 0}));
        EXPECT_EQ(console.Count("carries no stored SPIR-V (the data has no program store)"), 1) << "once per device";
    }
    {
        // A damaged store is refused as a whole, with its reason.
        LogCapture log;
        std::vector<uint8_t> damaged = bytes;
        damaged[4] = 7;
        EXPECT_FALSE(spirv::LoadProgramStore(damaged.data(), damaged.size()));
        EXPECT_TRUE(log.Contains("format version 7 is not known"));
        EXPECT_EQ(spirv::GetProgramStore(), nullptr);
    }
    m_Device->DeleteBuffer(vb);
    m_Device->DestroyRenderSurface(target);
}

// The compiler's warnings about a text it accepts are printed with the text, once, and the
// program draws; a text without warnings prints nothing of the kind.
TEST_F(VulkanDeviceTest, AProgramTheCompilerWarnsOfPrintsTheWarningsWithItsTextAndStillDraws)
{
    // Texts no other test makes: only this test can have compiled them.
    std::string plain = kColorSource;
    plain.insert(plain.find("color = c * _Tint;"), "/* the plain text of the warnings test */ ");
    std::string warned = kColorSource;
    const std::string fragment = "#ifdef FRAGMENT\n#version 300 es\n";
    warned.insert(warned.find(fragment) + fragment.size(), "#extension GL_EXT_zavel_unknown_thing : enable\n");
    RenderSurfaceBase* target = MakeTarget(4, 4);
    const float quad[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    GfxBuffer* vb = m_Device->CreateVertexBuffer();
    m_Device->UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(quad), quad, 0);
    VertexChannelsLayout layout;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    channels.Bind(1, kShaderChannelColor);
    m_Device->SetWorldMatrix(Matrix4x4f());
    m_Device->SetViewMatrix(Matrix4x4f());
    m_Device->SetProjectionMatrix(Matrix4x4f());
    struct Case { const std::string* text; int warnings; };
    for (const Case& c : {Case{&warned, 1}, Case{&warned, 0}, Case{&plain, 0}})
    {
        ConsoleCapture console;
        SharedParams params;
        GpuProgram* program = m_Device->CreateGpuProgram(4, c.text->c_str(), c.text->size(), params.get());
        ASSERT_TRUE(program && program->IsSupported());
        EXPECT_EQ(console.Count("extension not supported: GL_EXT_zavel_unknown_thing"), c.warnings);
        EXPECT_EQ(console.Count("#extension GL_EXT_zavel_unknown_thing : enable"), c.warnings) << "the text comes with its warnings";
        EXPECT_EQ(console.Count("GLSL fragment stage:"), c.warnings);
        ShaderPropertySheet sheet;
        sheet.SetVector(GetShaderPropertyID("_Tint"), 0.0f, 1.0f, 0.0f, 1.0f);
        std::vector<uint8_t> values;
        params->WriteValueBuffer(sheet, nullptr, values);
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearColor, black, 1.0f, 0);
        m_Device->SetShaders(program, params.get(), values.data(), values.size());
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangleStrip;
        range.vertexCount = 4;
        VertexStreamSource stream{vb, 12};
        m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, m_Device->GetVertexDeclaration(layout), channels);
        const std::vector<uint8_t> px = Read(4, 4);
        EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 3), (std::vector<uint8_t>{0, 255, 0}));
        m_Device->DestroyGpuProgram(program);
    }
    m_Device->DeleteBuffer(vb);
    m_Device->DestroyRenderSurface(target);
}

// Block formats are stored decompressed: the record says the device lacks them, and each upload
// says it decompresses (one line, by family).
TEST_F(VulkanDeviceTest, CompressedUploadsAreDecompressedWithTheFamilysWarning)
{
    struct Case { int format; const char* family; };
    const Case cases[] = {{kTexFormatDXT1, "DXT"}, {34, "ETC"}, {45, "ETC2"}, {41, "EAC"}};
    for (const Case& c : cases)
    {
        EXPECT_FALSE(GetGraphicsCaps().supportsTextureFormat[c.format]) << c.format;
        const std::vector<uint8_t> block(ComputeTextureSize(4, 4, c.format), 0); // one 4 x 4 block
        const int id = GfxDevice::CreateTextureID();
        ConsoleCapture console;
        EXPECT_TRUE(m_Device->UploadTexture2D(id, kTexDim2D, block.data(), block.size(), 4, 4, c.format, 1, 0, 0)) << c.format;
        const std::vector<std::string> lines = console.Lines();
        ASSERT_EQ(lines.size(), 1u) << c.format;
        EXPECT_EQ(lines[0], std::string("WARNING: ") + c.family + " texture format is not supported, decompressing texture\n");
        ASSERT_NE(m_Device->FindTextureRecord(id), nullptr);
        EXPECT_EQ(m_Device->FindTextureRecord(id)->image->format, VK_FORMAT_R8G8B8A8_UNORM);
        m_Device->DeleteTexture(id);
    }
    EXPECT_TRUE(GetGraphicsCaps().supportsTextureFormat[kTexFormatRGBA32]);
}

// A program the data stores no SPIR-V for is compiled when it is first made, and only then: made
// again (another material, a device switch), it takes the modules compiled before.
TEST_F(VulkanDeviceTest, AProgramMadeAtRunTimeIsCompiledOncePerProcess)
{
    // A text no other test makes: only this test can have compiled it.
    const char* source =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nuniform vec4 _Tint;\nout vec4 color;\n"
        "void main() { color = _Tint.bgra; }\n#endif\n";
    spirv::SetProgramStore(nullptr);
    const size_t before = spirv::GetRunTimeCompileCount();
    RenderSurfaceBase* target = MakeTarget(4, 4);
    const float quad[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    GfxBuffer* vb = m_Device->CreateVertexBuffer();
    m_Device->UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(quad), quad, 0);
    VertexChannelsLayout layout;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    VertexDeclaration* decl = m_Device->GetVertexDeclaration(layout);
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    m_Device->SetWorldMatrix(Matrix4x4f());
    m_Device->SetViewMatrix(Matrix4x4f());
    m_Device->SetProjectionMatrix(Matrix4x4f());
    for (int made = 1; made <= 2; ++made)
    {
        SCOPED_TRACE(made);
        SharedParams params;
        GpuProgram* program = m_Device->CreateGpuProgram(4, source, strlen(source), params.get());
        ASSERT_TRUE(program && program->IsSupported());
        EXPECT_EQ(spirv::GetRunTimeCompileCount(), before + 1);
        ShaderPropertySheet sheet;
        sheet.SetVector(GetShaderPropertyID("_Tint"), 1.0f, 0.0f, 0.0f, 1.0f); // drawn as blue
        std::vector<uint8_t> values;
        params->WriteValueBuffer(sheet, nullptr, values);
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearColor, black, 1.0f, 0);
        m_Device->SetShaders(program, params.get(), values.data(), values.size());
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangleStrip;
        range.vertexCount = 4;
        VertexStreamSource stream{vb, 12};
        m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, decl, channels);
        const std::vector<uint8_t> px = Read(4, 4);
        EXPECT_EQ((std::vector<uint8_t>{px[0], px[1], px[2]}), (std::vector<uint8_t>{0, 0, 255}));
        m_Device->DestroyGpuProgram(program);
    }
    m_Device->DeleteBuffer(vb);
    m_Device->DestroyRenderSurface(target);
}

// A device that goes takes its texture ids with it: the next device making the same id must
// not find the old device's freed record.
TEST_F(VulkanDeviceTest, ADeviceThatGoesLeavesNoTextureIdPointingAtItsRecords)
{
    const uint8_t texel[4] = {255, 0, 0, 255};
    const int kept = GfxDevice::CreateTextureID(), deleted = GfxDevice::CreateTextureID();
    ASSERT_TRUE(m_Device->UploadTexture2D(kept, kTexDim2D, texel, sizeof(texel), 1, 1, kTexFormatRGBA32, 1, 0, 0));
    ASSERT_TRUE(m_Device->UploadTexture2D(deleted, kTexDim2D, texel, sizeof(texel), 1, 1, kTexFormatRGBA32, 1, 0, 0));
    m_Device->DeleteTexture(deleted);
    TextureIdMap::Set(9999999, 42); // another device's entry stays
    ASSERT_NE(TextureIdMap::Get(kept), 0);
    SetGfxDevice(nullptr);
    m_Device.reset(new GfxDeviceVulkan());
    EXPECT_EQ(TextureIdMap::Get(kept), 0);
    EXPECT_EQ(TextureIdMap::Get(deleted), 0);
    EXPECT_EQ(TextureIdMap::Get(9999999), 42);
    TextureIdMap::Erase(9999999);
    vk::ContextDesc desc;
    desc.validation = true;
    desc.preferSoftware = true;
    ASSERT_TRUE(m_Device->Init(16, 16, desc));
    SetGfxDevice(m_Device.get());
    ASSERT_TRUE(m_Device->UploadTexture2D(kept, kTexDim2D, texel, sizeof(texel), 1, 1, kTexFormatRGBA32, 1, 0, 0));
    EXPECT_NE(TextureIdMap::Get(kept), 0);
    m_Device->DeleteTexture(kept);
}

// Compute is claimed; sparse textures are not, and a request for one says why (lavapipe has no
// sparse residency; a driver with it is still not used for it).
TEST_F(VulkanDeviceTest, TheCapsClaimComputeAndRefuseSparseTexturesWithTheReason)
{
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    EXPECT_TRUE(caps.hasComputeShaders);
    EXPECT_FALSE(caps.hasSparseTextures);
    const VkPhysicalDeviceFeatures& f = m_Device->GetContext().GetSupportedFeatures();
    const bool driverHasSparse = f.sparseBinding && f.sparseResidencyImage2D;
    LogCapture log;
    int tileWidth = 0, tileHeight = 0;
    m_Device->CreateSparseTexture(GfxDevice::CreateTextureID(), 256, 256, kTexFormatRGBA32, 1, tileWidth, tileHeight);
    EXPECT_EQ(tileWidth, 1);
    EXPECT_EQ(tileHeight, 1);
    EXPECT_TRUE(log.Contains(driverHasSparse ? "does not use the driver's sparse residency" : "has no sparse residency for 2D images"));
}

// Every binding of a program is pushed with each draw: a program with more than one push may
// carry is refused when it is made, instead of a set layout the device cannot take.
TEST_F(VulkanDeviceTest, AProgramWithMoreBindingsThanADrawPushesIsRefused)
{
    struct Case { int samplers, storage, counters; bool supported; };
    const Case cases[] = {{16, 8, 7, true}, {16, 8, 8, false}};
    for (const Case& c : cases)
    {
        // The loose uniform's block, then samplers, storage blocks and counter bindings, all read.
        std::string declarations = "uniform vec4 _Tint;\n", sum = "_Tint";
        for (int i = 0; i < c.samplers; ++i)
        {
            declarations += "uniform sampler2D s" + std::to_string(i) + ";\n";
            sum += " + texture(s" + std::to_string(i) + ", vec2(0.5))";
        }
        for (int i = 0; i < c.storage; ++i)
        {
            declarations += "layout(std430, binding = " + std::to_string(i) + ") readonly buffer B" + std::to_string(i) + " { vec4 b" +
                            std::to_string(i) + "; };\n";
            sum += " + b" + std::to_string(i);
        }
        for (int i = 0; i < c.counters; ++i)
        {
            declarations += "layout(binding = " + std::to_string(i) + ") uniform atomic_uint c" + std::to_string(i) + ";\n";
            sum += " + vec4(float(atomicCounter(c" + std::to_string(i) + ")))";
        }
        const std::string source = "#ifdef VERTEX\n#version 310 es\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
                                   "#ifdef FRAGMENT\n#version 310 es\nprecision highp float;\n" +
                                   declarations + "out vec4 color;\nvoid main() { color = " + sum + "; }\n#endif\n";
        const int bindings = 1 + c.samplers + c.storage + c.counters;
        LogCapture log;
        SharedParams params;
        GpuProgram* program = m_Device->CreateGpuProgram(4, source.c_str(), source.size(), params.get());
        ASSERT_NE(program, nullptr) << bindings;
        EXPECT_EQ(program->IsSupported(), c.supported) << bindings;
        EXPECT_EQ(log.Contains("(at most 32)"), !c.supported) << bindings;
        if (c.supported)
        {
            EXPECT_EQ(params->GetBufferParams().size(), (size_t)c.storage) << "one per storage block, indexed by binding";
        }
        m_Device->DestroyGpuProgram(program);
    }
}

// A fragment program stores into the render texture bound as random-write target at its image
// unit; a texture of another format than the program declares is left alone, said once.
TEST_F(VulkanDeviceTest, AFragmentProgramStoresIntoTheRandomWriteTextureOfItsImageUnit)
{
    const char* source =
        "#ifdef VERTEX\n#version 310 es\n"
        "void main() { vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID >> 1) * 4 - 1));\n"
        "  gl_Position = vec4(p, 0.0, 1.0); }\n#endif\n"
        "#ifdef FRAGMENT\n#version 310 es\nprecision highp float;\n"
        "layout(rgba8, binding = 1) uniform writeonly highp image2D _Written;\nout vec4 color;\n"
        "void main() { imageStore(_Written, ivec2(gl_FragCoord.xy), vec4(0.0, 1.0, 0.0, 1.0)); color = vec4(1.0, 0.0, 0.0, 1.0); }\n#endif\n";
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, source, strlen(source), params.get());
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    ASSERT_EQ(params->GetImageParams().size(), 1u);
    EXPECT_EQ(params->GetImageParams()[0].unit, 1);
    struct Case { int format; uint8_t green; bool reported; };
    const Case cases[] = {{kRTFormatARGB32, 255, false}, {kRTFormatARGBHalf, 0, true}, {kRTFormatARGBHalf, 0, false}};
    for (const Case& c : cases)
    {
        RenderSurfaceBase* written = m_Device->CreateRenderColorSurface(GfxDevice::CreateTextureID(), 4, 4, 1, 1, kTexDim2D, c.format, 0);
        RenderSurfaceBase* target = MakeTarget(4, 4);
        LogCapture log;
        m_Device->SetRandomWriteTargetTexture(1, written->textureID);
        m_Device->SetShaders(program, params.get(), nullptr, 0);
        m_Device->DrawNullGeometry(kPrimitiveTriangles, 3, 1);
        m_Device->ClearRandomWriteTargets();
        EXPECT_EQ(Read(4, 4)[0], 255) << "the draw's own colour";
        EXPECT_EQ(log.Contains("not the format"), c.reported) << c.format;
        RenderTargetSetup setup;
        setup.color[0] = written;
        setup.colorCount = 1;
        m_Device->SetRenderTargets(setup);
        const std::vector<uint8_t> px = Read(4, 4);
        EXPECT_EQ(px[1], c.green) << c.format;
        EXPECT_EQ(px[px.size() - 3], c.green) << c.format;
        m_Device->DestroyRenderSurface(target);
        m_Device->DestroyRenderSurface(written);
    }
    m_Device->DestroyGpuProgram(program);

    // The stores that went nowhere above left the image read where nothing is bound at zero.
    const char* reader =
        "#ifdef VERTEX\n#version 310 es\n"
        "void main() { vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID >> 1) * 4 - 1));\n"
        "  gl_Position = vec4(p, 0.0, 1.0); }\n#endif\n"
        "#ifdef FRAGMENT\n#version 310 es\nprecision highp float;\n"
        "layout(rgba8, binding = 1) uniform readonly highp image2D _Read;\nout vec4 color;\n"
        "void main() { color = imageLoad(_Read, ivec2(gl_FragCoord.xy)) + vec4(0.0, 0.0, 1.0, 1.0); }\n#endif\n";
    program = m_Device->CreateGpuProgram(4, reader, strlen(reader), params.get());
    ASSERT_TRUE(program && program->IsSupported());
    RenderSurfaceBase* target = MakeTarget(4, 4);
    m_Device->SetShaders(program, params.get(), nullptr, 0);
    m_Device->DrawNullGeometry(kPrimitiveTriangles, 3, 1);
    const std::vector<uint8_t> px = Read(4, 4);
    EXPECT_EQ((std::vector<uint8_t>(px.begin(), px.begin() + 4)), (std::vector<uint8_t>{0, 0, 255, 255}));
    m_Device->DestroyRenderSurface(target);
    m_Device->DestroyGpuProgram(program);
}

TEST(VulkanDeviceSelection, TheDeviceApiOptionPicksVulkanAndElseKeepsOpenGLES)
{
    if (!IsGfxDeviceVulkanAvailable())
        GTEST_SKIP() << "no Vulkan device on this machine";
    const GraphicsCapabilities saved = *GetGraphicsCapabilities();
    struct Case { const char* value; int api; int expected; };
    const Case cases[] = {
        {"vulkan", 3, 5}, {"vulkan", 2, 5}, {"gles", 3, 3}, {"gles", 5, 3}, {nullptr, 3, 3}, {"vulkan", 4, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        const char* argv[] = {"-device-api", c.value};
        SetCommandLine(c.value ? 2 : 0, argv);
        EXPECT_EQ(ApplyDeviceApiOption(c.api), c.expected);
    }
    {
        const char* argv[] = {"-device-api", "metal"};
        SetCommandLine(2, argv);
        LogCapture log;
        EXPECT_EQ(ApplyDeviceApiOption(3), 3);
        EXPECT_TRUE(log.Contains("unknown -device-api 'metal'"));
    }
    const char* argv[] = {"-device-api", "vulkan"};
    SetCommandLine(2, argv);
    GfxDevice* device = InitializeGfxDevice(3, kGfxCreateRealDirectly);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetRenderer(), kGfxRendererVulkan);
    EXPECT_EQ(GetSelectedRenderingAPI(), 5);
    DestroyGfxDevice();
    ResetCommandLine();
    *GetGraphicsCapabilities() = saved;
}

// What recorded commands name stays until they are submitted, whether the uploads named it (a new
// surface's layout change on an idle device) or the frame did after a read-back inside the frame.
// The validation layer reports any image destroyed under a recorded command (checked on tear-down).
TEST_F(VulkanDeviceTest, WhatRecordedCommandsNameStaysUntilTheyAreSubmitted)
{
    m_Device->FinishRendering();
    RenderSurfaceBase* early = m_Device->CreateRenderColorSurface(GfxDevice::CreateTextureID(), 4, 4, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
    ASSERT_NE(early, nullptr);
    m_Device->DestroyRenderSurface(early);
    m_Device->BeginFrameRendering();

    RenderSurfaceBase* target = MakeTarget(4, 4);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    m_Device->Clear(kGfxClearColor, red, 1.0f, 0);
    EXPECT_EQ(Read(4, 4)[0], 255);
    RenderSurfaceBase* second = MakeTarget(4, 4);
    m_Device->Clear(kGfxClearColor, green, 1.0f, 0);
    RenderTargetSetup back;
    back.color[0] = target;
    back.colorCount = 1;
    m_Device->SetRenderTargets(back);
    m_Device->DestroyRenderSurface(second);
    m_Device->BeginFrameRendering();
    m_Device->SetRenderTargets(back);
    const std::vector<uint8_t> px = Read(4, 4);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    m_Device->DestroyRenderSurface(target);
}

namespace
{
    // Frames of a clear each; the polls see nothing finished, as when the GPU lags behind.
    void RecordLaggingFrames(GfxDevice& device, GfxDeviceVulkan& real, int frames, int* mostReleasesWaiting)
    {
        real.SetBlindPollsForTests(true);
        for (int frame = 0; frame < frames; ++frame)
        {
            device.BeginFrame();
            RenderTargetSetup setup;
            setup.color[0] = device.GetBackBufferColorSurface();
            setup.colorCount = 1;
            device.SetRenderTargets(setup);
            const float color[4] = {0, 0, 1, 1};
            device.Clear(kGfxClearColor, color, 1, 0);
            device.EndFrame();
            device.PresentFrame();
            if (mostReleasesWaiting)
                *mostReleasesWaiting = std::max(*mostReleasesWaiting, real.GetPendingReleaseCount());
        }
    }
}

// However far the GPU lags, no more frames are unfinished than the pool allows: the next frame
// waits for the oldest, and the constant blocks are reused rather than replaced each frame.
TEST_F(VulkanDeviceTest, FramesInFlightAreLimitedByWaitingForTheOldest)
{
    int mostReleasesWaiting = 0;
    RecordLaggingFrames(*m_Device, *m_Device, 12, &mostReleasesWaiting);
    EXPECT_EQ(m_Device->GetPeakFramesInFlight(), GfxDeviceVulkan::kMaxFramesInFlight);
    EXPECT_LE(m_Device->GetPendingSubmissionCount(), GfxDeviceVulkan::kMaxFramesInFlight - 1);
    EXPECT_EQ(mostReleasesWaiting, 0);
    m_Device->SetBlindPollsForTests(false);
}

// The device client with its render thread in front of the Vulkan device; the capabilities the
// device set are put back after each case.
class VulkanThreadedDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!IsGfxDeviceVulkanAvailable())
            GTEST_SKIP() << "no Vulkan device on this machine";
        m_Saved = *GetGraphicsCapabilities();
        m_Started = true;
        const char* argv[] = {"test", "-threaded-gfx", "-device-api", "vulkan"};
        SetCommandLine(4, argv);
        device = InitializeGfxDevice(3);
        ResetCommandLine();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        if (!m_Started)
            return;
        if (IsGfxDevice())
            DestroyGfxDevice();
        *GetGraphicsCapabilities() = m_Saved;
    }

    GfxDevice* device = nullptr;

private:
    GraphicsCapabilities m_Saved;
    bool m_Started = false;
};

TEST_F(VulkanThreadedDevice, FramesInFlightAreLimitedOnTheRenderThread)
{
    GfxDeviceVulkan* real = dynamic_cast<GfxDeviceVulkan*>(&GetRealGfxDevice());
    ASSERT_NE(real, nullptr);
    RecordLaggingFrames(*device, *real, 12, nullptr);
    // A read-back waits for the render thread, after which its counts can be read here.
    uint8_t px[4] = {};
    EXPECT_TRUE(device->CaptureScreenshot(0, 0, 1, 1, px, sizeof(px)));
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(real->GetPeakFramesInFlight(), GfxDeviceVulkan::kMaxFramesInFlight);
}

// The device client with its render thread in front of the Vulkan device: commands reach the
// device on the render thread and the read-back answers on the main thread.
TEST_F(VulkanThreadedDevice, TheClientDrawsThroughTheVulkanDeviceOnItsRenderThread)
{
    GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(device);
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->IsThreaded());
    EXPECT_EQ(device->GetRenderer(), kGfxRendererVulkan);
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        device->BeginFrame();
        RenderTargetSetup setup;
        setup.color[0] = device->GetBackBufferColorSurface();
        setup.colorCount = 1;
        device->SetRenderTargets(setup);
        const float color[4] = {1, 0, frame == 1 ? 0.0f : 1.0f, 1};
        device->Clear(kGfxClearColor, color, 1, 0);
        uint8_t px[4] = {};
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, 1, 1, px, sizeof(px)));
        EXPECT_EQ(px[0], 255);
        EXPECT_EQ(px[1], 0);
        EXPECT_EQ(px[2], frame == 1 ? 0 : 255);
        device->EndFrame();
        device->PresentFrame();
    }
    DestroyGfxDevice();
    EXPECT_FALSE(IsGfxDevice());
}

namespace
{
    const char* kSampleCentreSource =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nuniform sampler2D _MainTex;\nout vec4 color;\n"
        "void main() { color = texture(_MainTex, vec2(0.5)); }\n#endif\n";

    std::string Describe(const VulkanCreationCounts& c)
    {
        char text[512];
        snprintf(text, sizeof(text),
                 "graphics pipelines %d, compute pipelines %d, shader modules %d, set layouts %d, pipeline layouts %d, samplers %d, "
                 "images %d, image views %d, buffers %d, memory allocations %d, command buffers %d, fences %d",
                 c.graphicsPipelines, c.computePipelines, c.shaderModules, c.setLayouts, c.pipelineLayouts, c.samplers, c.images,
                 c.imageViews, c.buffers, c.memoryAllocations, c.commandBuffers, c.fences);
        return text;
    }

    // A camera with an effect, frame after frame: a blended quad from a vertex buffer refilled
    // each frame into a render texture, then the back buffer drawn sampling it. The states are
    // asked for afresh each frame, as materials do.
    class SteadyScene
    {
    public:
        explicit SteadyScene(GfxDevice& device) : m_Device(device)
        {
            m_Color = device.CreateGpuProgram(4, kColorSource, strlen(kColorSource), m_ColorParams.get());
            m_Sample = device.CreateGpuProgram(4, kSampleCentreSource, strlen(kSampleCentreSource), m_SampleParams.get());
            m_TargetID = GfxDevice::CreateTextureID();
            m_Target = device.CreateRenderColorSurface(m_TargetID, 8, 8, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
            m_Dynamic = device.CreateVertexBuffer();
            m_Static = device.CreateVertexBuffer();
            device.UpdateBuffer(m_Static, kGfxBufferUsageStatic, 0, sizeof(kQuad), kQuad, 0);
            VertexChannelsLayout layout;
            layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
            m_Declaration = device.GetVertexDeclaration(layout);
            m_Channels.Bind(0, kShaderChannelVertex);
            m_Channels.Bind(1, kShaderChannelColor);
            ShaderPropertySheet sheet;
            sheet.SetVector(GetShaderPropertyID("_Tint"), 0.0f, 1.0f, 0.0f, 1.0f);
            m_ColorParams->WriteValueBuffer(sheet, nullptr, m_ColorValues);
        }
        ~SteadyScene()
        {
            m_Device.DeleteBuffer(m_Dynamic);
            m_Device.DeleteBuffer(m_Static);
            m_Device.DestroyRenderSurface(m_Target);
            m_Device.DestroyGpuProgram(m_Color);
            m_Device.DestroyGpuProgram(m_Sample);
        }
        bool Ready() const { return m_Color && m_Color->IsSupported() && m_Sample && m_Sample->IsSupported() && m_Target; }

        void Frame()
        {
            GfxDevice& d = m_Device;
            d.BeginFrame();
            const float black[4] = {0, 0, 0, 1};
            RenderTargetSetup offscreen;
            offscreen.color[0] = m_Target;
            offscreen.colorCount = 1;
            d.SetRenderTargets(offscreen);
            d.Clear(kGfxClearColor, black, 1.0f, 0);
            GfxBlendState alpha;
            alpha.srcBlend = kBlendSrcAlpha;
            alpha.dstBlend = kBlendOneMinusSrcAlpha;
            d.SetBlendState(d.CreateBlendState(alpha));
            d.SetWorldMatrix(Matrix4x4f());
            d.SetViewMatrix(Matrix4x4f());
            d.SetProjectionMatrix(Matrix4x4f());
            d.SetShaders(m_Color, m_ColorParams.get(), m_ColorValues.data(), m_ColorValues.size());
            d.UpdateBuffer(m_Dynamic, kGfxBufferUsageDynamic, 0, sizeof(kQuad), kQuad, 0);
            DrawQuad(m_Dynamic);

            RenderTargetSetup back;
            back.color[0] = d.GetBackBufferColorSurface();
            back.depth = d.GetBackBufferDepthSurface();
            back.colorCount = 1;
            d.SetRenderTargets(back);
            d.Clear(kGfxClearColor | kGfxClearDepth, black, 1.0f, 0);
            d.SetBlendState(d.CreateBlendState(GfxBlendState()));
            d.SetShaders(m_Sample, m_SampleParams.get(), nullptr, 0);
            GfxTextureBinding binding;
            binding.textureUnit = m_SampleParams->GetTextureParams()[0].textureUnit;
            binding.textureID = m_TargetID;
            d.SetTextures(kShaderFragment, 1, &binding);
            DrawQuad(m_Static);
            d.EndFrame();
            d.PresentFrame();
        }

    private:
        void DrawQuad(GfxBuffer* vertices)
        {
            DrawBuffersRange range;
            range.topology = kPrimitiveTriangleStrip;
            range.vertexCount = 4;
            VertexStreamSource stream{vertices, 12};
            m_Device.DrawBuffers(nullptr, &stream, 1, &range, 1, m_Declaration, m_Channels);
        }

        static constexpr float kQuad[12] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
        GfxDevice& m_Device;
        SharedParams m_ColorParams, m_SampleParams;
        GpuProgram* m_Color = nullptr;
        GpuProgram* m_Sample = nullptr;
        int m_TargetID = 0;
        RenderSurfaceBase* m_Target = nullptr;
        GfxBuffer* m_Dynamic = nullptr;
        GfxBuffer* m_Static = nullptr;
        VertexDeclaration* m_Declaration = nullptr;
        ChannelAssignment m_Channels;
        std::vector<uint8_t> m_ColorValues;
    };
}

// Frames of an unchanged scene make no Vulkan objects once the first frames have filled the
// caches, the constant ring and the buffers' slots, whether the GPU keeps up or lags behind:
// every object made per frame is driver memory and, for pipelines, code the driver compiles.
TEST_F(VulkanDeviceTest, FramesOfAnUnchangedSceneMakeNoVulkanObjects)
{
    SteadyScene scene(*m_Device);
    ASSERT_TRUE(scene.Ready());
    for (const bool lagging : {false, true})
    {
        SCOPED_TRACE(lagging ? "the GPU lags behind" : "the GPU keeps up");
        m_Device->SetBlindPollsForTests(lagging);
        for (int frame = 0; frame < 6; ++frame)
            scene.Frame();
        const VulkanCreationCounts settled = m_Device->GetCreationCounts();
        for (int frame = 0; frame < 24; ++frame)
            scene.Frame();
        EXPECT_EQ(Describe(m_Device->GetCreationCounts()), Describe(settled));
        EXPECT_EQ(m_Device->GetPipelineCount(), 2);
        // The scene drew: the back buffer shows the render texture's green.
        RenderTargetSetup back;
        back.color[0] = m_Device->GetBackBufferColorSurface();
        back.colorCount = 1;
        m_Device->SetRenderTargets(back);
        const std::vector<uint8_t> px = Read(1, 1);
        EXPECT_EQ(px[0], 0);
        EXPECT_EQ(px[1], 255);
    }
    m_Device->SetBlindPollsForTests(false);
}

// The same through the device client: the render thread's frames make nothing either.
TEST_F(VulkanThreadedDevice, FramesOfAnUnchangedSceneMakeNoVulkanObjects)
{
    GfxDeviceVulkan* real = dynamic_cast<GfxDeviceVulkan*>(&GetRealGfxDevice());
    ASSERT_NE(real, nullptr);
    {
        SteadyScene scene(*device);
        ASSERT_TRUE(scene.Ready());
        uint8_t px[4] = {};
        for (int frame = 0; frame < 6; ++frame)
            scene.Frame();
        // A read-back waits for the render thread, after which its counts can be read here.
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, 1, 1, px, sizeof(px)));
        const VulkanCreationCounts settled = real->GetCreationCounts();
        for (int frame = 0; frame < 24; ++frame)
            scene.Frame();
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, 1, 1, px, sizeof(px)));
        EXPECT_EQ(Describe(real->GetCreationCounts()), Describe(settled));
        EXPECT_EQ(px[1], 255);
    }
}

// A dynamic buffer updated again in the frame leaves the draw recorded before the update its
// vertices, whether the update keeps the size (the next slot) or changes it (new slots).
TEST_F(VulkanDeviceTest, ADrawKeepsItsVerticesWhenItsDynamicBufferIsUpdatedAgainInTheFrame)
{
    RenderSurfaceBase* target = MakeTarget(8, 4);
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, kColorSource, strlen(kColorSource), params.get());
    ASSERT_TRUE(program && program->IsSupported());
    ShaderPropertySheet sheet;
    sheet.SetVector(GetShaderPropertyID("_Tint"), 0.0f, 1.0f, 0.0f, 1.0f);
    std::vector<uint8_t> values;
    params->WriteValueBuffer(sheet, nullptr, values);
    VertexChannelsLayout layout;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    VertexDeclaration* decl = m_Device->GetVertexDeclaration(layout);
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    channels.Bind(1, kShaderChannelColor);
    GfxBuffer* vb = m_Device->CreateVertexBuffer();
    // A strip over the left half, and one over the right half followed by unused vertices.
    const float left[12] = {-1, -1, 0, 0, -1, 0, -1, 1, 0, 0, 1, 0};
    float right[18] = {0, -1, 0, 1, -1, 0, 0, 1, 0, 1, 1, 0};
    struct Case { const char* name; uint32_t rightSize; };
    for (const Case& c : {Case{"the same size", 48}, Case{"a new size", 72}})
    {
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearColor, black, 1.0f, 0);
        m_Device->SetWorldMatrix(Matrix4x4f());
        m_Device->SetViewMatrix(Matrix4x4f());
        m_Device->SetProjectionMatrix(Matrix4x4f());
        m_Device->SetShaders(program, params.get(), values.data(), values.size());
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangleStrip;
        range.vertexCount = 4;
        VertexStreamSource stream{vb, 12};
        m_Device->UpdateBuffer(vb, kGfxBufferUsageDynamic, 0, sizeof(left), left, 0);
        m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, decl, channels);
        m_Device->UpdateBuffer(vb, kGfxBufferUsageDynamic, 0, c.rightSize, right, 0);
        m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, decl, channels);
        const std::vector<uint8_t> px = Read(8, 4);
        EXPECT_EQ(px[1], 255) << c.name << ": the left half";
        EXPECT_EQ(px[7 * 4 + 1], 255) << c.name << ": the right half";
    }
    m_Device->DeleteBuffer(vb);
    m_Device->DestroyGpuProgram(program);
    m_Device->DestroyRenderSurface(target);
}

namespace
{
    // Constants past what a draw usually has: 80 draws outgrow a block of the constant ring.
    const char* kBigConstantsSource =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nuniform vec4 _Tint;\nuniform vec4 _Big[512];\nout vec4 color;\n"
        "void main() { color = _Tint + _Big[7]; }\n#endif\n";
    const char* kAddCompute =
        "#version 310 es\nlayout(local_size_x = 8) in;\nlayout(std430, binding = 0) buffer Data { int values[]; };\n"
        "uniform float step;\nvoid main() { values[gl_GlobalInvocationID.x] += int(step); }\n";

    // What the frames of a skinned, simulated scene with a streamed texture ask of the device,
    // each using buffers the GPU reads after the frame is recorded: a new bone pose and its
    // skinning dispatch, a kernel dispatch with its own constants, a texture region uploaded
    // through staging, and draws whose constants outgrow the ring's block.
    class BusyScene
    {
    public:
        explicit BusyScene(GfxDevice& device) : m_Device(device)
        {
            m_Draw = device.CreateGpuProgram(4, kBigConstantsSource, strlen(kBigConstantsSource), m_Params.get());
            ShaderPropertySheet sheet;
            sheet.SetVector(GetShaderPropertyID("_Tint"), 0.0f, 1.0f, 0.0f, 1.0f);
            m_Params->WriteValueBuffer(sheet, nullptr, m_Values);
            m_Target = device.CreateRenderColorSurface(GfxDevice::CreateTextureID(), 8, 8, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
            m_Quad = device.CreateVertexBuffer();
            device.UpdateBuffer(m_Quad, kGfxBufferUsageStatic, 0, sizeof(kQuad), kQuad, 0);
            VertexChannelsLayout layout;
            layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
            m_Declaration = device.GetVertexDeclaration(layout);
            m_Channels.Bind(0, kShaderChannelVertex);

            m_Kernel = device.CreateComputeProgram(kAddCompute);
            m_Counts = GfxDevice::CreateComputeBufferID();
            device.CreateComputeBuffer(m_Counts, 8, 4, 0);

            // One bone moves every vertex; the skinned copy holds positions only.
            m_Positions = device.CreateVertexBuffer();
            device.UpdateBuffer(m_Positions, kGfxBufferUsageStatic, 0, sizeof(kQuad), kQuad, 0);
            const int32_t bone[4] = {};
            m_Influences = device.CreateVertexBuffer();
            device.UpdateBuffer(m_Influences, kGfxBufferUsageStatic, 0, sizeof(bone), bone, 0);
            m_Skinned = device.CreateVertexBuffer();
            device.UpdateBuffer(m_Skinned, kGfxBufferUsageDynamic, 0, sizeof(kQuad), nullptr, 0);
            m_Pose = device.CreateGPUSkinPoseBuffer();

            m_Texture = GfxDevice::CreateTextureID();
            const std::vector<uint8_t> black(16 * 16 * 4, 0);
            device.UploadTexture2D(m_Texture, kTexDim2D, black.data(), black.size(), 16, 16, kTexFormatRGBA32, 1, 0, 0);
        }
        ~BusyScene()
        {
            m_Device.DeleteTexture(m_Texture);
            m_Device.DeleteGPUSkinPoseBuffer(m_Pose);
            m_Device.DeleteBuffer(m_Skinned);
            m_Device.DeleteBuffer(m_Influences);
            m_Device.DeleteBuffer(m_Positions);
            m_Device.DestroyComputeBuffer(m_Counts);
            m_Device.DestroyComputeProgram(m_Kernel);
            m_Device.DeleteBuffer(m_Quad);
            m_Device.DestroyRenderSurface(m_Target);
            m_Device.DestroyGpuProgram(m_Draw);
        }
        bool Ready() const { return m_Draw && m_Draw->IsSupported() && m_Target && m_Kernel && m_Pose; }

        // Frame n moves the bone n along x, adds n to each count and fills the texture with n.
        void Frame(int n)
        {
            GfxDevice& d = m_Device;
            d.BeginFrame();
            Matrix4x4f bone;
            bone.SetPosition(Vector3f((float)n, 0, 0));
            d.UpdateSkinPoseBuffer(m_Pose, &bone, 1);
            d.SkinOnGPU(m_Positions, m_Influences, m_Pose, m_Skinned, 4, 1, 1u << kShaderChannelVertex, 12, true);
            const float step = (float)n;
            d.SetComputeUniform(m_Kernel, "step", 4, &step);
            d.SetRandomWriteTargetBuffer(0, m_Counts);
            d.DispatchComputeProgram(m_Kernel, 1, 1, 1);
            d.ClearRandomWriteTargets();
            const std::vector<uint8_t> texels(16 * 4 * 4, (uint8_t)n);
            d.UploadTextureSubData2D(m_Texture, texels.data(), texels.size(), 0, 0, (n % 4) * 4, 16, 4, kTexFormatRGBA32, 0);

            RenderTargetSetup offscreen;
            offscreen.color[0] = m_Target;
            offscreen.colorCount = 1;
            d.SetRenderTargets(offscreen);
            const float black[4] = {0, 0, 0, 1};
            d.Clear(kGfxClearColor, black, 1.0f, 0);
            d.SetWorldMatrix(Matrix4x4f());
            d.SetViewMatrix(Matrix4x4f());
            d.SetProjectionMatrix(Matrix4x4f());
            d.SetShaders(m_Draw, m_Params.get(), m_Values.data(), m_Values.size());
            DrawBuffersRange range;
            range.topology = kPrimitiveTriangleStrip;
            range.vertexCount = 4;
            VertexStreamSource stream{m_Quad, 12};
            for (int draw = 0; draw < 80; ++draw)
                d.DrawBuffers(nullptr, &stream, 1, &range, 1, m_Declaration, m_Channels);
            d.EndFrame();
            d.PresentFrame();
        }

        int Counts() const { return m_Counts; }
        GfxBuffer* Skinned() const { return m_Skinned; }
        RenderSurfaceBase* Target() const { return m_Target; }

    private:
        static constexpr float kQuad[12] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
        GfxDevice& m_Device;
        SharedParams m_Params;
        std::vector<uint8_t> m_Values;
        GpuProgram* m_Draw = nullptr;
        RenderSurfaceBase* m_Target = nullptr;
        GfxBuffer* m_Quad = nullptr;
        VertexDeclaration* m_Declaration = nullptr;
        ChannelAssignment m_Channels;
        ComputeProgramHandle* m_Kernel = nullptr;
        int m_Counts = 0;
        GfxBuffer* m_Positions = nullptr;
        GfxBuffer* m_Influences = nullptr;
        GfxBuffer* m_Skinned = nullptr;
        GPUSkinPoseBuffer* m_Pose = nullptr;
        int m_Texture = 0;
    };
}

// Frames that make buffers for their own commands (bone poses, skinning and kernel constants,
// staging, the constant ring's overflow) reuse those the GPU is done with, whether it keeps up or
// lags behind: the Vulkan objects made stop growing, the buffers waiting for the GPU and the pool
// stay bounded, and what each frame wrote is what the GPU read (a buffer still in use handed out
// again would show an earlier or later frame's values; one freed in use, the validation layer).
TEST_F(VulkanDeviceTest, FramesThatMakeBuffersForTheirCommandsReuseThoseTheGPUIsDoneWith)
{
    BusyScene scene(*m_Device);
    ASSERT_TRUE(scene.Ready());
    int frame = 0, added = 0;
    // Lagging first: its frames in flight are the most there can be, so the buffers its first
    // frames make are all that frames which keep up need too.
    for (const bool lagging : {true, false})
    {
        SCOPED_TRACE(lagging ? "the GPU lags behind" : "the GPU keeps up");
        m_Device->SetBlindPollsForTests(lagging);
        for (int i = 0; i < 8; ++i)
            scene.Frame(++frame), added += frame;
        const VulkanCreationCounts settled = m_Device->GetCreationCounts();
        int mostReleasesWaiting = 0;
        for (int i = 0; i < 40; ++i)
        {
            scene.Frame(++frame), added += frame;
            mostReleasesWaiting = std::max(mostReleasesWaiting, m_Device->GetPendingReleaseCount());
        }
        EXPECT_EQ(Describe(m_Device->GetCreationCounts()), Describe(settled));
        // A frame's own buffers (pose, two constant blocks, staging, an overflow block), for the
        // frames in flight.
        EXPECT_LE(mostReleasesWaiting, 5 * GfxDeviceVulkan::kMaxFramesInFlight);
        EXPECT_LE(m_Device->GetPooledBufferCount(), 5 * (GfxDeviceVulkan::kMaxFramesInFlight + 1));

        m_Device->FinishRendering();
        const BufferVulkan* skinned = static_cast<const BufferVulkan*>(scene.Skinned());
        const float* x = reinterpret_cast<const float*>(skinned->slots[skinned->currentSlot].contents);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x[0], -1.0f + (float)frame);
        EXPECT_EQ(x[3], 1.0f + (float)frame);
        int32_t counts[8] = {};
        m_Device->GetComputeBufferData(scene.Counts(), counts, sizeof(counts));
        EXPECT_EQ(counts[7], added);
        RenderTargetSetup target;
        target.color[0] = scene.Target();
        target.colorCount = 1;
        m_Device->SetRenderTargets(target);
        EXPECT_EQ(Read(1, 1)[1], 255);
    }
    m_Device->SetBlindPollsForTests(false);
}

// Buffers of many sizes released at once keep no more in the pool than its bounds.
TEST_F(VulkanDeviceTest, ThePoolOfFinishedBuffersIsBounded)
{
    std::vector<GfxBuffer*> buffers;
    const std::vector<uint8_t> bytes(300 * 1024, 1);
    for (uint32_t i = 0; i < 400; ++i)
    {
        buffers.push_back(m_Device->CreateVertexBuffer());
        m_Device->UpdateBuffer(buffers.back(), kGfxBufferUsageStatic, 0, 4096 + i * 700, bytes.data(), 0);
    }
    for (GfxBuffer* b : buffers)
        m_Device->DeleteBuffer(b);
    m_Device->FinishRendering();
    EXPECT_EQ(m_Device->GetPendingReleaseCount(), 0);
    EXPECT_GT(m_Device->GetPooledBufferCount(), 0);
    EXPECT_LE((size_t)m_Device->GetPooledBufferCount(), GfxDeviceVulkan::kSlotPoolMaxCount);
    EXPECT_LE(m_Device->GetPooledBufferBytes(), GfxDeviceVulkan::kSlotPoolMaxBytes);
}

// A dynamic buffer's slot that an unfinished frame draws from is not written on its next turn,
// however long ago it was written: a frame that draws from the slot filled a frame before and
// then updates the buffer three times brings that slot back a frame later, while the frame that
// drew from it may still run.
TEST_F(VulkanDeviceTest, ADynamicBufferSlotThatAnUnfinishedFrameDrawsFromIsNotWrittenAgain)
{
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, kColorSource, strlen(kColorSource), params.get());
    ASSERT_TRUE(program && program->IsSupported());
    VertexChannelsLayout layout;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    VertexDeclaration* decl = m_Device->GetVertexDeclaration(layout);
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    GfxBuffer* vb = m_Device->CreateVertexBuffer();
    BufferVulkan* slots = static_cast<BufferVulkan*>(vb);
    const float quad[12] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    auto update = [&] { m_Device->UpdateBuffer(vb, kGfxBufferUsageDynamic, 0, sizeof(quad), quad, 0); };
    auto frame = [&](bool draw, int updatesAfter) {
        m_Device->BeginFrame();
        RenderTargetSetup back;
        back.color[0] = m_Device->GetBackBufferColorSurface();
        back.colorCount = 1;
        m_Device->SetRenderTargets(back);
        if (draw)
        {
            m_Device->SetWorldMatrix(Matrix4x4f());
            m_Device->SetViewMatrix(Matrix4x4f());
            m_Device->SetProjectionMatrix(Matrix4x4f());
            m_Device->SetShaders(program, params.get(), nullptr, 0);
            DrawBuffersRange range;
            range.topology = kPrimitiveTriangleStrip;
            range.vertexCount = 4;
            VertexStreamSource stream{vb, 12};
            m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, decl, channels);
        }
        for (int i = 0; i < updatesAfter; ++i)
            update();
        m_Device->EndFrame();
        m_Device->PresentFrame();
    };
    m_Device->SetBlindPollsForTests(true);
    m_Device->BeginFrame();
    update(); // slot 0
    m_Device->EndFrame();
    m_Device->PresentFrame();
    const VkBuffer drawn = slots->slots[0].buffer;
    const uint32_t drawingFrame = m_Device->GetFrameNumber();
    frame(true, 3); // draws from slot 0, then fills slots 1 to 3
    frame(false, 0);
    m_Device->BeginFrame();
    ASSERT_LT(m_Device->GetLastCompletedFrame(), drawingFrame);
    update(); // slot 0 again
    EXPECT_EQ(slots->currentSlot, 0);
    EXPECT_NE(slots->slots[0].buffer, drawn) << "the slot an unfinished frame draws from was written";
    m_Device->EndFrame();
    m_Device->PresentFrame();
    m_Device->SetBlindPollsForTests(false);
    m_Device->DeleteBuffer(vb);
    m_Device->DestroyGpuProgram(program);
}
