// The OpenGL ES device: the device interface for OpenGL ES 2.0 / 3.x contexts (and the desktop
// core levels the same code serves). It runs on the thread that owns its GL context and calls GL
// only through its GLDispatchGLES and that object's state cache. Internal header (GL headers);
// engine code creates it through CreateRealGfxDevice (GfxDeviceSetup.h).
#pragma once

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GLES/GLDispatch.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GLES/RenderTargetManagerGLES.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace gles { class Context; class WindowSurface; }
class GlslGpuProgramGLES;

struct RenderSurfaceGLES : RenderSurfaceBase
{
    GLuint renderbuffer = 0;   // 0 when the surface has a texture instead
    int formatRow = 0;         // row of the format table
    GLuint stencilRenderbuffer = 0;
};

class DataBufferGLES;
class DataBufferPoolGLES;
class ConstantBufferSetGLES;

// An index or vertex buffer: its storage is a data buffer from the pool, replaced instead of
// overwritten while the GPU may still read it.
struct GfxBufferGLES : GfxBuffer
{
    GLuint name = 0; // the current data buffer's
    GLenum target = GL_ARRAY_BUFFER;
    DataBufferGLES* data = nullptr;
    int poolUsage = 0; // from the usage: index 4-6, vertex 0-2
    std::vector<uint8_t> writeStaging; // BeginBufferWrite without range mapping
    uint32_t writeOffset = 0;
    uint32_t writeSize = 0;
    bool writeMapped = false;
    // Stream buffers are written front to back: the bytes below streamEnd were written since the
    // storage was fresh. A write below it starts the buffer over (see BeginBufferWrite).
    uint32_t streamEnd = 0;
    // Index buffers keep their indices on the CPU: a draw is checked against the vertex
    // buffers before it reaches GL, and the highest index of the last range drawn is cached.
    std::vector<uint16_t> indices;
    uint32_t cachedFirstByte = 0, cachedCount = 0;
    int32_t cachedMaxIndex = -1; // -1: no cached range
    // The highest index in count indices from firstByte (-1 for none).
    int32_t MaxIndex(uint32_t firstByte, uint32_t count);
};

// The two buffer kinds the device hands out, and how each maps a buffer usage (static, dynamic,
// stream, ...) onto a usage of the data-buffer pool.
struct IndexBuffer { static const int kKind = kGfxBufferIndex; static const GLenum kTarget = GL_ELEMENT_ARRAY_BUFFER; };
struct VertexBuffer { static const int kKind = kGfxBufferVertex; static const GLenum kTarget = GL_ARRAY_BUFFER; };
struct IndexBufferUsageMapperGLES
{
    static int PoolUsage(int usage) { return usage >= 0 && usage <= 2 ? 4 + usage : 5; }
};
struct VertexBufferUsageMapperGLES
{
    static int PoolUsage(int usage) { return usage >= 0 && usage <= 3 ? usage : 1; }
};

// An index or vertex buffer of the device. Writes go through a mapped range where the context
// maps buffers (vertex buffers of dynamic and stream usage), else through a CPU copy; storage the
// GPU may still read is never written: it is replaced (orphaned) first.
template<class Kind, class UsageMapper>
struct DrawBufferGLES : GfxBufferGLES
{
    DrawBufferGLES()
    {
        kind = Kind::kKind;
        target = Kind::kTarget;
        poolUsage = UsageMapper::PoolUsage(0);
    }
    static int PoolUsage(int usage) { return UsageMapper::PoolUsage(usage); }
};
typedef DrawBufferGLES<IndexBuffer, IndexBufferUsageMapperGLES> IndexBufferGLES;
typedef DrawBufferGLES<VertexBuffer, VertexBufferUsageMapperGLES> VertexBufferGLES;

