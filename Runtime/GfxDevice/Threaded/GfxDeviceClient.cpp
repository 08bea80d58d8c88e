/*
 * Accepts the engine's graphics calls and either writes them as commands for a render thread,
 * calls the real device at once when there is no stream, or captures them in a display list that
 * can be played again. A typical method updates the client's own mirror, asks Writer() for a
 * stream and writes a command id with its fields; the order of those fields is the contract with
 * the reader. Callers hold proxies for buffers, surfaces and states, whose real counterparts are
 * filled in here or when the create command runs. Requests that need a result write a command and
 * then wait, for a limited time, on one shared semaphore and a few counters. BindRealDevice has to
 * run before other work, and the destructor stops the worker before it frees what commands may
 * still name.
 */
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/StereoDeviceModule.h"

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/Threaded/GfxCommandStream.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceWorker.h"
#include "Runtime/GfxDevice/Threaded/GfxRequestAnswer.h"
#include "Runtime/GfxDevice/Threaded/ThreadedDynamicVBO.h"
#include "Runtime/Core/Kernels/VertexKernels.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Utilities/WeakPtr.h"

#include <chrono>
#include <mutex>
#include <string>
#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace
{
    // Swaps a client surface for the device's own. Null gives null, so an absent depth surface
    // passes through unharmed, and a proxy whose real surface has not been made yet gives null as
    // well. The cast is unchecked: the argument must be a ClientRenderSurface.
    RenderSurfaceBase* RealSurface(RenderSurfaceBase* s)
    {
        return s ? static_cast<ClientRenderSurface*>(s)->real : nullptr;
    }
    // The buffer counterpart, for pointers that really are ThreadedBuffers. On the direct route
    // the create call has already filled in real, which is why it can be read here.
    GfxBuffer* RealBuffer(GfxBuffer* b)
    {
        return b ? static_cast<ThreadedBuffer*>(b)->real : nullptr;
    }
}

// Stores the settings and makes the semaphore that the bounded waits share. The stream, the worker
// and the real device come later, with BindRealDevice.
GfxDeviceClient::GfxDeviceClient(bool threaded, unsigned flags)
    : m_Threaded(threaded), m_Flags(flags), m_AnswerSemaphore(new Semaphore())
{
}

// Takes things down in order of dependence: the resources while the render thread can still serve
// them, then the worker, then surfaces and buffers on this thread, and the real device last,
// because the real buffers are deleted through it.
GfxDeviceClient::~GfxDeviceClient()
{
    ReleaseDeviceResources();
    // A recording that was left open is dropped without being played. When this was its last
    // reference, the list's destructor gives back the nested lists, parameters and shared data it
    // had collected.
    if (m_Recording)
        m_Recording->Release();
    m_Recording = nullptr;
    if (m_Worker)
    {
        // The worker reads proxies by pointer, so it has to be stopped before the code below frees
        // any of them.
        m_Worker->Stop();
        m_Worker.reset();
        // The render thread released the context; the real device goes down on this thread.
        if (m_Real)
            m_Real->AcquireThreadOwnership();
    }
    // With the worker gone, DeallocRenderSurface frees the records right here instead of queueing
    // a command that would have no reader.
    for (RenderSurfaceBase* s : {m_BackBufferColor, m_BackBufferDepth})
        DeallocRenderSurface(s);
    m_BackBufferColor = m_BackBufferDepth = nullptr;
    // One list for each of the two buffer kinds, holding the buffers that callers did not delete.
    // The loop ends because UnlinkBuffer takes the head off the list each time. The real buffer
    // goes before the proxy, which holds the pointer to it.
    for (int kind = 0; kind < 2; ++kind)
        while (GfxBuffer* b = m_BufferLists[kind])
        {
            UnlinkBuffer(b);
            ThreadedBuffer* cb = static_cast<ThreadedBuffer*>(b);
            if (m_Real && cb->real)
                m_Real->DeleteBuffer(cb->real);
            FreeStaging(cb);
            delete cb;
        }
    // A device that was only lent to the client is left alone. For an owned one the process-wide
    // pointer is cleared before the delete, so that it does not go on naming a destroyed device,
    // and it is cleared just when it still names this one.
    if (m_OwnsReal)
    {
        if (m_Real && IsRealGfxDevice(m_Real))
            SetRealGfxDevice(nullptr);
        delete m_Real;
    }
}


// ---------------------------------------------------------------------------------------------
// Display lists

GfxDisplayList::~GfxDisplayList()
{
    // Each entry stands for one reference taken while recording: WriteCallDisplayList adds the
    // nested lists and WriteShaderSet the parameters. A list that was called twice sits here twice
    // and is released twice, so the counts come out even.
    for (const GfxDisplayList* l : m_Lists)
        l->Release();
    for (const GpuProgramParameters* p : m_Params)
        p->Release();
    // ReleaseShared parks data here during a recording instead of letting it go, since a later
    // play may still read it. The second member is the memory label that was chosen there.
    for (const auto& shared : m_Shared)
        shared.first->Release(shared.second);
}

// Drops one reference and deletes the list with the last. fetch_sub returns the count before the
// subtraction, so with an owner and one queued call the first release sees 2 and the second sees 1
// and deletes, whichever thread that is. The acquire-release order makes what the other holders
// did visible before the destructor runs.
void GfxDisplayList::Release() const
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// Opens a list with a stream of its own, which captures the calls that follow. Recordings do not
// nest: a second begin fails and leaves the open one as it is. Calling a finished list inside a
// recording is a different matter and is allowed.
bool GfxDeviceClient::BeginRecordingDisplayList()
{
    if (m_Recording)
    {
        ErrorString("GfxDeviceClient: a display list is already being recorded");
        return false;
    }
    m_Recording = new GfxDisplayList();
    m_Recording->m_Writer.reset(new GfxCommandStream(GfxCommandStream::kModeRecording, 4096));
    // The two differ when the list is called later. Shader stages are put back only if the
    // recording set shaders, while the stencil bits are put back in any case, so a list that does
    // not touch them sets them to 0.
    m_RecordingShaderStateKnown = false;
    m_RecordingStencilRefBits = 0;
    return true;
}

// Closes the recording, plays it once and hands it out with a reference the caller must release.
// False with a null list means that nothing was being recorded or that the list must not be played
// twice; in the second case its commands have still been issued once.
bool GfxDeviceClient::EndRecordingDisplayList(GfxDisplayList*& list)
{
    list = nullptr;
    GfxDisplayList* recorded = m_Recording;
    if (!recorded)
        return false;
    // Has to be cleared before the play below. Otherwise WriteCallDisplayList would take the list
    // for an outer recording and add it to itself.
    m_Recording = nullptr;
    GfxCommandStream& w = *recorded->m_Writer;
    // The end marker has to be the last command in the bytes copied next, as it closes the list
    // for the player. After the copy the writer has no more use, since a finished list is just
    // flat bytes.
    w.WriteCommand(kGfxCmd_EndDisplayList);
    recorded->m_Bytes.assign(w.GetBytes(), w.GetBytes() + w.GetWrittenSize());
    recorded->m_Writer.reset();
    // A snapshot of the client's mirrors as the recording leaves them. Each later call copies them
    // back, so that the client's picture agrees with the state the device is in after the play.
    recorded->m_ShaderStateKnown = m_RecordingShaderStateKnown;
    memcpy(recorded->m_StageActive, m_StageActive, sizeof(m_StageActive));
    recorded->m_StencilRefBits = m_RecordingStencilRefBits;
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

// Plays the list with the values it was recorded with, or with those a patched play last wrote
// into it.
void GfxDeviceClient::CallDisplayList(const GfxDisplayList* list)
{
    WriteCallDisplayList(list, nullptr);
}

// Plays the list with its patchable values taken from this sheet and from the current built-in
// values. Without such values in the list it behaves like the plain call.
void GfxDeviceClient::CallDisplayList(const GfxDisplayList* list, const ShaderPropertySheet& properties)
{
    WriteCallDisplayList(list, &properties);
}

// Common to both calls. The play takes one of three routes: it is written into an open recording,
// queued for the render thread, or run on this thread by a local player. In each case the client's
// mirrors are moved on first and the list gets one extra reference that keeps it alive until it
// has been played.
void GfxDeviceClient::WriteCallDisplayList(const GfxDisplayList* list, const ShaderPropertySheet* properties)
{
    if (!list)
        return;
    // After the call the client stands where the recording left it: the shader stages (when
    // the list set shaders) and the global stencil bits.
    if (list->m_ShaderStateKnown)
        memcpy(m_StageActive, list->m_StageActive, sizeof(m_StageActive));
    // Goes through the setter rather than the base class, so that inside a recording the outer
    // list notes these bits as its own.
    SetGlobalStencilRefBits(list->m_StencilRefBits);
    // The call holds a reference until the list was played; inside a recording the outer list
    // holds it for as long as it lives.
    list->AddRef();
    // Exactly one side gives the extra reference back. Without a recording it is whoever plays the
    // call, told so by the first flag word; inside a recording it is the destructor of the outer
    // list, and the flag is 0.
    const bool release = m_Recording == nullptr;
    if (m_Recording)
        m_Recording->m_Lists.push_back(list);
    // If the list has no patches, the sheet has nothing to replace and the recorded bytes are
    // played unchanged.
    const bool patched = properties && !list->m_Patches.empty();
    BuiltinParamSource builtins(m_BuiltinParams);
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_CallDisplayList);
        s->WriteA8(list);
        s->Write<uint32_t>(release ? 1 : 0);
        s->Write<uint32_t>(patched ? 1 : 0);
        // The new values travel with the call; the render thread writes them into the list.
        if (patched)
            for (const GpuProgramParameters::ValuePatch& p : list->m_Patches)
            {
                uint8_t bytes[64];
                // The values are worked out now, on the calling thread, because the sheet and the
                // built-ins may have changed by the time the command runs. No offset is written
                // with them: the order of m_Patches is what ties each block to its place in the
                // list.
                const size_t n = GpuProgramParameters::FillValuePatch(p, *properties, &builtins, bytes);
                s->WriteBlock(bytes, (uint32_t)n, 4);
            }
        s->Publish();
        return;
    }
    if (m_Real)
    {
        if (patched)
        {
            // Without a stream the values go straight into the list's own bytes and stay there for
            // later plays. Callers hold the list as const, hence the cast.
            GfxDisplayList* target = const_cast<GfxDisplayList*>(list);
            for (const GpuProgramParameters::ValuePatch& p : list->m_Patches)
            {
                uint8_t bytes[64];
                const size_t n = GpuProgramParameters::FillValuePatch(p, *properties, &builtins, bytes);
                // A value that would reach past the recorded bytes is left out. With 100 bytes, a
                // 16-byte value at offset 84 ends at 100 and is copied, while one at 88 would end
                // at 104 and is skipped.
                if ((size_t)p.offset + n <= target->m_Bytes.size())
                    memcpy(target->m_Bytes.data() + p.offset, bytes, n);
            }
        }
        // The local player is made the first time it is needed and then kept. It gets no stream,
        // as it reads its commands from the list.
        if (!m_Player)
            m_Player.reset(new GfxDeviceWorker(nullptr, *m_Real, this));
        m_Player->CallImmediate(list);
    }
    // Reached only without a stream, when the play is already over. The streamed route has
    // returned above and leaves the release to the reader.
    if (release)
        list->Release();
}

// Creates the real device and binds it as owned. A thread is started only if the client was
// constructed as threaded; otherwise the calls go on directly. False means that no device could be
// created, and the client is left as it was.
bool GfxDeviceClient::StartWorker(int renderer, int api, unsigned flags)
{
    (void)flags;
    GfxDevice* real = CreateRealGfxDevice(renderer, api);
    if (!real)
        return false;
    BindRealDevice(real, true);
    return true;
}

