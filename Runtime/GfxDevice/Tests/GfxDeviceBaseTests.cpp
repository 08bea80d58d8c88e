// The device interface's shared behaviour, on the recording device.
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <cmath>

// States are interned by content: two separately built but equal descriptions must give back one
// shared object, so comparing the returned handles is enough to tell states apart. The unequal
// pairs differ in one field, which shows that depth write and slope-scaled bias both take part in
// the comparison.
TEST(GfxDeviceBase, EqualStateDescriptionsGiveTheSameObject)
{
    RecordingGfxDevice device;
    GfxDepthState a, b;
    EXPECT_EQ(device.CreateDepthState(a), device.CreateDepthState(b));
    b.depthWrite = 0;
    EXPECT_NE(device.CreateDepthState(a), device.CreateDepthState(b));
    GfxBlendState blend;
    blend.padding = 7; // padding bytes do not split the interning
    GfxBlendState blend2;
    EXPECT_EQ(device.CreateBlendState(blend), device.CreateBlendState(blend2));
    GfxRasterState r1, r2;
    r2.slopeScaledDepthBias = 1.0f;
    EXPECT_NE(device.CreateRasterState(r1), device.CreateRasterState(r2));
}

// When the first flag is true the matrix must come back untouched, even with the second flag set.
// When it is false the depth row is remapped, and a true second flag also turns y over.
TEST(GfxDeviceBase, DeviceProjectionConversion)
{
    Matrix4x4f m;
    // Element 13 is the y translation (row 1, column 3), so a stray flip would change it as well
    // as element 5. The byte comparison then allows no rounding at all on this path.
    m[13] = 3.0f;
    Matrix4x4f same = m;
    GfxDevice::CalculateDeviceProjectionMatrix(same, true, true);
    EXPECT_EQ(memcmp(same.m_Data, m.m_Data, sizeof(m.m_Data)), 0);

    // A default matrix is the identity, so row 2 becomes half of itself plus half of row 3: (0, 0,
    // 0.5, 0.5). That maps clip depth -1..1 onto 0..1, since -1 gives -0.5 + 0.5 = 0 and 1 gives
    // 0.5 + 0.5 = 1.
    Matrix4x4f id;
    GfxDevice::CalculateDeviceProjectionMatrix(id, false, false);
    EXPECT_FLOAT_EQ(id.GetRow(2).x, 0.0f);
    EXPECT_FLOAT_EQ(id.GetRow(2).y, 0.0f);
    EXPECT_FLOAT_EQ(id.GetRow(2).z, 0.5f);
    EXPECT_FLOAT_EQ(id.GetRow(2).w, 0.5f);

    Matrix4x4f flip;
    GfxDevice::CalculateDeviceProjectionMatrix(flip, false, true);
    EXPECT_FLOAT_EQ(flip[5], -1.0f);
}

// The setter edits the stored projection in place, so it has to remember its current state. A
// second call with true must do nothing, or the y row would be negated twice and return to 2.0 and
// 0.5.
TEST(GfxDeviceBase, InvertProjectionNegatesOnceAndSetsTheSign)
{
    RecordingGfxDevice device;
    // Held by reference into the device's own parameter block, so the later checks see what the
    // setter did without fetching the matrix again.
    Matrix4x4f& proj = device.GetBuiltinParamValues().matrices[kShaderMatProj];
    proj[5] = 2.0f;
    proj[13] = 0.5f;
    device.SetInvertProjectionMatrix(true);
    device.SetInvertProjectionMatrix(true);
    EXPECT_FLOAT_EQ(proj[5], -2.0f);
    EXPECT_FLOAT_EQ(proj[13], -0.5f);
    EXPECT_FLOAT_EQ(device.GetBuiltinParamValues().vectors[kShaderVecProjectionParams][0], -1.0f);
    // Switching back undoes the change with another negation, which brings the original 2.0 back
    // from -2.0.
    device.SetInvertProjectionMatrix(false);
    EXPECT_FLOAT_EQ(proj[5], 2.0f);
}

TEST(GfxDeviceBase, LODFadeQuantisesToSixteenthsBelowOne)
{
    // The fade is rounded down to a sixteenth and capped at 15/16: 0.99 * 16 = 15.84 gives 15/16 =
    // 0.9375, and a full 1.0 gets the same value instead of 16/16. NaN has to come out as 0 and
    // must not spread into the shader constants.
    struct Case { float fade, q; } cases[] = {{0.5f, 0.5f}, {0.99f, 0.9375f}, {1.0f, 0.9375f}, {0.0f, 0.0f}, {NAN, 0.0f}};
    RecordingGfxDevice device;
    for (const Case& c : cases)
    {
        device.SetLODFade(c.fade);
        const float* v = device.GetBuiltinParamValues().vectors[kShaderVecLODFade];
        EXPECT_FLOAT_EQ(v[1], c.q) << c.fade;
        EXPECT_EQ(v[2], 0.0f);
    }
}

