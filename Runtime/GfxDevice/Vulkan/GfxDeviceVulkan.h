// The Vulkan device: the device interface over Vulkan 1.3 with dynamic rendering, dynamic
// render state and push descriptors, so that it follows the explicit-API device design step by
// step: a command buffer per frame, render passes opened lazily on the current targets, pipeline
// objects cached by a raw-compared key, per-draw constants in a ring of buffers, buffers and
// constant blocks replaced rather than waited for while the GPU may read them.
//
// Images keep the memory layout the OpenGL ES device has (row 0 is the bottom of the picture):
// viewports, scissors, read-back and render textures need no flips, and only the copy to a
// window's swap chain turns the picture over. Depth uses the GL range (-1..1).
//
// Internal header (Vulkan headers); engine code creates the device through
// GfxDeviceVulkanCreate.h.
#pragma once

#include "Platform/Vulkan/VulkanContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkanCreate.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/Vulkan/SpirvProgram.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace vk { class WindowSurface; }
class GfxDeviceVulkan;

// An image with its memory and the view the device samples and renders it with.
struct ImageVulkan
{
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;       // every level and layer (sampling)
    VkImageView rawView = VK_NULL_HANDLE;    // an sRGB image read without decoding (its UNORM twin)
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    int width = 0, height = 0, depth = 1, mips = 1, layers = 1, samples = 1;
    int dimension = kTexDim2D;
    bool owned = true;                       // false for swap-chain images
    bool storage = false;                    // made with storage usage: compute can write it
    // Attachment views by (mip, layer), made on first use.
    std::map<int, VkImageView> attachmentViews;
};

// The sampler settings a texture carries (compared raw by the sampler cache).
struct SamplerKeyVulkan
{
    uint8_t zero[4] = {};
    uint8_t filter = kTexFilterBilinear;
    uint8_t wrap = kTexWrapRepeat;
    uint8_t aniso = 0;
    uint8_t flags = 0; // bit 0 mip maps; 2 registered from outside; 4 compares (a shadow map);
                       // 8 read as linear colour (an sRGB image through its raw view)
};
static_assert(sizeof(SamplerKeyVulkan) == 8, "sampler key is 8 bytes");

// One texture id's record: the image and its sampler key (16 bytes, pooled).
struct TextureRecordVulkan
{
    ImageVulkan* image;
    SamplerKeyVulkan key;
};
static_assert(sizeof(TextureRecordVulkan) == 16, "texture records are 16 bytes");

// Blocks of 4096 bytes holding 255 records and a tail {next block, first free, free count}.
// Blocks are kept until shutdown; records are reused through each block's free list.
class TextureRecordPoolVulkan
{
public:
    ~TextureRecordPoolVulkan();
    TextureRecordVulkan* Allocate();
    void Free(TextureRecordVulkan* record);
    int GetBlockCount() const;
    bool Owns(const TextureRecordVulkan* record) const;
    // Every record in use (not on a free list).
    void ForEachInUse(void (*visit)(TextureRecordVulkan& record, void* user), void* user);

    static const int kRecordsPerBlock = 255;
    struct Block;

private:
    Block* m_First = nullptr;
    Block* m_Last = nullptr; // the block used last
};

struct RenderSurfaceVulkan : RenderSurfaceBase
{
    ImageVulkan* image = nullptr;   // colour, or depth with stencil
    ImageVulkan* resolve = nullptr; // the single-sample image of a multisampled colour surface
    int format = 0;                 // render-texture or depth format it was made with
};

// Index and vertex buffers: four slots rotating by frame for dynamic usage, one for static.
struct BufferVulkan : GfxBuffer
{
    struct Slot
    {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        uint8_t* contents = nullptr;
        VkDeviceSize length = 0;
        int64_t mappedOffset = -1, mappedSize = -1;
        int32_t frame = -1;
        VkBufferUsageFlags usage = 0; // what it was made for; a released slot serves the same again
    };
    Slot slots[4];
    bool dynamic = false;
    int32_t currentSlot = 0;
    int32_t lastWriteFrame = -1;
    int32_t mode = 0;
    std::vector<uint16_t> indices; // index buffers: a CPU copy, to check draws against the vertices
};

struct VertexDeclarationVulkan : VertexDeclaration
{
};

class VertexDeclarationCacheVulkan : public VertexDeclarationCache
{
public:
    ~VertexDeclarationCacheVulkan() override { Clear(); }

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override;
};

// A GLSL or stored SPIR-V program: both stages, the layout of its bindings and the built-in
// matrices it reads.
class GpuProgramVulkan : public GpuProgram
{
public:
    GpuProgramVulkan(GfxDeviceVulkan& device, int type, const char* source, size_t size, GpuProgramParameters* params);
    ~GpuProgramVulkan() override;

