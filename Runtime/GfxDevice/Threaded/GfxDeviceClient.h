// The device client: the GfxDevice engine code gets when rendering runs on a render thread.
// Threaded, every operation becomes a command for the render-thread worker, which owns the real
// device; not threaded, operations go straight to the real device. Either way the client keeps
// on the calling thread what engine code reads back (transforms, viewport, scissor, targets,
// statistics) and hands out proxies for device objects whose real objects exist only on the
// render thread. The main thread blocks only where it needs a result, and never for ever: a
// request the worker does not answer in time is reported and fails.
#pragma once

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/Threaded/GfxCommandStream.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class GfxDeviceWorker;
class ShaderPropertySheet;

// A recorded sequence of device commands, replayed by CallDisplayList. It owns the payloads
// (buffer contents, shader values) of its commands and holds a reference on the lists and
// program parameters they use, so it can be replayed any number of times. Reference counted:
// a call holds its own reference until the render thread has played the list, so the caller may
// release its reference right after the call.
class GfxDisplayList
{
public:
    size_t GetCommandCount() const { return m_Count; }
    void AddRef() const { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release frees the list.
    void Release() const;
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

private:
    friend class GfxDeviceClient;
    friend class GfxDeviceWorker;
    ~GfxDisplayList();
    std::vector<uint8_t> m_Bytes; // the recorded command stream, ending with its end command
    std::unique_ptr<GfxCommandStream> m_Writer; // while recording
    std::vector<const GfxDisplayList*> m_Lists;
    std::vector<const GpuProgramParameters*> m_Params;
    // Shader values taken from a property sheet or the built-ins while recording: their place in
    // the recorded bytes, refilled from the sheet a call is given.
    std::vector<GpuProgramParameters::ValuePatch> m_Patches;
    // Shared data released while recording: the list may still use it, so it goes with the list.
    std::vector<std::pair<ThreadSharedObject*, int>> m_Shared;
    size_t m_Count = 0;
    bool m_Replayable = true;
    // The shader stages and stencil bits the recording left: a call leaves the client so.
    bool m_ShaderStateKnown = false;
    bool m_StageActive[kShaderStageCount] = {};
    int m_StencilRefBits = 0;
    mutable std::atomic<int> m_RefCount{1};
};
class Semaphore;

struct ThreadedBuffer : GfxBuffer
{
    // Main thread: the write under way between BeginBufferWrite and EndBufferWrite. A direct
    // write (nothing serialized) goes into the real device's memory and keeps no staging.
    uint8_t* staging = nullptr;
    uint64_t stagingOffset = 0;
    uint64_t stagingSize = 0;
    bool directWrite = false;
    GfxBuffer* real = nullptr;  // render thread only
};

struct ThreadedVertexDeclaration : VertexDeclaration
{
    VertexDeclaration* real = nullptr; // render thread only
};

struct ThreadedGPUSkinPoseBuffer : GPUSkinPoseBuffer
{
    int poseCount = 0;                 // set by UpdateSkinPoseBuffer
    GPUSkinPoseBuffer* real = nullptr; // render thread only
};

// The fixed record of a SkinOnGPU command.
struct GfxSkinOnGPUBlock
{
    GfxBuffer* sourceVertices;
    GfxBuffer* sourceInfluences;
    ThreadedGPUSkinPoseBuffer* pose;
    GfxBuffer* dest;
    int32_t vertexCount, bonesPerVertex;
    uint32_t channelMask;
    int32_t sourceStride;
    uint8_t flushNow, unused[7];
};

// The client's declarations: proxies whose real declarations the render thread asks the real
// device for (GetVertexDeclaration command).
class ThreadedVertexDeclarationCache : public VertexDeclarationCache
{
public:
    explicit ThreadedVertexDeclarationCache(class GfxDeviceClient& client) : m_Client(client) {}
    ~ThreadedVertexDeclarationCache() override { Clear(); }

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override { delete declaration; }

private:
    class GfxDeviceClient& m_Client;
};

// Record behind every render surface the client hands out.
struct ClientRenderSurface : RenderSurfaceBase
{
    RenderSurfaceBase* real = nullptr; // render thread only
    // The description the real surface is created from, taken before the command is written
    // (the render thread never reads fields the main thread may still change).
    RenderSurfaceBase desc;
    // Main thread: 0 nothing known, 1 cleared, 2 drawn into, 3 left with contents.
    uint32_t contentFlags = 0;
};
// The real side of CopyRenderSurfaceDesc, on the thread that drives the real device: the
// target's real record takes the source's description and stays the target's own.
void CopyRealSurfaceDesc(GfxDevice* real, ClientRenderSurface* dst, const ClientRenderSurface* src);
// Replaces the records of a target setup by their real surfaces, on the thread that drives the
// real device.
void SubstituteRealSurfaces(GfxDevice& real, RenderTargetSetup& setup);
// CopyRenderSurfaceDesc copies the fields one by one (a memcpy would touch `real`): a new field
// needs its line there.
static_assert(sizeof(ClientRenderSurface) == sizeof(RenderSurfaceBase) * 2 + 16, "ClientRenderSurface gained a field");

// The fixed part of a draw in the command stream, then the stream records and the ranges.
struct GfxDrawBuffersBlock
{
    ThreadedBuffer* indexBuffer = nullptr;
    uint32_t streamCount = 0, rangeCount = 0;
    ThreadedVertexDeclaration* declaration = nullptr;
    ChannelAssignment channels;
};
static_assert(sizeof(GfxDrawBuffersBlock) == 64, "draw block is 64 bytes");
struct GfxTextureParamsRecord
{
    uint32_t id, dimension, filter, wrap, anisotropy;
    float mipBias;
    uint8_t mipmaps[4];
    uint32_t colorSpace, compareMode;
};
static_assert(sizeof(GfxTextureParamsRecord) == 36, "texture parameters are 36 bytes");
struct GfxDrawStreamRecord
{
    ThreadedBuffer* buffer;
    uint32_t stride;
    uint32_t unused;
};
static_assert(sizeof(DrawBuffersRange) == 28, "draw ranges travel as 28-byte records");
struct GfxCreateGpuProgramBlock
{
    uint32_t type;
    const char* source;
    uint32_t length;
    GpuProgramParameters* params;
    void* result;
};
static_assert(sizeof(GfxCreateGpuProgramBlock) == 40, "program creation block is 40 bytes");
static_assert(sizeof(GfxShaderSet) == 96, "the shader set travels as 96 bytes");

class GfxDeviceClient : public GfxDevice
{
    friend class GfxDeviceWorker;

public:
    // Ranges of one DrawBuffers call (1.75 MiB of records, a fifth of the render thread's stream).
    static const int kMaxDrawRanges = 65536;
    // Textures, buffers read and write targets of one compute dispatch, each.
    static const int kMaxComputeResources = 4096;
    GfxDeviceClient(bool threaded, unsigned flags);
    ~GfxDeviceClient() override;

