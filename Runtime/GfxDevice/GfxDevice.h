// The graphics device interface: the one way engine code reaches the GPU. Renderers, cameras,
// textures, meshes and shaders call the current device (GetGfxDevice) and never a graphics API.
//
// The base class owns what every device shares (built-in parameter block, statistics, transform
// and culling flags, back-buffer records, buffer lists) and gives the default of each operation:
// operations a device does not implement do nothing and answer null, 0 or false. Devices are not
// thread-safe: only the thread that owns the device calls it (the threaded client in Threaded/
// lets other threads record commands for a render thread).
//
// Section index: [state objects] [transforms] [viewport] [textures] [programs] [buffers and
// draws] [render surfaces] [frames] [read-back] [compute] [statistics].
#pragma once

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

enum GfxDeviceRenderer
{
    kGfxRendererNull = 4,
    kGfxRendererOpenGLES20 = 8,
    kGfxRendererOpenGLES3x = 11,
    kGfxRendererMetal = 16,
    kGfxRendererOpenGLCore = 17,
    kGfxRendererVulkan = 21,
};

// An image in CPU memory that read-back writes into (the texture code's image reference).
struct ImageReference
{
    int32_t width = 0, height = 0;
    int32_t rowBytes = 0;
    int32_t format = kTexFormatRGBA32;
    uint8_t* data = nullptr;
    size_t dataSize = 0; // bytes available at data; read-back never writes past it
};

// Bytes per pixel of an uncompressed texture format, 0 for compressed or unknown ones.
int GetTextureFormatBytesPerPixel(int format);
bool IsCompressedTextureFormat(int format);
// Byte size of one width x height image of the format (block-compressed formats by 4x4 blocks;
// 0 for unknown formats). Sizes that do not fit 32 bits answer 0.
uint32_t ComputeTextureSize(int width, int height, int format);
int CalculateMipMapCount(int width, int height, int depth);


// A compiled compute program as the device hands it out.
struct ComputeProgramHandle;

// A uniform buffer of a compute kernel, made by the device (CreateComputeConstantBuffers).
struct ComputeConstantBuffer
{
    virtual ~ComputeConstantBuffer() = default;
    uint32_t size = 0;
};

// What a compute kernel binds, as the device's reflection of its program fills it in. Units and
// bindings are the program's; a counter binding of -1 means no hidden counter.
struct ComputeKernelBinding
{
    int32_t nameID = 0;
    int32_t binding = 0; // buffer binding, texture unit (low 16 bits) or image unit
    int32_t counterBinding = -1;
    int32_t counterOffset = -1;
};
struct ComputeKernelResources
{
    std::vector<ComputeKernelBinding> constantBuffers; // {name, binding}
    std::vector<ComputeKernelBinding> textures;        // {name, unit}
    std::vector<uint32_t> textureSamplers;             // per texture: {4, unit}
    std::vector<ComputeKernelBinding> inBuffers;
    std::vector<ComputeKernelBinding> outputs;         // images and written buffers
};
// The kernel's constant buffers and loose uniforms as the shader keeps them.
struct ComputeShaderConstantBuffer
{
    int32_t nameID = 0;
    int32_t size = 0;
    std::vector<int32_t> paramNames; // the reflected members, filled once
};
struct ComputeShaderUniform
{
    int32_t nameID = 0, type = 0, location = -1, arraySize = 1, rows = 1, columns = 1;
};
// The resources of one dispatch: textures (id, unit, dimension) with a sampler kind each, buffers
// read (id, binding, counter location) and write targets (a negative binding: the image unit of
// the texture id with its top bit cleared; else a buffer binding).
struct ComputeTextureBinding { uint32_t textureID, unit, dimension; };
struct ComputeBufferBinding { uint32_t bufferID; int32_t binding; int32_t counterBinding, counterOffset; };
struct ComputeWriteBinding { uint32_t textureID, bufferID; int32_t binding; uint32_t reserved; int32_t counterBinding, counterOffset; };
// A device's bone matrices for GPU skinning; each device derives its own record.
struct GPUSkinPoseBuffer
{
    virtual ~GPUSkinPoseBuffer() = default;
};
class DynamicVBO;
class ImmediateModeBuffer;
class DynamicBatcher;
struct BatchVertexSource;
class AsyncGeometry;
struct AsyncUploadRequest;
class ShaderPropertySheet;
class ShaderPropertySource;
class ThreadSharedObject;
struct JobFence;