    struct BlockBinding { int binding; uint32_t size; };
    VkShaderModule vertexModule = VK_NULL_HANDLE, fragmentModule = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    // Constant buffers in the order of the parameters' list, then the texture units (binding
    // kFirstSamplerBinding + unit).
    std::vector<BlockBinding> blocks;
    uint32_t samplerUnits = 0; // bit per unit
    uint8_t samplerDimensions[32] = {};
    // Storage blocks (binding kFirstStorageBinding + the text's binding) and images (binding
    // kFirstImageBinding + unit) of either stage, and the atomic counters' bindings.
    uint32_t storageBindings = 0; // bit per storage binding
    uint32_t storageWrites = 0;   // bit per storage binding the program writes
    struct StorageImage { int unit; VkFormat format; bool writes; };
    std::vector<StorageImage> images;
    std::vector<int> counterBindings;
    // Vertex input locations the vertex stage reads.
    uint64_t inputLocations = 0;
    BuiltinMatrixParam builtinMatrices[kBuiltinMatrixParamCount];
    // Types of the constant-buffer values, by (buffer, value index) as the parameters list them.
    struct ValueType { uint8_t base; uint8_t components; uint8_t columns; uint8_t pad; uint32_t matrixStride; };
    std::vector<std::vector<ValueType>> valueTypes;
    std::string debugName;

private:
    // The storage blocks, images and counters of the reflection: layout bindings and parameters.
    bool AddStorageBindings(GfxDeviceVulkan& device, const std::string& source, const spirv::Reflection& reflection, GpuProgramParameters& p,
                            std::vector<VkDescriptorSetLayoutBinding>& bindings);
    GfxDeviceVulkan& m_Device;
};

// [compute] A storage buffer of the compute interface: host-visible, read and written in place
// once the GPU is done with it.
struct ComputeBufferVulkan
{
    BufferVulkan::Slot slot;
    size_t size = 0;
    int stride = 0;
    uint32_t usedFrame = 0; // the frame that last recorded a dispatch with it
    // The atomic counter it was first bound with (its append count), or -1.
    int counterBinding = -1, counterOffset = -1;
};

// A compute kernel: its module, pipeline and reflection, and CPU copies of its uniform blocks
// that SetComputeUniform writes into (uploaded afresh for each dispatch).
struct ComputeProgramVulkan
{
    spirv::ComputeKernel kernel;
    VkShaderModule module = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::vector<std::vector<uint8_t>> blockData; // by kernel block
    std::vector<uint8_t> blockWritten;            // by SetComputeUniform
};

// Bone matrices for GPU skinning: three rows of four floats per bone, room for a multiple of
// eight bones (zeros past the pose), in a buffer made afresh for each pose.
struct SkinPoseBufferVulkan : GPUSkinPoseBuffer
{
    BufferVulkan::Slot slot;
    uint32_t capacity = 0;
};

struct ComputeConstantBufferVulkan : ComputeConstantBuffer
{
    BufferVulkan::Slot slot;
    uint32_t usedFrame = 0;
};

// The cached state descriptions the draw path applies with dynamic state.
struct DepthStencilKeyVulkan
{
    const DeviceDepthState* depth;
    const DeviceStencilState* stencil;
    uint8_t invertProjection;
    uint8_t hasDepth;
    uint8_t hasStencil;
    uint8_t pad[5];
};
struct DepthStencilStateVulkan
{
    VkBool32 depthTest = VK_FALSE, depthWrite = VK_FALSE, stencilTest = VK_FALSE;
    VkCompareOp depthCompare = VK_COMPARE_OP_ALWAYS;
    struct Face { VkStencilOp fail, pass, depthFail; VkCompareOp compare; } front{}, back{};
    uint32_t readMask = 255, writeMask = 255;
};

struct PipelineKeyVulkan
{
    const GpuProgramVulkan* program;
    const VertexDeclaration* declaration;
    const DeviceBlendState* blend;
    ChannelAssignment channels;
    uint8_t strides[4];
    uint32_t colorFormats[kMaxSupportedRenderTargets];
    uint32_t depthFormat;
    uint32_t stencilFormat;
    int32_t samples;
    uint8_t hasStencil;
    uint8_t needsDefaultAttribute;
    uint8_t topologyClass; // 0 triangles, 1 lines, 2 points
    uint8_t wireframe;
};

struct RawKeyLess
{
    template<class T> bool operator()(const T& a, const T& b) const { return memcmp(&a, &b, sizeof(T)) < 0; }
};

