// Render textures: creation rules and the size-halving loop on the recording device, memory
// accounting in 64 bits, and real framebuffers on Mesa (create, bind, clear, read back).
#include "Runtime/Textures/Tests/TextureTestSupport.h"

#include <algorithm>

#include "Platform/GLES/GLESContext.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
// Builds a texture through the class registry and notes its instance id in the caller's list. On
// return it is activated but has no device surfaces: these come with Create(), SetActive() or
// GrabPixels(). That gap is what lets a test still change size, format, sample count or flags,
// since setters are refused once the surfaces exist.
RenderTexture* MakeRT(std::vector<int>& created, int w, int h)
{
    auto* rt = static_cast<RenderTexture*>(ClassRegistry::CreateObject(RenderTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    created.push_back(rt->GetInstanceID());
    rt->SetWidth(w);
    rt->SetHeight(h);
    rt->PostLoadActivate(4);
    return rt;
}

// Writes straight into the shared capabilities, so it has to run before Create(), which judges a
// request by them. maxSize is the limit oversized requests are halved against. Tests needing other
// answers change single fields after this call.
void AllowRenderTextures(int maxSize)
{
    GraphicsCapabilities& caps = GetGraphicsCaps();
    caps.supportsRenderTextures = true;
    caps.maxRenderTextureSize = maxSize;
    caps.npotRenderTextureSupport = 1;
    for (bool& b : caps.supportsRenderTextureFormat)
        b = true;
}

// A device that refuses every render-surface size (as a driver may for reasons of its own).
class RefusingDevice : public RecordingGfxDevice
{
public:
    // Both arguments are ignored, so halving can't reach an accepted size; all other calls still
    // go to the recording device.
    bool IsRenderTextureSizeSupported(int, int) const override { return false; }
};
} // namespace

TEST_F(TextureTest, RenderTextureCreationHalvesOversizedRequestsAndStopsWhenTheDeviceKeepsRefusing)
{
    AllowRenderTextures(2048);
    // 4096 is over the limit of 2048, so one halving gives 2048 x 2048. The texture's own data
    // width follows the halved size, not only the surface.
    RenderTexture* big = MakeRT(m_Created, 4096, 4096);
    ASSERT_TRUE(big->Create());
    EXPECT_EQ(2048, big->GetDataWidth());
    EXPECT_EQ(2048, big->GetColorSurface()->width);
    EXPECT_EQ(big, RenderSurfaceOwnerMap::Find(big->GetColorSurface()));
    // 2048 * 2048 * 8 = 33,554,432 bytes. The total covers all render textures, so this exact
    // match needs no other one to be alive, and Release() must take off the same amount to get
    // back to 0.
    EXPECT_EQ(uint64_t(2048) * 2048 * 8, GetRenderTextureMemoryTotal()); // colour 4 + depth 4 bytes
    big->Release();
    EXPECT_EQ(0u, GetRenderTextureMemoryTotal());

    // 3000 is also over the limit, but a size that isn't a power of two is refused instead of
    // halved, although 1500 x 1000 would fit.
    RenderTexture* npot = MakeRT(m_Created, 3000, 2000);
    EXPECT_FALSE(npot->Create());
    EXPECT_TRUE(LogContains("RenderTexture.Create failed: requested size is too large."));

    // The device lives on this test's stack, so the recording device has to be installed again
    // before the test returns.
    RefusingDevice refusing;
    SetGfxDevice(&refusing);
    RenderTexture* stuck = MakeRT(m_Created, 64, 64);
    // The case before left the same message in the log; without clearing it, the check below would
    // pass on the old entry.
    ClearLog();
    EXPECT_FALSE(stuck->Create()); // ends at 4x4 instead of looping
    EXPECT_TRUE(LogContains("requested size is too large"));
    EXPECT_FALSE(stuck->IsCreated());
    SetGfxDevice(&m_Device);
}

TEST_F(TextureTest, RenderTextureMemoryIsCountedIn64Bits)
{
    GetGraphicsCaps().hasRenderTextureMipMaps = true;
    // 16384 * 16384 * 16 is exactly 2^32, so a single face already wraps to 0 in 32 bits. Six
    // faces with the 4/3 of a mip chain make 2^35 bytes. The depth part, 2^30 bytes, is counted
    // once, without faces or mips. The casts keep the expected value itself in 64 bits.
    EXPECT_EQ(uint64_t(16384) * 16384 * 16 * 6 * 4 / 3 + uint64_t(16384) * 16384 * 4,
              RenderTextureMemorySize(16384, 16384, 1, 11, 2, kTexDimCUBE, true));
    // 300 * 200 * 2 = 120,000 bytes: two bytes per pixel for this colour format, and depth format
    // 0 adds nothing.
    EXPECT_EQ(uint64_t(300) * 200 * 2, RenderTextureMemorySize(300, 200, 1, 4, 0, kTexDim2D, false));
}

TEST_F(TextureTest, RenderTextureSettersRefuseBadValuesAndCreatedTargets)
{
    AllowRenderTextures(4096);
    RenderTexture* rt = MakeRT(m_Created, 64, 64);
    // A refused setter returns false and leaves the old value in place, which is why the getter
    // still gives 1.
    EXPECT_FALSE(rt->SetAntiAliasing(3));
    EXPECT_TRUE(LogContains("Invalid antiAliasing value (must be 1, 2, 4 or 8)"));
    EXPECT_EQ(1, rt->GetAntiAliasing());
    EXPECT_FALSE(rt->SetDepthFormat(3));
    EXPECT_FALSE(rt->SetColorFormat(22));
    // Format 7 is accepted but does not read back as 7, so callers can't rely on getting the
    // number they set.
    EXPECT_TRUE(rt->SetColorFormat(7));
    EXPECT_NE(7, rt->GetColorFormat());
    ASSERT_TRUE(rt->Create());
    // Once the surfaces exist the size is fixed: the call is refused and logged, and the width
    // stays at 64, in step with the surface.
    EXPECT_FALSE(rt->SetWidth(128));
    EXPECT_TRUE(LogContains("Setting width of already created render texture is not supported!"));
    EXPECT_EQ(64, rt->GetDataWidth());

    // Both sides are powers of two, so it is their difference that breaks the cube map rule. Cube
    // rendering is switched on before Create() so that missing support can't be the cause of the
    // failure.
    RenderTexture* cube = MakeRT(m_Created, 64, 32);
    cube->SetDimension(kTexDimCUBE);
    GetGraphicsCaps().hasRenderToCubemap = true;
    EXPECT_FALSE(cube->Create());
    EXPECT_TRUE(LogContains("cube maps must be power of two and width must match height"));
    // MakeRT activated this texture before SetDimension() made it a cube map. Activating it again
    // with the dimension in place is enough for Create() to succeed, with no new size set by the
    // test.
    cube->PostLoadActivate(4);
    EXPECT_TRUE(cube->Create());
}

// A colour render texture's depth surface gets its own texture id only on devices that sample
// render-texture depth and are not flagged against it.
TEST_F(TextureTest, DepthSurfaceIsSampledOnlyWhereTheDeviceAllowsIt)
{
    AllowRenderTextures(1024);
    GraphicsCapabilities& caps = GetGraphicsCaps();
    caps.hasNativeDepthTexture = true;
    // The refusing flag wins over the sampling flag: true with false binds the depth texture, true
    // with true does not, and without sampling support nothing is bound.
    const struct
    {
        bool sampled, refused, bound;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sampled << c.refused);
        caps.hasSampledRenderTextureDepth = c.sampled;
        caps.noSampledRenderTextureDepth = c.refused;
        // Each row needs a new texture, made after the flags are set, because the surfaces get
        // their texture ids in Create().
        RenderTexture* rt = MakeRT(m_Created, 64, 64);
        ASSERT_TRUE(rt->Create());
        // A texture id of 0 marks a surface that can't be sampled. The colour surface carries the
        // texture's own id in all three rows, whatever happens to depth.
        EXPECT_EQ(c.bound, rt->GetDepthSurface()->textureID != 0);
        EXPECT_EQ(rt->GetTextureID(), rt->GetColorSurface()->textureID);
        rt->Release();
    }
}

