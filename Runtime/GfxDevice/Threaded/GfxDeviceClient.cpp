#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/Threaded/GfxCommandStream.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceWorker.h"
#include "Runtime/Core/Kernels/VertexKernels.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Semaphore.h"

#include <chrono>
#include <mutex>
#include <string>
#include <cstdlib>
#include <cstring>

namespace
{
    RenderSurfaceBase* RealSurface(RenderSurfaceBase* s)
    {
        return s ? static_cast<ClientRenderSurface*>(s)->real : nullptr;
    }
    GfxBuffer* RealBuffer(GfxBuffer* b)
    {
        return b ? static_cast<ClientBuffer*>(b)->real : nullptr;
    }
}

namespace
{
    // The answer of a blocking request: shared by the waiting client and the command, so a
    // command that runs after the client stopped waiting still writes into live memory. The
    // render thread fills it; the client copies the result out only when it arrived, and a
    // late result nobody takes is destroyed on the render thread.
    struct RequestAnswer
    {
        std::atomic<int> refs{2}; // the client's and the command's
        std::mutex lock;
        bool done = false, abandoned = false;
        bool ok = false;
        void* result = nullptr;
        int ints[2] = {1, 1};
        std::vector<uint8_t> bytes;
        std::string text;
        std::unique_ptr<GpuProgramParameters> params;
        ImageReference image;
        void (*discard)(GfxDevice&, RequestAnswer&) = nullptr;

        void Release()
        {
            if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
                delete this;
        }
        // Render thread, after the request ran.
        void Complete(GfxDevice& device)
        {
            bool drop;
            {
                std::lock_guard<std::mutex> guard(lock);
                done = true;
                drop = abandoned;
            }
            if (drop && discard)
                discard(device, *this);
            Release();
        }
        // Client thread, after its wait: true when the answer is there (the client then reads
        // it and releases); false marks it abandoned.
        bool Claim()
        {
            std::lock_guard<std::mutex> guard(lock);
            abandoned = !done;
            return done;
        }
    };
}

GfxDeviceClient::GfxDeviceClient(bool threaded, unsigned flags)
    : m_Threaded(threaded), m_Flags(flags), m_AnswerSemaphore(new Semaphore())
{
}

GfxDeviceClient::~GfxDeviceClient()
{
    ReleaseDeviceResources();
    if (m_Recording)
        m_Recording->Release();
    m_Recording = nullptr;
    if (m_Worker)
    {
        m_Worker->Stop();
        m_Worker.reset();
        // The render thread released the context; the real device goes down on this thread.
        if (m_Real)
            m_Real->AcquireThreadOwnership();
    }
    for (RenderSurfaceBase* s : {m_BackBufferColor, m_BackBufferDepth})
        DeallocRenderSurface(s);
    m_BackBufferColor = m_BackBufferDepth = nullptr;
    for (int kind = 0; kind < 2; ++kind)
        while (GfxBuffer* b = m_BufferLists[kind])
        {
            UnlinkBuffer(b);
            ClientBuffer* cb = static_cast<ClientBuffer*>(b);
            if (m_Real && cb->real)
                m_Real->DeleteBuffer(cb->real);
            delete cb;
        }
    if (m_OwnsReal)
    {
        if (m_Real && IsRealGfxDevice(m_Real))
            SetRealGfxDevice(nullptr);
        delete m_Real;
    }
}


void* GfxDeviceClient::CopyPayload(const void* data, size_t size)
{
    if (!data || size == 0)
        return nullptr;
    void* p = malloc(size);
    if (p)
        memcpy(p, data, size);
    if (p && m_Recording)
        m_Recording->m_Payloads.push_back(p);
    return p;
}

// ---------------------------------------------------------------------------------------------
// Display lists

GfxDisplayList::~GfxDisplayList()
{
    for (void* p : m_Payloads)
        free(p);
    for (const GfxDisplayList* l : m_Lists)
        l->Release();
    for (const GpuProgramParameters* p : m_Params)
        p->Release();
    for (ShaderPropertySheet* sheet : m_Sheets)
        delete sheet;
}

void GfxDisplayList::Release() const
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

bool GfxDeviceClient::BeginRecordingDisplayList()
{
    if (m_Recording)
    {
        ErrorString("GfxDeviceClient: a display list is already being recorded");
        return false;
    }
    m_Recording = new GfxDisplayList();
    m_Recording->m_Writer.reset(new GfxCommandStream(GfxCommandStream::kModeRecording, 4096));
    return true;
}

bool GfxDeviceClient::EndRecordingDisplayList(GfxDisplayList*& list)
{
    list = nullptr;
    GfxDisplayList* recorded = m_Recording;
    if (!recorded)
        return false;
    m_Recording = nullptr;
    GfxCommandStream& w = *recorded->m_Writer;
    w.WriteCommand(kGfxCmd_EndDisplayList);
    recorded->m_Bytes.assign(w.GetBytes(), w.GetBytes() + w.GetWrittenSize());
    recorded->m_Writer.reset();
    // The recorded operations take effect now; a list that cannot be replayed is then dropped
    // (the call's own reference keeps it until it was played).
    CallDisplayList(recorded);
    if (!recorded->m_Replayable)
    {
        recorded->Release();
        return false;
    }
    list = recorded;
    return true;
}

void GfxDeviceClient::CallDisplayList(const GfxDisplayList* list)
{
    if (!list)
        return;
    // The call holds a reference until the list was played; inside a recording the outer list
    // holds it for as long as it lives.
    list->AddRef();
    const bool release = m_Recording == nullptr;
    if (m_Recording)
        m_Recording->m_Lists.push_back(list);
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_CallDisplayList);
        s->WriteA8(list);
        s->Write<uint32_t>(release ? 1 : 0);
        s->Publish();
        return;
    }
    if (m_Real)
    {
        if (!m_Player)
            m_Player.reset(new GfxDeviceWorker(nullptr, *m_Real, this));
        m_Player->PlayDisplayList(list, *m_Real);
    }
    if (release)
        list->Release();
}

bool GfxDeviceClient::StartWorker(int renderer, int api, unsigned flags)
{
    (void)flags;
    GfxDevice* real = CreateRealGfxDevice(renderer, api);
    if (!real)
        return false;
    BindRealDevice(real, true);
    return true;
}

void GfxDeviceClient::BindRealDevice(GfxDevice* real, bool ownsReal)
{
    m_Real = real;
    m_OwnsReal = ownsReal;
    m_Renderer = real ? real->GetRenderer() : 0;
    m_ApiLevel = real ? real->GetApiLevel() : 0;
    if (!real)
        return;
    if (real->GetBackBufferColorSurface())
    {
        ClientRenderSurface* c = static_cast<ClientRenderSurface*>(AllocRenderSurface(true));
        ClientRenderSurface* d = static_cast<ClientRenderSurface*>(AllocRenderSurface(false));
        memcpy(static_cast<RenderSurfaceBase*>(c), real->GetBackBufferColorSurface(), sizeof(RenderSurfaceBase));
        memcpy(static_cast<RenderSurfaceBase*>(d), real->GetBackBufferDepthSurface(), sizeof(RenderSurfaceBase));
        c->real = real->GetBackBufferColorSurface();
        d->real = real->GetBackBufferDepthSurface();
        c->backBuffer = d->backBuffer = true;
        m_BackBufferColor = c;
        m_BackBufferDepth = d;
        m_ActiveColor[0] = c;
        m_ActiveDepth = d;
        m_ActiveColorCount = 1;
    }
    m_Initialized = true;
    // The real device behind the client is the process's real device while the client lives.
    if (ownsReal)
        SetRealGfxDevice(real);
    if (m_Threaded)
    {
        m_Stream.reset(new GfxCommandStream(GfxCommandStream::kModeThreaded));
        real->ReleaseThreadOwnership();
        m_Worker.reset(new GfxDeviceWorker(m_Stream.get(), *real, this));
        m_Worker->Start();
    }
    else
        real->OnDeviceThreadAttached(false);
}

