// Image tests: the devices render on Mesa (no GPU needed) and the pixels are read back and
// compared. Every test runs on the OpenGL ES device directly and through the threaded client,
// whose render thread drives the same device, and on the Vulkan device, which must draw the same
// pictures; what only one device has is tested on that one, and the other says why it skips.
#include "Platform/GLES/GLESContext.h"
#include "Platform/GLES/GLESWindow.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLESImpl.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/MeshBatching.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "Runtime/GfxDevice/Tests/GLESTestFixture.h"
#include "TestSupport/GfxDevice/MesaDevice.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/Core/Kernels/VertexKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

namespace
{
    // Each section is a whole shader with its own #version line, which GLSL wants ahead of other
    // code, so the two are compiled as separate stages. The names are the contract with the tests:
    // in_POSITION0 and in_TEXCOORD0 are fed by the vertex declaration, glstate_matrix_mvp by the
    // device's world, view and projection matrices, and _MainTex and _Tint by a property sheet.
    // Renaming one here means renaming it in the tests that look it up.
    const char* kTexturedSource =
        "#ifdef VERTEX\n"
        "#version 300 es\n"
        "in vec4 in_POSITION0;\nin vec2 in_TEXCOORD0;\nout vec2 uv;\n"
        "uniform mat4 glstate_matrix_mvp;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0; }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "#version 300 es\n"
        "precision mediump float;\nuniform sampler2D _MainTex;\nuniform vec4 _Tint;\nin vec2 uv;\nout vec4 color;\n"
        "void main() { color = texture(_MainTex, uv) * _Tint; }\n"
        "#endif\n";

    // One work group covers 8 elements, so the group count of a dispatch is the element count
    // divided by 8: 64 values take 8 groups, 32 take 4. The scale is cut to an integer and added
    // after the doubling, so value 5 with scale 3 becomes 13. The uniform stands outside a block
    // and keeps its float type, hence the 4-byte float the callers pass.
    const char* kDoubleCompute =
        "#version 310 es\n"
        "layout(local_size_x = 8) in;\n"
        "layout(std430, binding = 0) buffer Data { int values[]; };\n"
        "uniform float scale;\n"
        "void main() { uint i = gl_GlobalInvocationID.x; values[i] = values[i] * 2 + int(scale); }\n";

    // Per-vertex colour; positions are already in clip space.
    const char* kColorSource =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nin vec4 in_COLOR0;\nout vec4 c;\n"
        "void main() { gl_Position = in_POSITION0; c = in_COLOR0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nin vec4 c;\nout vec4 color;\nvoid main() { color = c; }\n#endif\n";

    // kTexturedSource drawn over the whole target: depth and culling off, identity matrices.
    struct TexturedQuad
    {
        // Made by Create, destroyed by Release. It stays null until Create has run, which is what
        // Release tests before destroying it.
        GpuProgram* program = nullptr;
        GfxBuffer* vb = nullptr;
        // Looked up from the device by layout. Release does not give it back, unlike the program
        // and the buffer.
        VertexDeclaration* decl = nullptr;
        // Filled once in Create and reused by each Draw, together with the channel assignment
        // below.
        DrawBuffersRange range;
        ChannelAssignment channels;

        // Compiles the program into `params`, uploads the vertices and sets the device state that
        // Draw relies on. Draw has to get the same `params`, since they describe this program's
        // uniforms. A null program ends the call before a buffer exists, and Release copes with
        // that half-made state. The result says nothing about IsSupported: a program object that
        // failed to build would still give true.
        bool Create(GfxDevice& device, SharedParams& params)
        {
            program = device.CreateGpuProgram(4, kTexturedSource, strlen(kTexturedSource), params.get());
            if (program == nullptr)
                return false;
            // Four vertices of x, y, u, v, 16 bytes each, in strip order: bottom left, bottom
            // right, top left, top right. Positions have two floats; the vertex fetch fills the
            // shader's vec4 up with z = 0 and w = 1. As u, v (0, 0) sits at clip position (-1,
            // -1), the first row of an uploaded texture lands at the bottom of the target, which
            // is also the first row read back.
            const float quad[16] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
            vb = device.CreateVertexBuffer();
            device.UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(quad), quad, 0);
            VertexChannelsLayout layout;
            layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 2};
            layout.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 8, kChannelFormatFloat, 2};
            decl = device.GetVertexDeclaration(layout);
            range.topology = kPrimitiveTriangleStrip;
            range.vertexCount = 4;
            channels.Bind(0, kShaderChannelVertex);
            channels.Bind(4, kShaderChannelTexCoord0);
            // This state stays on the device after Create returns. Draw does not set it again, so
            // code that changes depth, culling or a matrix between the two calls changes the
            // picture: with identity matrices the positions above are already clip-space positions
            // that span the whole target.
            DisableDepthAndCulling(device);
            device.SetWorldMatrix(Matrix4x4f());
            device.SetViewMatrix(Matrix4x4f());
            device.SetProjectionMatrix(Matrix4x4f());
            return true;
        }

        // Clears to transparent black and draws the quad with the texture in `sheet`.
        void Draw(GfxDevice& device, SharedParams& params, const ShaderPropertySheet& sheet)
        {
            // Packed afresh on each call, so a changed sheet shows up in the next Draw without
            // further steps. The vector lives until the end of the function and so outlasts both
            // the SetShaders and the DrawBuffers that use its bytes.
            std::vector<uint8_t> values;
            params->WriteValueBuffer(sheet, nullptr, values);
            const float black[4] = {0, 0, 0, 0};
            device.Clear(kGfxClearColor, black, 1.0f, 0);
            device.SetShaders(program, params.get(), values.data(), values.size());
            // The stride of 16 must match the four floats per vertex written in Create and the
            // offsets 0 and 8 of its layout.
            VertexStreamSource stream{vb, 16};
            device.DrawBuffers(nullptr, &stream, 1, &range, 1, decl, channels);
        }

        // Call it once, while the device still exists: the pointers keep their values afterwards,
        // so a second call would pass the same objects again. The null checks let it follow a
        // Create that failed.
        void Release(GfxDevice& device)
        {
            if (vb != nullptr)
                device.DeleteBuffer(vb);
            if (program != nullptr)
                device.DestroyGpuProgram(program);
        }
    };
}

TEST_P(DeviceImageTest, CapabilityRecordComesFromTheContext)
{
    SKIP_ON_VULKAN("the OpenGL ES context's capability record");
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    EXPECT_TRUE(caps.isGLES);
    EXPECT_GE(caps.gles.level, 1);
    EXPECT_FALSE(caps.rendererString.empty());
    EXPECT_TRUE(caps.gles.isPowerVR);
    EXPECT_GE(caps.maxTextureSize, 2048);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[kRTFormatARGB32]);
    EXPECT_EQ(GetUnsupportedGraphicsAPIMessage(m_Device->GetRenderer(), caps), "");

    // Where the context has program binaries, programs are made so that one can be taken.
    GfxDeviceGLES* direct = Direct();
    // The threaded client has no direct device to hand out, and the queries below are raw GL
    // calls, which need the context current on the calling thread. The checks above this point run
    // in both modes.
    if (direct == nullptr)
        return;
    auto& gl = direct->GetDispatch().gl;
    GLint formats = 0;
    gl.GetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    // Two things are needed for a retrievable binary: at least one binary format reported by the
    // driver, and the entry point that sets the hint. The function table holds a null pointer
    // where an entry point could not be loaded, so the comparison with nullptr is part of the
    // capability and not a mere precaution.
    EXPECT_EQ(caps.gles.hasProgramBinaryRetrievable, formats > 0 && gl.ProgramParameteri != nullptr);
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, kTexturedSource, strlen(kTexturedSource), params.get());
    ASSERT_NE(program, nullptr);
    // Starts at a value that is neither GL_TRUE nor GL_FALSE, so a query that fails and writes
    // nothing cannot pass for either answer.
    GLint hint = -1;
    gl.GetProgramiv(static_cast<GlslGpuProgramGLES*>(program)->GetGLProgram(), GL_PROGRAM_BINARY_RETRIEVABLE_HINT, &hint);
    EXPECT_EQ(hint, caps.gles.hasProgramBinaryRetrievable ? GL_TRUE : GL_FALSE);
    m_Device->DestroyGpuProgram(program);
}

TEST_P(DeviceImageTest, ClearedTargetReadsBack)
{
    // MakeTarget also makes the new surface the current render target, which is why the clear and
    // the readback below name no target. Tests that call it twice draw into the surface made last.
    RenderSurfaceBase* target = MakeTarget(8, 4, kRTFormatARGB32);
    const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    const std::vector<uint8_t> px = ReadRGBA(8, 4);
    for (size_t i = 0; i < px.size(); i += 4)
    {
        ASSERT_EQ(px[i], 255);
        // 0.5 x 255 is 127.5, which a driver may store as 127 or 128, hence the tolerance of one.
        // The other channels are 0 or 1 and have exact 8-bit values.
        ASSERT_NEAR(px[i + 1], 128, 1);
        ASSERT_EQ(px[i + 2], 0);
        ASSERT_EQ(px[i + 3], 255);
    }
    // A rectangle outside the target is refused, and nothing is written.
    std::vector<uint8_t> small(4 * 4, 7);
    LogCapture log;
    // Columns 6 to 9 of a target 8 wide: the 16 bytes of the buffer would hold the 4 x 1 pixels,
    // so it is the rectangle that has to cause the refusal.
    EXPECT_FALSE(m_Device->CaptureScreenshot(6, 0, 4, 1, small.data(), small.size()));
    // The opposite case: the rectangle lies inside the 8 x 4 target, but its 4 x 4 pixels need 64
    // bytes and the buffer has 16.
    EXPECT_FALSE(m_Device->CaptureScreenshot(0, 0, 4, 4, small.data(), small.size()));
    EXPECT_EQ(small[0], 7);
    m_Device->DestroyRenderSurface(target);
}

TEST_P(DeviceImageTest, BackBufferClearsAndPresents)
{
    RenderTargetSetup setup;
    setup.color[0] = m_Device->GetBackBufferColorSurface();
    // The depth surface is bound as well because the clear below covers all planes, not colour
    // alone.
    setup.depth = m_Device->GetBackBufferDepthSurface();
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    const float color[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    m_Device->BeginFrame();
    m_Device->Clear(kGfxClearAll, color, 1.0f, 0);
    m_Device->EndFrame();
    m_Device->PresentFrame();
    // Read after PresentFrame on purpose: presenting has to leave the back buffer's pixels
    // readable. The 16 x 16 area lies in the corner that starts at pixel (0, 0).
    const std::vector<uint8_t> px = ReadRGBA(16, 16);
    for (size_t i = 0; i < px.size(); i += 4)
    {
        ASSERT_EQ(px[i], 0) << "pixel " << i / 4;
        ASSERT_EQ(px[i + 1], 0) << "pixel " << i / 4;
        ASSERT_EQ(px[i + 2], 255) << "pixel " << i / 4;
        ASSERT_EQ(px[i + 3], 255) << "pixel " << i / 4;
    }
}

// Nothing is drawn here; the test looks at the reflection that CreateGpuProgram leaves in
// `params`. The struct member _glesLightModel.ambient has to appear as glstate_lightmodel_ambient,
// and the sampler has to lose its hlslcc_zcmp_ prefix, since materials look both up by the plain
// names.
TEST_P(DeviceImageTest, TranslatedBuiltinUniformsReadTheirEngineProperties)
{
    // The ambient light of translated fixed-function code and a comparison sampler reach the
    // program under their engine names.
    const char* source =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\n"
        "void main() { gl_Position = in_POSITION0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nprecision mediump sampler2DShadow;\nout vec4 color;\n"
        "struct LightModel { vec4 ambient; };\nuniform LightModel _glesLightModel;\n"
        "uniform sampler2DShadow hlslcc_zcmp_ShadowMap;\n"
        "void main() { color = _glesLightModel.ambient * texture(hlslcc_zcmp_ShadowMap, vec3(0.5)); }\n#endif\n";
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, source, strlen(source), params.get());
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    bool ambient = false;
    // The name is searched for in the plain values first and then in the constant buffers, because
    // the two devices file a loose uniform in different places. Finding it in either one is
    // enough.
    for (const auto& v : params->GetValueParams())
        ambient = ambient || v.nameID == GetShaderPropertyID("glstate_lightmodel_ambient");
    // (The Vulkan device keeps loose uniforms in a block of their own.)
    for (const auto& cb : params->GetConstantBuffers())
        for (const auto& v : cb.values)
            ambient = ambient || v.nameID == GetShaderPropertyID("glstate_lightmodel_ambient");
    EXPECT_TRUE(ambient);
    // Exactly one entry: the size is asserted before element 0 is read, so an empty list ends the
    // test and is not indexed.
    ASSERT_EQ(params->GetTextureParams().size(), 1u);
    EXPECT_EQ(params->GetTextureParams()[0].nameID, GetShaderPropertyID("_ShadowMap"));
    m_Device->DestroyGpuProgram(program);
}

// Goes through each step of a textured draw in the open, without TexturedQuad: upload, program,
// value buffer, vertex layout, target, state, draw. Those steps are the same as in the helper, so
// a failure here points at the device and not at the helper.
TEST_P(DeviceImageTest, TexturedQuadThroughAGLSLProgram)
{
    // 2x2 texture: red, green / blue, white (rows bottom to top).
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // The ID is only a number at first; the upload that follows gives it storage. The device finds
    // the texture by this ID in later calls, including through the property sheet.
    const int texture = GfxDevice::CreateTextureID();
    ASSERT_TRUE(m_Device->UploadTexture2D(texture, kTexDim2D, texels, sizeof(texels), 2, 2, kTexFormatRGBA32, 1, 0, 0));
    // Nearest filtering makes each of the 2 x 2 texels fill a block of 2 x 2 pixels on the 4 x 4
    // target without mixing, so the corner pixels can be compared exactly.
    m_Device->SetTextureParams(texture, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);

    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, kTexturedSource, strlen(kTexturedSource), params.get());
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    ASSERT_EQ(params->GetTextureParams().size(), 1u);

    ShaderPropertySheet sheet;
    sheet.SetTexture(GetShaderPropertyID("_MainTex"), texture, kTexDim2D);
    sheet.SetVector(GetShaderPropertyID("_Tint"), 1, 1, 1, 1);
    std::vector<uint8_t> values;
    params->WriteValueBuffer(sheet, nullptr, values);

    const float quad[16] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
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

    RenderSurfaceBase* target = MakeTarget(4, 4, kRTFormatARGB32);
    const float black[4] = {0, 0, 0, 0};
    m_Device->Clear(kGfxClearColor, black, 1.0f, 0);
    DisableDepthAndCulling(*m_Device);
    m_Device->SetWorldMatrix(Matrix4x4f());
    m_Device->SetViewMatrix(Matrix4x4f());
    m_Device->SetProjectionMatrix(Matrix4x4f());
    m_Device->SetShaders(program, params.get(), values.data(), values.size());
    m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, decl, channels);

    const std::vector<uint8_t> px = ReadRGBA(4, 4);
    // Rows run from the bottom up, four bytes per pixel: at(0, 3), the top left, starts at byte (3
    // x 4 + 0) x 4 = 48.
    auto at = [&](int x, int y) { return &px[((size_t)y * 4 + x) * 4]; };
    EXPECT_EQ(at(0, 0)[0], 255); // red, bottom left
    EXPECT_EQ(at(0, 0)[1], 0);
    EXPECT_EQ(at(3, 0)[1], 255); // green, bottom right
    EXPECT_EQ(at(0, 3)[2], 255); // blue, top left
    EXPECT_EQ(at(0, 3)[0], 0);
    EXPECT_EQ(at(3, 3)[0], 255); // white, top right
    EXPECT_EQ(at(3, 3)[2], 255);

    // The tint reaches the shader: half red.
    sheet.SetVector(GetShaderPropertyID("_Tint"), 0.5f, 1, 1, 1);
    // Setting a vector changes the sheet alone. The program sees it after the sheet has been
    // packed into the value buffer again and that buffer has been passed to SetShaders, so leaving
    // out either call would draw with the old tint. The target needs no clear, as the quad covers
    // each pixel of it.
    params->WriteValueBuffer(sheet, nullptr, values);
    m_Device->SetShaders(program, params.get(), values.data(), values.size());
    m_Device->DrawBuffers(nullptr, &stream, 1, &range, 1, decl, channels);
    const std::vector<uint8_t> tinted = ReadRGBA(4, 4);
    // Pixel (3, 3) at byte 60. A white texel shows that the tint multiplies red by one half and
    // leaves green and blue at 255, which the red texel at the bottom left cannot show, since its
    // green and blue are 0 anyway.
    const uint8_t* tintedWhite = &tinted[(3 * 4 + 3) * 4]; // white texel, top right
    EXPECT_NEAR(tinted[0], 128, 1);
    EXPECT_EQ(tinted[1], 0);
    EXPECT_EQ(tinted[2], 0);
    EXPECT_EQ(tinted[3], 255);
    EXPECT_NEAR(tintedWhite[0], 128, 1);
    EXPECT_EQ(tintedWhite[1], 255);
    EXPECT_EQ(tintedWhite[2], 255);

    m_Device->SyncFrameStats();
    if (!Threaded())
    {
        // The two DrawBuffers calls above. The clear and the two readbacks must not be counted as
        // draw calls. The number is compared in direct mode alone.
        EXPECT_EQ(m_Device->GetFrameStats().counters.drawCalls, 2);
    }
    m_Device->DestroyRenderSurface(target);
    m_Device->DeleteBuffer(vb);
    m_Device->DestroyGpuProgram(program);
    m_Device->DeleteTexture(texture);
}