// The per-draw constants: four blocks of 512 KiB, one selected per frame, never waited for.
struct ConstantBufferRingVulkan
{
    static const uint32_t kBlockSize = 0x80000;
    static const int kMaxBuffers = 8;
    int32_t drawStart = 0;
    int32_t bufferOffsets[kMaxBuffers] = {}; // per constant buffer of the bound program
    int32_t drawSize = 0;
    BufferVulkan::Slot blocks[4];
    uint8_t* contents = nullptr;
    int32_t current = 0;
    int32_t blockFrames[4] = {-1, -1, -1, -1};
    uint32_t alignment = 256;
};

// How many Vulkan objects of each kind the device has made since it was created. A frame of an
// unchanged scene makes none: the driver compiles code for each pipeline, so one made per frame
// costs time and memory without end.
struct VulkanCreationCounts
{
    int graphicsPipelines = 0, computePipelines = 0;
    int shaderModules = 0, setLayouts = 0, pipelineLayouts = 0, samplers = 0;
    int images = 0, imageViews = 0, buffers = 0, memoryAllocations = 0;
    int commandBuffers = 0, fences = 0;
};

class GfxDeviceVulkan : public GfxThreadableDevice
{
public:
    GfxDeviceVulkan();
    ~GfxDeviceVulkan() override;

    // Creates the context (validation where asked or ZAVEL_VULKAN_VALIDATION=1), the back buffer
    // and the frame's first command buffer. False when the machine has no usable device.
    bool Init(int backBufferWidth, int backBufferHeight, const vk::ContextDesc& desc);
    // Renders into a window's swap chain: the back buffer is copied onto the next swap-chain
    // image at each present. The surface must outlive the device (and use its context).
    bool InitOnWindow(vk::WindowSurface& surface);
    vk::Context& GetContext() { return *m_Context; }
    const vk::Functions& Fn() const { return m_Context->Fn(); }
    VkDevice Device() const { return m_Context->GetDevice(); }
    void SetBackBufferSize(int width, int height);
    const ComputeBufferVulkan* FindComputeBuffer(int id) const;
    uint32_t GetFrameNumber() const { return m_FrameNumber.load(); }
    uint32_t GetLastCompletedFrame() const { return m_LastCompletedFrame.load(); }
    // Submissions the device has not yet seen finished, and buffers and images waiting for the
    // GPU to be done with them before they are freed.
    int GetPendingSubmissionCount() const { return (int)m_InFlight.size(); }
    int GetPendingReleaseCount() const { return (int)m_Releases.size(); }
    // Buffers the GPU is done with, kept to be reused by a request of their usage and size.
    int GetPooledBufferCount() const { return (int)m_SlotPool.size(); }
    uint64_t GetPooledBufferBytes() const { return m_SlotPoolBytes; }
    // Most bytes and buffers the pool keeps: the oldest go first past either.
    static constexpr uint64_t kSlotPoolMaxBytes = 32u << 20;
    static constexpr size_t kSlotPoolMaxCount = 256;
    // The most frames that were unfinished right after a frame's submission, that one included.
    int GetPeakFramesInFlight() const { return m_PeakFramesInFlight; }
    // Tests: polls see no submission finished, as with a GPU that lags behind (waits still wait).
    void SetBlindPollsForTests(bool blind) { m_BlindPollsForTests = blind; }
    int GetPipelineCount() const { return (int)m_Pipelines.size(); }
    const VulkanCreationCounts& GetCreationCounts() const { return m_Created; }
    int GetDepthStencilStateCount() const { return (int)m_DepthStencilStates.size(); }
    int GetSamplerCount() const { return (int)m_Samplers.size(); }
    const ConstantBufferRingVulkan& GetConstantRing() const { return m_Ring; }
    // Number of pass openings since the device was made (tests: lazy passes, unchanged targets).
    int GetPassCount() const { return m_PassCount; }
    int GetPassState() const { return m_PassState; }
    // The first colour attachment's load and store operations of the last pass opened (tests).
    VkAttachmentLoadOp GetLastColorLoadOp() const { return m_LastColorLoadOp; }
    VkAttachmentStoreOp GetLastColorStoreOp() const { return m_LastColorStoreOp; }
    TextureRecordVulkan* FindTextureRecord(int textureID) const;

