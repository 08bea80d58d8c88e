// The fixture of the image tests: a device on Mesa (no GPU needed), driven directly or through
// the threaded client. GLESImageTest (parameter: threaded) is the OpenGL ES device on llvmpipe;
// DeviceImageTest runs the same tests on the OpenGL ES device and on the Vulkan device
// (lavapipe), so both devices draw the same pictures. Skips without an EGL display, and the
// Vulkan cases without a Vulkan device.
#pragma once

#include "Platform/GLES/GLESContext.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkan.h"
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkanCreate.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The device a DeviceImageTest case runs on.
struct ImageTestDevice
{
    bool vulkan;
    bool threaded;
};
inline void PrintTo(const ImageTestDevice& d, std::ostream* out)
{
    *out << (d.vulkan ? "Vulkan" : "OpenGL ES") << (d.threaded ? " threaded" : "");
}
inline bool IsVulkanParam(bool) { return false; }
inline bool IsVulkanParam(const ImageTestDevice& d) { return d.vulkan; }
inline bool IsThreadedParam(bool threaded) { return threaded; }
inline bool IsThreadedParam(const ImageTestDevice& d) { return d.threaded; }

template<class Param>
class DeviceImageTestBase : public ::testing::TestWithParam<Param>
{
protected:
    void SetUp() override
    {
        if (!gles::IsDisplayAvailable())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        if (Vulkan() && !IsGfxDeviceVulkanAvailable())
            GTEST_SKIP() << "no Vulkan device on this machine: the Vulkan run of the image tests is skipped";
        m_SavedCaps = *GetGraphicsCapabilities();
        if (Vulkan())
        {
            vk::ContextDesc desc;
            desc.validation = true;
            desc.preferSoftware = true;
            m_Vulkan = new GfxDeviceVulkan();
            ASSERT_TRUE(m_Vulkan->Init(256, 256, desc));
            m_RealDevice = m_Vulkan;
        }
        else
        {
            m_Real = static_cast<GfxDeviceGLES*>(CreateRealGfxDevice(kGfxRendererOpenGLES3x, 4));
            ASSERT_NE(m_Real, nullptr);
            m_RealDevice = m_Real;
        }
        if (Threaded())
        {
            m_Client.reset(new GfxDeviceClient(true, 0));
            m_Client->BindRealDevice(m_RealDevice, true);
            m_Device = m_Client.get();
        }
        else
            m_Device = m_RealDevice;
        SetGfxDevice(m_Device);
    }

    void TearDown() override
    {
        if (!m_Device)
            return;
        SetGfxDevice(nullptr);
        const int validation = m_Vulkan ? m_Vulkan->GetContext().GetValidationMessageCount() : 0;
        if (m_Client)
            m_Client.reset();
        else
            delete m_RealDevice;
        *GetGraphicsCapabilities() = m_SavedCaps;
        EXPECT_EQ(validation, 0) << "the Vulkan validation layer reported problems";
    }

    bool Vulkan() const { return IsVulkanParam(this->GetParam()); }
    bool Threaded() const { return IsThreadedParam(this->GetParam()); }
    // The OpenGL ES device when the test drives it directly, else null.
    GfxDeviceGLES* Direct() { return Threaded() ? nullptr : m_Real; }

    // A colour render texture of the format, made the active target.
    RenderSurfaceBase* MakeTarget(int width, int height, int format)
    {
        RenderSurfaceBase* s = m_Device->CreateRenderColorSurface(GfxDevice::CreateTextureID(), width, height, 1, 1, kTexDim2D, format, 0);
        RenderTargetSetup setup;
        setup.color[0] = s;
        setup.colorCount = 1;
        m_Device->SetRenderTargets(setup);
        return s;
    }

    std::vector<uint8_t> ReadRGBA(int width, int height)
    {
        std::vector<uint8_t> pixels((size_t)width * height * 4, 0xCD);
        EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, width, height, pixels.data(), pixels.size()));
        return pixels;
    }

    GraphicsCapabilities m_SavedCaps;
    GfxDeviceGLES* m_Real = nullptr;       // the OpenGL ES device (null on Vulkan)
    GfxDeviceVulkan* m_Vulkan = nullptr;   // the Vulkan device (null on OpenGL ES)
    GfxDevice* m_RealDevice = nullptr;     // whichever of the two
    std::unique_ptr<GfxDeviceClient> m_Client;
    GfxDevice* m_Device = nullptr;         // what the test calls: the device or the client
};

class GLESImageTest : public DeviceImageTestBase<bool>
{
};

class DeviceImageTest : public DeviceImageTestBase<ImageTestDevice>
{
};

// A test that checks what only the OpenGL ES device has (GL objects, GL errors, GLSL's own
// messages) says so on the Vulkan device.
#define SKIP_ON_VULKAN(why) \
    if (Vulkan())           \
    GTEST_SKIP() << "OpenGL ES device only: " << why

inline const ImageTestDevice kImageTestDevices[] = {{false, false}, {false, true}, {true, false}, {true, true}};
inline std::string DeviceName(const ::testing::TestParamInfo<ImageTestDevice>& info)
{
    return std::string(info.param.vulkan ? "Vulkan" : "") + (info.param.threaded ? "Threaded" : info.param.vulkan ? "" : "Direct");
}

inline std::string ModeName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Threaded" : "Direct"; }