TEST_P(DeviceImageTest, ByteOrderedTexturesSampleAsRGBA)
{
    // One texel (red 200, green 100, blue 50, alpha 255) in each byte order, drawn through a
    // GLSL program and read back as RGBA; a re-upload in another format keeps no old swizzle.
    struct Case { int format; std::vector<uint8_t> texel; };
    // All rows use one texture ID, so the order matters: each upload follows one in another byte
    // order and would show channels swapped if the earlier mapping stayed. In BGRA the bytes 50,
    // 100, 200 have red in third place and must read back as 200, 100, 50. The three-byte format
    // stores no alpha, which has to read as 255. BGRA comes again at the end to follow a format of
    // another size.
    const Case cases[] = {
        {kTexFormatBGRA32, {50, 100, 200, 255}},
        {kTexFormatRGBA32, {200, 100, 50, 255}},
        {kTexFormatARGB32, {255, 200, 100, 50}},
        {kTexFormatBGR24, {50, 100, 200}},
        {kTexFormatBGRA32, {50, 100, 200, 255}},
    };
    SharedParams params;
    TexturedQuad quad;
    ASSERT_TRUE(quad.Create(*m_Device, params));
    RenderSurfaceBase* target = MakeTarget(2, 2, kRTFormatARGB32);

    const int texture = GfxDevice::CreateTextureID();
    for (const Case& c : cases)
    {
        // Adds the format number to each failure message, since the assertions in the loop look
        // alike for all rows.
        SCOPED_TRACE(c.format);
        // The same ID is uploaded again instead of making a new texture; that is what puts the
        // replacement of format and swizzle to the test.
        ASSERT_TRUE(m_Device->UploadTexture2D(texture, kTexDim2D, c.texel.data(), c.texel.size(), 1, 1, c.format, 1, 0, 0));
        m_Device->SetTextureParams(texture, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
        ShaderPropertySheet sheet;
        sheet.SetTexture(GetShaderPropertyID("_MainTex"), texture, kTexDim2D);
        sheet.SetVector(GetShaderPropertyID("_Tint"), 1, 1, 1, 1);
        quad.Draw(*m_Device, params, sheet);
        const std::vector<uint8_t> px = ReadRGBA(2, 2);
        EXPECT_EQ(px[0], 200);
        EXPECT_EQ(px[1], 100);
        EXPECT_EQ(px[2], 50);
        EXPECT_EQ(px[3], 255);
    }
    m_Device->DeleteTexture(texture);
    m_Device->DestroyRenderSurface(target);
    quad.Release(*m_Device);
}

TEST_P(DeviceImageTest, SRGBTexturesAreDecodedByTheirColorSpace)
{
    // One sRGB-encoded texel of 128 is 0.2158 when decoded (55 of 255); a texture set to linear
    // colour space after its upload reads 128 from the same storage.
    if (!Vulkan() && (!GetGraphicsCaps().gles.hasSRGB || !GetGraphicsCaps().gles.hasSRGBDecode))
        GTEST_SKIP() << "the context has no sRGB decode switch";
    SharedParams params;
    TexturedQuad quad;
    ASSERT_TRUE(quad.Create(*m_Device, params));
    RenderSurfaceBase* target = MakeTarget(2, 2, kRTFormatARGB32);

    const uint8_t texel[4] = {128, 128, 128, 200};
    const int texture = GfxDevice::CreateTextureID();
    // The last argument marks the data as sRGB at upload time, where the other uploads in these
    // tests pass 0. The storage made here is then read both ways without another upload.
    ASSERT_TRUE(m_Device->UploadTexture2D(texture, kTexDim2D, texel, sizeof(texel), 1, 1, kTexFormatRGBA32, 1, 0, kTexColorSpaceSRGB));
    ShaderPropertySheet sheet;
    sheet.SetTexture(GetShaderPropertyID("_MainTex"), texture, kTexDim2D);
    sheet.SetVector(GetShaderPropertyID("_Tint"), 1, 1, 1, 1);
    // Ends with sRGB again so that the switch is seen to work in both directions: a device that
    // could turn decoding off but not back on would pass the first two rows and read 128 instead
    // of 55 in the third.
    struct Case { int colorSpace, expected; } cases[] = {
        {kTexColorSpaceSRGB, 55}, {kTexColorSpaceLinear, 128}, {kTexColorSpaceSRGB, 55}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.colorSpace);
        m_Device->SetTextureParams(texture, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, c.colorSpace);
        quad.Draw(*m_Device, params, sheet);
        const std::vector<uint8_t> px = ReadRGBA(2, 2);
        // Colour channels alone; the decoded value 0.2158 x 255 is about 55.03, and the tolerance
        // of one leaves room for a decoder that rounds differently.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(px[i], c.expected, 1) << i;
        EXPECT_EQ(px[3], 200); // alpha is never encoded
    }
    m_Device->DeleteTexture(texture);
    m_Device->DestroyRenderSurface(target);
    quad.Release(*m_Device);
}

TEST_P(DeviceImageTest, ACompileFailurePrintsTheSourceAndNamesTheStage)
{
    const char* broken =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nout vec4 color;\n"
        "void main() { color = undeclaredValue; }\n#endif\n";
    // Two captures, because the report goes two ways: the source listing is looked for in the
    // console lines, the short error in the log. Both have to exist before CreateGpuProgram runs,
    // as the text is written during that call.
    ConsoleCapture console;
    LogCapture log;
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, broken, strlen(broken), params.get());
    // Either outcome counts as a failed build: no program object, or one that says it is not
    // supported. The clean-up further down therefore tests the pointer first.
    EXPECT_TRUE(program == nullptr || !program->IsSupported());
    if (Vulkan())
    {
        // The SPIR-V compiler's report: the stage named, the source with numbered lines.
        EXPECT_TRUE(log.Contains("fragment stage"));
        EXPECT_TRUE(log.Contains("void main() { color = undeclaredValue; }"));
        if (program)
            m_Device->DestroyGpuProgram(program);
        return;
    }
    const std::vector<std::string> lines = console.Lines();
    // Returns the index of the first line at or after `from` that holds the text, or the number of
    // lines when there is none. A miss carries through: a search that starts at the end finds
    // nothing and returns the end again. That allows a chain of searches with one check at the
    // last link.
    auto find = [&](const char* text, size_t from) {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return i;
        return lines.size();
    };
    const size_t head = find("Shader compilation failed", 0);
    const size_t source = find("undeclaredValue", head);
    const size_t failed = find("failed compiling:", source);
    // One comparison covers all three searches and their order. Had the heading or the source line
    // not been found, `failed` would be lines.size() too. So the heading comes first, then the
    // source with the undeclared name, then the failure line. The assertion also stops the test
    // before the next search relies on the index.
    ASSERT_LT(failed, lines.size());
    EXPECT_LT(find("fragment shader", failed), lines.size());
    EXPECT_TRUE(log.Contains("GLSL compilation failed"));
    if (program)
        m_Device->DestroyGpuProgram(program);
}