    // Creates the real device for the renderer and, threaded, the render thread that drives it.
    bool StartWorker(int renderer, int selectedAPI, unsigned flags);
    // Binds an existing real device (tests: the recording device); threaded starts a worker.
    void BindRealDevice(GfxDevice* real, bool ownsReal);
    // Takes the real device's back-buffer records into the client's (size, samples, texture) after
    // the caller changed them on the real device, which it must own at the time (the shell, when
    // it put its display's buffers behind the back buffer).
    void SyncBackBufferFromReal();
    bool IsThreaded() const { return m_Threaded; }
    // The stream commands are written to now (a recording's, else the render thread's while it
    // owns the real device); null when operations go straight to the real device.
    GfxCommandStream* CommandStream() { return Writer(); }
    DynamicVBO* CreateDynamicVBO() override;
    GfxDevice* GetRealDevice() const { return m_Real; }
    // Waits until the worker performed everything written so far. False (with an error) when it
    // did not answer within the wait limit.
    bool WaitForWorker();
    // Waits until the last frame presented was presented on the render thread (BeginFrame does);
    // false (with an error) past the wait limit.
    bool WaitForPresent();
    uint64_t GetPresentedFrameCount() const { return m_PresentsDone.load(std::memory_order_acquire); }
    void SetWaitTimeoutMs(int ms) { m_WaitTimeoutMs = ms; }
    // Runs the callable on the thread that drives the real device, in stream order (tests; it
    // travels as a plug-in callback).
    void RunForTests(std::function<void(GfxDevice&)> f);
    // A draw leaves the active targets drawn into (content flag 2).
    void MarkActiveSurfacesDrawn();
    uint32_t GetSurfaceContentFlags(const RenderSurfaceBase* surface) const
    {
        return surface ? static_cast<const ClientRenderSurface*>(surface)->contentFlags : 0;
    }