// Connects the client to its real device. Whatever touches the device directly, such as the
// back-buffer copy and the predefined states, has to happen before the stream exists and before
// this thread gives the device up, so the worker starts last. A null device just resets the cached
// properties, with m_DeviceValue keeping what it had.
void GfxDeviceClient::BindRealDevice(GfxDevice* real, bool ownsReal)
{
    m_Real = real;
    m_OwnsReal = ownsReal;
    m_Renderer = real ? real->GetRenderer() : 0;
    m_ApiLevel = real ? real->GetApiLevel() : 0;
    m_DeviceOption = real ? real->GetDeviceOption() : 1;
    m_DeviceValue = real ? real->GetDeviceValue() : m_DeviceValue;
    m_DeviceCacheKey = real ? real->GetDeviceCacheKey() : 0;
    // BeginFrame reads the key from this atomic while commands are being serialized, so it needs a
    // valid value before the first frame.
    m_RealCacheKey.store(m_DeviceCacheKey, std::memory_order_release);
    if (!real)
        return;
    if (real->GetBackBufferColorSurface())
    {
        // Callers deal in ClientRenderSurface, so the back buffer needs records of that type too.
        // The base part is copied from the device's surfaces, and real ties each record to the
        // surface it stands for.
        ClientRenderSurface* c = static_cast<ClientRenderSurface*>(AllocRenderSurface(true));
        ClientRenderSurface* d = static_cast<ClientRenderSurface*>(AllocRenderSurface(false));
        memcpy(static_cast<RenderSurfaceBase*>(c), real->GetBackBufferColorSurface(), sizeof(RenderSurfaceBase));
        memcpy(static_cast<RenderSurfaceBase*>(d), real->GetBackBufferDepthSurface(), sizeof(RenderSurfaceBase));
        c->real = real->GetBackBufferColorSurface();
        d->real = real->GetBackBufferDepthSurface();
        c->backBuffer = d->backBuffer = true;
        m_BackBufferColor = c;
        m_BackBufferDepth = d;
        // The back buffer counts as bound from the start, so that a clear or draw before the first
        // SetRenderTargets marks the right surfaces.
        m_ActiveColor[0] = c;
        m_ActiveDepth = d;
        m_ActiveColorCount = 1;
    }
    m_Initialized = true;
    // The real device behind the client is the process's real device while the client lives.
    if (ownsReal)
        SetRealGfxDevice(real);
    // Must come before m_Stream is made: without a stream the states are created directly on the
    // device, and their real objects are in m_RealStates before the worker begins.
    CreatePredefinedStates();
    if (m_Threaded)
    {
        m_Stream.reset(new GfxCommandStream(GfxCommandStream::kModeThreaded));
        // This thread lets go of the device before the thread that will take it is started. The
        // stream is made even earlier, because the worker is constructed with it.
        real->ReleaseThreadOwnership();
        m_Worker.reset(new GfxDeviceWorker(m_Stream.get(), *real, this));
        m_Worker->Start();
    }
    else
        real->OnDeviceThreadAttached(false);
}

// Refreshes the client's back-buffer records from the device's, for instance after a change of
// size. It reads the device's records directly, with no command in between, so the render thread
// must not be changing them at that moment.
void GfxDeviceClient::SyncBackBufferFromReal()
{
    if (!m_Real)
        return;
    const RenderSurfaceBase* reals[2] = {m_Real->GetBackBufferColorSurface(), m_Real->GetBackBufferDepthSurface()};
    RenderSurfaceBase* mine[2] = {m_BackBufferColor, m_BackBufferDepth};
    for (int i = 0; i < 2; ++i)
    {
        ClientRenderSurface* c = static_cast<ClientRenderSurface*>(mine[i]);
        // A pair is passed over if either side is missing or if the device now uses another
        // surface than the one the record is tied to. The record then keeps its old description
        // rather than taking that of a stranger.
        if (!c || !reals[i] || c->real != reals[i])
            continue;
        // Copies the base part alone, so real and contentFlags, which belong to the client,
        // survive. backBuffer lies in the base and was just overwritten, which is why it is set
        // again below.
        memcpy(static_cast<RenderSurfaceBase*>(c), reals[i], sizeof(RenderSurfaceBase));
        c->backBuffer = true;
        c->desc = *reals[i];
    }
}

namespace
{
    // Waits on the semaphore until done() holds, the render thread stopped or the time is up.
    // The stream is flushed first: a sleeping render thread is not left to wake on its own.
    template<typename Done> bool WaitBounded(GfxCommandStream* stream, Semaphore& sem, int timeoutMs, GfxDeviceWorker* worker, Done done)
    {
        if (stream)
            stream->Flush();
        // One deadline for the whole wait instead of a new timeout for each round: signals meant
        // for other waits may wake this one several times, and the total must still stay within
        // timeoutMs. The steady clock does not jump when the system time is changed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The condition is tested before the time and the worker, so an answer that is already
        // there counts even with a timeout of 0 or a stopped render thread.
        while (!done())
        {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || !worker || !worker->IsRunning())
                return false;
            // The cast rounds down. With 0.4 ms left it gives 0, and a wait of 1 ms is used
            // instead, so the last fraction is not spent spinning.
            const int ms = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            // A signal left by an earlier, abandoned wait only makes the loop check again.
            sem.WaitForSignal(ms > 0 ? ms : 1);
        }
        return true;
    }
}

// Blocks until the render thread has run everything written so far. Without a stream every call
// has already run, which counts as success. False means there is no running worker or the time ran
// out; commands already written are not withdrawn by that.
bool GfxDeviceClient::WaitForWorker()
{
    if (!m_Stream)
        return true;
    if (!m_Worker || !m_Worker->IsRunning())
    {
        ErrorString("GfxDeviceClient: no render thread to wait for");
        return false;
    }
    // A fence after everything written so far: the render thread passed it when all of that ran.
    const uint32_t fence = ++m_NextFence;
    // The command carries no number, so fences are matched by counting. m_NextFence therefore has
    // to go up exactly once for each fence command written, here as well as in InsertCPUFence.
    m_Stream->WriteCommand(kGfxCmd_InsertCPUFence);
    m_Stream->Publish();
    std::atomic<uint32_t>& done = m_FenceDone;
    if (!WaitBounded(m_Stream.get(), *m_AnswerSemaphore, m_WaitTimeoutMs, m_Worker.get(),
                     [&done, fence] { return done.load(std::memory_order_acquire) >= fence; }))
    {
        ErrorStringMsg("GfxDeviceClient: the render thread did not answer within %d ms", m_WaitTimeoutMs);
        return false;
    }
    return true;
}

// Waits for the answer to the request just written. Requests run in stream order, so an m_Answered
// of 5 covers tickets 1 to 5. It must be called once, and once only, for each command that is
// answered this way, or tickets and answers drift apart.
bool GfxDeviceClient::WaitForCommandDone()
{
    // The ticket is used up even if the wait fails. The late answer still counts for it, so the
    // next request does not take that answer for its own.
    const uint64_t ticket = ++m_Requested;
    std::atomic<uint64_t>& answered = m_Answered;
    if (!WaitBounded(m_Stream.get(), *m_AnswerSemaphore, m_WaitTimeoutMs, m_Worker.get(),
                     [&answered, ticket] { return answered.load(std::memory_order_acquire) >= ticket; }))
    {
        ErrorStringMsg("GfxDeviceClient: the render thread did not answer within %d ms", m_WaitTimeoutMs);
        return false;
    }
    return true;
}

namespace
{
    // Callables for RunForTests, keyed by the event id their plug-in callback carries.
    std::mutex s_TestCallsLock;
    // A plug-in callback carries a single int, so the callable waits here under the id that
    // travels. Entries are added on the calling thread and may be taken out on the render thread,
    // hence the lock.
    std::unordered_map<int, std::pair<GfxDevice*, std::function<void(GfxDevice&)>>> s_TestCalls;
    int s_NextTestCall = 0;

    // Takes the entry out under the lock but runs it after the lock is released, so the callable
    // may itself call RunForTests without blocking on the mutex. An id works once; an unknown one
    // does nothing.
    void RunTestCall(int id)
    {
        std::pair<GfxDevice*, std::function<void(GfxDevice&)>> call;
        {
            std::lock_guard<std::mutex> guard(s_TestCallsLock);
            auto it = s_TestCalls.find(id);
            if (it == s_TestCalls.end())
                return;
            call = std::move(it->second);
            s_TestCalls.erase(it);
        }
        call.second(*call.first);
    }
}

// Runs f on the thread that drives the real device, in order with the commands around it. With a
// stream the call returns before f has run, so whatever f captures by reference must live until
// the caller has waited for the worker. Without a real device f is dropped.
void GfxDeviceClient::RunForTests(std::function<void(GfxDevice&)> f)
{
    if (!m_Real)
        return;
    int id;
    {
        std::lock_guard<std::mutex> guard(s_TestCallsLock);
        id = ++s_NextTestCall;
        s_TestCalls[id] = {m_Real, std::move(f)};
    }
    RunPluginCallback(&RunTestCall, id);
    if (GfxCommandStream* s = Writer())
        s->Publish();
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

// contentFlags tells what a surface holds: 0 after a discard or for a back buffer after a present,
// 1 after a clear, 2 after a draw, and 3 once it was left with something in it. A clear sets it on
// the bound surfaces the flags concern, before the command is written.
void GfxDeviceClient::Clear(uint32_t flags, const float color[4], float depth, int stencil)
{
    if (flags & kGfxClearColor)
        for (int i = 0; i < m_ActiveColorCount; ++i)
            if (m_ActiveColor[i])
                static_cast<ClientRenderSurface*>(m_ActiveColor[i])->contentFlags = 1;
    // Depth and stencil share one surface, so clearing either of them marks it.
    if ((flags & (kGfxClearDepth | kGfxClearStencil)) && m_ActiveDepth)
        static_cast<ClientRenderSurface*>(m_ActiveDepth)->contentFlags = 1;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_Clear);
        s->Write<uint32_t>(flags);
        // The four floats are copied, so the caller's array need not outlive the call. The stencil
        // value further down crosses as raw bits: -1 arrives as 0xFFFFFFFF and has to be cast back
        // to a signed number.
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
    // One map holds all four kinds of state, keyed by the proxy's address and with the type lost.
    // The cast is right because each setter looks up proxies of its own kind. A proxy that is not
    // in the map gives null.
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

// The states engine code asks for most, made on the real device at binding (while the calling
// thread still owns it) so that their first use sends no create command: raster for each cull
// mode, depth for each write and compare function, blend for each write mask with no blending.
void GfxDeviceClient::CreatePredefinedStates()
{
    for (int cull = kCullOff; cull <= kCullBack; ++cull)
    {
        GfxRasterState r;
        r.cullMode = cull;
        // The returned proxy can be ignored: it is interned, so a later request with the same
        // settings gets this one back and finds it already created.
        CreateRasterState(r);
    }
    // Two write settings for each compare function. A function range from 0 to 8, for example,
    // would give 2 times 9, or 18 states.
    for (int write = 0; write <= 1; ++write)
        for (int func = kFuncDisabled; func <= kFuncAlways; ++func)
        {
            GfxDepthState d;
            d.depthWrite = (uint8_t)write;
            d.depthFunc = (uint8_t)func;
            CreateDepthState(d);
        }
    // The mask has one bit per colour channel, so 0 to 15 covers every combination, from writing
    // nothing at all to writing all four channels.
    for (uint32_t mask = 0; mask <= 15; ++mask)
    {
        GfxBlendState b;
        b.renderTargetWriteMask = mask;
        CreateBlendState(b);
    }
}

// The proxies are interned here; the real objects are created by a command on the render
// thread, which owns the real device (never from the calling thread).
DeviceBlendState* GfxDeviceClient::CreateBlendState(const GfxBlendState& s)
{
    DeviceBlendState* proxy = GfxDevice::CreateBlendState(s);
    // insert reports false in second when the proxy was there already. Its create command has then
    // been sent or its real state made, and neither may happen twice.
    if (!m_StatesCreated.insert(proxy).second)
        return proxy;
    // From here on the proxy counts as created for all users. If the command went into an open
    // recording, uses outside that list could come before the real state exists, so creation
    // bypasses the recording.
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

// Takes the same steps as CreateBlendState. m_StatesCreated and m_RealStates serve all the state
// kinds together, which works because every proxy has an address of its own.
DeviceDepthState* GfxDeviceClient::CreateDepthState(const GfxDepthState& s)
{
    DeviceDepthState* proxy = GfxDevice::CreateDepthState(s);
    if (!m_StatesCreated.insert(proxy).second)
        return proxy;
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
    if (!m_StatesCreated.insert(proxy).second)
        return proxy;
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

DeviceRasterState* GfxDeviceClient::CreateRasterState(const GfxRasterState& desc)
{
    // A slope bias of -0 is no bias: it shares the record of +0.
    GfxRasterState s = desc;
    // The comparison holds for -0 as well, because the two zeros compare equal, so the assignment
    // can change nothing but the sign bit. It has to come before the proxy is looked up.
    if (s.slopeScaledDepthBias == 0.0f)
        s.slopeScaledDepthBias = 0.0f;
    DeviceRasterState* proxy = GfxDevice::CreateRasterState(s);
    if (!m_StatesCreated.insert(proxy).second)
        return proxy;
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

// The proxy itself travels, not the real state: its create command may still be waiting further
// ahead in the stream, so the lookup has to be left to the moment the command runs. The direct
// route can look it up at once.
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
    if (!state)
        return; // no stencil state set yet: nothing to give the reference to
    m_LastStencil = state;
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

void GfxDeviceClient::SetGlobalStencilRefBits(int bits)
{
    // Render code reads the bits back and ORs them into its references: nothing to send.
    GfxDevice::SetGlobalStencilRefBits(bits);
    // The stream holds no command for these bits, so an open recording notes them separately.
    // EndRecordingDisplayList stores them with the list, and a call of the list sets them again.
    if (m_Recording)
        m_RecordingStencilRefBits = bits;
}

void GfxDeviceClient::SetDeviceOption(int value)
{
    GfxDevice::SetDeviceOption(value);
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetDeviceOption);
        s->Write<int32_t>(value);
    }
    else if (m_Real)
        m_Real->SetDeviceOption(value);
}

void GfxDeviceClient::BlendBarrier()
{
    if (GfxCommandStream* s = Writer())
        s->WriteCommand(kGfxCmd_BlendBarrier);
    else if (m_Real)
        m_Real->BlendBarrier();
}

void GfxDeviceClient::SetWireframe(bool enable)
{
    m_Wireframe = enable;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetWireframe);
        s->Write<uint32_t>(enable ? 1 : 0);
    }
    else if (m_Real)
        m_Real->SetWireframe(enable);
}