TEST_P(DeviceImageTest, TexturedQuadThroughTheBlitProgram)
{
    SKIP_ON_VULKAN("the blit program is the GL layer's own");
    GfxDeviceGLES* device = Direct();
    // The blit is called on the GL device itself and not on the common interface, so the threaded
    // client, which has no such call, cannot take part.
    if (!device)
        GTEST_SKIP() << "the blit program is the GL layer's own (no client operation)";
    const uint8_t texels[16] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
    const int texture = GfxDevice::CreateTextureID();
    ASSERT_TRUE(device->UploadTexture2D(texture, kTexDim2D, texels, sizeof(texels), 2, 2, kTexFormatRGBA32, 1, 0, 0));
    device->SetTextureParams(texture, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
    RenderSurfaceBase* target = MakeTarget(2, 2, kRTFormatARGB32);
    ASSERT_TRUE(device->BlitTexture(texture));
    const std::vector<uint8_t> px = ReadRGBA(2, 2);
    // Source and target are both 2 x 2 and the filter is nearest, so each pixel takes exactly one
    // texel and the bytes can be compared as they are. All texels have alpha 255, which makes the
    // result the same whether the blit keeps alpha or writes it opaque.
    EXPECT_EQ(memcmp(px.data(), texels, sizeof(texels)), 0);
    device->DestroyRenderSurface(target);
    device->DeleteTexture(texture);
}

// The blit program's output modes: opaque or the texture's alpha, each with or without the
// colour encoded from linear to sRGB (12.92 x c up to 0.00313, else 1.055 x c^(1/2.4) - 0.055).
// Once built, the program stays as it is whatever a later preparation asks for.
TEST_P(DeviceImageTest, BlitProgramWritesItsOutputModeAndEncodesSRGB)
{
    SKIP_ON_VULKAN("the blit program is the GL layer's own");
    GfxDeviceGLES* device = Direct();
    if (!device)
        GTEST_SKIP() << "the blit program is the GL layer's own (no client operation)";
    const uint8_t texel[4] = {2, 64, 255, 128}; // linear 0.0078, 0.251, 1, alpha 0.5
    const int texture = GfxDevice::CreateTextureID();
    ASSERT_TRUE(device->UploadTexture2D(texture, kTexDim2D, texel, sizeof(texel), 1, 1, kTexFormatRGBA32, 1, 0, 0));
    device->SetTextureParams(texture, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
    RenderSurfaceBase* target = MakeTarget(1, 1, kRTFormatARGB32);
    // The expected value is worked out on the CPU with the same curve. For 64: c = 0.251, above
    // the limit, gives 0.538, which is 137 of 255. For 2: c = 0.0078 also takes the power branch
    // and gives 22. The ends 0 and 1 map to themselves, which is why the table below writes 255
    // without calling this.
    auto encode = [](int v) {
        const double c = v / 255.0;
        return (int)std::lround(255.0 * (c < 0.00313 ? c * 12.92 : std::pow(c, 0.41666) * 1.055 - 0.055));
    };
    const struct { int mode; bool sRGB; int expected[4]; } cases[] = {
        {GfxDeviceGLES::kBlitOpaque, false, {2, 64, 255, 255}},
        {GfxDeviceGLES::kBlitKeepAlpha, false, {2, 64, 255, 128}},
        {GfxDeviceGLES::kBlitOpaque, true, {encode(2), encode(64), 255, 255}},
        {GfxDeviceGLES::kBlitKeepAlpha, true, {encode(2), encode(64), 255, 128}},
    };
    for (const auto& c : cases)
    {
        // Each row needs a fresh program. Without the release, PrepareBlitProgram would succeed
        // but keep the program of the first row, and the rows after it would be compared with the
        // wrong mode.
        device->ReleaseBlitProgram();
        ASSERT_TRUE(device->PrepareBlitProgram(c.mode, c.sRGB));
        ASSERT_TRUE(device->BlitTexture(texture));
        const std::vector<uint8_t> px = ReadRGBA(1, 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(px[i], c.expected[i], 1) << "mode " << c.mode << " sRGB " << c.sRGB << " channel " << i;
    }
    // The last program (alpha kept, sRGB) stays.
    ASSERT_TRUE(device->PrepareBlitProgram(GfxDeviceGLES::kBlitOpaque, false));
    ASSERT_TRUE(device->BlitTexture(texture));
    // Alpha tells which program ran: 128 means the alpha-keeping one built last in the loop, while
    // the opaque mode just asked for would have written 255.
    EXPECT_NEAR(ReadRGBA(1, 1)[3], 128, 1);

    // A region of the texture to a viewport, the scissor rectangle kept.
    const uint8_t quads[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const int four = GfxDevice::CreateTextureID();
    ASSERT_TRUE(device->UploadTexture2D(four, kTexDim2D, quads, sizeof(quads), 2, 2, kTexFormatRGBA32, 1, 0, 0));
    device->SetTextureParams(four, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
    // Lets go of the sRGB program kept above, so the region blit starts from a newly built one.
    device->ReleaseBlitProgram();
    RenderSurfaceBase* wide = MakeTarget(2, 2, kRTFormatARGB32);
    // The rectangle covers a single pixel, yet the loop below expects white in all four. The
    // region blit therefore has to draw without being cut by the scissor.
    device->SetScissorRect(RectInt{0, 0, 1, 1});
    ASSERT_TRUE(device->BlitTextureRegion(four, 2, 2, 1, 1, 1, 1, RectInt{0, 0, 2, 2})); // the top-right texel everywhere
    const std::vector<uint8_t> region = ReadRGBA(2, 2);
    // White is compared in the colour channels alone; alpha depends on the output mode, which is
    // not the subject here.
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ((std::vector<int>{region[p * 4], region[p * 4 + 1], region[p * 4 + 2]}), (std::vector<int>{255, 255, 255})) << p;
    device->DisableScissor();
    device->DestroyRenderSurface(wide);
    device->DestroyRenderSurface(target);
    device->DeleteTexture(texture);
    device->DeleteTexture(four);
}

TEST_P(DeviceImageTest, AComputeKernelRunsOnItsReflectedConstantBuffersAndResources)
{
    if (!GetGraphicsCaps().hasComputeShaders)
        GTEST_SKIP() << "the context has no compute shaders";
    const char* source =
        "#version 310 es\n"
        "layout(local_size_x = 4) in;\n"
        "layout(std140, binding = 1) uniform Params { vec4 offset; };\n"
        "layout(std430, binding = 2) readonly buffer Input { float inputs[]; };\n"
        "layout(std430, binding = 3) buffer Output { float outputs[]; };\n"
        "uniform sampler2D lookup;\n"
        "uniform float loose;\n"
        "void main() { uint i = gl_GlobalInvocationID.x;\n"
        "  outputs[i] = inputs[i] + offset.x + texelFetch(lookup, ivec2(0, 0), 0).r * loose; }\n"; // the texture reads 0
    // The source goes in as text, and all binding numbers used further down come from what
    // ResolveComputeProgramResources reports, not from the numbers written in the shader. Changing
    // a binding in the source should need no change in the calls.
    ComputeProgramHandle* program = m_Device->CreateComputeProgram(source);
    ASSERT_NE(program, nullptr);
    ComputeKernelResources kernel;
    std::vector<ComputeShaderConstantBuffer> constantBuffers;
    std::vector<ComputeShaderUniform> uniforms;
    // First resolve, with the update flag off: the three empty containers are filled from the
    // program. The block goes to the constant buffers, the uniform outside a block to `uniforms`,
    // and the sampler to the kernel's textures.
    m_Device->ResolveComputeProgramResources(program, kernel, constantBuffers, uniforms, false);
    ASSERT_EQ(kernel.constantBuffers.size(), 1u);
    EXPECT_EQ(kernel.constantBuffers[0].nameID, GetShaderPropertyID("Params"));
    ASSERT_EQ(constantBuffers.size(), 1u);
    // The block holds one vec4, so 16 bytes under std140.
    EXPECT_EQ(constantBuffers[0].size, 16);
    EXPECT_EQ(constantBuffers[0].paramNames.size(), 1u) << "the block's member";
    // Both storage buffers are listed here, the writable Output next to the readonly Input. That
    // is why the output binding is later taken from this same list.
    ASSERT_EQ(kernel.inBuffers.size(), 2u);
    ASSERT_EQ(kernel.textures.size(), 1u);
    EXPECT_EQ(kernel.textureSamplers, (std::vector<uint32_t>{4, 0}));
    ASSERT_EQ(uniforms.size(), 1u);
    EXPECT_EQ(uniforms[0].nameID, GetShaderPropertyID("loose"));
    // With the update flag the kernel keeps its entries; one the program does not declare goes.
    ComputeKernelBinding stale;
    stale.nameID = GetShaderPropertyID("gone");
    kernel.textures.push_back(stale);
    // The sampler list holds two numbers per texture, so a stale texture entry needs its pair here
    // to keep the two lists in step. After the update both have to be gone: one texture and two
    // numbers remain.
    kernel.textureSamplers.insert(kernel.textureSamplers.end(), {4, 9});
    // Cleared by hand, while the kernel and the constant buffers are passed on with their
    // contents, so that the update has existing entries to match by name.
    uniforms.clear();
    m_Device->ResolveComputeProgramResources(program, kernel, constantBuffers, uniforms, true);
    EXPECT_EQ(kernel.textures.size(), 1u);
    EXPECT_EQ(kernel.textureSamplers.size(), 2u);
    EXPECT_EQ(kernel.inBuffers.size(), 2u);
    EXPECT_EQ(constantBuffers.size(), 1u) << "found by name, not added again";

    // Constant buffer, input and output bound from the reflection, then a dispatch.
    ComputeConstantBuffer* cb = nullptr;
    const uint32_t size = 16;
    m_Device->CreateComputeConstantBuffers(1, &size, &cb);
    ASSERT_NE(cb, nullptr);
    const float offset[4] = {10, 0, 0, 0};
    const uint32_t offsets[1] = {0};
    const int32_t bindings[1] = {kernel.constantBuffers[0].binding};
    // Uploads the 16 bytes and ties the buffer to the reflected binding in one call. Only offset.x
    // is used by the shader, so the other three floats do not influence the result.
    m_Device->UpdateComputeConstantBuffers(1, &cb, 1, reinterpret_cast<const uint8_t*>(offset), &size, offsets, bindings);
    const int in = GfxDevice::CreateComputeBufferID(), out = GfxDevice::CreateComputeBufferID();
    m_Device->CreateComputeBuffer(in, 8, 4, 0);
    m_Device->CreateComputeBuffer(out, 8, 4, 0);
    const float inputs[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    m_Device->SetComputeBufferData(in, inputs, sizeof(inputs));
    const ComputeKernelBinding* input = &kernel.inBuffers[0];
    const ComputeKernelBinding* output = &kernel.inBuffers[1];
    // The order in which the reflection lists the two buffers is not relied on. If the first is
    // not Input the pointers are swapped, so reads and writes are bound the right way round in
    // either case.
    if (input->nameID != GetShaderPropertyID("Input"))
        std::swap(input, output);
    const ComputeBufferBinding reads[1] = {{(uint32_t)in, input->binding, -1, -1}};
    // The fields in order: texture ID, buffer ID, binding, then, as the last two, the binding and
    // offset of an atomic counter. Texture 0 means that a buffer is the target, and -1 means that
    // no counter goes with it.
    const ComputeWriteBinding writes[1] = {{0, (uint32_t)out, output->binding, 0, -1, -1}};
    m_Device->UpdateComputeResources(0, nullptr, nullptr, 1, reads, 1, writes);
    // Two groups of 4 invocations cover the 8 elements. Element 3 becomes 3 + 10 + 0 = 13; the
    // last term is zero whatever `loose` holds, because the texture reads zero.
    m_Device->DispatchComputeProgram(program, 2, 1, 1);
    float result[8] = {};
    m_Device->GetComputeBufferData(out, result, sizeof(result));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(result[i], inputs[i] + 10.0f) << i;

    m_Device->DestroyComputeConstantBuffers(1, &cb);
    // The call takes the array of pointers and sets the destroyed entries to null.
    EXPECT_EQ(cb, nullptr);
    m_Device->DestroyComputeBuffer(in);
    m_Device->DestroyComputeBuffer(out);
    m_Device->DestroyComputeProgram(program);
}

TEST_P(DeviceImageTest, ComputeDispatchWritesTheBuffer)
{
    if (!GetGraphicsCaps().hasComputeShaders)
        GTEST_SKIP() << "the context has no compute shaders";
    ComputeProgramHandle* program = m_Device->CreateComputeProgram(kDoubleCompute);
    ASSERT_NE(program, nullptr);
    const int buffer = GfxDevice::CreateComputeBufferID();
    m_Device->CreateComputeBuffer(buffer, 64, 4, 0);
    int32_t values[64];
    for (int i = 0; i < 64; ++i)
        values[i] = i;
    m_Device->SetComputeBufferData(buffer, values, sizeof(values));
    const float scale = 3.0f;
    // The value is given as raw bytes with its size. The shader turns the float 3.0 into an
    // integer, so each result is 2i + 3: element 5 reads 13.
    m_Device->SetComputeUniform(program, "scale", 4, &scale);
    // Index 0 is the storage buffer binding declared in the kernel. The target is bound before the
    // dispatch and cleared after it, so later work does not find the buffer still attached.
    m_Device->SetRandomWriteTargetBuffer(0, buffer);
    // 8 groups of 8 invocations, one for each of the 64 elements. More groups would index past the
    // end of the buffer.
    m_Device->DispatchComputeProgram(program, 8, 1, 1);
    m_Device->ClearRandomWriteTargets();
    int32_t out[64] = {};
    m_Device->GetComputeBufferData(buffer, out, sizeof(out));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(out[i], i * 2 + 3) << i;
    // Reading more than the buffer holds is refused.
    {
        LogCapture log;
        int32_t big[65];
        // A marker in the one element that lies past the buffer's 256 bytes. The request is for
        // 260 bytes and must be turned down, so the marker has to survive.
        big[64] = 12345;
        m_Device->GetComputeBufferData(buffer, big, sizeof(big));
        // On the threaded device a message may be logged on the render thread, so the worker has
        // to catch up before the log is searched. The other tests that expect an error wait for
        // the same reason.
        if (m_Client)
            m_Client->WaitForWorker();
        EXPECT_TRUE(log.Contains("GetComputeBufferData"));
        EXPECT_EQ(big[64], 12345);
    }
    m_Device->DestroyComputeBuffer(buffer);
    m_Device->DestroyComputeProgram(program);
    // DestroyComputeProgram takes the handle by reference and sets it to null, so the variable
    // cannot be used by mistake afterwards.
    EXPECT_EQ(program, nullptr);
}

TEST_P(DeviceImageTest, AComputeKernelWritesAnImageAndABufferThatReadBack)
{
    if (!GetGraphicsCaps().hasComputeShaders)
        GTEST_SKIP() << "the context has no compute shaders";
    // Each invocation stores its coordinates as a colour and counts its row in the buffer.
    const char* source =
        "#version 310 es\n"
        "layout(local_size_x = 4, local_size_y = 4) in;\n"
        "layout(rgba8, binding = 2) writeonly uniform highp image2D _Out;\n"
        "layout(std430, binding = 1) buffer Rows { uint rows[]; };\n"
        "void main() { ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
        "  imageStore(_Out, p, vec4(float(p.x) / 7.0, float(p.y) / 7.0, 0.5, 1.0));\n"
        "  atomicAdd(rows[p.y], 1u); }\n";
    ComputeProgramHandle* program = m_Device->CreateComputeProgram(source);
    ASSERT_NE(program, nullptr);
    ComputeKernelResources kernel;
    std::vector<ComputeShaderConstantBuffer> constantBuffers;
    std::vector<ComputeShaderUniform> uniforms;
    m_Device->ResolveComputeProgramResources(program, kernel, constantBuffers, uniforms, false);
    ASSERT_EQ(kernel.outputs.size(), 1u);
    EXPECT_EQ(kernel.outputs[0].nameID, GetShaderPropertyID("_Out"));
    // The unit and the buffer binding are compared with the numbers in the source, then taken from
    // the reflection when the write targets are set up below.
    EXPECT_EQ(kernel.outputs[0].binding, 2);
    ASSERT_EQ(kernel.inBuffers.size(), 1u);
    EXPECT_EQ(kernel.inBuffers[0].binding, 1);

    RenderSurfaceBase* target = MakeTarget(8, 8, kRTFormatARGB32);
    ASSERT_NE(target, nullptr);
    // Red is a colour the kernel stores nowhere: it writes blue 0.5 to each pixel. A pixel that
    // the dispatch missed would still show blue 0 and fail the check.
    const float red[4] = {1, 0, 0, 1};
    m_Device->Clear(kGfxClearColor, red, 1.0f, 0);
    const int rows = GfxDevice::CreateComputeBufferID();
    m_Device->CreateComputeBuffer(rows, 8, 4, 0);
    // An image is a write target with a negative binding: the unit with the top bit set.
    const ComputeWriteBinding writes[2] = {
        {(uint32_t)target->textureID, 0, (int32_t)(0x80000000u | (uint32_t)kernel.outputs[0].binding), 0, -1, -1},
        {0, (uint32_t)rows, kernel.inBuffers[0].binding, 0, -1, -1}};
    // One call binds both targets. In the first entry the texture ID is set and the buffer ID is
    // 0, in the second it is the other way round. For unit 2 the binding becomes 0x80000002, which
    // is negative as a signed 32-bit number; that sign tells an image from a buffer.
    m_Device->UpdateComputeResources(0, nullptr, nullptr, 0, nullptr, 2, writes);
    // 2 x 2 groups of 4 x 4 invocations give one per pixel of the 8 x 8 target, so each row is
    // counted 8 times. The counting starts from zero because new compute buffers are zeroed.
    m_Device->DispatchComputeProgram(program, 2, 2, 1);

    uint32_t counts[8] = {};
    m_Device->GetComputeBufferData(rows, counts, sizeof(counts));
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(counts[y], 8u) << "row " << y;
    // Reading the target back waits for the image writes (a framebuffer barrier).
    const std::vector<uint8_t> pixels = ReadRGBA(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const uint8_t* p = &pixels[((size_t)y * 8 + x) * 4];
            // The expectation is an integer division that cuts off, while the image store rounds:
            // for x = 4 this gives 1020 / 7 = 145, but the stored value is 146. The tolerance of
            // one covers that gap.
            EXPECT_NEAR(p[0], x * 255 / 7, 1) << x << "," << y;
            EXPECT_NEAR(p[1], y * 255 / 7, 1) << x << "," << y;
            EXPECT_NEAR(p[2], 128, 1) << x << "," << y;
            EXPECT_EQ(p[3], 255) << x << "," << y;
        }
    // The surface is taken off the device before it is destroyed, so the device does not go on
    // with a render target that no longer exists.
    m_Device->SetRenderTargets(RenderTargetSetup());
    m_Device->DestroyRenderSurface(target);
    m_Device->DestroyComputeBuffer(rows);
    m_Device->DestroyComputeProgram(program);
}

// An image-unit write target must be a render texture whose format the context can store
// through an image unit; anything else is reported and stays unbound.
TEST_P(DeviceImageTest, OnlyRenderTexturesOfRandomWriteFormatsBindAsImageUnits)
{
    SKIP_ON_VULKAN("image units are the GL layer's");
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    if (!caps.hasComputeShaders)
        GTEST_SKIP() << "the context has no compute shaders";
    // Looks for a format that the context can render to but not store through an image unit. Which
    // one that is, if there is one at all, depends on the driver, so the value stays -1 until a
    // candidate passes both tests.
    int otherFormat = -1;
    for (int f : {kRTFormatRGB565, kRTFormatARGB4444, kRTFormatARGB1555, kRTFormatR8})
        if (caps.supportsRenderTextureFormat[f] && !caps.supportsRandomWriteFormat[f])
        {
            otherFormat = f;
            break;
        }
    const int plain = GfxDevice::CreateTextureID();
    const uint8_t texel[4] = {1, 2, 3, 4};
    ASSERT_TRUE(m_Device->UploadTexture2D(plain, kTexDim2D, texel, sizeof(texel), 1, 1, kTexFormatRGBA32, 1, 0, 0));
    RenderSurfaceBase* other = otherFormat >= 0 ? MakeTarget(2, 2, otherFormat) : nullptr;
    // Made after the other surface so that it is the current target in the loop, where
    // CaptureScreenshot needs one it can read as four bytes per pixel.
    RenderSurfaceBase* storable = MakeTarget(2, 2, kRTFormatARGB32);
    struct Case { const char* name; int textureID; bool reported; };
    const Case cases[] = {
        {"a render texture of a storable format", storable->textureID, false},
        {"a texture that is no render texture", plain, true},
        {"a render texture of another format", other ? other->textureID : 0, true},
    };
    for (const Case& c : cases)
    {
        // Zero stands for the surface that could not be made because no suitable format was found;
        // that row is left out and the other two still run.
        if (c.textureID == 0)
            continue;
        LogCapture log;
        // The sign bit marks an image binding and the low bits give unit 2. No dispatch follows,
        // since the check takes place when the target is bound.
        const ComputeWriteBinding write{(uint32_t)c.textureID, 0, (int32_t)(0x80000000u | 2u), 0, -1, -1};
        m_Device->UpdateComputeResources(0, nullptr, nullptr, 0, nullptr, 1, &write);
        uint8_t px[4];
        m_Device->CaptureScreenshot(0, 0, 1, 1, px, sizeof(px)); // threaded: the binding ran before this answers
        EXPECT_EQ(log.Contains("Bad render texture format for random writes: Not supported as GL image unit format."), c.reported) << c.name;
        // Bound again (every dispatch binds its targets), a refused texture is not reported again.
        LogCapture again;
        // The same binding a second time, with a capture of its own, so that the message found
        // above cannot be mistaken for a repeated one.
        m_Device->UpdateComputeResources(0, nullptr, nullptr, 0, nullptr, 1, &write);
        m_Device->CaptureScreenshot(0, 0, 1, 1, px, sizeof(px));
        EXPECT_FALSE(again.Contains("Bad render texture format for random writes")) << c.name;
    }
    m_Device->SetRenderTargets(RenderTargetSetup());
    m_Device->DestroyRenderSurface(storable);
    if (other)
        m_Device->DestroyRenderSurface(other);
    m_Device->DeleteTexture(plain);
}

// A program that fails to build names its shader in the console note, or "<unknown>".
TEST_P(DeviceImageTest, AFailedProgramNamesItsShader)
{
    SKIP_ON_VULKAN("the note is the GL programs'");
    const char* kBroken = "#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
                          "#ifdef FRAGMENT\nvoid main() { this is not GLSL; }\n#endif\n";
    // Static because the hook below is a plain function pointer: a lambda converts to one only if
    // it captures nothing, and such a lambda can still reach static variables. The contents
    // outlive a single run of the test, hence the clear at the start of each row.
    static std::vector<std::string> console;
    struct Case { const char* shader; const char* note; };
    const Case cases[] = {
        {"Custom/Broken", "Note: Creation of internal variant of shader 'Custom/Broken' failed.\n"},
        {"", "Note: Creation of internal variant of shader '<unknown>' failed.\n"},
    };
    for (const Case& c : cases)
    {
        console.clear();
        LogCapture log; // the compile error itself
        // Keeps the lines with the note and drops the rest of the compiler's report, so the
        // comparison below can ask for exactly one entry. The buffer is of fixed size; vsnprintf
        // cuts longer lines instead of running over.
        SetConsoleHook([](int, const char* format, va_list args) {
            char buffer[256];
            vsnprintf(buffer, sizeof(buffer), format, args);
            if (strstr(buffer, "Note: Creation") != nullptr)
                console.emplace_back(buffer);
            return 0;
        });
        SharedParams params;
        // The name has to be on the parameters before the program is created, because the note is
        // printed while CreateGpuProgram runs.
        params->SetShaderName(c.shader);
        GpuProgram* program = m_Device->CreateGpuProgram(4, kBroken, strlen(kBroken), params.get());
        // On this device a failed build still returns an object, which reports that it is not
        // supported and has to be destroyed like any other.
        ASSERT_NE(program, nullptr);
        EXPECT_FALSE(program->IsSupported());
        EXPECT_EQ(console, std::vector<std::string>{c.note}) << c.shader;
        m_Device->DestroyGpuProgram(program);
        SetConsoleHook(nullptr);
    }
}

TEST_P(DeviceImageTest, ComputeBuffersStartZeroedAndGrowForLargerData)
{
    if (!GetGraphicsCaps().hasComputeShaders)
        GTEST_SKIP() << "the context has no compute shaders";
    const int id = GfxDevice::CreateComputeBufferID();
    m_Device->CreateComputeBuffer(id, 16, 4, 0);
    uint32_t fresh[16];
    // Filled with a pattern first, so zeros in the array can only have come from the buffer. An
    // array that started at zero would pass even if nothing had been read.
    memset(fresh, 0xAB, sizeof(fresh));
    m_Device->GetComputeBufferData(id, fresh, sizeof(fresh));
    for (uint32_t v : fresh)
        ASSERT_EQ(v, 0u);
    // 128 bytes into a 64-byte buffer: the buffer is replaced by one that holds them.
    uint32_t data[32];
    for (int i = 0; i < 32; ++i)
        data[i] = (uint32_t)i * 3 + 1;
    // The caller does nothing special for growth: the ID stays the same and later calls have to
    // find the larger buffer behind it. The values 3i + 1 are all nonzero, so a read past the old
    // 64 bytes that returned zeros would be noticed.
    m_Device->SetComputeBufferData(id, data, sizeof(data));
    uint32_t back[32] = {};
    m_Device->GetComputeBufferData(id, back, sizeof(back));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(back[i], data[i]) << i;
    // The grown buffer is what a dispatch sees.
    ComputeProgramHandle* program = m_Device->CreateComputeProgram(kDoubleCompute);
    ASSERT_NE(program, nullptr);
    // With scale 0 the kernel only doubles, so element 2 goes from 7 to 14. The uniform is still
    // set, to make the expected value independent of what a new program starts with.
    const float scale = 0.0f;
    m_Device->SetComputeUniform(program, "scale", 4, &scale);
    m_Device->SetRandomWriteTargetBuffer(0, id);
    // 4 groups of 8 reach all 32 elements. If the dispatch were still bound to the old 16-element
    // buffer, the second half would not come back doubled.
    m_Device->DispatchComputeProgram(program, 4, 1, 1);
    m_Device->ClearRandomWriteTargets();
    m_Device->GetComputeBufferData(id, back, sizeof(back));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(back[i], data[i] * 2) << i;
    m_Device->DestroyComputeBuffer(id);
    m_Device->DestroyComputeProgram(program);
}

TEST_P(DeviceImageTest, AppendCountsAreCopiedFromTheBuffersCounterAndBadKernelsAreReported)
{
    if (!GetGraphicsCaps().hasComputeShaders)
        GTEST_SKIP() << "the context has no compute shaders";
    // Every odd invocation appends itself: 12 of 24.
    const char* append =
        "#version 310 es\n"
        "layout(local_size_x = 8) in;\n"
        "layout(binding = 0, offset = 0) uniform atomic_uint count;\n"
        "layout(std430, binding = 0) buffer Data { uint values[]; };\n"
        "void main() { uint i = gl_GlobalInvocationID.x; if ((i & 1u) == 1u) values[atomicCounterIncrement(count)] = i; }\n";
    // A kernel that compiles but does not link (no work-group size).
    {
        LogCapture log;
        // The rule comes from GLSL: a compute program needs a work-group size in one of its
        // shaders, and a program without one fails at link time. The result must be null and not a
        // handle that fails later at dispatch.
        EXPECT_EQ(m_Device->CreateComputeProgram("#version 310 es\nvoid main() {}\n"), nullptr);
        if (m_Client)
            m_Client->WaitForWorker();
        EXPECT_TRUE(log.Contains("ERROR: Unable to link compute shader!"));
    }
    ComputeProgramHandle* program = m_Device->CreateComputeProgram(append);
    ASSERT_NE(program, nullptr);
    const int list = GfxDevice::CreateComputeBufferID();
    const int args = GfxDevice::CreateComputeBufferID();
    m_Device->CreateComputeBuffer(list, 24, 4, 0);
    m_Device->CreateComputeBuffer(args, 4, 4, 0x100);
    // Four words of 7 show exactly which word a count is copied to, and that the copies which
    // should do nothing left the buffer as it was.
    const uint32_t marker[4] = {7, 7, 7, 7};
    m_Device->SetComputeBufferData(args, marker, sizeof(marker));

    // No counter yet: nothing is copied.
    m_Device->CopyComputeBufferCount(list, args, 4);
    // The last two fields tie the atomic counter at binding 0, offset 0 to this buffer. That tie
    // is what CopyComputeBufferCount looks up, and it is made when the target is bound, which is
    // why the copy before this point has nothing to copy.
    ComputeWriteBinding write{0, (uint32_t)list, 0, 0, 0, 0};
    m_Device->UpdateComputeResources(0, nullptr, nullptr, 0, nullptr, 1, &write);
    m_Device->DispatchComputeProgram(program, 3, 1, 1);
    // The destination offset is in bytes, so 4 addresses the second word. The 3 groups of 8 give
    // 24 invocations, of which 12 are odd.
    m_Device->CopyComputeBufferCount(list, args, 4);
    {
        LogCapture log;
        // A count takes 4 bytes, and 14 + 4 = 18 runs past the 16 bytes of the argument buffer,
        // although the offset itself lies inside.
        m_Device->CopyComputeBufferCount(list, args, 14); // past the end
        if (m_Client)
            m_Client->WaitForWorker();
        EXPECT_TRUE(log.Contains("CopyComputeBufferCount"));
    }
    uint32_t out[4] = {};
    m_Device->GetComputeBufferData(args, out, sizeof(out));
    // The 12 stands where the good copy put it, and the three markers around it show that neither
    // the early copy nor the refused one wrote anything.
    EXPECT_EQ((std::vector<uint32_t>{out[0], out[1], out[2], out[3]}), (std::vector<uint32_t>{7, 12, 7, 7}));

    m_Device->DestroyComputeBuffer(list);
    m_Device->DestroyComputeBuffer(args);
    m_Device->DestroyComputeProgram(program);
}

TEST_P(DeviceImageTest, CountersKeepCountingAcrossDispatchesAndDecrementsReturnTheValueAfter)
{
    if (!GetGraphicsCaps().hasComputeShaders)
        GTEST_SKIP() << "the context has no compute shaders";
    // Two counters of one binding: every invocation counts up one and down the other, keeping
    // what the decrement returned; a second kernel reads both.
    const char* count =
        "#version 310 es\nlayout(local_size_x = 4) in;\n"
        "layout(binding = 1, offset = 8) uniform atomic_uint up;\n"
        "layout(binding = 1) uniform atomic_uint down; // the next offset: 12\n"
        "layout(std430, binding = 0) buffer Data { uint values[]; };\n"
        "void main() { atomicCounterIncrement(up); values[gl_GlobalInvocationID.x] = atomicCounterDecrement(down); }\n";
    const char* read =
        "#version 310 es\nlayout(local_size_x = 1) in;\n"
        "layout(binding = 1, offset = 8) uniform atomic_uint up;\nlayout(binding = 1, offset = 12) uniform atomic_uint down;\n"
        "layout(std430, binding = 0) buffer Data { uint values[]; };\n"
        "void main() { values[0] = atomicCounter(up); values[1] = atomicCounter(down); }\n";
    ComputeProgramHandle* counting = m_Device->CreateComputeProgram(count);
    ComputeProgramHandle* reading = m_Device->CreateComputeProgram(read);
    ASSERT_NE(counting, nullptr);
    ASSERT_NE(reading, nullptr);
    const int values = GfxDevice::CreateComputeBufferID();
    const int copies = GfxDevice::CreateComputeBufferID();
    m_Device->CreateComputeBuffer(values, 8, 4, 0);
    m_Device->CreateComputeBuffer(copies, 2, 4, 0);
    // The buffer is tied to the counter at binding 1, offset 12, which is the shader's `down`. The
    // other counter at offset 8 belongs to the same binding but to no buffer, and still has to
    // keep its value between dispatches.
    ComputeWriteBinding write{0, (uint32_t)values, 0, 0, 1, 12};
    m_Device->UpdateComputeResources(0, nullptr, nullptr, 0, nullptr, 1, &write);
    m_Device->DispatchComputeProgram(counting, 1, 1, 1);
    // Binding the same target again must not reset the counts. After the first dispatch of 4
    // invocations the counters stand at 4 and -4, and the second goes on from there to 8 and -8.
    m_Device->UpdateComputeResources(0, nullptr, nullptr, 0, nullptr, 1, &write);
    m_Device->DispatchComputeProgram(counting, 1, 1, 1);
    m_Device->CopyComputeBufferCount(values, copies, 4);
    uint32_t after[8] = {};
    m_Device->GetComputeBufferData(values, after, sizeof(after));
    // The second dispatch went on from the first's counts; each decrement returned the count
    // after it (4 below zero down to 8 below, in some order).
    std::vector<uint32_t> returned(after, after + 4);
    std::sort(returned.begin(), returned.end());
    // As unsigned numbers, -8 to -5. The second dispatch overwrites the four slots of the first,
    // so only its values are left. GLSL's decrement returns the value after the operation, unlike
    // the increment; a translation that returned the value before would give -7 to -4.
    EXPECT_EQ(returned, (std::vector<uint32_t>{0xFFFFFFF8u, 0xFFFFFFF9u, 0xFFFFFFFAu, 0xFFFFFFFBu}));
    // Slot 4 lies past the 4 invocations and shows that none of them wrote outside its own
    // element.
    EXPECT_EQ(after[4], 0u);
    m_Device->UpdateComputeResources(0, nullptr, nullptr, 0, nullptr, 1, &write);
    // A different program reads the counters, so the counts have to live in the device's counter
    // storage and not in the program that changed them.
    m_Device->DispatchComputeProgram(reading, 1, 1, 1);
    uint32_t both[2] = {}, copied[2] = {};
    m_Device->GetComputeBufferData(values, both, sizeof(both));
    m_Device->GetComputeBufferData(copies, copied, sizeof(copied));
    EXPECT_EQ(both[0], 8u);
    EXPECT_EQ(both[1], 0xFFFFFFF8u);
    // The copy was made after the second dispatch with byte offset 4, so the count is in the
    // second word. A copy of the other counter would have put 8 there.
    EXPECT_EQ(copied[1], 0xFFFFFFF8u) << "the buffer's count is the counter it was bound with";
    m_Device->DestroyComputeBuffer(values);
    m_Device->DestroyComputeBuffer(copies);
    m_Device->DestroyComputeProgram(counting);
    m_Device->DestroyComputeProgram(reading);
}

TEST_P(DeviceImageTest, ComputeUniformsAreSetByTheirShapeAndCheckedForSize)
{
    if (!GetGraphicsCaps().hasComputeShaders)
        GTEST_SKIP() << "the context has no compute shaders";
    const char* source =
        "#version 310 es\nlayout(local_size_x = 1) in;\n"
        "layout(std430, binding = 0) buffer Data { float values[8]; };\n"
        "uniform vec3 _V;\nuniform int _I[2];\nuniform mat2x3 _M;\n"
        "void main() { values[0] = _V.x; values[1] = _V.y; values[2] = _V.z; values[3] = float(_I[0]);\n"
        "  values[4] = float(_I[1]); values[5] = _M[1][2]; values[6] = _M[0][0]; }\n";
    ComputeProgramHandle* program = m_Device->CreateComputeProgram(source);
    ASSERT_NE(program, nullptr);
    const int buffer = GfxDevice::CreateComputeBufferID();
    m_Device->CreateComputeBuffer(buffer, 8, 4, 0);
    const float v3[3] = {1, 2, 3}, v4[4] = {4, 5, 6, 7}, v2[2] = {8, 9};
    const int32_t ints[2] = {7, -8};
    // Columns follow one another without padding: three rows each, 24 bytes in all. _M[1][2] is
    // therefore float 1 x 3 + 2 = 5 of the array, the 11, and _M[0][0] is float 0, the 10.
    const float m23[6] = {10, 0, 0, 0, 0, 11}; // column 0 row 0, column 1 row 2
    struct Case { const char* name; const char* uniform; int bytes; const void* data; const char* message; float expected[7]; };
    // The rows build on one another, because a uniform keeps its value on the program between
    // dispatches. The row with four floats sets the first three and drops the fourth; the row with
    // two floats is refused, so 4, 5, 6 stay and are expected in all later rows. Reordering the
    // rows means working out the expectations again.
    const Case cases[] = {
        {"vec3", "_V", 12, v3, nullptr, {1, 2, 3, 0, 0, 0, 0}},
        {"vec3 given four", "_V", 16, v4, "The excess data is being discarded.", {4, 5, 6, 0, 0, 0, 0}},
        {"vec3 given two", "_V", 8, v2, "Could not set uniform.", {4, 5, 6, 0, 0, 0, 0}},
        {"int array", "_I", 8, ints, nullptr, {4, 5, 6, 7, -8, 0, 0}},
        {"2x3 matrix", "_M", 24, m23, nullptr, {4, 5, 6, 7, -8, 11, 10}},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        // Set ahead of the dispatch that reads it; the log capture above is already in place, as a
        // size mismatch is reported through it.
        m_Device->SetComputeUniform(program, c.uniform, c.bytes, c.data);
        m_Device->SetRandomWriteTargetBuffer(0, buffer);
        m_Device->DispatchComputeProgram(program, 1, 1, 1);
        m_Device->ClearRandomWriteTargets();
        float out[8] = {};
        m_Device->GetComputeBufferData(buffer, out, sizeof(out));
        // The shader writes seven of the eight elements, so the last one is not compared.
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(out[k], c.expected[k]) << c.name << ", value " << k;
        if (c.message)
            EXPECT_TRUE(log.Contains(c.message)) << c.name;
        else
            EXPECT_FALSE(log.Contains("ComputeShader")) << c.name;
    }
    m_Device->DestroyComputeBuffer(buffer);
    m_Device->DestroyComputeProgram(program);
}

TEST_P(DeviceImageTest, ComputeUniformsInABlockReachTheDispatch)
{
    if (!GetGraphicsCaps().hasComputeShaders)
        GTEST_SKIP() << "the context has no compute shaders";
    const char* source =
        "#version 310 es\nlayout(local_size_x = 1) in;\n"
        "layout(std430, binding = 0) buffer Data { float values[8]; };\n"
        "layout(std140) uniform Params { float _Scale; vec3 _Offset; float _List[2]; mat2 _Turn; };\n"
        "void main() { values[0] = _Scale; values[1] = _Offset.y; values[2] = _Offset.z; values[3] = _List[1];\n"
        "  values[4] = _Turn[1][0]; values[5] = _Turn[0][1]; }\n";
    ComputeProgramHandle* program = m_Device->CreateComputeProgram(source);
    ASSERT_NE(program, nullptr);
    const int buffer = GfxDevice::CreateComputeBufferID();
    m_Device->CreateComputeBuffer(buffer, 8, 4, 0);
    // The arrays are packed tightly by the caller, but std140 spreads them out: _Scale lies at
    // byte 0, _Offset at 16, the elements of _List at 32 and 48, the columns of _Turn at 64 and
    // 80. The device has to do the spreading. A plain copy of `list` would put the 6 at byte 36,
    // and _List[1] would not read it.
    const float scale = 2, offset[3] = {0, 3, 4}, list[2] = {5, 6}, turn[4] = {0, 7, 8, 0};
    m_Device->SetComputeUniform(program, "_Scale", 4, &scale);
    m_Device->SetComputeUniform(program, "_Offset", 12, offset);
    // An array is addressed by the name of its first element, and 8 bytes set both floats.
    m_Device->SetComputeUniform(program, "_List[0]", 8, list);
    m_Device->SetComputeUniform(program, "_Turn", 16, turn);
    float expected[6] = {2, 3, 4, 6, 8, 7};
    // The first pass draws on all four values; the second shows that after one of them changed,
    // the others are still in the block: only element 0 turns from 2 into 9.
    for (int pass = 0; pass < 2; ++pass)
    {
        m_Device->SetRandomWriteTargetBuffer(0, buffer);
        m_Device->DispatchComputeProgram(program, 1, 1, 1);
        m_Device->ClearRandomWriteTargets();
        float out[8] = {};
        m_Device->GetComputeBufferData(buffer, out, sizeof(out));
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(out[k], expected[k]) << "pass " << pass << ", value " << k;
        // A changed value reaches the next dispatch.
        const float again = 9;
        m_Device->SetComputeUniform(program, "_Scale", 4, &again);
        expected[0] = 9;
    }
    m_Device->DestroyComputeBuffer(buffer);
    m_Device->DestroyComputeProgram(program);
}

TEST_P(DeviceImageTest, EveryClaimedRenderTextureFormatReadsBack)
{
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    int tested = 0;
    for (int format = 0; format < kRTFormatCount; ++format)
    {
        // Depth and shadow-map formats have no colour to read back, and the two default entries
        // are left out as well. What remains is what the context itself claims to support, so the
        // number of formats tested varies with the driver.
        if (!caps.supportsRenderTextureFormat[format] || format == kRTFormatDepth || format == kRTFormatShadowMap ||
            format == kRTFormatDefault || format == kRTFormatDefaultHDR)
            continue;
        SCOPED_TRACE(format);
        // Integer formats cannot be read back as floats, so for them the refusal is the expected
        // result. They are not counted as tested, and the surface is destroyed on this path too,
        // before the loop goes on.
        const bool integer = format == kRTFormatARGBInt || format == kRTFormatRGInt || format == kRTFormatRInt;
        RenderSurfaceBase* target = MakeTarget(4, 4, format);
        ASSERT_FALSE(target->flags & kSurfaceNoStorage);
        float out[4 * 4 * 4];
        ImageReference image;
        image.width = 4;
        image.height = 4;
        image.format = kTexFormatRGBAFloat;
        image.data = reinterpret_cast<uint8_t*>(out);
        image.dataSize = sizeof(out);
        if (integer)
        {
            LogCapture log;
            EXPECT_FALSE(m_Device->ReadbackImage(image, 0, 0, 4, 4, 0, 0));
            m_Device->DestroyRenderSurface(target);
            continue;
        }
        m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
        ASSERT_TRUE(m_Device->ReadbackImage(image, 0, 0, 4, 4, 0, 0));
        // Channels a format stores come back within its precision; absent ones read 0 (alpha 1).
        int channels = 4;
        // The number of leading channels to compare. ARGB1555 and the formats not listed here keep
        // all four.
        if (format == kRTFormatRFloat || format == kRTFormatRHalf || format == kRTFormatR8)
            channels = 1;
        else if (format == kRTFormatRGFloat || format == kRTFormatRGHalf)
            channels = 2;
        else if (format == kRTFormatRGB565)
            channels = 3;
        // One step of the format's coarsest channel. With 4 bits, for example, 0.5 is stored as 7
        // or 8 of 15, that is 0.467 or 0.533, both within 1/15. The small extra amount on the
        // 8-bit step allows for float rounding.
        double tolerance = 1.0 / 255.0 + 1e-3;
        if (format == kRTFormatARGB4444)
            tolerance = 1.0 / 15.0;
        else if (format == kRTFormatRGB565 || format == kRTFormatARGB1555)
            tolerance = 1.0 / 31.0;
        else if (format == kRTFormatA2R10G10B10)
            tolerance = 1.0 / 3.0; // alpha has two bits
        // Looks at pixel 15, the last one, which also shows that the readback filled the image to
        // its end.
        for (int c = 0; c < channels; ++c)
            EXPECT_NEAR(out[15 * 4 + c], color[c], tolerance) << "channel " << c;
        m_Device->DestroyRenderSurface(target);
        ++tested;
    }
    EXPECT_GE(tested, 5);
}

TEST_P(DeviceImageTest, ReadbackIsCheckedAgainstTheImage)
{
    RenderSurfaceBase* target = MakeTarget(4, 4, kRTFormatARGB32);
    const float color[4] = {1, 1, 1, 1};
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    // One byte more than the image needs. That last byte is not part of dataSize and holds a
    // marker, so a write past the image is noticed at the end of the test.
    std::vector<uint8_t> data(3 * 3 * 4 + 1, 0);
    data.back() = 0x5A;
    ImageReference image;
    image.width = 3;
    image.height = 3;
    image.format = kTexFormatRGBA32;
    image.data = data.data();
    image.dataSize = 3 * 3 * 4;
    LogCapture log;
    EXPECT_FALSE(m_Device->ReadbackImage(image, 0, 0, 4, 4, 0, 0));   // larger than the image
    // The 2 x 2 block would fit the image by its size, but placed at (2, 2) it would reach column
    // and row 4 of an image 3 wide and high.
    EXPECT_FALSE(m_Device->ReadbackImage(image, 0, 0, 2, 2, 2, 2));   // destination offset overflows
    image.format = 33;
    EXPECT_FALSE(m_Device->ReadbackImage(image, 0, 0, 1, 1, 0, 0));   // a format with no layout
    image.format = kTexFormatRGBA32;
    EXPECT_TRUE(m_Device->ReadbackImage(image, 1, 1, 2, 2, 1, 1));
    // Pixel (1, 1) of the image, at byte 16, is the first one the 2 x 2 block at offset (1, 1)
    // covers. Pixel (0, 0) lies outside the block and has to stay zero.
    EXPECT_EQ(data[(1 * 3 + 1) * 4], 255);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data.back(), 0x5A);
    m_Device->DestroyRenderSurface(target);
}

// GoogleTest puts suites and parameters together when the tests are registered at start-up, not
// where this line stands, so the TEST_P tests further down run on the same devices as those above.
INSTANTIATE_TEST_SUITE_P(Mesa, DeviceImageTest, ::testing::ValuesIn(kImageTestDevices), DeviceName);

TEST_P(DeviceImageTest, ImmediateModeDrawsThroughTheDynamicVertexBuffer)
{
    const char* source = kColorSource;
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, source, strlen(source), params.get());
    ASSERT_NE(program, nullptr);
    RenderSurfaceBase* target = MakeTarget(4, 4, kRTFormatARGB32);
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(kGfxClearColor, black, 1, 0);
    DisableDepthAndCulling(*m_Device);
    // The colour program has no uniforms, so there are no values to pass. The program has to be
    // set before ImmediateEnd, which is where the collected vertices are drawn.
    m_Device->SetShaders(program, params.get(), nullptr, 0);
    m_Device->ImmediateBegin(kPrimitiveQuads);
    // The current colour goes into the vertices that follow it, so it is set once for all four.
    // The target was cleared to black, so green 255 in each pixel can only come from the quad.
    m_Device->ImmediateColor(0, 1, 0, 1);
    m_Device->ImmediateVertex(-1, -1, 0);
    m_Device->ImmediateVertex(1, -1, 0);
    m_Device->ImmediateVertex(1, 1, 0);
    m_Device->ImmediateVertex(-1, 1, 0);
    m_Device->ImmediateEnd();
    const std::vector<uint8_t> px = ReadRGBA(4, 4);
    for (size_t i = 0; i < px.size(); i += 4)
        ASSERT_EQ(px[i + 1], 255) << "pixel " << i / 4;
    m_Device->DestroyRenderSurface(target);
    m_Device->DestroyGpuProgram(program);
}

TEST_P(DeviceImageTest, DynamicChunksShareBuffersAndAreRewrittenTheNextFrame)
{
    // 4x4 target; pixel columns 0-1 lie left of x = 0, columns 2-3 right of it. Vertices are a
    // position (2 floats) and a colour (4 floats).
    const char* source = kColorSource;
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, source, strlen(source), params.get());
    ASSERT_NE(program, nullptr);
    RenderSurfaceBase* target = MakeTarget(4, 4, kRTFormatARGB32);
    DisableDepthAndCulling(*m_Device);
    m_Device->SetShaders(program, params.get(), nullptr, 0);
    VertexChannelsLayout layout;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 2};
    layout.channels[kShaderChannelColor] = ChannelInfo{0, 8, kChannelFormatFloat, 4};
    VertexDeclaration* decl = m_Device->GetVertexDeclaration(layout);
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    channels.Bind(1, kShaderChannelColor);
    // Tells DrawChunk which channels the chunk's vertices really supply. A channel left out of the
    // mask is not read from the chunk, as frame 2 shows.
    const uint32_t both = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor);

    // A half of the target as a quad (corners in order) in one colour.
    auto quad = [](float x0, float x1, const float rgba[4], float* out) {
        // Six floats or 24 bytes per vertex, the stride asked for from GetChunk. The corners go
        // round the quad, as quads need; a triangle strip would want the last two exchanged.
        const float xy[4][2] = {{x0, -1}, {x1, -1}, {x1, 1}, {x0, 1}};
        for (int v = 0; v < 4; ++v)
        {
            out[v * 6 + 0] = xy[v][0];
            out[v * 6 + 1] = xy[v][1];
            memcpy(out + v * 6 + 2, rgba, 16);
        }
    };
    // Compares the colour channels of the whole target with one colour for the left half and one
    // for the right, so a chunk drawn at the wrong place or with another chunk's data fails on its
    // first wrong pixel.
    auto columns = [&](const uint8_t left[3], const uint8_t right[3], const char* what) {
        const std::vector<uint8_t> px = ReadRGBA(4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(px[(size_t)(y * 4 + x) * 4 + k], (x < 2 ? left : right)[k]) << what << ": pixel " << x << "," << y << " channel " << k;
    };
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1}, green[4] = {0, 1, 0, 1}, grey[4] = {0.5f, 0.5f, 0.5f, 1};
    const float black[4] = {0, 0, 0, 1};
    DynamicVBO& vbo = m_Device->GetDynamicVBO();

    // Frame 1: a quad chunk (made into triangles) on the left, an indexed chunk on the right; the
    // first is drawn after the second was made.
    m_Device->Clear(kGfxClearColor, black, 1, 0);
    DynamicVBOChunkHandle left, right;
    // Vertex stride, vertex count, index count. A quad chunk asks for no index space, since the
    // conversion to triangles is not the caller's work; the indexed chunk below asks for six and
    // fills them itself.
    ASSERT_TRUE(vbo.GetChunk(24, 4, 0, kPrimitiveQuads, left));
    quad(-1, 0, red, reinterpret_cast<float*>(left.vertexData));
    // Ends the writing and says how many vertices and indices were really used. The pointers from
    // GetChunk are for use between these two calls; the drawing comes after the release.
    vbo.ReleaseChunk(left, 4, 0);
    ASSERT_TRUE(vbo.GetChunk(24, 4, 6, kPrimitiveTriangles, right));
    quad(0, 1, blue, reinterpret_cast<float*>(right.vertexData));
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    memcpy(right.indexData, indices, sizeof(indices));
    vbo.ReleaseChunk(right, 4, 6);
    // Drawn in the reverse of the order they were made in, with both chunks in shared buffers:
    // each handle has to remember its own place, and making the second must not spoil the first.
    vbo.DrawChunk(right, channels, both, decl);
    vbo.DrawChunk(left, channels, both, decl);
    const uint8_t kRed[3] = {255, 0, 0}, kBlue[3] = {0, 0, 255}, kGreen[3] = {0, 255, 0}, kWhite[3] = {255, 255, 255};
    columns(kRed, kBlue, "frame 1");

    // Frame 2: the buffers start over. The left chunk holds no colour channel in its mask, so
    // the program reads the default stream's white; the right is green.
    m_Device->ResetDynamicVBO(DynamicVBO::AdvanceFrame());
    m_Device->Clear(kGfxClearColor, black, 1, 0);
    // A copy of the old handle, so GetChunk gets one with stale contents and has to replace them
    // all. The original `left` is kept to try drawing it below.
    DynamicVBOChunkHandle again = left;
    ASSERT_TRUE(vbo.GetChunk(24, 4, 0, kPrimitiveQuads, again));
    quad(0, 1, green, reinterpret_cast<float*>(again.vertexData));
    vbo.ReleaseChunk(again, 4, 0);
    vbo.DrawChunk(left, channels, both, decl); // the last frame's handle: nothing
    vbo.DrawChunk(again, channels, both, decl);
    DynamicVBOChunkHandle white;
    ASSERT_TRUE(vbo.GetChunk(24, 4, 0, kPrimitiveQuads, white));
    // The grey in the vertices must not show up. The mask of the draw below leaves colour out, so
    // the program should see white although the declaration still lists a colour channel.
    quad(-1, 0, grey, reinterpret_cast<float*>(white.vertexData));
    vbo.ReleaseChunk(white, 4, 0);
    vbo.DrawChunk(white, channels, 1u << kShaderChannelVertex, decl);
    columns(kWhite, kGreen, "frame 2");
    if (GfxDeviceGLES* direct = Direct())
    {
        const GenericDynamicVBO& real = static_cast<const GenericDynamicVBO&>(direct->GetDynamicVBO());
        EXPECT_EQ(real.GetVertexBufferCount(), 1u) << "one shared buffer served both frames";
        // One megabyte. The four chunks of the two frames take 96 bytes of vertices each, so they
        // fit many times over and no second buffer is due.
        EXPECT_EQ(real.GetVertexBuffer(0)->size, 1048576u);
    }
    m_Device->DestroyRenderSurface(target);
    m_Device->DestroyGpuProgram(program);
}

TEST_P(DeviceImageTest, MultisampledRenderTextureResolvesSmoothEdges)
{
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    // The sample count and the framebuffer blit are asked of the GL context alone; for the Vulkan
    // device the general capability is enough.
    if (!caps.hasMultiSample || (!Vulkan() && (caps.gles.maxAASamples < 4 || !caps.gles.hasBlitFramebuffer)))
        GTEST_SKIP() << "the context has no 4x multisampling";
    const char* source =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n#endif\n";
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, source, strlen(source), params.get());
    ASSERT_NE(program, nullptr);
    const int size = 16;
    const int textureID = GfxDevice::CreateTextureID();
    RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(textureID, size, size, 4, 1, kTexDim2D, kRTFormatARGB32, 0);
    // Four samples like the colour surface: the attachments of one framebuffer have to agree in
    // their sample count, or the framebuffer is not complete.
    RenderSurfaceBase* depth = m_Device->CreateRenderDepthSurface(0, size, size, 4, kTexDim2D, kDepthFormat24, 0);
    ASSERT_NE(color, nullptr);
    ASSERT_NE(depth, nullptr);
    if (Direct())
    {
        EXPECT_EQ(color->samples, 4);
        EXPECT_NE(static_cast<RenderSurfaceGLES*>(color)->renderbuffer, 0u) << "drawn into a multisampled renderbuffer";
    }
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.depth = depth;
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(kGfxClearAll, black, 1, 0);
    DisableDepthAndCulling(*m_Device);
    m_Device->SetShaders(program, params.get(), nullptr, 0);
    // A white triangle whose long edge is the diagonal: edge pixels are partly covered.
    m_Device->ImmediateBegin(kPrimitiveTriangles);
    m_Device->ImmediateVertex(-1, -1, 0);
    m_Device->ImmediateVertex(1, -1, 0);
    m_Device->ImmediateVertex(1, 1, 0);
    m_Device->ImmediateEnd();

    // Read straight from the multisampled target (resolved on the way), then resolve into the
    // texture and read that back through a plain target.
    const std::vector<uint8_t> direct = ReadRGBA(size, size);
    // After this the resolved pixels are in the texture itself, where the blit further down reads
    // them. The readback above had its own resolve and does not replace this call.
    m_Device->ResolveColorSurface(color, nullptr);
    int partial = 0;
    // Adds one for each pixel that is clearly neither black nor white. The edge crosses the 16
    // pixels of the diagonal, and half of them have to be partly covered; without multisampling
    // each pixel would be 0 or 255 and the count would be zero.
    for (size_t i = 0; i < direct.size(); i += 4)
        partial += direct[i] > 20 && direct[i] < 235;
    EXPECT_GE(partial, size / 2) << "the diagonal edge is antialiased";
    EXPECT_EQ(direct[(size_t)(0 * size + size - 1) * 4], 255) << "bottom right is inside";
    EXPECT_EQ(direct[(size_t)((size - 1) * size + 0) * 4], 0) << "top left is outside";

    RenderSurfaceBase* plain = MakeTarget(size, size, kRTFormatARGB32);
    GfxDeviceGLES* device = Direct();
    if (device)
    {
        ASSERT_TRUE(device->BlitTexture(textureID));
        // The blit draws into `plain`, which MakeTarget made current. Both pictures come from
        // resolving the same samples, so they are compared byte for byte, without a tolerance.
        EXPECT_EQ(ReadRGBA(size, size), direct) << "the resolved texture holds what the target showed";
        // Grabbing from the multisampled target resolves it first.
        setup.colorCount = 1;
        // Back to the multisampled target, as GrabIntoRenderTexture copies from whatever target is
        // current.
        m_Device->SetRenderTargets(setup);
        const int grabID = GfxDevice::CreateTextureID();
        RenderSurfaceBase* grab = m_Device->CreateRenderColorSurface(grabID, size, size, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
        // The texture that was grabbed cannot be read directly, so the steps are: grab, make the
        // plain surface current, blit the grabbed texture into it, read that.
        m_Device->GrabIntoRenderTexture(grab, nullptr, 0, 0, size, size);
        RenderTargetSetup plainSetup;
        plainSetup.color[0] = plain;
        plainSetup.colorCount = 1;
        m_Device->SetRenderTargets(plainSetup);
        ASSERT_TRUE(device->BlitTexture(grabID));
        EXPECT_EQ(ReadRGBA(size, size), direct) << "whole target: resolved straight into the texture";
        // Part of the target goes through a temporary resolve.
        m_Device->SetRenderTargets(setup);
        // Takes the 8 x 8 block at (4, 4) of the target and puts it at the origin of the texture.
        m_Device->GrabIntoRenderTexture(grab, nullptr, 4, 4, 8, 8);
        m_Device->SetRenderTargets(plainSetup);
        ASSERT_TRUE(device->BlitTextureRegion(grabID, size, size, 0, 0, 8, 8, RectInt{0, 0, 8, 8}));
        const std::vector<uint8_t> part = ReadRGBA(size, size);
        for (int py = 0; py < 8; ++py)
            for (int px = 0; px < 8; ++px)
                ASSERT_EQ(part[((size_t)py * size + px) * 4], direct[((size_t)(py + 4) * size + px + 4) * 4]) << px << "," << py;
        m_Device->DestroyRenderSurface(grab);
    }
    m_Device->DestroyRenderSurface(plain);
    m_Device->DestroyRenderSurface(color);
    m_Device->DestroyRenderSurface(depth);
    m_Device->DestroyGpuProgram(program);
}

TEST_P(DeviceImageTest, UniformBlocksAreReflectedAndFilled)
{
    if (!Vulkan() && !GetGraphicsCaps().gles.hasUniformBuffer)
        GTEST_SKIP() << "the context has no uniform buffers";
    const char* source =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\n"
        "layout(std140) uniform VertexProps { mat4 _Place; vec4 _Unused; };\n"
        "void main() { gl_Position = _Place * in_POSITION0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nout vec4 color;\n"
        "layout(std140) uniform FragmentProps { vec4 _Tint; float _Scale[3]; int _Mode; };\n"
        "void main() { color = _Mode == 2 ? _Tint * _Scale[2] : vec4(1.0, 0.0, 1.0, 1.0); }\n#endif\n";
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, source, strlen(source), params.get());
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    const auto& buffers = params->GetConstantBuffers();
    ASSERT_EQ(buffers.size(), 2u);
    // The order of the two blocks in the reflection is left open; with two entries the other one
    // is 1 - fragment.
    int fragment = buffers[0].nameID == GetShaderPropertyID("FragmentProps") ? 0 : 1;
    EXPECT_EQ(buffers[1 - fragment].nameID, GetShaderPropertyID("VertexProps"));
    // A mat4 of 64 bytes and a vec4 of 16. _Unused counts although the shader does not read it,
    // because a std140 block keeps its declared layout.
    EXPECT_EQ(buffers[1 - fragment].size, 80);
    // The GL ES reflection also keeps the array under its base name, without components.
    std::vector<int> names;
    // Collects the entries that carry a value. The base entry of the array has no columns and is
    // not a matrix, so it is left out here and is accepted on the GL device alone.
    for (const auto& v : buffers[fragment].values)
        if (v.columns != 0 || v.isMatrix)
            names.push_back(v.nameID);
        else
            EXPECT_FALSE(Vulkan()) << "a base entry in the Vulkan reflection";
    EXPECT_EQ(buffers[fragment].values.size(), Vulkan() ? 5u : 6u) << "_Tint, (_Scale,) _Scale0 to _Scale2 and _Mode";
    std::sort(names.begin(), names.end());
    std::vector<int> expected = {GetShaderPropertyID("_Tint"), GetShaderPropertyID("_Scale0"), GetShaderPropertyID("_Scale1"),
                                 GetShaderPropertyID("_Scale2"), GetShaderPropertyID("_Mode")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (const auto& v : buffers[fragment].values)
    {
        if (v.nameID == GetShaderPropertyID("_Scale2"))
        {
            // _Tint fills bytes 0 to 15 and the elements of _Scale start at 16, 32 and 48. With
            // the 4-byte steps of a C array the third would be at 24, and the shader would read
            // something else.
            EXPECT_EQ(v.location, 48) << "std140 float arrays step by 16 bytes";
        }
    }

    ShaderPropertySheet sheet;
    // Moves the quad into the right half of the target.
    Matrix4x4f place;
    // Half the width, then moved by 0.5: x = -1 goes to 0 and x = 1 stays at 1, while y is
    // untouched. So pixel columns 2 and 3 of the target are covered.
    place.SetScale(Vector3f(0.5f, 1, 1));
    place.SetPosition(Vector3f(0.5f, 0, 0));
    sheet.SetMatrix(GetShaderPropertyID("_Place"), place.GetPtr());
    sheet.SetVector(GetShaderPropertyID("_Tint"), 0.0f, 1.0f, 0.5f, 1.0f);
    sheet.SetFloat(GetShaderPropertyID("_Scale2"), 0.5f);
    // The sheet holds a float, but the shader declares an int and compares it with 2. Packing has
    // to convert the number; copied bits would not equal 2 and the quad would come out magenta.
    sheet.SetFloat(GetShaderPropertyID("_Mode"), 2.0f);
    std::vector<uint8_t> values;
    // Lays out the values of both blocks in one buffer according to the reflection in `params`.
    // SetShaders below then passes it on to the device.
    params->WriteValueBuffer(sheet, nullptr, values);

    RenderSurfaceBase* target = MakeTarget(4, 4, kRTFormatARGB32);
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(kGfxClearColor, black, 1, 0);
    DisableDepthAndCulling(*m_Device);
    m_Device->SetShaders(program, params.get(), values.data(), values.size());
    m_Device->ImmediateBegin(kPrimitiveQuads);
    m_Device->ImmediateVertex(-1, -1, 0);
    m_Device->ImmediateVertex(1, -1, 0);
    m_Device->ImmediateVertex(1, 1, 0);
    m_Device->ImmediateVertex(-1, 1, 0);
    m_Device->ImmediateEnd();
    const std::vector<uint8_t> px = ReadRGBA(4, 4);
    EXPECT_EQ(px[(1 * 4 + 0) * 4 + 1], 0) << "left half untouched";
    // Pixel (3, 1), inside the covered half. Green is 1 x 0.5, that is 127.5 of 255, and blue 0.5
    // x 0.5, that is 63.75, so both may be rounded by one. Pixel (0, 1) in the line above lies in
    // the half that keeps the clear colour.
    EXPECT_NEAR(px[(1 * 4 + 3) * 4 + 1], 128, 1) << "green 1 x 0.5";
    EXPECT_NEAR(px[(1 * 4 + 3) * 4 + 2], 64, 1) << "blue 0.5 x 0.5";
    EXPECT_EQ(px[(1 * 4 + 3) * 4 + 0], 0);

    // A changed value reaches the buffer on the next draw.
    sheet.SetFloat(GetShaderPropertyID("_Scale2"), 1.0f);
    // The block is still filled from the earlier draw. If the device compared too little and kept
    // the old contents, green would stay at 128 instead of going to 255.
    params->WriteValueBuffer(sheet, nullptr, values);
    m_Device->SetShaders(program, params.get(), values.data(), values.size());
    m_Device->ImmediateBegin(kPrimitiveQuads);
    m_Device->ImmediateVertex(-1, -1, 0);
    m_Device->ImmediateVertex(1, -1, 0);
    m_Device->ImmediateVertex(1, 1, 0);
    m_Device->ImmediateVertex(-1, 1, 0);
    m_Device->ImmediateEnd();
    EXPECT_EQ(ReadRGBA(4, 4)[(1 * 4 + 3) * 4 + 1], 255);
    m_Device->DestroyRenderSurface(target);
    m_Device->DestroyGpuProgram(program);
}

TEST_P(DeviceImageTest, CompressedFormatsTheContextLacksAreDecompressed)
{
    SKIP_ON_VULKAN("the GL context's compressed formats are switched off in its capability record");
    // Mesa decodes these formats itself: uploading the same random blocks natively and through
    // our decompression must give the same pixels (every block mode of ETC2 occurs at random).
    // DXT leaves the rounding of its interpolated colours to the decoder: one step apart.
    GfxDeviceGLES* device = Direct();
    if (!device)
        GTEST_SKIP() << "changes the capability record, which the render thread reads";
    struct Case { int format; const char* warning; int tolerance; bool compareAlpha; };
    const Case cases[] = {
        {kTexFormatDXT1, "DXT", 1, false}, {kTexFormatDXT3, "DXT", 1, true}, {kTexFormatDXT5, "DXT", 1, true},
        {34, "ETC", 0, true}, {45, "ETC2", 0, true}, {46, "ETC2", 0, true}, {47, "ETC2", 0, true},
        {41, "EAC", 1, true}, {43, "EAC", 1, true},
    };
    const int size = 16;
    RenderSurfaceBase* target = MakeTarget(size, size, kRTFormatARGB32);
    // A fixed seed, so the blocks are the same in each run on the same context and a failure can
    // be repeated. The generator hands out its top 8 bits, because the low bits of such a sequence
    // repeat after short periods.
    uint32_t seed = 12345;
    auto next = [&seed]() { seed = seed * 1664525u + 1013904223u; return (uint8_t)(seed >> 24); };
    // Static for the sake of the hook, which is a plain function pointer and cannot carry a
    // captured variable.
    static std::vector<std::string> console;
    console.clear();
    SetConsoleHook([](int, const char* format, va_list args) {
        char buffer[256];
        vsnprintf(buffer, sizeof(buffer), format, args);
        console.emplace_back(buffer);
        return 0;
    });
    for (const Case& c : cases)
    {
        if (!GetGraphicsCaps().supportsTextureFormat[c.format])
            continue; // no reference decoder on this context
        std::vector<uint8_t> blocks(ComputeTextureSize(size, size, c.format));
        for (uint8_t& b : blocks)
            b = next();
        // Uploads the current blocks under the given ID and draws them at one texel per pixel.
        // Both calls below go through the same steps, so the capability flag is the one thing that
        // differs between them.
        auto render = [&](int id) {
            EXPECT_TRUE(device->UploadTexture2D(id, kTexDim2D, blocks.data(), blocks.size(), size, size, c.format, 1, 0, 0)) << c.format;
            device->SetTextureParams(id, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0, kTexColorSpaceLinear);
            EXPECT_TRUE(device->BlitTexture(id));
            return ReadRGBA(size, size);
        };
        const int native = GfxDevice::CreateTextureID(), fallback = GfxDevice::CreateTextureID();
        // The native picture comes first, while the format is still marked as supported. The flag
        // is then switched off for the second upload alone and set again at once, so the formats
        // that follow meet an unchanged record.
        const std::vector<uint8_t> expected = render(native);
        GetGraphicsCapabilities()->supportsTextureFormat[c.format] = false;
        console.clear();
        const std::vector<uint8_t> decoded = render(fallback);
        GetGraphicsCapabilities()->supportsTextureFormat[c.format] = true;
        // The fallback texture has to be stored as plain RGBA32, which proves that it was
        // decompressed before the upload and that the driver's own decoder did not draw it after
        // all.
        EXPECT_EQ(device->FindTexture(fallback)->formatRow, device->GetDispatch().translation.GetTextureFormatRow(kTexFormatRGBA32, false));
        // The console was emptied just before the second upload, so the one line must be the
        // warning: printed once for the texture, and nothing besides.
        ASSERT_EQ(console.size(), 1u) << c.format;
        EXPECT_EQ(console[0], std::string("WARNING: ") + c.warning + " texture format is not supported, decompressing texture\n");
        int worst = 0;
        // Each fourth byte is alpha and is left out where the format's row says so. The largest
        // difference over the whole picture is then held against the row's tolerance, which is
        // zero for exactly defined decoders.
        for (size_t i = 0; i < expected.size(); ++i)
            if (c.compareAlpha || i % 4 != 3)
                worst = std::max(worst, std::abs((int)expected[i] - (int)decoded[i]));
        EXPECT_LE(worst, c.tolerance) << "format " << c.format;
        device->DeleteTexture(native);
        device->DeleteTexture(fallback);
    }
    SetConsoleHook(nullptr);
    {
        // A compressed format without a decoder is refused, not uploaded as garbage.
        LogCapture log;
        GetGraphicsCapabilities()->supportsTextureFormat[35] = false;
        const std::vector<uint8_t> atc(ComputeTextureSize(4, 4, 35), 0);
        EXPECT_FALSE(device->UploadTexture2D(GfxDevice::CreateTextureID(), kTexDim2D, atc.data(), atc.size(), 4, 4, 35, 1, 0, 0));
        EXPECT_TRUE(log.Contains("cannot be decompressed"));
    }
    device->DestroyRenderSurface(target);
}

TEST_P(DeviceImageTest, SparseTexturesAreRefusedWithoutTheExtension)
{
    if (GetGraphicsCaps().hasSparseTextures)
        GTEST_SKIP() << "this context has sparse textures";
    LogCapture log;
    const int id = GfxDevice::CreateTextureID();
    int tileWidth = 0, tileHeight = 0;
    // The tile size comes back through the last two arguments. A refusal has to set them to 1 x 1,
    // replacing the zeros, so that a caller who divides by the tile size does not divide by zero.
    m_Device->CreateSparseTexture(id, 256, 256, kTexFormatRGBA32, 1, tileWidth, tileHeight);
    EXPECT_EQ(tileWidth, 1);
    EXPECT_EQ(tileHeight, 1);
    const std::vector<uint8_t> tile(256 * 256 * 4, 7);
    m_Device->UploadSparseTextureTile(id, 0, 0, 0, tile.data(), tile.size());
    // Both calls may still be queued for the render thread; their message can be expected in the
    // log once all work has been finished.
    m_Device->FinishRendering();
    EXPECT_TRUE(log.Contains("sparse textures are not supported on this device"));
    if (GfxDeviceGLES* device = Direct())
    {
        EXPECT_FALSE(device->IsSparseTexture(id));
        EXPECT_EQ(device->FindTexture(id), nullptr) << "nothing was created";
    }
}

TEST_P(DeviceImageTest, DriverErrorsReachTheLogThroughDebugOutput)
{
    SKIP_ON_VULKAN("GL debug output");
    GfxDeviceGLES* device = Direct();
    if (!device)
        GTEST_SKIP() << "provokes an error on the context directly";
    if (!GetGraphicsCaps().gles.hasDebugOutput)
        GTEST_SKIP() << "the context has no debug output";
    EXPECT_TRUE(device->GetDispatch().IsDebugOutputInstalled()) << "the device installs the hook itself";
    static std::vector<std::string> console;
    console.clear();
    SetConsoleHook([](int, const char* format, va_list args) {
        char buffer[1024];
        vsnprintf(buffer, sizeof(buffer), format, args);
        console.emplace_back(buffer);
        return 0;
    });
    // Calls the driver's function directly, past the device's own state tracking, which might not
    // pass on a capability it does not know.
    device->GetDispatch().gl.Enable(0x1234); // not a capability: GL_INVALID_ENUM
    // Taken off right after the call, before the assertions. The message must have arrived by
    // then, so the driver has to report errors while the faulty call is still running.
    SetConsoleHook(nullptr);
    ASSERT_FALSE(console.empty());
    // rfind with position 0 finds the text at the very start or not at all, which makes this a
    // test for the prefix. The rest of the line is the driver's wording and stays open.
    EXPECT_EQ(console[0].rfind("OPENGL DEBUG: OpenGL: error(", 0), 0u) << console[0];
}

TEST(GLESDeviceCreation, FramesArePresentedOnTheSurface)
{
    if (!gles::IsDisplayAvailable())
        GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
    // The capability record is shared by the whole process, and setting up a device fills it in.
    // It is put back at the end so that tests which run later see what they saw before.
    const GraphicsCapabilities saved = *GetGraphicsCapabilities();
    gles::WindowSurface surface;
    gles::SurfaceDesc desc;
    desc.width = 32;
    desc.height = 16;
    desc.allowWindow = false;
    ASSERT_TRUE(surface.Create(desc));
    {
        // The inner scope ends the device before the surface it draws to, and before the saved
        // capabilities are put back.
        GfxDeviceGLES device;
        ASSERT_TRUE(device.InitOnSurface(4, surface));
        RenderTargetSetup setup;
        setup.color[0] = device.GetBackBufferColorSurface();
        setup.depth = device.GetBackBufferDepthSurface();
        setup.colorCount = 1;
        device.SetRenderTargets(setup);
        EXPECT_EQ(device.GetBackBufferColorSurface()->width, 32) << "the back buffer has the surface's size";
        const float color[4] = {0, 0, 1, 1};
        device.Clear(kGfxClearColor, color, 1, 0);
        device.PresentFrame();
        uint8_t px[4] = {};
        auto& api = device.GetDispatch();
        // Framebuffer 0 is the surface itself, whereas the device's readback would take its
        // current target. The binding goes through the dispatch layer, and the device's own
        // framebuffer is bound again after the read, so what the device believes to be bound stays
        // true.
        api.BindFramebuffer(1, 0);
        // The far corner of the 32 x 16 surface. A picture presented at a smaller size, or at the
        // wrong place, would not reach it.
        api.gl.ReadPixels(31, 15, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        api.BindFramebuffer(1, device.GetCurrentFramebuffer());
        EXPECT_EQ(px[2], 255) << "the surface shows the presented frame";
        EXPECT_EQ(px[0], 0);
        EXPECT_EQ(px[1], 0);
        EXPECT_EQ(px[3], 255);
    }
    *GetGraphicsCapabilities() = saved;
}

namespace
{
    // The least a batch renderer has to offer: one mesh and the number of its static batch, with 0
    // for a mesh that belongs to none. It keeps a borrowed pointer, so the mesh has to outlive it
    // and any drawing that uses it.
    class QuadRenderer : public BatchRenderer
    {
    public:
        QuadRenderer(const BatchMesh* mesh, uint32_t staticBatch) : m_Mesh(mesh), m_Static(staticBatch) {}
        const BatchMesh* GetBatchMesh(uint32_t& staticBatch, GfxBuffer*& extra, uint32_t& extraStride) const override
        {
            // All three outputs are written on each call, so the caller need not set them first.
            // No second vertex stream is supplied, hence the null buffer with stride 0.
            staticBatch = m_Static;
            extra = nullptr;
            extraStride = 0;
            return m_Mesh;
        }

    private:
        const BatchMesh* m_Mesh;
        uint32_t m_Static;
    };
}

TEST_P(DeviceImageTest, MeshNodesDrawnInBatchesLandWhereTheirMatricesPutThem)
{
    const char* source =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nin vec4 in_COLOR0;\nout vec4 c;\nuniform mat4 glstate_matrix_mvp;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; c = in_COLOR0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nin vec4 c;\nout vec4 color;\nvoid main() { color = c; }\n#endif\n";
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, source, strlen(source), params.get());
    ASSERT_NE(program, nullptr);
    // A quad covering one eighth of clip space in each direction: position and a colour.
    struct V { float x, y, z; uint8_t rgba[4]; };
    const V quad[4] = {{-0.125f, -0.125f, 0, {255, 255, 0, 255}}, {0.125f, -0.125f, 0, {255, 255, 0, 255}},
                       {0.125f, 0.125f, 0, {255, 255, 0, 255}}, {-0.125f, 0.125f, 0, {255, 255, 0, 255}}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    // Describes the geometry twice: as device buffers and as CPU arrays. The arrays are the test's
    // own local variables, which stay in place until RenderMultipleMeshes has returned.
    BatchMesh mesh;
    mesh.vertexBuffer = m_Device->CreateVertexBuffer();
    m_Device->UpdateBuffer(mesh.vertexBuffer, kGfxBufferUsageStatic, 0, sizeof(quad), quad, 0);
    mesh.indexBuffer = m_Device->CreateIndexBuffer();
    m_Device->UpdateBuffer(mesh.indexBuffer, kGfxBufferUsageStatic, 0, sizeof(indices), indices, 0);
    mesh.stride = sizeof(V);
    mesh.layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    mesh.layout.channels[kShaderChannelColor] = ChannelInfo{0, 12, kChannelFormatColor, 4};
    mesh.vertexData = reinterpret_cast<const uint8_t*>(quad);
    mesh.vertexDataSize = sizeof(quad);
    mesh.vertexCount = 4;
    mesh.indexData = indices;
    mesh.indexDataCount = 6;
    BatchSubMesh sub;
    sub.indexCount = 6;
    sub.vertexCount = 4;
    mesh.subMeshes = &sub;
    mesh.subMeshCount = 1;
    // A static batch holds its nodes' geometry already in world space, one sub-mesh per node.
    V combined[8];
    for (int q = 0; q < 2; ++q)
        for (int v = 0; v < 4; ++v)
        {
            // Copies the quad with its place already added: to x -0.75 for the first, 0.75 for the
            // second, and up by 0.75 for both. Green is set to zero, which turns yellow into red
            // and tells these quads from the dynamic ones.
            combined[q * 4 + v] = quad[v];
            combined[q * 4 + v].x += q == 0 ? -0.75f : 0.75f;
            combined[q * 4 + v].y += 0.75f;
            combined[q * 4 + v].rgba[1] = 0;
        }
    // The second quad's indices count from the start of the shared vertex buffer, 4 to 7, and are
    // not relative to its sub-mesh.
    const uint16_t combinedIndices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    // Takes over stride and layout from the single quad; buffers and sub-meshes are then replaced
    // by those of the combined geometry.
    BatchMesh staticMesh = mesh;
    staticMesh.vertexBuffer = m_Device->CreateVertexBuffer();
    m_Device->UpdateBuffer(staticMesh.vertexBuffer, kGfxBufferUsageStatic, 0, sizeof(combined), combined, 0);
    staticMesh.indexBuffer = m_Device->CreateIndexBuffer();
    m_Device->UpdateBuffer(staticMesh.indexBuffer, kGfxBufferUsageStatic, 0, sizeof(combinedIndices), combinedIndices, 0);
    BatchSubMesh staticSubs[2];
    for (int q = 0; q < 2; ++q)
    {
        // Each quad has six indices and four vertices, so the second sub-mesh starts at index 6
        // and vertex 4.
        staticSubs[q].firstIndex = (uint32_t)q * 6;
        staticSubs[q].indexCount = 6;
        staticSubs[q].firstVertex = (uint32_t)q * 4;
        staticSubs[q].vertexCount = 4;
    }
    staticMesh.subMeshes = staticSubs;
    staticMesh.subMeshCount = 2;
    // Batch number 0 leaves the first mesh open to dynamic batching; the nodes with number 3
    // belong to one static batch. The two objects stand in the same node list, so the drawing code
    // has to split the list where the renderer's kind changes.
    QuadRenderer dynamicQuad(&mesh, 0), staticQuad(&staticMesh, 3);

    // Three quads batched dynamically along the bottom, two of one static batch at the top.
    std::vector<BatchRenderNode> nodes;
    const float xs[3] = {-0.75f, 0.0f, 0.75f};
    for (float x : xs)
    {
        BatchRenderNode n;
        n.renderer = &dynamicQuad;
        // The three nodes share one mesh and differ in their translation alone, so a batch that
        // used one matrix for all would pile the quads up in one place.
        n.world.SetPosition(Vector3f(x, -0.75f, 0));
        nodes.push_back(n);
    }
    for (int q = 0; q < 2; ++q)
    {
        BatchRenderNode n;
        n.renderer = &staticQuad;
        // Picks the sub-mesh. The world matrix is left at its default, because the vertices have
        // been moved already and would otherwise be shifted twice.
        n.subsetIndex = q;
        nodes.push_back(n);
    }
    RenderSurfaceBase* target = MakeTarget(16, 16, kRTFormatARGB32);
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(kGfxClearColor, black, 1, 0);
    DisableDepthAndCulling(*m_Device);
    m_Device->SetViewMatrix(Matrix4x4f());
    m_Device->SetProjectionMatrix(Matrix4x4f());
    m_Device->SetShaders(program, params.get(), nullptr, 0);
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    channels.Bind(1, kShaderChannelColor);
    BatchRenderNodeList list;
    list.nodes = nodes.data();
    list.count = (uint32_t)nodes.size();
    // Draws the five nodes with the program set above. The world matrix is not set by the test; it
    // comes from the nodes.
    RenderMultipleMeshes(*m_Device, list, channels, false);
    const std::vector<uint8_t> px = ReadRGBA(16, 16);
    auto at = [&](int x, int y) { return &px[((size_t)y * 16 + x) * 4]; };
    // Quad centres: x -0.75 -> pixel 2, 0 -> 8, 0.75 -> 14; y -0.75 -> 2, 0.75 -> 14.
    for (int x : {2, 8, 14})
        EXPECT_EQ(at(x, 2)[1], 255) << "dynamic quad at column " << x;
    EXPECT_EQ(at(2, 14)[0], 255);
    EXPECT_EQ(at(14, 14)[0], 255);
    EXPECT_EQ(at(14, 14)[1], 0) << "the static batch's own (red) vertices";
    EXPECT_EQ(at(8, 14)[0], 0) << "no quad in the top middle";
    EXPECT_EQ(at(5, 2)[0], 0) << "nothing between the quads";
    m_Device->SyncFrameStats();
    if (!Threaded())
    {
        // Three objects went through the dynamic path and two through the static one, so the
        // batching did happen and the right picture was not simply drawn node by node.
        EXPECT_EQ(m_Device->GetFrameStats().counters.dynamicBatchedObjects, 3);
        EXPECT_EQ(m_Device->GetFrameStats().counters.staticBatchedObjects, 2);
    }
    m_Device->DestroyRenderSurface(target);
    m_Device->DeleteBuffer(mesh.vertexBuffer);
    m_Device->DeleteBuffer(mesh.indexBuffer);
    m_Device->DeleteBuffer(staticMesh.vertexBuffer);
    m_Device->DeleteBuffer(staticMesh.indexBuffer);
    m_Device->DestroyGpuProgram(program);
}

TEST_P(DeviceImageTest, TexturesAndBuffersCarryTheirDebugNames)
{
    SKIP_ON_VULKAN("the names are read back as GL object labels");
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    if (!caps.gles.hasKHRDebug && !caps.gles.hasDebugLabel)
        GTEST_SKIP() << "the context cannot label objects";
    const uint8_t texels[4] = {1, 2, 3, 4};
    const int texture = GfxDevice::CreateTextureID();
    ASSERT_TRUE(m_Device->UploadTexture2D(texture, kTexDim2D, texels, sizeof(texels), 1, 1, kTexFormatRGBA32, 1, 0, 0));
    m_Device->SetTextureName(texture, "Road Atlas");
    GfxBuffer* vb = m_Device->CreateVertexBuffer();
    m_Device->UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(texels), texels, 0);
    m_Device->SetBufferName(vb, "Taxi Mesh");
    m_Device->SetTextureName(GfxDevice::CreateTextureID(), "no such texture"); // ignored
    // A framebuffer takes the name its attachments share.
    RenderSurfaceBase* minimap = m_Device->CreateRenderColorSurface(GfxDevice::CreateTextureID(), 8, 8, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
    ASSERT_NE(minimap, nullptr);
    m_Device->SetRenderSurfaceName(minimap, "Minimap");
    // The colour placeholder of a depth texture names nothing of its own.
    RenderSurfaceBase* placeholder = m_Device->CreateRenderColorSurface(texture, 1, 1, 1, 1, kTexDim2D, kRTFormatDepth, kSurfaceNoStorage);
    ASSERT_NE(placeholder, nullptr);
    m_Device->SetRenderSurfaceName(placeholder, "Shadow Placeholder");
    RenderTargetSetup setup;
    setup.color[0] = minimap;
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    const float black[4] = {0, 0, 0, 1};
    // Makes the device put the framebuffer for these attachments to use, so there is a current one
    // whose label can be read.
    m_Device->Clear(kGfxClearColor, black, 1.0f, 0);
    m_Device->FinishRendering();
    GLDispatchGLES& api = m_Real->GetDispatch();
    std::string textureLabel, bufferLabel, framebufferLabel;
    // Asks GL for the labels, which works only on the thread that has the context. It therefore
    // does nothing but store strings, and the comparisons wait until it has run.
    auto read = [&] {
        textureLabel = api.GetObjectLabel(8, m_Real->FindTexture(texture)->name, caps);
        // The client hands out a wrapper whose `real` is the render thread's buffer; the GL name
        // is found there.
        GfxBuffer* real = Threaded() ? static_cast<ThreadedBuffer*>(vb)->real : vb;
        bufferLabel = api.GetObjectLabel(0, static_cast<GfxBufferGLES*>(real)->name, caps);
        framebufferLabel = api.GetObjectLabel(10, m_Real->GetCurrentFramebuffer(), caps);
    };
    if (m_Client)
    {
        m_Client->RunForTests([&read](GfxDevice&) { read(); });
        // The queued function writes to local strings by reference. Without the wait they could be
        // read before they are filled, or be gone by the time it runs.
        ASSERT_TRUE(m_Client->WaitForWorker());
    }
    else
        read();
    EXPECT_EQ(textureLabel, "Road Atlas");
    EXPECT_EQ(bufferLabel, "Taxi Mesh");
    EXPECT_EQ(framebufferLabel, "Minimap");
    // Returns to the back buffer so that the named surface is no longer the current target when it
    // is destroyed.
    setup.color[0] = m_Device->GetBackBufferColorSurface();
    m_Device->SetRenderTargets(setup);
    m_Device->DestroyRenderSurface(minimap);
    m_Device->DestroyRenderSurface(placeholder);
    m_Device->DeleteBuffer(vb);
    m_Device->DeleteTexture(texture);
}

TEST(GLESDeviceCreation, CommandLineOptionTurnsTheRenderThreadOn)
{
    if (!gles::IsDisplayAvailable())
        GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
    const GraphicsCapabilities saved = *GetGraphicsCapabilities();
    const char* argv[] = {"test", "-threaded-gfx"};
    // The option is read while the device is being set up, so it has to be in place before
    // InitializeGfxDevice and can be reset directly after it. That way it does not reach devices
    // made by later tests.
    SetCommandLine(2, argv);
    GfxDevice* device = InitializeGfxDevice(3);
    ResetCommandLine();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(&GetGfxDevice(), device);
    // The caller gets a plain device pointer; the cast shows that it is the client and thus that
    // the option took effect.
    GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(device);
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->IsThreaded());
    EXPECT_EQ(device->GetRenderer(), kGfxRendererOpenGLES3x);
    RenderTargetSetup setup;
    setup.color[0] = device->GetBackBufferColorSurface();
    setup.colorCount = 1;
    device->SetRenderTargets(setup);
    const float color[4] = {1, 0, 1, 1};
    device->Clear(kGfxClearColor, color, 1, 0);
    uint8_t px[4] = {};
    // The command and the readback pass through the render thread. The capture has to wait for the
    // clear queued ahead of it, so the right colour also shows that the order of commands was
    // kept.
    EXPECT_TRUE(device->CaptureScreenshot(0, 0, 1, 1, px, sizeof(px)));
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[3], 255);
    // Shuts the device down and clears the global pointer, which the next line checks; the
    // capabilities are put back only after that.
    DestroyGfxDevice();
    EXPECT_FALSE(IsGfxDevice());
    *GetGraphicsCapabilities() = saved;
}