bool GfxDeviceClient::WaitForWorker()
{
    if (!m_Stream)
        return true;
    if (!m_Worker || !m_Worker->IsRunning())
    {
        ErrorString("GfxDeviceClient: no render thread to wait for");
        return false;
    }
    const uint64_t ticket = ++m_Requested;
    std::atomic<uint64_t>* answered = &m_Answered;
    Semaphore* sem = m_AnswerSemaphore.get();
    m_Stream->WriteCall([answered, sem, ticket](GfxDevice&) {
        answered->store(ticket, std::memory_order_release);
        sem->Signal();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_WaitTimeoutMs);
    while (m_Answered.load(std::memory_order_acquire) < ticket)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || !m_Worker->IsRunning())
        {
            ErrorStringMsg("GfxDeviceClient: the render thread did not answer within %d ms", m_WaitTimeoutMs);
            return false;
        }
        const int ms = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // A signal left by an earlier, abandoned wait only makes this loop check the ticket again.
        sem->WaitForSignal(ms > 0 ? ms : 1);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// State

void GfxDeviceClient::InvalidateState()
{
    GfxDevice::InvalidateState();
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_InvalidateState);
    }
    else if (m_Real)
        m_Real->InvalidateState();
}

void GfxDeviceClient::Clear(uint32_t flags, const float color[4], float depth, int stencil)
{
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_Clear);
        s->Write<uint32_t>(flags);
        s->WriteBlock(color, 16, 4);
        s->Write<float>(depth);
        s->Write<uint32_t>((uint32_t)stencil);
        s->Publish();
    }
    else if (m_Real)
        m_Real->Clear(flags, color, depth, stencil);
}

const DeviceBlendState* GfxDeviceClient::RealBlend(const DeviceBlendState* p) const
{
    auto it = m_RealStates.find(p);
    return it == m_RealStates.end() ? nullptr : static_cast<const DeviceBlendState*>(it->second);
}
const DeviceDepthState* GfxDeviceClient::RealDepth(const DeviceDepthState* p) const
{
    auto it = m_RealStates.find(p);
    return it == m_RealStates.end() ? nullptr : static_cast<const DeviceDepthState*>(it->second);
}
const DeviceStencilState* GfxDeviceClient::RealStencil(const DeviceStencilState* p) const
{
    auto it = m_RealStates.find(p);
    return it == m_RealStates.end() ? nullptr : static_cast<const DeviceStencilState*>(it->second);
}
const DeviceRasterState* GfxDeviceClient::RealRaster(const DeviceRasterState* p) const
{
    auto it = m_RealStates.find(p);
    return it == m_RealStates.end() ? nullptr : static_cast<const DeviceRasterState*>(it->second);
}

// The proxies are interned here; the real objects are created by a command on the render
// thread, which owns the real device (never from the calling thread).
DeviceBlendState* GfxDeviceClient::CreateBlendState(const GfxBlendState& s)
{
    DeviceBlendState* proxy = GfxDevice::CreateBlendState(s);
    RecordingPause pause(*this);
    if (GfxCommandStream* w = Writer())
    {
        w->WriteCommand(kGfxCmd_CreateBlendState);
        w->WriteA8(proxy);
        w->Publish();
    }
    else if (m_Real && !m_RealStates.count(proxy))
        m_RealStates[proxy] = m_Real->CreateBlendState(proxy->sourceState);
    return proxy;
}

DeviceDepthState* GfxDeviceClient::CreateDepthState(const GfxDepthState& s)
{
    DeviceDepthState* proxy = GfxDevice::CreateDepthState(s);
    RecordingPause pause(*this);
    if (GfxCommandStream* w = Writer())
    {
        w->WriteCommand(kGfxCmd_CreateDepthState);
        w->WriteA8(proxy);
        w->Publish();
    }
    else if (m_Real && !m_RealStates.count(proxy))
        m_RealStates[proxy] = m_Real->CreateDepthState(proxy->sourceState);
    return proxy;
}

DeviceStencilState* GfxDeviceClient::CreateStencilState(const GfxStencilState& s)
{
    DeviceStencilState* proxy = GfxDevice::CreateStencilState(s);
    RecordingPause pause(*this);
    if (GfxCommandStream* w = Writer())
    {
        w->WriteCommand(kGfxCmd_CreateStencilState);
        w->WriteA8(proxy);
        w->Publish();
    }
    else if (m_Real && !m_RealStates.count(proxy))
        m_RealStates[proxy] = m_Real->CreateStencilState(proxy->sourceState);
    return proxy;
}

DeviceRasterState* GfxDeviceClient::CreateRasterState(const GfxRasterState& s)
{
    DeviceRasterState* proxy = GfxDevice::CreateRasterState(s);
    RecordingPause pause(*this);
    if (GfxCommandStream* w = Writer())
    {
        w->WriteCommand(kGfxCmd_CreateRasterState);
        w->WriteA8(proxy);
        w->Publish();
    }
    else if (m_Real && !m_RealStates.count(proxy))
        m_RealStates[proxy] = m_Real->CreateRasterState(proxy->sourceState);
    return proxy;
}

void GfxDeviceClient::SetBlendState(const DeviceBlendState* state)
{
    if (GfxCommandStream* w = Writer())
    {
        w->WriteCommand(kGfxCmd_SetBlendState);
        w->WriteA8(state);
    }
    else if (m_Real)
        m_Real->SetBlendState(RealBlend(state));
}

void GfxDeviceClient::SetRasterState(const DeviceRasterState* state)
{
    if (GfxCommandStream* w = Writer())
    {
        w->WriteCommand(kGfxCmd_SetRasterState);
        w->WriteA8(state);
    }
    else if (m_Real)
        m_Real->SetRasterState(RealRaster(state));
}

void GfxDeviceClient::SetDepthState(const DeviceDepthState* state)
{
    if (GfxCommandStream* w = Writer())
    {
        w->WriteCommand(kGfxCmd_SetDepthState);
        w->WriteA8(state);
    }
    else if (m_Real)
        m_Real->SetDepthState(RealDepth(state));
}

void GfxDeviceClient::SetStencilState(const DeviceStencilState* state, int ref)
{
    if (GfxCommandStream* w = Writer())
    {
        w->WriteCommand(kGfxCmd_SetStencilState);
        w->WriteA8(state);
        w->Write<uint32_t>((uint32_t)ref);
    }
    else if (m_Real)
        m_Real->SetStencilState(RealStencil(state), ref);
}

void GfxDeviceClient::SetSRGBWrite(bool enable)
{
    m_SRGBWrite = enable;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetSRGBWrite);
        s->Write<uint32_t>(enable ? 1 : 0);
    }
    else if (m_Real)
        m_Real->SetSRGBWrite(enable);
}

void GfxDeviceClient::SetUserBackfaceMode(bool enable)
{
    m_UserBackface = enable;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetUserBackfaceMode);
        s->Write<uint32_t>(enable ? 1 : 0);
    }
    else if (m_Real)
        m_Real->SetUserBackfaceMode(enable);
}

void GfxDeviceClient::SetForceCullMode(int mode)
{
    m_ForcedCullMode = mode;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetForceCullMode);
        s->Write<int32_t>(mode);
    }
    else if (m_Real)
        m_Real->SetForceCullMode(mode);
}

void GfxDeviceClient::SetInvertProjectionMatrix(bool flag)
{
    GfxDevice::SetInvertProjectionMatrix(flag);
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetInvertProjectionMatrix);
        s->Write<uint32_t>(flag ? 1 : 0);
    }
    else if (m_Real)
        m_Real->SetInvertProjectionMatrix(flag);
}