// The client's built-ins answer the fade at once; the real device needs it for its own draws.
void GfxDeviceClient::SetLODFade(float fade)
{
    GfxDevice::SetLODFade(fade);
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetLODFade);
        s->Write<float>(fade);
    }
    else if (m_Real)
        m_Real->SetLODFade(fade);
}

// The shadow caster pass offsets its depths by this on the real device, which applies it with
// the raster states set after it.
void GfxDeviceClient::SetGlobalDepthBias(float bias, float slopeBias)
{
    GfxDevice::SetGlobalDepthBias(bias, slopeBias);
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetGlobalDepthBias);
        s->Write<float>(bias);
        s->Write<float>(slopeBias);
    }
    else if (m_Real)
        m_Real->SetGlobalDepthBias(bias, slopeBias);
}

void GfxDeviceClient::SetInvertProjectionMatrix(bool flag)
{
    // Only a change goes any further. This relies on the base class call below to bring
    // m_InvertProjection up to date.
    if (flag == m_InvertProjection)
        return;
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
    // Kept on the client so that GetWorldViewMatrix can answer without asking the render thread.
    m_World = m;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_SetWorldMatrix);
        s->Write(m);
    }
    else if (m_Real)
        m_Real->SetWorldMatrix(m);
}

// On the renderers named below, setting the view also resets the world matrix, so the order of
// calls matters: view first, then world. World followed by view leaves an identity world.
void GfxDeviceClient::SetViewMatrix(const Matrix4x4f& m)
{
    m_View = m;
    // The OpenGL ES and Vulkan devices start each view with an identity world; the mirror follows.
    if (m_Renderer == kGfxRendererOpenGLES20 || m_Renderer == kGfxRendererOpenGLES3x || m_Renderer == kGfxRendererOpenGLCore ||
        m_Renderer == kGfxRendererVulkan)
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

// Multiplies the client's mirrors, so the result is right immediately after the setters, even
// while their commands are still queued.
Matrix4x4f GfxDeviceClient::GetWorldViewMatrix() const
{
    Matrix4x4f r;
    MultiplyMatrix4x4(m_View, m_World, r);
    return r;
}

// Gives the projection in the form the device uses. It works on a copy, because the mirror must
// keep the caller's matrix for the next conversion. The flip comes after the conversion, so it
// acts on the finished matrix.
Matrix4x4f GfxDeviceClient::GetDeviceProjectionMatrix() const
{
    Matrix4x4f m = m_Projection;
    CalculateDeviceProjectionMatrix(m, GetGraphicsCaps().usesOpenGLConventions, false);
    if (m_InvertProjection)
    {
        // In a column-major matrix, elements 5 and 13 are the scale and the offset of y. Negating
        // both turns 2y + 0.5 into -2y - 0.5, which mirrors the picture top to bottom.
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
    // Setting a rectangle also switches scissoring on. DisableScissor clears just the flag, so the
    // last rectangle stays in the mirror.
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
    // Too many bindings refuse the whole call; it is not cut down to 32. The test has to come
    // before WriteCommand, since an id without its payload would leave the reader out of step with
    // the stream.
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
        // The bindings are copied as they lie in memory. Their total size is not sent: it follows
        // from the count written just before.
        s->WriteBlock(bindings, (uint32_t)(sizeof(GfxTextureBinding) * count), 4);
    }
    else if (m_Real)
        m_Real->SetTextures(stage, count, bindings);
}

void GfxDeviceClient::SetTextureParams(int id, int dim, int filter, int wrap, int aniso, bool mips, int compareMode, float bias, int colorSpace)
{
    GfxCommandStream* s = Writer();
    if (!s)
    {
        if (m_Real)
            m_Real->SetTextureParams(id, dim, filter, wrap, aniso, mips, compareMode, bias, colorSpace);
        return;
    }
    // The record is not in the order of the arguments: bias comes before the mips byte, and the
    // colour space before the compare mode. Three zero bytes after mips keep the next word on a
    // 4-byte boundary.
    GfxTextureParamsRecord r = {(uint32_t)id, (uint32_t)dim, (uint32_t)filter, (uint32_t)wrap, (uint32_t)aniso, bias,
                                {(uint8_t)(mips ? 1 : 0), 0, 0, 0}, (uint32_t)colorSpace, (uint32_t)compareMode};
    s->WriteCommand(kGfxCmd_SetTextureParams);
    s->Write(r);
    s->Publish();
}

// Uploads copy the caller's data (the caller may free it on return) and are checked on the
// render thread by the real device, which reports a bad size there.
bool GfxDeviceClient::UploadTexture2D(int id, int dim, const void* data, size_t size, int w, int h, int format, int mips, uint32_t flags, int cs)
{
    // The direct route returns the device's verdict. On the streamed route the result is true
    // before the upload has run, so there it means queued, not accepted. An open recording is
    // tested as well, because it too provides a stream to write to.
    if (!m_Recording && !Serializing())
        return m_Real && m_Real->UploadTexture2D(id, dim, data, size, w, h, format, mips, flags, cs);
    // Flags an open recording as fit for a single play. EndRecordingDisplayList then plays the
    // list once and drops it instead of handing it out.
    MarkNotReplayable();
    // The size in the head has to agree with the bytes that follow. A null pointer with a size of
    // 64 would announce 64 bytes that are never written, so the size becomes 0.
    if (!data)
        size = 0;
    // The fields must stay in this order for the reader. Bit 0 of the flags is removed on the way,
    // so flags of 5 arrive as 4, whereas the direct route above hands them on unchanged.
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
    if (!m_Recording && !Serializing())
        return m_Real && m_Real->UploadTextureSubData2D(id, data, size, mip, x, y, w, h, format, cs);
    MarkNotReplayable();
    if (!data)
        size = 0;
    // Nine words here: the size comes directly after the id, and neither a dimension nor flags are
    // sent. The head of the full upload cannot stand in for this one.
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
    if (!m_Recording && !Serializing())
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
    if (!m_Recording && !Serializing())
        return m_Real && m_Real->UploadTexture3D(id, data, size, w, h, depth, format, mips, flags);
    MarkNotReplayable();
    if (!data)
        size = 0;
    // As long as the cube's head, but not the same: the sixth word is the format instead of the
    // mip count, and the last holds the flags instead of the colour space.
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
    // Texture ids are plain numbers. Playing the deletion a second time would hit whichever
    // texture has the id by then, so a list containing one is not kept.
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
    // Asks Serializing() rather than Writer(), because the caller waits for a result: the command
    // has to reach the live stream, and a recording would not deliver an answer.
    GfxCommandStream* s = Serializing();
    if (!s)
        return m_Real ? m_Real->CreateGpuProgram(type, source, size, params) : nullptr;
    RecordingPause pause(*this);
    // Source and parameters travel in the answer: the render thread never touches the caller's.
    GfxRequestAnswer* answer = new GfxRequestAnswer();
    if (source && size > 0)
        answer->text.assign(source, size);
    if (params)
        answer->params.reset(new GpuProgramParameters(*params));
    // Says how to dispose of a result that is not claimed, for instance because the caller stopped
    // waiting. The program then has no owner and must be destroyed where the device is available.
    answer->discard = [](GfxDevice& d, GfxRequestAnswer& a) { d.DestroyGpuProgram(static_cast<GpuProgram*>(a.result)); };
    // The block points at the answer's own copies of source and parameters. They live as long as
    // the answer, so they outlast a caller that has timed out and returned.
    GfxCreateGpuProgramBlock block{(uint32_t)type, answer->text.data(), (uint32_t)answer->text.size(), answer->params.get(), answer};
    s->WriteCommand(kGfxCmd_CreateGpuProgram);
    s->WriteA8(block);
    s->Publish();
    // The return value may be ignored. Whether there is a result to use is settled by Claim, which
    // also covers an answer that arrives just as the wait ends.
    WaitForCommandDone();
    GpuProgram* result = nullptr;
    if (answer->Claim())
    {
        result = static_cast<GpuProgram*>(answer->result);
        // The parameters were filled in on the answer's copy. They are copied back after a
        // successful claim only, so the caller's object stays as it was if no answer came.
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
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_DestroyGpuProgram);
        s->WriteA8(program);
    }
    else if (m_Real)
        m_Real->DestroyGpuProgram(program);
}

// Binds one program for the vertex and fragment stages, with value bytes the caller has already
// laid out. A null program makes every stage inactive.
void GfxDeviceClient::SetShaders(GpuProgram* program, const GpuProgramParameters* params, const uint8_t* values, size_t size)
{
    if (m_Recording)
        m_RecordingShaderStateKnown = true;
    for (int stage = 0; stage < kShaderStageCount; ++stage)
        m_StageActive[stage] = program && (stage == kShaderVertex || stage == kShaderFragment);
    GfxCommandStream* s = Writer();
    if (!s)
    {
        if (m_Real)
            m_Real->SetShaders(program, params, values, size);
        return;
    }
    // The whole program sits in the vertex slot of the shader-set command; the render thread
    // hands it to the device as one program.
    GfxShaderSet set;
    set.programs[kShaderVertex] = program;
    set.params[kShaderVertex] = params;
    const uint8_t* stageValues[kShaderStageCount] = {};
    size_t sizes[kShaderStageCount] = {};
    stageValues[kShaderVertex] = values;
    // A size without values counts as 0, so that the reader is not told to expect bytes that do
    // not come.
    sizes[kShaderVertex] = values ? size : 0;
    WriteShaderSet(*s, set, stageValues, sizes);
}

// Writes the set, followed by a length and that many value bytes for each stage. A stage with
// neither program nor parameters gets no length word at all, so the reader has to skip stages by
// the same test. A set with just a vertex program and 64 bytes of values is followed by 64 and the
// bytes, and nothing more.
void GfxDeviceClient::WriteShaderSet(GfxCommandStream& s, const GfxShaderSet& set, const uint8_t* const values[kShaderStageCount],
                                     const size_t sizes[kShaderStageCount], const std::vector<GpuProgramParameters::ValuePatch>* patches)
{
    // The command holds a reference on each stage's parameters until it ran; a recorded one
    // leaves them to the list.
    for (int stage = 0; stage < kShaderStageCount; ++stage)
        if (const GpuProgramParameters* params = set.params[stage])
        {
            params->AddRef();
            if (m_Recording)
                m_Recording->m_Params.push_back(params);
        }
    s.WriteCommand(kGfxCmd_SetShadersMainThread);
    s.WriteA8(set);
    for (int stage = 0; stage < kShaderStageCount; ++stage)
    {
        if (!set.programs[stage] && !set.params[stage])
            continue;
        const uint32_t n = values[stage] ? (uint32_t)sizes[stage] : 0;
        s.Write<uint32_t>(n);
        if (n == 0)
            continue;
        // A recording notes where each sheet or built-in value lands in the recorded bytes.
        if (patches && m_Recording && s.GetMode() == GfxCommandStream::kModeRecording)
        {
            // Patch offsets come in relative to the stage's value buffer and are stored relative
            // to the whole recording. base is therefore read after the length word and directly
            // before the bytes: a patch at 16 in a buffer that starts at 200 is kept as 216.
            // Nothing may be written in between.
            const uint32_t base = s.GetWrittenSize();
            for (GpuProgramParameters::ValuePatch p : patches[stage])
            {
                p.offset += base;
                m_Recording->m_Patches.push_back(p);
            }
        }
        s.WriteBlock(values[stage], n, 4);
    }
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
    // The caller gets the proxy at once, while the real buffer follows when the command runs.
    // LinkBuffer puts the proxy on the list that the destructor walks for buffers still alive at
    // the end.
    ThreadedBuffer* b = new ThreadedBuffer();
    b->kind = kGfxBufferIndex;
    LinkBuffer(b);
    // Playing a recorded creation again would make another real buffer for the same proxy, so the
    // command goes past an open recording.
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
    ThreadedBuffer* b = new ThreadedBuffer();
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
    // The client's size changes now, ahead of the command, because BeginBufferWrite checks its
    // range against it and may be called before the update has run.
    buffer->size = size;
    buffer->usage = usage;
    ThreadedBuffer* b = static_cast<ThreadedBuffer*>(buffer);
    GfxCommandStream* s = Writer();
    if (!s)
    {
        if (m_Real)
            m_Real->UpdateBuffer(b->real, usage, mode, size, data, flags);
        return;
    }
    // The data travels in the stream, so the caller may reuse it; with flag 1 the caller keeps
    // it unchanged until a shared-data release written after this update is processed, and only
    // the pointer travels (1: bytes follow, 2: a pointer follows). A display list copies even
    // then: it is replayed after the release has freed the block.
    const bool any = data && size > 0;
    // With data and flag 1 this gives 2 outside a recording and 1 inside one; without the flag it
    // gives 1. Null data or a size of 0 gives 0, and the block travels alone.
    const uint32_t follows = !any ? 0u : ((flags & 1u) && !m_Recording) ? 2u : 1u;
    // Bit 0 of the flags has done its work in choosing follows and is not passed on. With 8-byte
    // pointers the members add up to 8 + 4 + 4 + 8 + 4 + 4 = 32 bytes without gaps, and the reader
    // depends on exactly that layout.
    struct { ThreadedBuffer* buffer; uint32_t usage, mode; uint64_t size; uint32_t flags, follows; } block = {
        b, (uint32_t)usage, (uint32_t)mode, size, flags & ~1u, follows};
    static_assert(sizeof(block) == 32, "buffer update block is 32 bytes");
    s->WriteCommand(kGfxCmd_UpdateBuffer);
    s->WriteA8(block);
    if (follows == 1)
        s->WriteData(data, size);
    else if (follows == 2)
        s->WriteA8(static_cast<const uint8_t*>(data));
    s->Publish();
}

