#include "Runtime/GfxDevice/Threaded/GfxDeviceWorker.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Threaded/GfxCommandStream.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"

#include <string>

namespace
{
    // The real surface behind a client record (null stays null).
    RenderSurfaceBase* RealSurfaceOf(RenderSurfaceBase* s)
    {
        return s ? static_cast<ClientRenderSurface*>(s)->real : nullptr;
    }
}

GfxDeviceWorker::GfxDeviceWorker(GfxCommandStream* stream, GfxDevice& real, GfxDeviceClient* client)
    : m_Stream(stream), m_Client(client), m_Real(real)
{
}

GfxDeviceWorker::~GfxDeviceWorker()
{
    Stop();
}

void GfxDeviceWorker::Start()
{
    if (m_Started || !m_Stream)
        return;
    m_Started = true;
    m_Running.store(true, std::memory_order_release);
    m_Thread.SetName("ZavelGfxDeviceWorker");
    m_Thread.Run(&GfxDeviceWorker::ThreadEntry, this);
}

void GfxDeviceWorker::Stop()
{
    if (!m_Started)
        return;
    m_Started = false;
    m_Stream->WriteCommand(kGfxCmd_Quit);
    m_Stream->Publish();
    m_Thread.WaitForExit(false);
}

void* GfxDeviceWorker::ThreadEntry(void* self)
{
    static_cast<GfxDeviceWorker*>(self)->Run();
    return nullptr;
}

void GfxDeviceWorker::Run()
{
    m_Real.AcquireThreadOwnership();
    SetRealGfxDeviceThreadOwner();
    m_Real.OnDeviceThreadAttached(true);
    for (;;)
    {
        const CommandResult r = RunCommand(*m_Stream, m_Real);
        if (r == kCommandQuit || r == kCommandEndOfStream)
            break;
        m_Executed.fetch_add(1, std::memory_order_relaxed);
    }
    m_Real.ReleaseThreadOwnership();
    m_Running.store(false, std::memory_order_release);
}

void GfxDeviceWorker::ReportUnhandledCommand(uint32_t id)
{
    m_Unhandled.fetch_add(1, std::memory_order_relaxed);
    ErrorStringMsg("GfxDeviceWorker: unhandled command id %u", id);
}

void GfxDeviceWorker::PlayDisplayList(const GfxDisplayList* list, GfxDevice& device)
{
    if (!list || list->m_Bytes.empty())
        return;
    if (m_ListDepth >= GfxDeviceClient::kMaxDisplayListDepth)
    {
        ErrorStringMsg("GfxDeviceClient: display lists nest deeper than %d; the call is skipped", GfxDeviceClient::kMaxDisplayListDepth);
        return;
    }
    ++m_ListDepth;
    GfxCommandStream stream(list->m_Bytes.data(), (uint32_t)list->m_Bytes.size());
    for (;;)
    {
        const CommandResult r = RunCommand(stream, device);
        if (r != kCommandDone)
            break;
    }
    --m_ListDepth;
}

