// The device command stream: the client writes commands on the main thread, the render-thread
// worker reads and performs them on the real device. One writer, one reader, no locks (the
// core's StreamRingBuffer underneath). Display lists are the same format, recorded into a
// growable stream and played from their bytes.
//
// A command is its 32-bit id followed by its payload items; there is no length field, so the
// reader must reserve exactly what the writer reserved, in the same order and alignment. Every
// item is a multiple of 4 bytes; 8-byte items marked "A8" start at a multiple of 8. The writer's
// progress becomes visible only when it publishes, the reader's only when it releases.
#pragma once

#include "Runtime/Core/Threads/StreamRingBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"

#include <atomic>
#include <cstdint>
#include <vector>

enum GfxCommandID : uint32_t
{
    kGfxCmd_InvalidateState = 10001,
    kGfxCmd_SetDeviceOption = 10003,
    kGfxCmd_Clear = 10004,
    kGfxCmd_SetUserBackfaceMode = 10005,
    kGfxCmd_SetForceCullMode = 10006,
    kGfxCmd_SetInvertProjectionMatrix = 10007,
    kGfxCmd_BlendBarrier = 10008,
    kGfxCmd_CreateBlendState = 10009,
    kGfxCmd_CreateDepthState = 10010,
    kGfxCmd_CreateStencilState = 10011,
    kGfxCmd_CreateRasterState = 10012,
    kGfxCmd_SetBlendState = 10013,
    kGfxCmd_SetDepthState = 10014,
    kGfxCmd_SetStencilState = 10015,
    kGfxCmd_SetRasterState = 10016,
    kGfxCmd_SetSRGBWrite = 10017,
    kGfxCmd_SetWorldMatrix = 10018,
    kGfxCmd_SetViewMatrix = 10019,
    kGfxCmd_SetProjectionMatrix = 10020,
    kGfxCmd_SetLODFade = 10021,
    kGfxCmd_SetNegativeScaleWinding = 10022,
    kGfxCmd_SetViewport = 10023,
    kGfxCmd_SetScissorRect = 10024,
    kGfxCmd_DisableScissor = 10025,
    kGfxCmd_SetTextures = 10026,
    kGfxCmd_SetTextureParams = 10027,
    kGfxCmd_SetShaderPropertiesCopied = 10028,
    kGfxCmd_SetShaderPropertiesShared = 10029,
    kGfxCmd_CreateGpuProgram = 10030,
    kGfxCmd_SetShadersMainThread = 10031,
    kGfxCmd_DestroySubProgram = 10032,
    kGfxCmd_RegisterConstantBuffer = 10033,
    // The asynchronous commands (10034 to 10037) and dynamic batching (10038, 10040, 10041) run
    // on the client: their work reaches the render thread as dynamic vertex buffer chunks and
    // draws, and the meshes they read stay the main thread's. They are never written.
    kGfxCmd_SyncAllAsyncCommands = 10034,
    kGfxCmd_SyncAsyncCommand = 10035,
    kGfxCmd_ExecuteAsync = 10036,
    kGfxCmd_ExecuteAsyncWithDynamicGeometry = 10037,
    kGfxCmd_BeginDynamicBatching = 10038,
    kGfxCmd_AddDrawCallStatsSecondary = 10039,
    kGfxCmd_DynamicBatchMesh = 10040,
    kGfxCmd_EndDynamicBatching = 10041,
    kGfxCmd_AddDrawCallStats = 10042,
    kGfxCmd_AddSetPassStat = 10043,
    kGfxCmd_ReleaseSharedMeshData = 10044,
    kGfxCmd_ReleaseSharedTextureData = 10045,
    kGfxCmd_ReleaseAsyncCommandArg = 10046,
    kGfxCmd_CreateGPUSkinPoseBuffer = 10047,
    kGfxCmd_DeleteGPUSkinPoseBuffer = 10048,
    kGfxCmd_UpdateSkinPoseBuffer = 10049,
    kGfxCmd_SkinOnGPU = 10050,
    kGfxCmd_CreateRenderColorSurfacePlatform = 10051,
    kGfxCmd_CreateRenderDepthSurfacePlatform = 10052,
    kGfxCmd_DestroyRenderSurfacePlatform = 10053,
    kGfxCmd_DiscardContents = 10054,
    kGfxCmd_SetRenderTargets = 10055,
    kGfxCmd_ResolveColorSurface = 10056,
    kGfxCmd_ResolveDepthIntoTexture = 10057,
    kGfxCmd_SetRenderSurfaceHint = 10058,
    kGfxCmd_RegisterNativeTexture = 10059,
    kGfxCmd_UnregisterNativeTexture = 10060,
    kGfxCmd_UploadTexture2D = 10061,
    kGfxCmd_UploadTextureSubData2D = 10062,
    kGfxCmd_UploadTextureCube = 10063,
    kGfxCmd_UploadTexture3D = 10064,
    kGfxCmd_DeleteTexture = 10065,
    kGfxCmd_CreateSparseTexture = 10066,
    kGfxCmd_UploadSparseTextureTile = 10067,
    kGfxCmd_BeginFrame = 10068,
    kGfxCmd_EndFrame = 10069,
    kGfxCmd_PresentFrame = 10070,
    kGfxCmd_HandleInvalidState = 10071, // performed by the worker alone; the client never writes it
    kGfxCmd_FinishRendering = 10072,
    kGfxCmd_InsertCPUFence = 10073,
    // Immediate mode is gathered on the client and drawn through the dynamic vertex buffer, so
    // these are never written either.
    kGfxCmd_ImmediateVertex = 10074,
    kGfxCmd_ImmediateNormal = 10075,
    kGfxCmd_ImmediateColor = 10076,
    kGfxCmd_ImmediateTexCoordAll = 10077,
    kGfxCmd_ImmediateTexCoord = 10078,
    kGfxCmd_ImmediateBegin = 10079,
    kGfxCmd_ImmediateEnd = 10080,
    kGfxCmd_CaptureScreenshot = 10081,
    kGfxCmd_ReadbackImage = 10082,
    kGfxCmd_GrabIntoRenderTexture = 10083,
    kGfxCmd_SetActiveContext = 10084,
    kGfxCmd_ResetFrameStats = 10085,
    kGfxCmd_BeginFrameStats = 10086,
    kGfxCmd_EndFrameStats = 10087,
    kGfxCmd_SaveStats = 10088,
    kGfxCmd_RestoreStats = 10089,
    kGfxCmd_SyncFrameStats = 10090,
    kGfxCmd_SetGlobalDepthBias = 10091,
    kGfxCmd_SetWireframe = 10093,
    kGfxCmd_Quit = 10094,
    kGfxCmd_CreateIndexBuffer = 10095,
    kGfxCmd_CreateVertexBuffer = 10096,
    kGfxCmd_DeleteBuffer = 10097,
    kGfxCmd_UpdateBuffer = 10098,
    kGfxCmd_BufferWrite = 10099,
    kGfxCmd_GetVertexDeclaration = 10100,
    kGfxCmd_DrawBuffers = 10101,
    kGfxCmd_DynamicVBOChunk = 10102,
    kGfxCmd_DynamicVBODraw = 10103,
    kGfxCmd_BeginDynamicVBOFrame = 10104,
    kGfxCmd_CallDisplayList = 10105,
    kGfxCmd_EndDisplayList = 10106,
    // Proxies get their real surfaces when the surface is created (10051, 10052), so 10113 is
    // never written; a copied description gets the real surface behind its source from 10114.
    kGfxCmd_AllocRenderSurface = 10113,
    kGfxCmd_CopyRenderSurfaceDesc = 10114,
    kGfxCmd_DeallocRenderSurface = 10115,
    kGfxCmd_RenderThreadTakesOwnership = 10116,
    kGfxCmd_RenderThreadGivesUpOwnership = 10117,
    kGfxCmd_NotifyPluginsRenderEvent = 10127,
    kGfxCmd_RunPluginCallback = 10128,
    kGfxCmd_SetComputeBufferData = 10129,
    kGfxCmd_GetComputeBufferData = 10130,
    kGfxCmd_CopyComputeBufferCount = 10131,
    kGfxCmd_SetRandomWriteTargetTexture = 10132,
    kGfxCmd_SetRandomWriteTargetBuffer = 10133,
    kGfxCmd_ClearRandomWriteTargets = 10134,
    kGfxCmd_CreateComputeProgram = 10135,
    kGfxCmd_DestroyComputeProgram = 10136,
    kGfxCmd_ResolveComputeProgramResources = 10137,
    kGfxCmd_CreateComputeConstantBuffers = 10138,
    kGfxCmd_DestroyComputeConstantBuffers = 10139,
    kGfxCmd_CreateComputeBuffer = 10140,
    kGfxCmd_DestroyComputeBuffer = 10141,
    kGfxCmd_UpdateComputeConstantBuffers = 10142,
    kGfxCmd_ReleaseComputeProgramHint = 10143,
    kGfxCmd_UpdateComputeResources = 10144,
    kGfxCmd_DispatchComputeProgram = 10145,
    kGfxCmd_DrawNullGeometry = 10146,
    kGfxCmd_DrawNullGeometryIndirect = 10147,
    // A loose compute uniform by name (an id of this engine's own: the value, then the name).
    kGfxCmd_SetComputeUniform = 10148,
    kGfxCmd_DestroyGpuProgram = 10149,
    kGfxCmd_SetStereoTarget = 10150,
    kGfxCmd_PassToStereoModuleA = 10151,
    kGfxCmd_PassToStereoModuleB = 10152,
    kGfxCmd_PassToStereoModuleC = 10153,
    kGfxCmd_SetTextureName = 10156,
    kGfxCmd_SetRenderSurfaceName = 10157,
    kGfxCmd_SetBufferName = 10158,
    kGfxCmd_SetGpuProgramName = 10159,
    kGfxCmd_BeginDisplay = 10160,
    kGfxCmd_AsyncUploadTimeSlice = 10161,
    kGfxCmd_WaitForAsyncUpload = 10162,
    kGfxCmd_SetBackBufferColorDepthSurface = 10163,
    kGfxCmd_FirstID = 10001,
    kGfxCmd_LastID = 10163,
};