    void InvalidateState() override;
    int GetApiLevel() const override { return m_ApiLevel; }
    void Clear(uint32_t flags, const float color[4], float depth, int stencil) override;

    DeviceBlendState* CreateBlendState(const GfxBlendState& s) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& s) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& s) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& s) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int ref) override;
    // The last stencil state set, again with the new reference.
    void SetStencilRef(int ref) override { SetStencilState(m_LastStencil, ref); }
    void SetSRGBWrite(bool enable) override;
    bool GetSRGBWrite() override { return m_SRGBWrite; }
    void SetUserBackfaceMode(bool enable) override;
    void SetGlobalDepthBias(float bias, float slopeBias) override;
    void SetForceCullMode(int mode) override;
    void SetDeviceOption(int value) override;
    void SetGlobalStencilRefBits(int bits) override;
    // The real device's key, taken when the client was bound to it.
    uint64_t GetDeviceCacheKey() override { return m_DeviceCacheKey; }
    void BlendBarrier() override;
    void SetWireframe(bool enable) override;
    bool GetWireframe() const override { return m_Wireframe; }
    void SetLODFade(float fade) override;
    void SetInvertProjectionMatrix(bool flag) override;

    void SetWorldMatrix(const Matrix4x4f& m) override;
    void SetViewMatrix(const Matrix4x4f& m) override;
    void SetProjectionMatrix(const Matrix4x4f& m) override;
    Matrix4x4f GetWorldViewMatrix() const override;
    Matrix4x4f GetWorldMatrix() const override { return m_World; }
    Matrix4x4f GetViewMatrix() const override { return m_View; }
    Matrix4x4f GetProjectionMatrix() const override { return m_Projection; }
    Matrix4x4f GetDeviceProjectionMatrix() const override;
    void SetNegativeScaleWinding(bool flag) override;

    void SetViewport(const RectInt& r) override;
    RectInt GetViewport() const override { return m_Viewport; }
    void SetScissorRect(const RectInt& r) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_ScissorEnabled; }
    RectInt GetScissorRect() const override { return m_Scissor; }

    void SetTextures(int stage, int count, const GfxTextureBinding* bindings) override;
    void SetTextureParams(int id, int dim, int filter, int wrap, int aniso, bool mips, int compareMode, float bias, int colorSpace) override;
    bool UploadTexture2D(int id, int dim, const void* data, size_t size, int w, int h, int format, int mips, uint32_t flags, int cs) override;
    bool UploadTextureSubData2D(int id, const void* data, size_t size, int mip, int x, int y, int w, int h, int format, int cs) override;
    bool UploadTextureCube(int id, const void* data, size_t size, size_t faceSize, int edge, int format, int mips, uint32_t flags, int cs) override;
    bool UploadTexture3D(int id, const void* data, size_t size, int w, int h, int d, int format, int mips, uint32_t flags) override;
    void DeleteTexture(int id) override;
    void CreateSparseTexture(int id, int width, int height, int format, int mips, int& tileWidth, int& tileHeight) override;
    void SetTextureName(int id, const char* name) override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    void UploadSparseTextureTile(int id, int tileX, int tileY, int mip, const void* data, size_t size) override;

    GpuProgram* CreateGpuProgram(int type, const char* source, size_t size, GpuProgramParameters* params) override;
    void DestroyGpuProgram(GpuProgram* program) override;
    void SetShaders(GpuProgram* program, const GpuProgramParameters* params, const uint8_t* values, size_t size) override;
    void RegisterConstantBuffer(int nameID, int size) override;

    GfxBuffer* CreateIndexBuffer() override;
    GfxBuffer* CreateVertexBuffer() override;
    void UpdateBuffer(GfxBuffer* buffer, int usage, int mode, uint32_t size, const void* data, uint32_t flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, uint32_t offset, uint32_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, uint32_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    // GPU skinning through proxies; null without transform feedback (the caller skins on the CPU).
    GPUSkinPoseBuffer* CreateGPUSkinPoseBuffer() override;
    void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* pose) override;
    void UpdateSkinPoseBuffer(GPUSkinPoseBuffer* pose, const Matrix4x4f* bones, int boneCount) override;
    void SkinOnGPU(GfxBuffer* sourceVertices, GfxBuffer* sourceInfluences, GPUSkinPoseBuffer* pose, GfxBuffer* dest, int vertexCount,
                   int bonesPerVertex, uint32_t channelMask, int sourceStride, bool flushNow) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount, const DrawBuffersRange* ranges,
                     int rangeCount, VertexDeclaration* declaration, const ChannelAssignment& channels) override;
    void DrawNullGeometry(int topology, int vertexCount, int instanceCount) override;

    void SetRenderTargets(const RenderTargetSetup& setup) override;
    void ResolveColorSurface(RenderSurfaceBase* src, RenderSurfaceBase* dst) override;
    void DiscardContents(RenderSurfaceBase*& surface) override;
    RenderSurfaceBase* GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceBase* GetActiveRenderDepthSurface() const override { return m_ActiveDepth; }
    int GetActiveRenderTargetCount() const override { return m_ActiveColorCount; }
    size_t GetRenderSurfaceRecordSize() const override { return sizeof(ClientRenderSurface); }
    // Copies the calling thread's fields of a record; the real surface behind it is handed over
    // by the render thread, in order with the commands that made it.
    void CopyRenderSurfaceDesc(RenderSurfaceBase* dst, const RenderSurfaceBase* src) override;
    void DeallocRenderSurface(RenderSurfaceBase* surface) override;
    bool CreateRenderColorSurfacePlatform(RenderSurfaceBase* surface, int format) override;
    bool CreateRenderDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;

    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    bool IsValidState() override { return m_Real ? m_Real->IsValidState() : true; }
    // A lost device: render textures drop their surfaces, and the real device recovers on this
    // thread (taken from the render thread for it); the frame goes on when it is valid again.
    bool HandleInvalidState() override;
    void FinishRendering() override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;

    bool CaptureScreenshot(int x, int y, int w, int h, uint8_t* rgba32, size_t size) override;
    bool ReadbackImage(ImageReference& image, int x, int y, int w, int h, int dx, int dy) override;
    void GrabIntoRenderTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth, int x, int y, int w, int h) override;

    void CreateComputeBuffer(int id, int count, int stride, uint32_t flags) override;
    void DestroyComputeBuffer(int id) override;
    void SetComputeBufferData(int id, const void* data, size_t size) override;
    void GetComputeBufferData(int id, void* dest, size_t size) override;
    ComputeProgramHandle* CreateComputeProgram(const char* source) override;
    void DestroyComputeProgram(ComputeProgramHandle*& program) override;
    void SetComputeUniform(ComputeProgramHandle* program, const char* name, int byteSize, const void* data) override;
    void SetRandomWriteTargetTexture(int index, int textureID) override;
    void SetRandomWriteTargetBuffer(int index, int bufferID) override;
    void ClearRandomWriteTargets() override;
    bool HasRandomWriteTargets() const override { return m_HasRandomWrite; }
    void DispatchComputeProgram(ComputeProgramHandle* program, int x, int y, int z) override;
    void ResolveComputeProgramResources(ComputeProgramHandle* program, ComputeKernelResources& kernel,
                                        std::vector<ComputeShaderConstantBuffer>& constantBuffers,
                                        std::vector<ComputeShaderUniform>& uniforms, bool updateExisting) override;
    // The buffers handed out are holders; the render thread keeps the real ones in them.
    void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeConstantBuffer** out) override;
    void DestroyComputeConstantBuffers(int count, ComputeConstantBuffer** buffers) override;
    void UpdateComputeConstantBuffers(int count, ComputeConstantBuffer* const* buffers, uint32_t dirtyMask, const uint8_t* data,
                                      const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindings) override;
    void UpdateComputeResources(int textureCount, const ComputeTextureBinding* textures, const uint32_t* samplers, int readCount,
                                const ComputeBufferBinding* reads, int writeCount, const ComputeWriteBinding* writes) override;

    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    void SetShadersMainThread(const GfxShaderSet& shaders, const ShaderPropertySheet& properties) override;
    bool IsShaderActive(int stage) const override { return stage >= 0 && stage < kShaderStageCount && m_StageActive[stage]; }
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    void DestroySubProgram(GfxSubProgram* subProgram) override;
    void ReleaseSharedMeshData(ThreadSharedObject* data) override;
    void ReleaseSharedTextureData(ThreadSharedObject* data) override;
    void ReleaseAsyncCommandArg(ThreadSharedObject* data) override;
    void DrawNullGeometryIndirect(int topology, int argsBufferID, uint32_t argsOffset) override;
    void ResolveDepthIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    void SetRenderSurfaceHint(RenderSurfaceBase* surface, int mode, int level) override;
    void ClearActiveSurfaceFlags() override;
    void ClearSurfaceFlag(RenderSurfaceBase* surface) override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    void RegisterNativeTexture(int textureID, intptr_t nativeTexture, int dimension) override;
    void UnregisterNativeTexture(int textureID) override;
    void PresentFrameWith(void* display) override;
    void RenderThreadNoOp() override;
    uint32_t InsertCPUFence() override;
    uint32_t GetNextCPUFence() override;
    void WaitOnCPUFence(uint32_t fence) override;
    void SetActiveContext(void* context) override;
    void ReloadResources() override;
    void NotifyPluginsRenderEvent(int eventID) override;
    void RunPluginCallback(GfxPluginCallback callback, int eventID) override;
    void SetStereoTarget(int eye) override;
    void PassToStereoModuleA(intptr_t value) override;
    void PassToStereoModuleB(intptr_t value) override;
    void PassToStereoModuleC(intptr_t value) override;
    // Asked of the real device on this thread, with the device taken from the render thread.
    void* GetNativeGfxDevice() override
    {
        void* native = nullptr;
        OnRealDevice([&native](GfxDevice& d) { native = d.GetNativeGfxDevice(); });
        return native;
    }
    void* GetNativeTexturePointer(int textureID) override
    {
        void* native = nullptr;
        OnRealDevice([&native, textureID](GfxDevice& d) { native = d.GetNativeTexturePointer(textureID); });
        return native;
    }
    void CopyComputeBufferCount(int srcID, int dstID, uint32_t dstOffset) override;
    void SyncFrameStats() override;
    // The client keeps its own counters as well; threaded, what the render thread counts comes
    // back with SyncFrameStats.
    void ResetFrameStats() override;
    void BeginFrameStats() override;
    void EndFrameStats() override;
    void SaveStats() override;
    void RestoreStats() override;
    void AddDrawCallStats(int primitives, int vertices, int objects) override;
    void AddDrawCallStatsSecondary(int primitives, int vertices, int objects) override;
    void AddSetPassStat() override;
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    // Threaded, the render thread's answer does not come back: the client answers false.
    bool BeginDisplay(int displayIndex) override;
    void ReleaseComputeProgramHint(ComputeProgramHandle*& program) override;
    // Takes the other device's built-in shader values; the active targets are forgotten (they
    // were that device's). Nothing is written.
    void CopyBuiltinParamBlock(const GfxDevice& other)
    {
        CopyBuiltinParamValues(other);
        for (RenderSurfaceBase*& c : m_ActiveColor)
            c = nullptr;
        m_ActiveDepth = nullptr;
        m_ActiveColorCount = 0;
    }
    void AsyncResourceUpload(int timeSliceMs, int bufferSizeMB) override;
    bool SyncAsyncResourceUpload(AsyncUploadRequest* request, int32_t completionValue, int bufferSizeMB) override;

    // Display lists: commands recorded once and replayed by CallDisplayList (nesting up to
    // kMaxDisplayListDepth; deeper calls are refused with an error).
    // Operations that need an answer (read-back, program creation, buffer read-back) and the
    // creation of device objects are never recorded: they run at once, so their results and
    // objects exist before the list is played. Texture uploads, compute buffer data and debug
    // names cannot be replayed: a recording holding one yields no list.
    static const int kMaxDisplayListDepth = 4;
    bool BeginRecordingDisplayList();
    // Ends the recording and plays the recorded commands once. True with the list (one reference,
    // the caller's) when it can be replayed; false and null otherwise.
    bool EndRecordingDisplayList(GfxDisplayList*& list);
    void CallDisplayList(const GfxDisplayList* list);
    // Plays the list with the shader values it took from a property sheet or the built-ins taken
    // anew from properties (then the device's current built-ins).
    void CallDisplayList(const GfxDisplayList* list, const ShaderPropertySheet& properties);
    size_t GetPatchCount(const GfxDisplayList* list) const { return list ? list->m_Patches.size() : 0; }
    bool IsRecording() const { return m_Recording != nullptr; }

    // Render-thread side: the real object behind a proxy (null before its creation command ran).
    const DeviceBlendState* RealBlend(const DeviceBlendState* p) const;
    const DeviceDepthState* RealDepth(const DeviceDepthState* p) const;
    const DeviceStencilState* RealStencil(const DeviceStencilState* p) const;
    const DeviceRasterState* RealRaster(const DeviceRasterState* p) const;