// The new y is target height minus y minus height: 100 - 10 - 20 = 70, with the size unchanged.
TEST(GfxDeviceBase, FlipRectVertically)
{
    const RectInt r = GfxDevice::FlipRectVertically(RectInt{0, 10, 100, 20}, 100);
    EXPECT_EQ(r, (RectInt{0, 70, 100, 20}));
    // This rectangle reaches past the target, so the formula gives 100 - 90 - 20 = -10. The y must
    // then be clamped to 0 and the height must not go negative; its exact value is left open here.
    const RectInt clipped = GfxDevice::FlipRectVertically(RectInt{0, 90, 10, 20}, 100);
    EXPECT_EQ(clipped.y, 0);
    EXPECT_GE(clipped.height, 0);
}

TEST(GfxDeviceBase, StatisticsScreenMemoryAndPrimitiveCounts)
{
    GfxDeviceStats stats;
    EXPECT_EQ(stats.screenMemory, 49152);
    // The -1 arguments leave the choice to the defaults, which is why four front bytes per pixel
    // are expected below. The final 4 multiplies a further 8 bytes, so a pixel costs 4 + 4 * 8 =
    // 36 bytes.
    stats.SetScreenParams(1024, 768, -1, -1, -1, 4);
    EXPECT_EQ(stats.screenMemory, 1024 * 768 * (4 + 4 * 8));
    EXPECT_EQ(stats.frontBytesPerPixel, 4);

    // Lists divide the vertex count, while strips subtract: six vertices make 6 - 2 = 4 strip
    // triangles or 6 - 1 = 5 strip lines. Quads are counted as triangles, so the one whole quad in
    // six vertices gives 2. A strip with a single vertex must give 0, not -1.
    struct Case { int n, topology, primitives; } cases[] = {
        {6, kPrimitiveTriangles, 2}, {6, kPrimitiveTriangleStrip, 4}, {6, kPrimitiveQuads, 2},
        {6, kPrimitiveLines, 3}, {6, kPrimitiveLineStrip, 5}, {6, kPrimitivePoints, 6}, {1, kPrimitiveTriangleStrip, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GetPrimitiveCount(c.n, c.topology), c.primitives) << c.topology;

    // The reset clears the counters but keeps the frame time, which is carried across frames.
    stats.frameTime = 1.5f;
    stats.counters.drawCalls = 3;
    stats.ResetFrame();
    EXPECT_EQ(stats.counters.drawCalls, 0);
    EXPECT_FLOAT_EQ(stats.frameTime, 1.5f);
    // The measured time is added to the 1.5 already there. The span between the two calls may be
    // too short to register, so equality also passes.
    stats.BeginFrameStats();
    stats.EndFrameStats();
    EXPECT_GE(stats.frameTime, 1.5f);
}

// Saving takes a snapshot that survives a frame reset, and restoring puts it back over the cleared
// counters. Of the draw call arguments, 30 returns as batched vertices and 2 as batched objects.
TEST(GfxDeviceBase, SaveAndRestoreStats)
{
    RecordingGfxDevice device;
    device.AddDrawCallStats(10, 30, 2);
    device.AddSetPassStat();
    device.SaveStats();
    device.ResetFrameStats();
    EXPECT_EQ(device.GetFrameStats().counters.passChanges, 0);
    device.RestoreStats();
    EXPECT_EQ(device.GetFrameStats().counters.passChanges, 1);
    EXPECT_EQ(device.GetFrameStats().counters.dynamicBatchedObjects, 2);
    EXPECT_EQ(device.GetFrameStats().counters.dynamicBatchedVertices, 30);
}

TEST(GfxDeviceBase, RenderSurfacesKeepBackBufferAndFlagFailedStorage)
{
    RecordingGfxDevice device;
    // Failed storage does not mean a null result: the caller still gets a surface it owns and must
    // destroy, marked by a flag. Code that uses a surface therefore has to look at the flag, not
    // just at the pointer.
    device.failSurfaceCreation = true;
    RenderSurfaceBase* s = device.CreateRenderColorSurface(5, 16, 16, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->flags & kSurfaceNoStorage);
    EXPECT_TRUE(s->colorSurface);
    // The pointer is passed by reference and set to null, so the caller is not left with a
    // dangling one.
    device.DestroyRenderSurface(s);
    EXPECT_EQ(s, nullptr);

    // The back buffer belongs to the device. Destroying it through this call is ignored, and the
    // caller's pointer stays as it was.
    RenderSurfaceBase* back = device.GetBackBufferColorSurface();
    device.DestroyRenderSurface(back);
    EXPECT_EQ(back, device.GetBackBufferColorSurface());
    RenderSurfaceBase* none = nullptr;
    device.DestroyRenderSurface(none);
    EXPECT_EQ(none, nullptr);
}

// The counters are static and outlive a single test, so only differences are compared and no
// absolute start is assumed. Ids begin at 1 or above, which leaves 0 free to mean no texture.
TEST(GfxDeviceBase, IdsIncreaseByOneOnAnyDevice)
{
    const int a = GfxDevice::CreateTextureID();
    const int b = GfxDevice::CreateTextureID();
    EXPECT_EQ(b, a + 1);
    EXPECT_GE(a, 1);
    const int c = GfxDevice::CreateComputeBufferID();
    EXPECT_EQ(GfxDevice::CreateComputeBufferID(), c + 1);
}

// Vertex and index buffers are counted apart, and deleting a buffer takes it off its own list. The
// first vertex buffer goes before the second, so removal has to work in creation order too.
TEST(GfxDeviceBase, BufferListsFollowCreateAndDelete)
{
    RecordingGfxDevice device;
    GfxBuffer* v1 = device.CreateVertexBuffer();
    GfxBuffer* v2 = device.CreateVertexBuffer();
    GfxBuffer* i1 = device.CreateIndexBuffer();
    EXPECT_EQ(device.CountBuffers(kGfxBufferVertex), 2);
    EXPECT_EQ(device.CountBuffers(kGfxBufferIndex), 1);
    device.DeleteBuffer(v1);
    EXPECT_EQ(device.CountBuffers(kGfxBufferVertex), 1);
    device.DeleteBuffer(v2);
    device.DeleteBuffer(i1);
    EXPECT_EQ(device.CountBuffers(kGfxBufferVertex), 0);
}

TEST(GfxDeviceBase, RecordingDeviceKeepsBuffersAndDraws)
{
    RecordingGfxDevice device;
    GfxBuffer* vb = device.CreateVertexBuffer();
    const float verts[6] = {1, 2, 3, 4, 5, 6};
    device.UpdateBuffer(vb, kGfxBufferUsageDynamic, 0, sizeof(verts), verts, 0);
    // Opens a window of 8 bytes at byte 4, which covers floats 1 and 2. The contents end up as 1,
    // 9, 10, 4, 5, 6.
    float* w = static_cast<float*>(device.BeginBufferWrite(vb, 4, 8));
    ASSERT_NE(w, nullptr);
    w[0] = 9;
    w[1] = 10;
    device.EndBufferWrite(vb, 8);
    // The cast holds because this device creates its buffers as RecordedBuffer.
    const auto& data = static_cast<RecordingGfxDevice::RecordedBuffer*>(vb)->data;
    float out[6];
    memcpy(out, data.data(), sizeof(out));
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(out[2], 10);
    // The buffer has 24 bytes and 20 + 8 = 28, so the request is refused with null and not
    // shortened to fit.
    EXPECT_EQ(device.BeginBufferWrite(vb, 20, 8), nullptr); // past the end

    VertexChannelsLayout layout;
    // Three floats per vertex take 12 bytes, the stride given to the stream below.
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    VertexStreamSource stream{vb, 12};
    DrawBuffersRange range;
    // Only the vertex count is set. With the range's default topology, three vertices count as one
    // primitive in the statistics.
    range.vertexCount = 3;
    ChannelAssignment ch;
    ch.Bind(0, kShaderChannelVertex);
    device.DrawBuffers(nullptr, &stream, 1, &range, 1, device.GetVertexDeclaration(layout), ch);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].vertexCount, 3);
    EXPECT_EQ(device.draws[0].channelMask, 1u);
    EXPECT_EQ(device.GetFrameStats().counters.primitives, 1);
    device.DeleteBuffer(vb);
}