class GfxDevice;

// What the threaded client hands out for a compute constant buffer: the render thread puts the
// real buffer in when it creates it, and frees the holder when the buffers are destroyed.
struct ComputeConstantBufferHolder : ComputeConstantBuffer
{
    ComputeConstantBuffer* real = nullptr;
};

class GfxCommandStream
{
public:
    enum Mode { kModeThreaded, kModeRecording, kModePlayback };
    static constexpr uint32_t kThreadedSize = 0x800000;
    static constexpr uint32_t kChunkPiece = 4096;
    static constexpr uint32_t kChunkMarker = 1234;

    // Threaded: a ring between two threads; recording: a growable stream.
    explicit GfxCommandStream(Mode mode, uint32_t size = kThreadedSize);
    // Playback over a recorded list's bytes (kept alive by the caller).
    GfxCommandStream(const void* bytes, uint32_t size);

    Mode GetMode() const { return m_Mode; }
    uint32_t GetBufferSize() const { return m_Size; }
    // Bytes written so far by a recording stream.
    const uint8_t* GetBytes() const { return m_Ring.GetBuffer(); }
    uint32_t GetWrittenSize() const { return m_Ring.GetCurrentSize(); }
    StreamRingBuffer& GetRing() { return m_Ring; }

    // Whether data of n bytes travels in pieces: when it is more than half the buffer on the
    // main stream, or always for the commands that say so. Writer and reader agree by this rule.
    bool UsesChunks(uint64_t n, bool alwaysChunked) const
    {
        return alwaysChunked || (m_Mode == kModeThreaded && n > m_Size / 2);
    }

