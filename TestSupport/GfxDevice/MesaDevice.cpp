/*
 * Runs a real OpenGL ES device for the length of a test and hands its pixels back as bytes. Create
 * installs the device globally, BindTarget makes and remembers a colour target, and ReadBack
 * copies out what was drawn there. Shutdown undoes all of it, so Create has to succeed before any
 * drawing call.
 */
#include "TestSupport/GfxDevice/MesaDevice.h"

#include "Platform/GLES/GLESContext.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

bool MesaDevice::Available() { return gles::IsDisplayAvailable(); }

bool MesaDevice::Create()
{
    // Saved before the device is created, so that Shutdown can put back the record as it was
    // without this device.
    m_SavedCaps = *GetGraphicsCapabilities();
    m_Device = static_cast<GfxDeviceGLES*>(CreateRealGfxDevice(kGfxRendererOpenGLES3x, 4));
    if (m_Device == nullptr)
        return false;
    SetGfxDevice(m_Device);
    return true;
}

void MesaDevice::DestroyTargets()
{
    if (m_Device == nullptr)
        return;
    for (RenderSurfaceBase* s : m_Targets)
        m_Device->DestroyRenderSurface(s);
    m_Targets.clear();
}

void MesaDevice::Shutdown()
{
    // A null device means Create failed or Shutdown already ran, which lets the destructor follow
    // an explicit Shutdown without effect.
    if (m_Device == nullptr)
        return;
    DestroyTargets();
    // The global pointer is cleared before the delete, so it does not refer to a destroyed device.
    SetGfxDevice(nullptr);
    delete m_Device;
    m_Device = nullptr;
    *GetGraphicsCapabilities() = m_SavedCaps;
}

RenderSurfaceBase* MesaDevice::BindTarget(int width, int height, const float* clearColor)
{
    RenderSurfaceBase* s = m_Device->CreateRenderColorSurface(GfxDevice::CreateTextureID(), width, height, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
    if (s == nullptr)
        return nullptr;
    // Remembered for DestroyTargets; callers do not free the surface themselves.
    m_Targets.push_back(s);
    RenderTargetSetup setup;
    setup.color[0] = s;
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    if (clearColor != nullptr)
        m_Device->Clear(kGfxClearColor, clearColor, 1.0f, 0);
    return s;
}

std::vector<uint8_t> MesaDevice::ReadBack(int width, int height)
{
    // The 0xCD fill makes bytes that a successful capture left unwritten differ from black or
    // clear pixels.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0xCD);
    if (!m_Device->CaptureScreenshot(0, 0, width, height, pixels.data(), pixels.size()))
        pixels.clear();
    return pixels;
}

std::vector<uint8_t> MesaDevice::DrawTexture(int textureID, int width, int height)
{
    if (BindTarget(width, height) == nullptr || !m_Device->BlitTexture(textureID))
        return {};
    return ReadBack(width, height);
}

// One string holds both stages; VERTEX or FRAGMENT selects the part to compile.
const char* const kVertexColorProgramSource =
    "#ifdef VERTEX\n"
    "#version 300 es\n"
    "in vec4 in_POSITION0;\nin vec4 in_COLOR0;\nout vec4 c;\n"
    "uniform mat4 glstate_matrix_mvp;\n"
    "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; c = in_COLOR0; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "#version 300 es\n"
    "precision mediump float;\nin vec4 c;\nout vec4 color;\n"
    "void main() { color = c; }\n"
    "#endif\n";

void DisableDepthAndCulling(GfxDevice& device)
{
    GfxDepthState noDepth;
    noDepth.depthWrite = 0;
    noDepth.depthFunc = kFuncDisabled;
    device.SetDepthState(device.CreateDepthState(noDepth));
    GfxRasterState noCull;
    noCull.cullMode = kCullOff;
    device.SetRasterState(device.CreateRasterState(noCull));
}