TEST(GraphicsCaps, DefaultsBeforeAnyDevice)
{
    GraphicsCapabilities caps;
    InitializeGraphicsCapabilityDefaults(caps);
    EXPECT_EQ(caps.maxTextureSize, 256);
    EXPECT_EQ(caps.shaderCapsLevel, 20);
    EXPECT_FALSE(caps.supportsRenderTextures);
    // Formats 21 and 22 stand on either side of a boundary: the first is on by default and the
    // second is off. Format 0 checks the low end of the table.
    EXPECT_TRUE(caps.supportsTextureFormat[0]);
    EXPECT_TRUE(caps.supportsTextureFormat[21]);
    EXPECT_FALSE(caps.supportsTextureFormat[22]);
    // The default render texture format is marked as supported even though render textures as a
    // whole are off, so code has to test both fields.
    EXPECT_TRUE(caps.supportsRenderTextureFormat[kRTFormatDefault]);
    EXPECT_FALSE(caps.supportsRenderTextureFormat[kRTFormatARGB32]);
    EXPECT_EQ(caps.msaaSampleMaskLinear[3], -1);
    EXPECT_EQ(caps.gles.level, 0);
}

TEST(GraphicsCaps, FinishAllowsLegacyDeferredByMemory)
{
    GraphicsCapabilities caps;
    InitializeGraphicsCapabilityDefaults(caps);
    caps.shaderCapsLevel = 30;
    caps.supportsRenderTextures = true;
    caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    caps.hasDepthCubeTexture = true;
    caps.hasTwoSidedStencil = true;
    caps.hasDeferredShadingSupport = true;
    // A memory figure of 0 does not count as too little, so legacy deferred stays allowed. The
    // deferred shading flag set above is withdrawn by the same call.
    FinishGraphicsCapabilities(caps, 0);
    EXPECT_TRUE(caps.hasLegacyDeferredSupport);
    EXPECT_FALSE(caps.hasDeferredShadingSupport);
    // The limit lies between 449 and 450. The same caps object is used again, so the result must
    // be worked out afresh on each call: a false left by 449 may not block 450.
    FinishGraphicsCapabilities(caps, 449);
    EXPECT_FALSE(caps.hasLegacyDeferredSupport);
    FinishGraphicsCapabilities(caps, 450);
    EXPECT_TRUE(caps.hasLegacyDeferredSupport);
}