// Vertex declarations by channel layout, one per distinct layout, made by the owning device's
// create operation and destroyed with the cache.
class VertexDeclarationCache
{
public:
    virtual ~VertexDeclarationCache() = default;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout);
    // Destroys every declaration (the owner calls it before it goes).
    void Clear();
    size_t GetCount() const { return m_Declarations.size(); }

protected:
    virtual VertexDeclaration* CreateVertexDeclaration(const VertexChannelsLayout& layout) = 0;
    virtual void DestroyVertexDeclaration(VertexDeclaration* declaration) = 0;

private:
    std::map<std::vector<uint8_t>, VertexDeclaration*> m_Declarations;
};

// A compiled sub-program the shader system owns (its device program and parameter record). The
// device destroys it on the thread that drives it, after the commands written before that still
// name its program.
class GfxSubProgram
{
public:
    virtual ~GfxSubProgram() = default;
};

// The programs of a shader pass, one per stage (null: the stage has none), with their parameters.
struct GfxShaderSet
{
    GpuProgram* programs[kShaderStageCount] = {};
    const GpuProgramParameters* params[kShaderStageCount] = {};
};

// A plug-in callback run on the thread that drives the device (RunPluginCallback).
typedef void (*GfxPluginCallback)(int eventID);

class GfxDevice
{
public:
    GfxDevice();
    virtual ~GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    // Unique to this device in the process: a later device may be made at the same address, so
    // whatever a device made is named by its serial, not by its address.
    uint64_t GetSerial() const { return m_Serial; }

    virtual void InvalidateState();
    virtual void BeginPluginRendering() { InvalidateState(); }
    virtual void EndPluginRendering() { InvalidateState(); }
    virtual int GetApiLevel() const { return 0; }
    virtual void SetDeviceOption(int value) { m_DeviceOption = value; }