// ---------------------------------------------------------------------------------------------
// Transforms and viewport

void GfxDeviceClient::SetWorldMatrix(const Matrix4x4f& m)
{
    m_World = m;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetWorldMatrix);
        s->Write(m);
    }
    else if (m_Real)
        m_Real->SetWorldMatrix(m);
}

void GfxDeviceClient::SetViewMatrix(const Matrix4x4f& m)
{
    m_View = m;
    // The OpenGL ES device starts each view with an identity world; the mirror follows it.
    if (m_Renderer == kGfxRendererOpenGLES20 || m_Renderer == kGfxRendererOpenGLES3x || m_Renderer == kGfxRendererOpenGLCore)
        m_World.SetIdentity();
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetViewMatrix);
        s->Write(m);
    }
    else if (m_Real)
        m_Real->SetViewMatrix(m);
}

void GfxDeviceClient::SetProjectionMatrix(const Matrix4x4f& m)
{
    m_Projection = m;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetProjectionMatrix);
        s->Write(m);
    }
    else if (m_Real)
        m_Real->SetProjectionMatrix(m);
}

Matrix4x4f GfxDeviceClient::GetWorldViewMatrix() const
{
    Matrix4x4f r;
    MultiplyMatrix4x4(m_View, m_World, r);
    return r;
}

Matrix4x4f GfxDeviceClient::GetDeviceProjectionMatrix() const
{
    Matrix4x4f m = m_Projection;
    CalculateDeviceProjectionMatrix(m, GetGraphicsCaps().usesOpenGLConventions, false);
    if (m_InvertProjection)
    {
        m[5] = -m[5];
        m[13] = -m[13];
    }
    return m;
}

void GfxDeviceClient::SetNegativeScaleWinding(bool flag)
{
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetNegativeScaleWinding);
        s->Write<uint32_t>(flag ? 1 : 0);
    }
    else if (m_Real)
        m_Real->SetNegativeScaleWinding(flag);
}

void GfxDeviceClient::SetViewport(const RectInt& r)
{
    m_Viewport = r;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetViewport);
        s->Write(r);
    }
    else if (m_Real)
        m_Real->SetViewport(r);
}

void GfxDeviceClient::SetScissorRect(const RectInt& r)
{
    m_Scissor = r;
    m_ScissorEnabled = true;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetScissorRect);
        s->Write(r);
    }
    else if (m_Real)
        m_Real->SetScissorRect(r);
}

void GfxDeviceClient::DisableScissor()
{
    m_ScissorEnabled = false;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_DisableScissor);
    }
    else if (m_Real)
        m_Real->DisableScissor();
}

// ---------------------------------------------------------------------------------------------
// Textures

void GfxDeviceClient::SetTextures(int stage, int count, const GfxTextureBinding* bindings)
{
    if (count <= 0 || !bindings)
        return;
    if (count > 32)
    {
        ErrorStringMsg("GfxDeviceClient: %d texture bindings (at most 32)", count);
        return;
    }
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetTextures);
        s->Write<uint32_t>((uint32_t)stage);
        s->Write<uint32_t>((uint32_t)count);
        s->WriteBlock(bindings, (uint32_t)(sizeof(GfxTextureBinding) * count), 4);
    }
    else if (m_Real)
        m_Real->SetTextures(stage, count, bindings);
}

void GfxDeviceClient::SetTextureParams(int id, int dim, int filter, int wrap, int aniso, bool mips, bool compare, float bias, bool srgbDecode)
{
    GfxCommandStream* s = Writer();
    if (!s)
    {
        if (m_Real)
            m_Real->SetTextureParams(id, dim, filter, wrap, aniso, mips, compare, bias, srgbDecode);
        return;
    }
    GfxTextureParamsRecord r = {(uint32_t)id, (uint32_t)dim, (uint32_t)filter, (uint32_t)wrap, (uint32_t)aniso, bias,
                                {(uint8_t)(mips ? 1 : 0), 0, 0, 0}, srgbDecode ? 1u : 0u, compare ? 1u : 0u};
    s->WriteCommand(kGfxCmd_SetTextureParams);
    s->Write(r);
    s->Publish();
}

// Uploads copy the caller's data (the caller may free it on return) and are checked on the
// render thread by the real device, which reports a bad size there.
bool GfxDeviceClient::UploadTexture2D(int id, int dim, const void* data, size_t size, int w, int h, int format, int mips, uint32_t flags, int cs)
{
    if (!m_Stream && !m_Recording)
        return m_Real && m_Real->UploadTexture2D(id, dim, data, size, w, h, format, mips, flags, cs);
    MarkNotReplayable();
    if (!data)
        size = 0;
    const uint32_t head[10] = {(uint32_t)id, (uint32_t)dim, (uint32_t)size, (uint32_t)w, (uint32_t)h, (uint32_t)format,
                               (uint32_t)mips, flags & ~1u, (uint32_t)cs, 0};
    GfxCommandStream* s = Writer();
    s->WriteCommand(kGfxCmd_UploadTexture2D);
    s->WriteBlock(head, sizeof(head), 4);
    s->WriteData(data, size);
    s->Publish();
    return true;
}

bool GfxDeviceClient::UploadTextureSubData2D(int id, const void* data, size_t size, int mip, int x, int y, int w, int h, int format, int cs)
{
    if (!m_Stream && !m_Recording)
        return m_Real && m_Real->UploadTextureSubData2D(id, data, size, mip, x, y, w, h, format, cs);
    MarkNotReplayable();
    if (!data)
        size = 0;
    const uint32_t head[9] = {(uint32_t)id, (uint32_t)size, (uint32_t)mip, (uint32_t)x, (uint32_t)y, (uint32_t)w, (uint32_t)h,
                              (uint32_t)format, (uint32_t)cs};
    GfxCommandStream* s = Writer();
    s->WriteCommand(kGfxCmd_UploadTextureSubData2D);
    s->WriteBlock(head, sizeof(head), 4);
    s->WriteData(data, size);
    s->Publish();
    return true;
}

bool GfxDeviceClient::UploadTextureCube(int id, const void* data, size_t size, size_t faceSize, int edge, int format, int mips, uint32_t flags, int cs)
{
    if (!m_Stream && !m_Recording)
        return m_Real && m_Real->UploadTextureCube(id, data, size, faceSize, edge, format, mips, flags, cs);
    MarkNotReplayable();
    if (!data)
        size = 0;
    // The colour space rides in the record's spare word.
    const uint32_t head[8] = {(uint32_t)id, (uint32_t)size, (uint32_t)faceSize, (uint32_t)edge, (uint32_t)format, (uint32_t)mips,
                              flags & ~1u, (uint32_t)cs};
    GfxCommandStream* s = Writer();
    s->WriteCommand(kGfxCmd_UploadTextureCube);
    s->WriteBlock(head, sizeof(head), 4);
    s->WriteData(data, size);
    s->Publish();
    return true;
}

bool GfxDeviceClient::UploadTexture3D(int id, const void* data, size_t size, int w, int h, int depth, int format, int mips, uint32_t flags)
{
    if (!m_Stream && !m_Recording)
        return m_Real && m_Real->UploadTexture3D(id, data, size, w, h, depth, format, mips, flags);
    MarkNotReplayable();
    if (!data)
        size = 0;
    const uint32_t head[8] = {(uint32_t)id, (uint32_t)size, (uint32_t)w, (uint32_t)h, (uint32_t)depth, (uint32_t)format,
                              (uint32_t)mips, flags & ~1u};
    GfxCommandStream* s = Writer();
    s->WriteCommand(kGfxCmd_UploadTexture3D);
    s->WriteBlock(head, sizeof(head), 4);
    s->WriteData(data, size);
    s->Publish();
    return true;
}

