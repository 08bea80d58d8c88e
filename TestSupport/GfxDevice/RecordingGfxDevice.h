// The recording device: a GfxDevice that accepts every operation, keeps buffers and textures in
// CPU memory and lets tests inspect what was drawn. Code above the device tests against it.
#pragma once

#include "Runtime/GfxDevice/GfxDevice.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

// Setters defined in the class body store their argument in a member and reach no graphics API,
// and the getters answer from the same members. So a test reads back exactly what was last set,
// with no rounding or conversion between. Pointers to state blocks, programs and surfaces are kept
// as given and not owned here.
class RecordingGfxDevice : public GfxThreadableDevice
{
public:
    // Deriving from GfxBuffer lets one object be both the handle that callers pass around and the
    // CPU storage behind it, so the bytes can be reached from the handle by a cast.
    struct RecordedBuffer : GfxBuffer
    {
        std::vector<uint8_t> data;
        std::vector<uint8_t> pending;
        uint32_t pendingOffset = 0;
    };
    // Matrices are held by value, so a later SetWorldMatrix or SetViewMatrix cannot change an old
    // record. Buffers, state blocks and the program are raw pointers: they tell which object was
    // used, but must not be dereferenced once that object has been deleted.
    struct RecordedDraw
    {
        int indexCount = 0;
        int vertexCount = 0;
        int topology = 0;
        int streamCount = 0;
        uint32_t firstIndexByte = 0, baseVertex = 0, firstVertex = 0, stride = 0; // stream 0's stride
        const GfxBuffer* indexBuffer = nullptr;
        const GfxBuffer* vertexBuffer = nullptr; // stream 0
        Matrix4x4f world, view;
        const DeviceBlendState* blend = nullptr;
        const DeviceDepthState* depth = nullptr;
        const DeviceRasterState* raster = nullptr;
        const GpuProgram* program = nullptr;
        int targetTextureID = 0;   // texture id of colour target 0 (0: back buffer)
        uint32_t channelMask = 0;
        bool negativeScale = false; // winding flipped for mirrored objects
    };
    struct RecordedTexture
    {
        // The depth starts at 1, not 0, so width * height * depth also gives the right texel count
        // for a flat texture.
        int dimension = 0, width = 0, height = 0, depth = 1, format = 0, mipCount = 0;
        uint32_t uploadFlags = 0; // of the latest volume upload
        std::vector<uint8_t> data;
    };
    // No member has a default value, so a record must be filled completely before it is stored.
    // The colour is an array inside the record because Clear receives only a pointer to the
    // caller's four floats.
    struct RecordedClear
    {
        uint32_t flags;
        float color[4];
        float depth;
        int stencil;
    };

    RecordingGfxDevice();
    ~RecordingGfxDevice() override;

    // The log of operations by name, in order ("Clear", "DrawBuffers", "SetRenderTargets", ...).
    std::vector<std::string> log;
    std::vector<RecordedDraw> draws;
    std::vector<RecordedClear> clears;
    // Keyed by texture id. Look up with find or count in a test, since operator[] would add an
    // empty entry for an id that was not uploaded. References to an entry stay valid while other
    // ids are added.
    std::map<int, RecordedTexture> textures;
    // Counts frames presented through PresentFrameWith too, because that override ends in
    // PresentFrame.
    int presentedFrames = 0;
    // Value-parameter count of the parameters of each SetShaders (-1 without parameters).
    std::vector<int> shaderValueCounts;
    // Arguments of some operations as text ("stereo A 5", "buffer name", "uniform _X 4: 1 2 3 4",
    // "sheet _Color 1 0 0 1"), in order.
    std::vector<std::string> details;
    // The rectangle of each GrabIntoRenderTexture, in order.
    std::vector<RectInt> grabs;
    // Thread that performed the last operation (the threaded client's tests check it).
    pthread_t lastThread{};