    virtual void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) = 0;

    // [state objects] Interned: equal descriptions give the same pointer.
    virtual void SetInvertProjectionMatrix(bool flag);
    bool GetInvertProjectionMatrix() const { return m_InvertProjection; }
    virtual void BlendBarrier() {}
    virtual DeviceBlendState* CreateBlendState(const GfxBlendState& state);
    virtual DeviceDepthState* CreateDepthState(const GfxDepthState& state);
    virtual DeviceStencilState* CreateStencilState(const GfxStencilState& state);
    virtual DeviceRasterState* CreateRasterState(const GfxRasterState& state);
    virtual void SetBlendState(const DeviceBlendState* state) = 0;
    virtual void SetRasterState(const DeviceRasterState* state) = 0;
    virtual void SetDepthState(const DeviceDepthState* state) = 0;
    virtual void SetStencilState(const DeviceStencilState* state, int stencilRef) = 0;
    // Only the reference: the stencil state that is set stays (passes drawn while a render loop
    // owns the stencil buffer). A device without a stencil state of its own ignores it.
    virtual void SetStencilRef(int stencilRef) { (void)stencilRef; }
    virtual void SetGlobalStencilRefBits(int bits) { m_GlobalStencilRefBits = bits; }
    int GetGlobalStencilRefBits() const { return m_GlobalStencilRefBits; }
    virtual void SetSRGBWrite(bool enable) = 0;
    virtual bool GetSRGBWrite() = 0;
    virtual void SetUserBackfaceMode(bool enable) = 0;
    bool GetUserBackfaceMode() const { return m_UserBackface; }
    virtual void SetForceCullMode(int cullMode) = 0;
    virtual void SetWireframe(bool) {}
    virtual bool GetWireframe() const { return false; }

    // [transforms]
    void SetWorldMatrixAndType(const Matrix4x4f& matrix, int transformType);
    virtual void SetWorldMatrix(const Matrix4x4f& matrix) = 0;
    virtual void SetViewMatrix(const Matrix4x4f& matrix) = 0;
    virtual void SetProjectionMatrix(const Matrix4x4f& matrix) = 0;
    virtual Matrix4x4f GetWorldViewMatrix() const = 0;
    virtual Matrix4x4f GetWorldMatrix() const = 0;
    virtual Matrix4x4f GetViewMatrix() const = 0;
    virtual Matrix4x4f GetProjectionMatrix() const = 0;
    virtual Matrix4x4f GetDeviceProjectionMatrix() const = 0;
    static void CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool usesOpenGLConventions, bool flipVertically);
    virtual void SetLODFade(float fade);
    virtual void SetNegativeScaleWinding(bool flag) = 0;
    static RectInt FlipRectVertically(const RectInt& rect, int height);

    // [viewport]
    virtual void SetViewport(const RectInt& rect) = 0;
    virtual RectInt GetViewport() const = 0;
    virtual void SetScissorRect(const RectInt& rect) = 0;
    virtual void DisableScissor() = 0;
    virtual bool IsScissorEnabled() const = 0;
    virtual RectInt GetScissorRect() const = 0;

    // [textures]
    virtual void SetTextures(int stage, int count, const GfxTextureBinding* bindings) = 0;
    // compareMode is a TextureCompareMode, colorSpace a TextureColorSpace; devices that can
    // switch decoding per texture sample sRGB-format textures of linear colour space undecoded.
    virtual void SetTextureParams(int textureID, int dimension, int filter, int wrap, int anisoLevel,
                                  bool hasMipMaps, int compareMode, float mipBias, int colorSpace) = 0;
    static int CreateTextureID();
    virtual void FreeTextureID(int) {}
    // Bytes the device holds for its textures (the last successful upload of each id, until the
    // id is deleted); process-wide, so a threaded client reads what its worker's device holds.
    static void SetTextureMemory(int textureID, uint64_t bytes); // 0 forgets the id
    static uint64_t GetTextureMemoryTotal();
    static void ResetTextureMemory(); // tests
    // Uploads check every size, format and mip count against the data they are given.
    virtual bool UploadTexture2D(int textureID, int dimension, const void* data, size_t dataSize, int width,
                                 int height, int format, int mipCount, uint32_t uploadFlags, int colorSpace) = 0;
    virtual bool UploadTextureSubData2D(int textureID, const void* data, size_t dataSize, int mipLevel, int x, int y,
                                        int width, int height, int format, int colorSpace) = 0;
    virtual bool UploadTextureCube(int textureID, const void* data, size_t dataSize, size_t faceSize, int size,
                                   int format, int mipCount, uint32_t uploadFlags, int colorSpace) = 0;
    virtual bool UploadTexture3D(int textureID, const void* data, size_t dataSize, int width, int height, int depth,
                                 int format, int mipCount, uint32_t uploadFlags) = 0;
    virtual void DeleteTexture(int textureID) = 0;
    // A texture someone else created (a plug-in, the platform) made known under an engine id; the
    // device never deletes it. The id's entry in the process-wide TextureIdMap is set or erased.
    virtual void RegisterNativeTexture(int textureID, intptr_t nativeTexture, int dimension);
    virtual void UnregisterNativeTexture(int textureID);
    virtual void CreateSparseTexture(int, int, int, int, int, int& tileWidth, int& tileHeight) { tileWidth = tileHeight = 1; }
    virtual void UploadSparseTextureTile(int, int, int, int, const void*, size_t) {}

    // [programs]
    // Base factory: GLSL programs on OpenGL ES renderers, null elsewhere (Runtime/GfxDevice/GpuProgram.h).
    virtual GpuProgram* CreateGpuProgram(int programType, const char* source, size_t sourceSize, GpuProgramParameters* outParams);
    virtual void DestroyGpuProgram(GpuProgram* program);
    // Binds a program (all stages in one for GLSL) with a value buffer laid out by its parameters.
    virtual void SetShaders(GpuProgram* program, const GpuProgramParameters* params, const uint8_t* values, size_t valueSize);
    virtual bool IsShaderActive(int stage) const { (void)stage; return false; }
    virtual void RegisterConstantBuffer(int nameID, int size) { (void)nameID; (void)size; }
    // Re-applies property values to the bound program (values it lacks become zero).
    virtual void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) { (void)properties; }
    // The caller keeps the sheet alive and unchanged until the device used it; devices that
    // do not take advantage of that copy it.
    virtual void SetShaderPropertiesShared(const ShaderPropertySheet& properties) { SetShaderPropertiesCopied(properties); }
    // Binds a pass with values taken from the properties and the device's built-in values.
    // Threadable devices refuse it: their callers prepare the value buffers (SetShadersThreadable).
    virtual void SetShadersMainThread(const GfxShaderSet& shaders, const ShaderPropertySheet& properties);
    virtual void SetGpuProgramName(GpuProgram* program, const char* name) { (void)program; (void)name; }
    // Destroys and frees the sub-program (null: nothing).
    virtual void DestroySubProgram(GfxSubProgram* subProgram) { delete subProgram; }

    // [shared data] Each drops one reference the caller handed over; the last one frees the
    // data (mesh data as vertex data, texture data as texture memory, job arguments as job
    // memory). A threaded device drops it after the commands written before that still use it.
    virtual void ReleaseSharedMeshData(ThreadSharedObject* data);
    virtual void ReleaseSharedTextureData(ThreadSharedObject* data);
    virtual void ReleaseAsyncCommandArg(ThreadSharedObject* data);
    // Waits for the job fence when it is set, then calls function(userData) on the calling thread.
    virtual void RunAfterFence(void (*function)(void* userData), void* userData, JobFence& fence);

    // [buffers and draws]
    virtual GfxBuffer* CreateIndexBuffer() { return nullptr; }
    virtual GfxBuffer* CreateVertexBuffer() { return nullptr; }
    virtual void UpdateBuffer(GfxBuffer* buffer, int usage, int mode, uint32_t size, const void* data, uint32_t flags)
    {
        (void)buffer; (void)usage; (void)mode; (void)size; (void)data; (void)flags;
    }
    virtual void* BeginBufferWrite(GfxBuffer*, uint32_t offset, uint32_t size) { (void)offset; (void)size; return nullptr; }
    virtual void EndBufferWrite(GfxBuffer*, uint32_t bytesWritten) { (void)bytesWritten; }
    virtual void DeleteBuffer(GfxBuffer*) {}
    virtual VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout&) { return nullptr; }
    virtual void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                             const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                             const ChannelAssignment& channels)
    {
        (void)indexBuffer; (void)streams; (void)streamCount; (void)ranges; (void)rangeCount; (void)declaration; (void)channels;
    }
    virtual void DrawNullGeometry(int topology, int vertexCount, int instanceCount) { (void)topology; (void)vertexCount; (void)instanceCount; }
    // Draws with the vertex count, instance count, first vertex and first instance (four u32)
    // read from the compute buffer at the byte offset, on the GPU.
    virtual void DrawNullGeometryIndirect(int topology, int argsBufferID, uint32_t argsOffset)
    {
        (void)topology; (void)argsBufferID; (void)argsOffset;
    }

    // [GPU skinning] Bone matrices in a pose buffer; SkinOnGPU writes skinned vertices (position,
    // normal, tangent as the channel mask asks, packed) into dest. Devices without it answer null
    // and the caller skins on the CPU. Influence records are those of the CPU kernels (4, 16 or
    // 32 bytes for 1, 2 or 4 bones per vertex).
    virtual GPUSkinPoseBuffer* CreateGPUSkinPoseBuffer() { return nullptr; }
    virtual void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer*) {}
    virtual void UpdateSkinPoseBuffer(GPUSkinPoseBuffer*, const Matrix4x4f* bones, int boneCount) { (void)bones; (void)boneCount; }
    virtual void SkinOnGPU(GfxBuffer* sourceVertices, GfxBuffer* sourceInfluences, GPUSkinPoseBuffer* pose, GfxBuffer* dest,
                           int vertexCount, int bonesPerVertex, uint32_t channelMask, int sourceStride, bool flushNow)
    {
        (void)sourceVertices; (void)sourceInfluences; (void)pose; (void)dest; (void)vertexCount; (void)bonesPerVertex;
        (void)channelMask; (void)sourceStride; (void)flushNow;
    }

    // [render surfaces]
    virtual void SetRenderTargets(const RenderTargetSetup& setup) = 0;
    RenderSurfaceBase* CreateRenderColorSurface(int textureID, int width, int height, int samples, int depth,
                                                int dimension, int format, uint32_t flags);
    RenderSurfaceBase* CreateRenderDepthSurface(int textureID, int width, int height, int samples, int dimension,
                                                int depthFormat, uint32_t flags);
    void DestroyRenderSurface(RenderSurfaceBase*& surface);
    virtual void ResolveColorSurface(RenderSurfaceBase* src, RenderSurfaceBase* dst) = 0;
    // Copies the depth surface's contents into its texture (the colour surface names the target set).
    virtual void ResolveDepthIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth) { (void)color; (void)depth; }
    virtual void SetRenderSurfaceHint(RenderSurfaceBase* surface, int mode, int level) { (void)surface; (void)mode; (void)level; }
    virtual void ClearActiveSurfaceFlags() {}
    virtual void ClearSurfaceFlag(RenderSurfaceBase* surface) { (void)surface; }
    virtual void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) { (void)surface; (void)name; }
    virtual void DiscardContents(RenderSurfaceBase*& surface) = 0;
    virtual RenderSurfaceBase* GetActiveRenderColorSurface(int index) const = 0;
    virtual RenderSurfaceBase* GetActiveRenderDepthSurface() const = 0;
    virtual int GetActiveRenderTargetCount() const = 0;
    virtual int GetCurrentTargetWidth() const;
    virtual int GetCurrentTargetHeight() const;
    RenderSurfaceBase* GetBackBufferColorSurface() const { return m_BackBufferColor; }
    RenderSurfaceBase* GetBackBufferDepthSurface() const { return m_BackBufferDepth; }
    virtual void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    virtual size_t GetRenderSurfaceRecordSize() const = 0;
    virtual RenderSurfaceBase* AllocRenderSurface(bool colorSurface);
    virtual void DeallocRenderSurface(RenderSurfaceBase* surface);
    virtual bool CreateRenderColorSurfacePlatform(RenderSurfaceBase* surface, int format) = 0;
    virtual bool CreateRenderDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat) = 0;
    virtual void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) = 0;
    virtual void CopyRenderSurfaceDesc(RenderSurfaceBase* dst, const RenderSurfaceBase* src);
    virtual bool IsRenderTextureSizeSupported(int width, int height) const;

    // [frames]
    virtual bool PresentsAtFrameEnd() const { return true; }
    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
    virtual void PresentFrame() = 0;
    // Presents on a display of the platform (the main display here).
    virtual void PresentFrameWith(void* display) { (void)display; PresentFrame(); }
    virtual bool BeginDisplay(int displayIndex) { (void)displayIndex; return false; }
    virtual bool IsValidState() = 0;
    virtual bool HandleInvalidState() { return true; }
    virtual void FinishRendering() = 0;
    virtual void RenderThreadNoOp() {}
    // CPU fences: a fence is passed when the device has performed every command issued before
    // it was inserted. Devices without a render thread pass every fence at once (0).
    virtual uint32_t InsertCPUFence() { return 0; }
    virtual uint32_t GetNextCPUFence() { return 0; }
    virtual void WaitOnCPUFence(uint32_t fence) { (void)fence; }
    virtual void SubmitPendingCommands() {}
    // Native context handle, 1 = the master context.
    virtual void SetActiveContext(void* context) { (void)context; }
    // Recreates what a lost or reset context took with it; cached API state is forgotten.
    virtual void ReloadResources() { ReleaseDynamicVBO(); InvalidateState(); }
    // Plug-in render events: BeginPluginRendering, the call, EndPluginRendering.
    virtual void NotifyPluginsRenderEvent(int eventID);
    virtual void RunPluginCallback(GfxPluginCallback callback, int eventID);
    // Stereo output: the eye drawn next (0 left, 1 right); the three module operations forward
    // to a stereo display module, of which this platform has none.
    virtual void SetStereoTarget(int eye) { m_StereoEye = eye; }
    int GetStereoTarget() const { return m_StereoEye; }
    virtual void PassToStereoModuleA(intptr_t value) { (void)value; }
    virtual void PassToStereoModuleB(intptr_t value) { (void)value; }
    virtual void PassToStereoModuleC(intptr_t value) { (void)value; }
    virtual void* GetNativeGfxDevice() { return nullptr; }
    virtual bool QueryDefaultTrue() { return true; }
    virtual bool QueryDefaultFalse() { return false; }
    virtual uint64_t GetDeviceCacheKey() { return 0; }
    virtual void AcquireThreadOwnership() {}
    virtual void ReleaseThreadOwnership() {}
    bool IsInsideFrame() const { return m_InsideFrame; }

    // [read-back] Every size is checked against the image; nothing is written out of bounds.
    virtual bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32, size_t size) = 0;
    virtual bool ReadbackImage(ImageReference& image, int x, int y, int width, int height, int destX, int destY) = 0;
    virtual void GrabIntoRenderTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth, int x, int y, int width, int height) = 0;

    // [compute]
    static int CreateComputeBufferID();
    virtual void FreeComputeBufferID(int) {}
    virtual void CreateComputeBuffer(int id, int count, int stride, uint32_t flags) { (void)id; (void)count; (void)stride; (void)flags; }
    virtual void DestroyComputeBuffer(int id) { (void)id; }
    virtual void SetComputeBufferData(int id, const void* data, size_t size) { (void)id; (void)data; (void)size; }
    virtual void GetComputeBufferData(int id, void* dest, size_t size) { (void)id; (void)dest; (void)size; }
    virtual ComputeProgramHandle* CreateComputeProgram(const char* source) { (void)source; return nullptr; }
    virtual void DestroyComputeProgram(ComputeProgramHandle*& program) { program = nullptr; }
    virtual void SetComputeUniform(ComputeProgramHandle*, const char* name, int byteSize, const void* data)
    {
        (void)name; (void)byteSize; (void)data;
    }
    virtual void SetRandomWriteTargetTexture(int index, int textureID) { (void)index; (void)textureID; }
    virtual void SetRandomWriteTargetBuffer(int index, int bufferID) { (void)index; (void)bufferID; }
    virtual void ClearRandomWriteTargets() {}
    virtual bool HasRandomWriteTargets() const { return false; }
    virtual void DispatchComputeProgram(ComputeProgramHandle*, int x, int y, int z) { (void)x; (void)y; (void)z; }
    // Copies the hidden counter of an append or counter buffer into another buffer at the offset.
    virtual void CopyComputeBufferCount(int srcID, int dstID, uint32_t dstOffset) { (void)srcID; (void)dstID; (void)dstOffset; }
    virtual void ReleaseComputeProgramHint(ComputeProgramHandle*& program) { (void)program; }
    // Reflects the program into the kernel's bindings and the shader's constant buffers and loose
    // uniforms; updateExisting keeps the kernel's entries and refreshes their bindings.
    virtual void ResolveComputeProgramResources(ComputeProgramHandle* program, ComputeKernelResources& kernel,
                                                std::vector<ComputeShaderConstantBuffer>& constantBuffers,
                                                std::vector<ComputeShaderUniform>& uniforms, bool updateExisting)
    {
        (void)program; (void)kernel; (void)constantBuffers; (void)uniforms; (void)updateExisting;
    }
    // One buffer per size (null entries without compute support); destroying nulls the entries.
    virtual void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeConstantBuffer** out)
    {
        (void)sizes;
        for (int i = 0; i < count; ++i)
            out[i] = nullptr;
    }
    virtual void DestroyComputeConstantBuffers(int count, ComputeConstantBuffer** buffers)
    {
        for (int i = 0; i < count; ++i)
            buffers[i] = nullptr;
    }
    // Buffers whose bit is set in dirtyMask take sizes[i] bytes from data + offsets[i]; every
    // buffer with a binding of 0 or above is bound there.
    virtual void UpdateComputeConstantBuffers(int count, ComputeConstantBuffer* const* buffers, uint32_t dirtyMask, const uint8_t* data,
                                              const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindings)
    {
        (void)count; (void)buffers; (void)dirtyMask; (void)data; (void)sizes; (void)offsets; (void)bindings;
    }
    // Binds the textures (samplers: one sampler kind per texture), buffers read and write targets
    // of the next dispatch.
    virtual void UpdateComputeResources(int textureCount, const ComputeTextureBinding* textures, const uint32_t* samplers,
                                        int readCount, const ComputeBufferBinding* reads, int writeCount, const ComputeWriteBinding* writes)
    {
        (void)textureCount; (void)textures; (void)samplers; (void)readCount; (void)reads; (void)writeCount; (void)writes;
    }

    // [statistics]
    virtual void ResetFrameStats() { m_Stats.ResetFrame(); }
    virtual void BeginFrameStats() { m_Stats.BeginFrameStats(); }
    virtual void EndFrameStats() { m_Stats.EndFrameStats(); }
    virtual void SaveStats() { m_SavedStats.CopyCountersFrom(m_Stats); }
    virtual void RestoreStats() { m_Stats.CopyCountersFrom(m_SavedStats); }
    virtual void SyncFrameStats() {}
    virtual void AddDrawCallStats(int primitives, int vertices, int objects) { m_Stats.AddDynamicBatch(primitives, vertices, objects); }
    virtual void AddDrawCallStatsSecondary(int primitives, int vertices, int objects) { m_Stats.AddStaticBatch(primitives, vertices, objects); }
    virtual void AddSetPassStat() { m_Stats.counters.passChanges += 1; }
    GfxDeviceStats& GetFrameStats() { return m_Stats; }
    const GfxDeviceStats& GetFrameStats() const { return m_Stats; }

    virtual void SetGlobalDepthBias(float bias, float slopeBias) { m_GlobalDepthBias = bias; m_GlobalSlopeBias = slopeBias; }
    virtual int GetDefaultRenderTextureFormat() const { return kRTFormatARGB32; }
    virtual int GetDefaultHDRRenderTextureFormat() const { return kRTFormatARGBHalf; }
    // Differs between devices whose render textures cannot be shared (one device here: 0).
    virtual uint64_t GetContextKeyValue() const { return 0; }
    virtual void* GetNativeTexturePointer(int textureID) { (void)textureID; return nullptr; }
    virtual void SetTextureName(int, const char*) {}
    virtual void SetBufferName(GfxBuffer*, const char*) {}

    // [immediate mode and transient geometry] (Runtime/GfxDevice/DynamicVBO.h)
    DynamicVBO& GetDynamicVBO();
    // Destroys the dynamic vertex buffer; the next GetDynamicVBO creates a fresh one.
    void ReleaseDynamicVBO();
    virtual DynamicVBO* CreateDynamicVBO();
    void BeginDynamicVBOFrame(uint32_t frameIndex);
    // End of a player-loop frame, with DynamicVBO::AdvanceFrame's answer: the frame's chunks are
    // forgotten and the buffers rewound.
    void ResetDynamicVBO(uint32_t endedFrame);
    // With channels, the batch feeds the program's inputs through them instead of the default
    // immediate assignment.
    void ImmediateBegin(int topology, const ChannelAssignment* channels = nullptr);
    void ImmediateEnd();
    void ImmediateVertex(float x, float y, float z);
    void ImmediateNormal(float x, float y, float z);
    void ImmediateColor(float r, float g, float b, float a);
    void ImmediateTexCoordAll(float x, float y, float z);
    void ImmediateTexCoord(int unit, float x, float y, float z);
    // 0 cube, 1 sphere approximation (a dodecahedron); other shapes are an error.
    void ImmediateShape(int shape, float x, float y, float z, float size);
    ImmediateModeBuffer& GetImmediateModeBuffer();
    // Dynamic batching of small meshes (Runtime/GfxDevice/DynamicBatching.h).
    DynamicBatcher& GetDynamicBatcher();
    // Opens one batch of vertexCount vertices and indexCount indices in the batch layout (false:
    // no batch; the meshes are drawn one by one), adds meshes transformed into world space, and
    // draws the batch with one call.
    virtual bool BeginDynamicBatching(const ChannelAssignment& channels, const VertexChannelsLayout& layout, int stride, int vertexCount,
                                      int indexCount, int topology);
    virtual void DynamicBatchMesh(const Matrix4x4f& matrix, const BatchVertexSource& source, int firstVertex, int vertexCount,
                                  const uint16_t* indices, int indexCount);
    virtual void EndDynamicBatching(int transformType);
    // Asynchronous geometry commands (Runtime/GfxDevice/AsyncGeometry.h).
    AsyncGeometry& GetAsyncGeometry();
    // The default stream of a kind (stride 8) holding at least vertexCount vertices, grown by
    // powers of two: kind 0 is white then zeros, kind 1 a unit normal along z then a unit tangent
    // along x (normalised bytes). They feed channels a program reads that the drawn data lacks
    // (Runtime/GfxDevice/DefaultVertexStreams.h). Null for another kind.
    GfxBuffer* GetDefaultStream(int kind, int vertexCount);

    // [asynchronous uploads] The per-frame upload step and the wait for one request
    // (Runtime/GfxDevice/AsyncUploadManager.h): they run where the device runs, so that with a
    // render thread the uploads happen there.
    virtual void AsyncResourceUpload(int timeSliceMs, int bufferSizeMB);
    virtual bool SyncAsyncResourceUpload(AsyncUploadRequest* request, int32_t completionValue, int bufferSizeMB);

    // The threadable devices' hook: told which thread drives them.
    virtual void OnDeviceThreadAttached(bool onRenderThread) { (void)onRenderThread; }

    int GetRenderer() const { return m_Renderer; }
    int GetDeviceOption() const { return m_DeviceOption; }
    int GetDeviceValue() const { return m_DeviceValue; }
    bool IsInitialized() const { return m_Initialized; }
    BuiltinParamValues& GetBuiltinParamValues() { return m_BuiltinParams; }
    const BuiltinParamValues& GetBuiltinParamValues() const { return m_BuiltinParams; }
    void CopyBuiltinParamValues(const GfxDevice& other) { m_BuiltinParams = other.m_BuiltinParams; }
    const BuiltinMatrixParam* GetBuiltinMatrixParams(int stage) const { return m_BuiltinMatrixParams[stage]; }

    // The live buffers of a kind, most recently created first (for tests and reloads).
    int CountBuffers(int kind) const;