TEST_F(TextureTest, AntiAliasedRenderTexturesResolveWhenTheyStopBeingBound)
{
    AllowRenderTextures(4096);
    GraphicsCapabilities& caps = GetGraphicsCaps();
    // The device can multisample but does not resolve by itself. That makes Create() add a second,
    // resolved colour surface. The multisampled one then has texture id 0, and the resolved one
    // takes the id that materials sample.
    caps.hasMultiSample = true;
    caps.hasMultiSampleAutoResolve = false;
    caps.hasRenderTextureMipMaps = true;
    caps.hasNativeDepthTexture = true;
    // Bit n of a mask allows n samples, so 2 + 4 + 16 = 22 allows 1, 2 and 4. Without bit 4 the
    // request for four samples below would not be covered.
    caps.msaaSampleMaskLinear[0] = (1 << 1) | (1 << 2) | (1 << 4);
    caps.msaaSampleMaskDepth[2] = (1 << 1) | (1 << 2) | (1 << 4);
    RenderTexture* rt = MakeRT(m_Created, 300, 200);
    ASSERT_TRUE(rt->SetAntiAliasing(4));
    ASSERT_TRUE(rt->SetMipMap(true));
    ASSERT_TRUE(rt->Create());
    EXPECT_EQ(4, rt->GetColorSurface()->samples);
    EXPECT_EQ(0, rt->GetColorSurface()->textureID);
    ASSERT_NE(nullptr, rt->GetResolvedColorSurface());
    EXPECT_EQ(rt->GetTextureID(), rt->GetResolvedColorSurface()->textureID);
    EXPECT_EQ(0, rt->GetDepthSurface()->textureID); // multisampled depth is not sampled
    // SetMipMap(true) was accepted, yet this 300 x 200 target with four samples reports a single
    // level.
    EXPECT_EQ(1, rt->GetMipCount());

    RenderTexture* other = MakeRT(m_Created, 64, 64);
    ASSERT_TRUE(RenderTexture::SetActive(rt));
    // Cleared after the first bind, so the counts below cover only what the next two SetActive()
    // calls do.
    m_Device.log.clear();
    ASSERT_TRUE(RenderTexture::SetActive(rt)); // still bound: no resolve
    EXPECT_EQ(0, std::count(m_Device.log.begin(), m_Device.log.end(), "ResolveColorSurface"));
    // Binding another target is what triggers the resolve, and it happens once. Until then the
    // sampled surface need not hold the latest drawing.
    ASSERT_TRUE(RenderTexture::SetActive(other));
    EXPECT_EQ(1, std::count(m_Device.log.begin(), m_Device.log.end(), "ResolveColorSurface"));
    // Unbinds before clean-up, since releasing a texture that is still active is reported as an
    // error.
    RenderTexture::SetActive(nullptr);
}

