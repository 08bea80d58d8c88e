// A player asked for Vulkan: the rendering API selection makes no OpenGL ES context, and the
// context is made only when the Vulkan device cannot be, for the OpenGL ES device that replaces it.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Classes/Tests/AppShellFixture.h"
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/GlesHelper.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Classes/Zavel/VulkanHelper.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkanCreate.h"

namespace
{
std::string s_Log;
int CaptureLog(int, const char* format, va_list args)
{
    char line[512];
    vsnprintf(line, sizeof(line), format, args);
    s_Log += line;
    return 1;
}

GfxDevice* NoVulkanDevice(vk::WindowSurface*) { return nullptr; }
}

class VulkanPlayerTest : public AppShellTest
{
protected:
    void SetUp() override
    {
        AppShellTest::SetUp();
        if (skipped)
            return;
        if (!IsGfxDeviceVulkanAvailable())
        {
            GTEST_SKIP() << "no Vulkan device on this machine";
        }
        // The command line keeps the array.
        static const char* const argv[] = {"zavel", "-device-api", "vulkan"};
        SetCommandLine(3, argv);
        // The shell's own order: the Vulkan device when asked, else the OpenGL ES one on the selection.
        GetShellEngine().startEngineGraphics = [] {
            GfxDevice* device = CreateShellVulkanDeviceIfAsked(GetShellVulkanWindow());
            if (device == nullptr)
                device = CreateGlesDeviceOnSelectedContext();
            SetGfxDevice(device);
            NotifyGfxInited();
        };
        s_Log.clear();
        SetConsoleHook(&CaptureLog);
    }
    void TearDown() override
    {
        SetConsoleHook(nullptr);
        SetShellVulkanDeviceMakerForTests(nullptr);
        ResetCommandLine();
        AppShellTest::TearDown();
    }
};

TEST_F(VulkanPlayerTest, TheSelectionMakesNoOpenGLESContextForTheVulkanDevice)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    StartToRunning();
    Pass();
    EXPECT_EQ(ZavelSelectedRenderingAPI(), apiOpenGLES3);
    EXPECT_EQ(GetSelectedGlesContext(), nullptr);
    ASSERT_NE(app->GetMainDisplay(), nullptr);
    EXPECT_NE(app->GetMainDisplay()->surfaceVK(), nullptr);
    EXPECT_GE(engine.Count("frame"), 1);
    // Without a context the OpenGL ES set-up is not asked for (it would assert).
    EXPECT_EQ(s_Log.find("apiOpenGLES2 || api == apiOpenGLES3"), std::string::npos) << s_Log;
}

TEST_F(VulkanPlayerTest, AVulkanDeviceThatFailsGivesWayToOpenGLESOnAContextMadeThen)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    SetShellVulkanDeviceMakerForTests(&NoVulkanDevice);
    StartToRunning();
    Pass();
    EXPECT_EQ(ZavelSelectedRenderingAPI(), apiOpenGLES3);
    EXPECT_NE(GetSelectedGlesContext(), nullptr);
    EXPECT_NE(s_Log.find("Vulkan: the device could not be made; rendering through OpenGL ES"), std::string::npos) << s_Log;
    ASSERT_NE(app->GetMainDisplay(), nullptr);
    ASSERT_NE(app->GetMainDisplay()->surface(), nullptr);
    EXPECT_EQ(app->GetMainDisplay()->surface()->api, apiOpenGLES3);
    EXPECT_GE(engine.Count("frame"), 1);
}