// Opens a write and returns memory for the caller to fill, to be closed by EndBufferWrite. A size
// of 0 asks for the rest of the buffer. Null means that there is no buffer, that the range does
// not fit or that no memory was to be had.
void* GfxDeviceClient::BeginBufferWrite(GfxBuffer* buffer, uint32_t offset, uint32_t size)
{
    if (!buffer)
        return nullptr;
    // For a buffer of 100 bytes, offset 60 gives a size of 40. Offset 100 leaves nothing, so the
    // size stays 0 and the next test refuses the write.
    if (size == 0)
        size = buffer->size > offset ? buffer->size - offset : 0;
    // The offset is checked first and the size is then compared with what is left after it, so
    // offset + size is never formed and cannot wrap around in 32 bits. In a buffer of 100 bytes,
    // offset 60 allows at most 40.
    if (size == 0 || offset > buffer->size || size > buffer->size - offset)
    {
        ErrorStringMsg("GfxDeviceClient: buffer write of %u bytes at %u does not fit a buffer of %u bytes", size, offset, buffer->size);
        return nullptr;
    }
    ThreadedBuffer* b = static_cast<ThreadedBuffer*>(buffer);
    FreeStaging(b); // a write begun again replaces the one left open
    if (!Writer())
    {
        // Nothing is serialized: the real device hands out its own memory.
        void* direct = m_Real ? m_Real->BeginBufferWrite(b->real, offset, size) : nullptr;
        // Notes which route was taken. EndBufferWrite must close the write on the same one, even
        // if a stream has come into use in the meantime.
        b->directWrite = direct != nullptr;
        return direct;
    }
    // The write goes into client memory and travels with EndBufferWrite; callers may fill it
    // with aligned vector stores.
    b->staging = static_cast<uint8_t*>(ZAVEL_MALLOC_ALIGNED(kMemGfxThread, size, 32));
    if (!b->staging)
        return nullptr;
    b->stagingOffset = offset;
    b->stagingSize = size;
    b->updateValue = 0;
    // The staging memory does not start out with the buffer's present contents. The caller has to
    // fill every byte that it later reports as written.
    return b->staging;
}

// Brings the buffer back to having no write open. It may also be called when none is, and then
// just resets the fields. Staging is client memory that is not shared with the stream, so it can
// be freed at any time after the copy.
void GfxDeviceClient::FreeStaging(ThreadedBuffer* b)
{
    if (b->staging)
        ZAVEL_FREE(kMemGfxThread, b->staging);
    b->staging = nullptr;
    b->stagingOffset = b->stagingSize = 0;
    b->directWrite = false;
}

// Closes the write begun by BeginBufferWrite and sends what was written. It does nothing when no
// write is open, so an end after a failed begin is harmless.
void GfxDeviceClient::EndBufferWrite(GfxBuffer* buffer, uint32_t bytesWritten)
{
    if (!buffer)
        return;
    ThreadedBuffer* b = static_cast<ThreadedBuffer*>(buffer);
    if (b->directWrite)
    {
        b->directWrite = false;
        if (m_Real)
            m_Real->EndBufferWrite(b->real, bytesWritten);
        return;
    }
    if (!b->staging)
        return;
    // Limits the count to what was opened: reporting 80 bytes for a write of 64 sends 64. The copy
    // therefore cannot read past the staging memory.
    const uint64_t n = bytesWritten < b->stagingSize ? bytesWritten : b->stagingSize;
    if (n == 0)
        ; // nothing was written: nothing to send
    else if (GfxCommandStream* s = Writer())
    {
        // The written bytes travel in the stream; the staging memory is free again at once.
        struct { ThreadedBuffer* buffer; uint64_t offset, length; } head = {b, b->stagingOffset, n};
        static_assert(sizeof(head) == 24, "buffer write block is 24 bytes");
        s->WriteCommand(kGfxCmd_BufferWrite);
        s->WriteA8(head);
        s->WriteData(b->staging, n);
        s->Publish();
    }
    else if (m_Real)
    {
        // Taken when the write was staged while there was a stream and there is none now. The
        // staged bytes are then copied through a write of the device's own, with n as its exact
        // size.
        if (void* dst = m_Real->BeginBufferWrite(b->real, (uint32_t)b->stagingOffset, (uint32_t)n))
        {
            memcpy(dst, b->staging, (size_t)n);
            m_Real->EndBufferWrite(b->real, (uint32_t)n);
        }
    }
    FreeStaging(b);
}

void GfxDeviceClient::DeleteBuffer(GfxBuffer* buffer)
{
    if (!buffer)
        return;
    // Off the list first, so that the destructor does not meet the buffer again. After that the
    // proxy belongs to the command, whose reader frees it, or is deleted at the end of this method
    // on the direct route. The caller must not use the pointer any more.
    UnlinkBuffer(buffer);
    ThreadedBuffer* b = static_cast<ThreadedBuffer*>(buffer);
    FreeStaging(b);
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

GPUSkinPoseBuffer* GfxDeviceClient::CreateGPUSkinPoseBuffer()
{
    // The real device skins with transform feedback (OpenGL ES) or a compute kernel (Vulkan); the
    // answer must be known here, without waiting for the render thread.
    if (!m_Real || !(GetGraphicsCaps().hasTransformFeedback || m_Renderer == kGfxRendererVulkan))
        return nullptr;
    // The test above has made sure that m_Real is set, so the direct route below can call it
    // without asking again. As with buffers, the proxy is handed out before its real counterpart
    // exists.
    ThreadedGPUSkinPoseBuffer* pose = new ThreadedGPUSkinPoseBuffer();
    RecordingPause pause(*this);
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_CreateGPUSkinPoseBuffer);
        s->WriteA8(pose);
        s->Publish();
    }
    else
        pose->real = m_Real->CreateGPUSkinPoseBuffer();
    return pose;
}

void GfxDeviceClient::DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* pose)
{
    if (!pose)
        return;
    ThreadedGPUSkinPoseBuffer* p = static_cast<ThreadedGPUSkinPoseBuffer*>(pose);
    // Never recorded into a display list: a replay would delete twice.
    RecordingPause pause(*this);
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_DeleteGPUSkinPoseBuffer);
        s->WriteA8(p);
        s->Publish();
        return;
    }
    if (m_Real && p->real)
        m_Real->DeleteGPUSkinPoseBuffer(p->real);
    delete p;
}

void GfxDeviceClient::UpdateSkinPoseBuffer(GPUSkinPoseBuffer* pose, const Matrix4x4f* bones, int boneCount)
{
    if (!pose || !bones || boneCount <= 0)
        return;
    ThreadedGPUSkinPoseBuffer* p = static_cast<ThreadedGPUSkinPoseBuffer*>(pose);
    p->poseCount = boneCount;
    if (GfxCommandStream* s = Writer())
    {
        // The matrices travel in the stream (chunked when large): the caller may reuse them.
        s->WriteCommand(kGfxCmd_UpdateSkinPoseBuffer);
        s->WriteA8(p);
        s->Write<uint32_t>((uint32_t)boneCount);
        // boneCount is widened before the multiplication, so the byte count is formed in 64 bits.
        // With 64-byte matrices, 100 bones make 6400 bytes. The count written just before tells
        // the reader how much to expect.
        s->WriteData(bones, (uint64_t)boneCount * sizeof(Matrix4x4f));
        s->Publish();
    }
    else if (m_Real)
        m_Real->UpdateSkinPoseBuffer(p->real, bones, boneCount);
}

void GfxDeviceClient::SkinOnGPU(GfxBuffer* sourceVertices, GfxBuffer* sourceInfluences, GPUSkinPoseBuffer* pose, GfxBuffer* dest,
                                int vertexCount, int bonesPerVertex, uint32_t channelMask, int sourceStride, bool flushNow)
{
    if (!pose)
        return;
    ThreadedGPUSkinPoseBuffer* p = static_cast<ThreadedGPUSkinPoseBuffer*>(pose);
    if (GfxCommandStream* s = Writer())
    {
        // The block carries proxies, which the reader translates when their real buffers exist.
        // The empty braces at the end zero the bytes after flushNow, so the 56 bytes copied are
        // all defined.
        GfxSkinOnGPUBlock block = {sourceVertices, sourceInfluences, p, dest, vertexCount, bonesPerVertex, channelMask, sourceStride,
                                   (uint8_t)(flushNow ? 1 : 0), {}};
        static_assert(sizeof(block) == 56, "skin command block is 56 bytes");
        s->WriteCommand(kGfxCmd_SkinOnGPU);
        s->WriteA8(block);
        s->Publish();
    }
    else if (m_Real)
        m_Real->SkinOnGPU(RealBuffer(sourceVertices), RealBuffer(sourceInfluences), p->real, RealBuffer(dest), vertexCount, bonesPerVertex,
                          channelMask, sourceStride, flushNow);
}

VertexDeclaration* GfxDeviceClient::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    return m_Declarations.GetVertexDeclaration(layout);
}

// Makes the client's declaration and asks for the device's. The layout is copied into the proxy
// and again into the command, so the caller's reference need not stay valid. Creation goes past an
// open recording, as the proxy is also used outside the list.
VertexDeclaration* ThreadedVertexDeclarationCache::CreateVertexDeclaration(const VertexChannelsLayout& layout)
{
    ThreadedVertexDeclaration* decl = new ThreadedVertexDeclaration();
    decl->layout = layout;
    GfxDeviceClient::RecordingPause pause(m_Client);
    if (GfxCommandStream* s = m_Client.Writer())
    {
        s->WriteCommand(kGfxCmd_GetVertexDeclaration);
        s->WriteA8(decl);
        s->Write(layout);
        s->Publish();
    }
    else if (m_Client.m_Real)
        decl->real = m_Client.m_Real->GetVertexDeclaration(layout);
    return decl;
}

// Draws a number of ranges from the given streams. Each check comes before WriteCommand, because a
// command once begun has to be completed for the reader to stay in step.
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
    // Nothing to draw is not treated as an error, so this returns without a message, unlike the
    // counts that are too large.
    if (rangeCount <= 0 || !ranges || !declaration)
        return;
    MarkActiveSurfacesDrawn();
    // The ranges travel in one reservation, which must fit the stream with room to spare.
    if (rangeCount > kMaxDrawRanges)
    {
        ErrorStringMsg("GfxDeviceClient: DrawBuffers with %d ranges (at most %d)", rangeCount, kMaxDrawRanges);
        return;
    }
    ThreadedVertexDeclaration* decl = static_cast<ThreadedVertexDeclaration*>(declaration);
    GfxCommandStream* s = Writer();
    if (!s)
    {
        if (!m_Real)
            return;
        // The direct route needs the device's own buffers, so the stream list is rebuilt with
        // them. The check at the top keeps streamCount within the size of this array.
        VertexStreamSource real[kMaxVertexStreams];
        for (int i = 0; i < streamCount; ++i)
            real[i] = {RealBuffer(streams[i].buffer), streams[i].stride};
        m_Real->DrawBuffers(RealBuffer(indexBuffer), real, streamCount, ranges, rangeCount, decl->real, channels);
        return;
    }
    GfxDrawBuffersBlock block;
    block.indexBuffer = static_cast<ThreadedBuffer*>(indexBuffer);
    block.streamCount = (uint32_t)streamCount;
    block.rangeCount = (uint32_t)rangeCount;
    block.declaration = decl;
    block.channels = channels;
    s->WriteCommand(kGfxCmd_DrawBuffers);
    s->WriteA8(block);
    // The records follow the block and the ranges follow the records; the reader takes both counts
    // from the block. Two streams and three ranges thus travel as the block, two records and one
    // piece holding three ranges.
    for (int i = 0; i < streamCount; ++i)
        s->WriteA8(GfxDrawStreamRecord{static_cast<ThreadedBuffer*>(streams[i].buffer), streams[i].stride, 0});
    s->WriteBlock(ranges, (uint32_t)(sizeof(DrawBuffersRange) * rangeCount), 4);
    s->Publish();
}

// The draw calls use this to note that the bound surfaces now hold drawn contents.
// SetRenderTargets looks at the mark when a surface is left. Empty colour slots are passed over.
void GfxDeviceClient::MarkActiveSurfacesDrawn()
{
    for (int i = 0; i < m_ActiveColorCount; ++i)
        if (m_ActiveColor[i])
            static_cast<ClientRenderSurface*>(m_ActiveColor[i])->contentFlags = 2;
    if (m_ActiveDepth)
        static_cast<ClientRenderSurface*>(m_ActiveDepth)->contentFlags = 2;
}

