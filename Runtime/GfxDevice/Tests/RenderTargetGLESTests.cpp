// Render-target switches of the OpenGL ES device on the recording GL table: the switch waits for
// the next draw or clear, viewport and scissor reach GL only then and only when they change, and
// contents marked as not needed are invalidated or cleared the way each GPU family wants.
#include "Runtime/GfxDevice/ExternalSurfaces.h"
#include "Runtime/GfxDevice/GLES/FramebufferGLES.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "TestSupport/GfxDevice/RecordingGLTable.h"

#include <gtest/gtest.h>

namespace
{
// Gives each test a fresh GLES device that talks to a recording table instead of a driver. The
// table answers queries from `integers` and logs every GL call with its arguments, so a test
// empties the log, drives the device and then checks which calls appear, how often and in what
// order. The capabilities are process-wide, so the fixture saves and restores them around each
// test.
class RenderTargetGLESTest : public ::testing::Test
{
protected:
    // The limits go into the table before Init, so that they are in place for whatever Init
    // queries. A failed ASSERT here skips the test body, while TearDown still runs and puts the
    // saved capabilities back.
    void SetUp() override
    {
        // Copied before Init and before any test changes a flag. Without the copy, a flag such as
        // hasRenderToMipLevel = false would leak into later tests.
        m_SavedCaps = *GetGraphicsCapabilities();
        table.integers[GL_MAJOR_VERSION] = 3;
        table.integers[GL_MAX_VERTEX_ATTRIBS] = 16;
        table.integers[GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS] = 16;
        table.integers[GL_MAX_TEXTURE_SIZE] = 4096;
        table.integers[GL_MAX_RENDERBUFFER_SIZE] = 4096;
        table.integers[GL_MAX_COLOR_ATTACHMENTS] = 4;
        device.reset(new GfxDeviceGLES());
        ASSERT_TRUE(device->Init(2, table.GetProcFunc(), &table));
        // Several tests count glInvalidateFramebuffer calls. Without this capability those counts
        // would say nothing about the discard logic.
        ASSERT_TRUE(GetGraphicsCaps().gles.hasInvalidateFramebuffer);
        // Read before any render texture is set, so it is the name of the back buffer's
        // framebuffer. Later checks compare against it to tell whether a switch has really
        // happened.
        backBuffer = device->GetCurrentFramebuffer();
        // The 64x32 size matters to the discard test, where a viewport of the same size counts as
        // a full clear and a smaller one does not.
        target = device->CreateRenderColorSurface(GfxDevice::CreateTextureID(), 64, 32, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
        ASSERT_NE(target, nullptr);
        // Drops the calls made by Init and by creating the surface, so that FindCall and
        // CountCalls see only what the test itself causes.
        table.ClearCalls();
    }

    void TearDown() override
    {
        // The device goes first, while the table it calls into and the capabilities it ran with
        // are still in place.
        device.reset();
        *GetGraphicsCapabilities() = m_SavedCaps;
    }

    // Builds a setup with one colour target and leaves every other field, depth and mip level
    // included, at its default. Two calls with the same surface therefore give equal setups.
    RenderTargetSetup TargetsOf(RenderSurfaceBase* color)
    {
        RenderTargetSetup s;
        s.color[0] = color;
        s.colorCount = 1;
        return s;
    }

    RenderTargetSetup BackBuffer()
    {
        RenderTargetSetup s = TargetsOf(device->GetBackBufferColorSurface());
        s.depth = device->GetBackBufferDepthSurface();
        return s;
    }

    // Serves as the smallest possible draw: it makes the device carry out a pending target switch
    // and send the pending viewport. Only colour is cleared, so depth and stencil bits stay out of
    // the recorded mask.
    void ClearColor()
    {
        const float black[4] = {0, 0, 0, 1};
        device->Clear(kGfxClearColor, black, 1.0f, 0);
    }

    // The framebuffer the last glBindFramebuffer before call index `before` bound (-1 when none).
    int64_t BoundBefore(int before) const
    {
        // The result is 64 bits wide, so -1 cannot collide with an unsigned GL name. args[1] is
        // the framebuffer argument of glBindFramebuffer; the target in args[0] is not looked at,
        // so a bind for reading counts too. The log starts at the last ClearCalls, so -1 means no
        // bind since then.
        int64_t name = -1;
        for (int i = 0; i < before; ++i)
            if (table.GetCalls()[i].name == "glBindFramebuffer")
                name = table.GetCalls()[i].args[1];
        return name;
    }

    GraphicsCapabilities m_SavedCaps;
    // Declared before the device, which was given a pointer to it in Init, so the table also
    // outlives the device in plain member destruction.
    RecordingGLTable table;
    std::unique_ptr<GfxDeviceGLES> device;
    GLuint backBuffer = 0;
    // A raw pointer to a surface made through the device. The fixture does not destroy it itself,
    // and one test destroys it in its body, after which it must not be used.
    RenderSurfaceBase* target = nullptr;
};
}

// The context's framebuffer value is its back buffer's, also while a render texture is bound.
TEST_F(RenderTargetGLESTest, TheContextFramebufferValueIsTheBackBuffersWhateverIsBound)
{
    EXPECT_EQ(device->GetContextFramebufferValue(), backBuffer);
    // Setting the targets alone leaves the back buffer bound; the clear after it performs the
    // switch. The ASSERT then proves that a different framebuffer is bound, without which the last
    // check would hold trivially.
    device->SetRenderTargets(TargetsOf(target));
    ClearColor();
    ASSERT_NE(device->GetCurrentFramebuffer(), backBuffer);
    EXPECT_EQ(device->GetContextFramebufferValue(), backBuffer);
}

// Follows one target switch from request to execution. SetRenderTargets and SetViewport only
// change what the device reports, the clear sends the bind and one viewport, and from then on a
// changed viewport goes straight to GL.
TEST_F(RenderTargetGLESTest, TheSwitchWaitsForTheNextClearWithTheLatestViewport)
{
    // Taken as a starting value because setting up the device may already have counted switches;
    // only the difference is checked.
    const int switches = device->GetFrameStats().counters.renderTargetChanges;
    device->SetRenderTargets(TargetsOf(target));
    device->SetViewport(RectInt{1, 2, 3, 4});
    // The second rectangle replaces the first while both are pending. GL later sees a single
    // glViewport with 0, 0, 16, 8 and nothing of 1, 2, 3, 4.
    device->SetViewport(RectInt{0, 0, 16, 8});
    EXPECT_EQ(table.CountCalls("glViewport"), 0);
    EXPECT_EQ(device->GetCurrentFramebuffer(), backBuffer) << "nothing drawn yet: the back buffer stays bound";
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), target) << "callers see the target they asked for";
    // A newly built setup with the same contents, so the comparison has to go by value. The
    // counter already stands at switches + 1 before any clear, which shows that it counts the
    // request and not the GL bind.
    device->SetRenderTargets(TargetsOf(target));
    EXPECT_EQ(device->GetFrameStats().counters.renderTargetChanges, switches + 1) << "an equal setup is no switch";

    ClearColor();
    const int clear = table.FindCall("glClear");
    ASSERT_GE(clear, 0);
    EXPECT_NE(device->GetCurrentFramebuffer(), backBuffer);
    // Checks the order in the log and not just the final state: the bind has to come before the
    // clear, or the clear would have hit the back buffer.
    EXPECT_EQ(BoundBefore(clear), (int64_t)device->GetCurrentFramebuffer());
    ASSERT_EQ(table.CountCalls("glViewport"), 1);
    EXPECT_EQ(table.GetCalls()[table.FindCall("glViewport")].args, (std::vector<int64_t>{0, 0, 16, 8}));
    // A viewport sent after the clear would be too late for the pass it belongs to, so its index
    // must be the smaller one.
    EXPECT_LT(table.FindCall("glViewport"), clear);

    // Once bound, a new rectangle reaches GL at once, an unchanged one never.
    table.ClearCalls();
    device->SetViewport(RectInt{0, 0, 16, 8});
    EXPECT_EQ(table.CountCalls("glViewport"), 0);
    device->SetViewport(RectInt{4, 4, 8, 8});
    EXPECT_EQ(table.CountCalls("glViewport"), 1);

    // A switch back restores the full-size viewport of the back buffer at the next clear.
    table.ClearCalls();
    device->SetRenderTargets(BackBuffer());
    // The getter already gives the back buffer's width although GL has not been told yet; the
    // glViewport call comes with the clear below.
    EXPECT_EQ(device->GetViewport().width, device->GetBackBufferColorSurface()->width);
    ClearColor();
    EXPECT_EQ(BoundBefore(table.FindCall("glClear")), (int64_t)backBuffer);
    ASSERT_EQ(table.CountCalls("glViewport"), 1);
    EXPECT_EQ(table.GetCalls()[table.FindCall("glViewport")].args[2], device->GetBackBufferColorSurface()->width);
}

