// The one process-wide record of what the active graphics device can do. Filled with
// conservative defaults before any device exists, overwritten once by the device that start-up
// creates (on the main thread, before the render thread starts), then only read, from any thread.
#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>
#include <string>

// The OpenGL ES device's own fields; all zero unless that device filled them.
struct GraphicsCapsGLES
{
    int32_t level = 0;          // 1 ES 2.0, 2 ES 3.0, 3/4 ES 3.1, 6..13 desktop core 3.2..4.5
    bool forceClamped = false;
    int32_t maxVertexAttribs = 0;
    int32_t maxAASamples = 0;
    int32_t hasVertexTextures = 0;
    int32_t maxUniformBufferBindings = 0;
    int32_t maxTransformFeedbackBuffers = 0;
    int32_t maxShaderStorageBufferBindings = 0;
    int32_t maxImageUnits = 0;
    int32_t maxUniformBlockSize = 0;
    int32_t maxVertexUniforms = 0;
    int32_t esVersionNumber = 0;
    const char* shaderPlatformNames[10] = {};
    int32_t shaderPlatformCount = 0;
    int32_t backbufferColorFormat = 0;
    int32_t bufferUploadMode = 0;
    int32_t bgraSupport = 0;
    uint32_t framebufferTarget = 0;

    bool isPowerVR = false, isMali = false, isAdreno = false, isTegra = false, isIntel = false, isAMD = false,
         isVivante = false, isNvidia = false;
    bool isAdrenoCopy = false, isPowerVROrMali = false, isVivanteCopy = false, es2TegraOrAdreno = false;

    bool hasDebugOutput = false, hasKHRDebug = false, hasDebugLabel = false;
    bool bindBufferWorkaround = false, maliBufferWorkaround = false, amdGL45Workaround = false;
    // Blits that include depth run with sRGB writes off: drivers that let sRGB writes be
    // toggled may refuse or convert such blits while GL_FRAMEBUFFER_SRGB is on.
    bool srgbBlitWorkaround = false;
    bool hasDrawIndirect = false, hasDrawBaseVertex = false, hasMultiDrawIndirect = false;
    bool hasNVDepthNonlinear = false, hasNVCoverageSample = false, hasDirectStateAccess = false;
    bool hasSRGB = false, hasSRGBDecode = false, hasSRGBCompressed = false, hasPVRTCSRGB = false;
    bool isNotES2 = false, hasTextureStorage = false, hasMultisampleTexture = false;
    bool hasHalfFloatLinearFilter = false, hasFloatLinearFilter = false, isNotESLevel = false;
    bool forceDesktopContext = false, hasStencilTexturing = false, hasSamplerObjects = false;
    bool hasInternalFormatQuery = false, hasPackedDepthStencil = false, hasInvalidateFramebuffer = false;
    bool hasBlitFramebuffer = false, hasMSAAResolveBlit = false, hasBlitScaled = false, hasMRT = false;
    bool hasDepth24 = false, hasImplementationColorReadFormat = false, hasSRGBWriteControl = false;
    bool hasES2Compatibility = false, hasMapBufferRange = false, hasCopyBuffer = false;
    bool hasVertexArrayObject = false, hasIndirectParameters = false, hasQueryBufferObject = false;
    bool hasClearBufferObject = false, hasMapBufferRange2 = false, hasES3Compatibility = false;
    bool hasES31Compatibility = false, hasShaderTextureLod = false, isNotES2b = false, isNotES2c = false;
    bool hasRenderToMipLevel = false, hasGeometryShader = false, hasTessellationShader = false;
    bool hasBufferStorage = false, hasUniformBuffer = false, useUniformBufferSkinning = false;
    bool desktopES2CompatMissing = false, isDesktopCore = false, etcStorageWorkaround = false;
    // The context can hand linked programs back as binaries: programs are created with the
    // retrievable-binary hint so that a binary can be taken from them.
    bool hasProgramBinaryRetrievable = false;

    int32_t majorVersion = 0;
    int32_t minorVersion = 0;
};