void GfxDeviceClient::DrawNullGeometry(int topology, int vertexCount, int instanceCount)
{
    MarkActiveSurfacesDrawn();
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
    // A snapshot of the record at creation, from which the direct route below takes its arguments.
    // Later changes to the record itself do not alter it.
    s->desc = *surface;
    RecordingPause pause(*this);
    if (GfxCommandStream* w = Writer())
    {
        w->WriteCommand(kGfxCmd_CreateRenderColorSurfacePlatform);
        w->WriteA8(s);
        w->Write<uint32_t>((uint32_t)format);
        w->Publish();
    }
    else if (m_Real)
    {
        s->real = m_Real->CreateRenderColorSurface(s->desc.textureID, s->desc.width, s->desc.height, s->desc.samples, s->desc.depth,
                                                   s->desc.dim, format, s->desc.flags);
        // Only this route can tell whether the surface was made and has storage. With a stream the
        // method returns true before the command has run.
        return s->real && !(s->real->flags & kSurfaceNoStorage);
    }
    return true;
}

bool GfxDeviceClient::CreateRenderDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat)
{
    ClientRenderSurface* s = static_cast<ClientRenderSurface*>(surface);
    s->desc = *surface;
    RecordingPause pause(*this);
    if (GfxCommandStream* w = Writer())
    {
        w->WriteCommand(kGfxCmd_CreateRenderDepthSurfacePlatform);
        w->WriteA8(s);
        w->Write<uint32_t>((uint32_t)depthFormat);
        w->Publish();
    }
    else if (m_Real)
    {
        s->real = m_Real->CreateRenderDepthSurface(s->desc.textureID, s->desc.width, s->desc.height, s->desc.samples, s->desc.dim,
                                                   depthFormat, s->desc.flags);
        return s->real && !(s->real->flags & kSurfaceNoStorage);
    }
    return true;
}

void GfxDeviceClient::CopyRenderSurfaceDesc(RenderSurfaceBase* dst, const RenderSurfaceBase* src)
{
    if (!dst || !src || dst == src)
        return;
    ClientRenderSurface* d = static_cast<ClientRenderSurface*>(dst);
    const ClientRenderSurface* s = static_cast<const ClientRenderSurface*>(src);
    // Assigns through references to the base, so that just the description is copied. Assigning
    // the whole records would also replace real, which has to stay the target's own.
    static_cast<RenderSurfaceBase&>(*d) = static_cast<const RenderSurfaceBase&>(*s);
    d->desc = s->desc;
    d->contentFlags = s->contentFlags;
    // The target keeps its own real surface (a back-buffer record stays the real device's, even
    // when the source is destroyed later); the real records are copied where they are used. The
    // source's real surface may not exist yet: its create command can still be queued.
    RecordingPause pause(*this);
    if (GfxCommandStream* w = Writer())
    {
        w->WriteCommand(kGfxCmd_CopyRenderSurfaceDesc);
        w->WriteA8(d);
        w->WriteA8(s);
        w->Publish();
    }
    else
        CopyRealSurfaceDesc(m_Real, d, s);
}

// Carries a description copy over to the device's surfaces. A target without a real surface takes
// the source's; nothing happens when there is no device, when the source has no surface or when
// both name the same one; otherwise the device copies from one to the other.
void CopyRealSurfaceDesc(GfxDevice* real, ClientRenderSurface* dst, const ClientRenderSurface* src)
{
    if (!dst->real)
    {
        dst->real = src->real; // a record without a surface of its own names the source's
        return;
    }
    if (!real || !src->real || dst->real == src->real)
        return;
    // Whether a surface is the back buffer does not change with its description. The flag is saved
    // before the copy and put back after it.
    const bool backBuffer = dst->real->backBuffer;
    real->CopyRenderSurfaceDesc(dst->real, src->real);
    dst->real->backBuffer = backBuffer;
}

void GfxDeviceClient::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    RecordingPause pause(*this);
    // If the surface is bound as colour, the back buffer is bound in its place first, so that
    // neither the mirror nor the device goes on naming a surface about to be destroyed. Since the
    // switch is written before the destroy command, the reader sees them in that order. One hit is
    // enough, because the switch replaces every slot.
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
    // Covers a surface that was bound as depth alone. If it was also a colour target, the switch
    // above has already replaced the depth.
    if (m_ActiveDepth == surface)
        m_ActiveDepth = nullptr;
    ClientRenderSurface* s = static_cast<ClientRenderSurface*>(surface);
    if (GfxCommandStream* w = Writer())
    {
        w->WriteCommand(kGfxCmd_DestroyRenderSurfacePlatform);
        w->WriteA8(s);
        w->Publish();
    }
    else if (m_Real)
    {
        m_Real->DestroyRenderSurface(s->real);
        s->real = nullptr;
    }
}

void GfxDeviceClient::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    // Commands already written may still name the record: the render thread frees it after them.
    RecordingPause pause(*this);
    GfxCommandStream* w = Writer();
    // A stream alone is not enough: without a running worker the command would not be read, and
    // the record is then freed on this thread. A null surface takes that way too.
    if (surface && w && m_Worker && m_Worker->IsRunning())
    {
        w->WriteCommand(kGfxCmd_DeallocRenderSurface);
        w->WriteA8(surface);
        w->Publish();
        return;
    }
    GfxDevice::DeallocRenderSurface(surface);
}

void GfxDeviceClient::SetRenderTargets(const RenderTargetSetup& setup)
{
    // Refused before anything is changed, so the previous targets stay bound. The limit also keeps
    // the loops below inside m_ActiveColor.
    if (setup.colorCount < 0 || setup.colorCount > kMaxSupportedRenderTargets)
    {
        ErrorStringMsg("GfxDeviceClient: %d colour targets", setup.colorCount);
        return;
    }
    // A mismatch is drawn all the same; it is reported once, as a frame repeats its targets.
    const RenderSurfaceBase* firstColor = setup.colorCount > 0 ? setup.color[0] : nullptr;
    if (firstColor != nullptr && !firstColor->backBuffer && setup.depth != nullptr &&
        (firstColor->width != setup.depth->width || firstColor->height != setup.depth->height))
        ReportLogMessageOnce("Dimensions of color surface does not match dimensions of depth surface", kLogModeError, 0);
    // Surfaces left behind keep what was drawn into them.
    auto leave = [](RenderSurfaceBase* old, bool stays) {
        // Marks only surfaces that hold something. One that was drawn into, with 2, goes to 3 when
        // it is left, while one at 0 stays at 0. A surface that is bound again keeps its value.
        if (old && !stays && static_cast<ClientRenderSurface*>(old)->contentFlags != 0)
            static_cast<ClientRenderSurface*>(old)->contentFlags = 3;
    };
    for (int i = 0; i < m_ActiveColorCount; ++i)
    {
        // A surface is looked for in all the new slots, since its position does not matter: moving
        // from slot 0 to slot 1 is not leaving.
        bool stays = false;
        for (int j = 0; j < setup.colorCount; ++j)
            stays = stays || setup.color[j] == m_ActiveColor[i];
        leave(m_ActiveColor[i], stays);
    }
    leave(m_ActiveDepth, m_ActiveDepth == setup.depth);
    // Writes every slot, not just the new ones. After a change from three targets to one, slots 1
    // and 2 are null and no old pointer is left behind.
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
    // Works on a copy, because the caller's set-up has to keep the client surfaces. On the
    // streamed route the proxies travel unchanged.
    RenderTargetSetup real = setup;
    SubstituteRealSurfaces(*m_Real, real);
    m_Real->SetRenderTargets(real);
}

// Rewrites the set-up in place from client surfaces to the device's. It may be applied once to a
// given copy: a second pass would take real surfaces for client ones.
void SubstituteRealSurfaces(GfxDevice& real, RenderTargetSetup& setup)
{
    // An empty colour entry means the back buffer, whose real surface only the real device
    // knows. An empty depth entry stays empty: a target drawn without depth (a cube face, a
    // blit) must not be paired with a back buffer of another size.
    for (int i = 0; i < setup.colorCount; ++i)
        setup.color[i] = setup.color[i] ? RealSurface(setup.color[i]) : real.GetBackBufferColorSurface();
    setup.depth = RealSurface(setup.depth);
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
    if (surface)
        static_cast<ClientRenderSurface*>(surface)->contentFlags = 0;
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_DiscardContents);
        s->WriteA8(surface);
    }
    else if (m_Real)
    {
        // The device takes its pointer by reference. It gets this local one, so whatever it does
        // to it leaves the caller's pointer to the proxy alone.
        RenderSurfaceBase* real = RealSurface(surface);
        m_Real->DiscardContents(real);
    }
}

// Answers from the client's mirror, so a target set a moment ago is seen at once. An index outside
// the bound colour targets gives null.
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
    // thread runs at most one frame ahead, unless a display device paces frames itself.
    IStereoDeviceModule* display = m_PresentPending ? GetStereoDeviceModule() : nullptr;
    const bool paced = display != nullptr && display->PacesFramesItself();
    // Has to be read before WaitForPresent, which clears m_PresentPending. It is needed again
    // further down, to decide whether this frame has already met the render thread.
    const bool presentWaited = !paced && m_PresentPending;
    if (!paced)
        WaitForPresent();
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_BeginFrame);
    }
    else if (m_Real)
        m_Real->BeginFrame();
    // A device may start answering under another key (its caches were rebuilt): take it each
    // frame. While the render thread has the real device it is asked there: at the present just
    // waited for or, when none was, at a fence now (a paced display's frame keeps the last key).
    if (!m_Real)
        return;
    if (!Serializing())
        m_DeviceCacheKey = m_Real->GetDeviceCacheKey();
    else
    {
        // Waiting here holds this thread until the stream has been worked off, so it is done only
        // when no present has served as the meeting point, and not at all for a display that paces
        // its own frames.
        if (!paced && !presentWaited && m_Worker && m_Worker->IsRunning())
            WaitForWorker();
        m_DeviceCacheKey = m_RealCacheKey.load(std::memory_order_acquire);
    }
}

