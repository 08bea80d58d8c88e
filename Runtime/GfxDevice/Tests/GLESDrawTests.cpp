// Draw-path image tests on Mesa: fixed-function state (blending, depth, stencil, scissor, culling)
// against pixels worked out by hand, and the checks a draw passes before it reaches GL. Each test
// runs on the device directly and through the threaded client.
#include "Runtime/GfxDevice/DefaultVertexStreams.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/Tests/GLESTestFixture.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>

#include <cstring>

namespace
{
    // Clip-space positions in, one colour out (the _Color property).
    const char* kSolidSource =
        "#ifdef VERTEX\n"
        "#version 300 es\n"
        "in vec4 in_POSITION0;\n"
        "void main() { gl_Position = in_POSITION0; }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "#version 300 es\n"
        "precision mediump float;\nuniform vec4 _Color;\nout vec4 color;\n"
        "void main() { color = _Color; }\n"
        "#endif\n";

    // Passes the vertex colour through.
    const char* kVertexColorSource =
        "#ifdef VERTEX\n"
        "#version 300 es\n"
        "in vec4 in_POSITION0;\nin vec4 in_COLOR0;\nout vec4 c;\n"
        "void main() { gl_Position = in_POSITION0; c = in_COLOR0; }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "#version 300 es\n"
        "precision mediump float;\nin vec4 c;\nout vec4 color;\n"
        "void main() { color = c; }\n"
        "#endif\n";

    // One triangle over the whole target from gl_VertexID alone (no vertex buffers).
    const char* kFullScreenSource =
        "#ifdef VERTEX\n"
        "#version 300 es\n"
        "void main() { vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID >> 1) * 4 - 1));\n"
        "  gl_Position = vec4(p, 0.0, 1.0); }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "#version 300 es\n"
        "precision mediump float;\nuniform vec4 _Color;\nout vec4 color;\n"
        "void main() { color = _Color; }\n"
        "#endif\n";

    // The same covering triangle at ES 3.1, for fragment stages that use storage blocks.
    std::string CoveringTriangle310(const char* fragment)
    {
        // Vertex ids 0, 1 and 2 land on (-1,-1), (3,-1) and (-1,3), a triangle whose cut-off
        // corner still leaves the whole -1..1 square covered. The version and float precision
        // lines come first in the fragment section, so the text passed in must start after them,
        // with its own declarations, its output and main. The newline before the closing #endif
        // keeps that directive on its own line when the text does not end in one.
        return std::string("#ifdef VERTEX\n#version 310 es\n"
                           "void main() { vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID >> 1) * 4 - 1));\n"
                           "  gl_Position = vec4(p, 0.0, 1.0); }\n#endif\n"
                           "#ifdef FRAGMENT\n#version 310 es\nprecision highp float;\n") +
               fragment + "\n#endif\n";
    }

    // Samples _MainTex at the centre.
    const char* kTextureSource =
        "#ifdef VERTEX\n"
        "#version 300 es\n"
        "in vec4 in_POSITION0;\n"
        "void main() { gl_Position = in_POSITION0; }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "#version 300 es\n"
        "precision mediump float;\nuniform sampler2D _MainTex;\nout vec4 color;\n"
        "void main() { color = texture(_MainTex, vec2(0.5)); }\n"
        "#endif\n";

    // Reads every per-object matrix: the colour is _World2Object x _Object2World applied to a
    // fixed point (the point itself when both are right), alpha half the (1,1) entry of
    // transpose(invtrans(modelview)) x modelview (0.5 when right).
    const char* kObjectMatricesSource =
        "#ifdef VERTEX\n"
        "#version 300 es\n"
        "in vec4 in_POSITION0;\nout vec4 c;\n"
        "uniform mat4 glstate_matrix_mvp;\nuniform mat4 glstate_matrix_modelview0;\nuniform mat4 glstate_matrix_invtrans_modelview0;\n"
        "uniform mat4 _Object2World;\nuniform mat4 _World2Object;\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0;\n"
        "  vec4 p = _World2Object * (_Object2World * vec4(0.25, 0.5, 0.75, 1.0));\n"
        "  mat4 check = transpose(glstate_matrix_invtrans_modelview0) * glstate_matrix_modelview0;\n"
        "  c = vec4(p.xyz, 0.5 * check[1][1]); }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "#version 300 es\n"
        "precision mediump float;\nin vec4 c;\nout vec4 color;\n"
        "void main() { color = c; }\n"
        "#endif\n";

    // The same, with the matrices in a uniform block.
    const char* kObjectMatricesBlockSource =
        "#ifdef VERTEX\n"
        "#version 300 es\n"
        "in vec4 in_POSITION0;\nout vec4 c;\n"
        "layout(std140) uniform PerDraw { vec4 _Pad; mat4 glstate_matrix_mvp; mat4 glstate_matrix_modelview0;\n"
        "  mat4 glstate_matrix_invtrans_modelview0; mat4 _Object2World; mat4 _World2Object; };\n"
        "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0;\n"
        "  vec4 p = _World2Object * (_Object2World * vec4(0.25, 0.5, 0.75, 1.0));\n"
        "  mat4 check = transpose(glstate_matrix_invtrans_modelview0) * glstate_matrix_modelview0;\n"
        "  c = vec4(p.xyz, 0.5 * check[1][1]) + _Pad; }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "#version 300 es\n"
        "precision mediump float;\nin vec4 c;\nout vec4 color;\n"
        "void main() { color = c; }\n"
        "#endif\n";

    // Unsigned uniforms, loose and in a block, shown as colour bytes.
    const char* kUnsignedSource =
        "#ifdef VERTEX\n"
        "#version 300 es\n"
        "in vec4 in_POSITION0;\n"
        "void main() { gl_Position = in_POSITION0; }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "#version 300 es\n"
        "precision mediump float;\nuniform uint _Count;\nuniform uvec2 _Pair;\n"
        "layout(std140) uniform Block { uint _Blocked; };\nout vec4 color;\n"
        "void main() { color = vec4(float(_Count), float(_Pair.y), float(_Blocked), 255.0) / 255.0; }\n"
        "#endif\n";

    // Vector arrays, loose and in a uniform block, mixed into the colour.
    const char* kArraySource =
        "#ifdef VERTEX\n"
        "#version 300 es\n"
        "in vec4 in_POSITION0;\n"
        "void main() { gl_Position = in_POSITION0; }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "#version 300 es\n"
        "precision mediump float;\nuniform vec4 _Colors[3];\n"
        "layout(std140) uniform Tints { vec4 _Tints[2]; };\nout vec4 color;\n"
        "void main() { color = _Colors[1] + _Colors[2] + _Tints[0] + _Tints[1]; }\n"
        "#endif\n";

    // Compiles, but the fragment stage reads a value no vertex stage writes: linking fails.
    const char* kUnlinkableSource =
        "#ifdef VERTEX\n"
        "#version 300 es\n"
        "in vec4 in_POSITION0;\n"
        "void main() { gl_Position = in_POSITION0; }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "#version 300 es\n"
        "precision mediump float;\nin vec4 missing;\nout vec4 color;\n"
        "void main() { color = missing; }\n"
        "#endif\n";

    // Channels are held as ints, so a failed comparison prints numbers rather than characters and
    // a channel can go straight into EXPECT_NEAR.
    typedef std::vector<int> RGBA;

    // Gives each test an 8x8 colour target with depth and stencil, a program that fills with one
    // colour, and helpers to set state, draw rectangles in clip space and pick pixels out of a
    // read-back. Programs, textures and surfaces a test makes itself are its own to destroy;
    // vertex and index buffers put in m_Buffers are deleted at tear-down.
    class GLESDrawTest : public DeviceImageTest
    {
    protected:
        void SetUp() override
        {
            // A skip or a fatal failure in the base returns from the base's function alone, so it
            // has to be asked about here before the device is used.
            DeviceImageTest::SetUp();
            if (IsSkipped() || HasFatalFailure())
                return;
            // The surfaces go straight into members, ahead of the assertions below, so that
            // TearDown can release them when one of those ends the set-up early.
            m_Target = MakeTarget(kSize, kSize, kRTFormatARGB32);
            // Texture id 0 makes this depth a renderbuffer and not a texture, which the depth
            // resolve test below depends on.
            m_Depth = m_Device->CreateRenderDepthSurface(0, kSize, kSize, 1, kTexDim2D, kDepthFormat24, 0);
            RenderTargetSetup setup;
            setup.color[0] = m_Target;
            setup.depth = m_Depth;
            setup.colorCount = 1;
            m_Device->SetRenderTargets(setup);
            // With the viewport over all 8 pixels, one pixel is 0.25 wide in clip space: pixel 0
            // spans -1..-0.75, and clip 0 is the edge between pixels 3 and 4.
            m_Device->SetViewport(RectInt{0, 0, kSize, kSize});
            m_Solid = m_Device->CreateGpuProgram(4, kSolidSource, strlen(kSolidSource), m_SolidParams.get());
            ASSERT_NE(m_Solid, nullptr);
            ASSERT_TRUE(m_Solid->IsSupported());
            // A test that sets no state of its own therefore draws its colour unblended, over both
            // windings, with depth neither tested nor written.
            SetState(GfxBlendState(), NoDepth(), GfxStencilState(), kCullOff);
        }

        // Null when the context cannot run the program (the test skips); failing to make one fails.
        GpuProgram* CreateStorageProgram(const std::string& source, SharedParams& params)
        {
            // EXPECT is used because ASSERT cannot return from a function with a result. A program
            // that is made but not supported is destroyed here, so a caller that gets null has
            // nothing to release, and one that gets a program owns it.
            GpuProgram* program = m_Device->CreateGpuProgram(4, source.c_str(), source.size(), params.get());
            EXPECT_NE(program, nullptr);
            if (program && !program->IsSupported())
            {
                m_Device->DestroyGpuProgram(program);
                program = nullptr;
            }
            return program;
        }

        void TearDown() override
        {
            // The device can still be null when the base set-up stopped early.
            if (m_Device)
            {
                // The list owns its buffers until here. A test that adds one must not delete it
                // itself, or it would be deleted twice.
                for (GfxBuffer* b : m_Buffers)
                    m_Device->DeleteBuffer(b);
                // Each of these stays null if set-up ended before creating it, so each is checked
                // on its own.
                if (m_Solid)
                    m_Device->DestroyGpuProgram(m_Solid);
                if (m_Target)
                    m_Device->DestroyRenderSurface(m_Target);
                if (m_Depth)
                    m_Device->DestroyRenderSurface(m_Depth);
            }
            // The base goes last because the releases above still need the device it provides.
            DeviceImageTest::TearDown();
        }

        // One texel of a surface's mip level and cube face, read with the surface as the target
        // (what it holds is loaded, not cleared).
        RGBA ReadTexel(RenderSurfaceBase* surface, int mip, int face, int x, int y)
        {
            // The surface is left bound as the target, with no depth. A caller has to set its own
            // targets again before it draws, reads the fixture's target or destroys the surface.
            RenderTargetSetup setup;
            setup.color[0] = surface;
            setup.colorCount = 1;
            setup.mipLevel = mip;
            setup.cubemapFace = face;
            m_Device->SetRenderTargets(setup);
            // Zeroed so that a failed capture yields black with alpha 0 in addition to the failure
            // it records.
            uint8_t px[4] = {};
            EXPECT_TRUE(m_Device->CaptureScreenshot(x, y, 1, 1, px, sizeof(px)));
            return RGBA(px, px + 4);
        }