private:
    // Frees a buffer's staging memory and forgets the write under way.
    static void FreeStaging(ThreadedBuffer* buffer);
    // The stream the next command goes to (the recording's, else the render thread's); null
    // when operations go straight to the real device.
    GfxCommandStream* Writer()
    {
        if (m_Recording)
        {
            ++m_Recording->m_Count;
            return m_Recording->m_Writer.get();
        }
        return Serializing();
    }
    // The stream of the operations that go to the render thread whenever there is one, also
    // while the calling thread owns the device (they run when the render thread has it again).
    GfxCommandStream* ThreadedWriter()
    {
        if (m_Recording)
        {
            ++m_Recording->m_Count;
            return m_Recording->m_Writer.get();
        }
        return m_Stream.get();
    }
    void WriteStatsCommand(uint32_t id, int primitives, int vertices, int objects);
    // The render thread's stream while it owns the real device; null while the calling thread
    // owns it (operations then go straight to the real device).
    GfxCommandStream* Serializing() const { return m_MainOwns ? nullptr : m_Stream.get(); }
    // Waits for the render thread to perform the last command that answers (the W commands).
    bool WaitForCommandDone();
    // Performs an operation on the real device from the calling thread, taking the device from
    // the render thread for the time of the call when there is one.
    template<typename F> void OnRealDevice(const F& f)
    {
        if (!m_Real)
            return;
        AcquireThreadOwnership();
        f(*m_Real);
        ReleaseThreadOwnership();
    }
    void WriteName(uint32_t id, const void* object, const char* name);
    void WriteShaderSet(GfxCommandStream& s, const GfxShaderSet& set, const uint8_t* const values[kShaderStageCount],
                        const size_t sizes[kShaderStageCount],
                        const std::vector<GpuProgramParameters::ValuePatch>* patches = nullptr);
    void WriteCallDisplayList(const GfxDisplayList* list, const ShaderPropertySheet* properties);
    void CreatePredefinedStates();
    void PassToStereo(uint32_t id, intptr_t value);
    void ReleaseShared(uint32_t id, ThreadSharedObject* data);
    void MarkNotReplayable() { if (m_Recording) m_Recording->m_Replayable = false; }
    // Suspends recording for operations that must run at once.
    struct RecordingPause
    {
        explicit RecordingPause(GfxDeviceClient& c) : client(c), saved(c.m_Recording) { c.m_Recording = nullptr; }
        ~RecordingPause() { client.m_Recording = saved; }
        GfxDeviceClient& client;
        GfxDisplayList* saved;
    };

    bool m_Threaded;
    unsigned m_Flags;
    GfxDevice* m_Real = nullptr;
    bool m_OwnsReal = false;
    std::unique_ptr<GfxCommandStream> m_Stream;
    std::unique_ptr<GfxDeviceWorker> m_Worker;
    std::unique_ptr<GfxDeviceWorker> m_Player; // plays display lists without a render thread
    std::unique_ptr<Semaphore> m_AnswerSemaphore;
    std::atomic<uint64_t> m_Answered{0}; // answering commands performed (render thread)
    uint64_t m_Requested = 0;            // answering commands written
    bool m_MainOwns = false;             // the calling thread took the real device
    int m_OwnershipDepth = 0;
    int m_WaitTimeoutMs = 10000;
    int m_ApiLevel = 0;

    // Main-thread mirrors.
    Matrix4x4f m_World, m_View, m_Projection;
    RectInt m_Viewport, m_Scissor;
    bool m_ScissorEnabled = false;
    bool m_SRGBWrite = false;
    bool m_Wireframe = false;
    double m_WriterWaitAtFrameStart = 0.0;
    bool m_HasRandomWrite = false;
    bool m_StageActive[kShaderStageCount] = {};
    uint32_t m_NextFence = 0;
    uint64_t m_PresentsIssued = 0;
    uint64_t m_PresentAwaited = 0; // the first present after the last frame start
    bool m_PresentPending = false;
    std::atomic<uint64_t> m_PresentsDone{0};
    std::atomic<uint32_t> m_FenceDone{0};
    RenderSurfaceBase* m_ActiveColor[kMaxSupportedRenderTargets] = {};
    RenderSurfaceBase* m_ActiveDepth = nullptr;
    int m_ActiveColorCount = 0;

    // Proxy to real state objects; written and read on the render thread only (the proxies are
    // the client's interned objects, created on the calling thread).
    std::unordered_map<const void*, const void*> m_RealStates;
    // State proxies whose create command was written or performed (calling thread): a repeated
    // request for the same description sends nothing.
    std::unordered_set<const void*> m_StatesCreated;
    uint64_t m_DeviceCacheKey = 0;
    // The real device's key as the render thread took it at its last frame start or present
    // (the main thread never asks the real device while the render thread may use it).
    std::atomic<uint64_t> m_RealCacheKey{0};
    const DeviceStencilState* m_LastStencil = nullptr; // calling thread
    GfxDisplayList* m_Recording = nullptr;
    // Of the recording under way: shaders were set, and the stencil bits last given.
    bool m_RecordingShaderStateKnown = false;
    int m_RecordingStencilRefBits = 0;
    friend class ThreadedVertexDeclarationCache;
    ThreadedVertexDeclarationCache m_Declarations{*this};
};