void GfxDeviceClient::DeleteTexture(int id)
{
    MarkNotReplayable();
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_DeleteTexture);
        s->Write<uint32_t>((uint32_t)id);
    }
    else if (m_Real)
        m_Real->DeleteTexture(id);
}

// ---------------------------------------------------------------------------------------------
// Programs

GpuProgram* GfxDeviceClient::CreateGpuProgram(int type, const char* source, size_t size, GpuProgramParameters* params)
{
    if (!m_Stream)
        return m_Real ? m_Real->CreateGpuProgram(type, source, size, params) : nullptr;
    RecordingPause pause(*this);
    // Source and parameters travel in the answer: the render thread never touches the caller's.
    RequestAnswer* answer = new RequestAnswer();
    if (source && size > 0)
        answer->text.assign(source, size);
    if (params)
        answer->params.reset(new GpuProgramParameters(*params));
    answer->discard = [](GfxDevice& d, RequestAnswer& a) { d.DestroyGpuProgram(static_cast<GpuProgram*>(a.result)); };
    Run([type, answer](GfxDevice& d) {
        answer->result = d.CreateGpuProgram(type, answer->text.data(), answer->text.size(), answer->params.get());
        answer->Complete(d);
    });
    WaitForWorker();
    GpuProgram* result = nullptr;
    if (answer->Claim())
    {
        result = static_cast<GpuProgram*>(answer->result);
        if (params)
            *params = *answer->params;
    }
    answer->Release();
    return result;
}

void GfxDeviceClient::DestroyGpuProgram(GpuProgram* program)
{
    if (!program)
        return;
    MarkNotReplayable();
    Run([program](GfxDevice& d) { d.DestroyGpuProgram(program); });
}

void GfxDeviceClient::SetShaders(GpuProgram* program, const GpuProgramParameters* params, const uint8_t* values, size_t size)
{
    for (int stage = 0; stage < kShaderStageCount; ++stage)
        m_StageActive[stage] = program && (stage == kShaderVertex || stage == kShaderFragment);
    // The command holds a reference on the parameters; a recorded one leaves it to the list.
    if (params)
        params->AddRef();
    const bool releaseParams = m_Recording == nullptr;
    if (m_Recording && params)
        m_Recording->m_Params.push_back(params);
    // Small value buffers (the usual material) travel whole in the command.
    const size_t kInlineValues = 512;
    if ((m_Stream || m_Recording) && values && size > 0 && size <= kInlineValues)
    {
        struct Values { uint8_t bytes[kInlineValues]; } inlineValues;
        memcpy(inlineValues.bytes, values, size);
        Run([program, params, inlineValues, size, releaseParams](GfxDevice& d) {
            d.SetShaders(program, params, inlineValues.bytes, size);
            if (releaseParams && params)
                params->Release();
        });
        return;
    }
    uint8_t* copy = static_cast<uint8_t*>((m_Stream || m_Recording) ? CopyPayload(values, size) : const_cast<uint8_t*>(values));
    const bool owned = CommandOwnsPayload();
    Run([program, params, copy, size, owned, releaseParams](GfxDevice& d) {
        d.SetShaders(program, params, copy, copy ? size : 0);
        if (owned)
            free(copy);
        if (releaseParams && params)
            params->Release();
    });
}

void GfxDeviceClient::RegisterConstantBuffer(int nameID, int size)
{
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_RegisterConstantBuffer);
        s->Write<uint32_t>((uint32_t)nameID);
        s->Write<uint32_t>((uint32_t)size);
    }
    else if (m_Real)
        m_Real->RegisterConstantBuffer(nameID, size);
}

// ---------------------------------------------------------------------------------------------
// Buffers and draws

GfxBuffer* GfxDeviceClient::CreateIndexBuffer()
{
    ClientBuffer* b = new ClientBuffer();
    b->kind = kGfxBufferIndex;
    LinkBuffer(b);
    RecordingPause pause(*this);
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_CreateIndexBuffer);
        s->WriteA8(b);
        s->Publish();
    }
    else if (m_Real)
        b->real = m_Real->CreateIndexBuffer();
    return b;
}

GfxBuffer* GfxDeviceClient::CreateVertexBuffer()
{
    ClientBuffer* b = new ClientBuffer();
    b->kind = kGfxBufferVertex;
    LinkBuffer(b);
    RecordingPause pause(*this);
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_CreateVertexBuffer);
        s->WriteA8(b);
        s->Publish();
    }
    else if (m_Real)
        b->real = m_Real->CreateVertexBuffer();
    return b;
}

void GfxDeviceClient::UpdateBuffer(GfxBuffer* buffer, int usage, int mode, uint32_t size, const void* data, uint32_t flags)
{
    if (!buffer)
        return;
    buffer->size = size;
    buffer->usage = usage;
    ClientBuffer* b = static_cast<ClientBuffer*>(buffer);
    GfxCommandStream* s = Writer();
    if (!s)
    {
        if (m_Real)
            m_Real->UpdateBuffer(b->real, usage, mode, size, data, flags);
        return;
    }
    // The data always travels in the stream (never by pointer), so the caller may reuse it.
    const bool follows = data && size > 0;
    struct { ClientBuffer* buffer; uint32_t usage, mode; uint64_t size; uint32_t flags, follows; } block = {
        b, (uint32_t)usage, (uint32_t)mode, size, flags & ~1u, follows ? 1u : 0u};
    static_assert(sizeof(block) == 32, "buffer update block is 32 bytes");
    s->WriteCommand(kGfxCmd_UpdateBuffer);
    s->WriteA8(block);
    if (follows)
        s->WriteData(data, size);
    s->Publish();
}

void* GfxDeviceClient::BeginBufferWrite(GfxBuffer* buffer, uint32_t offset, uint32_t size)
{
    if (!buffer)
        return nullptr;
    if (size == 0)
        size = buffer->size > offset ? buffer->size - offset : 0;
    if (size == 0 || offset > buffer->size || size > buffer->size - offset)
    {
        ErrorStringMsg("GfxDeviceClient: buffer write of %u bytes at %u does not fit a buffer of %u bytes", size, offset, buffer->size);
        return nullptr;
    }
    // The write goes into client memory and travels with EndBufferWrite.
    ClientBuffer* b = static_cast<ClientBuffer*>(buffer);
    uint8_t* p = static_cast<uint8_t*>(malloc(size + 8));
    if (!p)
        return nullptr;
    memcpy(p, &offset, 4);
    memcpy(p + 4, &size, 4);
    b->updateValue = 0;
    m_WriteBlocks[buffer] = p;
    return p + 8;
}

void GfxDeviceClient::EndBufferWrite(GfxBuffer* buffer, uint32_t bytesWritten)
{
    auto it = m_WriteBlocks.find(buffer);
    if (it == m_WriteBlocks.end())
        return;
    uint8_t* block = it->second;
    m_WriteBlocks.erase(it);
    uint32_t offset, size;
    memcpy(&offset, block, 4);
    memcpy(&size, block + 4, 4);
    const uint32_t n = bytesWritten < size ? bytesWritten : size;
    ClientBuffer* b = static_cast<ClientBuffer*>(buffer);
    const bool owned = m_Recording == nullptr;
    if (m_Recording)
        m_Recording->m_Payloads.push_back(block);
    Run([b, block, offset, n, owned](GfxDevice& d) {
        if (void* dst = d.BeginBufferWrite(b->real, offset, n))
        {
            memcpy(dst, block + 8, n);
            d.EndBufferWrite(b->real, n);
        }
        if (owned)
            free(block);
    });
}