        // Reference 1 into the stencil of the left half, the colour untouched.
        void WriteStencilOneIntoTheLeftHalf()
        {
            // Needs a Clear beforehand, since the right half keeps whatever stencil value it had
            // (0 after the default clear). The stencil-writing state stays bound afterwards, so
            // the caller sets its own state before the next draw.
            GfxStencilState write;
            write.stencilEnable = 1;
            // Always passing, combined with replace on pass, stores the reference under each
            // fragment drawn. With the depth test off nothing can turn a pass into a depth
            // failure, which would use a different operation.
            write.stencilFuncFront = write.stencilFuncBack = kFuncAlways;
            write.stencilPassOpFront = write.stencilPassOpBack = kStencilOpReplace;
            GfxBlendState noColor;
            noColor.renderTargetWriteMask = 0;
            SetState(noColor, NoDepth(), write, kCullOff, 1);
            // The write mask of 0 hides this colour; the call is here to bind a program for the
            // draw.
            UseColor(1, 1, 1, 1);
            // Clip x from -1 to 0 is pixel columns 0 to 3.
            DrawRect(-1, -1, 0, 1, 0);
        }

        static GfxDepthState NoDepth()
        {
            // Both fields are needed: a disabled test with depthWrite left at 1 would still write
            // depth, as ADepthWriteWithTheTestOffStillWritesDepth requires.
            GfxDepthState d;
            d.depthWrite = 0;
            d.depthFunc = kFuncDisabled;
            return d;
        }

        void SetState(const GfxBlendState& blend, const GfxDepthState& depth, const GfxStencilState& stencil, int cull, int stencilRef = 0)
        {
            // Sets all four states in one go, so nothing of an earlier case's blending, depth,
            // stencil or culling is carried into the next draw. Fields of the raster state other
            // than the cull mode keep their defaults. The reference has an effect only when the
            // stencil state enables the test.
            m_Device->SetBlendState(m_Device->CreateBlendState(blend));
            m_Device->SetDepthState(m_Device->CreateDepthState(depth));
            m_Device->SetStencilState(m_Device->CreateStencilState(stencil), stencilRef);
            GfxRasterState raster;
            raster.cullMode = cull;
            m_Device->SetRasterState(m_Device->CreateRasterState(raster));
        }

        void Clear(float r, float g, float b, float a, float depth = 1.0f, int stencil = 0)
        {
            // Depth and stencil are cleared together with the colour, so this cannot be used where
            // depth from an earlier step has to survive. The default depth of 1 is the far plane:
            // with kFuncLess, whatever lies in front of it passes.
            const float color[4] = {r, g, b, a};
            m_Device->Clear(kGfxClearAll, color, depth, stencil);
        }

        void UseColor(float r, float g, float b, float a)
        {
            // The sheet is turned into the value bytes laid out for m_Solid, and binding takes the
            // program, its parameters and those bytes together. Calling this after another program
            // was in use therefore also brings m_Solid back.
            ShaderPropertySheet sheet;
            sheet.SetVector(GetShaderPropertyID("_Color"), r, g, b, a);
            std::vector<uint8_t> values;
            m_SolidParams->WriteValueBuffer(sheet, nullptr, values);
            m_Device->SetShaders(m_Solid, m_SolidParams.get(), values.data(), values.size());
        }

        GfxBuffer* MakeBuffer(const void* data, uint32_t size, bool index = false)
        {
            // The new buffer is handed to m_Buffers, so the caller may use the pointer until the
            // end of the test and must not delete it.
            GfxBuffer* b = index ? m_Device->CreateIndexBuffer() : m_Device->CreateVertexBuffer();
            m_Device->UpdateBuffer(b, kGfxBufferUsageStatic, 0, size, data, 0);
            m_Buffers.push_back(b);
            return b;
        }

        // A rectangle of the target in clip space (x0..x1, y0..y1 in -1..1) at depth z, drawn as
        // two triangles of the winding asked for.
        void DrawRect(float x0, float y0, float x1, float y1, float z, bool clockwise = false)
        {
            // Two triangles share the diagonal from (x0,y0) to (x1,y1), six vertices of three
            // floats each. With x0 < x1 and y0 < y1 both run counter-clockwise on screen.
            float v[18] = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y0, z, x1, y1, z, x0, y1, z};
            // Exchanging the second and third vertex of each triangle reverses its winding and
            // leaves the covered area as it was. For t = 1 the floats 12..14 change places with
            // 15..17.
            if (clockwise)
                for (int t = 0; t < 2; ++t)
                    for (int k = 0; k < 3; ++k)
                        std::swap(v[t * 9 + 3 + k], v[t * 9 + 6 + k]);
            // A fresh buffer per rectangle means a later rectangle never rewrites vertices that an
            // earlier draw reads.
            GfxBuffer* vb = MakeBuffer(v, sizeof(v));
            DrawBuffersRange range;
            // The topology keeps its default, which draws triangles; firstVertex likewise stays at
            // the start of the buffer.
            range.vertexCount = 6;
            Draw(nullptr, vb, 12, range);
        }

        void Draw(GfxBuffer* ib, GfxBuffer* vb, uint32_t stride, const DrawBuffersRange& range)
        {
            // Position is the one channel described: three floats at offset 0 of stream 0, so the
            // stride must be at least 12 bytes. Without an index buffer the range's vertex fields
            // select what is drawn, with one its index fields do. A null vertex buffer is passed
            // on as it is, which one test uses to see the device refuse it.
            VertexChannelsLayout layout;
            layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
            VertexStreamSource stream{vb, stride};
            ChannelAssignment channels;
            channels.Bind(0, kShaderChannelVertex);
            m_Device->DrawBuffers(ib, &stream, 1, &range, 1, m_Device->GetVertexDeclaration(layout), channels);
        }

        // RGBA of the pixel at (x, y), y up.
        std::vector<int> Pixel(const std::vector<uint8_t>& px, int x, int y) const
        {
            // Rows are packed without padding, bottom row first, so pixel (3,3) starts at byte (3
            // * 8 + 3) * 4 = 108. The data must come from a read of kSize x kSize; another width
            // would shift the rows.
            const uint8_t* p = &px[((size_t)y * kSize + x) * 4];
            return {p[0], p[1], p[2], p[3]};
        }

        // An even size puts clip 0 on a pixel edge, so a half-target rectangle covers exactly four
        // columns and no pixel centre lies on its border. The hand-worked coordinates in the tests
        // assume 8, so changing it means reworking them.
        static const int kSize = 8;
        // Filled in when m_Solid is created and describes that program alone; it goes with m_Solid
        // in each SetShaders call.
        SharedParams m_SolidParams;
        GpuProgram* m_Solid = nullptr;
        RenderSurfaceBase* m_Target = nullptr;
        RenderSurfaceBase* m_Depth = nullptr;
        // Buffers to delete at tear-down, from MakeBuffer or added by a test directly.
        std::vector<GfxBuffer*> m_Buffers;
    };
}

TEST_P(GLESDrawTest, BlendingMixesTheSourceWithWhatIsThere)
{
    // Destination (0.2, 0.4, 0.6, 1.0); source (1.0, 0.0, 0.5, 0.5); the expected bytes are the
    // blend equation evaluated by hand, rounded to the nearest byte.
    struct Case { const char* name; uint8_t src, dst; uint8_t op; uint32_t mask; RGBA expected; };
    // Alpha blend, for instance: red 1.0 * 0.5 + 0.2 * 0.5 = 0.6, which is 153, and alpha 0.5 *
    // 0.5 + 1.0 * 0.5 = 0.75, which is 191. Additive red reaches 1.2 and is clamped to 255.
    // Reverse subtract is destination minus source, so red 0.2 - 1.0 is clamped to 0 and green
    // stays 102. The mask 8 | 1 leaves the destination's green 102 and blue 153 in place.
    const Case cases[] = {
        {"alpha blend", kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOpAdd, 15, {153, 51, 140, 191}},
        {"additive", kBlendOne, kBlendOne, kBlendOpAdd, 15, {255, 102, 255, 255}},
        {"multiply", kBlendDstColor, kBlendZero, kBlendOpAdd, 15, {51, 0, 77, 128}},
        {"reverse subtract", kBlendOne, kBlendOne, kBlendOpRevSub, 15, {0, 102, 26, 128}},
        {"write mask red and alpha only", kBlendOne, kBlendZero, kBlendOpAdd, 8 | 1, {255, 102, 153, 128}},
    };
    for (const Case& c : cases)
    {
        // The previous case's blend state may still mask channels, and a GL clear obeys the colour
        // write mask, so the full mask is restored before clearing.
        SetState(GfxBlendState(), NoDepth(), GfxStencilState(), kCullOff);
        Clear(0.2f, 0.4f, 0.6f, 1.0f);
        GfxBlendState blend;
        // Colour and alpha have separate factors and operations; setting both alike lets one
        // equation explain all four expected channels.
        blend.srcBlend = blend.srcBlendAlpha = c.src;
        blend.dstBlend = blend.dstBlendAlpha = c.dst;
        blend.blendOp = blend.blendOpAlpha = c.op;
        blend.renderTargetWriteMask = c.mask;
        SetState(blend, NoDepth(), GfxStencilState(), kCullOff);
        UseColor(1.0f, 0.0f, 0.5f, 0.5f);
        DrawRect(-1, -1, 1, 1, 0);
        const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
        // One step of tolerance, because some results fall halfway between bytes (0.3 * 255 =
        // 76.5) and the destination was already rounded to a byte when it was cleared.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(Pixel(px, 3, 3)[k], c.expected[k], 1) << c.name << " channel " << k;
    }
}