void GfxDeviceClient::EndFrame()
{
    // An end without a begin is ignored, so the device gets no unpaired EndFrame.
    // HandleInvalidState uses the same flag to find out whether it has to interrupt a frame.
    if (!m_InsideFrame)
        return;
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

// Ends the picture on the back buffer or, with a display given, presents through that. The
// client's back-buffer records go back to 0 first, as their contents are not counted on after a
// present.
void GfxDeviceClient::PresentFrameWith(void* display)
{
    for (RenderSurfaceBase* back : {m_BackBufferColor, m_BackBufferDepth})
        if (back)
            static_cast<ClientRenderSurface*>(back)->contentFlags = 0;
    GfxCommandStream* s = Serializing();
    if (!s)
    {
        if (m_Real && display)
            m_Real->PresentFrameWith(display);
        else if (m_Real)
            m_Real->PresentFrame();
        return;
    }
    // Only the first present after a frame start signals: that is the one BeginFrame waits for.
    const bool signal = !m_PresentPending;
    m_PresentPending = true;
    const uint64_t present = ++m_PresentsIssued;
    if (signal)
        m_PresentAwaited = present;
    // Packs three things into one word: bit 0 asks for the signal, bit 8 says that a display
    // record follows, and the upper half holds the number of the present. The third present, with
    // signal and display, is 0x0000000300000101.
    const uint64_t word = (signal ? 1u : 0u) | (display ? 0x100u : 0u) | (present << 32);
    s->WriteCommand(kGfxCmd_PresentFrame);
    s->Write<uint64_t>(word);
    if (display)
    {
        // The display travels in the record's first 8 bytes.
        uint8_t record[36] = {};
        // Copies the pointer itself, not what it points to. The 28 bytes after it stay zero.
        memcpy(record, &display, sizeof(display));
        s->WriteBlock(record, sizeof(record), 4);
    }
    // The frame is complete: the render thread starts on it now rather than at the next batch.
    s->Flush();
}

// Waits for the present that BeginFrame must not overtake. With none outstanding it returns true
// at once. The flag is cleared before the wait, so after a timeout the next call does not wait for
// the same present again.
bool GfxDeviceClient::WaitForPresent()
{
    if (!m_PresentPending)
        return true;
    m_PresentPending = false;
    // The frame's first present is the one that signals: a later one in the same frame does not.
    const uint64_t present = m_PresentAwaited;
    // If presents 7 and 8 were issued in one frame, 7 is the one that signals, and the wait ends
    // once the counter reaches 7 or more.
    std::atomic<uint64_t>& done = m_PresentsDone;
    if (!WaitBounded(m_Stream.get(), *m_AnswerSemaphore, m_WaitTimeoutMs, m_Worker.get(),
                     [&done, present] { return done.load(std::memory_order_acquire) >= present; }))
    {
        ErrorStringMsg("GfxDeviceClient: the render thread did not present within %d ms", m_WaitTimeoutMs);
        return false;
    }
    return true;
}

// Returns after the render thread has let the device finish its rendering, or after the wait timed
// out. This goes further than WaitForWorker, which waits for the commands to be run.
void GfxDeviceClient::FinishRendering()
{
    if (GfxCommandStream* s = Serializing())
    {
        RecordingPause pause(*this);
        s->WriteCommand(kGfxCmd_FinishRendering);
        s->Publish();
        WaitForCommandDone();
    }
    else if (m_Real)
        m_Real->FinishRendering();
}

// Gives this thread direct use of the real device. Calls nest: the first takes the device and only
// the matching last release hands it back. Without a worker there is nothing to take over, and the
// depth is not counted.
void GfxDeviceClient::AcquireThreadOwnership()
{
    if (!m_Worker || !m_Real)
        return;
    if (m_OwnershipDepth++ > 0)
        return;
    // Written to m_Stream itself and not through Writer(), so that an ownership change cannot end
    // up in a recorded list.
    m_Stream->WriteCommand(kGfxCmd_RenderThreadGivesUpOwnership);
    m_Stream->Publish();
    // The render thread has to let go before this one takes the device. If it does not answer in
    // time, nothing is taken and m_MainOwns stays false, which the release checks.
    if (WaitForCommandDone())
    {
        m_Real->AcquireThreadOwnership();
        SetRealGfxDeviceThreadOwner();
        m_MainOwns = true;
    }
}

// Undoes one AcquireThreadOwnership. After two acquires the first release just lowers the depth to
// 1 and the device stays here; a release without an acquire is ignored.
void GfxDeviceClient::ReleaseThreadOwnership()
{
    if (!m_Worker || !m_Real || m_OwnershipDepth == 0)
        return;
    if (--m_OwnershipDepth > 0)
        return;
    // The steps of the acquire in reverse: this thread lets go first, then the render thread is
    // told to take over, and the wait makes sure that it was asked to do so before the caller goes
    // on.
    if (m_MainOwns)
        m_Real->ReleaseThreadOwnership();
    m_MainOwns = false;
    m_Stream->WriteCommand(kGfxCmd_RenderThreadTakesOwnership);
    m_Stream->Publish();
    WaitForCommandDone();
}

void GfxDeviceClient::ResetFrameStats()
{
    GfxDevice::ResetFrameStats();
    if (GfxCommandStream* w = Writer())
        w->WriteCommand(kGfxCmd_ResetFrameStats);
    else if (m_Real)
        m_Real->ResetFrameStats();
}

void GfxDeviceClient::BeginFrameStats()
{
    GfxDevice::BeginFrameStats();
    for (RenderSurfaceBase* back : {m_BackBufferColor, m_BackBufferDepth})
        if (back)
            static_cast<ClientRenderSurface*>(back)->contentFlags = 0;
    // The frame's time leaves out what this thread spent waiting for room in the ring.
    m_WriterWaitAtFrameStart = m_Stream ? m_Stream->GetRing().GetWriterWaitSeconds() : 0.0;
    if (GfxCommandStream* w = Writer())
        w->WriteCommand(kGfxCmd_BeginFrameStats);
    else if (m_Real)
        m_Real->BeginFrameStats();
}

void GfxDeviceClient::EndFrameStats()
{
    GfxDevice::EndFrameStats();
    if (m_Stream)
    {
        // The ring reports a running total, so the difference is this frame's share. With 0.250 s
        // at the start and 0.254 s now, 0.004 s are taken off, and a frame time of 0.016 becomes
        // 0.012. Without a stream there is nothing to take off.
        const double waited = m_Stream->GetRing().GetWriterWaitSeconds() - m_WriterWaitAtFrameStart;
        // The two times are not read at the same moments, so the difference could drop slightly
        // below zero; it is held at 0.
        m_Stats.frameTime = std::max(0.0f, m_Stats.frameTime - float(waited));
    }
    if (GfxCommandStream* w = Writer())
        w->WriteCommand(kGfxCmd_EndFrameStats);
    else if (m_Real)
        m_Real->EndFrameStats();
}

void GfxDeviceClient::SaveStats()
{
    GfxDevice::SaveStats();
    if (GfxCommandStream* w = Writer())
        w->WriteCommand(kGfxCmd_SaveStats);
    else if (m_Real)
        m_Real->SaveStats();
}

void GfxDeviceClient::RestoreStats()
{
    GfxDevice::RestoreStats();
    if (GfxCommandStream* w = Writer())
        w->WriteCommand(kGfxCmd_RestoreStats);
    else if (m_Real)
        m_Real->RestoreStats();
}

// Shared by the two draw counters, whose commands have the same fields. The direct route treats
// any id but the first as the secondary counter, so no other id may be passed in.
void GfxDeviceClient::WriteStatsCommand(uint32_t id, int primitives, int vertices, int objects)
{
    if (GfxCommandStream* w = ThreadedWriter())
    {
        w->WriteCommand(id);
        w->Write<uint32_t>((uint32_t)primitives);
        w->Write<uint32_t>((uint32_t)vertices);
        w->Write<uint32_t>((uint32_t)objects);
    }
    else if (m_Real && id == kGfxCmd_AddDrawCallStats)
        m_Real->AddDrawCallStats(primitives, vertices, objects);
    else if (m_Real)
        m_Real->AddDrawCallStatsSecondary(primitives, vertices, objects);
}

void GfxDeviceClient::AddDrawCallStats(int primitives, int vertices, int objects)
{
    WriteStatsCommand(kGfxCmd_AddDrawCallStats, primitives, vertices, objects);
}

void GfxDeviceClient::AddDrawCallStatsSecondary(int primitives, int vertices, int objects)
{
    WriteStatsCommand(kGfxCmd_AddDrawCallStatsSecondary, primitives, vertices, objects);
}

void GfxDeviceClient::AddSetPassStat()
{
    if (GfxCommandStream* w = ThreadedWriter())
        w->WriteCommand(kGfxCmd_AddSetPassStat);
    else if (m_Real)
        m_Real->AddSetPassStat();
}

void GfxDeviceClient::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (GfxCommandStream* w = Writer())
    {
        w->WriteCommand(kGfxCmd_SetBackBufferColorDepthSurface);
        w->WriteA8(color);
        w->WriteA8(depth);
        w->Publish();
    }
    else if (m_Real)
        m_Real->SetBackBufferColorDepthSurface(color ? static_cast<ClientRenderSurface*>(color)->real : nullptr,
                                               depth ? static_cast<ClientRenderSurface*>(depth)->real : nullptr);
    GfxDevice::SetBackBufferColorDepthSurface(color, depth);
}

bool GfxDeviceClient::BeginDisplay(int displayIndex)
{
    if (GfxCommandStream* w = Writer())
    {
        w->WriteCommand(kGfxCmd_BeginDisplay);
        w->Write<uint32_t>((uint32_t)displayIndex);
        w->Publish();
        // The device's answer is not known yet at this point. With a stream the result is false
        // whatever the device will say, and only the direct route returns its real answer.
        return false;
    }
    return m_Real ? m_Real->BeginDisplay(displayIndex) : false;
}

void GfxDeviceClient::ReleaseComputeProgramHint(ComputeProgramHandle*& program)
{
    if (GfxCommandStream* w = Writer())
    {
        w->WriteCommand(kGfxCmd_ReleaseComputeProgramHint);
        w->WriteA8(program);
    }
    else if (m_Real)
        m_Real->ReleaseComputeProgramHint(program);
}

void GfxDeviceClient::SyncFrameStats()
{
    // Without a stream the device's counters are up to date already and can be copied directly.
    if (!m_Stream)
    {
        if (m_Real)
            m_Stats.CopyCountersFrom(m_Real->GetFrameStats());
        return;
    }
    // The render thread takes a snapshot when it meets the command; the wait makes it this one.
    m_Stream->WriteCommand(kGfxCmd_SyncFrameStats);
    // If the wait fails, the snapshot may not have been taken, so m_Stats keeps the counters it
    // had.
    if (!WaitForWorker())
        return;
    m_Worker->CopyLastFrameStats(m_Stats);
}

// ---------------------------------------------------------------------------------------------
// Read-back: the caller waits, so the render thread writes straight into its memory.

bool GfxDeviceClient::CaptureScreenshot(int x, int y, int w, int h, uint8_t* rgba32, size_t size)
{
    GfxCommandStream* s = Serializing();
    if (!s)
        return m_Real && m_Real->CaptureScreenshot(x, y, w, h, rgba32, size);
    if (!rgba32 || size == 0)
        return false;
    RecordingPause pause(*this);
    GfxRequestAnswer* answer = new GfxRequestAnswer();
    // The pixels land in the answer's own memory and are copied to the caller after the wait. A
    // render thread that answers late therefore writes into the answer, which is still alive, and
    // not into memory the caller may have freed.
    answer->bytes.resize(size);
    struct { int32_t x, y, w, h; uint8_t* destination; GfxRequestAnswer* result; } block = {x, y, w, h, answer->bytes.data(), answer};
    static_assert(sizeof(block) == 32, "screenshot block is 32 bytes");
    s->WriteCommand(kGfxCmd_CaptureScreenshot);
    s->WriteA8(block);
    s->Publish();
    WaitForCommandDone();
    // Claim comes first: ok says something only once it is settled that the answer has arrived and
    // belongs to this caller.
    const bool ok = answer->Claim() && answer->ok;
    if (ok)
        memcpy(rgba32, answer->bytes.data(), size);
    answer->Release();
    return ok;
}

bool GfxDeviceClient::ReadbackImage(ImageReference& image, int x, int y, int w, int h, int dx, int dy)
{
    GfxCommandStream* s = Serializing();
    if (!s)
        return m_Real && m_Real->ReadbackImage(image, x, y, w, h, dx, dy);
    RecordingPause pause(*this);
    // The render thread writes into a copy of the image (outside the written rectangle it
    // keeps the caller's pixels), copied back once the answer is there.
    GfxRequestAnswer* answer = new GfxRequestAnswer();
    // Takes over the image's description, including the pointer to the caller's pixels, which is
    // replaced a few lines below.
    answer->image = image;
    if (image.data && image.dataSize > 0)
        answer->bytes.assign(image.data, image.data + image.dataSize);
    // Points the copy at the answer's bytes. An image without data keeps a null pointer, so the
    // device sees the same case as on the direct route.
    answer->image.data = image.data ? answer->bytes.data() : nullptr;
    struct { ImageReference* image; int32_t x, y, w, h, dx, dy; GfxRequestAnswer* result; } block = {&answer->image, x, y, w, h, dx, dy, answer};
    static_assert(sizeof(block) == 40, "read-back block is 40 bytes");
    s->WriteCommand(kGfxCmd_ReadbackImage);
    s->WriteA8(block);
    s->Publish();
    WaitForCommandDone();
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
    GfxCommandStream* s = Serializing();
    if (!s)
    {
        if (m_Real)
            m_Real->GetComputeBufferData(id, dest, size);
        return;
    }
    // There is nothing to fetch, and the wait would stop this thread for no result. The direct
    // route leaves such arguments to the device.
    if (!dest || size == 0)
        return;
    RecordingPause pause(*this);
    GfxRequestAnswer* answer = new GfxRequestAnswer();
    // Starts as the caller's bytes: a refused read leaves them as they were.
    answer->bytes.assign(static_cast<const uint8_t*>(dest), static_cast<const uint8_t*>(dest) + size);
    s->WriteCommand(kGfxCmd_GetComputeBufferData);
    s->Write<uint32_t>((uint32_t)id);
    s->WriteA8<uint64_t>(size);
    s->WriteA8(answer);
    s->Publish();
    WaitForCommandDone();
    if (answer->Claim())
        memcpy(dest, answer->bytes.data(), size);
    answer->Release();
}

ComputeProgramHandle* GfxDeviceClient::CreateComputeProgram(const char* source)
{
    GfxCommandStream* s = Serializing();
    if (!s)
        return m_Real ? m_Real->CreateComputeProgram(source) : nullptr;
    if (!source)
        return nullptr;
    RecordingPause pause(*this);
    GfxRequestAnswer* answer = new GfxRequestAnswer();
    answer->text = source;
    answer->discard = [](GfxDevice& d, GfxRequestAnswer& a) {
        ComputeProgramHandle* program = static_cast<ComputeProgramHandle*>(a.result);
        d.DestroyComputeProgram(program);
    };
    // The holder is the answer; the code travels in pieces, and the fence after it is the wait.
    s->WriteCommand(kGfxCmd_CreateComputeProgram);
    s->WriteA8(answer);
    // The length goes ahead of the source, so the reader knows how many bytes make up the whole
    // text. Both come from the answer's copy, which does not depend on the caller's string.
    s->WriteA8<uint64_t>(answer->text.size());
    s->WriteData(answer->text.data(), answer->text.size(), true);
    // Waits on a fence and not on a ticket. Calling WaitForCommandDone here as well would use up a
    // ticket that belongs to another request.
    WaitForWorker();
    ComputeProgramHandle* result = answer->Claim() ? static_cast<ComputeProgramHandle*>(answer->result) : nullptr;
    answer->Release();
    return result;
}