// Framebuffers follow what the context can attach: a context that cannot render into other mip
// levels draws into level 0 with a warning; a desktop context without ES 2 compatibility gets
// an explicit no-colour draw buffer for a depth-only framebuffer.
TEST_F(RenderTargetGLESTest, FramebuffersAttachOnlyWhatTheContextCanRenderInto)
{
    // Changed after Init, so the device has to consult the flag when it builds a framebuffer.
    // TearDown restores it.
    GetGraphicsCaps().gles.hasRenderToMipLevel = false;
    RenderTargetSetup mip = TargetsOf(target);
    mip.mipLevel = 1;
    {
        LogCapture log;
        device->SetRenderTargets(mip);
        EXPECT_TRUE(log.Contains("Rendering to mipmap levels other than zero is not supported on this device"));
    }
    // No clear has been made, yet the attach call is already in the log: the framebuffer object is
    // built inside SetRenderTargets, and only binding it for drawing waits.
    const int attach = table.FindCall("glFramebufferTexture2D");
    ASSERT_GE(attach, 0);
    // The mip level is the last argument of glFramebufferTexture2D. The setup asked for level 1,
    // and 0 must arrive instead.
    EXPECT_EQ(table.GetCalls()[size_t(attach)].args.back(), 0) << "level 0";

    for (const bool missing : {false, true})
    {
        GetGraphicsCaps().gles.desktopES2CompatMissing = missing;
        // A new depth surface in each round forces a new framebuffer. Reusing one surface could
        // find the framebuffer cached in the first round, and glDrawBuffers would then not be seen
        // in the second.
        RenderSurfaceBase* depth = device->CreateRenderDepthSurface(GfxDevice::CreateTextureID(), 64, 32, 1, kTexDim2D, kDepthFormat24, 0);
        ASSERT_NE(depth, nullptr);
        RenderTargetSetup depthOnly;
        depthOnly.depth = depth;
        // A colour count of zero is what makes the setup depth-only; the colour slot is left at
        // its default.
        depthOnly.colorCount = 0;
        table.ClearCalls();
        device->SetRenderTargets(depthOnly);
        const int drawBuffers = table.FindCall("glDrawBuffers");
        EXPECT_EQ(drawBuffers >= 0, missing);
        if (drawBuffers >= 0)
        {
            // args[0] is the number of entries passed to glDrawBuffers. One entry is expected;
            // what it contains is not checked here.
            EXPECT_EQ(table.GetCalls()[size_t(drawBuffers)].args[0], 1);
        }
        // The depth surface is left before it is destroyed, so the destroy does not run into the
        // path for a target that is still active.
        device->SetRenderTargets(BackBuffer());
        device->DestroyRenderSurface(depth);
    }
}

// Line smoothing exists on desktop core contexts only; an OpenGL ES context is not touched.
TEST_F(RenderTargetGLESTest, LineSmoothingReachesOnlyDesktopCoreContexts)
{
    const int64_t kLineSmooth = 0x0B20;
    // Counts over the whole log, which this test does not empty after SetUp. The totals therefore
    // build up: one glEnable after the second call and one glDisable after the third.
    auto count = [this](const char* name) {
        int n = 0;
        for (const auto& call : table.GetCalls())
            n += call.name == name && !call.args.empty() && call.args[0] == kLineSmooth;
        return n;
    };
    GetGraphicsCaps().gles.isDesktopCore = false;
    device->SetLineSmoothing(true);
    EXPECT_EQ(count("glEnable"), 0);
    GetGraphicsCaps().gles.isDesktopCore = true;
    // Repeats the value that was just ignored. Had the device remembered it as applied while the
    // context was not a desktop core one, this call would be dropped as redundant and the count
    // would stay 0.
    device->SetLineSmoothing(true);
    EXPECT_EQ(count("glEnable"), 1);
    device->SetLineSmoothing(false);
    EXPECT_EQ(count("glDisable"), 1);
}