TEST_P(GLESDrawTest, DepthTestKeepsTheNearerSurface)
{
    // A far red rectangle over the whole target, then a near green one over the left half and a
    // blue one behind the red over the right half. z in clip space maps to depth (z + 1) / 2.
    GfxDepthState depth;
    depth.depthWrite = 1;
    depth.depthFunc = kFuncLess;
    // The state in use is still the one from SetUp with depth writes off, yet the clear has to
    // reach the depth buffer: the red rectangle below passes the test against the cleared value of
    // 1.
    Clear(0, 0, 0, 1);
    SetState(GfxBlendState(), depth, GfxStencilState(), kCullOff);
    UseColor(1, 0, 0, 1);
    // In depth values red is 0.5, the green that follows 0.25 and the blue 0.75. Green is nearer
    // than red and replaces it on the left; blue fails against 0.5 and leaves the right half red.
    DrawRect(-1, -1, 1, 1, 0.0f);
    UseColor(0, 1, 0, 1);
    DrawRect(-1, -1, 0, 1, -0.5f);
    UseColor(0, 0, 1, 1);
    DrawRect(0, -1, 1, 1, 0.5f);
    // Without depth writes a nearer draw shows but leaves the depth for the next one.
    depth.depthWrite = 0;
    SetState(GfxBlendState(), depth, GfxStencilState(), kCullOff);
    UseColor(1, 1, 1, 1);
    // Clip y from 0.5 to 1 is pixel rows 6 and 7. White has depth 0.05 and passes everywhere
    // there, but the stored depths stay 0.25 on the left and 0.5 on the right.
    DrawRect(-1, 0.5f, 1, 1, -0.9f);
    depth.depthWrite = 1;
    SetState(GfxBlendState(), depth, GfxStencilState(), kCullOff);
    // Magenta has depth 0.2, which is less than both stored depths, so it covers the white. Had
    // the white written its 0.05, magenta would fail and the top rows would stay white.
    UseColor(1, 0, 1, 1);
    DrawRect(-1, 0.5f, 1, 1, -0.6f); // behind the white (-0.9) but in front of the green (-0.5)

    const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
    // Row 1 shows the outcome of the first three draws, row 7 that of the two draws without and
    // with depth writes.
    EXPECT_EQ(Pixel(px, 1, 1), (RGBA{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(px, 6, 1), (RGBA{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(px, 1, 7), (RGBA{255, 0, 255, 255}));
    EXPECT_EQ(Pixel(px, 6, 7), (RGBA{255, 0, 255, 255}));
}

TEST_P(GLESDrawTest, ADepthWriteWithTheTestOffStillWritesDepth)
{
    // The right half is drawn near with writes on and the test off; a far draw over the whole
    // target with the test on then lands only where nothing wrote depth.
    Clear(0, 0, 0, 1);
    // GL writes depth only while its depth test is enabled, so a disabled function together with
    // depthWrite = 1 cannot be mapped to simply switching the test off; the test has to stay on
    // and let everything pass.
    GfxDepthState untested;
    untested.depthWrite = 1;
    untested.depthFunc = kFuncDisabled;
    SetState(GfxBlendState(), untested, GfxStencilState(), kCullOff);
    UseColor(1, 0, 0, 1);
    DrawRect(0, -1, 1, 1, 0.5f);
    GfxDepthState less;
    less.depthWrite = 1;
    less.depthFunc = kFuncLess;
    SetState(GfxBlendState(), less, GfxStencilState(), kCullOff);
    UseColor(0, 1, 0, 1);
    // The red rectangle stored depth 0.75 and this one has 0.9: it fails on the right and passes
    // on the left against the cleared 1. If the red had left the depth alone, the whole target
    // would be green.
    DrawRect(-1, -1, 1, 1, 0.8f);

    const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
    EXPECT_EQ(Pixel(px, 1, 3), (RGBA{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(px, 6, 3), (RGBA{255, 0, 0, 255}));
}

TEST_P(GLESDrawTest, StencilMasksWhereALaterDrawLands)
{
    // Pass 1 writes reference 1 into the stencil of the left half (colour untouched); pass 2
    // draws the whole target where the stencil equals 1, pass 3 where it does not.
    Clear(0, 0, 0, 1);
    WriteStencilOneIntoTheLeftHalf();

    // The stencil operations keep their defaults. Pass 3 relies on pass 2 leaving the stencil
    // values as they were, since it compares against the same ones.
    GfxStencilState equal;
    equal.stencilEnable = 1;
    equal.stencilFuncFront = equal.stencilFuncBack = kFuncEqual;
    SetState(GfxBlendState(), NoDepth(), equal, kCullOff, 1);
    UseColor(0, 1, 0, 1);
    DrawRect(-1, -1, 1, 1, 0);
    // Copied from the equal state, so the comparison is all that differs between the two passes.
    GfxStencilState notEqual = equal;
    notEqual.stencilFuncFront = notEqual.stencilFuncBack = kFuncNotEqual;
    SetState(GfxBlendState(), NoDepth(), notEqual, kCullOff, 1);
    UseColor(0, 0, 1, 1);
    DrawRect(-1, -1, 1, 1, 0);

    const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
    // Columns 3 and 4 lie on either side of the boundary, and rows 0 and 7 are the bottom and top,
    // so a mask shifted by one pixel or flipped left to right is noticed.
    for (int y : {0, 7})
    {
        EXPECT_EQ(Pixel(px, 0, y), (RGBA{0, 255, 0, 255}));
        EXPECT_EQ(Pixel(px, 3, y), (RGBA{0, 255, 0, 255}));
        EXPECT_EQ(Pixel(px, 4, y), (RGBA{0, 0, 255, 255}));
        EXPECT_EQ(Pixel(px, 7, y), (RGBA{0, 0, 255, 255}));
    }
}

// A material's reference alone changes the reference of the stencil state in use.
TEST_P(GLESDrawTest, AStencilReferenceSetAloneKeepsTheStencilStateInUse)
{
    Clear(0, 0, 0, 1);
    WriteStencilOneIntoTheLeftHalf();

    GfxStencilState equal;
    equal.stencilEnable = 1;
    equal.stencilFuncFront = equal.stencilFuncBack = kFuncEqual;
    // The stencil holds only 0 and 1, so with reference 2 this state would let nothing through.
    SetState(GfxBlendState(), NoDepth(), equal, kCullOff, 2);
    // Changes the reference and nothing else. If the new value were lost, the left half would stay
    // black; if the equal comparison were lost with it, the right half would turn green as well.
    m_Device->SetStencilRef(1);
    UseColor(0, 1, 0, 1);
    DrawRect(-1, -1, 1, 1, 0);

    const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
    EXPECT_EQ(Pixel(px, 1, 4), (RGBA{0, 255, 0, 255})) << "drawn where the stencil holds the new reference";
    EXPECT_EQ(Pixel(px, 6, 4), (RGBA{0, 0, 0, 255}));
}

TEST_P(GLESDrawTest, ScissorLimitsDrawsAndClears)
{
    Clear(0, 0, 0, 1);
    m_Device->SetScissorRect(RectInt{2, 1, 3, 2}); // pixels x 2..4, y 1..2
    UseColor(1, 0, 0, 1);
    DrawRect(-1, -1, 1, 1, 0);
    // The rectangle is given as x, y, width and height, so this one is the 2x2 block of pixels 6
    // and 7 in the top right corner.
    m_Device->SetScissorRect(RectInt{6, 6, 2, 2});
    // A clear has to obey the scissor too; otherwise the blue would wipe out the red rectangle
    // drawn before.
    Clear(0, 0, 1, 1);
    m_Device->DisableScissor();
    const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
    // All 64 pixels are compared, so an edge that is off by one shows up. The two rectangles do
    // not overlap, and the order of the two conditions is therefore of no importance.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            RGBA expected{0, 0, 0, 255};
            if (x >= 2 && x <= 4 && y >= 1 && y <= 2)
                expected = {255, 0, 0, 255};
            if (x >= 6 && y >= 6)
                expected = {0, 0, 255, 255};
            ASSERT_EQ(Pixel(px, x, y), expected) << x << "," << y;
        }
}

TEST_P(GLESDrawTest, CullingDropsTheFacesItNames)
{
    // Left half clockwise on screen (the engine's front face), right half counter-clockwise. A
    // negative scale, or the user's back-face mode, swaps which winding is the front; both swap
    // it back.
    struct Case { const char* name; int cull; bool negativeScale, userBackface; bool leftDrawn, rightDrawn; };
    // With back faces culled the clockwise left half is kept. One swap makes counter-clockwise the
    // front, so the right half is kept instead, and two swaps cancel out, which gives the first
    // result again.
    const Case cases[] = {
        {"cull off", kCullOff, false, false, true, true},
        {"cull back", kCullBack, false, false, true, false},
        {"cull front", kCullFront, false, false, false, true},
        {"cull back, negative scale", kCullBack, true, false, false, true},
        {"cull back, user back-face mode", kCullBack, false, true, false, true},
        {"cull back, both", kCullBack, true, true, true, false},
    };
    for (const Case& c : cases)
    {
        SetState(GfxBlendState(), NoDepth(), GfxStencilState(), kCullOff);
        Clear(0, 0, 0, 1);
        SetState(GfxBlendState(), NoDepth(), GfxStencilState(), c.cull);
        // Both switches come after the raster state was set, so the device has to combine them
        // with a state that is already in use.
        m_Device->SetNegativeScaleWinding(c.negativeScale);
        m_Device->SetUserBackfaceMode(c.userBackface);
        UseColor(1, 1, 0, 1);
        DrawRect(-1, -1, 0, 1, 0, true);
        DrawRect(0, -1, 1, 1, 0, false);
        // The switches are device settings outside the raster state, so SetState does not undo
        // them for the next case.
        m_Device->SetNegativeScaleWinding(false);
        m_Device->SetUserBackfaceMode(false);
        const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
        const RGBA drawn{255, 255, 0, 255}, clear{0, 0, 0, 255};
        EXPECT_EQ(Pixel(px, 1, 4), c.leftDrawn ? drawn : clear) << c.name;
        EXPECT_EQ(Pixel(px, 6, 4), c.rightDrawn ? drawn : clear) << c.name;
    }
}

TEST_P(GLESDrawTest, DrawsReadingPastTheirVertexBuffersNeverReachGL)
{
    // Three vertices of 12 bytes, 36 in all. The triangle covers the lower left half of the
    // target, which includes pixel (0,0), the one looked at below.
    const float tri[9] = {-1, -1, 0, 1, -1, 0, -1, 1, 0};
    GfxBuffer* vb = MakeBuffer(tri, sizeof(tri));
    // Two triples of 16-bit indices: the first, at byte 0, stays within the three vertices, and
    // the second, at byte 6, ends in an index far beyond them.
    const uint16_t indices[6] = {0, 1, 2, 0, 1, 60000};
    GfxBuffer* ib = MakeBuffer(indices, sizeof(indices), true);
    struct Case { const char* name; bool indexed; uint32_t firstIndexByte, indexCount, baseVertex, firstVertex, vertexCount; bool drawn; };
    // Starting at vertex 1, three vertices need 48 bytes where 36 exist. The index 60,000 case
    // states a vertexCount of 3, so the range itself looks right and only the contents of the
    // index buffer show the overrun. A base vertex of 100,000 moves otherwise good indices out of
    // the buffer.
    const Case cases[] = {
        {"three vertices", false, 0, 0, 0, 0, 3, true},
        {"300,000 vertices from three", false, 0, 0, 0, 0, 300000, false},
        {"first vertex past the end", false, 0, 0, 0, 1, 3, false},
        {"three indices", true, 0, 3, 0, 0, 3, true},
        {"index 60,000", true, 6, 3, 0, 0, 3, false},
        {"base vertex 100,000", true, 0, 3, 100000, 0, 3, false},
    };
    for (const Case& c : cases)
    {
        Clear(0, 0, 0, 1);
        UseColor(0, 1, 0, 1);
        DrawBuffersRange range;
        range.firstIndexByte = c.firstIndexByte;
        range.indexCount = c.indexCount;
        range.baseVertex = c.baseVertex;
        range.firstVertex = c.firstVertex;
        range.vertexCount = c.vertexCount;
        LogCapture log;
        Draw(c.indexed ? ib : nullptr, vb, 12, range);
        // The read-back comes before the look at the log: with the threaded client, the draw and
        // its message have happened by the time the pixels are there.
        const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
        EXPECT_EQ(Pixel(px, 0, 0), c.drawn ? (RGBA{0, 255, 0, 255}) : (RGBA{0, 0, 0, 255})) << c.name;
        // Checked in both directions, so a good draw that logs the message fails as well as a bad
        // one that does not.
        EXPECT_EQ(log.Contains("past the end"), !c.drawn) << c.name;
    }
    // An index buffer rewritten in place is checked with its new contents.
    uint16_t* write = static_cast<uint16_t*>(m_Device->BeginBufferWrite(ib, 10, 2));
    // Byte 10 is the sixth index. Changing its 60,000 to 2 turns the second triple into 0, 1, 2,
    // so a device that remembered the highest index from the first upload would wrongly go on
    // refusing the draw.
    ASSERT_NE(write, nullptr);
    *write = 2;
    m_Device->EndBufferWrite(ib, 2);
    DrawBuffersRange range;
    range.firstIndexByte = 6;
    range.indexCount = 3;
    Clear(0, 0, 0, 1);
    LogCapture log;
    // Green is still the bound colour from the last case of the loop.
    Draw(ib, vb, 12, range);
    EXPECT_EQ(Pixel(ReadRGBA(kSize, kSize), 0, 0), (RGBA{0, 255, 0, 255}));
    EXPECT_FALSE(log.Contains("past the end"));

    // A stream without a buffer right after a good draw: refused, not drawn from the
    // attribute the good draw left behind.
    Clear(0, 0, 0, 1);
    // Red instead of green, so that a draw that went through by mistake could not be confused with
    // the one before it.
    UseColor(1, 0, 0, 1);
    DrawBuffersRange three;
    three.vertexCount = 3;
    LogCapture noBuffer;
    // No buffer counts as one of 0 bytes, and the three vertices asked for are past its end.
    Draw(nullptr, nullptr, 12, three);
    EXPECT_EQ(Pixel(ReadRGBA(kSize, kSize), 0, 0), (RGBA{0, 0, 0, 255}));
    EXPECT_TRUE(noBuffer.Contains("past the end of its 0-byte buffer"));
}

TEST_P(GLESDrawTest, VertexBuffersRewrittenWhileTheGPUReadsThemKeepTheirOtherVertices)
{
    // Two rectangles in one dynamic buffer: the left half, then the right half. After a draw
    // (the storage is in flight) the second rectangle, or the whole buffer, is rewritten.
    auto rect = [](float x0, float y0, float x1, float y1, float* v) {
        // The same six vertices as DrawRect at depth 0, written to 18 floats (72 bytes) that the
        // caller provides.
        const float r[18] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y0, 0, x1, y1, 0, x0, y1, 0};
        memcpy(v, r, sizeof(r));
    };
    struct Case { const char* name; uint32_t offset; bool whole; };
    // The second rectangle begins at byte 18 * 4 = 72. The first case rewrites the latter half
    // alone, so the bytes before it have to be preserved; the second case supplies all 144.
    const Case cases[] = {{"second rectangle", 72, false}, {"whole buffer", 0, true}};
    for (const Case& c : cases)
    {
        float v[36];
        rect(-1, -1, 0, 1, v);
        rect(0, -1, 1, 1, v + 18);
        GfxBuffer* vb = m_Device->CreateVertexBuffer();
        // Listed at once, so that it is deleted even if an assertion further down ends the test.
        m_Buffers.push_back(vb);
        m_Device->UpdateBuffer(vb, kGfxBufferUsageDynamic, 0, sizeof(v), v, 0);
        Clear(0, 0, 0, 1);
        UseColor(0, 1, 0, 1);
        DrawBuffersRange all;
        all.vertexCount = 12;
        // This draw is what makes the buffer busy, and the rewrite below follows it without any
        // wait in between.
        Draw(nullptr, vb, 12, all);
        // The GL buffer name can be looked at only when the test drives the GL device itself;
        // otherwise Direct() is null and the 0 is never compared.
        const GLuint before = Direct() ? static_cast<GfxBufferGLES*>(vb)->name : 0;

        // The new second rectangle covers only the top right quarter.
        float quarter[18];
        // Clip 0..1 both ways is pixels 4 to 7 in x and y, which leaves (6,1) uncovered where the
        // old rectangle had it.
        rect(0, 0, 1, 1, quarter);
        // A size of 0 asks for the buffer from the offset to its end, here all 144 bytes.
        float* w = static_cast<float*>(m_Device->BeginBufferWrite(vb, c.offset, c.whole ? 0 : 72));
        ASSERT_NE(w, nullptr) << c.name;
        if (c.whole)
        {
            // With the whole buffer open for writing, the first rectangle is written again too and
            // not expected to be kept.
            memcpy(w, v, 72);
            memcpy(w + 18, quarter, 72);
        }
        else
            memcpy(w, quarter, 72);
        // The length given here is the number of bytes written, 72 or 144, and for the whole
        // buffer it differs from the 0 passed at the beginning.
        m_Device->EndBufferWrite(vb, c.whole ? 144 : 72);
        if (GfxDeviceGLES* direct = Direct())
        {
            const GfxBufferGLES* b = static_cast<const GfxBufferGLES*>(vb);
            // A new name means new storage, so in the partial case the device must also have
            // carried the first 72 bytes across; the pixel at (1,1) below confirms it.
            EXPECT_NE(b->name, before) << c.name << ": storage the GPU may read is replaced, not written";
            EXPECT_EQ(b->writeStaging.capacity(), 0u) << c.name << ": written through a mapped range";
            (void)direct;
        }
        Clear(0, 0, 0, 1);
        UseColor(0, 0, 1, 1);
        Draw(nullptr, vb, 12, all);
        const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
        EXPECT_EQ(Pixel(px, 1, 1), (RGBA{0, 0, 255, 255})) << c.name << ": the first rectangle was kept";
        EXPECT_EQ(Pixel(px, 6, 6), (RGBA{0, 0, 255, 255})) << c.name;
        // Still black from the clear: blue here would mean that the draw read the vertices from
        // before the rewrite.
        EXPECT_EQ(Pixel(px, 6, 1), (RGBA{0, 0, 0, 255})) << c.name << ": the old second rectangle is gone";
    }
}

TEST_P(GLESDrawTest, AProgramThatFailedToLinkDrawsNothingAndUnbindsThePrevious)
{
    SharedParams params;
    GpuProgram* broken = nullptr;
    {
        LogCapture log;
        broken = m_Device->CreateGpuProgram(4, kUnlinkableSource, strlen(kUnlinkableSource), params.get());
        // A failed link still gives an object, one that reports itself unsupported. It can be
        // bound like any other and has to be destroyed.
        ASSERT_NE(broken, nullptr);
        EXPECT_FALSE(broken->IsSupported());
        // GL refuses the link; the Vulkan device matches the stages' interfaces itself.
        EXPECT_TRUE(log.Contains(Vulkan() ? "fragment input 'missing' is not written by the vertex stage" : "link"));
    }
    Clear(0, 0, 0, 1);
    // A working program is bound and drawn with first, because the question is whether binding the
    // broken one takes it away again.
    UseColor(1, 0, 0, 1);
    DrawRect(-1, -1, 1, 1, 0);
    m_Device->SetShaders(broken, params.get(), nullptr, 0);
    Clear(0, 0, 0, 1);
    DrawRect(-1, -1, 1, 1, 0);
    // Red here would mean that the draw still ran with the previous program.
    EXPECT_EQ(Pixel(ReadRGBA(kSize, kSize), 4, 4), (RGBA{0, 0, 0, 255}));
    if (GfxDeviceGLES* direct = Direct())
    {
        // Program 0 is GL's way of saying that none is in use.
        EXPECT_EQ(direct->GetDispatch().GetProgram(), 0u);
    }
    m_Device->DestroyGpuProgram(broken);
}

TEST_P(GLESDrawTest, AColourChannelTheMeshLacksReadsWhite)
{
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, kVertexColorSource, strlen(kVertexColorSource), params.get());
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    // Position (3 floats) and colour (4 bytes) per vertex.
    struct Vertex { float x, y, z; uint8_t rgba[4]; };
    const Vertex quad[6] = {{-1, -1, 0, {255, 0, 0, 255}}, {1, -1, 0, {255, 0, 0, 255}}, {1, 1, 0, {255, 0, 0, 255}},
                            {-1, -1, 0, {255, 0, 0, 255}}, {1, 1, 0, {255, 0, 0, 255}}, {-1, 1, 0, {255, 0, 0, 255}}};
    GfxBuffer* vb = MakeBuffer(quad, sizeof(quad));
    VertexChannelsLayout withColor, withoutColor, atStreamCount;
    // The position is the first 12 bytes of a vertex, and the colour, where a layout names it, the
    // 4 bytes after it.
    withColor.channels[kShaderChannelVertex] = withoutColor.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    withColor.channels[kShaderChannelColor] = ChannelInfo{0, 12, kChannelFormatColor, 4};
    atStreamCount = withoutColor;
    // This layout takes its colour from stream 1 although the draw supplies stream 0 alone, so the
    // stream it names is the one just past the last.
    atStreamCount.channels[kShaderChannelColor] = ChannelInfo{1, 0, kChannelFormatColor, 4};
    // Both channels are bound for each case, also where the layout has no colour. The program
    // always reads one, and what it then gets is the point of the test.
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    channels.Bind(1, kShaderChannelColor);
    DrawBuffersRange range;
    range.vertexCount = 6;
    // appended: the caller adds the default stream and the declaration that reads it; at the
    // stream count: a declaration naming the stream past the last one reads the device's own.
    enum Mode { kAsGiven, kAppended };
    struct Case { const char* name; const VertexChannelsLayout* layout; Mode mode; int streams; RGBA expected; };
    // Cases with and without a mesh colour alternate, so a red attribute left enabled by the case
    // before would show up where white is expected.
    const Case cases[] = {
        {"mesh colour", &withColor, kAppended, 1, {255, 0, 0, 255}},
        {"missing colour, default appended", &withoutColor, kAppended, 2, {255, 255, 255, 255}},
        {"mesh colour again", &withColor, kAsGiven, 1, {255, 0, 0, 255}},
        {"missing colour at the stream count", &atStreamCount, kAsGiven, 1, {255, 255, 255, 255}},
    };
    for (const Case& c : cases)
    {
        // Alpha 0 here and 255 in each expected colour, so a pixel the draw missed cannot pass for
        // one it filled.
        Clear(0, 0, 0, 0);
        m_Device->SetShaders(program, params.get(), nullptr, 0);
        // The array has spare slots because AddDefaultStreamsToDraw may add a stream. The count
        // grows from 1 to 2 when the colour is missing and stays 1 when the mesh has it.
        VertexStreamSource streams[4] = {{vb, sizeof(Vertex)}};
        int streamCount = 1;
        VertexDeclaration* declaration = c.mode == kAppended
                                             ? AddDefaultStreamsToDraw(*m_Device, *c.layout, channels, streams, streamCount, 4, 6)
                                             : m_Device->GetVertexDeclaration(*c.layout);
        EXPECT_EQ(c.streams, streamCount) << c.name;
        m_Device->DrawBuffers(nullptr, streams, streamCount, &range, 1, declaration, channels);
        const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
        EXPECT_EQ(Pixel(px, 2, 5), c.expected) << c.name;
        EXPECT_EQ(Pixel(px, 6, 1), c.expected) << c.name;
    }
    m_Device->DestroyGpuProgram(program);
}

TEST_P(GLESDrawTest, PropertySheetsReachTheBoundProgram)
{
    // Through the client the pass is bound from a sheet; the OpenGL ES device itself only takes
    // prepared values and refuses the sheet form.
    GfxShaderSet set;
    // One program object holds both stages, so it is entered for each of them, while its
    // parameters are given once, with the vertex stage.
    set.programs[kShaderVertex] = set.programs[kShaderFragment] = m_Solid;
    set.params[kShaderVertex] = m_SolidParams.get();
    ShaderPropertySheet sheet;
    sheet.SetVector(GetShaderPropertyID("_Color"), 0, 1, 0, 1);
    Clear(0, 0, 0, 1);
    if (Threaded())
        m_Device->SetShadersMainThread(set, sheet);
    else
    {
        // Called directly, the sheet form is expected to log the message and bind nothing useful;
        // UseColor then sets the same green through prepared values, so both paths continue from
        // the same point.
        LogCapture log;
        m_Device->SetShadersMainThread(set, sheet);
        EXPECT_TRUE(log.Contains("Don't call SetShadersMainThread"));
        UseColor(0, 1, 0, 1);
    }
    DrawRect(-1, -1, 1, 1, 0);
    EXPECT_EQ(Pixel(ReadRGBA(kSize, kSize), 4, 4), (RGBA{0, 255, 0, 255}));

    // New values for the bound program, and a copy that outlives the caller's sheet.
    {
        // The inner scope destroys the sheet before the next draw, so the blue can only come from
        // the values taken during the call.
        ShaderPropertySheet blue;
        blue.SetVector(GetShaderPropertyID("_Color"), 0, 0, 1, 1);
        m_Device->SetShaderPropertiesCopied(blue);
    }
    DrawRect(-1, -1, 1, 1, 0);
    EXPECT_EQ(Pixel(ReadRGBA(kSize, kSize), 4, 4), (RGBA{0, 0, 255, 255}));
}

// A sheet applied to the bound program changes only the values it holds.
TEST_P(GLESDrawTest, ASheetAppliedToTheBoundProgramKeepsTheOtherValues)
{
    // The output is the product of both uniforms, so losing either value changes the pixel.
    static const char* kTintedSource =
        "#ifdef VERTEX\n"
        "#version 300 es\n"
        "in vec4 in_POSITION0;\n"
        "void main() { gl_Position = in_POSITION0; }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "#version 300 es\n"
        "precision mediump float;\nuniform vec4 _Color;\nuniform vec4 _Tint;\nout vec4 color;\n"
        "void main() { color = _Color * _Tint; }\n"
        "#endif\n";
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, kTintedSource, strlen(kTintedSource), params.get());
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    ShaderPropertySheet both;
    both.SetVector(GetShaderPropertyID("_Color"), 1, 1, 1, 1);
    // White times this tint is yellow, which shows that both values arrived before one of them is
    // changed.
    both.SetVector(GetShaderPropertyID("_Tint"), 1, 1, 0, 1);
    std::vector<uint8_t> values;
    params->WriteValueBuffer(both, nullptr, values);
    Clear(0, 0, 0, 0);
    m_Device->SetShaders(program, params.get(), values.data(), values.size());
    DrawRect(-1, -1, 1, 1, 0);
    EXPECT_EQ(Pixel(ReadRGBA(kSize, kSize), 4, 4), (RGBA{255, 255, 0, 255}));
    ShaderPropertySheet colorOnly;
    // Cyan (0, 1, 1) times the kept tint (1, 1, 0) is green (0, 1, 0). A tint reset to zero would
    // give black and a tint of one would give cyan.
    colorOnly.SetVector(GetShaderPropertyID("_Color"), 0, 1, 1, 1);
    m_Device->SetShaderPropertiesCopied(colorOnly);
    DrawRect(-1, -1, 1, 1, 0);
    EXPECT_EQ(Pixel(ReadRGBA(kSize, kSize), 4, 4), (RGBA{0, 255, 0, 255})) << "the tint stays as it was";
    m_Device->DestroyGpuProgram(program);
}

TEST_P(GLESDrawTest, IndirectDrawsTakeTheirCountsFromABuffer)
{
    // Indirect draws, like compute shaders, arrived with OpenGL ES 3.1, so the one capability
    // answers for both.
    if (!GetGraphicsCaps().hasComputeShaders)
        GTEST_SKIP() << "no OpenGL ES 3.1 on this context";
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, kFullScreenSource, strlen(kFullScreenSource), params.get());
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    ShaderPropertySheet sheet;
    sheet.SetVector(GetShaderPropertyID("_Color"), 1, 0, 1, 1);
    std::vector<uint8_t> values;
    params->WriteValueBuffer(sheet, nullptr, values);
    const int args = GfxDevice::CreateComputeBufferID();
    // Eight elements of 4 bytes make 32 bytes, room for two indirect records of 16 bytes each.
    m_Device->CreateComputeBuffer(args, 8, 4, 0);
    // Two records: none at byte 0 (no vertices), a full-screen triangle at byte 16.
    const uint32_t counts[8] = {0, 1, 0, 0, 3, 1, 0, 0};
    m_Device->SetComputeBufferData(args, counts, sizeof(counts));
    m_Device->SetShaders(program, params.get(), values.data(), values.size());
    struct Case { const char* name; uint32_t offset; RGBA expected; bool error; };
    // A record needs 16 bytes, so one at byte 20 would end at 36, past the 32 there are. Offset 2
    // is inside the buffer but not a multiple of 4. Both have to be refused with a message,
    // whereas a count of zero is a valid draw that covers nothing.
    const Case cases[] = {
        {"zero vertices", 0, {0, 0, 0, 255}, false},
        {"three vertices", 16, {255, 0, 255, 255}, false},
        {"past the buffer", 20, {0, 0, 0, 255}, true},
        {"unaligned", 2, {0, 0, 0, 255}, true},
    };
    for (const Case& c : cases)
    {
        Clear(0, 0, 0, 1);
        LogCapture log;
        m_Device->DrawNullGeometryIndirect(kPrimitiveTriangles, args, c.offset);
        const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
        // Opposite corners stand for the whole target, since the one triangle covers it completely
        // or not at all.
        EXPECT_EQ(Pixel(px, 0, 0), c.expected) << c.name;
        EXPECT_EQ(Pixel(px, 7, 7), c.expected) << c.name;
        EXPECT_EQ(log.Contains("no indirect draw arguments"), c.error) << c.name;
    }
    m_Device->DestroyComputeBuffer(args);
    m_Device->DestroyGpuProgram(program);
}

TEST_P(GLESDrawTest, ANativeTextureDrawsUnderItsIdAndOutlivesItsRegistration)
{
    SKIP_ON_VULKAN("the native texture is a GL texture made with GL calls");
    // The GL texture is the caller's: made with GL calls on this thread, which takes the context
    // from the render thread for them when there is one.
    auto& gl = m_Real->GetDispatch().gl;
    // Without a client the function just runs here. With one, taking and giving back the context
    // must stay paired, or the render thread would be left without it for the device calls that
    // follow.
    auto onThisThread = [&](const std::function<void()>& f) {
        if (m_Client)
            m_Client->AcquireThreadOwnership();
        f();
        if (m_Client)
            m_Client->ReleaseThreadOwnership();
    };
    GLuint native = 0;
    onThisThread([&] {
        gl.GenTextures(1, &native);
        gl.BindTexture(GL_TEXTURE_2D, native);
        const uint8_t texel[4] = {10, 200, 30, 255};
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        // The default minification filter needs mip levels. With level 0 alone the texture would
        // be incomplete and sample as black instead of the texel.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        m_Real->InvalidateState(); // the texture binding changed behind the device
    });
    SetState(GfxBlendState(), NoDepth(), GfxStencilState(), kCullOff);
    const int id = GfxDevice::CreateTextureID();
    m_Device->RegisterNativeTexture(id, native, kTexDim2D);
    // Asked right after the registration with no wait between them, so the mapping has to be in
    // place when the call returns, on the threaded client too.
    EXPECT_EQ(TextureIdMap::Get(id), (intptr_t)native);
    // The pointer is the GL name carried as a pointer value and must not be dereferenced.
    EXPECT_EQ(m_Device->GetNativeTexturePointer(id), reinterpret_cast<void*>((intptr_t)native));

    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, kTextureSource, strlen(kTextureSource), params.get());
    ASSERT_NE(program, nullptr);
    ShaderPropertySheet sheet;
    sheet.SetTexture(GetShaderPropertyID("_MainTex"), id, kTexDim2D);
    std::vector<uint8_t> values;
    params->WriteValueBuffer(sheet, nullptr, values);
    Clear(0, 0, 0, 1);
    m_Device->SetShaders(program, params.get(), values.data(), values.size());
    DrawRect(-1, -1, 1, 1, 0);
    EXPECT_EQ(Pixel(ReadRGBA(kSize, kSize), 4, 4), (RGBA{10, 200, 30, 255}));

    // Ends the link between id and texture. The texture itself belongs to whoever generated it,
    // and the checks below look at both halves of that.
    m_Device->UnregisterNativeTexture(id);
    EXPECT_EQ(TextureIdMap::Get(id), 0);
    EXPECT_EQ(m_Device->GetNativeTexturePointer(id), nullptr);
    onThisThread([&] {
        GLint bound = 0;
        gl.BindTexture(GL_TEXTURE_2D, native); // fails (GL_INVALID_OPERATION) only for a deleted name
        gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ((GLuint)bound, native) << "the owner's texture is never deleted";
        m_Real->InvalidateState();
        // Generated by this test, so it is deleted here and not by the device.
        gl.DeleteTextures(1, &native);
    });
    m_Device->DestroyGpuProgram(program);
}