void GfxDeviceClient::DeleteBuffer(GfxBuffer* buffer)
{
    if (!buffer)
        return;
    UnlinkBuffer(buffer);
    auto it = m_WriteBlocks.find(buffer);
    if (it != m_WriteBlocks.end())
    {
        free(it->second);
        m_WriteBlocks.erase(it);
    }
    ClientBuffer* b = static_cast<ClientBuffer*>(buffer);
    // Deletion is never recorded into a display list: a replay would delete twice.
    RecordingPause pause(*this);
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_DeleteBuffer);
        s->WriteA8(b);
        s->Publish();
        return;
    }
    if (m_Real)
        m_Real->DeleteBuffer(b->real);
    delete b;
}

VertexDeclaration* GfxDeviceClient::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    for (auto& decl : m_Declarations)
        if (memcmp(&decl->layout, &layout, sizeof(layout)) == 0)
            return decl.get();
    m_Declarations.emplace_back(new ClientVertexDeclaration());
    ClientVertexDeclaration* decl = m_Declarations.back().get();
    decl->layout = layout;
    RecordingPause pause(*this);
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_GetVertexDeclaration);
        s->WriteA8(decl);
        s->Write(layout);
        s->Publish();
    }
    else if (m_Real)
        decl->real = m_Real->GetVertexDeclaration(layout);
    return decl;
}

void GfxDeviceClient::DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                                  const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                                  const ChannelAssignment& channels)
{
    // Stream and range counts are fixed-size in the command: larger ones are refused, never
    // written past the record.
    if (streamCount < 0 || streamCount > kMaxVertexStreams || (streamCount > 0 && !streams))
    {
        ErrorStringMsg("GfxDeviceClient: DrawBuffers with %d vertex streams (at most %d)", streamCount, kMaxVertexStreams);
        return;
    }
    if (rangeCount <= 0 || !ranges || !declaration)
        return;
    ClientVertexDeclaration* decl = static_cast<ClientVertexDeclaration*>(declaration);
    GfxCommandStream* s = Writer();
    if (!s)
    {
        if (!m_Real)
            return;
        VertexStreamSource real[kMaxVertexStreams];
        for (int i = 0; i < streamCount; ++i)
            real[i] = {RealBuffer(streams[i].buffer), streams[i].stride};
        m_Real->DrawBuffers(RealBuffer(indexBuffer), real, streamCount, ranges, rangeCount, decl->real, channels);
        return;
    }
    GfxDrawBuffersBlock block;
    block.indexBuffer = static_cast<ClientBuffer*>(indexBuffer);
    block.streamCount = (uint32_t)streamCount;
    block.rangeCount = (uint32_t)rangeCount;
    block.declaration = decl;
    block.channels = channels;
    s->WriteCommand(kGfxCmd_DrawBuffers);
    s->WriteA8(block);
    for (int i = 0; i < streamCount; ++i)
        s->WriteA8(GfxDrawStreamRecord{static_cast<ClientBuffer*>(streams[i].buffer), streams[i].stride, 0});
    s->WriteBlock(ranges, (uint32_t)(sizeof(DrawBuffersRange) * rangeCount), 4);
    s->Publish();
}

void GfxDeviceClient::DrawNullGeometry(int topology, int vertexCount, int instanceCount)
{
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_DrawNullGeometry);
        s->Write<uint32_t>((uint32_t)topology);
        s->Write<uint32_t>((uint32_t)vertexCount);
        s->Write<uint32_t>((uint32_t)instanceCount);
    }
    else if (m_Real)
        m_Real->DrawNullGeometry(topology, vertexCount, instanceCount);
}

// ---------------------------------------------------------------------------------------------
// Render targets

bool GfxDeviceClient::CreateRenderColorSurfacePlatform(RenderSurfaceBase* surface, int format)
{
    ClientRenderSurface* s = static_cast<ClientRenderSurface*>(surface);
    const RenderSurfaceBase desc = *surface;
    RecordingPause pause(*this);
    Run([s, desc, format](GfxDevice& d) {
        s->real = d.CreateRenderColorSurface(desc.textureID, desc.width, desc.height, desc.samples, desc.depth, desc.dim, format, desc.flags);
    });
    return true;
}

bool GfxDeviceClient::CreateRenderDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat)
{
    ClientRenderSurface* s = static_cast<ClientRenderSurface*>(surface);
    const RenderSurfaceBase desc = *surface;
    RecordingPause pause(*this);
    Run([s, desc, depthFormat](GfxDevice& d) {
        s->real = d.CreateRenderDepthSurface(desc.textureID, desc.width, desc.height, desc.samples, desc.dim, depthFormat, desc.flags);
    });
    return true;
}

void GfxDeviceClient::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    RecordingPause pause(*this);
    for (int i = 0; i < m_ActiveColorCount; ++i)
        if (m_ActiveColor[i] == surface)
        {
            RenderTargetSetup back;
            back.color[0] = m_BackBufferColor;
            back.depth = m_BackBufferDepth;
            back.colorCount = 1;
            SetRenderTargets(back);
            break;
        }
    if (m_ActiveDepth == surface)
        m_ActiveDepth = nullptr;
    ClientRenderSurface* s = static_cast<ClientRenderSurface*>(surface);
    // The caller frees the record right after this returns, so wait until the render thread
    // has taken the real surface out of it.
    Run([s](GfxDevice& d) {
        RenderSurfaceBase* real = s->real;
        s->real = nullptr;
        d.DestroyRenderSurface(real);
    });
    WaitForWorker();
}

void GfxDeviceClient::SetRenderTargets(const RenderTargetSetup& setup)
{
    if (setup.colorCount < 0 || setup.colorCount > kMaxSupportedRenderTargets)
    {
        ErrorStringMsg("GfxDeviceClient: %d colour targets", setup.colorCount);
        return;
    }
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
        m_ActiveColor[i] = i < setup.colorCount ? setup.color[i] : nullptr;
    m_ActiveDepth = setup.depth;
    m_ActiveColorCount = setup.colorCount;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetRenderTargets);
        s->WriteA8(setup);
        s->Publish();
        return;
    }
    if (!m_Real)
        return;
    RenderTargetSetup real = setup;
    for (int i = 0; i < setup.colorCount; ++i)
        real.color[i] = RealSurface(setup.color[i]);
    real.depth = RealSurface(setup.depth);
    m_Real->SetRenderTargets(real);
}

void GfxDeviceClient::ResolveColorSurface(RenderSurfaceBase* src, RenderSurfaceBase* dst)
{
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_ResolveColorSurface);
        s->WriteA8(src);
        s->WriteA8(dst);
    }
    else if (m_Real)
        m_Real->ResolveColorSurface(RealSurface(src), RealSurface(dst));
}

void GfxDeviceClient::DiscardContents(RenderSurfaceBase*& surface)
{
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_DiscardContents);
        s->WriteA8(surface);
    }
    else if (m_Real)
    {
        RenderSurfaceBase* real = RealSurface(surface);
        m_Real->DiscardContents(real);
    }
}

RenderSurfaceBase* GfxDeviceClient::GetActiveRenderColorSurface(int index) const
{
    return index >= 0 && index < m_ActiveColorCount ? m_ActiveColor[index] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Frames

void GfxDeviceClient::BeginFrame()
{
    m_InsideFrame = true;
    // The next frame starts once the previous one was presented on the render thread: the main
    // thread runs at most one frame ahead.
    WaitForPresent();
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_BeginFrame);
    }
    else if (m_Real)
        m_Real->BeginFrame();
}

void GfxDeviceClient::EndFrame()
{
    m_InsideFrame = false;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_EndFrame);
    }
    else if (m_Real)
        m_Real->EndFrame();
}

void GfxDeviceClient::PresentFrame()
{
    PresentFrameWith(nullptr);
}

