// The choices behind a display's Metal surface: which textures it needs and in what formats,
// what the engine renders into, and what each frame does with the drawable. This platform
// renders with OpenGL ES only, so there is no Metal device to carry the plan out; the plan is
// kept so the choices stay the phone's and are tested. Pure functions.
#pragma once

#include <cstdint>

enum MetalPixelFormat
{
    kMetalPixelFormatBGRA8 = 80,
    kMetalPixelFormatBGRA8sRGB = 81,
    kMetalPixelFormatDepth32Float = 252,
    kMetalPixelFormatStencil8 = 253,
};

enum MetalTextureType
{
    kMetalTextureType2D = 2,
    kMetalTextureType2DMultisample = 4,
};

struct MetalTextureDesc
{
    int textureType = kMetalTextureType2D;
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t pixelFormat = 0;
    uint32_t arrayLength = 1;
    uint32_t mipmapLevelCount = 1;
    uint32_t sampleCount = 1;
    const char* label = nullptr;
};

// What the engine's colour buffer is.
enum MetalEngineColor
{
    kMetalEngineColorDrawable = 0,             // re-pointed at each frame's drawable
    kMetalEngineColorTarget = 1,               // the off-screen target
    kMetalEngineColorAAResolvedToTarget = 2,   // multisampled, resolved into the off-screen target
    kMetalEngineColorAAResolvedToDrawable = 3, // multisampled, resolved into each frame's drawable
};

struct MetalSurfacePlan
{
    uint32_t colorFormat = kMetalPixelFormatBGRA8; // the layer's and the colour targets'
    bool colorTarget = false;       // an off-screen target at the render size
    bool textureCache = false;      // ...made through a video texture cache
    MetalTextureDesc colorTargetDesc; // when made from a descriptor
    bool aaTarget = false;
    MetalTextureDesc aaTargetDesc;
    MetalTextureDesc depthDesc;     // always made, whatever the no-depth setting says
    MetalTextureDesc stencilDesc;
    int engineColor = kMetalEngineColorDrawable;
    bool systemBuffers = false;     // the drawable's own records, to copy the off-screen image into
};

MetalSurfacePlan PlanMetalSurface(uint32_t renderWidth, uint32_t renderHeight, uint32_t drawableWidth,
                                  uint32_t drawableHeight, int msaaSamples, bool srgb, bool useTextureCache);

// What a frame's start does with the display.
enum MetalFrameStart
{
    kMetalFrameSkip = 0,              // no drawable: nothing is drawn on this display this frame
    kMetalFrameDetachCameras = 1,     // a drawable without a texture: cameras lose the display's buffers
    kMetalFrameCopyToDrawable = 2,    // the off-screen image is copied into the drawable at present
    kMetalFrameResolveToDrawable = 3, // the multisampled target resolves straight into the drawable
    kMetalFrameRenderToDrawable = 4,  // the engine draws straight into the drawable
};
MetalFrameStart DecideMetalFrameStart(bool hasDrawable, bool drawableHasTexture, const MetalSurfacePlan& plan);