TEST_P(GLESDrawTest, PerObjectMatricesFollowTheWorldAndViewBetweenDraws)
{
    struct Form { const char* name; const char* source; };
    const Form forms[] = {{"loose uniforms", kObjectMatricesSource}, {"a uniform block", kObjectMatricesBlockSource}};
    for (const Form& form : forms)
    {
        SCOPED_TRACE(form.name);
        SharedParams params;
        GpuProgram* program = m_Device->CreateGpuProgram(4, form.source, strlen(form.source), params.get());
        ASSERT_NE(program, nullptr);
        ASSERT_TRUE(program->IsSupported());
        // With identity view and projection, clip space equals world space, so the quad's place on
        // screen follows from the world matrix alone.
        m_Device->SetViewMatrix(Matrix4x4f());
        m_Device->SetProjectionMatrix(Matrix4x4f());
        std::vector<uint8_t> values;
        params->WriteValueBuffer(ShaderPropertySheet(), nullptr, values); // the block's own value (_Pad) is zero
        // The program is bound once, before any world matrix is set. The matrices therefore have
        // to be brought up to date for each draw and cannot be fixed at binding.
        m_Device->SetShaders(program, params.get(), values.data(), values.size());
        // Half size, moved right: the quad covers clip x 0..1; then moved left with only the
        // world changed, it covers -1..0 (the combined matrix follows the world alone).
        Matrix4x4f world;
        // Elements 0, 5 and 10 are the diagonal and 12 the x translation. Scaled by a half, the
        // quad spans -0.5..0.5 in y, which is pixel rows 2 to 5; row 4, read below, lies inside.
        world[0] = world[5] = world[10] = 0.5f;
        world[12] = 0.5f;
        // The fixed point (0.25, 0.5, 0.75) comes back unchanged when the two matrices are
        // inverses, which gives 64, 128 and 191. Alpha is half of an identity entry, 0.5, or 128.
        const RGBA expected{64, 128, 191, 128}, clear{0, 0, 0, 255};
        struct Step { float x; RGBA left, right; };
        const Step steps[] = {{0.5f, clear, expected}, {-0.5f, expected, clear}};
        for (const Step& step : steps)
        {
            Clear(0, 0, 0, 1);
            world[12] = step.x;
            // Nothing but the world changes between the steps, with no new binding, so an old
            // combined matrix would leave the quad on the side of the step before.
            m_Device->SetWorldMatrix(world);
            DrawRect(-1, -1, 1, 1, 0);
            const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
            for (int k = 0; k < 4; ++k)
            {
                // Pixel 2 has its centre at clip x -0.375 and pixel 5 at 0.375, one inside each
                // position of the quad. The tolerance of 1 covers 0.5 * 255 = 127.5, which may
                // round either way.
                EXPECT_NEAR(Pixel(px, 2, 4)[k], step.left[k], 1) << step.x << " left, channel " << k;
                EXPECT_NEAR(Pixel(px, 5, 4)[k], step.right[k], 1) << step.x << " right, channel " << k;
            }
        }
        // A new view puts the world back to identity: the quad covers the whole target again.
        Matrix4x4f view;
        // The last step left the world scaled and moved left. The corner pixels below are covered
        // only if that is gone, both in what the device reports and in what the shader gets.
        m_Device->SetViewMatrix(view);
        EXPECT_EQ(m_Device->GetWorldMatrix()[0], 1.0f);
        Clear(0, 0, 0, 1);
        DrawRect(-1, -1, 1, 1, 0);
        const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
        EXPECT_NEAR(Pixel(px, 0, 0)[1], 128, 1);
        EXPECT_NEAR(Pixel(px, 7, 7)[1], 128, 1);
        m_Device->DestroyGpuProgram(program);
    }
}