void GfxDeviceClient::PresentFrameWith(void* display)
{
    if (!m_Stream)
    {
        if (m_Real && display)
            m_Real->PresentFrameWith(display);
        else if (m_Real)
            m_Real->PresentFrame();
        return;
    }
    RecordingPause pause(*this);
    const uint64_t present = ++m_PresentsIssued;
    m_PresentPending = true;
    std::atomic<uint64_t>* done = &m_PresentsDone;
    Semaphore* sem = m_AnswerSemaphore.get();
    Run([display, present, done, sem](GfxDevice& d) {
        if (display)
            d.PresentFrameWith(display);
        else
            d.PresentFrame();
        done->store(present, std::memory_order_release);
        sem->Signal();
    });
}

bool GfxDeviceClient::WaitForPresent()
{
    if (!m_PresentPending)
        return true;
    m_PresentPending = false;
    const uint64_t present = m_PresentsIssued;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_WaitTimeoutMs);
    while (m_PresentsDone.load(std::memory_order_acquire) < present)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || !m_Worker || !m_Worker->IsRunning())
        {
            ErrorStringMsg("GfxDeviceClient: the render thread did not present within %d ms", m_WaitTimeoutMs);
            return false;
        }
        const int ms = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        m_AnswerSemaphore->WaitForSignal(ms > 0 ? ms : 1);
    }
    return true;
}

void GfxDeviceClient::FinishRendering()
{
    Run([](GfxDevice& d) { d.FinishRendering(); });
    WaitForWorker();
}

void GfxDeviceClient::AcquireThreadOwnership()
{
    if (!m_Worker)
        return;
    Run([](GfxDevice& d) { d.ReleaseThreadOwnership(); });
    if (WaitForWorker() && m_Real)
    {
        m_Real->AcquireThreadOwnership();
        SetRealGfxDeviceThreadOwner();
    }
}

void GfxDeviceClient::ReleaseThreadOwnership()
{
    if (!m_Worker || !m_Real)
        return;
    m_Real->ReleaseThreadOwnership();
    Run([](GfxDevice& d) {
        d.AcquireThreadOwnership();
        SetRealGfxDeviceThreadOwner();
    });
}

void GfxDeviceClient::SyncFrameStats()
{
    if (!WaitForWorker() || !m_Real)
        return;
    m_Stats.CopyCountersFrom(m_Real->GetFrameStats());
}

// ---------------------------------------------------------------------------------------------
// Read-back: the caller waits, so the render thread writes straight into its memory.

bool GfxDeviceClient::CaptureScreenshot(int x, int y, int w, int h, uint8_t* rgba32, size_t size)
{
    if (!m_Stream)
        return m_Real && m_Real->CaptureScreenshot(x, y, w, h, rgba32, size);
    if (!rgba32 || size == 0)
        return false;
    RecordingPause pause(*this);
    RequestAnswer* answer = new RequestAnswer();
    answer->bytes.resize(size);
    Run([=](GfxDevice& d) {
        answer->ok = d.CaptureScreenshot(x, y, w, h, answer->bytes.data(), answer->bytes.size());
        answer->Complete(d);
    });
    WaitForWorker();
    const bool ok = answer->Claim() && answer->ok;
    if (ok)
        memcpy(rgba32, answer->bytes.data(), size);
    answer->Release();
    return ok;
}

bool GfxDeviceClient::ReadbackImage(ImageReference& image, int x, int y, int w, int h, int dx, int dy)
{
    if (!m_Stream)
        return m_Real && m_Real->ReadbackImage(image, x, y, w, h, dx, dy);
    RecordingPause pause(*this);
    // The render thread writes into a copy of the image (outside the written rectangle it
    // keeps the caller's pixels), copied back once the answer is there.
    RequestAnswer* answer = new RequestAnswer();
    answer->image = image;
    if (image.data && image.dataSize > 0)
        answer->bytes.assign(image.data, image.data + image.dataSize);
    answer->image.data = image.data ? answer->bytes.data() : nullptr;
    Run([=](GfxDevice& d) {
        answer->ok = d.ReadbackImage(answer->image, x, y, w, h, dx, dy);
        answer->Complete(d);
    });
    WaitForWorker();
    const bool ok = answer->Claim() && answer->ok;
    if (ok && image.data && !answer->bytes.empty())
        memcpy(image.data, answer->bytes.data(), answer->bytes.size());
    answer->Release();
    return ok;
}

void GfxDeviceClient::GrabIntoRenderTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth, int x, int y, int w, int h)
{
    if (GfxCommandStream* s = Writer())
    {
        const int32_t rect[4] = {x, y, w, h};
        s->WriteCommand(kGfxCmd_GrabIntoRenderTexture);
        s->WriteA8(color);
        s->WriteA8(depth);
        s->WriteBlock(rect, sizeof(rect), 4);
        s->Publish();
    }
    else if (m_Real)
        m_Real->GrabIntoRenderTexture(RealSurface(color), RealSurface(depth), x, y, w, h);
}

// ---------------------------------------------------------------------------------------------
// Compute

void GfxDeviceClient::CreateComputeBuffer(int id, int count, int stride, uint32_t flags)
{
    RecordingPause pause(*this);
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_CreateComputeBuffer);
        s->Write<uint32_t>((uint32_t)id);
        s->WriteA8<uint64_t>((uint64_t)count);
        s->WriteA8<uint64_t>((uint64_t)stride);
        s->Write<uint32_t>(flags);
    }
    else if (m_Real)
        m_Real->CreateComputeBuffer(id, count, stride, flags);
}

void GfxDeviceClient::DestroyComputeBuffer(int id)
{
    MarkNotReplayable();
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_DestroyComputeBuffer);
        s->Write<uint32_t>((uint32_t)id);
    }
    else if (m_Real)
        m_Real->DestroyComputeBuffer(id);
}

void GfxDeviceClient::SetComputeBufferData(int id, const void* data, size_t size)
{
    MarkNotReplayable();
    if (!data)
        size = 0;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetComputeBufferData);
        s->Write<uint32_t>((uint32_t)id);
        s->WriteA8<uint64_t>(size);
        s->WriteData(data, size, true);
    }
    else if (m_Real)
        m_Real->SetComputeBufferData(id, data, size);
}

void GfxDeviceClient::GetComputeBufferData(int id, void* dest, size_t size)
{
    if (!m_Stream)
    {
        if (m_Real)
            m_Real->GetComputeBufferData(id, dest, size);
        return;
    }
    if (!dest || size == 0)
        return;
    RecordingPause pause(*this);
    RequestAnswer* answer = new RequestAnswer();
    // Starts as the caller's bytes: a refused read leaves them as they were.
    answer->bytes.assign(static_cast<const uint8_t*>(dest), static_cast<const uint8_t*>(dest) + size);
    Run([=](GfxDevice& d) {
        d.GetComputeBufferData(id, answer->bytes.data(), answer->bytes.size());
        answer->Complete(d);
    });
    WaitForWorker();
    if (answer->Claim())
        memcpy(dest, answer->bytes.data(), size);
    answer->Release();
}

ComputeProgramHandle* GfxDeviceClient::CreateComputeProgram(const char* source)
{
    if (!m_Stream)
        return m_Real ? m_Real->CreateComputeProgram(source) : nullptr;
    if (!source)
        return nullptr;
    RecordingPause pause(*this);
    RequestAnswer* answer = new RequestAnswer();
    answer->text = source;
    answer->discard = [](GfxDevice& d, RequestAnswer& a) {
        ComputeProgramHandle* program = static_cast<ComputeProgramHandle*>(a.result);
        d.DestroyComputeProgram(program);
    };
    Run([answer](GfxDevice& d) {
        answer->result = d.CreateComputeProgram(answer->text.c_str());
        answer->Complete(d);
    });
    WaitForWorker();
    ComputeProgramHandle* result = answer->Claim() ? static_cast<ComputeProgramHandle*>(answer->result) : nullptr;
    answer->Release();
    return result;
}