protected:
    // Devices call this first in their destructor: the immediate buffer and the dynamic vertex
    // buffer delete their buffers through the (still complete) device.
    void ReleaseDeviceResources();
    // Buffer list bookkeeping used by CreateIndexBuffer / CreateVertexBuffer / DeleteBuffer.
    void LinkBuffer(GfxBuffer* buffer);
    void UnlinkBuffer(GfxBuffer* buffer);
    // The cull mode after the forced mode, and the front face rule shared by devices.
    int ApplyForcedCullMode(int cullMode) const { return m_ForcedCullMode != -1 ? m_ForcedCullMode : cullMode; }
    bool FrontFaceIsClockwise(bool negativeScale) const { return m_UserBackface == negativeScale; }

    BuiltinParamValues m_BuiltinParams;
    GfxDeviceStats m_Stats;
    GfxDeviceStats m_SavedStats;
    bool m_InsideFrame = false;
    bool m_Recording = false;
    bool m_Initialized = false;
    const BuiltinMatrixParam* m_BuiltinMatrixParams[kShaderStageCount];
    float m_GlobalDepthBias = 0.0f;
    float m_GlobalSlopeBias = 0.0f;
    int m_GlobalStencilRefBits = 0;
    bool m_InvertProjection = false;
    bool m_UserBackface = false;
    int m_ForcedCullMode = -1;
    int m_Renderer = 0;
    int m_DeviceOption = 0;
    int m_DeviceValue = 0;
    int m_StereoEye = 0;
    RenderSurfaceBase* m_BackBufferColor = nullptr;
    RenderSurfaceBase* m_BackBufferDepth = nullptr;
    GfxBuffer* m_BufferLists[2] = {nullptr, nullptr};

