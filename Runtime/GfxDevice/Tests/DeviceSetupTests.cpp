// Creating the device: the creation flags a renderer gets, and the steps that modules above the
// device layer take once the device is current.
#include "Platform/GLES/GLESContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(GfxDeviceSetup, CreationFlagsFollowTheThreadingOverrideAndTheMachine)
{
    struct Case
    {
        unsigned flags;
        int renderer, threadingOverride, processors;
        bool human;
        unsigned expected;
    };
    const Case cases[] = {
        // Renderers made here are always created directly; mt follows the machine.
        {0, kGfxRendererOpenGLES3x, 0, 4, true, kGfxCreateRealDirectly | kGfxCreateThreaded},
        {0, kGfxRendererOpenGLES3x, 0, 1, true, kGfxCreateRealDirectly},
        {0, kGfxRendererOpenGLES3x, 0, 4, false, kGfxCreateRealDirectly},
        {0, kGfxRendererOpenGLES20, 2, 4, true, kGfxCreateRealDirectly},
        {0, kGfxRendererMetal, 1, 1, false, kGfxCreateRealDirectly | kGfxCreateThreaded},
        {kGfxCreateNoWorker, kGfxRendererOpenGLES3x, 0, 1, true, kGfxCreateNoWorker | kGfxCreateRealDirectly},
        // A renderer of the client mask gets a client once the override is set.
        {0, 0, 0, 4, true, kGfxCreateRealDirectly | kGfxCreateThreaded},
        {0, 0, 1, 1, true, kGfxCreateThreaded},
        {0, 2, 2, 4, true, 0},
        {0, 20, 2, 4, true, 0},
        {0, 3, 2, 4, true, kGfxCreateRealDirectly}, // not in the mask
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceCreationFlags(c.flags, c.renderer, c.threadingOverride, c.processors, c.human), c.expected)
            << "renderer " << c.renderer << " override " << c.threadingOverride << " processors " << c.processors << " human " << c.human;
}

namespace
{
    std::vector<std::string> s_Steps;
    GfxDevice* s_CurrentAtStep = nullptr;
}

// Once the device is current the colour space is refreshed and the back buffer is made the
// render target, each through its module's hook.
TEST(GfxDeviceSetup, CreationRefreshesTheColorSpaceAndActivatesTheBackBufferThroughTheirHooks)
{
    if (!gles::IsDisplayAvailable())
        GTEST_SKIP() << "no EGL display can be created on this machine";
    const GraphicsCapabilities saved = *GetGraphicsCapabilities();
    s_Steps.clear();
    s_CurrentAtStep = nullptr;
    SetGfxDeviceSetupHook(kSetupRefreshColorSpace, [] {
        s_Steps.push_back("colour space");
        s_CurrentAtStep = GetUncheckedGfxDevice();
    });
    SetGfxDeviceSetupHook(kSetupActivateBackBuffer, [] {
        s_Steps.push_back("back buffer");
        GfxDevice& device = GetGfxDevice();
        RenderTargetSetup back;
        back.color[0] = device.GetBackBufferColorSurface();
        back.depth = device.GetBackBufferDepthSurface();
        back.colorCount = 1;
        device.SetRenderTargets(back);
    });
    GfxDevice* device = InitializeGfxDevice(3, kGfxCreateRealDirectly);
    SetGfxDeviceSetupHook(kSetupRefreshColorSpace, nullptr);
    SetGfxDeviceSetupHook(kSetupActivateBackBuffer, nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(s_Steps, (std::vector<std::string>{"colour space", "back buffer"}));
    EXPECT_EQ(s_CurrentAtStep, device);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), device->GetBackBufferColorSurface());
    EXPECT_EQ(GetGfxThreadingOverride(), 0);
    DestroyGfxDevice();
    *GetGraphicsCapabilities() = saved;
}

// Only the thread that set the real device owns it; without one every thread may act.
TEST(GfxDeviceSetup, OnlyTheRecordedThreadOwnsTheRealDevice)
{
    RecordingGfxDevice real;
    SetRealGfxDevice(&real);
    EXPECT_TRUE(IsRealGfxDeviceThreadOwner());
    bool ownerElsewhere = true;
    std::thread([&] { ownerElsewhere = IsRealGfxDeviceThreadOwner(); }).join();
    EXPECT_FALSE(ownerElsewhere);
    EXPECT_EQ(&GetRealGfxDevice(), &real);

    std::thread([] { SetRealGfxDeviceThreadOwner(); }).join();
    EXPECT_FALSE(IsRealGfxDeviceThreadOwner()) << "ownership moved to the other thread";
    SetRealGfxDevice(nullptr);
    EXPECT_TRUE(IsRealGfxDeviceThreadOwner());
}