void GfxDeviceClient::DestroyComputeProgram(ComputeProgramHandle*& program)
{
    // The caller's pointer is cleared at once on every route, although the program itself may go
    // later, when the command runs. A pointer that was already null ends the call here.
    ComputeProgramHandle* p = program;
    program = nullptr;
    if (!p)
        return;
    MarkNotReplayable();
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_DestroyComputeProgram);
        s->WriteA8(p);
    }
    else if (m_Real)
        m_Real->DestroyComputeProgram(p);
}

void GfxDeviceClient::SetComputeUniform(ComputeProgramHandle* program, const char* name, int byteSize, const void* data)
{
    if (byteSize <= 0 || !data || !name)
        return;
    GfxCommandStream* s = Writer();
    if (!s)
    {
        if (m_Real)
            m_Real->SetComputeUniform(program, name, byteSize, data);
        return;
    }
    // One constant-buffer entry: the program, the value's size and the name's; the data is the
    // value followed by the name with its terminator.
    const uint32_t nameSize = (uint32_t)strlen(name) + 1;
    // A 16-byte value named Tint has a name size of 5 with the terminator, so 21 bytes are sent:
    // the value at 0 and the name at 16. The reader separates them by the two sizes written below.
    std::vector<uint8_t> bytes((size_t)byteSize + nameSize);
    memcpy(bytes.data(), data, (size_t)byteSize);
    memcpy(bytes.data() + byteSize, name, nameSize);
    s->WriteCommand(kGfxCmd_SetComputeUniform);
    s->Write<uint32_t>(1);
    s->Write<uint32_t>(1);
    s->WriteA8(program);
    const uint32_t values[3] = {(uint32_t)byteSize, nameSize, 0};
    s->WriteBlock(values, sizeof(values), 4);
    s->WriteA8<uint64_t>(bytes.size());
    s->WriteData(bytes.data(), bytes.size(), true);
}

void GfxDeviceClient::SetRandomWriteTargetTexture(int index, int textureID)
{
    // Set by both kinds of random-write target. Only ClearRandomWriteTargets resets it, for all
    // the slots together.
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

void GfxDeviceClient::ResolveComputeProgramResources(ComputeProgramHandle* program, ComputeKernelResources& kernel,
                                                     std::vector<ComputeShaderConstantBuffer>& constantBuffers,
                                                     std::vector<ComputeShaderUniform>& uniforms, bool updateExisting)
{
    GfxCommandStream* s = Serializing();
    if (!s)
    {
        if (m_Real)
            m_Real->ResolveComputeProgramResources(program, kernel, constantBuffers, uniforms, updateExisting);
        return;
    }
    // The render thread fills the caller's lists while the caller waits.
    RecordingPause pause(*this);
    // Four pointers of 8 bytes each, then the flag byte and seven unused ones: 40 bytes in all.
    // The braces zero the block, so the unused bytes are defined too.
    struct Block { ComputeProgramHandle* program; ComputeKernelResources* kernel; std::vector<ComputeShaderConstantBuffer>* buffers;
                   std::vector<ComputeShaderUniform>* uniforms; uint8_t flags, unused[7]; } block{};
    block.program = program;
    block.kernel = &kernel;
    block.buffers = &constantBuffers;
    block.uniforms = &uniforms;
    block.flags = updateExisting ? 1 : 0;
    static_assert(sizeof(Block) == 40, "the command's record");
    s->WriteCommand(kGfxCmd_ResolveComputeProgramResources);
    s->WriteBlock(&block, sizeof(block), 8);
    WaitForWorker();
}

// Hands out holders at once and lets the real buffers follow: they are put into the holders below
// on the direct route, or when the command runs on the streamed one.
void GfxDeviceClient::CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeConstantBuffer** out)
{
    if (count <= 0)
        return;
    if (count > 16)
    {
        ErrorStringMsg("CreateComputeConstantBuffers: %d buffers (at most 16)", count);
        // The call is refused as a whole, but every output is still set to null. A caller that
        // asks for 17 gets 17 null pointers rather than whatever the array held before.
        for (int i = 0; i < count; ++i)
            out[i] = nullptr;
        return;
    }
    ComputeConstantBufferHolder* holders[16];
    for (int i = 0; i < count; ++i)
    {
        holders[i] = new ComputeConstantBufferHolder();
        holders[i]->size = sizes[i];
        out[i] = holders[i];
    }
    RecordingPause pause(*this);
    if (GfxCommandStream* s = Serializing())
    {
        s->WriteCommand(kGfxCmd_CreateComputeConstantBuffers);
        s->Write<uint32_t>((uint32_t)count);
        for (int i = 0; i < count; ++i)
            s->WriteA8(holders[i]);
        return;
    }
    // Starts out as null pointers, so without a device the holders simply end up with no real
    // buffer.
    ComputeConstantBuffer* reals[16] = {};
    if (m_Real)
        m_Real->CreateComputeConstantBuffers(count, sizes, reals);
    for (int i = 0; i < count; ++i)
        holders[i]->real = reals[i];
}

void GfxDeviceClient::DestroyComputeConstantBuffers(int count, ComputeConstantBuffer** buffers)
{
    if (count <= 0)
        return;
    count = std::min(count, 16);
    ComputeConstantBufferHolder* holders[16];
    for (int i = 0; i < count; ++i)
    {
        holders[i] = static_cast<ComputeConstantBufferHolder*>(buffers[i]);
        // The caller's entry is cleared here on every route. The holder lives on until its real
        // buffer has been dealt with, and is freed by the reader of the command or at the end of
        // this method.
        buffers[i] = nullptr;
    }
    MarkNotReplayable();
    RecordingPause pause(*this);
    if (GfxCommandStream* s = Serializing())
    {
        s->WriteCommand(kGfxCmd_DestroyComputeConstantBuffers);
        s->Write<uint32_t>((uint32_t)count);
        for (int i = 0; i < count; ++i)
            s->WriteA8(holders[i]);
        return;
    }
    ComputeConstantBuffer* reals[16] = {};
    for (int i = 0; i < count; ++i)
        reals[i] = holders[i] ? holders[i]->real : nullptr;
    if (m_Real)
        m_Real->DestroyComputeConstantBuffers(count, reals);
    // The holders go last, after the device has dropped the real buffers whose pointers were read
    // from them. Deleting a null holder does nothing.
    for (int i = 0; i < count; ++i)
        delete holders[i];
}

void GfxDeviceClient::UpdateComputeConstantBuffers(int count, ComputeConstantBuffer* const* buffers, uint32_t dirtyMask, const uint8_t* data,
                                                   const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindings)
{
    if (count <= 0)
        return;
    count = std::min(count, 16);
    GfxCommandStream* s = Writer();
    if (!s)
    {
        ComputeConstantBuffer* reals[16] = {};
        for (int i = 0; i < count; ++i)
            reals[i] = buffers[i] ? static_cast<const ComputeConstantBufferHolder*>(buffers[i])->real : nullptr;
        if (m_Real)
            m_Real->UpdateComputeConstantBuffers(count, reals, dirtyMask, data, sizes, offsets, bindings);
        return;
    }
    // The data the dirty buffers read travels with the command.
    uint64_t dataSize = 0;
    // The data sent reaches up to the furthest end of a dirty buffer. With buffer 0 at offset 0
    // and size 64, and buffer 2 at offset 256 and size 32, both dirty, that is the larger of 64
    // and 288, so 288 bytes go out, the gap included. Clean buffers do not count.
    for (int i = 0; i < count; ++i)
        if ((dirtyMask & (1u << i)) && data)
            dataSize = std::max<uint64_t>(dataSize, (uint64_t)offsets[i] + sizes[i]);
    s->WriteCommand(kGfxCmd_UpdateComputeConstantBuffers);
    s->Write<uint32_t>((uint32_t)count);
    // Without data no buffer can be refreshed, so the mask goes out as 0. Sizes, offsets and
    // bindings are still sent.
    s->Write<uint32_t>(data ? dirtyMask : 0);
    for (int i = 0; i < count; ++i)
    {
        s->WriteA8(buffers[i]);
        const uint32_t values[3] = {sizes[i], offsets[i], (uint32_t)bindings[i]};
        s->WriteBlock(values, sizeof(values), 4);
    }
    s->WriteA8<uint64_t>(dataSize);
    s->WriteData(data, dataSize, true);
}

void GfxDeviceClient::UpdateComputeResources(int textureCount, const ComputeTextureBinding* textures, const uint32_t* samplers,
                                             int readCount, const ComputeBufferBinding* reads, int writeCount, const ComputeWriteBinding* writes)
{
    GfxCommandStream* s = Writer();
    if (!s)
    {
        if (m_Real)
            m_Real->UpdateComputeResources(textureCount, textures, samplers, readCount, reads, writeCount, writes);
        return;
    }
    // Negative counts become 0 before the limit is tested and before anything is cast: as an
    // unsigned number -1 would read as 4294967295 and be taken for a huge count.
    textureCount = std::max(textureCount, 0);
    readCount = std::max(readCount, 0);
    writeCount = std::max(writeCount, 0);
    // The render thread refuses larger counts as a stream out of step: refuse them here.
    if (textureCount > kMaxComputeResources || readCount > kMaxComputeResources || writeCount > kMaxComputeResources)
    {
        ErrorStringMsg("GfxDeviceClient: compute resources of %d textures, %d buffers read and %d written (at most %d each)",
                       textureCount, readCount, writeCount, kMaxComputeResources);
        return;
    }
    // Four parts follow, each led by its count: textures, samplers, buffers read and buffers
    // written. An empty part still writes its 0, so the reader finds four counts whatever was
    // bound.
    s->WriteCommand(kGfxCmd_UpdateComputeResources);
    s->Write<uint32_t>((uint32_t)textureCount);
    if (textureCount)
        s->WriteBlock(textures, (uint32_t)(textureCount * sizeof(ComputeTextureBinding)), 4);
    // One sampler kind per texture (4: the texture's own settings).
    s->Write<uint32_t>((uint32_t)textureCount);
    for (int i = 0; i < textureCount; ++i)
        s->Write<uint32_t>(samplers ? samplers[i] : 4u);
    s->Write<uint32_t>((uint32_t)readCount);
    if (readCount)
        s->WriteBlock(reads, (uint32_t)(readCount * sizeof(ComputeBufferBinding)), 4);
    s->Write<uint32_t>((uint32_t)writeCount);
    if (writeCount)
        s->WriteBlock(writes, (uint32_t)(writeCount * sizeof(ComputeWriteBinding)), 4);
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
    GfxCommandStream* s = Serializing();
    if (!s)
        return m_Real && m_Real->SyncAsyncResourceUpload(request, completionValue, bufferSizeMB);
    RecordingPause pause(*this);
    s->WriteCommand(kGfxCmd_WaitForAsyncUpload);
    s->Write<int32_t>(completionValue);
    s->WriteA8(request);
    s->Write<uint64_t>(0);
    s->Write<uint32_t>((uint32_t)bufferSizeMB);
    s->Publish();
    // Here the result says that the render thread answered in time, while the direct route returns
    // the device's own result.
    return WaitForCommandDone();
}

void GfxDeviceClient::CreateSparseTexture(int id, int width, int height, int format, int mips, int& tileWidth, int& tileHeight)
{
    // Set before anything else, so that without a device or without an answer the caller finds
    // tiles of 1 by 1 and not two unset numbers.
    tileWidth = tileHeight = 1;
    GfxCommandStream* s = Serializing();
    if (!s)
    {
        if (m_Real)
            m_Real->CreateSparseTexture(id, width, height, format, mips, tileWidth, tileHeight);
        return;
    }
    RecordingPause pause(*this);
    GfxRequestAnswer* answer = new GfxRequestAnswer();
    struct { int32_t id, width, height, format, mips, unused; GfxRequestAnswer* result; } block = {id, width, height, format, mips, 0, answer};
    static_assert(sizeof(block) == 32, "sparse texture block is 32 bytes");
    s->WriteCommand(kGfxCmd_CreateSparseTexture);
    s->WriteA8(block);
    s->Publish();
    WaitForCommandDone();
    if (answer->Claim())
    {
        tileWidth = answer->ints[0];
        tileHeight = answer->ints[1];
    }
    answer->Release();
}

void GfxDeviceClient::UploadSparseTextureTile(int id, int tileX, int tileY, int mip, const void* data, size_t size)
{
    if (!m_Recording && !Serializing())
    {
        if (m_Real)
            m_Real->UploadSparseTextureTile(id, tileX, tileY, mip, data, size);
        return;
    }
    MarkNotReplayable();
    // Data travels only with both a pointer and a size; the render thread reads it by the same test.
    if (!data)
        size = 0;
    const uint32_t head[6] = {(uint32_t)id, (uint32_t)tileX, (uint32_t)tileY, (uint32_t)mip, (uint32_t)size, 0};
    GfxCommandStream* s = Writer();
    s->WriteCommand(kGfxCmd_UploadSparseTextureTile);
    s->WriteBlock(head, sizeof(head), 4);
    // With no bytes to send the command consists of the head alone, whose size field of 0 tells
    // the reader that nothing follows.
    if (size > 0)
    {
        s->WriteData(data, size);
        s->Publish();
    }
}

