// The device layer's shared enums and records. Numeric values are part of the interface:
// serialized shaders, materials and render code pass them unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

enum GfxPrimitiveType
{
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip = 1,
    kPrimitiveQuads = 2,
    kPrimitiveLines = 3,
    kPrimitiveLineStrip = 4,
    kPrimitivePoints = 5,
    kPrimitiveTypeCount
};

enum CompareFunction
{
    kFuncDisabled = 0, kFuncNever, kFuncLess, kFuncEqual, kFuncLEqual, kFuncGreater, kFuncNotEqual, kFuncGEqual, kFuncAlways,
    kFuncCount
};

enum StencilOp
{
    kStencilOpKeep = 0, kStencilOpZero, kStencilOpReplace, kStencilOpIncrSat, kStencilOpDecrSat, kStencilOpInvert,
    kStencilOpIncrWrap, kStencilOpDecrWrap, kStencilOpCount
};

enum BlendMode
{
    kBlendZero = 0, kBlendOne, kBlendDstColor, kBlendSrcColor, kBlendOneMinusDstColor, kBlendSrcAlpha,
    kBlendOneMinusSrcColor, kBlendDstAlpha, kBlendOneMinusDstAlpha, kBlendSrcAlphaSaturate, kBlendOneMinusSrcAlpha,
    kBlendModeCount
};

enum BlendOp
{
    kBlendOpAdd = 0, kBlendOpSub, kBlendOpRevSub, kBlendOpMin, kBlendOpMax,
    kBlendOpLogicalFirst = 5, kBlendOpLogicalLast = 20,
    kBlendOpAdvancedFirst = 21, kBlendOpAdvancedLast = 35,
    kBlendOpCount = 36
};

enum CullMode { kCullOff = 0, kCullFront = 1, kCullBack = 2, kCullUnknown = -1 };

enum ShaderStage
{
    kShaderNone = 0, kShaderVertex = 1, kShaderFragment = 2, kShaderGeometry = 3, kShaderHull = 4, kShaderDomain = 5,
    kShaderStageCount = 6
};

enum TextureDimension { kTexDim2D = 2, kTexDim3D = 3, kTexDimCUBE = 4, kTexDimAny = 5 };

enum GfxBufferKind { kGfxBufferVertex = 0, kGfxBufferIndex = 1 };

enum TextureFilterMode { kTexFilterNearest = 0, kTexFilterBilinear = 1, kTexFilterTrilinear = 2 };
enum TextureWrapMode { kTexWrapRepeat = 0, kTexWrapClamp = 1 };
// How a depth texture is sampled: compared against the reference depth (less or equal), read raw,
// or left as the device has it (textures that are not shadow maps).
enum TextureCompareMode { kTexCompareLessEqual = 0, kTexCompareNone = 1, kTexCompareUnchanged = 2 };
// The colour space a texture's texels are sampled in: sRGB content is decoded to linear values,
// linear content is read as stored even from an sRGB format.
enum TextureColorSpace { kTexColorSpaceLinear = 0, kTexColorSpaceSRGB = 1 };

enum GfxClearFlags { kGfxClearColor = 1, kGfxClearDepth = 2, kGfxClearStencil = 4, kGfxClearAll = 7 };

// Vertex channels shared by meshes, shaders and devices.
enum ShaderChannel
{
    kShaderChannelVertex = 0, kShaderChannelNormal = 1, kShaderChannelColor = 2,
    kShaderChannelTexCoord0 = 3, kShaderChannelTexCoord1 = 4, kShaderChannelTexCoord2 = 5, kShaderChannelTexCoord3 = 6,
    kShaderChannelTangent = 7, kShaderChannelCount = 8
};

// Vertex component formats of a channel.
enum VertexChannelFormat
{
    kChannelFormatFloat = 0, kChannelFormatFloat16 = 1, kChannelFormatColor = 2, kChannelFormatByte = 3,
    kChannelFormatUInt32 = 4, kChannelFormatCount
};

// The texture formats the device layer uses (numbers fixed by the texture code).
enum TextureFormat
{
    kTexFormatNone = 0, kTexFormatAlpha8 = 1, kTexFormatARGB4444 = 2, kTexFormatRGB24 = 3, kTexFormatRGBA32 = 4,
    kTexFormatARGB32 = 5, kTexFormatARGBFloat = 6, kTexFormatRGB565 = 7, kTexFormatBGR24 = 8, kTexFormatR16 = 9,
    kTexFormatDXT1 = 10, kTexFormatDXT3 = 11, kTexFormatDXT5 = 12, kTexFormatRGBA4444 = 13, kTexFormatBGRA32 = 14,
    kTexFormatRHalf = 15, kTexFormatRGHalf = 16, kTexFormatRGBAHalf = 17, kTexFormatRFloat = 18, kTexFormatRGFloat = 19,
    kTexFormatRGBAFloat = 20, kTexFormatCount = 62
};