// Checks how engine clear flags become the glClear mask. The coverage bit follows the colour bit
// and needs the capability as well, so a depth clear on a coverage context stays a plain depth
// clear.
TEST_F(RenderTargetGLESTest, ColourClearsTakeTheCoverageBufferAlongWhereTheContextSamplesCoverage)
{
    const uint32_t kCoverageBit = 0x8000; // GL_COVERAGE_BUFFER_BIT_NV
    struct Case
    {
        bool coverage;
        uint32_t flags;
        uint32_t expected;
    };
    const Case cases[] = {
        {false, kGfxClearColor, GL_COLOR_BUFFER_BIT},
        {true, kGfxClearColor, GL_COLOR_BUFFER_BIT | kCoverageBit},
        {true, kGfxClearAll, GL_COLOR_BUFFER_BIT | kCoverageBit | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT},
        {true, kGfxClearDepth, GL_DEPTH_BUFFER_BIT}, // no colour, no coverage
    };
    const float black[4] = {0, 0, 0, 1};
    for (const Case& c : cases)
    {
        // Switched between clears on the same device, so the capability has to be read at each
        // clear and not once at Init.
        GetGraphicsCaps().gles.hasNVCoverageSample = c.coverage;
        table.ClearCalls();
        device->Clear(c.flags, black, 1.0f, 0);
        const int clear = table.FindCall("glClear");
        ASSERT_GE(clear, 0) << "flags " << c.flags;
        EXPECT_EQ((uint32_t)table.GetCalls()[clear].args[0], c.expected) << "coverage " << c.coverage << " flags " << c.flags;
    }
}

// After InvalidateState the device can no longer rely on the GL state it remembers, so it must
// send the requested sRGB write state again, whether that is on or off.
TEST_F(RenderTargetGLESTest, AStateInvalidationKeepsTheSRGBWritesTheDeviceWasAskedFor)
{
    GetGraphicsCaps().gles.hasSRGBWriteControl = true;
    for (bool srgb : {true, false})
    {
        device->SetSRGBWrite(srgb);
        // Drops the call made by SetSRGBWrite itself. Any enable or disable found below then comes
        // from the invalidation.
        table.ClearCalls();
        device->InvalidateState(); // as after a plug-in event
        // Only the final call decides, so toggles in between are allowed. Starting at -1 keeps
        // "not sent at all" apart from "disabled", and the false round fails if the device merely
        // stays silent.
        int last = -1; // 1 enabled, 0 disabled, -1 untouched
        for (const RecordingGLTable::Call& c : table.GetCalls())
            if ((c.name == "glEnable" || c.name == "glDisable") && !c.args.empty() && c.args[0] == 0x8DB9 /* GL_FRAMEBUFFER_SRGB */)
                last = c.name == "glEnable" ? 1 : 0;
        EXPECT_EQ(last, srgb ? 1 : 0) << "asked for " << srgb;
    }
}

// Each round discards the contents of a target that is not bound, enters it and clears once. What
// the log holds beyond that one clear is the device's own handling of the unneeded contents.
TEST_F(RenderTargetGLESTest, ContentsNotNeededAreInvalidatedOrClearedPerGPUFamily)
{
    // A pass entered with contents not needed: an Adreno-like GPU invalidates them, a
    // PowerVR/Mali-like GPU clears them unless the pass starts with a full-size clear itself.
    struct Case { const char* name; bool adreno, powerVR; RectInt viewport; int invalidates, clears; };
    // The clears column includes the test's own clear. With a 10x10 viewport on the 64x32 target
    // that clear does not cover everything, so the PowerVR/Mali path adds a full one first and the
    // total is 2. With the full viewport the test's clear does the whole job and the total stays
    // 1.
    const Case cases[] = {
        {"plain", false, false, RectInt{0, 0, 64, 32}, 0, 1},
        {"adreno", true, false, RectInt{0, 0, 64, 32}, 1, 1},
        {"powervr full clear", false, true, RectInt{0, 0, 64, 32}, 0, 1},
        {"powervr partial clear", false, true, RectInt{0, 0, 10, 10}, 0, 2},
    };
    RenderSurfaceBase* other = device->CreateRenderColorSurface(GfxDevice::CreateTextureID(), 64, 32, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
    for (const Case& c : cases)
    {
        GetGraphicsCapabilities()->gles.isAdrenoCopy = c.adreno;
        GetGraphicsCapabilities()->gles.isPowerVROrMali = c.powerVR;
        // Moves away from `target` and draws, so that the discard below meets a target that is not
        // current. This also ends the pass of the previous round on `target`.
        device->SetRenderTargets(TargetsOf(other));
        ClearColor();
        device->DiscardContents(target); // not the current target: only its next load is skipped
        table.ClearCalls();
        device->SetRenderTargets(TargetsOf(target));
        // Set after the targets but before the clear. The device can tell a full-size clear from a
        // partial one only by waiting for the clear, which is why the choice cannot be made in
        // SetRenderTargets.
        device->SetViewport(c.viewport);
        ClearColor();
        EXPECT_EQ(table.CountCalls("glInvalidateFramebuffer"), c.invalidates) << c.name;
        EXPECT_EQ(table.CountCalls("glClear"), c.clears) << c.name;
        // The discard holds for one entry only. If the action stayed set, the next pass would
        // throw away contents that had been drawn in the meantime.
        EXPECT_EQ(target->loadAction, 0) << c.name << ": the action is used once";
    }
}

// Covers the store side of a discard: contents given up on the target being drawn into are
// invalidated when the pass ends, not when DiscardContents is called. The second half does the
// same for the back buffer's depth and stencil in EndFrame.
TEST_F(RenderTargetGLESTest, ContentsDiscardedOnTheCurrentTargetAreInvalidatedWhenItIsLeft)
{
    device->SetRenderTargets(TargetsOf(target));
    ClearColor();
    // Read after the clear, when the switch has been carried out; before it this would still be
    // the back buffer's name.
    const GLuint fbo = device->GetCurrentFramebuffer();
    table.ClearCalls();
    device->DiscardContents(target);
    EXPECT_EQ(table.CountCalls("glInvalidateFramebuffer"), 0) << "the pass may still draw";
    // No clear follows, so the invalidation comes from SetRenderTargets itself. It has to be
    // issued before another framebuffer is bound, because glInvalidateFramebuffer acts on the one
    // that is bound.
    device->SetRenderTargets(BackBuffer());
    const int invalidate = table.FindCall("glInvalidateFramebuffer");
    ASSERT_GE(invalidate, 0);
    // args[1] is the attachment count of glInvalidateFramebuffer.
    EXPECT_EQ(table.GetCalls()[invalidate].args[1], 1) << "one colour attachment";
    const int64_t bound = BoundBefore(invalidate); // -1: the target's framebuffer is still bound
    EXPECT_TRUE(bound == -1 || bound == (int64_t)fbo) << bound;
    // Reset once it has been used, so leaving the target another time does not invalidate it again
    // without a new discard.
    EXPECT_EQ(target->storeAction, 0);

    // The back buffer's depth goes at the end of a frame drawn into it.
    ClearColor();
    // The clear above has bound the back buffer and drawn into it. Emptying the log here leaves
    // just the calls that EndFrame makes.
    table.ClearCalls();
    device->EndFrame();
    ASSERT_EQ(table.CountCalls("glInvalidateFramebuffer"), 1);
    EXPECT_EQ(table.GetCalls()[table.FindCall("glInvalidateFramebuffer")].args[1], 2) << "depth and stencil";
}

// The target is destroyed between the request and the clear that would have bound it. The device
// must drop the pending switch, or the next clear would bind a framebuffer built on a surface that
// is gone.
TEST_F(RenderTargetGLESTest, DestroyingThePendingTargetFallsBackToTheBackBuffer)
{
    LogCapture log;
    device->SetRenderTargets(TargetsOf(target));
    device->DestroyRenderSurface(target);
    EXPECT_TRUE(log.Contains("RenderTexture warning: Destroying active render texture. Switching to main context."));
    // The reported target changes at once, before any clear, so callers cannot get hold of the
    // destroyed surface.
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), device->GetBackBufferColorSurface());
    table.ClearCalls();
    ClearColor();
    EXPECT_EQ(BoundBefore(table.FindCall("glClear")), -1) << "the back buffer was never left";
    EXPECT_EQ(device->GetCurrentFramebuffer(), backBuffer);
}