    // [SECTION] Writer
    void WriteCommand(uint32_t id) { Write<uint32_t>(id); }
    template<typename T> void Write(const T& v) { WriteBlock(&v, sizeof(T), 4); }
    template<typename T> void WriteA8(const T& v) { WriteBlock(&v, sizeof(T), 8); }
    void WriteBlock(const void* data, uint32_t n, uint32_t alignment);
    // Copied in one reservation, or chunked: u32 total, then pieces of at most 4096 bytes, each
    // followed by the marker 1234, published one by one.
    void WriteData(const void* data, uint64_t n, bool alwaysChunked = false);
    // The string's bytes with the terminator (its length + 1 travels before it).
    void WriteString(const char* s, uint32_t lengthPlusOne);
    // Makes what was written visible to the reader. A reader asleep on a threaded stream is
    // woken once a batch of commands waits for it (kWakeBatchBytes), so a writer that publishes
    // every command does not pay a wake-up for each one.
    void Publish()
    {
        m_Ring.WriteSubmitData();
        if (m_ReaderAsleep.load(std::memory_order_seq_cst) != 0)
            WakeReader(false);
    }
    // Publishes and wakes a sleeping reader now, whatever is pending: before the writer waits
    // for the reader, and at a frame's end.
    void Flush()
    {
        m_Ring.WriteSubmitData();
        if (m_ReaderAsleep.load(std::memory_order_seq_cst) != 0)
            WakeReader(true);
    }
    static constexpr uint32_t kWakeBatchBytes = 16 * 1024;
    // A sleeping reader looks again this often even when nobody wakes it, so commands the
    // writer published without a flush never wait longer.
    static constexpr int kReaderNapMicroseconds = 2000;
    void SetReaderNapMicroseconds(int us) { m_NapMicroseconds.store(us, std::memory_order_relaxed); }
    // For tests: how often the writer woke the reader, and whether it sleeps now.
    uint32_t GetReaderWakeCount() const { return m_WakeCount.load(std::memory_order_acquire); }
    bool IsReaderAsleep() const { return m_ReaderAsleep.load(std::memory_order_seq_cst) != 0; }

