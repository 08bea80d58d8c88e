/*
 * Builds the process-wide capability record on first request, derives a few fields from it and
 * words the reason a device can't run. A device writes its findings through the returned pointer;
 * the finish step then computes deferred support from those fields, so running it earlier would
 * judge the defaults instead. The message functions read the renderer string, level and version
 * from the same record. Nothing here takes a lock, so writes have to be over before other threads
 * read.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Core/Log/LogReport.h"

#include <unistd.h>

namespace
{
    struct CapsHolder
    {
        GraphicsCapabilities caps;
        CapsHolder() { InitializeGraphicsCapabilityDefaults(caps); }
    };

    CapsHolder& Holder()
    {
        // Being local to the function, the record is constructed with its defaults on the first
        // call, even one made while other static objects are still being initialised.
        static CapsHolder holder;
        return holder;
    }
}

GraphicsCapabilities* GetGraphicsCapabilities()
{
    return &Holder().caps;
}

// Most scalar fields have no initialiser in the struct, so a record created elsewhere holds
// indeterminate values until this runs. A new field needs its default here too.
void InitializeGraphicsCapabilityDefaults(GraphicsCapabilities& c)
{
    c.rendererString.clear();
    c.vendorString.clear();
    c.versionString.clear();
    c.fixedVersionString.clear();
    c.driverVersionString.clear();
    c.shaderCapsLevel = 20;
    c.defaultableVertexChannels = 4;
    c.videoMemoryMB = 16.0f;
    c.usesOpenGLConventions = false;
    c.maxAnisoLevel = 1;
    c.maxTexUnits = 8;
    c.maxTexImageUnits = 1;
    c.maxTextureSize = 256;
    c.maxCubeMapSize = 64;
    c.maxRenderTextureSize = 128;
    c.maxMRTs = 1;
    c.hasHDRDeferredShading = c.hasAnisoFilter = c.hasMipLodBias = c.hasMipMaxLevel = false;
    c.hasMultiSample = c.hasMultiSampleAutoResolve = false;
    c.hasBlendColorFactors = c.hasSeparateAlphaBlend = c.hasBlendSubtract = c.hasBlendMinMax = false;
    c.hasBlendLogicOps = c.hasBlendAdvanced = c.hasBlendAdvancedCoherent = false;
    c.hasS3TCCompression = false;
    c.reportedFeatureFlag = true;
    c.hasTimerQuery = false;
    c.hasRenderTextureMipMaps = false;
    // Formats 0 to 21 start as supported, 22 and up as unsupported.
    for (int i = 0; i < kTexFormatCount; ++i)
        c.supportsTextureFormat[i] = i <= 21;
    for (int i = 0; i < kRTFormatCount; ++i)
    {
        c.supportsRenderTextureFormat[i] = i == kRTFormatDefault || i == kRTFormatDefaultHDR;
        c.supportsRandomWriteFormat[i] = false;
        // -1 sets all 32 bits of the mask.
        c.msaaSampleMaskLinear[i] = -1;
        c.msaaSampleMaskSRGB[i] = -1;
    }
    for (int i = 0; i < kDepthFormatCount; ++i)
        c.msaaSampleMaskDepth[i] = -1;
    c.isGLES = false;
    c.has3DTextures = false;
    c.npotSupport = c.npotRenderTextureSupport = 0;
    c.hasSRGBReadWrite = c.hasComputeShaders = c.hasInstancing = false;
    c.deviceClearHonoursViewport = true;
    c.supportsRenderTextures = c.hasRenderToCubemap = c.has3DRenderTextures = c.hasRenderTargetStencil = false;
    c.hasShadowCompareSampling = true;
    c.hasDepthCubeTexture = c.hasNativeDepthTexture = c.hasStencilInDepthTexture = c.hasNativeShadowMap = false;
    c.hasSampledRenderTextureDepth = c.noSampledRenderTextureDepth = false;
    c.disableSoftShadows = c.forceHardwareShadowFiltering = c.disableHardwareShadowFiltering = false;
    c.isSoftwareRasterizer = false;
    c.writesFontTexturesOnCPU = true;
    c.hasPartialClear = false;
    c.discardsRenderTargetContents = c.autoOpaqueSortingOff = c.hasTwoSidedStencil = false;
    c.forceLinearGBuffer = c.needsDepthPassBias = false;
    c.isDesktopLevel = true;
    c.hasTransformFeedback = c.hasVertexHalfFloat = false;
    c.immediateModeUsesDynamicVBO = true;
    c.hasNativeQuads = false;
    c.usesGenericVertexAttributes = false;
    c.hasLegacyDeferredSupport = c.hasDeferredShadingSupport = false;
    c.hasSparseTextures = 0;
    c.isGLES2 = false;
    // Assigning a fresh object applies the struct's own initialisers, which also nulls the
    // platform name pointers.
    c.gles = GraphicsCapsGLES();
}

int GetSystemMemoryMB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf answers -1 on failure; the 0 returned then means unknown to
    // FinishGraphicsCapabilities.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // The product is taken in 64 bits because the byte count can exceed a 32-bit long: 2,097,152
    // pages of 4,096 bytes give 8192 MB.
    return (int)((unsigned long long)pages * (unsigned long long)pageSize / (1024ull * 1024ull));
}

void FinishGraphicsCapabilities(GraphicsCapabilities& c, int systemMemoryMB)
{
    // Every condition must hold. Unknown memory (0) passes, while a known 449 MB fails.
    c.hasLegacyDeferredSupport = c.shaderCapsLevel >= 30 && c.supportsRenderTextures &&
                                 c.supportsRenderTextureFormat[kRTFormatDepth] && c.hasDepthCubeTexture &&
                                 c.hasTwoSidedStencil && (systemMemoryMB >= 450 || systemMemoryMB == 0);
    // Replaces whatever the device wrote.
    c.hasDeferredShadingSupport = false;
}

void FinishGraphicsCapabilities(GraphicsCapabilities& c)
{
    FinishGraphicsCapabilities(c, GetSystemMemoryMB());
}

float EstimateVideoMemoryMB(int m)
{
    if (m <= 0)
        return 0.0f;
    // 64 bits let p reach 2^31 for the largest int inputs without overflowing.
    unsigned long long p = 1;
    while (p < (unsigned long long)m)
        p <<= 1;
    // 6000 rounds up to 8192 and gives 2048. The division is integral, so 1 and 2 give 0.
    return (float)(p / 4);
}

std::string GetUnsupportedGraphicsAPIMessage(int renderer, const GraphicsCapabilities& caps)
{
    const int major = caps.gles.majorVersion, minor = caps.gles.minorVersion;
    // Packs the version for comparison: 3.1 becomes 31.
    const int v = 10 * major + minor;
    const char* gpu = caps.rendererString.c_str();
    if (renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x)
    {
        const int level = caps.gles.level;
        if ((level == 3 || level == 4) && v < 31)
            return FormatLogString("OpenGL ES 3.1 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", gpu, major, minor);
        if (level == 1 && v < 20)
            return FormatLogString("OpenGL ES 2.0 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", gpu, major, minor);
        // Version 0.0 gets a message without numbers.
        if (level == 2 && v == 0)
            return FormatLogString("Your GPU (%s) or driver doesn't support OpenGL ES 3", gpu);
        if (level == 2 && v >= 1 && v <= 29)
            return FormatLogString("OpenGL ES 3.0 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", gpu, major, minor);
        // Other levels, including the default 0, yield no message.
        return std::string();
    }
    // An unfilled version counts as 0 and is refused here.
    if (renderer == kGfxRendererOpenGLCore && v < 32)
        return FormatLogString("OpenGL 3.2 is required. Your GPU (%s) or OpenGL drivers only supports OpenGL %i.%i", gpu, major, minor);
    return std::string();
}

std::string GetUnsupportedGraphicsAPIMessage()
{
    // Without a device the null renderer matches no check, so the answer is empty.
    const int renderer = IsGfxDevice() ? GetGfxDevice().GetRenderer() : kGfxRendererNull;
    return GetUnsupportedGraphicsAPIMessage(renderer, *GetGraphicsCapabilities());
}