namespace
{
// Both pointers are kept for comparison only. The surfaces are given up by the Release() that
// reports them, so they must not be read through afterwards.
struct ReleasedTarget
{
    RenderSurfaceBase* surface;
    RenderTexture* texture;
};
// The hook is a plain function pointer without room for state, so its records go into a global.
// The test using it clears it before and after.
std::vector<ReleasedTarget> g_ReleasedTargets;
void RecordReleasedTarget(RenderSurfaceBase* surface, RenderTexture* texture) { g_ReleasedTargets.push_back({surface, texture}); }
// The nonzero origin is what tells this rectangle apart: the viewports of the 64 x 32 target and
// of the bare back buffer both start at 0, 0.
bool CameraViewport(RectInt& out)
{
    out = RectInt{10, 20, 300, 200};
    return true;
}
} // namespace

TEST_F(TextureTest, PoolRequestFlagsReachTheSurfacesAndReleasedSurfacesAreAnnouncedFirst)
{
    AllowRenderTextures(1024);
    GraphicsCapabilities& caps = GetGraphicsCaps();
    caps.hasMultiSample = true;
    caps.hasMultiSampleAutoResolve = false;
    // Only bit 2 is set, so two samples is the one count these masks allow, matching
    // SetAntiAliasing(2) below.
    caps.msaaSampleMaskLinear[0] = 1 << 2;
    caps.msaaSampleMaskDepth[2] = 1 << 2;
    RenderTextureCameraHooks hooks;
    hooks.releaseTargets = &RecordReleasedTarget;
    SetRenderTextureCameraHooks(hooks);
    g_ReleasedTargets.clear();

    RenderTexture* rt = MakeRT(m_Created, 32, 32);
    ASSERT_TRUE(rt->SetAntiAliasing(2));
    rt->SetSurfaceHint(true);
    rt->SetDepthSurfaceExtraFlag(true);
    ASSERT_TRUE(rt->Create());
    // Three surfaces are made (colour, resolved colour and depth), but the hint is given for two
    // of them.
    EXPECT_EQ(2, std::count(m_Device.log.begin(), m_Device.log.end(), std::string("SetRenderSurfaceHint")));
    EXPECT_NE(0u, rt->GetDepthSurface()->flags & 0x20);
    EXPECT_EQ(0u, rt->GetColorSurface()->flags & 0x20);

    // The pointers are fetched before Release(), while the texture still has its surfaces. Their
    // order in the array is the order the hook has to see: colour, resolved colour, depth.
    RenderSurfaceBase* const expected[3] = {rt->GetColorSurface(), rt->GetResolvedColorSurface(), rt->GetDepthSurface()};
    ASSERT_NE(nullptr, expected[1]);
    rt->Release();
    ASSERT_EQ(3u, g_ReleasedTargets.size());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(expected[i], g_ReleasedTargets[i].surface) << i;
        EXPECT_EQ(rt, g_ReleasedTargets[i].texture) << i;
    }
    // Without the flags neither the hint nor the extra depth flag is given.
    m_Device.log.clear();
    RenderTexture* plain = MakeRT(m_Created, 32, 32);
    ASSERT_TRUE(plain->Create());
    EXPECT_EQ(0, std::count(m_Device.log.begin(), m_Device.log.end(), std::string("SetRenderSurfaceHint")));
    EXPECT_EQ(0u, plain->GetDepthSurface()->flags & 0x20);
    // The hooks are shared state; empty ones keep later tests from calling into this test's
    // recorder.
    SetRenderTextureCameraHooks(RenderTextureCameraHooks());
    g_ReleasedTargets.clear();
}