GfxDeviceWorker::CommandResult GfxDeviceWorker::RunCommand(GfxCommandStream& s, GfxDevice& d)
{
    const uint32_t id = s.ReadCommand();
    if (id == 0)
        return kCommandEndOfStream;
    switch (id)
    {
    case kGfxCmd_InvalidateState: d.InvalidateState(); break;
    case kGfxCmd_Clear:
    {
        const uint32_t flags = s.Read<uint32_t>();
        struct { float c[4]; } color = s.Read<decltype(color)>();
        const float depth = s.Read<float>();
        const uint32_t stencil = s.Read<uint32_t>();
        d.Clear(flags, color.c, depth, (int)stencil);
        break;
    }
    case kGfxCmd_SetUserBackfaceMode: d.SetUserBackfaceMode(s.Read<uint32_t>() != 0); break;
    case kGfxCmd_SetForceCullMode: d.SetForceCullMode(s.Read<int32_t>()); break;
    case kGfxCmd_SetInvertProjectionMatrix: d.SetInvertProjectionMatrix(s.Read<uint32_t>() != 0); break;
    case kGfxCmd_CreateBlendState:
    case kGfxCmd_CreateDepthState:
    case kGfxCmd_CreateStencilState:
    case kGfxCmd_CreateRasterState:
    {
        // The proxy is the client's interned state: its description never changes.
        const void* proxy = s.ReadA8<const void*>();
        if (!m_Client || !proxy || m_Client->m_RealStates.count(proxy))
            break;
        const void* real = nullptr;
        if (id == kGfxCmd_CreateBlendState)
            real = d.CreateBlendState(static_cast<const DeviceBlendState*>(proxy)->sourceState);
        else if (id == kGfxCmd_CreateDepthState)
            real = d.CreateDepthState(static_cast<const DeviceDepthState*>(proxy)->sourceState);
        else if (id == kGfxCmd_CreateStencilState)
            real = d.CreateStencilState(static_cast<const DeviceStencilState*>(proxy)->sourceState);
        else
            real = d.CreateRasterState(static_cast<const DeviceRasterState*>(proxy)->sourceState);
        m_Client->m_RealStates[proxy] = real;
        break;
    }
    case kGfxCmd_SetBlendState:
    {
        const DeviceBlendState* p = s.ReadA8<const DeviceBlendState*>();
        d.SetBlendState(m_Client ? m_Client->RealBlend(p) : nullptr);
        break;
    }
    case kGfxCmd_SetDepthState:
    {
        const DeviceDepthState* p = s.ReadA8<const DeviceDepthState*>();
        d.SetDepthState(m_Client ? m_Client->RealDepth(p) : nullptr);
        break;
    }
    case kGfxCmd_SetStencilState:
    {
        const DeviceStencilState* p = s.ReadA8<const DeviceStencilState*>();
        const uint32_t ref = s.Read<uint32_t>();
        d.SetStencilState(m_Client ? m_Client->RealStencil(p) : nullptr, (int)ref);
        break;
    }
    case kGfxCmd_SetRasterState:
    {
        const DeviceRasterState* p = s.ReadA8<const DeviceRasterState*>();
        d.SetRasterState(m_Client ? m_Client->RealRaster(p) : nullptr);
        break;
    }
    case kGfxCmd_SetSRGBWrite: d.SetSRGBWrite(s.Read<uint32_t>() != 0); break;
    case kGfxCmd_SetWorldMatrix: d.SetWorldMatrix(s.Read<Matrix4x4f>()); break;
    case kGfxCmd_SetViewMatrix: d.SetViewMatrix(s.Read<Matrix4x4f>()); break;
    case kGfxCmd_SetProjectionMatrix: d.SetProjectionMatrix(s.Read<Matrix4x4f>()); break;
    case kGfxCmd_SetNegativeScaleWinding: d.SetNegativeScaleWinding((s.Read<uint32_t>() & 0xff) != 0); break;
    case kGfxCmd_SetViewport: d.SetViewport(s.Read<RectInt>()); break;
    case kGfxCmd_SetScissorRect: d.SetScissorRect(s.Read<RectInt>()); break;
    case kGfxCmd_DisableScissor: d.DisableScissor(); break;
    case kGfxCmd_RegisterConstantBuffer:
    {
        const uint32_t name = s.Read<uint32_t>();
        d.RegisterConstantBuffer((int)name, (int)s.Read<uint32_t>());
        break;
    }
    case kGfxCmd_SetRenderTargets:
    {
        RenderTargetSetup setup;
        s.ReadBlock(&setup, sizeof(setup), 8);
        if (setup.colorCount < 0 || setup.colorCount > kMaxSupportedRenderTargets)
            return kCommandEndOfStream;
        for (int i = 0; i < setup.colorCount; ++i)
            setup.color[i] = RealSurfaceOf(setup.color[i]);
        setup.depth = RealSurfaceOf(setup.depth);
        d.SetRenderTargets(setup);
        break;
    }
    case kGfxCmd_ResolveColorSurface:
    {
        RenderSurfaceBase* src = s.ReadA8<RenderSurfaceBase*>();
        RenderSurfaceBase* dst = s.ReadA8<RenderSurfaceBase*>();
        d.ResolveColorSurface(RealSurfaceOf(src), RealSurfaceOf(dst));
        break;
    }
    case kGfxCmd_DiscardContents:
    {
        RenderSurfaceBase* real = RealSurfaceOf(s.ReadA8<RenderSurfaceBase*>());
        d.DiscardContents(real);
        break;
    }
    case kGfxCmd_GrabIntoRenderTexture:
    {
        RenderSurfaceBase* color = s.ReadA8<RenderSurfaceBase*>();
        RenderSurfaceBase* depth = s.ReadA8<RenderSurfaceBase*>();
        int32_t r[4];
        s.ReadBlock(r, sizeof(r), 4);
        d.GrabIntoRenderTexture(RealSurfaceOf(color), RealSurfaceOf(depth), r[0], r[1], r[2], r[3]);
        break;
    }
    case kGfxCmd_ResolveDepthIntoTexture:
    {
        ClientRenderSurface* color = s.ReadA8<ClientRenderSurface*>();
        ClientRenderSurface* depth = s.ReadA8<ClientRenderSurface*>();
        d.ResolveDepthIntoTexture(color ? color->real : nullptr, depth ? depth->real : nullptr);
        break;
    }
    case kGfxCmd_SetRenderSurfaceHint:
    {
        ClientRenderSurface* surface = s.ReadA8<ClientRenderSurface*>();
        const uint32_t mode = s.Read<uint32_t>();
        const uint32_t level = s.Read<uint32_t>();
        d.SetRenderSurfaceHint(surface ? surface->real : nullptr, (int)mode, (int)level);
        break;
    }
    case kGfxCmd_RegisterNativeTexture:
    {
        const uint64_t texture = s.ReadA8<uint64_t>();
        const int64_t native = s.Read<int64_t>();
        const uint64_t dimension = s.Read<uint64_t>();
        d.RegisterNativeTexture((int)(uint32_t)texture, (intptr_t)native, (int)(uint32_t)dimension);
        break;
    }
    case kGfxCmd_UnregisterNativeTexture: d.UnregisterNativeTexture((int)s.Read<uint32_t>()); break;
    case kGfxCmd_SetActiveContext: d.SetActiveContext(s.ReadA8<void*>()); break;
    case kGfxCmd_DispatchComputeProgram:
    {
        ComputeProgramHandle* program = s.ReadA8<ComputeProgramHandle*>();
        const uint32_t x = s.Read<uint32_t>();
        const uint32_t y = s.Read<uint32_t>();
        d.DispatchComputeProgram(program, (int)x, (int)y, (int)s.Read<uint32_t>());
        break;
    }
    case kGfxCmd_AsyncUploadTimeSlice:
    {
        const uint32_t slice = s.Read<uint32_t>();
        d.AsyncResourceUpload((int)slice, (int)s.Read<uint32_t>());
        break;
    }
    case kGfxCmd_SetTextures:
    {
        const uint32_t stage = s.Read<uint32_t>();
        const uint32_t count = s.Read<uint32_t>();
        if (count > 32)
        {
            ErrorStringMsg("GfxDeviceWorker: %u texture bindings; the command stream is out of step", count);
            return kCommandEndOfStream;
        }
        GfxTextureBinding bindings[32];
        s.ReadBlock(bindings, (uint32_t)(sizeof(GfxTextureBinding) * count), 4);
        d.SetTextures((int)stage, (int)count, bindings);
        break;
    }
    case kGfxCmd_SetTextureParams:
    {
        const GfxTextureParamsRecord r = s.Read<GfxTextureParamsRecord>();
        d.SetTextureParams((int)r.id, (int)r.dimension, (int)r.filter, (int)r.wrap, (int)r.anisotropy, r.mipmaps[0] != 0,
                           r.compare != 0, r.mipBias, r.srgbDecode != 0);
        break;
    }
    case kGfxCmd_UploadTexture2D:
    {
        uint32_t h[10];
        s.ReadBlock(h, sizeof(h), 4);
        if (!s.ReadData(h[2], m_Temp))
            return kCommandEndOfStream;
        d.UploadTexture2D((int)h[0], (int)h[1], h[2] ? m_Temp.data() : nullptr, h[2], (int)h[3], (int)h[4], (int)h[5], (int)h[6], h[7], (int)h[8]);
        break;
    }
    case kGfxCmd_UploadTextureSubData2D:
    {
        uint32_t h[9];
        s.ReadBlock(h, sizeof(h), 4);
        if (!s.ReadData(h[1], m_Temp))
            return kCommandEndOfStream;
        d.UploadTextureSubData2D((int)h[0], h[1] ? m_Temp.data() : nullptr, h[1], (int)h[2], (int)h[3], (int)h[4], (int)h[5], (int)h[6], (int)h[7], (int)h[8]);
        break;
    }
    case kGfxCmd_UploadTextureCube:
    {
        uint32_t h[8];
        s.ReadBlock(h, sizeof(h), 4);
        if (!s.ReadData(h[1], m_Temp))
            return kCommandEndOfStream;
        d.UploadTextureCube((int)h[0], h[1] ? m_Temp.data() : nullptr, h[1], h[2], (int)h[3], (int)h[4], (int)h[5], h[6], (int)h[7]);
        break;
    }
    case kGfxCmd_UploadTexture3D:
    {
        uint32_t h[8];
        s.ReadBlock(h, sizeof(h), 4);
        if (!s.ReadData(h[1], m_Temp))
            return kCommandEndOfStream;
        d.UploadTexture3D((int)h[0], h[1] ? m_Temp.data() : nullptr, h[1], (int)h[2], (int)h[3], (int)h[4], (int)h[5], (int)h[6], h[7]);
        break;
    }
    case kGfxCmd_DeleteTexture: d.DeleteTexture((int)s.Read<uint32_t>()); break;
    case kGfxCmd_BeginFrame: d.BeginFrame(); break;
    case kGfxCmd_EndFrame: d.EndFrame(); break;
    case kGfxCmd_Quit: s.Release(); return kCommandQuit;
    case kGfxCmd_CreateIndexBuffer:
    case kGfxCmd_CreateVertexBuffer:
    {
        ClientBuffer* b = s.ReadA8<ClientBuffer*>();
        if (b)
            b->real = id == kGfxCmd_CreateIndexBuffer ? d.CreateIndexBuffer() : d.CreateVertexBuffer();
        break;
    }
    case kGfxCmd_DeleteBuffer:
    {
        ClientBuffer* b = s.ReadA8<ClientBuffer*>();
        if (b)
        {
            d.DeleteBuffer(b->real);
            delete b;
        }
        break;
    }
    case kGfxCmd_UpdateBuffer:
    {
        struct { ClientBuffer* buffer; uint32_t usage, mode; uint64_t size; uint32_t flags, follows; } block;
        s.ReadBlock(&block, sizeof(block), 8);
        if (block.follows && !s.ReadData(block.size, m_Temp))
            return kCommandEndOfStream;
        if (block.buffer)
            d.UpdateBuffer(block.buffer->real, (int)block.usage, (int)block.mode, (uint32_t)block.size,
                           block.follows ? m_Temp.data() : nullptr, block.flags);
        break;
    }
    case kGfxCmd_GetVertexDeclaration:
    {
        ClientVertexDeclaration* decl = s.ReadA8<ClientVertexDeclaration*>();
        const VertexChannelsLayout layout = s.Read<VertexChannelsLayout>();
        if (decl)
            decl->real = d.GetVertexDeclaration(layout);
        break;
    }
    case kGfxCmd_DrawBuffers:
    {
        GfxDrawBuffersBlock block;
        s.ReadBlock(&block, sizeof(block), 8);
        // The writer never sends more than the stream room; a larger count means the stream is broken.
        if (block.streamCount > (uint32_t)kMaxVertexStreams)
        {
            ErrorStringMsg("GfxDeviceWorker: a draw with %u vertex streams; the command stream is out of step", block.streamCount);
            return kCommandEndOfStream;
        }
        VertexStreamSource streams[kMaxVertexStreams];
        for (uint32_t i = 0; i < block.streamCount; ++i)
        {
            const GfxDrawStreamRecord r = s.ReadA8<GfxDrawStreamRecord>();
            streams[i].buffer = r.buffer ? r.buffer->real : nullptr;
            streams[i].stride = r.stride;
        }
        const void* ranges = s.ReadInPlace((uint32_t)(sizeof(DrawBuffersRange) * block.rangeCount), 4);
        if (!ranges)
            return kCommandEndOfStream;
        d.DrawBuffers(block.indexBuffer ? block.indexBuffer->real : nullptr, streams, (int)block.streamCount,
                      static_cast<const DrawBuffersRange*>(ranges), (int)block.rangeCount,
                      block.declaration ? block.declaration->real : nullptr, block.channels);
        break;
    }
    case kGfxCmd_CallDisplayList:
    {
        const GfxDisplayList* list = s.ReadA8<const GfxDisplayList*>();
        const bool release = s.Read<uint32_t>() != 0;
        PlayDisplayList(list, d);
        if (release && list)
            list->Release();
        break;
    }
    case kGfxCmd_EndDisplayList: s.Release(); return kCommandEndOfList;
    case kGfxCmd_NotifyPluginsRenderEvent: d.NotifyPluginsRenderEvent((int)s.Read<uint32_t>()); break;
    case kGfxCmd_RunPluginCallback:
    {
        const GfxPluginCallback callback = s.ReadA8<GfxPluginCallback>();
        d.RunPluginCallback(callback, (int)s.Read<uint32_t>());
        break;
    }
    case kGfxCmd_SetComputeBufferData:
    {
        const uint32_t buffer = s.Read<uint32_t>();
        const uint64_t size = s.ReadA8<uint64_t>();
        if (!s.ReadData(size, m_Temp, true))
            return kCommandEndOfStream;
        d.SetComputeBufferData((int)buffer, m_Temp.data(), (size_t)size);
        break;
    }
    case kGfxCmd_CopyComputeBufferCount:
    {
        const uint32_t src = s.Read<uint32_t>();
        const uint32_t dst = s.Read<uint32_t>();
        d.CopyComputeBufferCount((int)src, (int)dst, s.Read<uint32_t>());
        break;
    }
    case kGfxCmd_SetRandomWriteTargetTexture:
    {
        const uint32_t index = s.Read<uint32_t>();
        d.SetRandomWriteTargetTexture((int)index, (int)s.Read<uint32_t>());
        break;
    }
    case kGfxCmd_SetRandomWriteTargetBuffer:
    {
        const uint32_t index = s.Read<uint32_t>();
        d.SetRandomWriteTargetBuffer((int)index, (int)s.Read<uint32_t>());
        break;
    }
    case kGfxCmd_ClearRandomWriteTargets: d.ClearRandomWriteTargets(); break;
    case kGfxCmd_CreateComputeBuffer:
    {
        const uint32_t buffer = s.Read<uint32_t>();
        const uint64_t count = s.ReadA8<uint64_t>();
        const uint64_t stride = s.ReadA8<uint64_t>();
        d.CreateComputeBuffer((int)buffer, (int)count, (int)stride, s.Read<uint32_t>());
        break;
    }
    case kGfxCmd_DestroyComputeBuffer: d.DestroyComputeBuffer((int)s.Read<uint32_t>()); break;
    case kGfxCmd_DrawNullGeometry:
    case kGfxCmd_DrawNullGeometryIndirect:
    {
        const uint32_t topology = s.Read<uint32_t>();
        const uint32_t a = s.Read<uint32_t>();
        const uint32_t b = s.Read<uint32_t>();
        if (id == kGfxCmd_DrawNullGeometry)
            d.DrawNullGeometry((int)topology, (int)a, (int)b);
        else
            d.DrawNullGeometryIndirect((int)topology, (int)a, b);
        break;
    }
    case kGfxCmd_SetStereoTarget: d.SetStereoTarget((int)s.Read<uint32_t>()); break;
    case kGfxCmd_SetTextureName:
    {
        const uint64_t word = s.Read<uint64_t>();
        const uint32_t lengthPlusOne = (uint32_t)(word >> 32);
        const char* text = static_cast<const char*>(s.ReadInPlace(lengthPlusOne, 4));
        if (text && lengthPlusOne > 0)
            d.SetTextureName((int)(uint32_t)word, std::string(text, lengthPlusOne - 1).c_str());
        break;
    }
    case kGfxCmd_DeviceCall:
        if (!s.ExecuteCall(d))
            return kCommandEndOfStream;
        break;
    default:
        // No length travels with a command: what follows may be out of step, but reading goes on.
        ReportUnhandledCommand(id);
        break;
    }
    s.Release();
    return kCommandDone;
}
