// Display surfaces on Mesa: the display manager builds real framebuffers over the device's
// context, the engine renders into them and the on-screen buffers are read back.
#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/GlesHelper.h"
#include "Classes/Tests/VideoFakes.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/GLES/EAGLContext.h"
#include "Platform/GLES/GLESContext.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/UIViews.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/ExternalSurfaces.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/Player/PlayerLoop.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace
{
    // A small screen so the software rasteriser stays quick: 64 x 48 points at scale 1.
    const DeviceProfile kSmallScreen = {"test", "iPhone8,1", "Test Phone", "iOS", "10.3.3", 64, 48, 163.0f, 25, false, true};

    // One pixel as four bytes in the order red, green, blue, alpha, as ReadPixels delivers it.
    typedef std::array<uint8_t, 4> RGBA;

    // Builds the whole chain a surface needs: a context, the device over it, the display manager,
    // and a window with a view for the main display. No surface exists yet after SetUp; each test
    // builds one with recreateSurface and the settings it wants.
    class DisplayFixture : public ::testing::Test
    {
    protected:
        void SetUpWithAPI(int api)
        {
            // A skip here leaves m_Device null, which tells TearDown that there is nothing to
            // undo.
            if (!gles::IsDisplayAvailable())
                GTEST_SKIP() << "no EGL display can be created on this machine: surface tests skipped";
            // The capabilities are one record for the whole process. It is copied before a device
            // exists and put back at the end of TearDown, so changes made in one test do not reach
            // the next.
            m_SavedCaps = *GetGraphicsCapabilities();
            SetDeviceProfileForTests(&kSmallScreen);
            ResetScreensForTests();
            std::shared_ptr<EAGLContext> selection = EAGLContext::Create(api);
            ASSERT_TRUE(selection) << "no OpenGL ES " << api << " context";
            // The device is created on the selected context, so the selection has to come first.
            SetSelectedGlesContext(selection, api);
            m_Device = CreateGlesDeviceOnSelectedContext();
            ASSERT_NE(m_Device, nullptr);
            SetGfxDevice(m_Device);
            InitRenderingGLES();
            DisplayManager::Initialize();
            UIScreen* screen = &UIScreen::MainScreen();
            // 64 x 48 points at scale 1.
            screen->scale = screen->nativeScale = 1.0f;
            // At scale 1 a point is a pixel, so sizes in points can be compared with surface sizes
            // directly.
            screen->bounds = CGRect{CGPoint(), CGSize{64, 48}};
            screen->preferredModeSize = screen->currentModeSize = CGSize{64, 48};
            m_Window = std::make_shared<UIWindow>(screen->bounds);
            m_View = std::make_shared<UIView>(screen->bounds);
            m_View->contentScaleFactor = ScreenScaleFactor(screen);
            m_Window->AddSubview(m_View);
            // The main display is handed its window and view. It refuses to create them itself, as
            // the misuse test shows.
            Main()->createWithWindowAndView(m_Window, m_View);
        }

        void SetUp() override { SetUpWithAPI(apiOpenGLES3); }

        void TearDown() override
        {
            if (!m_Device)
                return;
            SetAppRenderDelegate(nullptr);
            // Teardown runs against the order of setup: the display manager's surfaces go while
            // the device and its context still exist, then the device, then the context.
            DisplayManager::DestroyInstance();
            m_View.reset();
            m_Window.reset();
            // The global pointer is cleared before the delete, so it does not name a freed device.
            SetGfxDevice(nullptr);
            delete m_Device;
            SetSelectedGlesContext(nullptr, apiNone);
            ResetExternalSurfaces();
            ResetScreensForTests();
            SetDeviceProfileForTests(nullptr);
            NotificationCenter::Default().Reset();
            *GetGraphicsCapabilities() = m_SavedCaps;
        }

        DisplayConnection* Main() { return DisplayManager::Instance().mainDisplay(); }
        GLEntryPoints& GL() { return GetCurrentGLDispatch()->gl; }

        // A width and height of 0 ask for the drawable size. Settings without a parameter here
        // stay 0; a test that wants useTextureCache sets it on the result.
        static RenderingSurfaceParams Params(int msaa, int width = 0, int height = 0, bool noDepth = false)
        {
            return RenderingSurfaceParams{msaa, width, height, 0, noDepth ? 1 : 0, 0};
        }

        GLenum Status(GLuint framebuffer)
        {
            // The framebuffer stays bound after the check, and the stencil query in the depth-only
            // test relies on that.
            BindGlesFramebuffer(0, framebuffer);
            return GL().CheckFramebufferStatus(GL_FRAMEBUFFER);
        }

        // Clears the engine's back buffer to red, then its left half to green, as a frame would.
        void RenderFrame(ZavelDisplaySurfaceBase* s)
        {
            // The surface's buffers become the device's back buffer and are then fetched back
            // through the device, so drawing takes the route the engine takes.
            SetFrameBackBuffer(s->engineColorBuffer, s->engineDepthBuffer);
            RenderTargetSetup setup;
            setup.color[0] = m_Device->GetBackBufferColorSurface();
            setup.depth = m_Device->GetBackBufferDepthSurface();
            setup.colorCount = 1;
            setup.flags = kFlagForceSetRT;
            m_Device->SetRenderTargets(setup);
            const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
            m_Device->Clear(kGfxClearAll, red, 1.0f, 0);
            // The scissor is in render pixels. At a render width of 32 it covers 16, which becomes
            // the left 32 of 64 once the image is stretched to the drawable.
            m_Device->SetScissorRect(RectInt{0, 0, (int)s->renderWidth / 2, (int)s->renderHeight});
            m_Device->Clear(kGfxClearColor, green, 1.0f, 0);
            m_Device->DisableScissor();
        }

        RGBA ReadSystemPixel(const ZavelDisplaySurfaceGLES* s, int x, int y)
        {
            // The filler is neither of the expected colours, so a read that writes nothing cannot
            // pass for a presented pixel.
            RGBA p = {0xCD, 0xCD, 0xCD, 0xCD};
            BindGlesFramebuffer(1, s->systemFramebuffer);
            GL().ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
            return p;
        }

        void ExpectPresentedHalves(const ZavelDisplaySurfaceGLES* s)
        {
            // Samples the middle of each half. For 64 x 48 that is x = 16 and x = 48 at y = 24,
            // well away from the edge at 32, where scaling may blend the colours.
            const int w = (int)s->drawableWidth, h = (int)s->drawableHeight;
            EXPECT_EQ(ReadSystemPixel(s, w / 4, h / 2), (RGBA{0, 255, 0, 255}));
            EXPECT_EQ(ReadSystemPixel(s, 3 * w / 4, h / 2), (RGBA{255, 0, 0, 255}));
        }

        GraphicsCapabilities m_SavedCaps;
        GfxDevice* m_Device = nullptr;
        std::shared_ptr<UIWindow> m_Window;
        std::shared_ptr<UIView> m_View;
    };

    // The settings to build with, followed by which extra framebuffers they should lead to.
    struct SurfaceCase
    {
        const char* name;
        int msaa;
        int renderWidth, renderHeight; // 0: the drawable size
        bool noDepth;
        bool multisampled, offscreen;
    };

    // The depth-only test picks entries 0 and 3 by index, so new cases belong at the end. The 40 x
    // 30 case is stretched by 1.6, which is not a whole factor.
    const SurfaceCase kSurfaceCases[] = {
        {"direct", 0, 0, 0, false, false, false},
        {"directNoDepth", 0, 0, 0, true, false, false},
        {"msaaAtDrawableSize", 4, 0, 0, false, true, false},
        {"offscreenSmaller", 0, 32, 24, false, false, true},
        {"msaaOffscreen", 4, 32, 24, false, true, true},
        {"msaaOffscreenNoDepth", 4, 40, 30, true, true, true},
    };

    class SurfaceTest : public DisplayFixture, public ::testing::WithParamInterface<SurfaceCase>
    {
    };
}

