// The OpenGL ES device on Mesa (llvmpipe) for image tests: made current for one test, with
// colour targets it binds, reads back and frees. Tests skip when no EGL display can be made.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"

class GfxDevice;
class GfxDeviceGLES;
struct RenderSurfaceBase;

// Depth test, depth writes and culling off: a test's quads cover the target whatever their
// winding.
void DisableDepthAndCulling(GfxDevice& device);

// A program that draws each vertex in its colour channel, transformed by the MVP matrix.
extern const char* const kVertexColorProgramSource;

class MesaDevice
{
public:
    // False when no EGL display can be created on this machine.
    static bool Available();

    // Creates the device and makes it the current one; the capability record is saved first
    // and put back by Shutdown.
    bool Create();
    // Frees the targets; the device stays current so objects still holding device resources
    // can free them before Shutdown.
    void DestroyTargets();
    // Frees the targets, clears the current device, deletes it and restores the capabilities.
    void Shutdown();
    ~MesaDevice() { Shutdown(); }

    GfxDeviceGLES* operator->() const { return m_Device; }
    GfxDeviceGLES* Get() const { return m_Device; }

    // A new width x height ARGB32 colour target, bound and cleared to the colour (r, g, b, a).
    RenderSurfaceBase* BindTarget(int width, int height, const float* clearColor = nullptr);
    // The bound target's pixels, RGBA32 rows bottom first; empty when the read fails.
    std::vector<uint8_t> ReadBack(int width, int height);
    // The texture drawn over a new width x height target, read back.
    std::vector<uint8_t> DrawTexture(int textureID, int width, int height);

private:
    GfxDeviceGLES* m_Device = nullptr;
    GraphicsCapabilities m_SavedCaps;
    std::vector<RenderSurfaceBase*> m_Targets;
};