// Render-texture formats (numbers fixed by the texture code).
enum RenderTextureFormat
{
    kRTFormatARGB32 = 0, kRTFormatDepth = 1, kRTFormatARGBHalf = 2, kRTFormatShadowMap = 3, kRTFormatRGB565 = 4,
    kRTFormatARGB4444 = 5, kRTFormatARGB1555 = 6, kRTFormatDefault = 7, kRTFormatA2R10G10B10 = 8,
    kRTFormatDefaultHDR = 9, kRTFormatARGB64 = 10, kRTFormatARGBFloat = 11, kRTFormatRGFloat = 12,
    kRTFormatRGHalf = 13, kRTFormatRFloat = 14, kRTFormatRHalf = 15, kRTFormatR8 = 16, kRTFormatARGBInt = 17,
    kRTFormatRGInt = 18, kRTFormatRInt = 19, kRTFormatBGRA32 = 20, kRTFormatCount = 22
};

enum DepthBufferFormat { kDepthFormatNone = 0, kDepthFormat16 = 1, kDepthFormat24 = 2, kDepthFormatCount = 3 };

// Render-state descriptions: engine code fills one and turns it into an interned device state
// object (equal descriptions give the same object).
struct GfxBlendState
{
    uint32_t renderTargetWriteMask = 15; // bit 3 red, 2 green, 1 blue, 0 alpha
    uint8_t srcBlend = kBlendOne;
    uint8_t dstBlend = kBlendZero;
    uint8_t srcBlendAlpha = kBlendOne;
    uint8_t dstBlendAlpha = kBlendZero;
    uint8_t blendOp = kBlendOpAdd;
    uint8_t blendOpAlpha = kBlendOpAdd;
    uint8_t alphaToMask = 0;
    uint8_t padding = 0;
};
static_assert(sizeof(GfxBlendState) == 12, "blend description is 12 bytes");

struct GfxDepthState
{
    uint8_t depthWrite = 1;
    uint8_t depthFunc = kFuncLEqual; // kFuncDisabled turns the test off
};

struct GfxStencilState
{
    uint8_t stencilEnable = 0;
    uint8_t readMask = 255;
    uint8_t writeMask = 255;
    uint8_t stencilFuncFront = kFuncAlways;
    uint8_t stencilPassOpFront = kStencilOpKeep;
    uint8_t stencilFailOpFront = kStencilOpKeep;
    uint8_t stencilZFailOpFront = kStencilOpKeep;
    uint8_t stencilFuncBack = kFuncAlways;
    uint8_t stencilPassOpBack = kStencilOpKeep;
    uint8_t stencilFailOpBack = kStencilOpKeep;
    uint8_t stencilZFailOpBack = kStencilOpKeep;
    uint8_t padding = 0;
};

struct GfxRasterState
{
    int32_t cullMode = kCullBack;
    int32_t depthBias = 0;
    float slopeScaledDepthBias = 0.0f;
};

// Opaque interned state objects; the device owns them for its lifetime.
struct DeviceBlendState { GfxBlendState sourceState; };
struct DeviceDepthState { GfxDepthState sourceState; };
struct DeviceStencilState { GfxStencilState sourceState; };
struct DeviceRasterState { GfxRasterState sourceState; };