TEST_P(GLESDrawTest, RenderTexturesRebuildTheirMipLevelsWhenRenderingLeavesThem)
{
    struct Case { const char* name; uint32_t flags; bool rebuilt; };
    // Both surfaces have mip levels and differ in the regenerate flag alone, so the second case
    // shows that levels are left as they are without it.
    const Case cases[] = {
        {"regenerated", kSurfaceHasMipMaps | kSurfaceRegenerateMips, true},
        {"kept", kSurfaceHasMipMaps, false},
    };
    for (const Case& c : cases)
    {
        const int id = GfxDevice::CreateTextureID();
        // A 4x4 surface has levels of 4x4, 2x2 and 1x1, so level 2 is the last one and needs the
        // whole chain to be rebuilt.
        RenderSurfaceBase* surface = m_Device->CreateRenderColorSurface(id, 4, 4, 1, 1, kTexDim2D, kRTFormatARGB32, c.flags);
        RenderTargetSetup setup;
        setup.color[0] = surface;
        setup.colorCount = 1;
        m_Device->SetRenderTargets(setup);
        // Only level 0 is rendered to, so green in level 2 has to come from regeneration.
        Clear(0, 1, 0, 1);
        RenderTargetSetup back;
        back.color[0] = m_Target;
        back.depth = m_Depth;
        back.colorCount = 1;
        m_Device->SetRenderTargets(back);
        Clear(0, 0, 0, 1); // the switch is made by the next draw or clear

        // The 1x1 level 2, read as the target.
        const RGBA px = ReadTexel(surface, 2, 0, 0, 0);
        // Full green in the 1x1 level means that it was rebuilt from level 0; in the kept case it
        // must hold something else.
        EXPECT_EQ(px[1] == 255, c.rebuilt) << c.name;
        EXPECT_EQ(px[0], 0) << c.name;
        // ReadTexel left the surface bound, so the fixture's target is put back before the surface
        // is destroyed.
        m_Device->SetRenderTargets(back);
        m_Device->DestroyRenderSurface(surface);
        SetState(GfxBlendState(), NoDepth(), GfxStencilState(), kCullOff);
    }
}

