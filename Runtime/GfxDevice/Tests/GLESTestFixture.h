// The fixture of the image tests: an OpenGL ES device on Mesa (llvmpipe, no GPU needed), driven
// directly (parameter false) or through the threaded client (true). Skips without an EGL display.
#pragma once

#include "Platform/GLES/GLESContext.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class GLESImageTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (!gles::IsDisplayAvailable())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        m_SavedCaps = *GetGraphicsCapabilities();
        m_Real = static_cast<GfxDeviceGLES*>(CreateRealGfxDevice(kGfxRendererOpenGLES3x, 4));
        ASSERT_NE(m_Real, nullptr);
        if (GetParam())
        {
            m_Client.reset(new GfxDeviceClient(true, 0));
            m_Client->BindRealDevice(m_Real, true);
            m_Device = m_Client.get();
        }
        else
            m_Device = m_Real;
        SetGfxDevice(m_Device);
    }

    void TearDown() override
    {
        if (!m_Device)
            return;
        SetGfxDevice(nullptr);
        if (m_Client)
            m_Client.reset();
        else
            delete m_Real;
        *GetGraphicsCapabilities() = m_SavedCaps;
    }

    GfxDeviceGLES* Direct() { return GetParam() ? nullptr : m_Real; }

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
    GfxDeviceGLES* m_Real = nullptr;
    std::unique_ptr<GfxDeviceClient> m_Client;
    GfxDevice* m_Device = nullptr;
};

inline std::string ModeName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Threaded" : "Direct"; }