TEST_F(TextureTest, BindingTheBackBufferSetsItsViewportAndTheFlipFollowsTheDevice)
{
    AllowRenderTextures(1024);
    GraphicsCapabilities& caps = GetGraphicsCaps();
    RenderTexture* rt = MakeRT(m_Created, 64, 32);
    RenderSurfaceBase* back = m_Device.GetBackBufferColorSurface();
    ASSERT_NE(nullptr, back);

    caps.isGLES = false;
    ASSERT_TRUE(RenderTexture::SetActive(rt));
    // The extra parentheses keep the macro from splitting the braced rectangle at its commas.
    EXPECT_EQ((RectInt{0, 0, 64, 32}), m_Device.GetViewport());
    EXPECT_TRUE(m_Device.GetInvertProjectionMatrix());
    // Without a camera hook the back buffer's own size; with one, the rendering camera's rectangle.
    ASSERT_TRUE(RenderTexture::SetActive(nullptr));
    EXPECT_EQ((RectInt{0, 0, back->width, back->height}), m_Device.GetViewport());
    EXPECT_FALSE(m_Device.GetInvertProjectionMatrix());
    RenderTextureCameraHooks hooks;
    hooks.backBufferViewport = &CameraViewport;
    SetRenderTextureCameraHooks(hooks);
    // The back buffer is already bound here, so the texture is bound in between to make the next
    // call a real change of target, one that asks the new hook.
    ASSERT_TRUE(RenderTexture::SetActive(rt));
    ASSERT_TRUE(RenderTexture::SetActive(nullptr));
    EXPECT_EQ((RectInt{10, 20, 300, 200}), m_Device.GetViewport());
    // Bit 0 leaves the viewport alone.
    ASSERT_TRUE(RenderTexture::SetActive(rt, 0, -1, 1));
    // With flag 1 the viewport stays at the camera's rectangle; a plain bind of this target would
    // have set 0, 0, 64, 32.
    EXPECT_EQ((RectInt{10, 20, 300, 200}), m_Device.GetViewport());
    SetRenderTextureCameraHooks(RenderTextureCameraHooks());

    // The OpenGL ES devices never flip a target, nor the texel size of one.
    caps.isGLES = true;
    ASSERT_TRUE(RenderTexture::SetActive(rt));
    EXPECT_FALSE(m_Device.GetInvertProjectionMatrix());
    const float texel = rt->GetTexelSizeY();
    rt->CorrectVerticalTexelSize(true);
    EXPECT_FLOAT_EQ(texel, rt->GetTexelSizeY());
    RenderTexture::SetActive(nullptr);
}