TEST_P(GLESDrawTest, CubeRenderTexturesTakeClearsAndDrawsIntoTheFaceTheSetupNames)
{
    const int id = GfxDevice::CreateTextureID();
    RenderSurfaceBase* cube = m_Device->CreateRenderColorSurface(id, 4, 4, 1, 1, kTexDimCUBE, kRTFormatARGB32, 0);
    // A surface without storage would make the clears and probes below meaningless, so the test
    // stops here in that case.
    ASSERT_FALSE(cube->flags & kSurfaceNoStorage);
    RenderTargetSetup setup;
    setup.color[0] = cube;
    setup.colorCount = 1;
    // Face 1 cleared red; face 4 cleared black with a green rectangle over its right half.
    setup.cubemapFace = 1;
    m_Device->SetRenderTargets(setup);
    Clear(1, 0, 0, 1);
    setup.cubemapFace = 4;
    m_Device->SetRenderTargets(setup);
    Clear(0, 0, 0, 1);
    UseColor(0, 1, 0, 1);
    // No viewport is set for the 4x4 face, so the expected pixels rely on the target switch to fit
    // it. The right half is then columns 2 and 3; in the 8x8 viewport of SetUp it would begin at
    // column 4, outside the face.
    DrawRect(0, -1, 1, 1, 0);
    RenderTargetSetup back;
    back.color[0] = m_Target;
    back.depth = m_Depth;
    back.colorCount = 1;
    m_Device->SetRenderTargets(back);
    Clear(0, 0, 0, 1);

    struct Probe { int face, x; RGBA expected; };
    // Face 0 was never a target and has to read as zero, alpha included, so a clear or draw that
    // landed on the wrong face is caught. On face 4, columns 0 and 3 tell the black half from the
    // green one.
    const Probe probes[] = {
        {1, 0, {255, 0, 0, 255}}, {1, 3, {255, 0, 0, 255}}, {4, 0, {0, 0, 0, 255}}, {4, 3, {0, 255, 0, 255}}, {0, 0, {0, 0, 0, 0}},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(ReadTexel(cube, 0, p.face, p.x, 1), p.expected) << "face " << p.face << " x " << p.x;
    m_Device->SetRenderTargets(back);
    m_Device->DestroyRenderSurface(cube);

    // A cube surface needs square faces.
    LogCapture log;
    const int other = GfxDevice::CreateTextureID();
    RenderSurfaceBase* oblong = m_Device->CreateRenderColorSurface(other, 4, 2, 1, 1, kTexDimCUBE, kRTFormatARGB32, 0);
    // With the client the surface is made on the worker, so its message is there to look at only
    // after waiting.
    if (m_Client)
        m_Client->WaitForWorker();
    EXPECT_TRUE(log.Contains("cube render texture 4x2"));
    // The refused surface is still returned as an object and has to be destroyed like the others.
    m_Device->DestroyRenderSurface(oblong);
}

TEST_P(GLESDrawTest, DepthResolvedIntoATextureKeepsTheNearerSurfaceThere)
{
    // The left half is drawn at depth 0.5 into the renderbuffer depth of the target and resolved
    // into a depth texture; drawing at depth 0.75 against that texture lands on the right only.
    GfxDepthState depth;
    // Depth writes stay at their default here, which is on: the rectangle has to leave its 0.5
    // behind for the resolve.
    depth.depthFunc = kFuncLess;
    Clear(0, 0, 0, 1);
    SetState(GfxBlendState(), depth, GfxStencilState(), kCullOff);
    UseColor(0, 0, 1, 1);
    DrawRect(-1, -1, 0, 1, 0.0f);
    // A real texture id makes this depth a texture, unlike the fixture's own depth with id 0.
    RenderSurfaceBase* texDepth = m_Device->CreateRenderDepthSurface(GfxDevice::CreateTextureID(), kSize, kSize, 1, kTexDim2D, kDepthFormat24, 0);
    if (Vulkan())
        m_Device->ResolveDepthIntoTexture(m_Target, texDepth);
    else
    {
        // With sRGB writes on, the depth blit runs with them off and leaves them on again.
        EXPECT_TRUE(GetGraphicsCaps().gles.srgbBlitWorkaround) << "Mesa lets sRGB writes be toggled";
        // This changes the capabilities shared by the whole process, so it is set back below. An
        // ASSERT that fails inside the lambda returns from the lambda only and does not skip that.
        GetGraphicsCapabilities()->hasSRGBReadWrite = true;
        // GL state can be asked for only on the thread that has the context. Without a client that
        // is this thread; with one, the body is queued to the worker, and the wait makes its
        // result available before the caller goes on.
        auto onDeviceThread = [this](const std::function<void()>& body) {
            if (!m_Client)
                return body();
            m_Client->RunForTests([&body](GfxDevice&) { body(); });
            ASSERT_TRUE(m_Client->WaitForWorker());
        };
        GLDispatchGLES& api = m_Real->GetDispatch();
        m_Device->SetSRGBWrite(true);
        m_Device->ResolveDepthIntoTexture(m_Target, texDepth);
        bool srgbAfter = false;
        onDeviceThread([&api, &srgbAfter] { srgbAfter = api.gl.IsEnabled(GL_FRAMEBUFFER_SRGB_EXT) == GL_TRUE; });
        m_Device->SetSRGBWrite(false);
        EXPECT_TRUE(srgbAfter);
        GetGraphicsCapabilities()->hasSRGBReadWrite = false;
    }

    RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(GfxDevice::CreateTextureID(), kSize, kSize, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.depth = texDepth;
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    const float black[4] = {0, 0, 0, 1};
    // Colour alone is cleared, unlike in the Clear helper, which would overwrite the resolved
    // depth with 1.
    m_Device->Clear(kGfxClearColor, black, 1.0f, 0);
    depth.depthWrite = 0;
    SetState(GfxBlendState(), depth, GfxStencilState(), kCullOff);
    UseColor(1, 0, 0, 1);
    // This has depth 0.75. On the left 0.75 < 0.5 fails and the black remains; on the right it
    // passes against the cleared 1 that was resolved along with the rest.
    DrawRect(-1, -1, 1, 1, 0.5f);
    const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
    EXPECT_EQ(Pixel(px, 1, 4), (RGBA{0, 0, 0, 255}));
    EXPECT_EQ(Pixel(px, 6, 4), (RGBA{255, 0, 0, 255}));

    RenderTargetSetup back;
    back.color[0] = m_Target;
    back.depth = m_Depth;
    back.colorCount = 1;
    // The two surfaces are taken out of use before they are destroyed.
    m_Device->SetRenderTargets(back);
    m_Device->DestroyRenderSurface(color);
    m_Device->DestroyRenderSurface(texDepth);
}

TEST_P(GLESDrawTest, BindingsNamingABuiltInSamplerOverrideTheTextureFilter)
{
    if (!Vulkan() && !GetGraphicsCaps().hasComputeShaders)
        GTEST_SKIP() << "built-in samplers need OpenGL ES 3.1";
    // A 2x1 texture black | white with point filtering, sampled at its centre (u = 0.5, on the
    // boundary between the two texels): point sampling picks one texel, bilinear gives grey.
    const uint8_t texels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    const int texture = GfxDevice::CreateTextureID();
    ASSERT_TRUE(m_Device->UploadTexture2D(texture, kTexDim2D, texels, sizeof(texels), 2, 1, kTexFormatRGBA32, 1, 0, 0));
    m_Device->SetTextureParams(texture, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, kTextureSource, strlen(kTextureSource), params.get());
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(params->GetTextureParams().size(), 1u);
    // The texture has to be bound at the unit the program's parameters report, not at an assumed
    // one.
    const int unit = params->GetTextureParams()[0].textureUnit;
    struct Case { const char* name; int sampler; bool grey; };
    // A sampler of -1 means the texture's own settings, 0 and 1 name built-in samplers. The first
    // case is repeated at the end to show that an override does not stay with the texture or the
    // unit.
    const Case cases[] = {{"texture's own point filter", -1, false}, {"bilinear clamp sampler", 1, true}, {"point clamp sampler", 0, false},
                          {"own filter again", -1, false}};
    for (const Case& c : cases)
    {
        Clear(0, 0, 0, 1);
        m_Device->SetShaders(program, params.get(), nullptr, 0);
        GfxTextureBinding binding;
        binding.textureUnit = unit;
        binding.samplerUnit = c.sampler;
        binding.textureID = texture;
        m_Device->SetTextures(kShaderFragment, 1, &binding);
        DrawRect(-1, -1, 1, 1, 0);
        const int red = Pixel(ReadRGBA(kSize, kSize), 4, 4)[0];
        // The mean of 0 and 255 is 127.5, with 2 steps allowed for the filter's precision. Point
        // sampling exactly on the boundary may choose either texel, so both are accepted as long
        // as they are unmixed.
        if (c.grey)
            EXPECT_NEAR(red, 128, 2) << c.name;
        else
            EXPECT_TRUE(red == 0 || red == 255) << c.name << ": " << red;
    }
    m_Device->DestroyGpuProgram(program);
    m_Device->DeleteTexture(texture);
}

// An array is a parameter under its base name without components, then one per element; the
// elements carry the values, loose or in a block.
TEST_P(GLESDrawTest, UniformArraysBecomeABaseEntryAndOneParameterPerElement)
{
    if (Vulkan())
        GTEST_SKIP() << "GLSL reflection is the OpenGL ES device's";
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, kArraySource, strlen(kArraySource), params.get());
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    std::vector<std::pair<int, int>> loose; // name id, components
    for (const GpuProgramParameters::ValueParameter& v : params->GetValueParams())
        loose.push_back({v.nameID, v.columns});
    // The comparison is of whole lists, so the order counts too: the base entry with 0 components
    // first, then the elements by index with 4 each.
    const std::vector<std::pair<int, int>> expectedLoose = {{GetShaderPropertyID("_Colors"), 0}, {GetShaderPropertyID("_Colors0"), 4},
                                                            {GetShaderPropertyID("_Colors1"), 4}, {GetShaderPropertyID("_Colors2"), 4}};
    EXPECT_EQ(loose, expectedLoose);
    // The single uniform block becomes one constant buffer with a value list of its own, so the
    // _Tints entries must not appear among the loose ones.
    ASSERT_EQ(params->GetConstantBuffers().size(), 1u);
    std::vector<std::pair<int, int>> block;
    for (const GpuProgramParameters::ValueParameter& v : params->GetConstantBuffers()[0].values)
        block.push_back({v.nameID, v.columns});
    const std::vector<std::pair<int, int>> expectedBlock = {{GetShaderPropertyID("_Tints"), 0}, {GetShaderPropertyID("_Tints0"), 4},
                                                            {GetShaderPropertyID("_Tints1"), 4}};
    EXPECT_EQ(block, expectedBlock);

    // The base entries write nothing: a value under the base name does not reach element 0.
    ShaderPropertySheet sheet;
    sheet.SetVector(GetShaderPropertyID("_Colors"), 1, 1, 1, 1);
    sheet.SetVector(GetShaderPropertyID("_Tints"), 1, 1, 1, 1);
    // The shader adds up _Colors1 (1,0,0,0), _Colors2 (0,0,0,1), _Tints0 (0,1,0,0) and _Tints1,
    // which is not set and counts as zero. The sum (1,1,0,1) is the yellow expected below.
    sheet.SetVector(GetShaderPropertyID("_Colors1"), 1, 0, 0, 0);
    sheet.SetVector(GetShaderPropertyID("_Colors2"), 0, 0, 0, 1);
    sheet.SetVector(GetShaderPropertyID("_Tints0"), 0, 1, 0, 0);
    std::vector<uint8_t> values;
    params->WriteValueBuffer(sheet, nullptr, values);
    Clear(0, 0, 0, 1);
    m_Device->SetShaders(program, params.get(), values.data(), values.size());
    DrawRect(-1, -1, 1, 1, 0);
    EXPECT_EQ(Pixel(ReadRGBA(kSize, kSize), 4, 4), (RGBA{255, 255, 0, 255}));
    m_Device->DestroyGpuProgram(program);
}

TEST_P(GLESDrawTest, UnsignedUniformsReceiveTheirValues)
{
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, kUnsignedSource, strlen(kUnsignedSource), params.get());
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    struct Case { float count, pairY, blocked; RGBA expected; };
    // The sheet holds floats and the shader reads unsigned integers, so a conversion takes place.
    // In the first case each value comes back as its own byte. In the second, -5 has to become 0,
    // since a wrapped value would be huge and show as 255, and 1e10, beyond the 32-bit range, has
    // to arrive as a large number, which the target clamps to 255.
    const Case cases[] = {{51, 204, 17, {51, 204, 17, 255}}, {-5, 1e10f, 0, {0, 255, 0, 255}}};
    for (const Case& c : cases)
    {
        ShaderPropertySheet sheet;
        sheet.SetFloat(GetShaderPropertyID("_Count"), c.count);
        // The shader shows only the second component of _Pair. The 7 in the first would turn up in
        // green if the components were misplaced.
        sheet.SetVector(GetShaderPropertyID("_Pair"), 7, c.pairY, 0, 0);
        sheet.SetFloat(GetShaderPropertyID("_Blocked"), c.blocked);
        std::vector<uint8_t> values;
        params->WriteValueBuffer(sheet, nullptr, values);
        Clear(0, 0, 0, 1);
        m_Device->SetShaders(program, params.get(), values.data(), values.size());
        DrawRect(-1, -1, 1, 1, 0);
        EXPECT_EQ(Pixel(ReadRGBA(kSize, kSize), 4, 4), c.expected) << c.count;
    }
    m_Device->DestroyGpuProgram(program);
}