// Texture and renderbuffer names are counted apart by GL, so a renderbuffer can carry the name of
// the texture being drawn into: destroying it must leave that texture's framebuffer alone.
TEST_F(RenderTargetGLESTest, DestroyingARenderbufferKeepsTheFramebufferOfATextureOfTheSameName)
{
    device->SetRenderTargets(TargetsOf(target));
    ClearColor();
    const int attach = table.FindCall("glFramebufferTexture2D");
    ASSERT_GE(attach, 0);
    // args[3] is the texture name in glFramebufferTexture2D, taken from the log because it is the
    // GL name that is needed and not the engine's texture id.
    const GLuint textureName = GLuint(table.GetCalls()[size_t(attach)].args[3]);
    const GLuint drawn = device->GetCurrentFramebuffer();
    ASSERT_NE(drawn, backBuffer);
    // Counted after the texture's framebuffer has been made, so an unchanged count below means
    // that the framebuffer was not evicted.
    const size_t cached = device->GetCachedFramebufferCount();

    // Texture id 0 asks for depth storage without a texture, which puts it in a renderbuffer.
    RenderSurfaceBase* depth = device->CreateRenderDepthSurface(0, 64, 32, 1, kTexDim2D, kDepthFormat24, 0);
    ASSERT_NE(depth, nullptr);
    // The recording table hands out names from one counter; give the depth storage the colliding
    // name a real driver would.
    static_cast<RenderSurfaceGLES*>(depth)->renderbuffer = textureName;
    table.ClearCalls();
    device->DestroyRenderSurface(depth);

    EXPECT_EQ(device->GetCachedFramebufferCount(), cached);
    EXPECT_EQ(device->GetCurrentFramebuffer(), drawn);
    // FindCall gives a negative index when the call is not in the log, so this demands that no
    // framebuffer was deleted.
    EXPECT_LT(table.FindCall("glDeleteFramebuffers"), 0);
    ClearColor();
    EXPECT_EQ(device->GetCurrentFramebuffer(), drawn) << "the draw still goes into the render texture";
}

// Checks the reporting function on its own for each status, then silent, then with a complete
// framebuffer, and finally through the device, where building a render texture's framebuffer
// triggers the report.
TEST_F(RenderTargetGLESTest, AnIncompleteFramebufferIsReportedWithItsStatusAndAttachments)
{
    struct Case { GLenum status; const char* name; };
    const Case cases[] = {
        {GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT, "INCOMPLETE_ATTACHMENT"},
        {GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT, "INCOMPLETE_MISSING_ATTACHMENT"},
        {GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS, "INCOMPLETE_DIMENSIONS"},
        {0x8CDA, "INCOMPLETE_FORMATS"},
        {0x8CDB, "INCOMPLETE_DRAW_BUFFER"},
        {0x8CDC, "INCOMPLETE_READ_BUFFER"},
        {GL_FRAMEBUFFER_UNSUPPORTED, "UNSUPPORTED"},
        {GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE, "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE"},
        {0x1234, "unknown error"},
    };
    GLDispatchGLES& api = device->GetDispatch();
    for (const Case& c : cases)
    {
        LogCapture log;
        // The table gives this status as its answer, so the framebuffer name 77 need not exist.
        table.framebufferStatus = c.status;
        const GLuint bound = api.GetFramebufferBinding(0);
        EXPECT_FALSE(CheckFramebuffer(api, GetGraphicsCaps(), 77, 1));
        // The whole heading is compared, line breaks included. The multisample status is the one
        // row whose expected name keeps its GL_ prefix; the other rows expect theirs without it.
        EXPECT_TRUE(log.Contains(std::string("OPENGL ERROR, framebuffer fail: ") + c.name + "\nDetailed description:\n")) << c.name;
        // The binding is compared because a framebuffer has to be bound before GL can give its
        // status. Callers rely on their own binding surviving the check.
        EXPECT_EQ(api.GetFramebufferBinding(0), bound) << "the binding is restored";
    }
    LogCapture quiet;
    // The table still answers with the last case's 0x1234. The check must fail as before, but a
    // last argument of 0 keeps it out of the log.
    EXPECT_FALSE(CheckFramebuffer(api, GetGraphicsCaps(), 77, 0));
    EXPECT_TRUE(quiet.Messages().empty()) << "no report unless asked";
    table.framebufferStatus = GL_FRAMEBUFFER_COMPLETE;
    EXPECT_TRUE(CheckFramebuffer(api, GetGraphicsCaps(), 77, 1));

    // A render texture whose framebuffer GL refuses is reported when the framebuffer is made.
    table.framebufferStatus = GL_FRAMEBUFFER_UNSUPPORTED;
    LogCapture log;
    // `target` has not been drawn into in this test, so its framebuffer has to be built now. The
    // report appears without a clear.
    device->SetRenderTargets(TargetsOf(target));
    EXPECT_TRUE(log.Contains("framebuffer fail: UNSUPPORTED"));
}