struct ComputeProgramHandle
{
    GLuint program = 0;
    // The program's uniform blocks: CPU copies that SetComputeUniform writes into, uploaded and
    // bound at the block's own index before a dispatch.
    struct ConstantBuffer
    {
        std::vector<uint8_t> data;
        GLuint buffer = 0;
        bool dirty = true;
        bool written = false; // by SetComputeUniform
    };
    std::vector<ConstantBuffer> constantBuffers;
};

struct TextureGLES
{
    GLuint name = 0;
    int dimension = kTexDim2D;
    int width = 0, height = 0, depth = 1;
    int mipCount = 1;
    int format = 0;       // engine texture format of the storage, -1 when created by a render surface
    int formatRow = 0;
    bool immutable = false;
    bool swizzled = false; // channel swizzle set for the stored format
    bool external = false; // the shell's texture: never deleted here
    uint64_t writeStamp = 0; // barrier counter + 1 when a shader last wrote it (0: never)
    int renderTextureFormat = -1; // the colour format of the render surface that made it, -1 for none
    bool refusedRandomWrite = false; // its bad-format warning was given
    // The last SetTextureParams, applied again whenever the storage is made anew (an upload of
    // another size or format), and taken when they come before the first upload.
    struct Sampler
    {
        int filter = 1, wrap = 1, aniso = 1;
        bool hasMipMaps = false;
        int compareMode = kTexCompareUnchanged;
        int srgbDecode = -1; // kSRGBDecode, kSRGBSkipDecode, or -1: GL's default
        float mipBias = 0.0f;
    } sampler;
    bool hasSampler = false;
};

// The sRGB decode switch of a texture (where the context has GL_EXT_texture_sRGB_decode).
enum { kSRGBDecode = 0, kSRGBSkipDecode = 1 };

// Sets the sampling state of the texture bound to target on the active unit. Comparison mode
// kTexCompareUnchanged and decode values other than kSRGBDecode/kSRGBSkipDecode leave those alone.
void SetSamplerParametersGLES(GLDispatchGLES& api, GLenum target, GLenum minFilter, GLenum magFilter, GLenum wrap, int aniso,
                              int compareMode, float lodBias, int srgbDecode);

// Binds the vertex attributes of a draw: each slot in use reads its channel from the layout's
// stream, or from the device's default stream when the channel's stream index equals the stream
// count (a channel the mesh lacks; vertexCount vertices are needed). Attribute arrays no slot uses
// are disabled (location 0 stays enabled).
void BindVertexAttributesGLES(GfxDevice& device, GLDispatchGLES& api, const ChannelAssignment& channels, const VertexChannelsLayout& layout,
                              const VertexStreamSource* streams, int streamCount, int baseVertex, int vertexCount);

// A vertex declaration of the OpenGL ES device: the layout, which the attribute binding reads
// at each draw.
struct VertexDeclarationGLES : VertexDeclaration
{
};

class VertexDeclarationCacheGLES : public VertexDeclarationCache
{
public:
    ~VertexDeclarationCacheGLES() override { Clear(); }

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsLayout& layout) override
    {
        VertexDeclarationGLES* d = new VertexDeclarationGLES();
        d->layout = layout;
        return d;
    }
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override { delete declaration; }
};