namespace
{
// Runs the same fixture on a real OpenGL ES device. The base set-up comes first, then the real
// device replaces the recording one. The order is mirrored at the end: unbind, let the textures
// go, then delete the device they used.
class RenderTextureMesaTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        // TearDown() runs after a skip too, with m_Real still null, so it has to check the pointer
        // before it unbinds.
        if (!gles::IsDisplayAvailable())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        m_Real = static_cast<GfxDeviceGLES*>(CreateRealGfxDevice(kGfxRendererOpenGLES3x, 4));
        ASSERT_NE(m_Real, nullptr);
        SetGfxDevice(m_Real);
    }
    void TearDown() override
    {
        if (m_Real != nullptr)
            RenderTexture::SetActive(nullptr);
        TextureTest::TearDown(); // render textures destroy their surfaces on the device
        delete m_Real;
    }
    GfxDeviceGLES* m_Real = nullptr;
};
} // namespace

TEST_F(RenderTextureMesaTest, ClearedRenderTexturesReadBackForEveryClaimedColourFormat)
{
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    ASSERT_TRUE(caps.supportsRenderTextures);
    // Counts the formats really tested; without it a device claiming none of them would pass with
    // nothing checked.
    int tried = 0;
    for (int format : {0, 4, 5, 6, 8, 16, 20})
    {
        if (!caps.supportsRenderTextureFormat[format])
            continue;
        SCOPED_TRACE(format);
        ++tried;
        RenderTexture* rt = MakeRT(m_Created, 16, 8);
        ASSERT_TRUE(rt->SetColorFormat(format));
        // Create() is not called here: binding makes the surfaces on demand.
        ASSERT_TRUE(RenderTexture::SetActive(rt));
        EXPECT_EQ(rt, RenderTexture::GetActive());
        const float color[4] = {1.0f, 0.0f, 1.0f, 1.0f};
        m_Real->Clear(kGfxClearColor, color, 1.0f, 0);
        // Filled with 0x11, which is neither 0 nor 255, so a capture that writes nothing fails the
        // checks. The size is 16 * 8 * 4 = 512 bytes.
        std::vector<uint8_t> px(16 * 8 * 4, 0x11);
        ASSERT_TRUE(m_Real->CaptureScreenshot(0, 0, 16, 8, px.data(), px.size()));
        EXPECT_EQ(255, px[0]);
        // Format 16 keeps no blue, so it reads back as 0 although the clear colour has blue at
        // full strength.
        EXPECT_EQ(format == 16 ? 0 : 255, px[2]) << "blue";
        EXPECT_EQ(0, px[1]);
        // The round before logged the same message, so the log is emptied to tie the next one to
        // this Release().
        ClearLog();
        rt->Release(); // still bound: reported, and the back buffer is bound first
        EXPECT_TRUE(LogContains("Releasing render texture that is set to be RenderTexture.active!"));
        EXPECT_EQ(nullptr, RenderTexture::GetActive());
    }
    EXPECT_GT(tried, 0);
}

TEST_F(TextureTest, GrabsDiscardsAndFlippedTexelSizes)
{
    AllowRenderTextures(1024);
    RenderTexture* rt = MakeRT(m_Created, 16, 8);
    rt->SetDepthFormat(2);
    // Discarding an uncreated texture does nothing.
    rt->DiscardContents();
    EXPECT_EQ(0, std::count(m_Device.log.begin(), m_Device.log.end(), std::string("DiscardContents")));
    // A grab creates the texture first; a rectangle wholly left of the target grabs nothing.
    const int changes = m_Device.GetFrameStats().counters.renderTargetChanges;
    // The 32 x 32 rectangle is larger than the 16 x 8 target and still counts as one grab and one
    // render target change.
    rt->GrabPixels(0, 0, 32, 32);
    EXPECT_TRUE(rt->IsCreated());
    EXPECT_EQ(1, std::count(m_Device.log.begin(), m_Device.log.end(), std::string("GrabIntoRenderTexture")));
    EXPECT_EQ(changes + 1, m_Device.GetFrameStats().counters.renderTargetChanges);
    // The rectangle spans x from -40 to -8, so no part of it reaches the target and the grab count
    // stays at 1.
    rt->GrabPixels(-40, 0, 32, 8);
    EXPECT_EQ(1, std::count(m_Device.log.begin(), m_Device.log.end(), std::string("GrabIntoRenderTexture")));
    rt->DiscardContents(true, true);
    EXPECT_EQ(2, std::count(m_Device.log.begin(), m_Device.log.end(), std::string("DiscardContents"))) << "colour and depth";

    const float texel = rt->GetTexelSizeY();
    rt->CorrectVerticalTexelSize(true);
    // The two calls set the sign outright instead of toggling it, so comparing with the absolute
    // value holds whatever sign the size had before.
    EXPECT_FLOAT_EQ(-std::fabs(texel), rt->GetTexelSizeY());
    rt->CorrectVerticalTexelSize(false);
    EXPECT_FLOAT_EQ(std::fabs(texel), rt->GetTexelSizeY());
}