TEST_P(DeviceImageTest, GPUSkinningMatchesTheCPUKernels)
{
    // Threaded, the pose buffer and the skin pass travel as commands to the render thread. The
    // Vulkan device skins with a compute kernel instead, from the same buffers.
    GfxDevice* device = m_Device;
    if (!Vulkan() && !GetGraphicsCaps().hasTransformFeedback)
        GTEST_SKIP() << "the context has no transform feedback";
    // Bones: a translation, a rotation about z with a scale, and one more for the 4-bone case.
    Matrix4x4f bones[3];
    bones[0].SetPosition(Vector3f(1, 2, 3));
    // The four entries written out turn a point by 90 degrees about z and double its x and y
    // lengths. The last bone has a single changed entry, which stretches z by 3. The bones differ
    // enough for a mixed-up index or weight to move the result by far more than the tolerance.
    bones[1][0] = 0; bones[1][1] = 2; bones[1][4] = -2; bones[1][5] = 0; bones[1].SetPosition(Vector3f(0, 0, -1));
    bones[2][10] = 3;
    const int kVertices = 5;
    struct SourceVertex { float pos[3], normal[3], tangent[4]; };
    SourceVertex src[kVertices];
    for (int i = 0; i < kVertices; ++i)
    {
        const float f = (float)i;
        // Vertex 3, for example, is at (3, -2, 1.5). The sign in the tangent's fourth component
        // alternates, so skinning has to carry it through and cannot put a constant there.
        src[i] = SourceVertex{{f, 1 - f, 0.5f * f}, {0, 0, 1}, {1, 0, 0, i % 2 ? -1.0f : 1.0f}};
    }
    struct Case { int bonesPerVertex; uint32_t mask; };
    const uint32_t all = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) | (1u << kShaderChannelTangent);
    const int uniformLimit = GetGraphicsCaps().gles.maxVertexUniforms;
    const bool blocks = GetGraphicsCaps().gles.hasUniformBuffer;
    // The bones go through a uniform array, then (with a tiny uniform budget) through a uniform
    // block, then (blocks not used for skinning) through a texture.
    struct Method { const char* name; int budget; bool useBlocks; };
    const Method methods[] = {{"uniform array", uniformLimit, false}, {"uniform block", 64, true}, {"texture", 64, false}};
    for (const Method& method : methods)
    for (const Case& c : {Case{1, 1u}, Case{2, all}, Case{4, all}, Case{2, 1u | (1u << kShaderChannelNormal)}})
    {
        // Two reasons to leave a combination out: the context has no uniform blocks, or the method
        // would need a changed capability record on a device where the test must not change it.
        // Such devices run the first method, whose budget is the unchanged limit.
        if ((method.useBlocks && !blocks) || ((m_Client || Vulkan()) && method.budget != uniformLimit))
            continue; // the render thread reads the capability record: it is changed direct only (Vulkan has one way)
        // Both values steer the choice of method. A limit of 64 leaves too little room for a bone
        // array, so the bones go through a block where that is switched on and through a texture
        // where it is not.
        GetGraphicsCaps().gles.maxVertexUniforms = method.budget;
        GetGraphicsCaps().gles.useUniformBufferSkinning = method.useBlocks;
        SCOPED_TRACE(c.bonesPerVertex);
        SCOPED_TRACE(method.name);
        // With one bone an influence is a 4-byte index without a weight. With more it is n weights
        // followed by n indices, 8n bytes: 16 for two bones and 32 for four.
        std::vector<uint8_t> influences((size_t)kVertices * (c.bonesPerVertex == 1 ? 4 : c.bonesPerVertex * 8));
        for (int i = 0; i < kVertices; ++i)
        {
            if (c.bonesPerVertex == 1)
            {
                const int32_t index = i % 3;
                memcpy(&influences[(size_t)i * 4], &index, 4);
                continue;
            }
            const int n = c.bonesPerVertex;
            float w[4] = {0.75f, 0.25f, 0, 0};
            if (n == 4)
            {
                // Each set of weights adds up to 1: 0.4 + 0.3 + 0.2 + 0.1 here, 0.75 + 0.25 for
                // two bones.
                w[0] = 0.4f; w[1] = 0.3f; w[2] = 0.2f; w[3] = 0.1f;
            }
            if (i == 0)
            {
                w[0] = 1; w[1] = w[2] = w[3] = 0; // a zero second weight blends only the first matrix
            }
            // Three different bones per vertex and bone 0 as the fourth: vertex 4 gets 1, 2, 0, 0.
            // The repeated bone is allowed and its weights simply add. With two bones only the
            // first two are copied.
            int32_t idx[4] = {i % 3, (i + 1) % 3, (i + 2) % 3, 0};
            memcpy(&influences[(size_t)i * n * 8], w, 4 * n);
            memcpy(&influences[(size_t)i * n * 8 + 4 * n], idx, 4 * n);
        }
        const bool normal = c.mask & (1u << kShaderChannelNormal), tangent = c.mask & (1u << kShaderChannelTangent);
        // Position 12 bytes, normal 12, tangent 16: 40 with all channels, 24 with a normal, 12
        // with the position alone. Tangents occur in this test together with normals, which is why
        // their offset can be written as 24 below.
        const int outStride = 12 + (normal ? 12 : 0) + (tangent ? 16 : 0);
        // The CPU kernel reads packed vertices of the output layout.
        std::vector<uint8_t> packed((size_t)kVertices * outStride);
        for (int i = 0; i < kVertices; ++i)
        {
            memcpy(&packed[(size_t)i * outStride], src[i].pos, 12);
            if (normal)
                memcpy(&packed[(size_t)i * outStride + 12], src[i].normal, 12);
            if (tangent)
                memcpy(&packed[(size_t)i * outStride + 24], src[i].tangent, 16);
        }
        std::vector<float> expected((size_t)kVertices * outStride / 4);
        // The expected result is worked out by the CPU kernel from the same bones and influences.
        // Kernel and GPU differ in their input: the kernel gets vertices packed to the output
        // layout, the GPU pass the full 40-byte source vertices and a mask of the channels to use.
        GetSkinVerticesKernel(c.bonesPerVertex, normal, tangent)(bones, packed.data(), packed.data() + packed.size(),
                                                                  influences.data(), reinterpret_cast<uint8_t*>(expected.data()));

        GfxBuffer* vb = device->CreateVertexBuffer();
        device->UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(src), src, 0);
        GfxBuffer* ib = device->CreateVertexBuffer();
        device->UpdateBuffer(ib, kGfxBufferUsageStatic, 0, (uint32_t)influences.size(), influences.data(), 0);
        GfxBuffer* out = device->CreateVertexBuffer();
        // No data, only the size: the skin pass fills this buffer, and its size is what the
        // refused call at the end of the loop runs into.
        device->UpdateBuffer(out, kGfxBufferUsageDynamic, 0, (uint32_t)(expected.size() * 4), nullptr, 0);
        GPUSkinPoseBuffer* pose = device->CreateGPUSkinPoseBuffer();
        ASSERT_NE(pose, nullptr);
        // The pose has to be uploaded before SkinOnGPU, which reads the bones from this object and
        // not from the matrix array.
        device->UpdateSkinPoseBuffer(pose, bones, 3);
        device->SkinOnGPU(vb, ib, pose, out, kVertices, c.bonesPerVertex, c.mask, sizeof(SourceVertex), true);

        if (Vulkan())
        {
            // The order matters when threaded and not: first the device is told to finish its
            // work, then the client waits until the render thread has carried that out. The memory
            // is read after both.
            device->FinishRendering();
            if (m_Client)
                m_Client->WaitForWorker();
            const BufferVulkan* written = static_cast<BufferVulkan*>(m_Client ? static_cast<ThreadedBuffer*>(out)->real : out);
            // A buffer may have several copies of its storage; the current slot is the one last
            // written. Its contents are read through the pointer directly, without a readback
            // call.
            const float* gpu = reinterpret_cast<const float*>(written->slots[written->currentSlot].contents);
            ASSERT_NE(gpu, nullptr);
            for (size_t k = 0; k < expected.size(); ++k)
                EXPECT_NEAR(gpu[k], expected[k], 1e-4f) << "float " << k;
        }
        else
        {
        if (m_Client)
            m_Client->AcquireThreadOwnership(); // waits for the render thread; the context comes here
        // The raw GL calls below need the driver's buffer and not the client's wrapper. They may
        // be made here because the context now belongs to this thread.
        GfxBuffer* realOut = m_Client ? static_cast<ThreadedBuffer*>(out)->real : out;
        GLDispatchGLES& api = m_Real->GetDispatch();
        api.BindArrayBuffer(static_cast<GfxBufferGLES*>(realOut)->name);
        const float* gpu = static_cast<const float*>(api.gl.MapBufferRange(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(expected.size() * 4), GL_MAP_READ_BIT));
        ASSERT_NE(gpu, nullptr);
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_NEAR(gpu[k], expected[k], 1e-4f) << "float " << k;
        // Unmapped before the context goes back: a mapped buffer cannot be used by other GL
        // commands, and the map belongs to this context.
        api.gl.UnmapBuffer(GL_ARRAY_BUFFER);
        if (m_Client)
            m_Client->ReleaseThreadOwnership();
        }

        // A vertex count past the buffers is refused.
        {
            LogCapture log;
            // Six vertices against buffers made for five. Nothing else is changed, so the vertex
            // count alone must cause the refusal.
            device->SkinOnGPU(vb, ib, pose, out, kVertices + 1, c.bonesPerVertex, c.mask, sizeof(SourceVertex), true);
            if (m_Client && Vulkan())
                m_Client->WaitForWorker();
            else if (m_Client)
            {
                // Taking the context and giving it back at once is used as a wait: the call
                // returns when the render thread has worked off its queue, and the message is then
                // in the log.
                m_Client->AcquireThreadOwnership();
                m_Client->ReleaseThreadOwnership();
            }
            EXPECT_TRUE(log.Contains("do not fit"));
        }
        device->DeleteGPUSkinPoseBuffer(pose);
        device->DeleteBuffer(vb);
        device->DeleteBuffer(ib);
        device->DeleteBuffer(out);
    }
}