private:
    DynamicVBO* m_DynamicVBO = nullptr;
    ImmediateModeBuffer* m_Immediate = nullptr;
    DynamicBatcher* m_Batcher = nullptr;
    AsyncGeometry* m_AsyncGeometry = nullptr;
    GfxBuffer* m_DefaultStreams[2] = {nullptr, nullptr};
    uint32_t m_DefaultStreamVertices[2] = {0, 0};
    // Interning tables of the state objects; the device owns every object until it dies.
    template<typename Desc, typename Obj> struct StateMap;
    struct StateMaps;
    StateMaps* m_StateMaps;
    uint64_t m_Serial;
};

// The threadable devices (OpenGL ES, Metal) also accept programs with prepared value buffers.
class GfxThreadableDevice : public GfxDevice
{
public:
    void OnDeviceThreadAttached(bool) override {}
    void SetShadersMainThread(const GfxShaderSet& shaders, const ShaderPropertySheet& properties) override;
    // Binds the pass with value buffers the caller laid out per stage (GpuProgramParameters::
    // WriteValueBuffer); a stage without a program has a null buffer.
    virtual void SetShadersThreadable(const GfxShaderSet& shaders, const uint8_t* const values[kShaderStageCount],
                                      const size_t sizes[kShaderStageCount]);
};