// The state block of an OpenGL ES device: what the device last sent to GL, trusted between two
// state resets (after one the next Set operations reach GL again). One per device; the current
// device's is reachable process-wide for the GL layer.
struct DeviceStateGLES
{
    GLDispatchGLES* dispatch = nullptr;
    Matrix4x4f world;
    Matrix4x4f projection;
    Matrix4x4f worldView; // view x world as of the last draw
    uint32_t matrixDirty = 7; // bit 0 world, bit 1 view, bit 2 projection changed
    // Sampler objects of the four built-in kinds (0 point clamp, 1 bilinear clamp, 2 point
    // repeat, 3 bilinear repeat), made on first use; per unit the kind bound (4: none, sampler
    // 0; -1: unknown after a state reset).
    GLuint samplers[4] = {};
    int8_t unitSamplerKind[GLDispatchGLES::kMaxUnits];
    GlslGpuProgramGLES* program = nullptr;
    const GpuProgramParameters* params = nullptr;
    const DeviceDepthState* depth = nullptr;
    const DeviceStencilState* stencil = nullptr;
    const DeviceBlendState* blend = nullptr;
    const DeviceRasterState* raster = nullptr;
    int stencilRef = -1;
    RectInt viewport, scissor;
    bool scissorEnabled = false;
    bool negativeScaleWinding = false;
    bool srgbWrite = false;
    int srgbApplied = -1; // -1: unknown after a reset
    // Random-write targets: per index a texture id or a compute buffer id (0 empty).
    int randomWriteTextures[8] = {};
    int randomWriteBuffers[8] = {};
    int highestRandomWrite = -1;
    // Memory barriers are issued only when a resource a shader wrote is about to be used in a way
    // that needs one. Kinds 0-12 are the GL barrier bits in order (vertex attribute array ...
    // shader storage); pending and allowed are GL bit masks.
    uint64_t barrierCounter = 1;
    uint64_t lastBarrier[13] = {};
    uint32_t pendingBarriers = 0;
    uint32_t allowedBarriers = 0x3C2F;

    DeviceStateGLES()
    {
        for (int8_t& kind : unitSamplerKind)
            kind = -1;
    }
};
// The state block of the device whose Init ran last (null before any).
DeviceStateGLES* GetCurrentDeviceStateGLES();
void SetCurrentDeviceStateGLES(DeviceStateGLES* state);

class GfxDeviceGLES : public GfxThreadableDevice
{
public:
    GfxDeviceGLES();
    ~GfxDeviceGLES() override;

    // Creates the master context (ES 3 for levels 2-4, ES 2 for level 1) and initialises the GL
    // layer; the level may be lowered to what the context delivers. getProc replaces the
    // context (CPU tests drive the device over a recording GL table).
    bool Init(int level, GLGetProcFunc getProc = nullptr, void* user = nullptr);
    // Renders with the surface's context and presents each frame on it (the back buffer gets the
    // surface's size). The surface must outlive the device.
    bool InitOnSurface(int level, gles::WindowSurface& surface);
    // Renders with a context someone else owns (the shell's main context, which its display
    // surfaces share); the context must outlive the device.
    bool InitOnContext(int level, gles::Context& context);
    gles::Context* GetPlatformContext() const { return m_BorrowedContext ? m_BorrowedContext : m_Context.get(); }
    GLDispatchGLES& GetDispatch() { return m_Api; }
    // The data-buffer pool of this device's context (made on first use).
    DataBufferPoolGLES& GetBufferPool();
    // Size of the off-screen back buffer (headless: the back buffer is a framebuffer object).
    void SetBackBufferSize(int width, int height);