    // [SECTION] Reader
    // The next command id; 0 when a plain stream is exhausted.
    uint32_t ReadCommand();
    template<typename T> T Read() { T v{}; ReadBlock(&v, sizeof(T), 4); return v; }
    template<typename T> T ReadA8() { T v{}; ReadBlock(&v, sizeof(T), 8); return v; }
    // Reserves n bytes and returns them in the stream (valid until the next release).
    const void* ReadInPlace(uint32_t n, uint32_t alignment);
    bool ReadBlock(void* out, uint32_t n, uint32_t alignment);
    // Whether a read found less than it asked for (a list that ends inside a command, a size no
    // ring can hold). It stays set: what follows is out of step, and no value read is used.
    bool Failed() const { return m_Failed; }
    // Reads data written by WriteData into temp (copied or chunked by the same rule) and
    // releases; false when the stream ended or the pieces are out of step.
    bool ReadData(uint64_t n, std::vector<uint8_t>& temp, bool alwaysChunked = false);
    void Release() { m_Ring.ReadReleaseData(); }

private:
    void WakeReader(bool now);
    // The reader found no command: a short spin, then sleep until woken or the nap ends.
    void WaitForCommand();

    StreamRingBuffer m_Ring;
    // The reader's sleep: it raises m_ReaderAsleep (and notes how far it has read in
    // m_AsleepAtTotal) before it checks for data a last time and sleeps on m_WakeCount; the
    // writer checks the flag after each publish, takes it down and bumps the count to wake it.
    alignas(64) std::atomic<uint32_t> m_ReaderAsleep{0};
    std::atomic<uint32_t> m_AsleepAtTotal{0};
    alignas(64) std::atomic<uint32_t> m_WakeCount{0};
    std::atomic<int> m_NapMicroseconds{kReaderNapMicroseconds};
    Mode m_Mode;
    uint32_t m_Size;
    bool m_Failed = false;
};