    void Clear(uint32_t flags, const float color[4], float depth, int stencil) override;
    // Only the pointer is kept, here and in the raster, depth and stencil setters. The block must
    // therefore stay alive while it is current, and null is stored like any other value.
    void SetBlendState(const DeviceBlendState* s) override { Note("SetBlendState"); m_Blend = s; }
    void SetRasterState(const DeviceRasterState* s) override { Note("SetRasterState"); m_Raster = s; }
    void SetDepthState(const DeviceDepthState* s) override { Note("SetDepthState"); m_Depth = s; }
    // The reference value is stored beside the block, not in it, so setting the same block again
    // with another ref still changes what GetCurrentStencilRef returns.
    void SetStencilState(const DeviceStencilState* s, int ref) override { Note("SetStencilState"); m_Stencil = s; m_StencilRef = ref; }
    // Makes no Note, and neither do the cull, matrix, viewport and scissor setters below. A test
    // that compares the log will not find these calls and has to use the getters or the recorded
    // draws.
    void SetSRGBWrite(bool e) override { m_SRGB = e; }
    bool GetSRGBWrite() override { return m_SRGB; }
    // m_UserBackface, like m_ForcedCullMode and m_InsideFrame, is not declared in this class but
    // inherited, so code in the base class sees the value set here.
    void SetUserBackfaceMode(bool e) override { m_UserBackface = e; }
    void SetForceCullMode(int m) override { m_ForcedCullMode = m; }

    void SetWorldMatrix(const Matrix4x4f& m) override { m_World = m; }
    void SetViewMatrix(const Matrix4x4f& m) override { m_View = m; }
    void SetProjectionMatrix(const Matrix4x4f& m) override { m_Proj = m; }
    Matrix4x4f GetWorldViewMatrix() const override;
    Matrix4x4f GetWorldMatrix() const override { return m_World; }
    Matrix4x4f GetViewMatrix() const override { return m_View; }
    Matrix4x4f GetProjectionMatrix() const override { return m_Proj; }
    // There is no clip-space convention to convert to, so the device projection is the matrix that
    // was set, unchanged, and tests can compare the two exactly.
    Matrix4x4f GetDeviceProjectionMatrix() const override { return m_Proj; }
    void SetNegativeScaleWinding(bool f) override { m_NegativeScale = f; }

    void SetViewport(const RectInt& r) override { m_Viewport = r; }
    RectInt GetViewport() const override { return m_Viewport; }
    // Setting a rectangle also switches the scissor on, while DisableScissor keeps the rectangle.
    // After SetScissorRect with {0, 0, 8, 8} and then DisableScissor, IsScissorEnabled is false
    // but GetScissorRect still returns {0, 0, 8, 8}.
    void SetScissorRect(const RectInt& r) override { m_Scissor = r; m_ScissorOn = true; }
    void DisableScissor() override { m_ScissorOn = false; }
    bool IsScissorEnabled() const override { return m_ScissorOn; }
    RectInt GetScissorRect() const override { return m_Scissor; }

    void SetTextures(int stage, int count, const GfxTextureBinding* bindings) override;
    // The arguments are dropped, so a test can see that the call came but not with which filter or
    // wrap values.
    void SetTextureParams(int, int, int, int, int, bool, int, float, int) override { Note("SetTextureParams"); }
    bool UploadTexture2D(int id, int dim, const void* data, size_t size, int w, int h, int format, int mips, uint32_t flags, int cs) override;
    bool UploadTextureSubData2D(int id, const void* data, size_t size, int mip, int x, int y, int w, int h, int format, int cs) override;
    bool UploadTextureCube(int id, const void* data, size_t size, size_t faceSize, int edge, int format, int mips, uint32_t flags, int cs) override;
    bool UploadTexture3D(int id, const void* data, size_t size, int w, int h, int d, int format, int mips, uint32_t flags) override;
    void DeleteTexture(int id) override;
    void SetTextureName(int, const char*) override { Note("SetTextureName"); }
    // The name is appended to a std::string, so it must not be null. SetTextureName above drops
    // its name, which is why only buffers, surfaces and programs leave a name in details.
    void SetBufferName(GfxBuffer*, const char* name) override { Note("SetBufferName"); details.push_back(std::string("buffer ") + name); }

    void SetShaders(GpuProgram* program, const GpuProgramParameters* params, const uint8_t* values, size_t size) override;

    GfxBuffer* CreateIndexBuffer() override;
    GfxBuffer* CreateVertexBuffer() override;
    void UpdateBuffer(GfxBuffer* buffer, int usage, int mode, uint32_t size, const void* data, uint32_t flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, uint32_t offset, uint32_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, uint32_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount, const DrawBuffersRange* ranges,
                     int rangeCount, VertexDeclaration* declaration, const ChannelAssignment& channels) override;
    void DrawNullGeometry(int topology, int vertexCount, int instanceCount) override;