TEST_F(RenderTextureMesaTest, GrabbedPixelsReadBackFromTheRenderTexture)
{
    RenderTexture* source = MakeRT(m_Created, 16, 8);
    RenderTexture* copy = MakeRT(m_Created, 16, 8);
    ASSERT_TRUE(RenderTexture::SetActive(source));
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    m_Real->Clear(kGfxClearColor, green, 1.0f, 0);
    // Grabbing reads from the bound target, so `source` must still be active here; `copy` gets its
    // surfaces from the grab.
    copy->GrabPixels(0, 0, 16, 8);
    ASSERT_TRUE(RenderTexture::SetActive(copy));
    std::vector<uint8_t> px(16 * 8 * 4, 0x11);
    ASSERT_TRUE(m_Real->CaptureScreenshot(0, 0, 16, 8, px.data(), px.size()));
    EXPECT_EQ(0, px[0]);
    EXPECT_EQ(255, px[1]);
    // Checks the green of the last pixel, at byte 127 * 4 + 1 = 509, so a copy that covers only
    // the first corner is not enough.
    EXPECT_EQ(255, px[size_t(16 * 8 - 1) * 4 + 1]);
    RenderTexture::SetActive(nullptr);
}

// On OpenGL ES a format the context cannot filter linearly is point-filtered when the settings
// are applied; other devices keep the filter mode.
TEST_F(TextureTest, RenderTexturesOfFormatsTheContextCannotFilterArePointFiltered)
{
    AllowRenderTextures(1024);
    GraphicsCapabilities& caps = GetGraphicsCaps();
    caps.hasNativeDepthTexture = true;
    // Each row asks for filter mode 1 and names what is left of it. RgbaHalf depends on the
    // half-float flag alone, and RFloat and RgFloat on the float flag. Depth falls to 0 even with
    // both flags, unless isNotESLevel is set. Rgba8 needs neither, and with isGLES off nothing is
    // changed.
    const struct
    {
        int format;
        bool isGLES, linearHalf, linearFloat, desktop;
        int filter;
    } cases[] = {
        {RenderTextureFormats::RgbaHalf, true, false, true, false, 0},
        {RenderTextureFormats::RgbaHalf, true, true, false, false, 1},
        {RenderTextureFormats::RFloat, true, true, false, false, 0},
        {RenderTextureFormats::RgFloat, true, true, true, false, 1},
        {RenderTextureFormats::Depth, true, true, true, false, 0},
        {RenderTextureFormats::Depth, true, true, true, true, 1},
        {RenderTextureFormats::Rgba8, true, false, false, false, 1},
        {RenderTextureFormats::RFloat, false, false, false, false, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " gles " << c.isGLES);
        caps.isGLES = c.isGLES;
        caps.gles.hasHalfFloatLinearFilter = c.linearHalf;
        caps.gles.hasFloatLinearFilter = c.linearFloat;
        caps.gles.isNotESLevel = c.desktop;
        RenderTexture* rt = MakeRT(m_Created, 8, 8);
        ASSERT_TRUE(rt->SetColorFormat(c.format));
        rt->GetSettings().m_FilterMode = 1;
        // The result is written back into the texture's own settings, so in the first row the
        // requested 1 has become 0 when it is read again.
        rt->ApplySettings();
        EXPECT_EQ(c.filter, rt->GetSettings().m_FilterMode);
    }
}