namespace
{
    // One picture drawn the same way on a device: a bilinear-filtered gradient texture over the
    // whole target, tinted, then a triangle of per-vertex colours blended over it at half alpha.
    std::vector<uint8_t> DrawComparisonPicture(GfxDevice& device, int size)
    {
        // The device becomes the global one for the time of the drawing and is taken off again at
        // the end, since the caller destroys it right afterwards.
        SetGfxDevice(&device);
        std::vector<uint8_t> pixels;
        SharedParams params;
        TexturedQuad quad;
        // An empty result stands for a failure; the caller notices it by comparing the size with
        // the expected number of bytes.
        if (!quad.Create(device, params))
            return pixels;
        RenderSurfaceBase* target = device.CreateRenderColorSurface(GfxDevice::CreateTextureID(), size, size, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
        RenderTargetSetup setup;
        setup.color[0] = target;
        setup.colorCount = 1;
        device.SetRenderTargets(setup);
        // There is no test fixture here to set the viewport along with the target, so it is set by
        // hand to the whole picture.
        device.SetViewport(RectInt{0, 0, size, size});
        uint8_t texels[4 * 4 * 4];
        for (int i = 0; i < 16; ++i)
        {
            // Red rises by 85 per column, green by 85 per row and blue falls by 16 per texel:
            // texel 5 is (85, 85, 175), the last one (255, 255, 15). The three directions differ,
            // so a flipped or turned picture would not look the same.
            texels[i * 4 + 0] = (uint8_t)(i % 4 * 85);
            texels[i * 4 + 1] = (uint8_t)(i / 4 * 85);
            texels[i * 4 + 2] = (uint8_t)(255 - i * 16);
            texels[i * 4 + 3] = 255;
        }
        const int texture = GfxDevice::CreateTextureID();
        device.UploadTexture2D(texture, kTexDim2D, texels, sizeof(texels), 4, 4, kTexFormatRGBA32, 1, 0, 0);
        // Bilinear filtering spreads the 4 x 4 texels over 32 x 32 pixels with many colours in
        // between. It also makes the devices agree on interpolation and not just on picking a
        // texel.
        device.SetTextureParams(texture, kTexDim2D, kTexFilterBilinear, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
        ShaderPropertySheet sheet;
        sheet.SetTexture(GetShaderPropertyID("_MainTex"), texture, kTexDim2D);
        sheet.SetVector(GetShaderPropertyID("_Tint"), 1.0f, 0.9f, 0.8f, 1.0f);
        quad.Draw(device, params, sheet);

        SharedParams colorParams;
        GpuProgram* colored = device.CreateGpuProgram(4, kColorSource, strlen(kColorSource), colorParams.get());
        GfxBlendState blend;
        // The usual blending by source alpha. With alpha 0.5 a pixel becomes half the triangle's
        // colour and half of what the quad drew, so the quad has to be drawn first.
        blend.srcBlend = blend.srcBlendAlpha = kBlendSrcAlpha;
        blend.dstBlend = blend.dstBlendAlpha = kBlendOneMinusSrcAlpha;
        device.SetBlendState(device.CreateBlendState(blend));
        // Seven floats per vertex, x, y, z and r, g, b, a, which makes the stride of 28 bytes used
        // below. The corners are red, green and blue, so each inner pixel has its own mix.
        const float triangle[] = {-0.9f, -0.8f, 0, 1, 0, 0, 0.5f, 0.9f, -0.6f, 0, 0, 1, 0, 0.5f, 0.0f, 0.9f, 0, 0, 0, 1, 0.5f};
        GfxBuffer* vb = device.CreateVertexBuffer();
        device.UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(triangle), triangle, 0);
        VertexChannelsLayout layout;
        layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
        layout.channels[kShaderChannelColor] = ChannelInfo{0, 12, kChannelFormatFloat, 4};
        ChannelAssignment channels;
        channels.Bind(0, kShaderChannelVertex);
        channels.Bind(1, kShaderChannelColor);
        DrawBuffersRange range;
        range.vertexCount = 3;
        device.SetShaders(colored, colorParams.get(), nullptr, 0);
        VertexStreamSource stream{vb, 28};
        device.DrawBuffers(nullptr, &stream, 1, &range, 1, device.GetVertexDeclaration(layout), channels);

        pixels.assign((size_t)size * size * 4, 0);
        // A failed capture is turned into the empty result as well, so a picture of zeros is not
        // compared by mistake.
        if (!device.CaptureScreenshot(0, 0, size, size, pixels.data(), pixels.size()))
            pixels.clear();
        // Back to the default blend state, so the blending set for the triangle does not stay on
        // the device.
        device.SetBlendState(device.CreateBlendState(GfxBlendState()));
        device.DeleteBuffer(vb);
        device.DestroyGpuProgram(colored);
        device.DeleteTexture(texture);
        device.SetRenderTargets(RenderTargetSetup());
        device.DestroyRenderSurface(target);
        quad.Release(device);
        SetGfxDevice(nullptr);
        return pixels;
    }
}

TEST(DeviceImages, BothDevicesDrawTheSamePictureWithinASmallTolerance)
{
    if (!gles::IsDisplayAvailable())
        GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
    if (!IsGfxDeviceVulkanAvailable())
        GTEST_SKIP() << "no Vulkan device on this machine: the two devices' pictures are not compared";
    const GraphicsCapabilities saved = *GetGraphicsCapabilities();
    const int size = 32;
    std::unique_ptr<GfxDevice> gles(CreateRealGfxDevice(kGfxRendererOpenGLES3x, 4));
    ASSERT_NE(gles, nullptr);
    const std::vector<uint8_t> a = DrawComparisonPicture(*gles, size);
    // The first device is gone before the second is made. Both write the same capability record
    // and are set as the one global device in turn, so they must not be alive side by side.
    gles.reset();
    std::unique_ptr<GfxDevice> vulkan(CreateRealGfxDevice(kGfxRendererVulkan, 5));
    ASSERT_NE(vulkan, nullptr);
    const std::vector<uint8_t> b = DrawComparisonPicture(*vulkan, size);
    vulkan.reset();
    *GetGraphicsCapabilities() = saved;
    // A picture that could not be drawn is empty and stops the test here, before the loop reads
    // both arrays with one index.
    ASSERT_EQ(a.size(), (size_t)size * size * 4);
    ASSERT_EQ(b.size(), a.size());
    // Rasterisers may round a channel differently and put an edge pixel on the other side: each
    // channel within 3 of the other device's, and at most a few edge pixels further apart.
    int worst = 0, far = 0;
    for (size_t i = 0; i < a.size(); i += 4)
    {
        // The largest difference among the four channels of a pixel. A pixel is counted once,
        // however many of its channels are off.
        int d = 0;
        for (int c = 0; c < 4; ++c)
            d = std::max(d, std::abs((int)a[i + c] - (int)b[i + c]));
        worst = std::max(worst, d);
        // The comparison adds 0 or 1, so `far` counts pixels.
        far += d > 3;
    }
    // 16 of the 1024 pixels. The worst difference is only printed: an edge pixel that falls on the
    // other side may differ by a lot and still be allowed.
    EXPECT_LE(far, size / 2) << "pixels more than 3 apart (worst " << worst << ")";
    // A picture with something in it: the gradient and the blended triangle give many colours.
    std::set<uint32_t> colours;
    // Packs red, green and blue into one number per pixel, so the set holds each colour once.
    // Alpha is left out.
    for (size_t i = 0; i < a.size(); i += 4)
        colours.insert((uint32_t)a[i] | (uint32_t)a[i + 1] << 8 | (uint32_t)a[i + 2] << 16);
    // Guards against two devices that agree because neither drew anything: a plain or black
    // picture has one colour, and the quad without filtering would have few.
    EXPECT_GT(colours.size(), 200u);
}