    void SetRenderTargets(const RenderTargetSetup& setup) override;
    void ResolveColorSurface(RenderSurfaceBase*, RenderSurfaceBase*) override { Note("ResolveColorSurface"); }
    // The pointer comes by reference, so an override could replace or clear it. This one leaves
    // the caller's pointer as it was.
    void DiscardContents(RenderSurfaceBase*&) override { Note("DiscardContents"); }
    RenderSurfaceBase* GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceBase* GetActiveRenderDepthSurface() const override { return m_ActiveDepth; }
    int GetActiveRenderTargetCount() const override { return m_ActiveCount; }
    // Surfaces need no extra fields on this device, so a record is a plain RenderSurfaceBase. If a
    // derived record were ever introduced, this size would have to grow with it.
    size_t GetRenderSurfaceRecordSize() const override { return sizeof(RenderSurfaceBase); }
    bool CreateRenderColorSurfacePlatform(RenderSurfaceBase*, int format) override;
    // Does not look at failSurfaceCreation, so this step succeeds for a depth surface even while
    // the flag is set.
    bool CreateRenderDepthSurfacePlatform(RenderSurfaceBase*, int) override { Note("CreateRenderDepthSurface"); return true; }
    void DestroyRenderSurfacePlatform(RenderSurfaceBase*) override { Note("DestroyRenderSurface"); }
    // A platform part that fails (tests of the no-storage flag).
    bool failSurfaceCreation = false;

    // A flag, not a counter: after two BeginFrame calls a single EndFrame already leaves the
    // frame.
    void BeginFrame() override { m_InsideFrame = true; Note("BeginFrame"); }
    void EndFrame() override { m_InsideFrame = false; Note("EndFrame"); }
    void PresentFrame() override { ++presentedFrames; Note("PresentFrame"); }
    bool IsValidState() override { return valid; }
    // Lost-device tests: the state is invalid until HandleInvalidState, which recovers it
    // when recoverable is set.
    bool HandleInvalidState() override
    {
        Note("HandleInvalidState");
        // A valid device stays valid whatever recoverable says. With valid false, the result is
        // that of recoverable: true brings the device back and returns true, false leaves it lost
        // and returns false, so the caller may ask again later.
        valid = valid || recoverable;
        return valid;
    }
    // Atomic because a test may invalidate the device from its own thread while another thread is
    // using it.
    std::atomic<bool> valid{true};
    // A plain bool, unlike valid, so set it before another thread can enter HandleInvalidState.
    bool recoverable = true;
    void FinishRendering() override { Note("FinishRendering"); }

    // Read-back answers the colour of the last clear.
    bool CaptureScreenshot(int x, int y, int w, int h, uint8_t* rgba32, size_t size) override;
    bool ReadbackImage(ImageReference& image, int x, int y, int w, int h, int dx, int dy) override;
    void GrabIntoRenderTexture(RenderSurfaceBase*, RenderSurfaceBase*, int x, int y, int w, int h) override
    {
        Note("GrabIntoRenderTexture");
        // Only the rectangle is kept. The two surfaces are ignored and no pixels are copied, so
        // the effect of a grab cannot be looked for in the textures.
        grabs.push_back(RectInt{x, y, w, h});
    }