    void InvalidateState() override;
    void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) override;
    void SetInvertProjectionMatrix(bool flag) override;

    void SetBlendState(const DeviceBlendState* state) override { m_Blend = state; }
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetStencilRef(int stencilRef) override { SetStencilState(m_Stencil, stencilRef); }
    void SetSRGBWrite(bool enable) override { m_SRGBWrite = enable; }
    bool GetSRGBWrite() override { return m_SRGBWrite; }
    void SetUserBackfaceMode(bool enable) override;
    void SetForceCullMode(int cullMode) override;
    void SetWireframe(bool enable) override;
    bool GetWireframe() const override { return m_Wireframe; }

    void SetWorldMatrix(const Matrix4x4f& m) override;
    void SetViewMatrix(const Matrix4x4f& m) override;
    void SetProjectionMatrix(const Matrix4x4f& m) override;
    Matrix4x4f GetWorldViewMatrix() const override;
    Matrix4x4f GetWorldMatrix() const override { return m_World; }
    Matrix4x4f GetViewMatrix() const override { return m_BuiltinParams.matrices[kShaderMatView]; }
    Matrix4x4f GetProjectionMatrix() const override { return m_Projection; }
    Matrix4x4f GetDeviceProjectionMatrix() const override { return m_BuiltinParams.matrices[kShaderMatProj]; }
    void SetNegativeScaleWinding(bool flag) override;

    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_Viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_ScissorEnabled; }
    RectInt GetScissorRect() const override { return m_Scissor; }

    void SetTextures(int stage, int count, const GfxTextureBinding* bindings) override;
    void SetTextureParams(int textureID, int dimension, int filter, int wrap, int anisoLevel, bool hasMipMaps, int compareMode,
                          float mipBias, int colorSpace) override;
    bool UploadTexture2D(int textureID, int dimension, const void* data, size_t dataSize, int width, int height, int format,
                         int mipCount, uint32_t uploadFlags, int colorSpace) override;
    bool UploadTextureSubData2D(int textureID, const void* data, size_t dataSize, int mipLevel, int x, int y, int width, int height,
                                int format, int colorSpace) override;
    bool UploadTextureCube(int textureID, const void* data, size_t dataSize, size_t faceSize, int size, int format, int mipCount,
                           uint32_t uploadFlags, int colorSpace) override;
    bool UploadTexture3D(int textureID, const void* data, size_t dataSize, int width, int height, int depth, int format,
                         int mipCount, uint32_t uploadFlags) override;
    void DeleteTexture(int textureID) override;
    void RegisterNativeTexture(int textureID, intptr_t nativeTexture, int dimension) override;
    void UnregisterNativeTexture(int textureID) override;
    void* GetNativeTexturePointer(int textureID) override;
    void SetTextureName(int textureID, const char* name) override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;

    GpuProgram* CreateGpuProgram(int programType, const char* source, size_t sourceSize, GpuProgramParameters* outParams) override;
    void DestroyGpuProgram(GpuProgram* program) override;
    void SetShaders(GpuProgram* program, const GpuProgramParameters* params, const uint8_t* values, size_t valueSize) override;
    void SetShadersThreadable(const GfxShaderSet& shaders, const uint8_t* const values[kShaderStageCount],
                              const size_t sizes[kShaderStageCount]) override;
    bool IsShaderActive(int stage) const override;
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    void SetGpuProgramName(GpuProgram* program, const char* name) override;

    GfxBuffer* CreateIndexBuffer() override;
    GfxBuffer* CreateVertexBuffer() override;
    void UpdateBuffer(GfxBuffer* buffer, int usage, int mode, uint32_t size, const void* data, uint32_t flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, uint32_t offset, uint32_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, uint32_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount, const DrawBuffersRange* ranges,
                     int rangeCount, VertexDeclaration* declaration, const ChannelAssignment& channels) override;
    DynamicVBO* CreateDynamicVBO() override;

    void SetRenderTargets(const RenderTargetSetup& setup) override;
    void ResolveColorSurface(RenderSurfaceBase* src, RenderSurfaceBase* dst) override;
    // The depth drawn with the colour surface (the current setup's depth) copied into a depth
    // texture of the same size and format.
    void ResolveDepthIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    void DiscardContents(RenderSurfaceBase*& surface) override;
    RenderSurfaceBase* GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceBase* GetActiveRenderDepthSurface() const override { return m_Setup.depth; }
    int GetActiveRenderTargetCount() const override { return m_Setup.colorCount; }
    size_t GetRenderSurfaceRecordSize() const override { return sizeof(RenderSurfaceVulkan); }
    RenderSurfaceBase* AllocRenderSurface(bool colorSurface) override;
    void DeallocRenderSurface(RenderSurfaceBase* surface) override;
    bool CreateRenderColorSurfacePlatform(RenderSurfaceBase* surface, int format) override;
    bool CreateRenderDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    void CopyRenderSurfaceDesc(RenderSurfaceBase* dst, const RenderSurfaceBase* src) override;
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    int GetDefaultRenderTextureFormat() const override { return kRTFormatARGB32; }

    bool PresentsAtFrameEnd() const override { return true; }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    bool IsValidState() override { return !m_DeviceLost; }
    void FinishRendering() override;
    void* GetNativeGfxDevice() override { return (void*)m_Context->GetDevice(); }
    void SetGlobalDepthBias(float bias, float slopeBias) override;

    // [compute] GLSL ES kernels compiled to SPIR-V, storage buffers, images and uniform blocks
    // bound by the numbers the kernel's text gives them (GfxDeviceVulkanCompute.cpp).
    void SetRandomWriteTargetTexture(int index, int textureID) override;
    void SetRandomWriteTargetBuffer(int index, int bufferID) override;
    void ClearRandomWriteTargets() override;
    bool HasRandomWriteTargets() const override;
    void CreateComputeBuffer(int id, int count, int stride, uint32_t flags) override;
    void DestroyComputeBuffer(int id) override;
    void SetComputeBufferData(int id, const void* data, size_t size) override;
    void GetComputeBufferData(int id, void* dest, size_t size) override;
    ComputeProgramHandle* CreateComputeProgram(const char* source) override;
    void DestroyComputeProgram(ComputeProgramHandle*& program) override;
    void SetComputeUniform(ComputeProgramHandle* program, const char* name, int byteSize, const void* data) override;
    void DispatchComputeProgram(ComputeProgramHandle* program, int x, int y, int z) override;
    void ResolveComputeProgramResources(ComputeProgramHandle* program, ComputeKernelResources& kernel,
                                        std::vector<ComputeShaderConstantBuffer>& constantBuffers,
                                        std::vector<ComputeShaderUniform>& uniforms, bool updateExisting) override;
    void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeConstantBuffer** out) override;
    void DestroyComputeConstantBuffers(int count, ComputeConstantBuffer** buffers) override;
    void UpdateComputeConstantBuffers(int count, ComputeConstantBuffer* const* buffers, uint32_t dirtyMask, const uint8_t* data,
                                      const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindings) override;
    void UpdateComputeResources(int textureCount, const ComputeTextureBinding* textures, const uint32_t* samplers, int readCount,
                                const ComputeBufferBinding* reads, int writeCount, const ComputeWriteBinding* writes) override;
    void CopyComputeBufferCount(int srcID, int dstID, uint32_t dstOffset) override;
    // [draws without vertices] The program makes its vertices (from gl_VertexIndex); inputs it
    // reads get the default attribute.
    void DrawNullGeometry(int topology, int vertexCount, int instanceCount) override;
    void DrawNullGeometryIndirect(int topology, int argsBufferID, uint32_t argsOffset) override;
    // [GPU skinning] A compute kernel per bone count and channel set writes the skinned vertices.
    GPUSkinPoseBuffer* CreateGPUSkinPoseBuffer() override;
    void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* pose) override;
    void UpdateSkinPoseBuffer(GPUSkinPoseBuffer* pose, const Matrix4x4f* bones, int boneCount) override;
    void SkinOnGPU(GfxBuffer* sourceVertices, GfxBuffer* sourceInfluences, GPUSkinPoseBuffer* pose, GfxBuffer* dest, int vertexCount,
                   int bonesPerVertex, uint32_t channelMask, int sourceStride, bool flushNow) override;
    // No sparse textures: refused, as on a GL context without them (nothing is created).
    void CreateSparseTexture(int textureID, int width, int height, int format, int mipCount, int& tileWidth, int& tileHeight) override;
    bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32, size_t size) override;
    bool ReadbackImage(ImageReference& image, int x, int y, int width, int height, int destX, int destY) override;
    void GrabIntoRenderTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth, int x, int y, int width, int height) override;

    // [frame] The platform's steps around the player loop (the device also runs them itself
    // where no platform layer calls them: BeginFrame and PresentFrame). A frame starts once fewer
    // than kMaxFramesInFlight frames are unfinished, counting itself: it waits for the oldest.
    static constexpr int kMaxFramesInFlight = 3;
    void BeginFrameRendering();
    // Ends the frame's command buffer and submits it (fenced; the fence marks the frame done).
    void EndFrameRendering();

    // [shell] What the shell's display surfaces are made of: colour records (with a resolve image
    // when multisampled) and depth-stencil records of the size, marked as shell surfaces. The
    // shell owns them and destroys them with DestroyShellSurface.
    RenderSurfaceBase* CreateShellColorSurface(int width, int height, int samples, bool srgb);
    RenderSurfaceBase* CreateShellDepthSurface(int width, int height, int samples);
    void DestroyShellSurface(RenderSurfaceBase* surface);
    // The pair becomes the back buffer of the frames that follow; the device's own back-buffer
    // images go. Null keeps the current one.
    void SetShellBackBuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    // Copies src's picture (its resolve image when multisampled) into dst, scaled to fit with
    // linear filtering; both keep the device's row order.
    void CopySurface(RenderSurfaceBase* src, RenderSurfaceBase* dst);
    // The whole of a colour surface as RGBA bytes, the top row first.
    bool ReadSurfaceRGBA(RenderSurfaceBase* surface, std::vector<uint8_t>& rgba, int& width, int& height);
    // With a platform layer, BeginFrameRendering and EndFrameRendering are the platform's: the
    // device's PresentFrame then only ends the pass and hands the frame's statistics to the
    // present callback; EndFrameRendering submits (and presents the window's image).
    void SetPlatformDrivesFrames(bool enable) { m_PlatformFrames = enable; }
    bool PlatformDrivesFrames() const { return m_PlatformFrames; }
    void SetPresentCallback(ZavelPresentCallback callback, void* user);
    const ZavelFrameStats& GetLastPresentedStats() const { return m_LastStats; }
    // [window] The window the device presents to (InitOnWindow), or null.
    vk::WindowSurface* GetWindow() const { return m_Window; }
    // Takes the window's next image for this frame; false when there is none (nothing is
    // presented this frame).
    bool AcquireWindowImage();
    // Copies src onto the acquired image, turned to the window's top-down rows and scaled to
    // it; the image is presented after the frame's submission.
    void CopySurfaceToWindow(RenderSurfaceBase* src);

    // [internal] used by the device's own parts.
    VkCommandBuffer CurrentCommandBuffer();
    VkCommandBuffer UploadCommandBuffer();
    bool CreateImage(ImageVulkan& image, VkImageType type, VkImageUsageFlags usage, bool cube);
    void DestroyImageLater(ImageVulkan* image);
    bool CreateBufferSlot(BufferVulkan::Slot& slot, VkDeviceSize size, VkBufferUsageFlags usage);
    void ReleaseBufferSlotLater(BufferVulkan::Slot& slot);
    VkImageView AttachmentView(ImageVulkan& image, int mip, int layer);
    VkSampler GetSampler(const SamplerKeyVulkan& key);
    int SupportedSampleCount(int requested) const;
    const DepthStencilStateVulkan& GetDepthStencilState(const DepthStencilKeyVulkan& key);
    VkPipeline GetPipelineState(const PipelineKeyVulkan& key, VkPrimitiveTopology topology);
    ConstantBufferRingVulkan& Ring() { return m_Ring; }
    // A 1 x 1 opaque black image of the dimension, read by samplers without a texture.
    ImageVulkan* GetFallbackImage(int dimension);
    void SetDebugName(VkObjectType type, uint64_t handle, const char* name);
    bool ApplyProgram(GpuProgramVulkan& program, const GpuProgramParameters& params, const uint8_t* values, size_t size);
    // A GLSL program had no SPIR-V in the data's program store: said once per device.
    void NoteProgramWithoutStoredModules();
    // Records an upload of bytes into a region of an image (through a staging buffer).
    bool UploadImageRegion(ImageVulkan& image, int mip, int layer, int x, int y, int z, int width, int height, int depth,
                           const void* bytes, size_t size);