void GfxDeviceClient::SetTextureName(int id, const char* name)
{
    if (!name)
        return;
    if (!m_Recording && !Serializing())
    {
        if (m_Real)
            m_Real->SetTextureName(id, name);
        return;
    }
    MarkNotReplayable();
    const uint32_t lengthPlusOne = (uint32_t)strlen(name) + 1;
    GfxCommandStream* s = Writer();
    s->WriteCommand(kGfxCmd_SetTextureName);
    // The id sits in the lower half and the length with its terminator in the upper. Id 7 with the
    // name Sky gives 0x0000000400000007. The cast to 32 unsigned bits comes first, or a negative
    // id would fill the upper half with ones.
    s->Write<uint64_t>((uint64_t)(uint32_t)id | ((uint64_t)lengthPlusOne << 32));
    s->WriteString(name, lengthPlusOne);
}

void GfxDeviceClient::SetBufferName(GfxBuffer* buffer, const char* name)
{
    if (!buffer || !name)
        return;
    if (!m_Recording && !Serializing())
    {
        if (m_Real)
            m_Real->SetBufferName(static_cast<ThreadedBuffer*>(buffer)->real, name);
        return;
    }
    WriteName(kGfxCmd_SetBufferName, buffer, name);
}

// Common to buffer, program and surface names: the object's pointer, the length with the
// terminator, a zero word and then the characters. Callers have made sure that the name is not
// null and that a recording or a live stream is there to write to.
void GfxDeviceClient::WriteName(uint32_t id, const void* object, const char* name)
{
    MarkNotReplayable();
    const uint32_t lengthPlusOne = (uint32_t)strlen(name) + 1;
    GfxCommandStream* s = Writer();
    s->WriteCommand(id);
    s->WriteA8(object);
    s->Write<uint32_t>(lengthPlusOne);
    s->Write<uint32_t>(0);
    s->WriteString(name, lengthPlusOne);
}

// ---------------------------------------------------------------------------------------------
// Programs from property sheets, names, surfaces, fences, plug-ins, stereo

void GfxDeviceClient::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    GfxCommandStream* s = Writer();
    if (!s)
    {
        if (m_Real)
            m_Real->SetShaderPropertiesCopied(properties);
        return;
    }
    // The sheet is flattened now, on the calling thread, because the caller may change it as soon
    // as this returns. Its size goes ahead of the bytes, so the reader knows where they end.
    std::vector<uint8_t> bytes;
    properties.Serialize(bytes);
    s->WriteCommand(kGfxCmd_SetShaderPropertiesCopied);
    s->WriteA8<uint64_t>(bytes.size());
    s->WriteBlock(bytes.data(), (uint32_t)bytes.size(), 4);
}

void GfxDeviceClient::SetShadersMainThread(const GfxShaderSet& shaders, const ShaderPropertySheet& properties)
{
    if (m_Recording)
        m_RecordingShaderStateKnown = true;
    // A stage is active by what its program is, not by the slot it sits in: a program holding
    // every stage (kind 6) makes the vertex and fragment stages active.
    for (bool& active : m_StageActive)
        active = false;
    for (int stage = 0; stage < kShaderStageCount; ++stage)
        if (const GpuProgram* program = shaders.programs[stage])
        {
            const int kind = program->GetKind();
            // The usual case is a program sitting in the slot of its own kind. A vertex program in
            // the fragment slot, for instance, matches neither test and makes no stage active.
            if (kind == stage)
                m_StageActive[stage] = true;
            else if (kind == 6)
                m_StageActive[kShaderVertex] = m_StageActive[kShaderFragment] = true;
        }
    GfxCommandStream* s = Writer();
    // Decides who lays out the values. A device of this kind takes finished value buffers, the
    // same as the stream does; any other device on the direct route gets the sheet and does the
    // work itself. With no device the cast gives null.
    GfxThreadableDevice* threadable = dynamic_cast<GfxThreadableDevice*>(m_Real);
    if (!s && !threadable)
    {
        if (m_Real)
            m_Real->SetShadersMainThread(shaders, properties);
        return;
    }
    // The value buffers are laid out here, from the properties and the built-in values; the
    // real device only binds them.
    BuiltinParamSource builtins(m_BuiltinParams);
    GfxShaderSet set = shaders;
    std::vector<uint8_t> bytes[kShaderStageCount];
    std::vector<GpuProgramParameters::ValuePatch> patches[kShaderStageCount];
    const uint8_t* values[kShaderStageCount] = {};
    size_t sizes[kShaderStageCount] = {};
    for (int stage = 0; stage < kShaderStageCount; ++stage)
    {
        const GpuProgramParameters* params = shaders.params[stage];
        if (!shaders.programs[stage] || !params)
        {
            // WriteShaderSet then takes no reference for this stage. If it has a program but no
            // parameters, its length word is still written, as 0.
            set.params[stage] = nullptr;
            continue;
        }
        // Patch places are collected only during a recording, because only a list can be played
        // again with other values. WriteShaderSet turns them into offsets within the list.
        params->WriteValueBuffer(properties, &builtins, bytes[stage], m_Recording ? &patches[stage] : nullptr);
        // Points into the stage's own vector, which is not touched again and lives until the
        // method returns. The stream copies the bytes before that.
        values[stage] = bytes[stage].data();
        sizes[stage] = bytes[stage].size();
    }
    if (s)
        WriteShaderSet(*s, set, values, sizes, patches);
    else
        threadable->SetShadersThreadable(set, values, sizes);
}

void GfxDeviceClient::SetGpuProgramName(GpuProgram* program, const char* name)
{
    if (!program || !name)
        return;
    if (!m_Recording && !Serializing())
    {
        if (m_Real)
            m_Real->SetGpuProgramName(program, name);
        return;
    }
    WriteName(kGfxCmd_SetGpuProgramName, program, name);
}

void GfxDeviceClient::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    if (!surface || !name)
        return;
    if (!m_Recording && !Serializing())
    {
        if (m_Real)
            m_Real->SetRenderSurfaceName(RealSurface(surface), name);
        return;
    }
    WriteName(kGfxCmd_SetRenderSurfaceName, surface, name);
}

void GfxDeviceClient::DrawNullGeometryIndirect(int topology, int argsBufferID, uint32_t argsOffset)
{
    MarkActiveSurfacesDrawn();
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
    for (int i = 0; i < m_ActiveColorCount; ++i)
        if (m_ActiveColor[i])
            static_cast<ClientRenderSurface*>(m_ActiveColor[i])->contentFlags = 0;
    if (m_ActiveDepth)
        static_cast<ClientRenderSurface*>(m_ActiveDepth)->contentFlags = 0;
}

void GfxDeviceClient::ClearSurfaceFlag(RenderSurfaceBase* surface)
{
    if (surface)
        static_cast<ClientRenderSurface*>(surface)->contentFlags = 0;
}

void GfxDeviceClient::RegisterNativeTexture(int textureID, intptr_t nativeTexture, int dimension)
{
    // The client's own table is updated right away, ahead of the command, so that a lookup on this
    // thread need not wait for the render thread.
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
    OnRealDevice([](GfxDevice& d) { d.RenderThreadNoOp(); });
}

// Marks the present point of the stream and returns its number for WaitOnCPUFence. 0 means that
// there is no stream and so nothing to wait for; WaitOnCPUFence accepts it and returns at once.
uint32_t GfxDeviceClient::InsertCPUFence()
{
    if (!m_Stream)
        return 0;
    // A fence is never recorded: it marks this point of the stream.
    const uint32_t fence = ++m_NextFence;
    m_Stream->WriteCommand(kGfxCmd_InsertCPUFence);
    m_Stream->Publish();
    return fence;
}

// The number that the next fence will get, without inserting one. WaitForWorker draws from the
// same counter, so the value holds only until the next fence or the next such wait. Without a
// stream it is 0.
uint32_t GfxDeviceClient::GetNextCPUFence()
{
    return m_Stream ? m_NextFence + 1 : 0;
}

void GfxDeviceClient::WaitOnCPUFence(uint32_t fence)
{
    if (!m_Stream || fence == 0 || m_FenceDone.load(std::memory_order_acquire) >= fence)
        return;
    // Fences count up and may wrap: one ahead of the last inserted was never inserted.
    if (int32_t(fence - m_NextFence) >= 1)
    {
        // With 10 as the last fence inserted, 11 gives a difference of 1 and is refused. 10 gives
        // 0 and 8 gives -2, and both go on to the wait if they have not been passed yet.
        ErrorString("CPU fence is invalid or very old!");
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
    OnRealDevice([](GfxDevice& d) { d.ReloadResources(); });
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

// Has the callback run on the thread that drives the real device, in order with the commands
// around it. With a stream this returns before the callback has run, so the function must stay
// loaded until then.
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

// Shared by the three stereo calls. The direct route takes any id other than the first two for the
// third, so only these three ids may be passed.
void GfxDeviceClient::PassToStereo(uint32_t id, intptr_t value)
{
    GfxCommandStream* s = Writer();
    if (!s)
    {
        if (!m_Real)
            return;
        if (id == kGfxCmd_PassToStereoModuleA)
            m_Real->PassToStereoModuleA(value);
        else if (id == kGfxCmd_PassToStereoModuleB)
            m_Real->PassToStereoModuleB(value);
        else
            m_Real->PassToStereoModuleC(value);
        return;
    }
    // The whole pointer-sized value travels (8 bytes at 4-byte alignment): 32 bits would cut it.
    s->WriteCommand(id);
    s->Write<int64_t>((int64_t)value);
}

void GfxDeviceClient::PassToStereoModuleA(intptr_t value) { PassToStereo(kGfxCmd_PassToStereoModuleA, value); }
void GfxDeviceClient::PassToStereoModuleB(intptr_t value) { PassToStereo(kGfxCmd_PassToStereoModuleB, value); }
void GfxDeviceClient::PassToStereoModuleC(intptr_t value) { PassToStereo(kGfxCmd_PassToStereoModuleC, value); }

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

void GfxDeviceClient::DestroySubProgram(GfxSubProgram* subProgram)
{
    if (!subProgram)
        return;
    MarkNotReplayable();
    if (GfxCommandStream* s = Writer())
    {
        s->WriteCommand(kGfxCmd_DestroySubProgram);
        s->WriteA8(subProgram);
    }
    else if (m_Real)
        m_Real->DestroySubProgram(subProgram);
}

// Lets go of data that commands written earlier may still read, so the release has to come after
// them in the same order. An open recording keeps the data, a stream gets a release command, and
// without either the device is told directly.
void GfxDeviceClient::ReleaseShared(uint32_t id, ThreadSharedObject* data)
{
    if (!data)
        return;
    if (m_Recording)
    {
        // The label is worked out now from the id, because the list keeps no id: its destructor
        // has just the object and this number to release it with.
        const int label = id == kGfxCmd_ReleaseSharedMeshData ? kMemVertexData
                          : id == kGfxCmd_ReleaseSharedTextureData ? kMemTexture : kMemTempJobAlloc;
        m_Recording->m_Shared.push_back({data, label});
        return;
    }
    if (m_Stream)
    {
        // Written even while this thread owns the device: commands before it may still use the data.
        m_Stream->WriteCommand(id);
        m_Stream->WriteA8(data);
        return;
    }
    if (!m_Real)
        return;
    if (id == kGfxCmd_ReleaseSharedMeshData)
        m_Real->ReleaseSharedMeshData(data);
    else if (id == kGfxCmd_ReleaseSharedTextureData)
        m_Real->ReleaseSharedTextureData(data);
    else
        m_Real->ReleaseAsyncCommandArg(data);
}

void GfxDeviceClient::ReleaseSharedMeshData(ThreadSharedObject* data) { ReleaseShared(kGfxCmd_ReleaseSharedMeshData, data); }
void GfxDeviceClient::ReleaseSharedTextureData(ThreadSharedObject* data) { ReleaseShared(kGfxCmd_ReleaseSharedTextureData, data); }
void GfxDeviceClient::ReleaseAsyncCommandArg(ThreadSharedObject* data) { ReleaseShared(kGfxCmd_ReleaseAsyncCommandArg, data); }

// Recovers a device that reports an invalid state. True also covers the cases with nothing to do:
// a valid state or no device. A frame in progress is closed around the recovery and opened again
// only if that succeeded, so after a failure the client stands outside a frame.
bool GfxDeviceClient::HandleInvalidState()
{
    if (IsValidState() || !m_Real)
        return true;
    ReloadDeviceResources(kReloadRenderTextures, this);
    // Remembered here because EndFrame clears the flag, which is needed again after the recovery.
    const bool inside = m_InsideFrame;
    if (inside)
        EndFrame();
    // The recovery calls the device directly from this thread, so it needs ownership. The EndFrame
    // command was written before the ownership command, so the render thread closes the frame
    // before it lets go.
    AcquireThreadOwnership();
    const bool ok = m_Real->HandleInvalidState();
    ReleaseThreadOwnership();
    if (inside && ok)
        BeginFrame();
    return ok;
}

DynamicVBO* GfxDeviceClient::CreateDynamicVBO()
{
    // With a render thread the chunks' bytes travel to the real device's buffer; without one
    // every call goes to that buffer.
    return new ThreadedDynamicVBO(*this);
}