void GfxDeviceClient::DestroyComputeProgram(ComputeProgramHandle*& program)
{
    ComputeProgramHandle* p = program;
    program = nullptr;
    MarkNotReplayable();
    Run([p](GfxDevice& d) {
        ComputeProgramHandle* handle = p;
        d.DestroyComputeProgram(handle);
    });
}

void GfxDeviceClient::SetComputeUniform(ComputeProgramHandle* program, const char* name, int byteSize, const void* data)
{
    if (byteSize <= 0 || byteSize > 64 || !data || !name)
        return;
    struct Value { float f[16]; char name[64]; } v{};
    memcpy(v.f, data, byteSize);
    strncpy(v.name, name, sizeof(v.name) - 1);
    Run([program, byteSize, v](GfxDevice& d) { d.SetComputeUniform(program, v.name, byteSize, v.f); });
}

void GfxDeviceClient::SetRandomWriteTargetTexture(int index, int textureID)
{
    m_HasRandomWrite = true;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetRandomWriteTargetTexture);
        s->Write<uint32_t>((uint32_t)index);
        s->Write<uint32_t>((uint32_t)textureID);
    }
    else if (m_Real)
        m_Real->SetRandomWriteTargetTexture(index, textureID);
}

void GfxDeviceClient::SetRandomWriteTargetBuffer(int index, int bufferID)
{
    m_HasRandomWrite = true;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetRandomWriteTargetBuffer);
        s->Write<uint32_t>((uint32_t)index);
        s->Write<uint32_t>((uint32_t)bufferID);
    }
    else if (m_Real)
        m_Real->SetRandomWriteTargetBuffer(index, bufferID);
}

void GfxDeviceClient::ClearRandomWriteTargets()
{
    m_HasRandomWrite = false;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_ClearRandomWriteTargets);
    }
    else if (m_Real)
        m_Real->ClearRandomWriteTargets();
}

void GfxDeviceClient::DispatchComputeProgram(ComputeProgramHandle* program, int x, int y, int z)
{
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_DispatchComputeProgram);
        s->WriteA8(program);
        s->Write<uint32_t>((uint32_t)x);
        s->Write<uint32_t>((uint32_t)y);
        s->Write<uint32_t>((uint32_t)z);
    }
    else if (m_Real)
        m_Real->DispatchComputeProgram(program, x, y, z);
}

void GfxDeviceClient::AsyncResourceUpload(int timeSliceMs, int bufferSizeMB)
{
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_AsyncUploadTimeSlice);
        s->Write<uint32_t>((uint32_t)timeSliceMs);
        s->Write<uint32_t>((uint32_t)bufferSizeMB);
        s->Publish();
    }
    else if (m_Real)
        m_Real->AsyncResourceUpload(timeSliceMs, bufferSizeMB);
}

bool GfxDeviceClient::SyncAsyncResourceUpload(AsyncUploadRequest* request, int32_t completionValue, int bufferSizeMB)
{
    Run([request, completionValue, bufferSizeMB](GfxDevice& d) { d.SyncAsyncResourceUpload(request, completionValue, bufferSizeMB); });
    return WaitForWorker();
}

void GfxDeviceClient::CreateSparseTexture(int id, int width, int height, int format, int mips, int& tileWidth, int& tileHeight)
{
    tileWidth = tileHeight = 1;
    if (!m_Stream)
    {
        if (m_Real)
            m_Real->CreateSparseTexture(id, width, height, format, mips, tileWidth, tileHeight);
        return;
    }
    RecordingPause pause(*this);
    RequestAnswer* answer = new RequestAnswer();
    Run([=](GfxDevice& d) {
        d.CreateSparseTexture(id, width, height, format, mips, answer->ints[0], answer->ints[1]);
        answer->Complete(d);
    });
    WaitForWorker();
    if (answer->Claim())
    {
        tileWidth = answer->ints[0];
        tileHeight = answer->ints[1];
    }
    answer->Release();
}

void GfxDeviceClient::UploadSparseTextureTile(int id, int tileX, int tileY, int mip, const void* data, size_t size)
{
    if (!m_Stream && !m_Recording)
    {
        if (m_Real)
            m_Real->UploadSparseTextureTile(id, tileX, tileY, mip, data, size);
        return;
    }
    MarkNotReplayable();
    void* copy = data ? CopyPayload(data, size) : nullptr;
    const bool owned = CommandOwnsPayload();
    Run([=](GfxDevice& d) {
        d.UploadSparseTextureTile(id, tileX, tileY, mip, copy, copy ? size : 0);
        if (owned)
            free(copy);
    });
}

void GfxDeviceClient::SetTextureName(int id, const char* name)
{
    if (!name)
        return;
    if (!m_Stream && !m_Recording)
    {
        if (m_Real)
            m_Real->SetTextureName(id, name);
        return;
    }
    MarkNotReplayable();
    const uint32_t lengthPlusOne = (uint32_t)strlen(name) + 1;
    GfxCommandStream* s = Writer();
    s->WriteCommand(kGfxCmd_SetTextureName);
    s->Write<uint64_t>((uint64_t)(uint32_t)id | ((uint64_t)lengthPlusOne << 32));
    s->WriteString(name, lengthPlusOne);
}

void GfxDeviceClient::SetBufferName(GfxBuffer* buffer, const char* name)
{
    if (!buffer || !name)
        return;
    ClientBuffer* b = static_cast<ClientBuffer*>(buffer);
    if (!m_Stream && !m_Recording)
    {
        if (m_Real)
            m_Real->SetBufferName(b->real, name);
        return;
    }
    MarkNotReplayable();
    char* copy = static_cast<char*>(CopyPayload(name, strlen(name) + 1));
    const bool owned = CommandOwnsPayload();
    Run([=](GfxDevice& d) {
        d.SetBufferName(b->real, copy);
        if (owned)
            free(copy);
    });
}

// ---------------------------------------------------------------------------------------------
// Programs from property sheets, names, surfaces, fences, plug-ins, stereo

void GfxDeviceClient::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    if (!m_Stream && !m_Recording)
    {
        if (m_Real)
            m_Real->SetShaderPropertiesCopied(properties);
        return;
    }
    ShaderPropertySheet* copy = new ShaderPropertySheet(properties);
    const bool owned = m_Recording == nullptr;
    if (m_Recording)
        m_Recording->m_Sheets.push_back(copy);
    Run([copy, owned](GfxDevice& d) {
        d.SetShaderPropertiesCopied(*copy);
        if (owned)
            delete copy;
    });
}

void GfxDeviceClient::SetShadersMainThread(const GfxShaderSet& shaders, const ShaderPropertySheet& properties)
{
    // The value buffers are laid out here, from the properties and the built-in values, and
    // travel with the command; the real device only binds them.
    BuiltinParamSource builtins(m_BuiltinParams);
    struct Stages
    {
        GfxShaderSet set;
        uint8_t* values[kShaderStageCount];
        size_t sizes[kShaderStageCount];
    } stages{};
    stages.set = shaders;
    const bool owned = m_Recording == nullptr;
    for (int stage = 0; stage < kShaderStageCount; ++stage)
    {
        m_StageActive[stage] = shaders.programs[stage] != nullptr;
        const GpuProgramParameters* params = shaders.params[stage];
        if (!shaders.programs[stage] || !params)
        {
            stages.set.params[stage] = nullptr;
            continue;
        }
        std::vector<uint8_t> bytes;
        params->WriteValueBuffer(properties, &builtins, bytes);
        stages.values[stage] = static_cast<uint8_t*>(malloc(bytes.size() ? bytes.size() : 1));
        memcpy(stages.values[stage], bytes.data(), bytes.size());
        stages.sizes[stage] = bytes.size();
        params->AddRef();
        if (m_Recording)
        {
            m_Recording->m_Payloads.push_back(stages.values[stage]);
            m_Recording->m_Params.push_back(params);
        }
    }
    GfxThreadableDevice* threadable = dynamic_cast<GfxThreadableDevice*>(m_Real);
    Run([stages, owned, threadable](GfxDevice& d) {
        if (threadable)
            threadable->SetShadersThreadable(stages.set, stages.values, stages.sizes);
        else
        {
            ShaderPropertySheet none;
            d.SetShadersMainThread(stages.set, none);
        }
        if (!owned)
            return;
        for (int stage = 0; stage < kShaderStageCount; ++stage)
        {
            free(stages.values[stage]);
            if (stages.set.params[stage])
                stages.set.params[stage]->Release();
        }
    });
}