TEST_F(RenderTargetGLESTest, ReadBackGoesStraightIntoTheImageWhenTheContextReadsItsLayout)
{
    // The context names RGB bytes as its own read format: a full-width RGB24 image is read
    // directly; a narrower one, and an alpha image, through the RGBA staging copy.
    table.integers[GL_IMPLEMENTATION_COLOR_READ_FORMAT] = GL_RGB;
    // Both read-format values are set after Init, so the device has to ask for them later than
    // that.
    table.integers[GL_IMPLEMENTATION_COLOR_READ_TYPE] = GL_UNSIGNED_BYTE;
    device->SetRenderTargets(TargetsOf(target));
    // `direct` tells whether glReadPixels writes into the image memory itself. Otherwise it must
    // be given some other address, from which the pixels are then converted into the image.
    struct Case { int format, bpp, imageWidth; GLenum readFormat; bool direct; };
    const Case cases[] = {
        {kTexFormatRGB24, 3, 8, GL_RGB, true},
        {kTexFormatRGB24, 3, 9, GL_RGBA, false},
        {kTexFormatRGBA32, 4, 8, GL_RGBA, true},
        {kTexFormatAlpha8, 1, 8, GL_RGBA, false},
    };
    // Each round reads an 8x2 block to column 0, row 1 of a four-row image. At width 8 the block
    // spans whole rows; at width 9 one pixel per row has to stay untouched, so RGB24 can no longer
    // be read in one piece.
    for (const Case& c : cases)
    {
        // Rows are packed without padding: an RGB24 image 8 wide takes 24 bytes a row and 96 in
        // all.
        std::vector<uint8_t> pixels((size_t)c.imageWidth * 4 * c.bpp);
        ImageReference image;
        image.format = c.format;
        image.width = c.imageWidth;
        image.height = 4;
        image.data = pixels.data();
        image.dataSize = pixels.size();
        table.ClearCalls();
        ASSERT_TRUE(device->ReadbackImage(image, 0, 0, 8, 2, 0, 1)) << c.format;
        const int read = table.FindCall("glReadPixels");
        ASSERT_GE(read, 0);
        // In glReadPixels args[4] is the format and args[6] the destination pointer. The reference
        // points into the log and is valid until the log is emptied in the next round.
        const std::vector<int64_t>& args = table.GetCalls()[read].args;
        EXPECT_EQ(args[4], (int64_t)c.readFormat) << c.format << " " << c.imageWidth;
        // The first byte of row 1, where the block starts. For RGB24 at width 8 this is 24 bytes
        // into the buffer, at width 9 it is 27.
        const int64_t rowAddress = (int64_t)(intptr_t)(pixels.data() + (size_t)c.imageWidth * c.bpp);
        EXPECT_EQ(args[6] == rowAddress, c.direct) << c.format << " " << c.imageWidth;
    }
}

// The shell's display buffers become engine records: placeholders without storage, and surfaces
// over the shell's texture or renderbuffer with the sample count the context allows.
TEST_F(RenderTargetGLESTest, ShellSurfacesWrapTheShellsObjectsWithinTheContextsLimits)
{
    // The shell functions take no device argument and work on the global one, so this device is
    // installed for the test and the previous one is put back at the end.
    GfxDevice* previous = GetUncheckedGfxDevice();
    SetGfxDevice(device.get());
    ExternalSurfaceDesc desc;
    desc.width = 64;
    desc.height = 32;
    // Chosen large so that limiting shows: the placeholder must come out with 1 sample, and the
    // real surface with the context's maximum.
    desc.samples = 64;

    RenderSurfaceBase* placeholder = CreateShellPlaceholderSurface(true, desc, true);
    ASSERT_NE(nullptr, placeholder);
    EXPECT_EQ(kSurfaceNoStorage, placeholder->flags);
    EXPECT_EQ(1, placeholder->samples);
    EXPECT_EQ(64, placeholder->width);
    EXPECT_EQ(32, placeholder->height);
    EXPECT_TRUE(placeholder->backBuffer);
    EXPECT_EQ(0, placeholder->textureID);

    // A null first argument asks for a new record. It starts with neither a texture nor a
    // renderbuffer; the shell's texture is attached by the registration that follows.
    RenderSurfaceBase* color = InitShellSurfaceGLES(nullptr, true, kTexDim2D, 0, 0, kRTFormatARGB32, 0, desc, false);
    ASSERT_NE(nullptr, color);
    // 77 stands for the shell's own GL name. The call returns an engine texture id, which
    // FindTexture maps back to that name.
    const int textureID = RegisterShellTextureGLES(color, 77);
    ASSERT_NE(0, textureID);
    EXPECT_EQ(textureID, color->textureID);
    EXPECT_EQ(textureID, RegisterShellTextureGLES(color, 77)) << "a surface keeps its texture id";
    const TextureGLES* texture = device->FindTexture(textureID);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(77u, texture->name);
    EXPECT_TRUE(texture->external) << "the shell keeps owning its texture";
    // A context that reports 0 samples still gives a surface with 1, because the maximum is never
    // taken below one.
    EXPECT_EQ(std::max(1, (int)GetGraphicsCaps().gles.maxAASamples), color->samples);
    EXPECT_FALSE(color->backBuffer);
    EXPECT_EQ(device->GetDispatch().translation.GetRenderTextureFormatRow(kRTFormatARGB32, false),
              static_cast<RenderSurfaceGLES*>(color)->formatRow);
    // Rules out that both sides of the comparison above are 0, which would let a failed lookup
    // pass.
    EXPECT_NE(0, static_cast<RenderSurfaceGLES*>(color)->formatRow);

    // The shell remade its buffers: the same texture stays registered, a texture given up is forgotten.
    EXPECT_EQ(color, InitShellSurfaceGLES(color, true, kTexDim2D, textureID, 0, kRTFormatARGB32, 0, desc, false));
    EXPECT_NE(nullptr, device->FindTexture(textureID));
    // The same record is reused with a renderbuffer in place of the texture. Its old id must be
    // unregistered and its textureID set to 0, or lookups would still lead to a texture the shell
    // has given up.
    EXPECT_EQ(color, InitShellSurfaceGLES(color, true, kTexDim2D, 0, 55, kRTFormatARGB32, 0, desc, false));
    EXPECT_EQ(nullptr, device->FindTexture(textureID)) << "the old texture id no longer refers to the shell's texture";
    EXPECT_EQ(55u, static_cast<RenderSurfaceGLES*>(color)->renderbuffer);
    EXPECT_EQ(0, color->textureID);

    // The depth format is given as a render-texture format, yet the record must get the row of the
    // 24-bit depth format. Nothing is created for stencil, so its separate renderbuffer stays 0.
    RenderSurfaceBase* depth = InitShellSurfaceGLES(nullptr, false, kTexDim2D, 0, 91, kRTFormatDepth, 0, desc, false);
    EXPECT_EQ(device->GetDispatch().translation.GetDepthFormatRow(kDepthFormat24), static_cast<RenderSurfaceGLES*>(depth)->formatRow)
        << "the shell's depth buffer has the depth-stencil row";
    EXPECT_EQ(91u, static_cast<RenderSurfaceGLES*>(depth)->renderbuffer);
    EXPECT_EQ(0u, static_cast<RenderSurfaceGLES*>(depth)->stencilRenderbuffer);
    EXPECT_EQ(0, RegisterShellTextureGLES(depth, 0)) << "no texture named, no id made";

    // Renderbuffer 91 is passed again, but the no-storage flag wins and the record drops the name.
    EXPECT_EQ(depth, InitShellSurfaceGLES(depth, false, kTexDim2D, 0, 91, kRTFormatDepth, kSurfaceNoStorage, desc, true));
    EXPECT_EQ(0u, static_cast<RenderSurfaceGLES*>(depth)->renderbuffer) << "a placeholder refers to nothing";
    EXPECT_EQ(kSurfaceNoStorage, depth->flags);

    // The records are released while this device is still the global one; only then does the
    // previous device return.
    for (RenderSurfaceBase* s : {placeholder, color, depth})
        device->DeallocRenderSurface(s);
    SetGfxDevice(previous);
}