// The process-wide map from engine texture ids to native textures registered with
// RegisterNativeTexture (any thread; a lock inside).
namespace TextureIdMap
{
    void Set(int textureID, intptr_t nativeTexture);
    void Erase(int textureID);
    // 0 when the id has no entry.
    intptr_t Get(int textureID);
    // Drops every entry whose native texture `match` claims (a device going takes its own).
    void EraseIf(bool (*match)(intptr_t nativeTexture, void* user), void* user);
    void ResetForTests();
}

// Plug-ins' render-event functions, called in registration order by NotifyPluginsRenderEvent.
void RegisterPluginRenderEventFunction(GfxPluginCallback function);
void ResetPluginRenderEventFunctions();

// The device with that serial while it exists; null once it is destroyed (or for serial 0).
GfxDevice* FindLiveGfxDevice(uint64_t serial);

// [current device] (Runtime/GfxDevice/GfxDeviceSetup.cpp)
GfxDevice& GetGfxDevice();
GfxDevice* GetUncheckedGfxDevice();
bool IsGfxDevice();
void SetGfxDevice(GfxDevice* device);
GfxDevice& GetRealGfxDevice();
void SetRealGfxDevice(GfxDevice* device);
// True when device is the one SetRealGfxDevice set (GetRealGfxDevice may answer the current device).
bool IsRealGfxDevice(const GfxDevice* device);
void SetRealGfxDeviceThreadOwner();
bool IsRealGfxDeviceThreadOwner();
void DestroyRealGfxDevice();