TEST_P(SurfaceTest, BuildsCompleteFramebuffersAndPresentsTheRenderedPixels)
{
    const SurfaceCase& c = GetParam();
    Main()->recreateSurface(Params(c.msaa, c.renderWidth, c.renderHeight, c.noDepth));
    ZavelDisplaySurfaceGLES* s = Main()->surfaceGLES();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->drawableWidth, 64u);
    EXPECT_EQ(s->drawableHeight, 48u);
    EXPECT_EQ(s->renderWidth, c.renderWidth ? (unsigned)c.renderWidth : 64u);
    EXPECT_EQ(s->colorFormat, 0x8058u);

    ASSERT_NE(s->systemFramebuffer, 0u);
    EXPECT_EQ(Status(s->systemFramebuffer), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    // The on-screen framebuffer is always there. Multisampling adds one to draw into, and a render
    // size other than the drawable's adds an off-screen target; the last two cases need all three.
    EXPECT_EQ(s->msaaFramebuffer != 0, c.multisampled);
    EXPECT_EQ(s->targetFramebuffer != 0, c.offscreen);
    // A name of 0 means this surface has no such framebuffer, so it is counted as complete.
    for (GLuint fbo : {s->msaaFramebuffer, s->targetFramebuffer})
        EXPECT_EQ(fbo ? Status(fbo) : GL_FRAMEBUFFER_COMPLETE, (GLenum)GL_FRAMEBUFFER_COMPLETE);

    EXPECT_EQ(s->depthRenderbuffer != 0, !c.noDepth);
    EXPECT_EQ(s->depthFormat, c.noDepth ? 0u : 0x88F0u); // ES 3 has packed depth and stencil
    ASSERT_NE(s->engineColorBuffer, nullptr);
    ASSERT_NE(s->engineDepthBuffer, nullptr);
    EXPECT_EQ(s->engineColorBuffer->width, (int)s->renderWidth);
    // The record counts a plain buffer as 1 sample, although the setting for it is 0.
    EXPECT_EQ(s->engineColorBuffer->samples, c.multisampled ? 4 : 1);
    // Rendering off-screen (or multisampled) needs the on-screen records; straight on screen not.
    EXPECT_EQ(s->systemColorBuffer != nullptr, c.multisampled || c.offscreen);
    EXPECT_EQ(s->systemDepthBuffer != nullptr, c.multisampled || c.offscreen);
    // Only with both is there a step in between: the samples are resolved at the render size
    // first, and the result is then scaled to the screen.
    EXPECT_EQ(s->resolvedColorBuffer != nullptr, c.multisampled && c.offscreen);

    RenderFrame(s);
    Main()->present();
    ExpectPresentedHalves(s);
    EXPECT_EQ(Main()->layer()->GetPresentCount(), 1);
}

