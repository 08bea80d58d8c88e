// Display surfaces over the Vulkan device (lavapipe): the display manager builds the display's
// images, the engine renders into its back buffer and the display's picture is read back.
#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/GlesHelper.h"
#include "Classes/Zavel/VulkanHelper.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/UIViews.h"
#include "Runtime/GfxDevice/ExternalSurfaces.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkan.h"
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkanCreate.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace
{
    const DeviceProfile kSmallScreen = {"test", "iPhone8,1", "Test Phone", "iOS", "10.3.3", 64, 48, 163.0f, 25, false, true};

    typedef std::array<uint8_t, 4> RGBA;
    const RGBA kRed = {255, 0, 0, 255}, kGreen = {0, 255, 0, 255};

    class VulkanDisplay : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!IsGfxDeviceVulkanAvailable())
                GTEST_SKIP() << "no Vulkan device on this machine";
            m_SavedCaps = *GetGraphicsCapabilities();
            SetDeviceProfileForTests(&kSmallScreen);
            ResetScreensForTests();
            m_Device = CreateShellVulkanDevice(nullptr);
            ASSERT_NE(m_Device, nullptr);
            SetGfxDevice(m_Device);
            DisplayManager::Initialize();
            UIScreen* screen = &UIScreen::MainScreen();
            screen->scale = screen->nativeScale = 1.0f;
            screen->bounds = CGRect{CGPoint(), CGSize{64, 48}};
            screen->preferredModeSize = screen->currentModeSize = CGSize{64, 48};
            m_Window = std::make_shared<UIWindow>(screen->bounds);
            m_View = std::make_shared<UIView>(screen->bounds);
            m_View->contentScaleFactor = 1.0;
            m_Window->AddSubview(m_View);
            Main()->createWithWindowAndView(m_Window, m_View);
        }

        void TearDown() override
        {
            if (!m_Device)
                return;
            DisplayManager::DestroyInstance();
            m_View.reset();
            m_Window.reset();
            SetGfxDevice(nullptr);
            delete m_Device;
            ResetExternalSurfaces();
            ResetScreensForTests();
            SetDeviceProfileForTests(nullptr);
            NotificationCenter::Default().Reset();
            *GetGraphicsCapabilities() = m_SavedCaps;
        }

        DisplayConnection* Main() { return DisplayManager::Instance().mainDisplay(); }

        // One frame as the shell runs it: the frame starts on every display, the engine clears its
        // back buffer red and the bottom-left quarter green, the displays present and the frame
        // is submitted.
        void RenderFrame(const ZavelDisplaySurfaceVK* s)
        {
            DisplayManager::Instance().startFrameRendering();
            RenderTargetSetup setup;
            setup.color[0] = m_Device->GetBackBufferColorSurface();
            setup.depth = m_Device->GetBackBufferDepthSurface();
            setup.colorCount = 1;
            setup.flags = kFlagForceSetRT;
            m_Device->SetRenderTargets(setup);
            const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
            m_Device->Clear(kGfxClearAll, red, 1.0f, 0);
            m_Device->SetScissorRect(RectInt{0, 0, (int)s->renderWidth / 2, (int)s->renderHeight / 2});
            m_Device->Clear(kGfxClearColor, green, 1.0f, 0);
            m_Device->DisableScissor();
            m_Device->PresentFrame();
            DisplayManager::Instance().present();
            DisplayManager::Instance().endFrameRendering();
        }

        GfxDevice* m_Device = nullptr;
        GraphicsCapabilities m_SavedCaps;
        std::shared_ptr<UIWindow> m_Window;
        std::shared_ptr<UIView> m_View;
    };

    RGBA Pixel(const std::vector<uint8_t>& rgba, int width, int x, int y)
    {
        const size_t i = ((size_t)y * (size_t)width + (size_t)x) * 4;
        return RGBA{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
}

// Which images a display gets, and that each arrangement brings the engine's frame to the
// display's picture the right way up and at the drawable size.
TEST_F(VulkanDisplay, EachArrangementOfImagesBringsTheFrameToTheDisplaysPicture)
{
    struct Case
    {
        const char* name;
        int msaa, renderWidth, renderHeight;
        bool offscreen, multisampled;
    } cases[] = {
        {"drawable size", 0, 0, 0, false, false},
        {"multisampled", 4, 0, 0, true, true},
        {"two samples asked (the device may offer more)", 2, 0, 0, true, true},
        {"smaller render size", 0, 32, 24, true, false},
        {"smaller and multisampled", 4, 32, 24, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Main()->recreateSurface(RenderingSurfaceParams{c.msaa, c.renderWidth, c.renderHeight, 0, 0, 0});
        ZavelDisplaySurfaceVK* s = Main()->surfaceVK();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Main()->surfaceGLES(), nullptr);
        ASSERT_NE(s->drawable, nullptr);
        EXPECT_EQ(s->drawable->width, 64);
        EXPECT_EQ(s->drawable->height, 48);
        ASSERT_NE(s->depthTexture, nullptr);
        EXPECT_EQ(s->engineDepthBuffer, s->depthTexture);
        EXPECT_EQ(s->engineColorBuffer == s->drawable, !c.offscreen);
        EXPECT_EQ(s->systemColorBuffer, c.offscreen ? s->drawable : nullptr);
        EXPECT_EQ(s->targetAAColorRT != nullptr, c.multisampled);
        EXPECT_EQ(s->engineColorBuffer->samples > 1, c.multisampled);
        EXPECT_EQ(s->engineColorBuffer->width, c.renderWidth > 0 ? c.renderWidth : 64);
        EXPECT_EQ(s->depthTexture->samples, s->engineColorBuffer->samples);

        RenderFrame(s);
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        ASSERT_TRUE(ReadDisplayFrameVK(s, rgba, width, height));
        ASSERT_EQ(width, 64);
        ASSERT_EQ(height, 48);
        // The top row comes first: the green quarter is at the bottom left.
        EXPECT_EQ(Pixel(rgba, width, 2, height - 3), kGreen);
        EXPECT_EQ(Pixel(rgba, width, 2, 2), kRed);
        EXPECT_EQ(Pixel(rgba, width, width - 3, height - 3), kRed);
    }
}

// A rebuild lets go of the old images: the engine's records name the new ones, and a frame after
// the rebuild draws into them (the device's back buffer forgot the old).
TEST_F(VulkanDisplay, ARebuildReplacesTheImagesTheEngineRendersInto)
{
    Main()->recreateSurface(RenderingSurfaceParams{0, 0, 0, 0, 0, 0});
    ZavelDisplaySurfaceVK* s = Main()->surfaceVK();
    ASSERT_NE(s, nullptr);
    RenderFrame(s);
    Main()->recreateSurface(RenderingSurfaceParams{0, 32, 24, 0, 0, 0});
    ASSERT_NE(s->targetColorRT, nullptr);
    EXPECT_EQ(s->engineColorBuffer, s->targetColorRT);
    RenderFrame(s);
    EXPECT_EQ(m_Device->GetBackBufferColorSurface()->width, 32);
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadDisplayFrameVK(s, rgba, width, height));
    EXPECT_EQ(Pixel(rgba, width, 2, height - 3), kGreen);
    EXPECT_EQ(Pixel(rgba, width, width - 3, 2), kRed);
}
