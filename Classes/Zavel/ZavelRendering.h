// The rendering surface records every display owns, shared by the display manager and the
// per-API helpers, and the settings a surface is (re)built with. Records are zero-filled at
// creation; the helpers fill them and the display connection owns them.
#pragma once

#include <cstdint>
#include <memory>

struct RenderSurfaceBase;
class CAEAGLLayer;
class EAGLContext;
class GfxDeviceVulkan;

enum ZavelRenderingAPI
{
    apiNone = 0,
    apiOpenGLES2 = 2,
    apiOpenGLES3 = 3,
    apiMetal = 4,
    apiVulkan = 5,
};

// Passed by value to a display's surface rebuild.
struct RenderingSurfaceParams
{
    int32_t msaaSamples;
    int32_t renderWidth;  // 0 or less: the drawable size
    int32_t renderHeight; // 0 or less: the drawable size
    int32_t srgb;
    int32_t noDepthAndStencil;
    int32_t useTextureCache;
};

struct ZavelDisplaySurfaceBase
{
    RenderSurfaceBase* engineColorBuffer; // what the engine renders the frame into
    RenderSurfaceBase* engineDepthBuffer;
    RenderSurfaceBase* systemColorBuffer; // the on-screen buffer, only when rendering off-screen
    RenderSurfaceBase* systemDepthBuffer;
    void* textureCache;            // video texture cache of the off-screen target, or null
    void* textureCacheTexture;
    void* textureCachePixelBuffer;
    uint32_t renderWidth, renderHeight;     // pixels the engine renders at
    uint32_t drawableWidth, drawableHeight; // pixels of the on-screen buffer
    int32_t msaaSamples;                    // 0 or 1: none
    int32_t useTextureCache;
    int32_t srgb;
    int32_t noDepthAndStencil;
    int32_t screenshotAllowed;
    int32_t api;
};

struct ZavelDisplaySurfaceGLES : ZavelDisplaySurfaceBase
{
    CAEAGLLayer* layer;                   // the view's layer (the view keeps it alive)
    std::shared_ptr<EAGLContext> context; // shares with the engine's main context
    uint32_t systemFramebuffer, systemColorRenderbuffer;
    uint32_t targetFramebuffer, targetColorRT;         // 0 when rendering straight on screen
    uint32_t msaaFramebuffer, msaaColorRenderbuffer;   // 0 without anti-aliasing
    RenderSurfaceBase* resolvedColorBuffer;            // the off-screen texture, multisampled off-screen only
    uint32_t depthRenderbuffer;                        // 0 when none
    uint32_t colorFormat;                              // 0x8058 RGBA8
    uint32_t depthFormat;                              // 0x88F0 depth 24 + stencil 8, or 0x81A6 depth 24
};

// The Metal record; its helper is not part of this platform.
struct ZavelDisplaySurfaceMTL;

// The Vulkan record: every image is the device's. The display's own picture ("drawable") is an
// image at the drawable size; a window shows it through its swap chain at present.
struct ZavelDisplaySurfaceVK : ZavelDisplaySurfaceBase
{
    CAEAGLLayer* layer;                 // the view's layer: the drawable size (the view keeps it)
    GfxDeviceVulkan* device;
    RenderSurfaceBase* drawable;        // colour at the drawable size
    RenderSurfaceBase* targetColorRT;   // colour at the render size, or null (renders into the drawable)
    RenderSurfaceBase* targetAAColorRT; // multisampled colour with its resolve image, or null
    RenderSurfaceBase* depthTexture;    // depth and stencil at the render size, multisampled with the colour
    int32_t hasDrawable;                // this frame has an image to show (a window's may be missing)
    int32_t showsInWindow;              // the picture goes to the device's window (the main display)
    uint32_t colorFormat;               // 1 sRGB colour targets, 0 linear
};