struct RectInt
{
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const RectInt& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

enum RenderSurfaceFlags
{
    kSurfaceHasMipMaps = 0x02,
    kSurfaceSRGB = 0x04,
    kSurfaceShadowCompare = 0x08,
    kSurfaceNoStorage = 0x40,
    kSurfaceRegenerateMips = 0x80,
    kSurfaceExternalStorage = 0x400,
};

// A colour or depth surface. Devices place their native fields after these (the record is
// GetRenderSurfaceRecordSize bytes).
struct RenderSurfaceBase
{
    int32_t textureID = 0;
    int32_t width = 0, height = 0;
    int32_t depth = 1;
    int32_t samples = 1;
    uint32_t flags = 0;
    int32_t dim = kTexDim2D;
    uint8_t loadAction = 0;
    uint8_t storeAction = 0;
    bool colorSurface = false;
    bool backBuffer = false;
};

enum RenderTargetFlags
{
    kFlagDontRestoreColor = 1, kFlagDontRestoreDepth = 2, kFlagCallerPassThrough = 8, kFlagForceSetRT = 0x10
};

const int kMaxSupportedRenderTargets = 8;

struct RenderTargetSetup
{
    RenderSurfaceBase* color[kMaxSupportedRenderTargets] = {};
    RenderSurfaceBase* depth = nullptr;
    int32_t colorCount = 0;
    int32_t mipLevel = 0;
    int32_t cubemapFace = 0;
    int32_t reserved = 0;
    int32_t flags = 0;
    uint8_t colorLoadAction[kMaxSupportedRenderTargets] = {};
    uint8_t colorStoreAction[kMaxSupportedRenderTargets] = {};
    uint8_t depthLoadAction = 0;
    uint8_t depthStoreAction = 0;
};

// Buffer usage modes and update modes.
enum GfxBufferUsage { kGfxBufferUsageStatic = 0, kGfxBufferUsageDynamic = 1, kGfxBufferUsageStream = 2, kGfxBufferUsageCount };
enum GfxBufferMode { kGfxBufferModeImmutable = 0, kGfxBufferModeDynamic = 1 };

struct GfxBuffer
{
    GfxBuffer* listPrev = nullptr;
    GfxBuffer* listNext = nullptr;
    int32_t kind = kGfxBufferVertex;
    int32_t usage = kGfxBufferUsageStatic;
    uint32_t updateValue = 0;
    uint32_t size = 0;
    virtual ~GfxBuffer() = default;
};

// Vertex layout: eight channels of {stream, offset, format, dimension}; dimension 0 = absent.
struct ChannelInfo
{
    uint8_t stream = 0, offset = 0, format = 0, dimension = 0;
    bool IsValid() const { return dimension != 0; }
};
struct VertexChannelsLayout
{
    ChannelInfo channels[kShaderChannelCount];
};
static_assert(sizeof(VertexChannelsLayout) == 32, "vertex layout key is 32 bytes");
// The channels a layout holds, one bit each.
inline uint32_t LayoutChannelMask(const VertexChannelsLayout& layout)
{
    uint32_t mask = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (layout.channels[c].IsValid())
            mask |= 1u << c;
    return mask;
}

const int kMaxVertexStreams = 8;

struct VertexStreamSource
{
    GfxBuffer* buffer = nullptr;
    uint32_t stride = 0;
};

struct DrawBuffersRange
{
    int32_t topology = kPrimitiveTriangles;
    uint32_t firstIndexByte = 0;
    uint32_t indexCount = 0;
    uint32_t baseVertex = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t instanceCount = 0; // 0 or 1: not instanced
};

// The mapping from a program's vertex attribute slots to vertex channels. Slots: 0 position,
// 1 colour, 2 normal, 3 unused, 4 to 11 texture coordinates 0 to 7, 12 to 27 generic attributes
// 0 to 15. slotMask holds the slots in use, sourceMask the source channels read.
const int kVertexInputCount = 28;
struct ChannelAssignment
{
    uint32_t slotMask = 0;
    uint32_t sourceMask = 0;
    int8_t sourceChannel[kVertexInputCount];
    ChannelAssignment() { for (int i = 0; i < kVertexInputCount; ++i) sourceChannel[i] = -1; }
    // The channel feeds the slot (both bits set).
    void Bind(int slot, int channel)
    {
        if (slot < 0 || slot >= kVertexInputCount || channel < 0 || channel >= kShaderChannelCount)
            return;
        sourceChannel[slot] = (int8_t)channel;
        slotMask |= 1u << slot;
        sourceMask |= 1u << channel;
    }
};
static_assert(sizeof(ChannelAssignment) == 36, "channel assignment is 36 bytes");

inline void ResetChannelAssignment(ChannelAssignment& a) { a = ChannelAssignment(); }
// With slot -1 the channel is only marked as read.
inline void AssignChannel(ChannelAssignment& a, int channel, int slot)
{
    if (slot != -1)
        a.Bind(slot, channel);
    else if (channel >= 0 && channel < kShaderChannelCount)
        a.sourceMask |= 1u << channel;
}

// A device's vertex declaration for one channel layout (devices may derive from it).
struct VertexDeclaration
{
    VertexChannelsLayout layout;
    virtual ~VertexDeclaration() = default;
};
class GpuProgram;
class GpuProgramParameters;
class DynamicVBO;

// A texture binding for SetTextures: which unit, which sampler unit, which texture id.
struct GfxTextureBinding
{
    int32_t textureUnit = 0;
    int32_t samplerUnit = -1;
    int32_t textureID = 0;
};

// Primitive count of a draw: indices (indexed) or vertices otherwise.
int GetPrimitiveCount(int count, int topology);