void GfxDeviceClient::SetGpuProgramName(GpuProgram* program, const char* name)
{
    if (!program || !name)
        return;
    if (!m_Stream && !m_Recording)
    {
        if (m_Real)
            m_Real->SetGpuProgramName(program, name);
        return;
    }
    MarkNotReplayable();
    char* copy = static_cast<char*>(CopyPayload(name, strlen(name) + 1));
    const bool owned = CommandOwnsPayload();
    Run([=](GfxDevice& d) {
        d.SetGpuProgramName(program, copy ? copy : name);
        if (owned)
            free(copy);
    });
}

void GfxDeviceClient::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    if (!surface || !name)
        return;
    if (!m_Stream && !m_Recording)
    {
        if (m_Real)
            m_Real->SetRenderSurfaceName(RealSurface(surface), name);
        return;
    }
    MarkNotReplayable();
    char* copy = static_cast<char*>(CopyPayload(name, strlen(name) + 1));
    const bool owned = CommandOwnsPayload();
    Run([=](GfxDevice& d) {
        d.SetRenderSurfaceName(RealSurface(surface), copy ? copy : name);
        if (owned)
            free(copy);
    });
}

void GfxDeviceClient::DrawNullGeometryIndirect(int topology, int argsBufferID, uint32_t argsOffset)
{
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_DrawNullGeometryIndirect);
        s->Write<uint32_t>((uint32_t)topology);
        s->Write<uint32_t>((uint32_t)argsBufferID);
        s->Write<uint32_t>(argsOffset);
    }
    else if (m_Real)
        m_Real->DrawNullGeometryIndirect(topology, argsBufferID, argsOffset);
}

void GfxDeviceClient::ResolveDepthIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_ResolveDepthIntoTexture);
        s->WriteA8(color);
        s->WriteA8(depth);
    }
    else if (m_Real)
        m_Real->ResolveDepthIntoTexture(RealSurface(color), RealSurface(depth));
}

void GfxDeviceClient::SetRenderSurfaceHint(RenderSurfaceBase* surface, int mode, int level)
{
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetRenderSurfaceHint);
        s->WriteA8(surface);
        s->Write<uint32_t>((uint32_t)mode);
        s->Write<uint32_t>((uint32_t)level);
    }
    else if (m_Real)
        m_Real->SetRenderSurfaceHint(RealSurface(surface), mode, level);
}

void GfxDeviceClient::ClearActiveSurfaceFlags()
{
    Run([](GfxDevice& d) { d.ClearActiveSurfaceFlags(); });
}

void GfxDeviceClient::ClearSurfaceFlag(RenderSurfaceBase* surface)
{
    Run([=](GfxDevice& d) { d.ClearSurfaceFlag(RealSurface(surface)); });
}

void GfxDeviceClient::RegisterNativeTexture(int textureID, intptr_t nativeTexture, int dimension)
{
    TextureIdMap::Set(textureID, nativeTexture);
    RecordingPause pause(*this);
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_RegisterNativeTexture);
        s->WriteA8<uint64_t>((uint64_t)(uint32_t)textureID);
        s->Write<int64_t>((int64_t)nativeTexture);
        s->Write<uint64_t>((uint64_t)(uint32_t)dimension);
        s->Publish();
    }
    else if (m_Real)
        m_Real->RegisterNativeTexture(textureID, nativeTexture, dimension);
}

void GfxDeviceClient::UnregisterNativeTexture(int textureID)
{
    TextureIdMap::Erase(textureID);
    MarkNotReplayable();
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_UnregisterNativeTexture);
        s->Write<uint32_t>((uint32_t)textureID);
        s->Publish();
    }
    else if (m_Real)
        m_Real->UnregisterNativeTexture(textureID);
}


void GfxDeviceClient::RenderThreadNoOp()
{
    Run([](GfxDevice& d) { d.RenderThreadNoOp(); });
}

uint32_t GfxDeviceClient::InsertCPUFence()
{
    if (!m_Stream)
        return 0;
    // A fence is never recorded: it marks this point of the stream.
    RecordingPause pause(*this);
    const uint32_t fence = ++m_NextFence;
    std::atomic<uint32_t>* done = &m_FenceDone;
    Run([done, fence](GfxDevice&) { done->store(fence, std::memory_order_release); });
    return fence;
}

uint32_t GfxDeviceClient::GetNextCPUFence()
{
    return m_Stream ? m_NextFence + 1 : 0;
}

void GfxDeviceClient::WaitOnCPUFence(uint32_t fence)
{
    if (!m_Stream || fence == 0 || m_FenceDone.load(std::memory_order_acquire) >= fence)
        return;
    if (fence > m_NextFence)
    {
        ErrorStringMsg("GfxDeviceClient: fence %u was never inserted (last %u)", fence, m_NextFence);
        return;
    }
    // Everything written so far includes the fence: the bounded wait for the worker covers it.
    RecordingPause pause(*this);
    WaitForWorker();
}

void GfxDeviceClient::SetActiveContext(void* context)
{
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetActiveContext);
        s->WriteA8(context);
        s->Publish();
    }
    else if (m_Real)
        m_Real->SetActiveContext(context);
}

void GfxDeviceClient::ReloadResources()
{
    GfxDevice::ReloadResources();
    RecordingPause pause(*this);
    Run([](GfxDevice& d) { d.ReloadResources(); });
}

void GfxDeviceClient::NotifyPluginsRenderEvent(int eventID)
{
    // Plug-ins render on the thread that drives the real device.
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_NotifyPluginsRenderEvent);
        s->Write<uint32_t>((uint32_t)eventID);
    }
    else if (m_Real)
        m_Real->NotifyPluginsRenderEvent(eventID);
}

void GfxDeviceClient::RunPluginCallback(GfxPluginCallback callback, int eventID)
{
    if (!callback)
        return;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_RunPluginCallback);
        s->WriteA8(callback);
        s->Write<uint32_t>((uint32_t)eventID);
    }
    else if (m_Real)
        m_Real->RunPluginCallback(callback, eventID);
}

void GfxDeviceClient::SetStereoTarget(int eye)
{
    m_StereoEye = eye;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetStereoTarget);
        s->Write<uint32_t>((uint32_t)eye);
    }
    else if (m_Real)
        m_Real->SetStereoTarget(eye);
}

void GfxDeviceClient::PassToStereoModuleA(intptr_t value)
{
    Run([value](GfxDevice& d) { d.PassToStereoModuleA(value); });
}

void GfxDeviceClient::PassToStereoModuleB(intptr_t value)
{
    Run([value](GfxDevice& d) { d.PassToStereoModuleB(value); });
}

void GfxDeviceClient::PassToStereoModuleC(intptr_t value)
{
    Run([value](GfxDevice& d) { d.PassToStereoModuleC(value); });
}

void GfxDeviceClient::CopyComputeBufferCount(int srcID, int dstID, uint32_t dstOffset)
{
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_CopyComputeBufferCount);
        s->Write<uint32_t>((uint32_t)srcID);
        s->Write<uint32_t>((uint32_t)dstID);
        s->Write<uint32_t>(dstOffset);
    }
    else if (m_Real)
        m_Real->CopyComputeBufferCount(srcID, dstID, dstOffset);
}