namespace
{
    // A device on its own recording table, for contexts other than the fixture's.
    struct RecordingContext
    {
        // Level 1 makes the table report major version 2 and level 2 makes it report 3. Version,
        // extensions and entry points are all in place before Init, so that its capability
        // detection sees the context under test.
        RecordingContext(int level, const char* version, std::vector<std::string> extensions,
                         std::vector<std::string> entryPoints = {})
        {
            for (const std::string& e : entryPoints)
                table.MakeAvailable(e);
            saved = *GetGraphicsCapabilities();
            table.version = version;
            table.extensions = std::move(extensions);
            table.integers[GL_MAJOR_VERSION] = level == 1 ? 2 : 3;
            table.integers[GL_MAX_VERTEX_ATTRIBS] = 16;
            table.integers[GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS] = 16;
            table.integers[GL_MAX_TEXTURE_SIZE] = 4096;
            table.integers[GL_MAX_RENDERBUFFER_SIZE] = 4096;
            table.integers[GL_MAX_COLOR_ATTACHMENTS] = 4;
            table.integers[GL_MAX_SAMPLES] = 4;
            table.integers[GL_MAX_SAMPLES_EXT] = 4;
            // The result is kept because gtest's fatal assertions cannot be used in a constructor.
            // Each test checks `ok` before it touches the device.
            ok = device.Init(level, table.GetProcFunc(), &table);
            table.ClearCalls();
        }
        // Tests build one context per loop round, so this restore also keeps the flags of one case
        // from reaching the next.
        ~RecordingContext() { *GetGraphicsCapabilities() = saved; }

        // The arguments of every call of the name.
        std::vector<std::vector<int64_t>> Calls(const char* name) const
        {
            // The arguments are copied, so a result stays usable after the log has been emptied.
            std::vector<std::vector<int64_t>> out;
            for (const RecordingGLTable::Call& c : table.GetCalls())
                if (c.name == name)
                    out.push_back(c.args);
            return out;
        }
        // Sets the targets and clears colour, depth and stencil, which carries out the switch.
        // `depth` may be null for a setup with colour only.
        void DrawInto(RenderSurfaceBase* color, RenderSurfaceBase* depth)
        {
            RenderTargetSetup setup;
            setup.color[0] = color;
            setup.colorCount = 1;
            setup.depth = depth;
            device.SetRenderTargets(setup);
            const float black[4] = {0, 0, 0, 1};
            device.Clear(kGfxClearColor | kGfxClearDepth | kGfxClearStencil, black, 1.0f, 0);
        }

        GraphicsCapabilities saved;
        RecordingGLTable table;
        // Declared after the table and therefore destroyed before it, since the device calls GL
        // through the table.
        GfxDeviceGLES device;
        bool ok = false;
    };
}