    void InvalidateState() override;
    int GetApiLevel() const override { return m_Api.level; }
    // Antialiased lines: only desktop core contexts have them; elsewhere nothing changes.
    void SetLineSmoothing(bool on);
    void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) override;

    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetStencilRef(int stencilRef) override { SetStencilState(m_State.stencil, stencilRef); }
    void SetSRGBWrite(bool enable) override;
    bool GetSRGBWrite() override { return m_State.srgbWrite; }
    void SetUserBackfaceMode(bool enable) override;
    void SetForceCullMode(int cullMode) override;

    void SetWorldMatrix(const Matrix4x4f& m) override;
    void SetViewMatrix(const Matrix4x4f& m) override;
    void SetProjectionMatrix(const Matrix4x4f& m) override;
    Matrix4x4f GetWorldViewMatrix() const override;
    Matrix4x4f GetWorldMatrix() const override { return m_State.world; }
    Matrix4x4f GetViewMatrix() const override { return m_BuiltinParams.matrices[kShaderMatView]; }
    Matrix4x4f GetProjectionMatrix() const override { return m_State.projection; }
    Matrix4x4f GetDeviceProjectionMatrix() const override { return m_BuiltinParams.matrices[kShaderMatProj]; }
    void SetNegativeScaleWinding(bool flag) override;

    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_State.viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_State.scissorEnabled; }
    RectInt GetScissorRect() const override { return m_State.scissor; }

    void SetTextures(int stage, int count, const GfxTextureBinding* bindings) override;
    void SetTextureParams(int textureID, int dimension, int filter, int wrap, int anisoLevel, bool hasMipMaps,
                          int compareMode, float mipBias, int colorSpace) override;
    bool UploadTexture2D(int textureID, int dimension, const void* data, size_t dataSize, int width, int height,
                         int format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    bool UploadTextureSubData2D(int textureID, const void* data, size_t dataSize, int mipLevel, int x, int y,
                                int width, int height, int format, int colorSpace) override;
    bool UploadTextureCube(int textureID, const void* data, size_t dataSize, size_t faceSize, int size, int format,
                           int mipCount, uint32_t uploadFlags, int colorSpace) override;
    bool UploadTexture3D(int textureID, const void* data, size_t dataSize, int width, int height, int depth,
                         int format, int mipCount, uint32_t uploadFlags) override;
    void DeleteTexture(int textureID) override;
    void* GetNativeTexturePointer(int textureID) override;
    // Sparse textures need GL_ARB/EXT_sparse_texture; without it creation is refused (tile 1x1).
    void CreateSparseTexture(int textureID, int width, int height, int format, int mipCount, int& tileWidth, int& tileHeight) override;
    void UploadSparseTextureTile(int textureID, int tileX, int tileY, int mip, const void* data, size_t dataSize) override;
    bool IsSparseTexture(int textureID) const { return m_SparseTextures.count(textureID) != 0; }
    // Debug names for GPU debuggers (ids and buffers without GL objects are left alone).
    void SetTextureName(int textureID, const char* name) override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;

    void SetShaders(GpuProgram* program, const GpuProgramParameters* params, const uint8_t* values, size_t valueSize) override;
    bool IsShaderActive(int stage) const override;
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    // A GL texture name made known under an engine id: bound like the device's own textures,
    // never deleted by the device.
    void RegisterNativeTexture(int textureID, intptr_t nativeTexture, int dimension) override;
    void UnregisterNativeTexture(int textureID) override;
    void DrawNullGeometryIndirect(int topology, int argsBufferID, uint32_t argsOffset) override;
    // 1 (or null) makes the master context current again; another handle is a native context
    // sharing objects with the master one, already current on the calling thread. Each context
    // keeps its own framebuffers and vertex arrays (GL does not share them); the state cache
    // starts over.
    void SetActiveContext(void* context) override;
    // Contexts the device has rendered with, and the framebuffers cached for the current one.
    size_t GetContextCount() const { return m_ContextMap.records.size(); }
    size_t GetCachedFramebufferCount() const { return m_RT->m_Framebuffers.size(); }
    RenderTargetManagerGLES& CurrentRenderTargetManager() { return *m_RT; }
    void DestroyGpuProgram(GpuProgram* program) override;
    void RegisterConstantBuffer(int nameID, int size) override;

    GfxBuffer* CreateIndexBuffer() override;
    GfxBuffer* CreateVertexBuffer() override;
    void UpdateBuffer(GfxBuffer* buffer, int usage, int mode, uint32_t size, const void* data, uint32_t flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, uint32_t offset, uint32_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, uint32_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                     const ChannelAssignment& channels) override;
    void DrawNullGeometry(int topology, int vertexCount, int instanceCount) override;

    void SetRenderTargets(const RenderTargetSetup& setup) override;
    // Stereo back buffers exist only on a window's framebuffer (the default framebuffer 0).
    void SetStereoTarget(int eye) override;
    void ResolveColorSurface(RenderSurfaceBase* src, RenderSurfaceBase* dst) override;
    // Copies the current target's depth into the depth surface's texture (framebuffer blit).
    void ResolveDepthIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    void DiscardContents(RenderSurfaceBase*& surface) override;
    RenderSurfaceBase* GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceBase* GetActiveRenderDepthSurface() const override { return m_RT->m_Pending.depth; }
    int GetActiveRenderTargetCount() const override { return m_RT->m_Pending.colorCount; }
    size_t GetRenderSurfaceRecordSize() const override { return sizeof(RenderSurfaceGLES); }
    bool CreateRenderColorSurfacePlatform(RenderSurfaceBase* surface, int format) override;
    bool CreateRenderDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    int GetDefaultRenderTextureFormat() const override;
    int GetDefaultHDRRenderTextureFormat() const override;

    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    // The platform's report: the context exists.
    bool IsValidState() override;
    bool HandleInvalidState() override;
    // After a lost context: every GL name the device held is forgotten (not deleted), the engine's
    // resources are reloaded and the state starts over.
    void ReloadResources() override;
    DynamicVBO* CreateDynamicVBO() override;
    void FinishRendering() override { m_Api.gl.Finish(); }
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;

    bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32, size_t size) override;
    bool ReadbackImage(ImageReference& image, int x, int y, int width, int height, int destX, int destY) override;
    void GrabIntoRenderTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth, int x, int y, int width, int height) override;

    void CreateComputeBuffer(int id, int count, int stride, uint32_t flags) override;
    void DestroyComputeBuffer(int id) override;
    void SetComputeBufferData(int id, const void* data, size_t size) override;
    void GetComputeBufferData(int id, void* dest, size_t size) override;
    void CopyComputeBufferCount(int srcID, int dstID, uint32_t dstOffset) override;
    ComputeProgramHandle* CreateComputeProgram(const char* source) override;
    void DestroyComputeProgram(ComputeProgramHandle*& program) override;
    void SetComputeUniform(ComputeProgramHandle* program, const char* name, int byteSize, const void* data) override;
    void SetRandomWriteTargetTexture(int index, int textureID) override;
    void SetRandomWriteTargetBuffer(int index, int bufferID) override;
    void ClearRandomWriteTargets() override;
    bool HasRandomWriteTargets() const override { return m_State.highestRandomWrite >= 0; }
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

    GPUSkinPoseBuffer* CreateGPUSkinPoseBuffer() override;
    void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* pose) override;
    void UpdateSkinPoseBuffer(GPUSkinPoseBuffer* pose, const Matrix4x4f* bones, int boneCount) override;
    void SkinOnGPU(GfxBuffer* sourceVertices, GfxBuffer* sourceInfluences, GPUSkinPoseBuffer* pose, GfxBuffer* dest,
                   int vertexCount, int bonesPerVertex, uint32_t channelMask, int sourceStride, bool flushNow) override;
    // Deletes the skinning programs (context loss, shutdown).
    void ReleaseSkinningPrograms();

    // Copies a texture onto the current target through the blit program (full target, or the
    // source rectangle onto the viewport rectangle).
    // The blit program: built once with its output mode (kBlitOpaque writes alpha 1,
    // kBlitKeepAlpha the texture's) and, with sRGB, the colour encoded from linear; later calls
    // keep the program they find, whatever they ask for. The blits build it keeping alpha,
    // without sRGB, when nobody prepared it.
    enum BlitOutput { kBlitOpaque = 0, kBlitKeepAlpha = 1 };
    bool PrepareBlitProgram(int outputMode, bool sRGB);
    void ReleaseBlitProgram();
    bool BlitTexture(int textureID);
    bool BlitTextureRegion(int textureID, int texWidth, int texHeight, int srcX, int srcY, int srcW, int srcH, const RectInt& viewport);

    // The device's uniform blocks, one per name and size (the key of GpuProgramParameters'
    // constant buffers): CPU copies in the constant buffer set, uploaded into pooled buffers (a
    // block the GPU may still read is replaced, never overwritten) before each draw.
    // The block's index (made at first use); (uint32_t)-1 for a size that is not positive or
    // without uniform buffers.
    uint32_t GetConstantBuffer(uint64_t key, int size);
    void SetConstantBufferData(uint32_t index, int offset, const void* bytes, int length);
    // The block is bound at the binding from the next draw (a block bound there before gives it up).
    void BindConstantBuffer(uint32_t index, int binding);
    ConstantBufferSetGLES* GetConstantBufferSet() { return m_ConstantBufferSet.get(); }

    const TextureGLES* FindTexture(int textureID) const;
    // Binds a compute buffer for shader access at the storage binding, with its counter buffer
    // (binding and byte offset; a negative one: none) at the counter binding.
    void BindComputeBuffer(int id, int binding, int counterBinding, int counterOffset);
    // The atomic-counter buffer of a binding (0-7; 1024 zeroed bytes made on first use).
    GLuint GetAtomicCounterBuffer(int binding);
    GLuint GetCurrentFramebuffer() const { return m_RT->m_CurrentFramebuffer; }
    // The current context's own framebuffer (its back buffer's), whatever target is bound now.
    GLuint GetContextFramebufferValue() const { return m_RT->DefaultFramebuffer(); }

    // Surfaces over GL objects the shell owns (kSurfaceExternalStorage) let go of them: the
    // framebuffers cached for them go, and the shell texture registered under the record's id
    // (unless it is keepTextureID) is unregistered. The objects themselves stay the shell's.
    void ReleaseShellSurfaceObjects(RenderSurfaceGLES& surface, int keepTextureID);
    // The id's texture record, with a GL texture generated when it has none.
    TextureGLES& GetOrCreateTexture(int textureID, int dimension);
    // The back buffer draws through the shell's framebuffer with the pair's size and format;
    // a null colour or framebuffer 0 gives the device its own back buffer again.
    void SetExternalBackBuffer(const RenderSurfaceBase* color, const RenderSurfaceBase* depth, GLuint framebuffer);
    bool HasExternalBackBuffer() const { return m_BackBufferExternal; }