// The case name becomes part of the test's name, so it must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Surfaces, SurfaceTest, ::testing::ValuesIn(kSurfaceCases),
                         [](const ::testing::TestParamInfo<SurfaceCase>& info) { return std::string(info.param.name); });

TEST_F(DisplayFixture, RebuildsOnlyWhatChangedSettingsNeed)
{
    Main()->recreateSurface(Params(0));
    ZavelDisplaySurfaceGLES* s = Main()->surfaceGLES();
    // A copy by value. The surface object itself stays the same through rebuilds and is changed in
    // place, so the old GL names have to be kept here for comparison.
    const ZavelDisplaySurfaceGLES before = *s;

    // Nothing changed: nothing is rebuilt.
    Main()->recreateSurface(Params(0));
    EXPECT_EQ(s->systemFramebuffer, before.systemFramebuffer);
    EXPECT_EQ(s->systemColorRenderbuffer, before.systemColorRenderbuffer);
    EXPECT_EQ(s->depthRenderbuffer, before.depthRenderbuffer);

    // A new render size builds colour targets and depth, not the on-screen buffers.
    Main()->recreateSurface(Params(0, 32, 24));
    EXPECT_EQ(s->systemColorRenderbuffer, before.systemColorRenderbuffer);
    // 32 x 24 differs from the 64 x 48 drawable, so drawing moves to an off-screen target and
    // present scales it up.
    EXPECT_NE(s->targetFramebuffer, 0u);
    EXPECT_EQ(s->engineColorBuffer->width, 32);
    RenderFrame(s);
    Main()->present();
    ExpectPresentedHalves(s);

    // The view grows: everything follows the new drawable size.
    m_View->SetFrame(CGRect{CGPoint(), CGSize{80, 60}});
    Main()->recreateSurface(Params(0));
    // recreateSurface reads the view's size itself; nothing else tells the surface that the view
    // has grown.
    EXPECT_EQ(s->drawableWidth, 80u);
    EXPECT_EQ(s->drawableHeight, 60u);
    // With the render size back at the drawable's, the off-screen target is no longer needed and
    // is removed.
    EXPECT_EQ(s->targetFramebuffer, 0u);
    EXPECT_EQ(s->engineColorBuffer->width, 80);
    EXPECT_EQ(Main()->screenSize().width, 80);
    EXPECT_EQ(Status(s->systemFramebuffer), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    RenderFrame(s);
    Main()->present();
    ExpectPresentedHalves(s);
}

namespace
{
    // A video texture cache whose textures are real GL textures with storage of the asked size,
    // as the platform's cache gives them.
    class GLTextureCacheBackend : public video_fakes::FakeTextureCacheBackend
    {
    public:
        // Lets the base class keep its counts, then replaces the handle it gave with the name of a
        // real GL texture, so that a framebuffer over it can be complete.
        int CreateTexture(void* cache, VideoImageBuffer* image, const VideoTextureDesc& desc, void** texture) override
        {
            const int status = FakeTextureCacheBackend::CreateTexture(cache, image, desc, texture);
            // A refusal from the base passes straight through, before any GL texture is made.
            if (status != 0)
                return status;
            GLEntryPoints& gl = GetCurrentGLDispatch()->gl;
            GLuint name = 0;
            gl.GenTextures(1, &name);
            gl.BindTexture(GL_TEXTURE_2D, name);
            // No pixels are given, but the call allocates the storage. Without it the texture
            // could not complete a framebuffer.
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, (GLsizei)desc.width, (GLsizei)desc.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            names.push_back(name);
            *texture = reinterpret_cast<void*>(uintptr_t(name));
            return 0;
        }
        void ReleaseTexture(void* texture) override
        {
            FakeTextureCacheBackend::ReleaseTexture(texture);
            // The handle is the GL name stored as a pointer, so converting it back gives the
            // texture to delete.
            GLuint name = GLuint(reinterpret_cast<uintptr_t>(texture));
            GetCurrentGLDispatch()->gl.DeleteTextures(1, &name);
        }
        std::vector<GLuint> names;
    };
}

// Asked for a texture cache, the off-screen target is the cache's texture over a pixel buffer of
// the render size, even at the drawable size; the cache and what it made go with the target.
// Without a cache the target is a plain texture and the frame still reaches the screen.
TEST_F(DisplayFixture, ATextureCacheMakesTheOffscreenTarget)
{
    GLTextureCacheBackend cache;
    cache.Install();
    RenderingSurfaceParams p = Params(0);
    p.useTextureCache = 1;
    Main()->recreateSurface(p);
    ZavelDisplaySurfaceGLES* s = Main()->surfaceGLES();
    // The render size was left at 0, so it is the flag alone that brought about an off-screen
    // target.
    ASSERT_EQ(cache.names.size(), 1u);
    EXPECT_EQ(s->targetColorRT, cache.names[0]);
    EXPECT_NE(s->textureCache, nullptr);
    ASSERT_EQ(cache.made.size(), 1u);
    EXPECT_EQ(cache.made[0]->width, 64u);
    EXPECT_EQ(cache.made[0]->height, 48u);
    EXPECT_EQ(Status(s->targetFramebuffer), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    RenderFrame(s);
    Main()->present();
    ExpectPresentedHalves(s);

    p.useTextureCache = 0;
    Main()->recreateSurface(p);
    EXPECT_EQ(s->targetFramebuffer, 0u);
    EXPECT_EQ(s->textureCache, nullptr);
    EXPECT_EQ(cache.liveCaches, 0);
    EXPECT_EQ(cache.liveTextures, 0);
    EXPECT_EQ(cache.made[0]->references, 0) << "the pixel buffer is given back";

    // The cache refuses: a plain texture of the render size takes its place.
    cache.failCache = -1;
    p.useTextureCache = 1;
    // The failure is reported on standard output, so the output is held back to look for the name
    // of the call that failed.
    testing::internal::CaptureStdout();
    Main()->recreateSurface(p);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("CVOpenGLESTextureCacheCreate"), std::string::npos);
    EXPECT_EQ(s->textureCache, nullptr);
    EXPECT_NE(s->targetColorRT, 0u);
    EXPECT_EQ(Status(s->targetFramebuffer), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    RenderFrame(s);
    Main()->present();
    ExpectPresentedHalves(s);
    // The surface holds nothing from this cache by now. That matters because the local backend is
    // destroyed before TearDown destroys the surface.
    cache.Uninstall();
}

TEST_F(DisplayFixture, DepthSettingAloneRefreshesTheEngineDepthRecord)
{
    // Multisampled and off-screen, so the depth buffer belongs to the multisampled framebuffer and
    // not to the on-screen one.
    Main()->recreateSurface(Params(4, 32, 24));
    ZavelDisplaySurfaceGLES* s = Main()->surfaceGLES();
    ASSERT_NE(s->depthRenderbuffer, 0u);
    EXPECT_NE(static_cast<RenderSurfaceGLES*>(s->engineDepthBuffer)->renderbuffer, 0u);

    // Only the depth setting changes: the engine's record must stop naming the deleted buffer.
    Main()->recreateSurface(Params(4, 32, 24, true));
    EXPECT_EQ(s->depthRenderbuffer, 0u);
    // The engine's depth record itself remains; only the buffer name in it drops to 0.
    EXPECT_EQ(static_cast<RenderSurfaceGLES*>(s->engineDepthBuffer)->renderbuffer, 0u);

    Main()->recreateSurface(Params(4, 32, 24, false));
    ASSERT_NE(s->depthRenderbuffer, 0u);
    // Turning depth on again creates a new buffer, and the record must take over its name.
    EXPECT_EQ(static_cast<RenderSurfaceGLES*>(s->engineDepthBuffer)->renderbuffer, s->depthRenderbuffer);
    EXPECT_EQ(Status(s->msaaFramebuffer), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    RenderFrame(s);
    Main()->present();
    ExpectPresentedHalves(s);
}

TEST_F(DisplayFixture, RequestedResolutionTakesEffectAfterTheNextPresent)
{
    Main()->recreateSurface(Params(0));
    ZavelDisplaySurfaceGLES* s = Main()->surfaceGLES();
    Main()->requestRenderingResolution(CGSize{32, 16});
    // The request is only noted for now. Changing the surface at once would lose the frame that is
    // about to be drawn and shown.
    EXPECT_EQ(s->renderWidth, 64u);
    RenderFrame(s);
    Main()->present();
    ExpectPresentedHalves(s); // the frame drawn before the request is shown
    EXPECT_EQ(s->renderWidth, 32u);
    EXPECT_EQ(s->renderHeight, 16u);
    // The request has been carried out, so the next tick has no reason to rebuild again.
    EXPECT_FALSE(Main()->needRecreateSurface());
    // The requested size is still remembered after it has been applied.
    EXPECT_EQ(Main()->requestedRenderingSize().width, 32);
}

TEST_F(DisplayFixture, FramesAndPresentsCoverEveryDisplayWithASurface)
{
    Main()->recreateSurface(Params(0));
    // Starts with the event down, so the check further on can only be satisfied by the two
    // connections.
    ClearDeferredShellEvent(kShellEventDisplayListChanged);
    UIScreen* external = UIScreen::Connect(CGSize{40, 30}, 1.0);
    UIScreen* unused = UIScreen::Connect(CGSize{20, 10}, 1.0);
    DisplayManager& manager = DisplayManager::Instance();
    // A connected screen counts as a display at once, even though it has no surface yet.
    EXPECT_EQ(manager.displayCount(), 3u);
    EXPECT_EQ(GetDisplayCount(), 3u);
    // The engine hears of the new list and asks for the records through the shell's hooks.
    EXPECT_TRUE(IsDeferredShellEventRaised(kShellEventDisplayListChanged));
    ClearDeferredShellEvent(kShellEventDisplayListChanged);
    const DisplayInfoRecord* mainInfo = GetDisplayInfo(0);
    ASSERT_NE(mainInfo, nullptr);
    EXPECT_EQ(mainInfo->renderingWidth, 64);
    EXPECT_EQ(mainInfo->renderingHeight, 48);
    // Three displays have the indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(GetDisplayInfo(3), nullptr);

    // The engine asks for the external display's size: its view and surface appear.
    const DisplayInfoRecord* externalInfo = GetDisplayInfo(1);
    ASSERT_NE(externalInfo, nullptr);
    EXPECT_EQ(externalInfo->renderingWidth, 40);
    EXPECT_EQ(externalInfo->renderingHeight, 30);
    DisplayConnection* second = manager.display(external);
    ASSERT_NE(second->surface(), nullptr);
    ASSERT_NE(second->window(), nullptr);
    EXPECT_FALSE(second->window()->hidden);
    // Nobody asked for this display's size, so it has no surface. The frame calls below must pass
    // over it.
    EXPECT_EQ(manager.display(unused)->surface(), nullptr);

    struct FrameCounter : RenderPluginDelegate
    {
        int resolved = 0;
        // Answers for this one method only, so the counter takes part in nothing else.
        bool RespondsTo(ListenerMethod m) const override { return m == kOnFrameResolved; }
        void onFrameResolved() override { ++resolved; }
    };
    auto counter = std::make_shared<FrameCounter>();
    SetAppRenderDelegate(counter);

    std::vector<DisplayConnection*> visited;
    manager.enumerateDisplaysWithBlock([&](DisplayConnection* c) { visited.push_back(c); });
    // Only displays with a surface are visited, the main one first.
    EXPECT_EQ(visited, (std::vector<DisplayConnection*>{Main(), second}));

    // Each display has buffers of its own, so each needs a frame before the halves can be checked
    // on both.
    for (DisplayConnection* c : visited)
        RenderFrame(c->surface());
    manager.startFrameRendering();
    manager.endFrameRendering();
    manager.present();
    // One call for each display with a surface, not one for each frame.
    EXPECT_EQ(counter->resolved, 2);
    EXPECT_EQ(Main()->layer()->GetPresentCount(), 1);
    EXPECT_EQ(second->layer()->GetPresentCount(), 1);
    ExpectPresentedHalves(Main()->surfaceGLES());
    ExpectPresentedHalves(second->surfaceGLES());

    // Disconnecting detaches cameras from the rendered display only.
    static std::vector<RenderSurfaceBase*> detached;
    // The list is static because the handler captures nothing. It is emptied in case the test runs
    // more than once in a process.
    detached.clear();
    SetSurfaceDetachHandler([](RenderSurfaceBase* color, RenderSurfaceBase* depth) {
        detached.push_back(color);
        detached.push_back(depth);
    });
    // Taken before the disconnect, since the surface goes with the display. Afterwards the two are
    // compared as addresses only and not followed.
    RenderSurfaceBase* color = second->surface()->engineColorBuffer;
    RenderSurfaceBase* depth = second->surface()->engineDepthBuffer;
    UIScreen::Disconnect(unused);
    // No surface was built for this screen, so no camera could be drawing to it and the handler is
    // not called.
    EXPECT_TRUE(detached.empty());
    UIScreen::Disconnect(external);
    SetSurfaceDetachHandler(nullptr);
    EXPECT_EQ(detached, (std::vector<RenderSurfaceBase*>{color, depth}));
    EXPECT_EQ(manager.displayCount(), 1u);
    EXPECT_FALSE(IsDisplayAvailable(external));
    EXPECT_TRUE(IsDeferredShellEventRaised(kShellEventDisplayListChanged));
    ClearDeferredShellEvent(kShellEventDisplayListChanged);
    // The main display still renders and presents.
    RenderFrame(Main()->surface());
    // Presenting must still work after a display has been removed from the list.
    manager.present();
    ExpectPresentedHalves(Main()->surfaceGLES());
}

TEST_F(DisplayFixture, MisuseIsReportedAndRefused)
{
    static std::vector<std::string> asserts;
    asserts.clear();
    RegisterLogHandler([](const char* message, const char*, int logType, bool) {
        // Other kinds of message pass through the handler too and would upset the exact comparison
        // below.
        if (logType == kLogTypeAssert)
            asserts.push_back(message);
    });
    // Three misuses in the order they are expected below: initialising a second time, asking the
    // main display to create its own view, and asking a GLES surface for its Metal form. The last
    // needs a surface to exist, hence the recreateSurface before it.
    DisplayManager::Initialize();
    Main()->createView(true);
    Main()->recreateSurface(Params(0));
    EXPECT_EQ(Main()->surfaceMTL(), nullptr);
    ResetLogStateForTests();
    EXPECT_EQ(asserts, (std::vector<std::string>{"[DisplayManager Initialize] called after creating handler",
                                                 "DisplayConnection for mainScreen should be created with createWithWindow:andView:",
                                                 "_surface->api == apiMetal"}));
}

TEST_F(DisplayFixture, EngineBackBufferFollowsTheMainSurface)
{
    Main()->recreateSurface(Params(0, 32, 24));
    ZavelDisplaySurfaceGLES* s = Main()->surfaceGLES();
    BindMainSurfaceAsBackBuffer(s->engineColorBuffer, s->engineDepthBuffer);
    GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(m_Device);
    EXPECT_TRUE(device->HasExternalBackBuffer());
    EXPECT_EQ(device->GetBackBufferColorSurface()->width, 32);
    // The render size differs from the drawable, so the device draws into the off-screen target
    // and not into the on-screen framebuffer.
    EXPECT_EQ(device->GetCurrentFramebuffer(), s->targetFramebuffer);

    // The display going away gives the device its own back buffer again.
    DisplayManager::DestroyInstance();
    // TearDown calls DestroyInstance again, so that call must also cope with there being no
    // instance left.
    EXPECT_FALSE(device->HasExternalBackBuffer());
    const float blue[4] = {0, 0, 1, 1};
    RenderTargetSetup setup;
    setup.color[0] = device->GetBackBufferColorSurface();
    setup.depth = device->GetBackBufferDepthSurface();
    setup.colorCount = 1;
    setup.flags = kFlagForceSetRT;
    device->SetRenderTargets(setup);
    device->Clear(kGfxClearAll, blue, 1, 0);
    // Starts at zero, so the 255 expected in the blue byte can only come from the capture.
    uint8_t p[4] = {};
    EXPECT_TRUE(device->CaptureScreenshot(0, 0, 1, 1, p, sizeof(p)));
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[0], 0);
}

namespace
{
    // The same fixture on an OpenGL ES 2 context, where multisampling and packed depth and stencil
    // depend on extensions.
    class Gles2DisplayTest : public DisplayFixture
    {
    protected:
        void SetUp() override { SetUpWithAPI(apiOpenGLES2); }
    };
}

// On OpenGL ES 2 the multisampled storage follows the multisample extension, whatever the
// discard extension says: a device with one and not the other still gets a complete target.
TEST_F(Gles2DisplayTest, MultisampleStorageFollowsTheMultisampleFlag)
{
    // A null entry point means the context lacks the function, and building a multisampled surface
    // would have to call it.
    if (!GL().RenderbufferStorageMultisample)
        GTEST_SKIP() << "this OpenGL ES 2 context has no multisampled renderbuffers";
    // The flags are set after the context is ready and before recreateSurface, which consults them
    // when it chooses the storage.
    supportsMSAA = true;
    supportsDiscard = false;
    Main()->recreateSurface(Params(4, 32, 24));
    ZavelDisplaySurfaceGLES* s = Main()->surfaceGLES();
    ASSERT_NE(s->msaaFramebuffer, 0u);
    EXPECT_EQ(Status(s->msaaFramebuffer), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    EXPECT_EQ(Status(s->targetFramebuffer), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    // (This context has no resolve of its own, so the pixels are not compared here.)
}

// Without packed depth and stencil the depth buffer is 24-bit depth alone, attached without a
// stencil attachment, and still renders and presents.
TEST_F(Gles2DisplayTest, WithoutPackedDepthStencilTheDepthBufferIsDepthOnly)
{
    // Has to be set before the first recreateSurface, since the depth format is chosen when the
    // buffer is built.
    supportsPackedDepthStencil = false;
    // One case draws straight to the screen and the other off-screen, because the depth buffer is
    // attached to a different framebuffer in each.
    for (const SurfaceCase& c : {kSurfaceCases[0], kSurfaceCases[3]})
    {
        SCOPED_TRACE(c.name);
        Main()->recreateSurface(Params(0, c.renderWidth, c.renderHeight));
        ZavelDisplaySurfaceGLES* s = Main()->surfaceGLES();
        ASSERT_NE(s->depthRenderbuffer, 0u);
        EXPECT_EQ(s->depthFormat, 0x81A6u);
        // The depth buffer sits on the framebuffer that is drawn into: the off-screen target if
        // there is one, otherwise the on-screen one.
        const GLuint fbo = s->targetFramebuffer ? s->targetFramebuffer : s->systemFramebuffer;
        EXPECT_EQ(Status(fbo), (GLenum)GL_FRAMEBUFFER_COMPLETE);
        // GL_NONE is 0, so starting at -1 keeps a failed query from looking like the expected
        // answer.
        GLint stencilType = -1;
        GL().GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                                 GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &stencilType);
        EXPECT_EQ(stencilType, GL_NONE);
        RenderFrame(s);
        Main()->present();
        ExpectPresentedHalves(s);
    }
}

#include "Runtime/EngineServices/Tests/InputTestSupport.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Objects/GameManager.h"

namespace
{
// A display the engine first asks about builds its surface with the player's depth setting.
TEST_F(DisplayFixture, ExternalSurfaceFollowsThePlayersDepthSetting)
{
    // The object classes must be registered before CreateObject can make one by its class ID.
    input_test::EnsureClasses();
    auto* settings = static_cast<PlayerSettings*>(ClassRegistry::CreateObject(PlayerSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(settings, nullptr);
    settings->disableDepthAndStencilBuffers = true;
    // The slot's present occupant is kept so that it can be put back after the test.
    Object* saved = GetManagerRegistry().Get(kPlayerSettingsSlot);
    GetManagerRegistry().Set(kPlayerSettingsSlot, settings);

    // The main surface gets its depth setting from Params, with depth on. Only the external
    // display has to find the setting in the player settings.
    Main()->recreateSurface(Params(0));
    UIScreen* external = UIScreen::Connect(CGSize{40, 30}, 1.0);
    int width = 0, height = 0;
    // Asking for the size is what builds the external display's view and surface.
    GetDisplayRenderingSize(external, &width, &height);
    const ZavelDisplaySurfaceBase* s = DisplayManager::Instance().display(external)->surface();
    // Copied out now, because the surface goes away with the disconnect below.
    const bool noDepth = s != nullptr && s->noDepthAndStencil != 0;

    UIScreen::Disconnect(external);
    // The old occupant goes back before the settings are freed, so the registry does not point at
    // a destroyed object.
    GetManagerRegistry().Set(kPlayerSettingsSlot, saved);
    Object::DestroyAndFree(settings);
    EXPECT_EQ(width, 40);
    EXPECT_TRUE(noDepth);
}
} // namespace