TEST_P(GLESDrawTest, StorageBlocksCarryTheirCountersWhichStartEveryDrawAtZero)
{
    if (!GetGraphicsCaps().hasComputeShaders)
        GTEST_SKIP() << "no OpenGL ES 3.1 on this context";
    // Each fragment counts itself and keeps the highest count in the buffer target.
    SharedParams params;
    // The increment returns the count before it, so with 1 added the first fragment stores 1 and
    // the last of 64 stores 64, and atomicMax makes the order irrelevant. The image is read so
    // that it stays an active uniform and is reported; what it holds does not matter, because the
    // colour is at least 1 either way.
    GpuProgram* program = CreateStorageProgram(CoveringTriangle310(
        "layout(binding = 0, offset = 4) uniform atomic_uint Out_counter;\n"
        "layout(std430, binding = 0) buffer Out { uint highest; };\n"
        "layout(rgba8, binding = 3) uniform readonly highp image2D _Picture;\nout vec4 color;\n"
        "void main() { atomicMax(highest, atomicCounterIncrement(Out_counter) + 1u); color = vec4(1.0) + step(2.0, imageLoad(_Picture, ivec2(0))); }"), params);
    if (!program)
        GTEST_SKIP() << "no fragment-stage atomic counters or storage buffers on this context";
    // The storage block carries its counter ("<block>_counter": binding 0, byte 4); the image its unit.
    ASSERT_EQ(params->GetBufferParams().size(), 1u);
    const GpuProgramParameters::BufferParameter& out = params->GetBufferParams()[0];
    EXPECT_EQ(out.nameID, GetShaderPropertyID("Out"));
    EXPECT_EQ(out.binding, 0);
    EXPECT_EQ(out.counterBinding, 0);
    EXPECT_EQ(out.counterOffset, 4);
    ASSERT_EQ(params->GetImageParams().size(), 1u);
    EXPECT_EQ(params->GetImageParams()[0].nameID, GetShaderPropertyID("_Picture"));
    EXPECT_EQ(params->GetImageParams()[0].unit, 3);
    const int target = GfxDevice::CreateComputeBufferID();
    m_Device->CreateComputeBuffer(target, 1, 4, 0);
    // Index 0 is the binding point the shader gives the Out block.
    m_Device->SetRandomWriteTargetBuffer(0, target);
    // Two draws are needed to see the restart: a counter that ran on would bring the second result
    // to 128.
    for (int draw = 0; draw < 2; ++draw)
    {
        const uint32_t zero = 0;
        // The buffer keeps a maximum, so without zeroing it the 64 from the first draw would hide
        // a second draw that counted less.
        m_Device->SetComputeBufferData(target, &zero, sizeof(zero));
        m_Device->SetShaders(program, params.get(), nullptr, 0);
        m_Device->DrawNullGeometry(kPrimitiveTriangles, 3, 1);
        uint32_t highest = 0;
        m_Device->GetComputeBufferData(target, &highest, sizeof(highest));
        EXPECT_EQ(highest, (uint32_t)(kSize * kSize)) << "draw " << draw << ": one count per fragment, from zero";
    }
    // The buffer is unbound as a target before it is destroyed.
    m_Device->ClearRandomWriteTargets();
    m_Device->DestroyComputeBuffer(target);
    m_Device->DestroyGpuProgram(program);
}

TEST_P(GLESDrawTest, MisusedRandomWriteTargetsAndResolvesAreReported)
{
    struct Case { const char* name; std::function<void()> op; const char* message; };
    RenderSurfaceBase* depth = m_Device->CreateRenderDepthSurface(GfxDevice::CreateTextureID(), kSize, kSize, 1, kTexDim2D, 2, 0);
    // Indices 0 to 7 are accepted, so 7 is the last good one and 8 and -1 are the nearest bad
    // ones. A null message marks the case that must not log an out-of-bounds report. The
    // operations are stored as functions and run inside the loop, where the log is being captured.
    const Case cases[] = {
        {"index 8", [&] { m_Device->SetRandomWriteTargetTexture(8, 1); }, "Random write target index out of bounds"},
        {"index -1", [&] { m_Device->SetRandomWriteTargetBuffer(-1, 1); }, "Random write target index out of bounds"},
        {"index 7", [&] { m_Device->SetRandomWriteTargetTexture(7, 1); }, nullptr},
        {"depth as colour", [&] { m_Device->ResolveColorSurface(depth, m_Target); }, "RenderTexture: Resolving non-color surfaces."},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        c.op();
        uint8_t px[4];
        m_Device->CaptureScreenshot(0, 0, 1, 1, px, sizeof(px)); // threaded: the operation ran before this answers
        if (c.message)
            EXPECT_TRUE(log.Contains(c.message)) << c.name;
        else
            EXPECT_FALSE(log.Contains("out of bounds")) << c.name;
    }
    // The case with index 7 was accepted and left a target set.
    m_Device->ClearRandomWriteTargets();
    m_Device->DestroyRenderSurface(depth);
}

TEST_P(GLESDrawTest, GeometryAndTessellationStagesDrawWhereTheContextHasThem)
{
    // Each program covers the target only when its extra stage runs: the vertex stage alone puts
    // a single point (or a degenerate patch) in the middle.
    const char* kFragment =
        "#ifdef FRAGMENT\n#version 320 es\nprecision mediump float;\nuniform vec4 _Color;\nout vec4 color;\n"
        "void main() { color = _Color; }\n#endif\n";
    const std::string geometry = std::string(
        "#ifdef VERTEX\n#version 320 es\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); gl_PointSize = 1.0; }\n#endif\n"
        "#ifdef GEOMETRY\n#version 320 es\nlayout(points) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
        "void main() { gl_Position = vec4(-1.0, -1.0, 0.0, 1.0); EmitVertex(); gl_Position = vec4(3.0, -1.0, 0.0, 1.0); EmitVertex();\n"
        "  gl_Position = vec4(-1.0, 3.0, 0.0, 1.0); EmitVertex(); EndPrimitive(); }\n#endif\n") + kFragment;
    // All tessellation levels are 1, so the patch gives back a single triangle, and the domain
    // stage weights the three corners by the barycentric coordinates. The result is the same
    // covering triangle the vertex stage placed.
    const std::string tessellation = std::string(
        "#ifdef VERTEX\n#version 320 es\n"
        "void main() { vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID >> 1) * 4 - 1));\n"
        "  gl_Position = vec4(p, 0.0, 1.0); }\n#endif\n"
        "#ifdef HULL\n#version 320 es\nlayout(vertices = 3) out;\n"
        "void main() { gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
        "  gl_TessLevelOuter[0] = 1.0; gl_TessLevelOuter[1] = 1.0; gl_TessLevelOuter[2] = 1.0; gl_TessLevelInner[0] = 1.0; }\n#endif\n"
        "#ifdef DOMAIN\n#version 320 es\nlayout(triangles) in;\n"
        "void main() { gl_Position = gl_TessCoord.x * gl_in[0].gl_Position + gl_TessCoord.y * gl_in[1].gl_Position\n"
        "  + gl_TessCoord.z * gl_in[2].gl_Position; }\n#endif\n") + kFragment;
    // A geometry stage reading lines with adjacency, an input the device does not take. It is used
    // to check the message when the program is created and is never drawn.
    const std::string adjacency = std::string(
        "#ifdef VERTEX\n#version 320 es\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
        "#ifdef GEOMETRY\n#version 320 es\nlayout(lines_adjacency) in;\nlayout(points, max_vertices = 1) out;\n"
        "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n#endif\n") + kFragment;
    struct Case { const char* name; std::string source; bool available; int stage; int topology; int vertices; };
    // The geometry case sends one point that the stage expands into a triangle. The tessellation
    // case asks for plain triangles, while GL takes only patches when those stages are active, so
    // the device has to change the mode itself.
    const Case cases[] = {
        {"geometry", geometry, GetGraphicsCaps().gles.hasGeometryShader, kShaderGeometry, kPrimitivePoints, 1},
        {"tessellation", tessellation, GetGraphicsCaps().gles.hasTessellationShader, kShaderHull, kPrimitiveTriangles, 3},
    };
    int ran = 0;
    for (const Case& c : cases)
    {
        // One missing stage does not skip the other; the test counts as skipped only when neither
        // could run.
        if (!c.available)
            continue;
        ++ran;
        SharedParams params;
        GpuProgram* program = m_Device->CreateGpuProgram(4, c.source.c_str(), c.source.size(), params.get());
        ASSERT_NE(program, nullptr) << c.name;
        ASSERT_TRUE(program->IsSupported()) << c.name;
        ShaderPropertySheet sheet;
        sheet.SetVector(GetShaderPropertyID("_Color"), 0, 1, 0, 1);
        std::vector<uint8_t> values;
        params->WriteValueBuffer(sheet, nullptr, values);
        m_Device->SetShaders(program, params.get(), values.data(), values.size());
        if (GfxDeviceGLES* direct = Direct())
        {
            EXPECT_TRUE(direct->IsShaderActive(c.stage)) << c.name;
        }
        Clear(0, 0, 0, 1);
        m_Device->DrawNullGeometry(c.topology, c.vertices, 1);
        const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
        // Opposite corners are covered only by the full triangle, not by a point in the middle.
        EXPECT_EQ(Pixel(px, 0, 0), (RGBA{0, 255, 0, 255})) << c.name;
        EXPECT_EQ(Pixel(px, kSize - 1, kSize - 1), (RGBA{0, 255, 0, 255})) << c.name;
        m_Device->DestroyGpuProgram(program);
    }
    if (GetGraphicsCaps().gles.hasGeometryShader)
    {
        LogCapture log;
        SharedParams params;
        GpuProgram* program = m_Device->CreateGpuProgram(4, adjacency.c_str(), adjacency.size(), params.get());
        // Either outcome is accepted, no program at all or one marked unsupported, as long as the
        // reason is logged.
        EXPECT_TRUE(!program || !program->IsSupported());
        EXPECT_TRUE(log.Contains("unsupported primitive input type"));
        m_Device->DestroyGpuProgram(program);
    }
    if (ran == 0)
        GTEST_SKIP() << "the context has neither geometry nor tessellation shaders";
}