private:
    struct BlitProgramGLES
    {
        GLuint program = 0, vertexBuffer = 0, indexBuffer = 0;
        GLint texLocation = -1, uvLocation = -1;
        const DeviceDepthState* depth = nullptr;
        const DeviceStencilState* stencil = nullptr;
        const DeviceBlendState* blend = nullptr;
        const DeviceRasterState* raster = nullptr;
    };
    struct ComputeBufferGLES
    {
        GLuint name = 0;
        size_t size = 0;
        int stride = 0;
        uint64_t writeStamp = 0;
        // The hidden counter: set the first time the buffer is bound with a counter location.
        int counterBinding = -1;
        int counterOffset = 0;
    };
    // (Re)makes the buffer's storage at its size with the data, zeros without.
    void AllocateComputeStorage(ComputeBufferGLES& buffer, const void* data);
    using FramebufferKey = FramebufferKeyGLES;

    // Per GL context: the objects GL does not share between contexts. The current context's live
    // in the device's own members; the others wait in their records.
    struct GLContextRecordGLES
    {
        std::unique_ptr<RenderTargetManagerGLES> manager;
        GLuint skinVertexArray = 0;
        GLuint contextVertexArray = 0;
    };
    struct GLContextMapGLES
    {
        std::map<void*, std::unique_ptr<GLContextRecordGLES>> records; // key 1: the master context
        void* current = reinterpret_cast<void*>(1);
    };
    void SwapContextObjects(GLContextRecordGLES& record);
    void AttachBackBufferFramebuffer();
    void ForgetGLObjects();
    void ResetDeviceState();
    void SetCurrentParams(const GpuProgramParameters* params);
    // Render textures whose mip levels are rebuilt after rendering (flags 0x80 and 0x02): queued
    // when a render-target switch leaves them, generated at that switch.
    void QueueMipmapGeneration(RenderSurfaceGLES* surface);
    void RemoveFromMipmapQueue(RenderSurfaceBase* surface);
    void GenerateQueuedMipmaps();
    void ApplyRasterState();
    // The GL mode of a draw of the topology with the current program (patches with tessellation).
    GLenum DrawMode(int topology);
    void BeforeDrawCall();
    bool CreateTextureStorage(TextureGLES& tex, int row, int width, int height, int depth, int mipCount);
    void ApplySamplerSettings(TextureGLES& tex);
    // A rectangle of one level, converted when the device stores the format as another.
    bool UploadTextureSubDataGLES(TextureGLES& tex, int format, const uint8_t* data, int x, int y, int mip, int width, int height,
                                  bool srgb);
    void CreateSparseTextureGLES(int textureID, int width, int height, int format, int mipCount, int& tileWidth, int& tileHeight);
    void UploadSparseTextureTileGLES(int textureID, int tileX, int tileY, int mip, const void* data, size_t dataSize);
    void DeleteSparseTextureGLES(int textureID);
    // Every face and level of the data, decompressed or converted when the device lacks the format.
    bool UploadTextureGLES(TextureGLES& tex, const uint8_t* data, size_t dataSize, int width, int height, int depth, int format,
                      int mipCount, int faceCount, size_t faceSize, bool srgb);
    GLuint GetFramebufferFor(const RenderTargetSetup& setup);
    void LabelFramebuffer(GLuint fbo, const FramebufferKey& key);
    // The cached framebuffer with only the surface's colour storage attached (back buffer: its own).
    GLuint GetColorOnlyFramebuffer(RenderSurfaceGLES* surface);
    GLuint GetAttachmentFramebuffer(GLuint name, bool isRenderbuffer);
    // The GL storage behind a render surface of a format row (renderbuffer or texture; none
    // for a surface without storage).
    bool CreateColorSurfaceGLES(RenderSurfaceGLES& surface, int row);
    bool CreateDepthSurfaceGLES(RenderSurfaceGLES& surface, int row);
    // Multisampled colour into the destination's texture (or the back buffer).
    void ResolveColorSurfaceGLES(RenderSurfaceGLES& destination, RenderSurfaceGLES& source);
    // The current target's depth into the depth surface's texture.
    void ResolveDepthIntoTextureGLES(RenderSurfaceGLES& depth);
    // Copies a rectangle of the current target into the destination's texture (after the switch).
    void GrabIntoRenderTextureGLES(RenderSurfaceGLES& destination, int x, int y, int width, int height);
    // Reads the current target into the image, converting to its format (after the switch).
    bool ReadbackImageGLES(ImageReference& image, int x, int y, int width, int height, int destX, int destY);
    // Resolves the multisampled source into a temporary framebuffer bound for reading.
    GLuint ResolveIntoTemporary(const RenderSurfaceGLES& source, GLuint& renderbuffer);
    void ReleaseTemporary(GLuint fbo, GLuint renderbuffer);
    // Every context's framebuffers that attach the texture or renderbuffer name go (other
    // contexts' at their next activation).
    void DestroyFramebuffersUsing(GLuint name, bool isRenderbuffer);
    // Clears the bound target (write masks opened for the clear).
    void ClearBound(uint32_t clearFlags, const float color[4], float depth, int stencil);
    friend class RenderTargetManagerGLES;
    void EnsureBackBuffer();
    void DrawBlit(int textureID, const float uvOffsetAndScale[4]);
    bool ReadPixelsChecked(int x, int y, int width, int height, GLenum format, GLenum type, void* dest, size_t destSize);

    // What BeforeDrawCall must recompute and send: world, view, projection changed.
    enum { kDirtyWorld = 1, kDirtyView = 2, kDirtyProjection = 4 };
    DeviceStateGLES m_State;
    std::unique_ptr<gles::Context> m_Context;
    gles::WindowSurface* m_Surface = nullptr;
    GLDispatchGLES m_Api;
    std::unique_ptr<DataBufferPoolGLES> m_BufferPool;
    // Gives the buffer storage for size bytes: keeps its data buffer when it is large enough and
    // the GPU is done with it, else takes another from the pool.
    void EnsureBufferStorage(GfxBufferGLES& b, uint32_t size);
    // Before a write of [offset, offset + size): storage the GPU may still read is replaced, the
    // bytes outside the range copied over when the write does not cover the whole buffer.
    void PrepareBufferWrite(GfxBufferGLES& b, uint32_t offset, uint32_t size);
    // Stream buffers: a write at or past what the storage holds needs no copy; one below it,
    // while the GPU may read the storage, takes fresh storage and drops the old contents.
    void PrepareStreamWrite(GfxBufferGLES& b, uint32_t offset, uint32_t size);


    std::unordered_map<int, TextureGLES> m_Textures;
    struct SparseTextureGLES { int width, height, tileWidth, tileHeight, sparseLevels, format; };
    std::map<int, SparseTextureGLES> m_SparseTextures;
    VertexDeclarationCacheGLES m_Declarations;
    std::unique_ptr<ConstantBufferSetGLES> m_ConstantBufferSet;
    // The render targets of the current context (the others wait in their context records).
    std::unique_ptr<RenderTargetManagerGLES> m_RT;
    GLContextMapGLES m_ContextMap;
    std::unordered_map<int, ComputeBufferGLES> m_ComputeBuffers;

    int m_BackBufferWidth = 256, m_BackBufferHeight = 256;
    bool m_BackBufferExternal = false; // m_BackBufferFBO is the shell's
    gles::Context* m_BorrowedContext = nullptr;

    void IssueBarrierIfNeeded(int kind, uint64_t writeStamp);
    void MarkBarrierPending(int kind, uint64_t writeStamp);
    void FlushPendingBarriers();
    // forDraw: a buffer target's counter (the current program's buffer parameter of the same
    // index) is reset and bound too.
    void BindRandomWriteTargets(bool forDraw);
    // Binds a render texture of a random-write format as image unit `unit`; other textures are
    // reported and left unbound.
    // Draws bind their targets read-write, single layer; compute writes bind every layer write-only.
    void BindRandomWriteTexture(int textureID, int unit, bool forDraw);
    static const int kAtomicCounterBufferSize = 1024;
    GLuint m_AtomicCounterBuffers[8] = {};
    // Uniform-buffer bindings UpdateComputeConstantBuffers filled for the next dispatch: a
    // program's own block copy that nothing wrote does not replace them.
    uint64_t m_ComputeConstantBufferBindings = 0;

    BlitProgramGLES m_Blit;
    std::vector<RenderSurfaceGLES*> m_MipmapQueue;
    GLuint GetSampler(int kind);

    struct SkinProgram { GLuint program = 0, vertexShader = 0; GLint bonesLocation = -1; };
    struct SkinJob
    {
        GfxBufferGLES* source; GfxBufferGLES* influences; GfxBufferGLES* dest;
        GPUSkinPoseBuffer* pose; const SkinProgram* program;
        int vertexCount, bonesPerVertex, stride; uint32_t mask;
    };
    const SkinProgram* GetSkinProgram(int bonesPerVertex, uint32_t mask, int methodKind, uint32_t capacity);
    void FlushSkinJobs();
    std::map<uint64_t, SkinProgram> m_SkinPrograms;
    std::vector<SkinJob> m_SkinJobs;
    GLuint m_SkinFragmentShader = 0;
    GLuint m_SkinVertexArray = 0;
};