    // Operations that only need to be seen arriving.
    void SetShaderPropertiesCopied(const ShaderPropertySheet& sheet) override;
    // The two arrays run in parallel, one entry per shader stage: sizes[i] is the byte length of
    // the buffer at values[i].
    void SetShadersThreadable(const GfxShaderSet& shaders, const uint8_t* const values[kShaderStageCount],
                              const size_t sizes[kShaderStageCount]) override;
    // Adds to details as well as noting the call. Since most operations add nothing to details,
    // its indexes do not line up with those of log.
    void SetGpuProgramName(GpuProgram*, const char* name) override { Note("SetGpuProgramName"); details.push_back(std::string("program ") + name); }
    void DrawNullGeometryIndirect(int, int, uint32_t) override { Note("DrawNullGeometryIndirect"); }
    void ResolveDepthIntoTexture(RenderSurfaceBase*, RenderSurfaceBase*) override { Note("ResolveDepthIntoTexture"); }
    void SetRenderSurfaceHint(RenderSurfaceBase*, int, int) override { Note("SetRenderSurfaceHint"); }
    void ClearActiveSurfaceFlags() override { Note("ClearActiveSurfaceFlags"); }
    void ClearSurfaceFlag(RenderSurfaceBase*) override { Note("ClearSurfaceFlag"); }
    void SetRenderSurfaceName(RenderSurfaceBase*, const char* name) override { Note("SetRenderSurfaceName"); details.push_back(std::string("surface ") + name); }
    // Unlike the overrides that only note the call, this one goes on to the base class, whose own
    // handling would otherwise be lost. Noting first puts this name ahead of anything the base
    // call may note.
    void RegisterNativeTexture(int id, intptr_t native, int dim) override { Note("RegisterNativeTexture"); GfxThreadableDevice::RegisterNativeTexture(id, native, dim); }
    void UnregisterNativeTexture(int id) override { Note("UnregisterNativeTexture"); GfxThreadableDevice::UnregisterNativeTexture(id); }
    // One call makes two notes, "PresentFrameWith" and then "PresentFrame", but raises
    // presentedFrames once. The display argument is ignored.
    void PresentFrameWith(void* display) override { Note("PresentFrameWith"); PresentFrame(); }
    void RenderThreadNoOp() override { Note("RenderThreadNoOp"); }
    void SetActiveContext(void*) override { Note("SetActiveContext"); }
    void ReloadResources() override { Note("ReloadResources"); GfxThreadableDevice::ReloadResources(); }
    void BeginPluginRendering() override { Note("BeginPluginRendering"); }
    void EndPluginRendering() override { Note("EndPluginRendering"); }
    // The base version is not called, so the inherited m_StereoEye has to be set here.
    void SetStereoTarget(int eye) override { Note("SetStereoTarget"); m_StereoEye = eye; }
    // The value is written as a signed decimal number, so a pointer passed through here does not
    // appear in hexadecimal.
    void PassToStereoModuleA(intptr_t v) override { Note("PassToStereoModuleA"); details.push_back("stereo A " + std::to_string(v)); }
    void PassToStereoModuleB(intptr_t v) override { Note("PassToStereoModuleB"); details.push_back("stereo B " + std::to_string(v)); }
    void PassToStereoModuleC(intptr_t v) override { Note("PassToStereoModuleC"); details.push_back("stereo C " + std::to_string(v)); }
    void SetComputeUniform(ComputeProgramHandle*, const char* name, int byteSize, const void* data) override;
    void CopyComputeBufferCount(int, int, uint32_t) override { Note("CopyComputeBufferCount"); }
    // Value-buffer sizes per stage of the last SetShadersThreadable.
    size_t threadableSizes[kShaderStageCount] = {};
    // Indexed by stage like threadableSizes. The vectors own their bytes, so a test can still read
    // them after the caller's value buffers are gone.
    std::vector<uint8_t> threadableValues[kShaderStageCount];

    const DeviceBlendState* GetCurrentBlend() const { return m_Blend; }
    int GetCurrentStencilRef() const { return m_StencilRef; }

private:
    void Note(const char* what);

    const DeviceBlendState* m_Blend = nullptr;
    const DeviceDepthState* m_Depth = nullptr;
    const DeviceStencilState* m_Stencil = nullptr;
    const DeviceRasterState* m_Raster = nullptr;
    int m_StencilRef = 0;
    bool m_SRGB = false, m_NegativeScale = false, m_ScissorOn = false;
    Matrix4x4f m_World, m_View, m_Proj;
    RectInt m_Viewport, m_Scissor;
    const GpuProgram* m_Program = nullptr;
    // Borrowed pointers, with room for the largest number of colour targets; m_ActiveCount is the
    // count reported to callers.
    RenderSurfaceBase* m_Active[kMaxSupportedRenderTargets] = {};
    RenderSurfaceBase* m_ActiveDepth = nullptr;
    int m_ActiveCount = 0;
    // Holds raw pointers, so destroying the vector does not free the declarations; that has to be
    // done explicitly.
    std::vector<VertexDeclaration*> m_Declarations;
};