struct GraphicsCapabilities
{
    std::string rendererString;
    std::string vendorString;
    std::string versionString;
    std::string fixedVersionString;
    std::string driverVersionString;
    int32_t shaderCapsLevel;
    uint32_t defaultableVertexChannels;
    float videoMemoryMB;
    bool usesOpenGLConventions;
    int32_t maxAnisoLevel;
    int32_t maxTexUnits;
    int32_t maxTexImageUnits;
    int32_t maxTextureSize;
    int32_t maxCubeMapSize;
    int32_t maxRenderTextureSize;
    int32_t maxMRTs;
    bool hasHDRDeferredShading;
    bool hasAnisoFilter;
    bool hasMipLodBias;
    bool hasMipMaxLevel;
    bool hasMultiSample;
    bool hasMultiSampleAutoResolve;
    bool hasBlendColorFactors;
    bool hasSeparateAlphaBlend;
    bool hasBlendSubtract;
    bool hasBlendMinMax;
    bool hasBlendLogicOps;
    bool hasBlendAdvanced;
    bool hasBlendAdvancedCoherent;
    bool hasS3TCCompression;
    bool reportedFeatureFlag;
    bool hasTimerQuery;
    bool hasRenderTextureMipMaps;
    bool supportsTextureFormat[kTexFormatCount];
    bool supportsRenderTextureFormat[kRTFormatCount];
    bool supportsRandomWriteFormat[kRTFormatCount];
    int32_t msaaSampleMaskLinear[kRTFormatCount];
    int32_t msaaSampleMaskSRGB[kRTFormatCount];
    int32_t msaaSampleMaskDepth[kDepthFormatCount];
    bool isGLES;
    bool has3DTextures;
    int32_t npotSupport;
    int32_t npotRenderTextureSupport;
    bool hasSRGBReadWrite;
    bool hasComputeShaders;
    bool hasInstancing;
    bool deviceClearHonoursViewport;
    bool supportsRenderTextures;
    bool hasRenderToCubemap;
    bool has3DRenderTextures;
    bool hasRenderTargetStencil;
    bool hasShadowCompareSampling;
    bool hasDepthCubeTexture;
    bool hasNativeDepthTexture;
    bool hasStencilInDepthTexture;
    bool hasNativeShadowMap;
    // A render texture's depth surface can be sampled as a texture, unless the second flag
    // (a device known to fail at it) says otherwise.
    bool hasSampledRenderTextureDepth;
    bool noSampledRenderTextureDepth;
    // Devices flagged against soft shadows or hardware comparison filtering of shadow maps, and
    // devices that should filter native shadow maps whatever the shadow type.
    bool disableSoftShadows;
    bool forceHardwareShadowFiltering;
    bool disableHardwareShadowFiltering;
    // The device rasterises on the CPU (Mesa's llvmpipe or softpipe, a software renderer): every
    // texel drawn costs processor time, so large render targets are kept smaller there.
    bool isSoftwareRasterizer;
    // Dynamic font textures are written into the texture's CPU-side image and uploaded whole
    // (else each glyph goes straight to the device as a sub-image and no CPU copy is kept).
    bool writesFontTexturesOnCPU;
    // The device's clear keeps to the viewport (else a clear of part of a target draws a quad).
    bool hasPartialClear;
    bool discardsRenderTargetContents;
    bool autoOpaqueSortingOff;
    // The deferred G-buffer's first two targets read and write linear values (no sRGB conversion).
    bool forceLinearGBuffer;
    // Forward leftovers drawn into the deferred depth need a depth bias of one unit.
    bool needsDepthPassBias;
    bool hasTwoSidedStencil;
    bool isDesktopLevel;
    bool hasTransformFeedback;
    bool hasVertexHalfFloat;
    bool immediateModeUsesDynamicVBO;
    // The device draws quads itself; without it the dynamic vertex buffer makes triangles of them.
    bool hasNativeQuads;
    bool usesGenericVertexAttributes;
    bool hasLegacyDeferredSupport;
    bool hasDeferredShadingSupport;
    int32_t hasSparseTextures;
    bool isGLES2;
    GraphicsCapsGLES gles;
};

// The one global record; never null.
GraphicsCapabilities* GetGraphicsCapabilities();
inline GraphicsCapabilities& GetGraphicsCaps() { return *GetGraphicsCapabilities(); }

// Zeroes the record (and its gles part) and writes the defaults.
void InitializeGraphicsCapabilityDefaults(GraphicsCapabilities& caps);

// Run once after the device was created and initialised. systemMemoryMB 0 means unknown.
void FinishGraphicsCapabilities(GraphicsCapabilities& caps, int systemMemoryMB);
void FinishGraphicsCapabilities(GraphicsCapabilities& caps);

// Empty when the active device can run; else why not (for "GPU not supported; %s").
std::string GetUnsupportedGraphicsAPIMessage(int rendererID, const GraphicsCapabilities& caps);
std::string GetUnsupportedGraphicsAPIMessage();

// Video memory estimate: a quarter of the smallest power of two not below the system memory.
float EstimateVideoMemoryMB(int systemMemoryMB);

// Physical memory of this machine in megabytes (0 when unknown).
int GetSystemMemoryMB();