// Without packed depth-stencil the stencil bits of a depth target get a renderbuffer of their
// own, attached beside the depth buffer and deleted with it.
TEST(RenderTargetGLESContexts, DepthWithoutPackedStencilGetsASeparateStencilRenderbuffer)
{
    struct Case { const char* name; int level; const char* version; std::vector<std::string> extensions; bool separate; };
    const Case cases[] = {
        {"ES 2 without packed depth-stencil", 1, "OpenGL ES 2.0 Recording", {"GL_OES_depth24"}, true},
        {"ES 2 with packed depth-stencil", 1, "OpenGL ES 2.0 Recording", {"GL_OES_packed_depth_stencil"}, false},
        {"ES 3", 2, "OpenGL ES 3.0 Recording", {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingContext ctx(c.level, c.version, c.extensions);
        ASSERT_TRUE(ctx.ok);
        RenderSurfaceBase* color = ctx.device.CreateRenderColorSurface(0, 32, 16, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
        RenderSurfaceBase* depth = ctx.device.CreateRenderDepthSurface(0, 32, 16, 1, kTexDim2D, kDepthFormat24, 0);
        ASSERT_NE(depth, nullptr);
        const GLuint stencil = static_cast<RenderSurfaceGLES*>(depth)->stencilRenderbuffer;
        EXPECT_EQ(stencil != 0, c.separate);
        bool stencilStorage = false;
        // args[1] of glRenderbufferStorage is the internal format. A stencil-only format shows up
        // just where stencil storage is made apart from depth.
        for (const auto& args : ctx.Calls("glRenderbufferStorage"))
            stencilStorage |= args[1] == GL_STENCIL_INDEX8;
        EXPECT_EQ(stencilStorage, c.separate);

        ctx.table.ClearCalls();
        ctx.DrawInto(color, depth);
        // Collects the renderbuffer names, args[3], attached at either point that supplies
        // stencil. Attaching a packed buffer and a separate one would give two entries and fail
        // the size check.
        std::vector<int64_t> stencilAttached;
        for (const auto& args : ctx.Calls("glFramebufferRenderbuffer"))
            if (args[1] == GL_STENCIL_ATTACHMENT || args[1] == GL_DEPTH_STENCIL_ATTACHMENT)
                stencilAttached.push_back(args[3]);
        ASSERT_EQ(stencilAttached.size(), 1u) << "stencil is attached once, and only once";
        const GLuint depthName = static_cast<RenderSurfaceGLES*>(depth)->renderbuffer;
        // With separate storage the stencil attachment carries its own name; with packed storage
        // it is the depth renderbuffer that supplies stencil.
        EXPECT_EQ(stencilAttached[0], c.separate ? (int64_t)stencil : (int64_t)depthName);
        EXPECT_EQ(ctx.Calls("glClear").size(), 1u);
        EXPECT_TRUE(ctx.Calls("glClear")[0][0] & GL_STENCIL_BUFFER_BIT);

        ctx.table.ClearCalls();
        // Back to the window first, so the depth surface is not the active target when it is
        // destroyed. The log was emptied just before, so the deletions counted below are those of
        // this surface: depth and stencil make 2, packed storage 1.
        ctx.device.SetRenderTargets([&] { RenderTargetSetup s; s.color[0] = ctx.device.GetBackBufferColorSurface(); s.colorCount = 1;
                                          s.depth = ctx.device.GetBackBufferDepthSurface(); return s; }());
        ctx.device.DestroyRenderSurface(depth);
        EXPECT_EQ(ctx.Calls("glDeleteRenderbuffers").size(), c.separate ? 2u : 1u) << "the stencil buffer goes with the depth buffer";
        ctx.device.DestroyRenderSurface(color);
    }
}

// With render-to-texture multisampling a multisampled render texture is drawn straight into its
// texture (attached with a sample count): no renderbuffer, no resolve. Without it the samples
// go to a renderbuffer that is resolved into the texture.
TEST(RenderTargetGLESContexts, MultisampledTexturesUseRenderToTextureWhereTheContextHasIt)
{
    for (const bool autoResolve : {true, false})
    {
        SCOPED_TRACE(autoResolve ? "render to texture" : "renderbuffer and resolve");
        // The extension string and its entry point are offered together or not at all, and the
        // capability checked below must follow them.
        std::vector<std::string> extensions, entryPoints;
        if (autoResolve)
        {
            extensions.push_back("GL_EXT_multisampled_render_to_texture");
            entryPoints.push_back("glFramebufferTexture2DMultisampleEXT");
        }
        RecordingContext ctx(2, "OpenGL ES 3.0 Recording", extensions, entryPoints);
        ASSERT_TRUE(ctx.ok);
        ASSERT_EQ(GetGraphicsCaps().hasMultiSampleAutoResolve, autoResolve);
        const int textureID = GfxDevice::CreateTextureID();
        RenderSurfaceBase* color = ctx.device.CreateRenderColorSurface(textureID, 32, 16, 4, 1, kTexDim2D, kRTFormatARGB32, 0);
        ASSERT_NE(color, nullptr);
        EXPECT_EQ(color->samples, 4);
        // The separate multisampled storage exists only in the resolve variant. With render to
        // texture it would be wasted memory.
        EXPECT_EQ(static_cast<RenderSurfaceGLES*>(color)->renderbuffer != 0, !autoResolve);
        ctx.table.ClearCalls();
        ctx.DrawInto(color, nullptr);
        // The table logs extension entry points under one name; this is the only one made available.
        const auto msaa = ctx.Calls("<extension variant>");
        if (autoResolve)
        {
            // In this entry point args[1] is the attachment, args[3] the texture name and args[5]
            // the sample count. The plain attach call must be missing, since it would attach the
            // texture without its samples.
            ASSERT_EQ(msaa.size(), 1u);
            EXPECT_EQ(msaa[0][1], GL_COLOR_ATTACHMENT0);
            EXPECT_EQ(msaa[0][3], (int64_t)ctx.device.FindTexture(textureID)->name);
            EXPECT_EQ(msaa[0][5], 4);
            EXPECT_TRUE(ctx.Calls("glFramebufferTexture2D").empty());
        }
        else
        {
            EXPECT_TRUE(msaa.empty());
            // Exactly one, for the colour samples, because the setup has no depth surface.
            EXPECT_EQ(ctx.Calls("glFramebufferRenderbuffer").size(), 1u);
        }
        RenderSurfaceBase* resolved = ctx.device.CreateRenderColorSurface(GfxDevice::CreateTextureID(), 32, 16, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
        ctx.table.ClearCalls();
        ctx.device.ResolveColorSurface(color, resolved);
        // Drawing straight into the texture leaves no samples to resolve, so no blit is expected.
        // With a renderbuffer the samples have to be blitted to the destination.
        EXPECT_EQ(ctx.Calls("glBlitFramebuffer").empty(), autoResolve);
        ctx.device.DestroyRenderSurface(resolved);
        ctx.device.DestroyRenderSurface(color);
    }
}

// Where sRGB writes can be toggled, blits that include depth run with them off and turn them
// back on afterwards; colour-only blits, contexts without the toggle and sRGB writes that are
// off leave the state alone.
TEST(RenderTargetGLESContexts, BlitsWithDepthTurnSRGBWritesOffWhereTheDriverNeedsIt)
{
    // `mask` is the engine's value and not a set of GL buffer bits: 0 already means a colour blit.
    // `toggled` is expected only when the toggle exists, sRGB writes are on and depth takes part.
    struct Case { const char* name; bool writeControl; bool srgbOn; int mask; bool toggled; };
    const Case cases[] = {
        {"depth", true, true, 1, true},
        {"colour and depth", true, true, 3, true},
        {"colour only", true, true, 0, false},
        {"sRGB writes off", true, false, 1, false},
        {"no write control", false, true, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> extensions;
        if (c.writeControl)
            extensions.push_back("GL_EXT_sRGB_write_control");
        RecordingContext ctx(2, "OpenGL ES 3.0 Recording", extensions);
        ASSERT_TRUE(ctx.ok);
        EXPECT_EQ(GetGraphicsCaps().gles.srgbBlitWorkaround, c.writeControl);
        // Set by hand after Init, so that the expected difference between the cases comes from the
        // write control alone.
        GetGraphicsCapabilities()->hasSRGBReadWrite = true; // the sRGB-rendering devices' view
        GLDispatchGLES& api = ctx.device.GetDispatch();
        // Goes through the dispatch object, so the state it remembers agrees with GL. The log is
        // emptied afterwards, which leaves only the toggles made by the blit.
        api.SetEnabled(kGLCapFramebufferSRGB, c.srgbOn);
        ctx.table.ClearCalls();
        BlitFramebufferGLES(api, GetGraphicsCaps(), 5, kReadBufferKeep, 6, 0, RectInt{0, 0, 8, 8}, RectInt{0, 0, 8, 8}, c.mask);
        const int blit = ctx.table.FindCall("glBlitFramebuffer");
        ASSERT_GE(blit, 0);
        // Calls are told apart by their position relative to the blit. A disable after it or an
        // enable before it would not protect the blit and is not counted.
        int disabledBefore = -1, enabledAfter = -1;
        for (int i = 0; i < (int)ctx.table.GetCalls().size(); ++i)
        {
            const RecordingGLTable::Call& call = ctx.table.GetCalls()[i];
            if (call.args.empty() || call.args[0] != GL_FRAMEBUFFER_SRGB_EXT)
                continue;
            if (call.name == "glDisable" && i < blit)
                disabledBefore = i;
            if (call.name == "glEnable" && i > blit)
                enabledAfter = i;
        }
        EXPECT_EQ(disabledBefore >= 0, c.toggled);
        EXPECT_EQ(enabledAfter >= 0, c.toggled);
        EXPECT_EQ(api.IsEnabled(kGLCapFramebufferSRGB), c.srgbOn) << "the state the blit found is restored";
    }
}

// Blits pick their filter by scaling and samples; a scaled resolve without the driver's scaled
// blit goes through the intermediate framebuffer at the source size first; reading from the
// window's framebuffer reads its back buffer.
TEST(RenderTargetGLESContexts, BlitsChooseFilterPathAndReadBuffer)
{
    struct Case
    {
        const char* name;
        bool scaledBlit;
        int samples;
        GLuint source;
        int readBuffer;
        RectInt to;
        std::vector<std::vector<int64_t>> blits; // x0 y0 x1 y1 -> x0 y0 x1 y1, mask, filter
        std::vector<int64_t> drawBindings;        // the draw framebuffers bound for the blits
        int64_t readBufferSet;                    // -1: glReadBuffer not called for the source
    };
    const int64_t color = GL_COLOR_BUFFER_BIT;
    const int64_t scaledResolve = 0x90BB; // GL_SCALED_RESOLVE_NICEST_EXT
    // The names are 5 for the source, 6 for the destination and 9 for the intermediate. In the
    // second row 512 goes to 256 with 2 samples: first 5 is resolved into 9 at 512 with
    // GL_NEAREST, then 9 is scaled into 6 with GL_LINEAR, so the draw bindings are 9 and then 6.
    const Case cases[] = {
        {"same size, multisampled", false, 2, 5, kReadBufferKeep, RectInt{0, 0, 512, 512},
         {{0, 0, 512, 512, 0, 0, 512, 512, color, GL_NEAREST}}, {6}, -1},
        {"scaled resolve through the intermediate", false, 2, 5, kReadBufferKeep, RectInt{0, 0, 256, 256},
         {{0, 0, 512, 512, 0, 0, 512, 512, color, GL_NEAREST}, {0, 0, 512, 512, 0, 0, 256, 256, color, GL_LINEAR}}, {9, 6}, -1},
        {"scaled resolve by the driver", true, 2, 5, kReadBufferKeep, RectInt{0, 0, 256, 256},
         {{0, 0, 512, 512, 0, 0, 256, 256, color, scaledResolve}}, {6}, -1},
        {"scaled, one sample", false, 0, 5, kReadBufferKeep, RectInt{0, 0, 256, 256},
         {{0, 0, 512, 512, 0, 0, 256, 256, color, GL_LINEAR}}, {6}, -1},
        {"from the window with an attachment index", false, 0, 0, 3, RectInt{0, 0, 512, 512},
         {{0, 0, 512, 512, 0, 0, 512, 512, color, GL_NEAREST}}, {6}, GL_BACK},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> extensions;
        if (c.scaledBlit)
            extensions.push_back("GL_EXT_framebuffer_multisample_blit_scaled");
        RecordingContext ctx(2, "OpenGL ES 3.0 Recording", extensions);
        ASSERT_TRUE(ctx.ok);
        // Set after Init, so the blit has to query the sample count itself. A value of 0 is a
        // framebuffer without multisampling.
        ctx.table.integers[GL_SAMPLES] = c.samples;
        GLDispatchGLES& api = ctx.device.GetDispatch();
        // 3 and 4 differ from each other and from every framebuffer in the cases, so a binding
        // that was not restored, or was restored to the wrong side, is noticed at the end.
        api.BindFramebuffer(0, 3);
        api.BindFramebuffer(1, 4);
        ctx.table.ClearCalls();
        BlitFramebufferGLES(api, GetGraphicsCaps(), c.source, c.readBuffer, 6, 9, RectInt{0, 0, 512, 512}, c.to, 0);
        EXPECT_EQ(ctx.Calls("glBlitFramebuffer"), c.blits);
        // The draw framebuffer bound last before each blit.
        std::vector<int64_t> draws;
        int64_t draw = -1;
        for (const RecordingGLTable::Call& call : ctx.table.GetCalls())
        {
            // GL_FRAMEBUFFER binds for drawing as well as reading, so every target except
            // GL_READ_FRAMEBUFFER updates the draw binding.
            if (call.name == "glBindFramebuffer" && call.args.size() == 2 && call.args[0] != GL_READ_FRAMEBUFFER)
                draw = call.args[1];
            if (call.name == "glBlitFramebuffer")
                draws.push_back(draw);
        }
        EXPECT_EQ(draws, c.drawBindings);
        // The window's framebuffer has no numbered colour attachments, so index 3 cannot be used
        // with source 0 and GL_BACK has to be set instead. With kReadBufferKeep the read buffer is
        // not touched at all.
        const std::vector<std::vector<int64_t>> reads = ctx.Calls("glReadBuffer");
        if (c.readBufferSet < 0)
            EXPECT_TRUE(reads.empty());
        else
        {
            ASSERT_EQ(reads.size(), 2u) << "set for the source, then restored";
            EXPECT_EQ(reads[0], (std::vector<int64_t>{c.readBufferSet}));
        }
        EXPECT_EQ(api.GetFramebufferBinding(0), 3u) << "the draw binding is restored";
        EXPECT_EQ(api.GetFramebufferBinding(1), 4u) << "the read binding is restored";
    }
}

// A framebuffer bound for both draw and read, deleted with itself as the replacement, leaves 0
// bound for both and its variable marked deleted.
TEST(RenderTargetGLESContexts, DeletingABoundFramebufferBindsTheReplacementOrZero)
{
    RecordingContext ctx(2, "OpenGL ES 3.0 Recording", {});
    ASSERT_TRUE(ctx.ok);
    GLDispatchGLES& api = ctx.device.GetDispatch();
    GLuint framebuffer = GenFramebuffer(api);
    api.BindFramebuffer(0, framebuffer);
    api.BindFramebuffer(1, framebuffer);
    // The replacement is the framebuffer being deleted, so it cannot stay bound. Both bindings
    // must fall back to 0, or the dispatch object would go on remembering a deleted name.
    DeleteFramebuffer(api, framebuffer, framebuffer);
    EXPECT_EQ(framebuffer, (GLuint)-1);
    EXPECT_EQ(api.GetFramebufferBinding(0), 0u);
    EXPECT_EQ(api.GetFramebufferBinding(1), 0u);
    EXPECT_EQ(ctx.Calls("glDeleteFramebuffers").size(), 1u);
    // The variable now holds the deleted mark, so the second call must not reach GL. The log was
    // not emptied in between, which is why the count stays at 1.
    DeleteFramebuffer(api, framebuffer, 0);
    EXPECT_EQ(ctx.Calls("glDeleteFramebuffers").size(), 1u) << "a deleted variable is not deleted again";
}