private:
    friend class GpuProgramVulkan;
    struct Submission
    {
        VkFence fence = VK_NULL_HANDLE;
        VkCommandBuffer buffers[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
        uint32_t frame = 0;
    };
    struct PendingRelease
    {
        uint32_t frame;
        ImageVulkan* image;
        BufferVulkan::Slot slot;
    };
    struct RenderSurfaceRecords;

    void CreateBackBuffer(int width, int height);
    void DestroyBackBuffer();
    VkCommandBuffer NewCommandBuffer();
    // Submits what was recorded (uploads first) with a fence; wait: until the GPU is done.
    void Submit(bool wait);
    // Retires the submissions the GPU has finished; waitAll waits for every one, maxPending
    // waits for the oldest until no more than that many remain.
    void PollCompletedFrames(bool waitAll, size_t maxPending = SIZE_MAX);
    void ReleaseCompleted();
    void OpenPass(uint32_t clearFlags, const float color[4], float depth, int stencil);
    void EnsurePass();
    void EndPass(bool returnToBackBuffer);
    void ApplyViewportAndScissor();
    void BeforeDrawCall();
    void BindTexture(int stage, int unit, int textureID);
    void RebindTextures();
    void MemoryBarrier(VkCommandBuffer cb);
    // Reads a rectangle of a surface's image (its resolve image when multisampled) into dest,
    // tightly packed rows of bytesPerPixel, row 0 the bottom (GL order).
    bool ReadSurfacePixels(RenderSurfaceVulkan* surface, int x, int y, int width, int height, std::vector<uint8_t>& dest, VkFormat& format);
    bool UploadTexture(int textureID, int dimension, const uint8_t* data, size_t dataSize, int width, int height, int depth, int format,
                       int mipCount, int faces, size_t faceSize, bool srgb);
    void FillCaps();
    void GenerateMips(ImageVulkan& image, VkCommandBuffer cb);
    void BindShaders(GpuProgramVulkan* program, const GpuProgramParameters* params);

    std::unique_ptr<vk::Context> m_Context;
    VulkanCreationCounts m_Created;
    vk::WindowSurface* m_Window = nullptr;
    bool m_ReportedProgramWithoutStore = false;
    bool m_PresentPending = false; // the window's image was drawn this frame
    bool m_PlatformFrames = false;
    bool m_OwnBackBuffer = true;   // false once the shell's surfaces are the back buffer
    ZavelPresentCallback m_PresentCallback = nullptr;
    void* m_PresentUser = nullptr;
    ZavelFrameStats m_LastStats = {};
    void FillFrameStats(ZavelFrameStats& stats) const;
    void BlitImage(ImageVulkan& from, ImageVulkan& to, bool flip);
    VkCommandPool m_CommandPool = VK_NULL_HANDLE;
    VkCommandBuffer m_CommandBuffer = VK_NULL_HANDLE;
    VkCommandBuffer m_UploadBuffer = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> m_FreeCommandBuffers;
    std::vector<VkFence> m_FreeFences;
    std::vector<Submission> m_InFlight;
    std::vector<PendingRelease> m_Releases;
    // What the GPU finished with, oldest first: buffers made per frame or per dispatch (bone
    // poses, skinning and kernel constants, staging, the constant ring's overflow blocks) come
    // from here instead of being made and freed every time.
    std::vector<BufferVulkan::Slot> m_SlotPool;
    uint64_t m_SlotPoolBytes = 0;
    void PoolOrDestroySlot(const BufferVulkan::Slot& slot);
    void DestroySlot(const BufferVulkan::Slot& slot);
    bool m_DeviceLost = false;
    bool m_BlindPollsForTests = false;
    int m_PeakFramesInFlight = 0;
    bool m_HasWireframe = false;
    bool m_AlphaView = false; // the next CreateImage's view reads red as alpha (alpha-only textures)
    ImageVulkan* m_Fallback[3] = {}; // 2D, 3D, cube

    // [frame] Frame numbers: the frame recorded now and the last one the GPU finished.
    std::atomic<uint32_t> m_FrameNumber{1};
    std::atomic<uint32_t> m_LastCompletedFrame{0};
    uint32_t m_LastBeginFrame = 0;
    int m_PassState = 0; // 0 targets set, 1 pass open, 2 pass ended
    int m_PassCount = 0;
    RenderTargetSetup m_Setup;
    // The targets of the last pass opened and its frame: a pass reopened on them in the same frame
    // continues the one that dispatches, uploads and counter resets split.
    RenderTargetSetup m_OpenedSetup;
    uint32_t m_OpenedFrame = 0;
    VkAttachmentLoadOp m_LastColorLoadOp = VK_ATTACHMENT_LOAD_OP_MAX_ENUM;
    VkAttachmentStoreOp m_LastColorStoreOp = VK_ATTACHMENT_STORE_OP_MAX_ENUM;
    RenderSurfaceVulkan* m_BackColor = nullptr;
    RenderSurfaceVulkan* m_BackDepth = nullptr;
    RectInt m_Viewport, m_Scissor;
    bool m_ScissorEnabled = false;

    // [transforms]
    Matrix4x4f m_World, m_Projection, m_WorldView;
    uint32_t m_MatrixDirty = 3; // bit 0 world, bit 1 view

    // [state]
    const DeviceBlendState* m_Blend = nullptr;
    const DeviceRasterState* m_Raster = nullptr;
    const DeviceDepthState* m_Depth = nullptr;
    const DeviceStencilState* m_Stencil = nullptr;
    int m_StencilRef = 0;
    bool m_RasterDirty = true, m_DepthStencilDirty = true, m_TexturesDirty = true;
    bool m_NegativeScale = false, m_Wireframe = false, m_SRGBWrite = false;
    VkBuffer m_BoundStreams[4] = {};
    VkDeviceSize m_BoundOffsets[4] = {};
    VkPipeline m_LastPipeline = VK_NULL_HANDLE;
    int m_BoundTextures[kShaderStageCount][32];
    // The built-in sampler a binding names (0 point clamp, 1 bilinear clamp, 2 point repeat,
    // 3 bilinear repeat), in place of the texture's own settings; -1 none.
    int8_t m_BoundSamplers[kShaderStageCount][32];

    // [programs]
    GpuProgramVulkan* m_Program = nullptr;
    const GpuProgramParameters* m_Params = nullptr;
    ConstantBufferRingVulkan m_Ring;
    void RingNextFrame();
    void RingAcquire();
    void RingBeginDraw();
    void RingReserve(int buffer, uint32_t bytes);
    void RingEndReserve();
    void RingCommit();

    // [caches] Never evicted: every entry lives as long as the device.
    std::map<PipelineKeyVulkan, VkPipeline, RawKeyLess> m_Pipelines;
    std::map<DepthStencilKeyVulkan, DepthStencilStateVulkan, RawKeyLess> m_DepthStencilStates;
    std::map<SamplerKeyVulkan, VkSampler, RawKeyLess> m_Samplers;
    VertexDeclarationCacheVulkan m_Declarations;
    BufferVulkan::Slot m_DefaultAttribute; // white, then (0, 0, 0, 1); read with stride 0

    // [compute] Ordered by id, so that teardown runs the same way each time.
    std::map<int, ComputeBufferVulkan> m_ComputeBuffers;
    int m_RandomWriteBuffers[8] = {}, m_RandomWriteTextures[8] = {};
    // What UpdateComputeResources and UpdateComputeConstantBuffers bound for the next dispatches,
    // by the kernel's numbers.
    int m_ComputeStorage[spirv::kComputeBindingsPerKind] = {};
    int m_ComputeImages[spirv::kComputeBindingsPerKind] = {};
    int m_ComputeTextures[spirv::kComputeBindingsPerKind] = {};
    int8_t m_ComputeSamplerKinds[spirv::kComputeBindingsPerKind] = {}; // built-in sampler + 1; 0 the texture's own
    ComputeConstantBufferVulkan* m_ComputeBlocks[spirv::kComputeBindingsPerKind] = {};
    BufferVulkan::Slot m_EmptyStorage; // bound where a kernel's buffer has none
    // The atomic counters of kernels, a storage buffer per counter binding (zeroed when made).
    BufferVulkan::Slot m_CounterBuffers[spirv::kComputeCounterBindings];
    const BufferVulkan::Slot* CounterBuffer(int binding);
    void NoteCounterOfBuffer(int id, int counterBinding, int counterOffset);
    std::map<uint32_t, ComputeProgramHandle*> m_SkinKernels; // by bones per vertex and channels
    void DestroyComputeObjects(ComputeProgramVulkan* program);
    // What the bound program's values name for its storage blocks, by the text's binding (a
    // random-write target at the binding wins).
    int m_DrawStorage[spirv::kMaxStorageBindings] = {};
    // What draws bind where a program's storage block or image has nothing: zeros to read, and
    // apart from them what its writes go to (so that the zeros stay zeros). Images by format.
    std::map<uint32_t, ImageVulkan*> m_EmptyStorageImages;
    BufferVulkan::Slot m_ScratchStorage;
    bool m_ReportedImageFormat = false;
    ImageVulkan* EmptyStorageImage(VkFormat format, bool written);
    // The draw's storage blocks, images and counters (the counters of random-write targets
    // zeroed first, outside the pass); false when the draw cannot run.
    bool PrepareDrawStorage();
    uint32_t PushDrawStorage(VkWriteDescriptorSet* writes, VkDescriptorBufferInfo* buffers, VkDescriptorImageInfo* images);
    // The pipeline and dynamic state of a draw of the bound program (null without one).
    VkPipeline BindDrawPipeline(VertexDeclaration* declaration, const ChannelAssignment& channels, const VertexStreamSource* streams,
                                int streamCount, int topology, bool& needsDefaultAttribute);
    // The bound program's pipeline for a draw without vertex buffers, with the default attribute
    // bound where it reads one: the command buffer, or null when the draw cannot run.
    VkCommandBuffer BindNullGeometryPipeline(int topology);
    // Ends an open pass keeping what it drew; with wait, also waits for the GPU.
    void LeavePass();
    void WaitForComputeBuffer(const ComputeBufferVulkan& buffer);

    // [textures]
    TextureRecordPoolVulkan m_RecordPool;
    BufferVulkan::Slot m_Staging;          // the frame's upload bytes
    BufferVulkan::Slot m_ReadbackStaging;  // the largest read-back so far (each one waits for the GPU)
    VkDeviceSize m_StagingUsed = 0;
    int m_BackBufferWidth = 256, m_BackBufferHeight = 256;
    VkFormat m_DepthStencilFormat = VK_FORMAT_D24_UNORM_S8_UINT;
};