TEST_P(GLESDrawTest, ADrawWhoseTopologyTheGeometryStageDoesNotReadIsReportedAndStillMade)
{
    if (Vulkan())
        GTEST_SKIP() << "the OpenGL ES device's geometry-stage check";
    if (!GetGraphicsCaps().gles.hasGeometryShader)
        GTEST_SKIP() << "the context has no geometry shaders";
    // Triangles in, the same triangle out: a points draw would be the wrong input.
    const std::string source =
        "#ifdef VERTEX\n#version 320 es\nin vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0; gl_PointSize = 1.0; }\n#endif\n"
        "#ifdef GEOMETRY\n#version 320 es\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
        "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; EmitVertex(); } EndPrimitive(); }\n#endif\n"
        "#ifdef FRAGMENT\n#version 320 es\nprecision mediump float;\nuniform vec4 _Color;\nout vec4 color;\n"
        "void main() { color = _Color; }\n#endif\n";
    SharedParams params;
    GpuProgram* program = m_Device->CreateGpuProgram(4, source.c_str(), source.size(), params.get());
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    ShaderPropertySheet sheet;
    sheet.SetVector(GetShaderPropertyID("_Color"), 0, 1, 0, 1);
    std::vector<uint8_t> values;
    params->WriteValueBuffer(sheet, nullptr, values);
    m_Device->SetShaders(program, params.get(), values.data(), values.size());
    // The mismatch is reported once and then held back, so what earlier draws reported is
    // forgotten first. The same call at the end lets later tests see the message again.
    ClearReportedOnceMessages();
    const char* kMismatch = "The given primitive topology does not match with the topology expected by the geometry shader";
    {
        LogCapture log;
        Clear(0, 0, 0, 1);
        DrawRect(-1, -1, 1, 1, 0);
        // The matching draw comes first, to show that the check does not speak up for the topology
        // the stage reads.
        EXPECT_FALSE(log.Contains(kMismatch)) << "triangles are what the stage reads";
        EXPECT_EQ(Pixel(ReadRGBA(kSize, kSize), 1, 1), (RGBA{0, 255, 0, 255}));
    }
    {
        LogCapture log;
        float points[3] = {0, 0, 0};
        GfxBuffer* vb = MakeBuffer(points, sizeof(points));
        DrawBuffersRange range;
        // The one change that matters against the draw above: a single point goes to a stage
        // declared to read triangles.
        range.topology = kPrimitivePoints;
        range.vertexCount = 1;
        // The draw counter is read before and after on the direct device only. Elsewhere this is 0
        // and is not compared.
        const int before = Direct() ? Direct()->GetFrameStats().counters.drawCalls : 0;
        Draw(nullptr, vb, 12, range);
        ReadRGBA(kSize, kSize); // a threaded device has drawn by now
        EXPECT_TRUE(log.Contains(kMismatch));
        if (GfxDeviceGLES* direct = Direct())
        {
            // The mismatch is a report and not a refusal, unlike a draw that reads past its
            // buffers, so the count still goes up by one.
            EXPECT_EQ(direct->GetFrameStats().counters.drawCalls, before + 1) << "the draw is still made";
        }
    }
    ClearReportedOnceMessages();
    m_Device->DestroyGpuProgram(program);
}

TEST_P(GLESDrawTest, AStorageBufferFromThePropertySheetReachesTheProgram)
{
    if (!GetGraphicsCaps().hasComputeShaders)
        GTEST_SKIP() << "no OpenGL ES 3.1 on this context";
    SharedParams params;
    GpuProgram* program = CreateStorageProgram(CoveringTriangle310(
        "layout(std430, binding = 1) readonly buffer Tint { vec4 tint; };\nout vec4 color;\n"
        "void main() { color = tint; }"), params);
    if (!program)
        GTEST_SKIP() << "no fragment-stage storage buffers on this context";
    const int tint = GfxDevice::CreateComputeBufferID();
    // One element of 16 bytes, the size of the block's single vec4.
    m_Device->CreateComputeBuffer(tint, 1, 16, 0);
    const float blue[4] = {0, 0, 1, 1};
    m_Device->SetComputeBufferData(tint, blue, sizeof(blue));
    ShaderPropertySheet sheet;
    // The buffer is named by the block's name, and the device finds the binding point from the
    // program's parameters. No random write target is set, so the sheet is the only way the buffer
    // can reach the shader.
    sheet.SetBuffer(GetShaderPropertyID("Tint"), tint);
    std::vector<uint8_t> values;
    params->WriteValueBuffer(sheet, nullptr, values);
    m_Device->SetShaders(program, params.get(), values.data(), values.size());
    Clear(0, 0, 0, 1);
    m_Device->DrawNullGeometry(kPrimitiveTriangles, 3, 1);
    const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
    EXPECT_EQ(Pixel(px, 0, 0), (RGBA{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(px, kSize - 1, kSize - 1), (RGBA{0, 0, 255, 255}));
    m_Device->DestroyComputeBuffer(tint);
    m_Device->DestroyGpuProgram(program);
}

TEST_P(GLESDrawTest, WhatAKernelWritesTheNextDrawReadsAndWhatTheDrawWritesTheNextKernel)
{
    if (!GetGraphicsCaps().hasComputeShaders)
        GTEST_SKIP() << "no OpenGL ES 3.1 on this context";
    // One frame, no read-back between the steps: a kernel writes the tint, the draw reads it and
    // counts its fragments, a second kernel doubles the count.
    ComputeProgramHandle* writeTint = m_Device->CreateComputeProgram(
        "#version 310 es\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 1) buffer Tint { vec4 tint; };\n"
        "void main() { tint = vec4(0.0, 1.0, 1.0, 1.0); }\n");
    // Reads the hit count at binding 2 and writes twice its value at binding 3, so the number read
    // back shows both that the draw's writes were visible here and that this kernel ran.
    ComputeProgramHandle* doubleHits = m_Device->CreateComputeProgram(
        "#version 310 es\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 2) readonly buffer Hits { uint hits; };\n"
        "layout(std430, binding = 3) buffer Result { uint result; };\nvoid main() { result = hits * 2u; }\n");
    ASSERT_NE(writeTint, nullptr);
    ASSERT_NE(doubleHits, nullptr);
    SharedParams params;
    GpuProgram* program = CreateStorageProgram(CoveringTriangle310(
        "layout(std430, binding = 1) readonly buffer Tint { vec4 tint; };\n"
        "layout(std430, binding = 2) buffer Hits { uint hits; };\nout vec4 color;\n"
        "void main() { atomicAdd(hits, 1u); color = tint; }"), params);
    if (!program)
        GTEST_SKIP() << "no fragment-stage storage buffers on this context";
    const int tint = GfxDevice::CreateComputeBufferID(), hits = GfxDevice::CreateComputeBufferID(), result = GfxDevice::CreateComputeBufferID();
    m_Device->CreateComputeBuffer(tint, 1, 16, 0);
    m_Device->CreateComputeBuffer(hits, 1, 4, 0);
    m_Device->CreateComputeBuffer(result, 1, 4, 0);

    // Index 1 matches the binding of the Tint block in the kernel. One group of local size 1 then
    // runs it exactly once.
    m_Device->SetRandomWriteTargetBuffer(1, tint);
    m_Device->DispatchComputeProgram(writeTint, 1, 1, 1);
    // Unbinds the tint as a target, so the draw below gets it through the property sheet and not
    // from a leftover binding.
    m_Device->ClearRandomWriteTargets();
    ShaderPropertySheet sheet;
    sheet.SetBuffer(GetShaderPropertyID("Tint"), tint);
    std::vector<uint8_t> values;
    params->WriteValueBuffer(sheet, nullptr, values);
    Clear(0, 0, 0, 1);
    // The fragment stage counts into binding 2. This target stays set past the draw, which is how
    // the second kernel finds the same buffer at its own binding 2.
    m_Device->SetRandomWriteTargetBuffer(2, hits);
    m_Device->SetShaders(program, params.get(), values.data(), values.size());
    m_Device->DrawNullGeometry(kPrimitiveTriangles, 3, 1);
    m_Device->SetRandomWriteTargetBuffer(3, result);
    // Shader writes to storage buffers become visible to later commands only after a memory
    // barrier, so the device has to place one before the draw and another before this dispatch.
    // Nothing in the test asks for them.
    m_Device->DispatchComputeProgram(doubleHits, 1, 1, 1);
    m_Device->ClearRandomWriteTargets();

    uint32_t doubled = 0;
    m_Device->GetComputeBufferData(result, &doubled, sizeof(doubled));
    // One hit for each of the 64 fragments, doubled to 128. The read comes after all the steps, so
    // it cannot have synchronised them earlier.
    EXPECT_EQ(doubled, 2u * kSize * kSize);
    const std::vector<uint8_t> px = ReadRGBA(kSize, kSize);
    // Cyan is what the first kernel wrote; the tint buffer was never filled from the CPU.
    EXPECT_EQ(Pixel(px, 0, 0), (RGBA{0, 255, 255, 255}));
    EXPECT_EQ(Pixel(px, kSize - 1, kSize - 1), (RGBA{0, 255, 255, 255}));
    for (int id : {tint, hits, result})
        m_Device->DestroyComputeBuffer(id);
    m_Device->DestroyComputeProgram(writeTint);
    m_Device->DestroyComputeProgram(doubleHits);
    m_Device->DestroyGpuProgram(program);
}

// Each test above runs once per entry of kImageTestDevices, and DeviceName supplies the suffix
// that tells the runs apart in the output.
INSTANTIATE_TEST_SUITE_P(Mesa, GLESDrawTest, ::testing::ValuesIn(kImageTestDevices), DeviceName);