// The values fit rounding up to a power of two first and then taking a whole-number quarter: 1500
// goes to 2048 and then 512, 3 goes to 4 and then 1, and 2 stays 2 and gives 0. Taking the quarter
// first would turn 3 into 0.
TEST(GraphicsCaps, VideoMemoryEstimate)
{
    EXPECT_EQ(EstimateVideoMemoryMB(1024), 256.0f);
    EXPECT_EQ(EstimateVideoMemoryMB(1500), 512.0f);
    EXPECT_EQ(EstimateVideoMemoryMB(3), 1.0f);
    EXPECT_EQ(EstimateVideoMemoryMB(2), 0.0f);
    EXPECT_EQ(EstimateVideoMemoryMB(0), 0.0f);
}

TEST(GraphicsCaps, UnsupportedAPIMessages)
{
    // The level sets the version required and major.minor is what the driver reports. Level 2
    // wants ES 3.0 and level 3 wants ES 3.1, so a 3.0 driver passes the one and fails the other.
    // Version 0.0 gets the wording for no support at all, with the renderer name in brackets.
    struct Case { int renderer, level, major, minor; const char* expectStart; } cases[] = {
        {kGfxRendererOpenGLES3x, 2, 0, 0, "Your GPU (R) or driver doesn't support OpenGL ES 3"},
        {kGfxRendererOpenGLES3x, 2, 3, 0, ""},
        {kGfxRendererOpenGLES3x, 2, 2, 0, "OpenGL ES 3.0 is required"},
        {kGfxRendererOpenGLES3x, 3, 3, 0, "OpenGL ES 3.1 is required. Your GPU (R) or OpenGL ES drivers only supports OpenGL 3.0"},
        {kGfxRendererOpenGLES20, 1, 1, 0, "OpenGL ES 2.0 is required"},
        {kGfxRendererOpenGLCore, 13, 3, 1, "OpenGL 3.2 is required"},
        {kGfxRendererMetal, 0, 0, 0, ""},
    };
    for (const Case& c : cases)
    {
        GraphicsCapabilities caps;
        InitializeGraphicsCapabilityDefaults(caps);
        caps.rendererString = "R";
        caps.gles.level = c.level;
        caps.gles.majorVersion = c.major;
        caps.gles.minorVersion = c.minor;
        const std::string msg = GetUnsupportedGraphicsAPIMessage(c.renderer, caps);
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(msg.rfind(c.expectStart, 0), 0u) << msg;
        // An empty prefix matches every string, so the supported cases need this extra check to
        // prove that no message was produced.
        if (!*c.expectStart)
        {
            EXPECT_TRUE(msg.empty()) << msg;
        }
    }
}
