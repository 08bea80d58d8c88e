/*
 * Reads device commands from a byte stream and performs them on the real device, on a render
 * thread of its own or, for a display list without one, on the caller's thread. Run repeats
 * RunCommand, which reads an id, decodes the operands in the order they were written, swaps client
 * proxies for the real objects behind them and calls the device. Shader, compute and answering
 * commands go through helpers with the same result codes. A display list is a second stream played
 * through RunCommand, so lists can nest. A failed read or an impossible count ends that stream.
 * Answers, fences and presents go back through the client's atomics and semaphore.
 */
#include "Runtime/GfxDevice/Threaded/GfxDeviceWorker.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Threaded/GfxCommandStream.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/Threaded/GfxRequestAnswer.h"
#include "Runtime/GfxDevice/Threaded/ThreadedDynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Core/Threads/Semaphore.h"

#include <cstring>
#include <string>

namespace
{
    // The real surface behind a client record (null stays null).
    RenderSurfaceBase* RealSurfaceOf(RenderSurfaceBase* s)
    {
        // The downcast holds because the client hands out ClientRenderSurface records. The result
        // can also be null for a record that is not null: before its create command has run, and
        // after its destroy command.
        return s ? static_cast<ClientRenderSurface*>(s)->real : nullptr;
    }
}

// A null stream is allowed: Start then does nothing and the worker serves only CallImmediate. A
// null client is allowed too: no answers are signalled and state proxies resolve to null. The
// device is held by reference, so it must outlive the worker.
GfxDeviceWorker::GfxDeviceWorker(GfxCommandStream* stream, GfxDevice& real, GfxDeviceClient* client)
    : m_Stream(stream), m_Client(client), m_Real(real)
{
}

GfxDeviceWorker::~GfxDeviceWorker()
{
    // The thread runs on this object's members, so it has to be joined before they are destroyed.
    Stop();
}

void GfxDeviceWorker::Start()
{
    // A second Start while the thread runs is ignored, and without a stream there is nothing for a
    // thread to read.
    if (m_Started || !m_Stream)
        return;
    m_Started = true;
    // Set before the thread exists. Run stores false when it ends, and a store made here after the
    // launch could overwrite that false if the thread finished quickly.
    m_Running.store(true, std::memory_order_release);
    m_Thread.SetName("ZavelGfxDeviceWorker");
    m_Thread.Run(&GfxDeviceWorker::ThreadEntry, this, 0, GetThreadProcessor());
    m_Thread.SetPriority(GetThreadPriority());
}

void GfxDeviceWorker::Stop()
{
    // A second Stop, such as an explicit one followed by the destructor's, returns here and writes
    // no second quit command.
    if (!m_Started)
        return;
    m_Started = false;
    // Quit travels in the stream like any other command, so what was written before it is
    // performed first. It has to reach the reader before the join below, which waits until Run has
    // returned.
    m_Stream->WriteCommand(kGfxCmd_Quit);
    m_Stream->Flush();
    m_Thread.WaitForExit(false);
}

void* GfxDeviceWorker::ThreadEntry(void* self)
{
    // `self` is the `this` that Start handed to the thread.
    static_cast<GfxDeviceWorker*>(self)->Run();
    return nullptr;
}

void GfxDeviceWorker::Run()
{
    // The device is taken on this thread before the first command and given back after the last.
    // In between, only the pair of ownership commands in RunRequestCommand changes that.
    m_Real.AcquireThreadOwnership();
    SetRealGfxDeviceThreadOwner();
    m_Real.OnDeviceThreadAttached(true);
    for (;;)
    {
        // A quit and a broken stream both leave the loop. After a broken stream the remaining
        // commands are not performed, the device is given back and the thread ends, so a client
        // still waiting for an answer gets none.
        const CommandResult r = RunCommand(*m_Stream, m_Real);
        if (r == kCommandQuit || r == kCommandEndOfStream)
            break;
        // Counts commands of the main stream. A display list call adds one, however many commands
        // the list holds, because PlayDisplayList runs those itself; the quit command is not
        // counted.
        m_Executed.fetch_add(1, std::memory_order_relaxed);
    }
    m_Real.ReleaseThreadOwnership();
    // Stored last and with release order, so a thread that reads false with acquire order also
    // sees the device already given up.
    m_Running.store(false, std::memory_order_release);
}

void GfxDeviceWorker::ReportUnhandledCommand(uint32_t id)
{
    // RunCommand has already moved the ids along when this is called, so m_PreviousCommand is the
    // command performed before the unknown one. That is the likelier culprit when the stream has
    // slipped.
    m_Unhandled.fetch_add(1, std::memory_order_relaxed);
    ErrorStringMsg("Gfx command not handled: %d (Last command: %d)", int(id), int(m_PreviousCommand));
}

GfxDeviceWorker::CommandResult GfxDeviceWorker::StopReading(const GfxCommandStream& s, uint32_t id)
{
    // The stream's own failure flag picks the message: set, the data ran out; clear, a decoded
    // value was impossible. Returning the result lets a caller report and leave in one statement.
    // Inside a display list this ends only that list, since PlayDisplayList leaves its loop and
    // the calling stream goes on.
    if (s.Failed())
        ErrorStringMsg("GfxDeviceWorker: command %u ends before its data; the command stream is out of step", id);
    else
        ErrorStringMsg("GfxDeviceWorker: command %u carries a count or size out of range; the command stream is out of step", id);
    return kCommandEndOfStream;
}

void GfxDeviceWorker::SignalCommandDone()
{
    if (!m_Client)
        return;
    // The count goes up before the semaphore is signalled, so a client that wakes finds its answer
    // counted. The release order publishes what this thread wrote for the answer beforehand.
    // Signalling first could wake the client to an old count.
    m_Client->m_Answered.fetch_add(1, std::memory_order_release);
    m_Client->m_AnswerSemaphore->Signal();
}

void GfxDeviceWorker::CopyLastFrameStats(GfxDeviceStats& out)
{
    // Gives the counters as they stood at the last SyncFrameStats command, not the live ones. The
    // lock is the one that command holds while it writes them, so a caller on another thread gets
    // one consistent set.
    std::lock_guard<std::mutex> guard(m_StatsLock);
    out.CopyCountersFrom(m_LastFrameStats);
}

// Program, shader and property commands. A command of the main stream holds its own references
// (released here once performed); one played from a list leaves them to the list.
GfxDeviceWorker::CommandResult GfxDeviceWorker::RunShaderCommand(uint32_t id, GfxCommandStream& s, GfxDevice& d, bool fromList)
{
    switch (id)
    {
    case kGfxCmd_SetShaderPropertiesCopied:
    {
        const uint64_t size = s.ReadA8<uint64_t>();
        // Compared while still 64 bits wide, before the cast below: a size of 4294967300 would
        // turn into 4 and pass as a small sheet. A payload read in place cannot be larger than the
        // stream's buffer either.
        if (size > s.GetBufferSize())
            return StopReading(s, id);
        // The bytes stay in the stream's buffer; RunCommand releases them only after the device
        // call has returned.
        const void* bytes = s.ReadInPlace((uint32_t)size, 4);
        if (s.Failed())
            return StopReading(s, id);
        ShaderPropertySheet sheet;
        if (!sheet.Deserialize(static_cast<const uint8_t*>(bytes), (size_t)size))
        {
            ErrorString("GfxDeviceWorker: a property sheet does not read back; the command stream is out of step");
            return kCommandEndOfStream;
        }
        d.SetShaderPropertiesCopied(sheet);
        break;
    }
    case kGfxCmd_SetShadersMainThread:
    {
        // The fixed set comes first, then one value block for each stage in use, in stage order: a
        // 32-bit length followed by that many bytes.
        GfxShaderSet set;
        if (!s.ReadBlock(&set, sizeof(set), 8))
            return StopReading(s, id);
        const uint8_t* values[kShaderStageCount] = {};
        size_t sizes[kShaderStageCount] = {};
        for (int stage = 0; stage < kShaderStageCount; ++stage)
        {
            // A stage with neither program nor parameters has no length word in the stream. The
            // writer has to skip stages by the same test: with two stages in use exactly two
            // lengths follow, and reading a third would take the next command's bytes as a length.
            if (!set.programs[stage] && !set.params[stage])
                continue;
            const uint32_t n = s.Read<uint32_t>();
            if (s.Failed() || n > s.GetBufferSize())
                return StopReading(s, id);
            // A length of 0 is valid. The stage then keeps a null pointer and size 0, and the null
            // check below applies only to stages that do have values.
            if (n > 0)
            {
                values[stage] = static_cast<const uint8_t*>(s.ReadInPlace(n, 4));
                if (!values[stage])
                    return StopReading(s, id);
                sizes[stage] = n;
            }
        }
        if (s.Failed())
            return StopReading(s, id);
        // A threadable device takes the stages together with their values. For another device the
        // call is reduced to the vertex stage, with its program, parameters and values.
        if (GfxThreadableDevice* threadable = dynamic_cast<GfxThreadableDevice*>(&d))
            threadable->SetShadersThreadable(set, values, sizes);
        else
            d.SetShaders(set.programs[kShaderVertex], set.params[kShaderVertex], values[kShaderVertex], sizes[kShaderVertex]);
        // Released after the device call, because the last release may free parameters the call
        // still reads. A list can be played many times, so releasing on each play would give up
        // references that were taken once.
        if (!fromList)
            for (const GpuProgramParameters* params : set.params)
                if (params)
                    params->Release();
        break;
    }
    case kGfxCmd_DestroyGpuProgram:
    {
        const auto v = s.ReadA8<GpuProgram*>();
        if (s.Failed())
            return StopReading(s, id);
        d.DestroyGpuProgram(v);
        break;
    }
    case kGfxCmd_DestroyComputeProgram:
    {
        // The device takes the handle by reference and may change it. Only this local copy is
        // affected, not a variable of the calling thread.
        ComputeProgramHandle* program = s.ReadA8<ComputeProgramHandle*>();
        if (s.Failed())
            return StopReading(s, id);
        d.DestroyComputeProgram(program);
        break;
    }
    case kGfxCmd_SetComputeUniform:
    {
        const uint32_t count = s.Read<uint32_t>();
        // Not used here, but it has to be read so that the entries after it are found at the right
        // place.
        s.Read<uint32_t>(); // dirty mask
        if (s.Failed())
            return StopReading(s, id);
        // Checked before the loop fills the fixed array of 16 entries.
        if (count > 16)
            return StopReading(s, id);
        struct Entry { ComputeProgramHandle* program; uint32_t valueSize, nameSize, unused; } entries[16];
        for (uint32_t i = 0; i < count; ++i)
        {
            entries[i].program = s.ReadA8<ComputeProgramHandle*>();
            // Value size, name size and a third word that is read only to stay in step.
            uint32_t v[3];
            if (!s.ReadBlock(v, sizeof(v), 4))
                return StopReading(s, id);
            entries[i].valueSize = v[0];
            entries[i].nameSize = v[1];
        }
        if (s.Failed())
            return StopReading(s, id);
        // One payload holds the uniforms back to back, each as its value bytes followed by its
        // name with the closing zero. With a 16-byte value and a name of 6 bytes including the
        // zero, the first value is at 0, its name at 16 and the second value at 22.
        const uint64_t size = s.ReadA8<uint64_t>();
        if (!s.ReadData(size, m_Temp, true))
            return StopReading(s, id);
        uint64_t at = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            const Entry& e = entries[i];
            // `at` is 64 bits wide, so the sum cannot wrap even with the largest 32-bit sizes. A
            // name size of 0 is refused because the next test looks at the name's last byte.
            if (e.nameSize == 0 || at + e.valueSize + e.nameSize > size)
                return StopReading(s, id);
            const char* name = reinterpret_cast<const char*>(m_Temp.data() + at + e.valueSize);
            // The device gets the name as a C string. Without a zero in its last byte the device
            // would read on into the next uniform's value.
            if (name[e.nameSize - 1] != 0)
                return StopReading(s, id);
            d.SetComputeUniform(e.program, name, (int)e.valueSize, m_Temp.data() + at);
            at += e.valueSize + e.nameSize;
        }
        break;
    }
    default:
        ReportUnhandledCommand(id);
        break;
    }
    return kCommandDone;
}

// Compute kernels' reflection, constant buffers and resources.
GfxDeviceWorker::CommandResult GfxDeviceWorker::RunComputeCommand(uint32_t id, GfxCommandStream& s, GfxDevice& d)
{
    const uint32_t kMaxResources = GfxDeviceClient::kMaxComputeResources;
    switch (id)
    {
    case kGfxCmd_ResolveComputeProgramResources:
    {
        // The command carries addresses, not copies. The kernel, the buffers and the uniforms are
        // filled in from this thread, so they have to stay alive and untouched by the writer until
        // the command has run. Bit 0 of the flags is updateExisting.
        struct Block { ComputeProgramHandle* program; ComputeKernelResources* kernel; std::vector<ComputeShaderConstantBuffer>* buffers;
                       std::vector<ComputeShaderUniform>* uniforms; uint8_t flags, unused[7]; } block{};
        if (!s.ReadBlock(&block, sizeof(block), 8) || !block.kernel || !block.buffers || !block.uniforms)
            return StopReading(s, id);
        d.ResolveComputeProgramResources(block.program, *block.kernel, *block.buffers, *block.uniforms, (block.flags & 1) != 0);
        break;
    }
    case kGfxCmd_CreateComputeConstantBuffers:
    case kGfxCmd_DestroyComputeConstantBuffers:
    {
        // Creation and destruction share one layout: a count, then that many holder addresses.
        const uint32_t count = s.Read<uint32_t>();
        if (count > 16)
            return StopReading(s, id);
        ComputeConstantBufferHolder* holders[16] = {};
        ComputeConstantBuffer* reals[16] = {};
        uint32_t sizes[16] = {};
        for (uint32_t i = 0; i < count; ++i)
        {
            holders[i] = s.ReadA8<ComputeConstantBufferHolder*>();
            if (s.Failed())
                return StopReading(s, id);
            // A holder is read from and written to below, so a null one counts as a broken stream.
            // The update command further down accepts null instead.
            if (!holders[i])
                return StopReading(s, id);
            sizes[i] = holders[i]->size;
            reals[i] = holders[i]->real;
        }
        if (s.Failed())
            return StopReading(s, id);
        if (id == kGfxCmd_CreateComputeConstantBuffers)
        {
            d.CreateComputeConstantBuffers((int)count, sizes, reals);
            // The real buffers go into the holders, where later update and destroy commands find
            // them. The calling thread has had the holders since before this ran.
            for (uint32_t i = 0; i < count; ++i)
                holders[i]->real = reals[i];
        }
        else
        {
            d.DestroyComputeConstantBuffers((int)count, reals);
            // The holders are deleted here and not by the caller because commands written earlier
            // may still name them. By the time this command runs, those have been performed.
            for (uint32_t i = 0; i < count; ++i)
                delete holders[i];
        }
        break;
    }
    case kGfxCmd_UpdateComputeConstantBuffers:
    {
        const uint32_t count = s.Read<uint32_t>();
        const uint32_t dirty = s.Read<uint32_t>();
        if (count > 16)
            return StopReading(s, id);
        ComputeConstantBuffer* reals[16] = {};
        uint32_t sizes[16] = {}, offsets[16] = {};
        int32_t bindings[16] = {};
        for (uint32_t i = 0; i < count; ++i)
        {
            const ComputeConstantBufferHolder* holder = s.ReadA8<ComputeConstantBufferHolder*>();
            uint32_t v[3];
            if (!s.ReadBlock(v, sizeof(v), 4))
                return StopReading(s, id);
            // A null holder gives the device a null buffer at that index, so the other indices
            // keep their places.
            reals[i] = holder ? holder->real : nullptr;
            sizes[i] = v[0];
            offsets[i] = v[1];
            bindings[i] = (int32_t)v[2];
        }
        // All the buffers' data travels as one payload, and each buffer finds its part by its
        // offset.
        const uint64_t size = s.ReadA8<uint64_t>();
        if (!s.ReadData(size, m_Temp, true))
            return StopReading(s, id);
        // Only buffers with their dirty bit set are checked; the ranges of the others may hold
        // anything. The sum is made in 64 bits: offset 64 with size 32 needs a payload of at least
        // 96 bytes, and an offset near the 32-bit limit cannot wrap to a small number.
        for (uint32_t i = 0; i < count; ++i)
            if ((dirty & (1u << i)) && (uint64_t)offsets[i] + sizes[i] > size)
                return StopReading(s, id);
        d.UpdateComputeConstantBuffers((int)count, reals, dirty, size ? m_Temp.data() : nullptr, sizes, offsets, bindings);
        break;
    }
    case kGfxCmd_UpdateComputeResources:
    {
        // Reads a 32-bit count and then the elements. The limit is tested before the resize, so a
        // broken count cannot ask for a huge block of memory. An empty array has no bytes after
        // its count.
        auto readArray = [&](auto& out) {
            const uint32_t n = s.Read<uint32_t>();
            if (n > kMaxResources)
                return false;
            out.resize(n);
            return n == 0 || s.ReadBlock(out.data(), (uint32_t)(n * sizeof(out[0])), 4);
        };
        std::vector<ComputeTextureBinding> textures;
        std::vector<uint32_t> samplers;
        std::vector<ComputeBufferBinding> reads;
        std::vector<ComputeWriteBinding> writes;
        // The order of these calls is the order in the stream, and || runs them left to right and
        // stops at the first that fails. Reordering them would read one array as another. Texture
        // i uses sampler i, so the two counts must match.
        if (!readArray(textures) || !readArray(samplers) || !readArray(reads) || !readArray(writes) || s.Failed() ||
            samplers.size() != textures.size())
            return StopReading(s, id);
        d.UpdateComputeResources((int)textures.size(), textures.data(), samplers.data(), (int)reads.size(), reads.data(),
                                 (int)writes.size(), writes.data());
        break;
    }
    default:
        ReportUnhandledCommand(id);
        break;
    }
    return kCommandDone;
}

// Requests with an answer: the answer record outlives the waiting client; the client is told
// after each one.
GfxDeviceWorker::CommandResult GfxDeviceWorker::RunRequestCommand(uint32_t id, GfxCommandStream& s, GfxDevice& d)
{
    switch (id)
    {
    case kGfxCmd_CreateGpuProgram:
    {
        GfxCreateGpuProgramBlock block;
        if (!s.ReadBlock(&block, sizeof(block), 8))
            return StopReading(s, id);
        GfxRequestAnswer* answer = static_cast<GfxRequestAnswer*>(block.result);
        // Tested before the device call: the result is written through this address, and a program
        // made without a place to put it would be lost.
        if (!answer)
            return StopReading(s, id);
        // The source text is not in the stream; the block has only its address and length. The
        // text and the parameters therefore have to live until this command has run.
        answer->result = d.CreateGpuProgram((int)block.type, block.source, block.length, block.params);
        // The order matters: first the result is stored, then the answer completed, then the
        // client signalled, so a client that wakes finds a finished answer. Nothing here touches
        // the answer after Complete.
        answer->Complete(d);
        SignalCommandDone();
        break;
    }
    case kGfxCmd_CaptureScreenshot:
    {
        struct { int32_t x, y, w, h; uint8_t* destination; GfxRequestAnswer* result; } block;
        if (!s.ReadBlock(&block, sizeof(block), 8))
            return StopReading(s, id);
        if (!block.result)
            return StopReading(s, id);
        // The size limit given to the device is that of the answer's own byte buffer; the command
        // carries no separate size.
        block.result->ok = d.CaptureScreenshot(block.x, block.y, block.w, block.h, block.destination, block.result->bytes.size());
        block.result->Complete(d);
        SignalCommandDone();
        break;
    }
    case kGfxCmd_ReadbackImage:
    {
        struct { ImageReference* image; int32_t x, y, w, h, dx, dy; GfxRequestAnswer* result; } block;
        if (!s.ReadBlock(&block, sizeof(block), 8))
            return StopReading(s, id);
        if (!block.result || !block.image)
            return StopReading(s, id);
        block.result->ok = d.ReadbackImage(*block.image, block.x, block.y, block.w, block.h, block.dx, block.dy);
        block.result->Complete(d);
        SignalCommandDone();
        break;
    }
    case kGfxCmd_CreateSparseTexture:
    {
        struct { int32_t id, width, height, format, mips, unused; GfxRequestAnswer* result; } block;
        if (!s.ReadBlock(&block, sizeof(block), 8))
            return StopReading(s, id);
        if (!block.result)
            return StopReading(s, id);
        // The device writes the tile width and height straight into the answer, through its two
        // reference parameters.
        d.CreateSparseTexture(block.id, block.width, block.height, block.format, block.mips, block.result->ints[0], block.result->ints[1]);
        block.result->Complete(d);
        SignalCommandDone();
        break;
    }
    case kGfxCmd_GetComputeBufferData:
    {
        const uint32_t buffer = s.Read<uint32_t>();
        const uint64_t size = s.ReadA8<uint64_t>();
        GfxRequestAnswer* answer = s.ReadA8<GfxRequestAnswer*>();
        // The size in the stream repeats the size of the answer's buffer. A difference means the
        // words read are not the ones written, so the device is not asked to write anything.
        if (!answer || size != answer->bytes.size())
            return StopReading(s, id);
        d.GetComputeBufferData((int)buffer, answer->bytes.data(), answer->bytes.size());
        answer->Complete(d);
        SignalCommandDone();
        break;
    }
    case kGfxCmd_CreateComputeProgram:
    {
        GfxRequestAnswer* answer = s.ReadA8<GfxRequestAnswer*>();
        const uint64_t size = s.ReadA8<uint64_t>();
        if (!answer || !s.ReadData(size, m_Temp, true))
            return StopReading(s, id);
        // The payload comes with a length, while the device takes a C string. The copy adds the
        // closing zero, without which the device could read stale bytes left in m_Temp by an
        // earlier command.
        const std::string code(reinterpret_cast<const char*>(m_Temp.data()), (size_t)size);
        answer->result = d.CreateComputeProgram(code.c_str());
        answer->Complete(d);
        break;
    }
    case kGfxCmd_WaitForAsyncUpload:
    {
        const int32_t completion = s.Read<int32_t>();
        AsyncUploadRequest* request = s.ReadA8<AsyncUploadRequest*>();
        // An operand that is not used here, read so that the buffer size after it comes out right.
        s.Read<uint64_t>();
        const uint32_t bufferSize = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        // The device's return value goes no further; the client learns only that the command has
        // been performed.
        d.SyncAsyncResourceUpload(request, completion, (int)bufferSize);
        SignalCommandDone();
        break;
    }
    case kGfxCmd_FinishRendering:
        d.FinishRendering();
        // Signalled after the device call has returned, so a client that waited for it knows the
        // call is over.
        SignalCommandDone();
        break;
    case kGfxCmd_RenderThreadGivesUpOwnership:
        // The device is let go before the client is told. The other way round, the client could
        // wake and reach for a device this thread still holds.
        d.ReleaseThreadOwnership();
        SignalCommandDone();
        break;
    case kGfxCmd_RenderThreadTakesOwnership:
        // The same two calls as at the start of Run, because the calling thread was the owner in
        // the meantime. The client is told only after the device is back on this thread.
        d.AcquireThreadOwnership();
        SetRealGfxDeviceThreadOwner();
        SignalCommandDone();
        break;
    default:
        ReportUnhandledCommand(id);
        break;
    }
    return kCommandDone;
}

void GfxDeviceWorker::CallImmediate(const GfxDisplayList* list)
{
    if (!list)
        return;
    // The extra reference keeps the list alive for the whole play, even if the caller's reference
    // is dropped meanwhile.
    list->AddRef();
    PlayDisplayList(list, m_Real);
    list->Release();
}

void GfxDeviceWorker::PlayDisplayList(const GfxDisplayList* list, GfxDevice& device)
{
    if (!list || list->m_Bytes.empty())
        return;
    // The outermost list is played at depth 0, so with a limit of 4 four lists can be inside one
    // another and a call from the fourth is skipped. The lists around the skipped call play on.
    if (m_ListDepth >= GfxDeviceClient::kMaxDisplayListDepth)
    {
        ErrorStringMsg("GfxDeviceClient: display lists nest deeper than %d; the call is skipped", GfxDeviceClient::kMaxDisplayListDepth);
        return;
    }
    ++m_ListDepth;
    // Each play reads the recorded bytes through a new stream, so it starts at the first command
    // and leaves the position of the calling stream alone.
    GfxCommandStream stream(list->m_Bytes.data(), (uint32_t)list->m_Bytes.size());
    for (;;)
    {
        // Leaves on the list's end command as well as on an error or a quit. None of these is
        // passed on, so a damaged list does not stop the stream that called it.
        const CommandResult r = RunCommand(stream, device);
        if (r != kCommandDone)
            break;
    }
    // The loop above is left only by break, so this always balances the increment. A return added
    // in between would use up one nesting level for good.
    --m_ListDepth;
}

GfxDeviceWorker::CommandResult GfxDeviceWorker::RunCommand(GfxCommandStream& s, GfxDevice& d)
{
    const uint32_t id = s.ReadCommand();
    // An id of 0 means the stream has nothing more to give; it is not reported as an error.
    if (id == 0)
        return kCommandEndOfStream;
    // Kept for the message about unknown commands. Commands inside a list pass through here too,
    // so after a list call these hold the list's last commands.
    m_PreviousCommand = m_CurrentCommand;
    m_CurrentCommand = id;
    switch (id)
    {
    case kGfxCmd_InvalidateState: d.InvalidateState(); break;
    case kGfxCmd_Clear:
    {
        const uint32_t flags = s.Read<uint32_t>();
        // An array cannot be returned by value, so the four floats are read inside a small struct.
        struct { float c[4]; } color = s.Read<decltype(color)>();
        const float depth = s.Read<float>();
        const uint32_t stencil = s.Read<uint32_t>();
        // The pattern of most cases below: read the operands, ask once whether a read failed, and
        // only then call the device. Without the test the device would be handed values that were
        // never in the stream.
        if (s.Failed())
            return StopReading(s, id);
        d.Clear(flags, color.c, depth, (int)stencil);
        break;
    }
    case kGfxCmd_SetUserBackfaceMode:
    {
        const auto v = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetUserBackfaceMode(v != 0);
        break;
    }
    case kGfxCmd_SetForceCullMode:
    {
        const auto v = s.Read<int32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetForceCullMode(v);
        break;
    }
    case kGfxCmd_SetGlobalDepthBias:
    {
        const float bias = s.Read<float>();
        const float slope = s.Read<float>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetGlobalDepthBias(bias, slope);
        break;
    }
    case kGfxCmd_SetDeviceOption:
    {
        const auto v = s.Read<int32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetDeviceOption(v);
        break;
    }
    case kGfxCmd_BlendBarrier: d.BlendBarrier(); break;
    case kGfxCmd_SetWireframe:
    {
        const auto v = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        // Only the low byte of the word is the flag: 0x0100 counts as off.
        d.SetWireframe((v & 0xFF) != 0);
        break;
    }
    case kGfxCmd_SetLODFade:
    {
        const float fade = s.Read<float>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetLODFade(fade);
        break;
    }
    case kGfxCmd_ResetFrameStats: d.ResetFrameStats(); break;
    case kGfxCmd_BeginFrameStats: d.BeginFrameStats(); break;
    case kGfxCmd_EndFrameStats: d.EndFrameStats(); break;
    case kGfxCmd_SaveStats: d.SaveStats(); break;
    case kGfxCmd_RestoreStats: d.RestoreStats(); break;
    case kGfxCmd_AddSetPassStat: d.AddSetPassStat(); break;
    case kGfxCmd_AddDrawCallStats:
    case kGfxCmd_AddDrawCallStatsSecondary:
    {
        uint32_t v[3];
        if (!s.ReadBlock(v, sizeof(v), 4))
            return StopReading(s, id);
        if (id == kGfxCmd_AddDrawCallStats)
            d.AddDrawCallStats((int)v[0], (int)v[1], (int)v[2]);
        else
            d.AddDrawCallStatsSecondary((int)v[0], (int)v[1], (int)v[2]);
        break;
    }
    case kGfxCmd_BeginDisplay:
    {
        const auto index = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.BeginDisplay((int)index);
        break;
    }
    case kGfxCmd_ReleaseComputeProgramHint:
    {
        ComputeProgramHandle* program = s.ReadA8<ComputeProgramHandle*>();
        if (s.Failed())
            return StopReading(s, id);
        d.ReleaseComputeProgramHint(program);
        break;
    }
    case kGfxCmd_SetBackBufferColorDepthSurface:
    {
        // The back buffer's surfaces travel as client records as well; the device is given the
        // real ones.
        RenderSurfaceBase* color = s.ReadA8<RenderSurfaceBase*>();
        RenderSurfaceBase* depth = s.ReadA8<RenderSurfaceBase*>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetBackBufferColorDepthSurface(RealSurfaceOf(color), RealSurfaceOf(depth));
        break;
    }
    case kGfxCmd_HandleInvalidState:
    {
        bool* result = s.ReadA8<bool*>();
        if (s.Failed())
            return StopReading(s, id);
        const bool valid = d.HandleInvalidState();
        // The address is a variable of the waiting caller, or null if nobody wants the value. It
        // is written before the fence and the signal, so the caller reads the new value once it
        // wakes, and the variable has to live until then.
        if (result)
            *result = valid;
        std::atomic_thread_fence(std::memory_order_release);
        SignalCommandDone();
        break;
    }
    case kGfxCmd_SetInvertProjectionMatrix:
    {
        const auto v = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetInvertProjectionMatrix(v != 0);
        break;
    }
    case kGfxCmd_CreateBlendState:
    case kGfxCmd_CreateDepthState:
    case kGfxCmd_CreateStencilState:
    case kGfxCmd_CreateRasterState:
    {
        // The proxy is the client's interned state: its description never changes.
        const void* proxy = s.ReadA8<const void*>();
        if (s.Failed())
            return StopReading(s, id);
        // A proxy that already has an entry keeps its first real state; creating another would
        // leave the first without an owner. The break still reaches the release at the end of
        // RunCommand.
        if (!m_Client || !proxy || m_Client->m_RealStates.count(proxy))
            break;
        // The id decides the type behind the untyped address. All four kinds share one map, keyed
        // by the proxy's address.
        const void* real = nullptr;
        if (id == kGfxCmd_CreateBlendState)
            real = d.CreateBlendState(static_cast<const DeviceBlendState*>(proxy)->sourceState);
        else if (id == kGfxCmd_CreateDepthState)
            real = d.CreateDepthState(static_cast<const DeviceDepthState*>(proxy)->sourceState);
        else if (id == kGfxCmd_CreateStencilState)
            real = d.CreateStencilState(static_cast<const DeviceStencilState*>(proxy)->sourceState);
        else
            real = d.CreateRasterState(static_cast<const DeviceRasterState*>(proxy)->sourceState);
        // A null from the device is stored as well, so creation is not tried again for that proxy.
        m_Client->m_RealStates[proxy] = real;
        break;
    }
    case kGfxCmd_SetBlendState:
    {
        const DeviceBlendState* p = s.ReadA8<const DeviceBlendState*>();
        if (s.Failed())
            return StopReading(s, id);
        // The proxy is looked up in the map filled by the create commands, so creation has to come
        // earlier in the stream than first use. The same holds for the depth, stencil and raster
        // states below.
        d.SetBlendState(m_Client ? m_Client->RealBlend(p) : nullptr);
        break;
    }
    case kGfxCmd_SetDepthState:
    {
        const DeviceDepthState* p = s.ReadA8<const DeviceDepthState*>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetDepthState(m_Client ? m_Client->RealDepth(p) : nullptr);
        break;
    }
    case kGfxCmd_SetStencilState:
    {
        const DeviceStencilState* p = s.ReadA8<const DeviceStencilState*>();
        const uint32_t ref = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetStencilState(m_Client ? m_Client->RealStencil(p) : nullptr, (int)ref);
        break;
    }
    case kGfxCmd_SetRasterState:
    {
        const DeviceRasterState* p = s.ReadA8<const DeviceRasterState*>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetRasterState(m_Client ? m_Client->RealRaster(p) : nullptr);
        break;
    }
    case kGfxCmd_SetSRGBWrite:
    {
        const auto v = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetSRGBWrite(v != 0);
        break;
    }
    case kGfxCmd_SetWorldMatrix:
    {
        const auto v = s.Read<Matrix4x4f>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetWorldMatrix(v);
        break;
    }
    case kGfxCmd_SetViewMatrix:
    {
        const auto v = s.Read<Matrix4x4f>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetViewMatrix(v);
        break;
    }
    case kGfxCmd_SetProjectionMatrix:
    {
        const auto v = s.Read<Matrix4x4f>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetProjectionMatrix(v);
        break;
    }
    case kGfxCmd_SetNegativeScaleWinding:
    {
        const auto v = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        // As with wireframe, only the low byte of the word counts.
        d.SetNegativeScaleWinding((v & 0xff) != 0);
        break;
    }
    case kGfxCmd_SetViewport:
    {
        const auto v = s.Read<RectInt>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetViewport(v);
        break;
    }
    case kGfxCmd_SetScissorRect:
    {
        const auto v = s.Read<RectInt>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetScissorRect(v);
        break;
    }
    case kGfxCmd_DisableScissor: d.DisableScissor(); break;
    case kGfxCmd_RegisterConstantBuffer:
    {
        const uint32_t name = s.Read<uint32_t>();
        const uint32_t size = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.RegisterConstantBuffer((int)name, (int)size);
        break;
    }
    case kGfxCmd_SetRenderTargets:
    {
        RenderTargetSetup setup;
        if (!s.ReadBlock(&setup, sizeof(setup), 8))
            return StopReading(s, id);
        // Checked before the surfaces are substituted, because a count out of range would index
        // past the setup's colour array.
        if (setup.colorCount < 0 || setup.colorCount > kMaxSupportedRenderTargets)
            return StopReading(s, id);
        // `setup` is a local copy, so the real surfaces replace the records here and not in the
        // stream. A display list keeps its client records and can be played again.
        SubstituteRealSurfaces(d, setup);
        d.SetRenderTargets(setup);
        break;
    }
    case kGfxCmd_ResolveColorSurface:
    {
        RenderSurfaceBase* src = s.ReadA8<RenderSurfaceBase*>();
        RenderSurfaceBase* dst = s.ReadA8<RenderSurfaceBase*>();
        if (s.Failed())
            return StopReading(s, id);
        d.ResolveColorSurface(RealSurfaceOf(src), RealSurfaceOf(dst));
        break;
    }
    case kGfxCmd_DiscardContents:
    {
        RenderSurfaceBase* proxy = s.ReadA8<RenderSurfaceBase*>();
        if (s.Failed())
            return StopReading(s, id);
        // The device takes the surface by reference and may change the pointer. It changes this
        // local copy, and the record keeps its real surface.
        RenderSurfaceBase* real = RealSurfaceOf(proxy);
        d.DiscardContents(real);
        break;
    }
    case kGfxCmd_GrabIntoRenderTexture:
    {
        RenderSurfaceBase* color = s.ReadA8<RenderSurfaceBase*>();
        RenderSurfaceBase* depth = s.ReadA8<RenderSurfaceBase*>();
        int32_t r[4];
        if (!s.ReadBlock(r, sizeof(r), 4))
            return StopReading(s, id);
        d.GrabIntoRenderTexture(RealSurfaceOf(color), RealSurfaceOf(depth), r[0], r[1], r[2], r[3]);
        break;
    }
    case kGfxCmd_ResolveDepthIntoTexture:
    {
        ClientRenderSurface* color = s.ReadA8<ClientRenderSurface*>();
        ClientRenderSurface* depth = s.ReadA8<ClientRenderSurface*>();
        if (s.Failed())
            return StopReading(s, id);
        d.ResolveDepthIntoTexture(color ? color->real : nullptr, depth ? depth->real : nullptr);
        break;
    }
    case kGfxCmd_SetRenderSurfaceHint:
    {
        ClientRenderSurface* surface = s.ReadA8<ClientRenderSurface*>();
        const uint32_t mode = s.Read<uint32_t>();
        const uint32_t level = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetRenderSurfaceHint(surface ? surface->real : nullptr, (int)mode, (int)level);
        break;
    }
    case kGfxCmd_RegisterNativeTexture:
    {
        // The ids travel as 64-bit words and only their low 32 bits count. The first read aligns
        // to 8 bytes, which leaves the two 8-byte words after it aligned too, so they are read
        // plainly.
        const uint64_t texture = s.ReadA8<uint64_t>();
        const int64_t native = s.Read<int64_t>();
        const uint64_t dimension = s.Read<uint64_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.RegisterNativeTexture((int)(uint32_t)texture, (intptr_t)native, (int)(uint32_t)dimension);
        break;
    }
    case kGfxCmd_UnregisterNativeTexture:
    {
        const auto v = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.UnregisterNativeTexture((int)v);
        break;
    }
    case kGfxCmd_SetActiveContext:
    {
        const auto v = s.ReadA8<void*>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetActiveContext(v);
        break;
    }
    case kGfxCmd_ResolveComputeProgramResources:
    case kGfxCmd_CreateComputeConstantBuffers:
    case kGfxCmd_DestroyComputeConstantBuffers:
    case kGfxCmd_UpdateComputeConstantBuffers:
    case kGfxCmd_UpdateComputeResources:
        // The helper has already reported what went wrong; here the stream is only ended.
        if (RunComputeCommand(id, s, d) != kCommandDone)
            return kCommandEndOfStream;
        break;
    case kGfxCmd_DispatchComputeProgram:
    {
        ComputeProgramHandle* program = s.ReadA8<ComputeProgramHandle*>();
        const uint32_t x = s.Read<uint32_t>();
        const uint32_t y = s.Read<uint32_t>();
        const uint32_t z = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.DispatchComputeProgram(program, (int)x, (int)y, (int)z);
        break;
    }
    case kGfxCmd_AsyncUploadTimeSlice:
    {
        const uint32_t slice = s.Read<uint32_t>();
        const uint32_t bufferSize = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.AsyncResourceUpload((int)slice, (int)bufferSize);
        break;
    }
    case kGfxCmd_SetTextures:
    {
        const uint32_t stage = s.Read<uint32_t>();
        const uint32_t count = s.Read<uint32_t>();
        // Tested before the read, since the bindings go into a fixed array of 32.
        if (count > 32)
        {
            ErrorStringMsg("GfxDeviceWorker: %u texture bindings; the command stream is out of step", count);
            return kCommandEndOfStream;
        }
        GfxTextureBinding bindings[32];
        if (!s.ReadBlock(bindings, (uint32_t)(sizeof(GfxTextureBinding) * count), 4))
            return StopReading(s, id);
        d.SetTextures((int)stage, (int)count, bindings);
        break;
    }
    case kGfxCmd_SetTextureParams:
    {
        const GfxTextureParamsRecord r = s.Read<GfxTextureParamsRecord>();
        if (s.Failed())
            return StopReading(s, id);
        // The device's argument order is not the record's: the compare mode comes before the mip
        // bias, and the colour space is last. Of the four mipmap bytes only the first is used.
        d.SetTextureParams((int)r.id, (int)r.dimension, (int)r.filter, (int)r.wrap, (int)r.anisotropy, r.mipmaps[0] != 0,
                           (int)r.compareMode, r.mipBias, (int)r.colorSpace);
        break;
    }
    case kGfxCmd_UploadTexture2D:
    {
        // In order: id, dimension, data size, width, height, format, mip count, flags and colour
        // space. The tenth word is not used.
        uint32_t h[10];
        if (!s.ReadBlock(h, sizeof(h), 4))
            return StopReading(s, id);
        if (!s.ReadData(h[2], m_Temp))
            return StopReading(s, id);
        // With a size of 0 the device gets null, not the address of m_Temp, whose contents would
        // be those of an earlier command. The other texture uploads do the same.
        d.UploadTexture2D((int)h[0], (int)h[1], h[2] ? m_Temp.data() : nullptr, h[2], (int)h[3], (int)h[4], (int)h[5], (int)h[6], h[7], (int)h[8]);
        break;
    }
    case kGfxCmd_UploadTextureSubData2D:
    {
        // In order: id, data size, mip, x, y, width, height, format and colour space.
        uint32_t h[9];
        if (!s.ReadBlock(h, sizeof(h), 4))
            return StopReading(s, id);
        if (!s.ReadData(h[1], m_Temp))
            return StopReading(s, id);
        d.UploadTextureSubData2D((int)h[0], h[1] ? m_Temp.data() : nullptr, h[1], (int)h[2], (int)h[3], (int)h[4], (int)h[5], (int)h[6], (int)h[7], (int)h[8]);
        break;
    }
    case kGfxCmd_UploadTextureCube:
    {
        // In order: id, data size, size of one face, edge, format, mip count, flags and colour
        // space.
        uint32_t h[8];
        if (!s.ReadBlock(h, sizeof(h), 4))
            return StopReading(s, id);
        if (!s.ReadData(h[1], m_Temp))
            return StopReading(s, id);
        d.UploadTextureCube((int)h[0], h[1] ? m_Temp.data() : nullptr, h[1], h[2], (int)h[3], (int)h[4], (int)h[5], h[6], (int)h[7]);
        break;
    }
    case kGfxCmd_UploadTexture3D:
    {
        // In order: id, data size, width, height, depth, format, mip count and flags. Unlike the
        // cube upload, the flags come last.
        uint32_t h[8];
        if (!s.ReadBlock(h, sizeof(h), 4))
            return StopReading(s, id);
        if (!s.ReadData(h[1], m_Temp))
            return StopReading(s, id);
        d.UploadTexture3D((int)h[0], h[1] ? m_Temp.data() : nullptr, h[1], (int)h[2], (int)h[3], (int)h[4], (int)h[5], (int)h[6], h[7]);
        break;
    }
    case kGfxCmd_DeleteTexture:
    {
        const auto v = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.DeleteTexture((int)v);
        break;
    }
    case kGfxCmd_BeginFrame:
        d.BeginFrame();
        if (m_Client)
            m_Client->m_RealCacheKey.store(d.GetDeviceCacheKey(), std::memory_order_release);
        break;
    case kGfxCmd_EndFrame: d.EndFrame(); break;
    // Returns before the common end of this method, so it has to release the command's bytes
    // itself.
    case kGfxCmd_Quit: s.Release(); return kCommandQuit;
    case kGfxCmd_CreateIndexBuffer:
    case kGfxCmd_CreateVertexBuffer:
    {
        ThreadedBuffer* b = s.ReadA8<ThreadedBuffer*>();
        if (s.Failed())
            return StopReading(s, id);
        // From here on commands that name the proxy find a real buffer. The calling thread was
        // given the proxy without waiting for this.
        if (b)
            b->real = id == kGfxCmd_CreateIndexBuffer ? d.CreateIndexBuffer() : d.CreateVertexBuffer();
        break;
    }
    case kGfxCmd_DeleteBuffer:
    {
        ThreadedBuffer* b = s.ReadA8<ThreadedBuffer*>();
        if (s.Failed())
            return StopReading(s, id);
        if (b)
        {
            d.DeleteBuffer(b->real);
            // The proxy is deleted here, in stream order, because draws and updates written
            // earlier still hold its address.
            delete b;
        }
        break;
    }
    case kGfxCmd_UpdateBuffer:
    {
        struct { ThreadedBuffer* buffer; uint32_t usage, mode; uint64_t size; uint32_t flags, follows; } block;
        if (!s.ReadBlock(&block, sizeof(block), 8))
            return StopReading(s, id);
        const uint8_t* data = nullptr;
        // `follows` says where the contents are: 0 means none and the device gets null, 2 means an
        // address follows, and another value means the bytes themselves are in the stream.
        if (block.follows == 2)
        {
            data = s.ReadA8<const uint8_t*>(); // the caller's block, alive until its release command
            if (s.Failed())
                return StopReading(s, id);
        }
        else if (block.follows)
        {
            if (!s.ReadData(block.size, m_Temp))
                return StopReading(s, id);
            data = m_Temp.data();
        }
        // The contents were read above even if the buffer is null; leaving them unread would put
        // the next command out of step.
        if (block.buffer)
            d.UpdateBuffer(block.buffer->real, (int)block.usage, (int)block.mode, (uint32_t)block.size, data, block.flags);
        break;
    }
    case kGfxCmd_CreateGPUSkinPoseBuffer:
    {
        ThreadedGPUSkinPoseBuffer* p = s.ReadA8<ThreadedGPUSkinPoseBuffer*>();
        if (s.Failed())
            return StopReading(s, id);
        if (p)
            p->real = d.CreateGPUSkinPoseBuffer();
        break;
    }
    case kGfxCmd_DeleteGPUSkinPoseBuffer:
    {
        ThreadedGPUSkinPoseBuffer* p = s.ReadA8<ThreadedGPUSkinPoseBuffer*>();
        if (s.Failed())
            return StopReading(s, id);
        if (p)
        {
            if (p->real)
                d.DeleteGPUSkinPoseBuffer(p->real);
            delete p;
        }
        break;
    }
    case kGfxCmd_UpdateSkinPoseBuffer:
    {
        ThreadedGPUSkinPoseBuffer* p = s.ReadA8<ThreadedGPUSkinPoseBuffer*>();
        const uint32_t count = s.Read<uint32_t>();
        // The count is widened to 64 bits before the multiplication, so a large one cannot wrap to
        // a small size that no longer matches the count given to the device.
        if (!s.ReadData((uint64_t)count * sizeof(Matrix4x4f), m_Temp))
            return StopReading(s, id);
        if (p && p->real && count > 0)
            d.UpdateSkinPoseBuffer(p->real, reinterpret_cast<const Matrix4x4f*>(m_Temp.data()), (int)count);
        break;
    }
    case kGfxCmd_SkinOnGPU:
    {
        GfxSkinOnGPUBlock b;
        if (!s.ReadBlock(&b, sizeof(b), 8))
            return StopReading(s, id);
        auto real = [](GfxBuffer* buffer) { return buffer ? static_cast<ThreadedBuffer*>(buffer)->real : nullptr; };
        // The block is the whole command, so skipping the call for a pose without a real buffer
        // leaves the stream in step. Null source or target buffers are passed on as null.
        if (b.pose && b.pose->real)
            d.SkinOnGPU(real(b.sourceVertices), real(b.sourceInfluences), b.pose->real, real(b.dest), b.vertexCount, b.bonesPerVertex,
                        b.channelMask, b.sourceStride, b.flushNow != 0);
        break;
    }
    case kGfxCmd_GetVertexDeclaration:
    {
        ThreadedVertexDeclaration* decl = s.ReadA8<ThreadedVertexDeclaration*>();
        const VertexChannelsLayout layout = s.Read<VertexChannelsLayout>();
        if (s.Failed())
            return StopReading(s, id);
        // Draws name the proxy, so this command has to come before the first draw that uses the
        // declaration.
        if (decl)
            decl->real = d.GetVertexDeclaration(layout);
        break;
    }
    case kGfxCmd_DrawBuffers:
    {
        GfxDrawBuffersBlock block;
        if (!s.ReadBlock(&block, sizeof(block), 8))
            return StopReading(s, id);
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
            // The record's proxy is replaced by the real buffer. An empty stream slot stays null
            // and keeps its index.
            streams[i].buffer = r.buffer ? r.buffer->real : nullptr;
            streams[i].stride = r.stride;
        }
        if (s.Failed())
            return StopReading(s, id);
        // The ranges are used where they lie in the stream, with no copy; two ranges take 56
        // bytes. They are valid until the release at the end of this method, so a device that
        // defers the draw has to copy them.
        const void* ranges = s.ReadInPlace((uint32_t)(sizeof(DrawBuffersRange) * block.rangeCount), 4);
        if (!ranges)
            return StopReading(s, id);
        d.DrawBuffers(block.indexBuffer ? block.indexBuffer->real : nullptr, streams, (int)block.streamCount,
                      static_cast<const DrawBuffersRange*>(ranges), (int)block.rangeCount,
                      block.declaration ? block.declaration->real : nullptr, block.channels);
        break;
    }
    case kGfxCmd_CallDisplayList:
    {
        const GfxDisplayList* list = s.ReadA8<const GfxDisplayList*>();
        const bool release = s.Read<uint32_t>() != 0;
        const bool patched = s.Read<uint32_t>() != 0;
        if (s.Failed())
            return StopReading(s, id);
        if (patched && list)
        {
            // The new shader values go into the list before it plays (only this thread plays it).
            GfxDisplayList* target = const_cast<GfxDisplayList*>(list);
            for (const GpuProgramParameters::ValuePatch& p : list->m_Patches)
            {
                // The patches carry no sizes in the stream; the size follows from the float count:
                // 0 takes 4 bytes, 1 to 4 take 16, more take 64. A three-float vector thus takes
                // 16 bytes and a matrix of 16 floats takes 64. The writer must use the same steps.
                const uint32_t n = p.floatCount == 0 ? 4u : p.floatCount > 4 ? 64u : 16u;
                const void* bytes = s.ReadInPlace(n, 4);
                if (!bytes)
                    return StopReading(s, id);
                // A value that does not fit the recorded bytes is dropped, but it has been read,
                // so the values after it still line up with their patches.
                if ((size_t)p.offset + n <= target->m_Bytes.size())
                    memcpy(target->m_Bytes.data() + p.offset, bytes, n);
            }
        }
        PlayDisplayList(list, d);
        // Released after the play, since this may be the last reference and free the list. The
        // flag tells whether the call brought a reference of its own.
        if (release && list)
            list->Release();
        break;
    }
    // The result that ends the loop in PlayDisplayList. It returns early, so it releases the
    // command's bytes itself.
    case kGfxCmd_EndDisplayList: s.Release(); return kCommandEndOfList;
    case kGfxCmd_NotifyPluginsRenderEvent:
    {
        const auto v = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.NotifyPluginsRenderEvent((int)v);
        break;
    }
    case kGfxCmd_RunPluginCallback:
    {
        const GfxPluginCallback callback = s.ReadA8<GfxPluginCallback>();
        const uint32_t eventId = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.RunPluginCallback(callback, (int)eventId);
        break;
    }
    case kGfxCmd_SetComputeBufferData:
    {
        const uint32_t buffer = s.Read<uint32_t>();
        const uint64_t size = s.ReadA8<uint64_t>();
        if (!s.ReadData(size, m_Temp, true))
            return StopReading(s, id);
        d.SetComputeBufferData((int)buffer, m_Temp.data(), (size_t)size);
        break;
    }
    case kGfxCmd_CopyComputeBufferCount:
    {
        const uint32_t src = s.Read<uint32_t>();
        const uint32_t dst = s.Read<uint32_t>();
        const uint32_t offset = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.CopyComputeBufferCount((int)src, (int)dst, offset);
        break;
    }
    case kGfxCmd_SetRandomWriteTargetTexture:
    {
        const uint32_t index = s.Read<uint32_t>();
        const uint32_t texture = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetRandomWriteTargetTexture((int)index, (int)texture);
        break;
    }
    case kGfxCmd_SetRandomWriteTargetBuffer:
    {
        const uint32_t index = s.Read<uint32_t>();
        const uint32_t buffer = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetRandomWriteTargetBuffer((int)index, (int)buffer);
        break;
    }
    case kGfxCmd_ClearRandomWriteTargets: d.ClearRandomWriteTargets(); break;
    case kGfxCmd_CreateComputeBuffer:
    {
        const uint32_t buffer = s.Read<uint32_t>();
        // Count and stride take 64 bits each in the stream and are narrowed to the int the device
        // expects.
        const uint64_t count = s.ReadA8<uint64_t>();
        const uint64_t stride = s.ReadA8<uint64_t>();
        const uint32_t flags = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.CreateComputeBuffer((int)buffer, (int)count, (int)stride, flags);
        break;
    }
    case kGfxCmd_DestroyComputeBuffer:
    {
        const auto v = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.DestroyComputeBuffer((int)v);
        break;
    }
    case kGfxCmd_DrawNullGeometry:
    case kGfxCmd_DrawNullGeometryIndirect:
    {
        const uint32_t topology = s.Read<uint32_t>();
        // The two commands share their layout but not its meaning: for the plain draw these are
        // vertex count and instance count, for the indirect one the arguments buffer's id and the
        // offset into it.
        const uint32_t a = s.Read<uint32_t>();
        const uint32_t b = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        if (id == kGfxCmd_DrawNullGeometry)
            d.DrawNullGeometry((int)topology, (int)a, (int)b);
        else
            d.DrawNullGeometryIndirect((int)topology, (int)a, b);
        break;
    }
    case kGfxCmd_SetStereoTarget:
    {
        const auto v = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        d.SetStereoTarget((int)v);
        break;
    }
    case kGfxCmd_SetTextureName:
    {
        // The low half is the texture id, the high half the text length plus one. Texture 7 with a
        // four-letter name gives (5 << 32) | 7. A high half of 0 means there is no text, and the
        // device is not called.
        const uint64_t word = s.Read<uint64_t>();
        const uint32_t lengthPlusOne = (uint32_t)(word >> 32);
        const char* text = static_cast<const char*>(s.ReadInPlace(lengthPlusOne, 4));
        if (s.Failed())
            return StopReading(s, id);
        if (text && lengthPlusOne > 0)
            d.SetTextureName((int)(uint32_t)word, std::string(text, lengthPlusOne - 1).c_str());
        break;
    }
    case kGfxCmd_SetShaderPropertiesCopied:
    case kGfxCmd_SetShadersMainThread:
    case kGfxCmd_DestroyGpuProgram:
    case kGfxCmd_DestroyComputeProgram:
    case kGfxCmd_SetComputeUniform:
        // The last argument tells whether the command comes from a list. PlayDisplayList reads
        // through a stream of its own, so a stream other than m_Stream is a list's, and its
        // parameter references are kept.
        if (RunShaderCommand(id, s, d, &s != m_Stream) != kCommandDone)
            return kCommandEndOfStream;
        break;
    case kGfxCmd_CreateGpuProgram:
    case kGfxCmd_CaptureScreenshot:
    case kGfxCmd_ReadbackImage:
    case kGfxCmd_CreateSparseTexture:
    case kGfxCmd_GetComputeBufferData:
    case kGfxCmd_CreateComputeProgram:
    case kGfxCmd_WaitForAsyncUpload:
    case kGfxCmd_FinishRendering:
    case kGfxCmd_RenderThreadGivesUpOwnership:
    case kGfxCmd_RenderThreadTakesOwnership:
        if (RunRequestCommand(id, s, d) != kCommandDone)
            return kCommandEndOfStream;
        break;
    case kGfxCmd_DynamicVBOChunk:
    {
        GfxDynamicChunkBlock block;
        if (!s.ReadBlock(&block, sizeof(block), 8))
            return StopReading(s, id);
        // The chunk is made under the client's handle, so the draws that follow name it.
        DynamicVBOChunkHandle handle = block.handle;
        // A device that is not valid gives no buffer and no chunk, but the vertices and indices
        // are still read below so that the next command is found.
        DynamicVBO* vbo = d.IsValidState() ? &ThreadedDynamicVBO::RenderThreadBuffer(d) : nullptr;
        const bool ok = vbo && vbo->GetChunk(block.stride, block.vertexCount, block.indexCount, block.primitiveType, handle);
        const uint64_t vertexBytes = (uint64_t)block.stride * block.vertexCount;
        if (!s.ReadData(vertexBytes, m_Temp, true))
            return StopReading(s, id);
        // The vertices must be copied out before the indices are read, because both pass through
        // m_Temp.
        if (ok && handle.vertexData)
            memcpy(handle.vertexData, m_Temp.data(), (size_t)vertexBytes);
        if (block.indexCount)
        {
            // Indices are 16-bit: 36 of them take 72 bytes.
            if (!s.ReadData((uint64_t)block.indexCount * 2, m_Temp, true))
                return StopReading(s, id);
            if (ok && handle.indexData)
                memcpy(handle.indexData, m_Temp.data(), (size_t)block.indexCount * 2);
        }
        // Called only if GetChunk succeeded. The full counts are given back, since the client sent
        // exactly what it used.
        if (ok)
            vbo->ReleaseChunk(handle, block.vertexCount, block.indexCount);
        break;
    }
    case kGfxCmd_DynamicVBODraw:
    {
        GfxDynamicDrawBlock block;
        if (!s.ReadBlock(&block, sizeof(block), 8))
            return StopReading(s, id);
        // Nothing follows the block, so the draw can be dropped here without losing step.
        if (!d.IsValidState() || !block.declaration)
            break;
        ThreadedDynamicVBO::RenderThreadBuffer(d).DrawChunk(block.handle, block.channels, block.channelMask,
                                                            static_cast<ThreadedVertexDeclaration*>(block.declaration)->real,
                                                            block.paramsGiven ? &block.params : nullptr);
        break;
    }
    case kGfxCmd_BeginDynamicVBOFrame:
    {
        const auto v = s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        // Only the low 16 bits of the word are passed on.
        ThreadedDynamicVBO::RenderThreadBuffer(d).NewFrame(v & 0xFFFF);
        break;
    }
    case kGfxCmd_DestroySubProgram:
    {
        const auto v = s.ReadA8<GfxSubProgram*>();
        if (s.Failed())
            return StopReading(s, id);
        d.DestroySubProgram(v);
        break;
    }
    case kGfxCmd_ReleaseSharedMeshData:
    {
        const auto v = s.ReadA8<ThreadSharedObject*>();
        if (s.Failed())
            return StopReading(s, id);
        // Stream order makes this the right moment: commands written earlier that point into the
        // data, such as a buffer update that carries only an address, have been performed. The two
        // releases below rely on it too.
        d.ReleaseSharedMeshData(v);
        break;
    }
    case kGfxCmd_ReleaseSharedTextureData:
    {
        const auto v = s.ReadA8<ThreadSharedObject*>();
        if (s.Failed())
            return StopReading(s, id);
        d.ReleaseSharedTextureData(v);
        break;
    }
    case kGfxCmd_ReleaseAsyncCommandArg:
    {
        const auto v = s.ReadA8<ThreadSharedObject*>();
        if (s.Failed())
            return StopReading(s, id);
        d.ReleaseAsyncCommandArg(v);
        break;
    }
    case kGfxCmd_BufferWrite:
    {
        struct { ThreadedBuffer* buffer; uint64_t offset, length; } head;
        if (!s.ReadBlock(&head, sizeof(head), 8))
            return StopReading(s, id);
        if (!s.ReadData(head.length, m_Temp))
            return StopReading(s, id);
        GfxBuffer* real = head.buffer ? head.buffer->real : nullptr;
        // The data is consumed either way: a range past the buffer is refused before the device sees it.
        if (real != nullptr && (head.offset > real->size || head.length > real->size - head.offset))
        {
            // The length is compared with what is left after the offset, not offset plus length
            // with the size, because that sum could wrap. With size 100, offset 60 and length 50,
            // 50 is more than the 40 left and the write is refused. The next command then runs as
            // usual.
            ErrorString("Illegal offset/size in BeginBufferWrite()");
            break;
        }
        // If the device gives no memory the write is dropped, and EndBufferWrite is not called
        // without a begin that succeeded.
        if (void* dst = d.BeginBufferWrite(real, (uint32_t)head.offset, (uint32_t)head.length))
        {
            memcpy(dst, m_Temp.data(), (size_t)head.length);
            d.EndBufferWrite(real, (uint32_t)head.length);
        }
        break;
    }
    case kGfxCmd_CreateRenderColorSurfacePlatform:
    case kGfxCmd_CreateRenderDepthSurfacePlatform:
    {
        ClientRenderSurface* proxy = s.ReadA8<ClientRenderSurface*>();
        const int format = (int)s.Read<uint32_t>();
        if (s.Failed())
            return StopReading(s, id);
        // The operands have been read, so leaving here keeps the stream in step.
        if (!proxy)
            break;
        const RenderSurfaceBase& desc = proxy->desc;
        if (id == kGfxCmd_CreateRenderColorSurfacePlatform)
            proxy->real = d.CreateRenderColorSurface(desc.textureID, desc.width, desc.height, desc.samples, desc.depth, desc.dim, format, desc.flags);
        else
            proxy->real = d.CreateRenderDepthSurface(desc.textureID, desc.width, desc.height, desc.samples, desc.dim, format, desc.flags);
        // The calling thread was told it worked; the failure shows in the proxy once this ran.
        // Written only on failure, so a surface that works is never touched from here.
        if (proxy->real && (proxy->real->flags & kSurfaceNoStorage))
        {
            // Atomic because the calling thread may be using the same flags; a plain |= could undo
            // a bit set in between.
            __atomic_fetch_or(&proxy->flags, (uint32_t)kSurfaceNoStorage, __ATOMIC_RELAXED);
            __atomic_fetch_or(&proxy->desc.flags, (uint32_t)kSurfaceNoStorage, __ATOMIC_RELAXED);
        }
        break;
    }
    case kGfxCmd_CopyRenderSurfaceDesc:
    {
        ClientRenderSurface* dst = s.ReadA8<ClientRenderSurface*>();
        const ClientRenderSurface* src = s.ReadA8<const ClientRenderSurface*>();
        if (s.Failed())
            return StopReading(s, id);
        if (dst && src)
            CopyRealSurfaceDesc(&d, dst, src);
        break;
    }
    case kGfxCmd_DestroyRenderSurfacePlatform:
    {
        ClientRenderSurface* proxy = s.ReadA8<ClientRenderSurface*>();
        if (s.Failed())
            return StopReading(s, id);
        if (proxy)
        {
            d.DestroyRenderSurface(proxy->real);
            // The record outlives its surface until the dealloc command. Cleared, it gives null to
            // a later command that still names it, where the old address would point at a
            // destroyed surface.
            proxy->real = nullptr;
        }
        break;
    }
    case kGfxCmd_DeallocRenderSurface:
    {
        RenderSurfaceBase* proxy = s.ReadA8<RenderSurfaceBase*>();
        if (s.Failed())
            return StopReading(s, id);
        // The qualified name calls the base class version and bypasses the client's override of
        // the same method.
        if (m_Client && proxy)
            m_Client->GfxDevice::DeallocRenderSurface(proxy);
        break;
    }
    case kGfxCmd_UploadSparseTextureTile:
    {
        // In order: id, tile x, tile y, mip and data size; the sixth word is not used.
        uint32_t h[6];
        if (!s.ReadBlock(h, sizeof(h), 4))
            return StopReading(s, id);
        if (h[4] > 0 && !s.ReadData(h[4], m_Temp))
            return StopReading(s, id);
        d.UploadSparseTextureTile((int)h[0], (int)h[1], (int)h[2], (int)h[3], h[4] ? m_Temp.data() : nullptr, h[4]);
        break;
    }
    case kGfxCmd_PresentFrame:
    {
        // Three things in one word: bit 0 asks for a signal, bit 8 says a display record follows,
        // and the high 32 bits are the present's number. Present 5 with both is (5 << 32) | 0x101.
        const uint64_t word = s.Read<uint64_t>();
        if (s.Failed())
            return StopReading(s, id);
        void* display = nullptr;
        if (word & 0x100)
        {
            uint8_t record[36];
            if (!s.ReadBlock(record, sizeof(record), 4))
                return StopReading(s, id);
            // Only the pointer at the front of the record is used. It is copied out because the
            // record is a byte array with no alignment for a pointer; the remaining bytes are read
            // to stay in step.
            memcpy(&display, record, sizeof(display));
        }
        if (display)
            d.PresentFrameWith(display);
        else
            d.PresentFrame();
        if (m_Client)
        {
            // Before the present is counted: the frame start that waits for it reads the key.
            m_Client->m_RealCacheKey.store(d.GetDeviceCacheKey(), std::memory_order_release);
            // Stored before the signal, so a client that wakes finds its present counted.
            m_Client->m_PresentsDone.store(word >> 32, std::memory_order_release);
            if (word & 1)
                m_Client->m_AnswerSemaphore->Signal();
        }
        break;
    }
    case kGfxCmd_InsertCPUFence:
        if (m_Client)
        {
            // A frame start that waited for no present waits for a fence and reads the key.
            m_Client->m_RealCacheKey.store(d.GetDeviceCacheKey(), std::memory_order_release);
            // The command carries no number: the nth fence read from the stream is fence n, so the
            // client has to count its fences in the order it writes them. The semaphore is shared
            // with answers and presents, so a wake-up alone does not say which of them is done;
            // the counters do.
            m_Client->m_FenceDone.store(++m_FencesPassed, std::memory_order_release);
            m_Client->m_AnswerSemaphore->Signal();
        }
        break;
    case kGfxCmd_SyncFrameStats:
    {
        // Copied on the thread that drives the device. The lock keeps CopyLastFrameStats, called
        // from elsewhere, from reading half-updated counters.
        std::lock_guard<std::mutex> guard(m_StatsLock);
        m_LastFrameStats.CopyCountersFrom(d.GetFrameStats());
        break;
    }
    case kGfxCmd_PassToStereoModuleA:
    case kGfxCmd_PassToStereoModuleB:
    case kGfxCmd_PassToStereoModuleC:
    {
        const intptr_t value = (intptr_t)s.Read<int64_t>();
        if (s.Failed())
            return StopReading(s, id);
        if (id == kGfxCmd_PassToStereoModuleA)
            d.PassToStereoModuleA(value);
        else if (id == kGfxCmd_PassToStereoModuleB)
            d.PassToStereoModuleB(value);
        else
            d.PassToStereoModuleC(value);
        break;
    }
    case kGfxCmd_SetRenderSurfaceName:
    case kGfxCmd_SetBufferName:
    case kGfxCmd_SetGpuProgramName:
    {
        void* object = s.ReadA8<void*>();
        const uint32_t lengthPlusOne = s.Read<uint32_t>();
        // Read only to keep in step.
        s.Read<uint32_t>();
        // The length includes the closing zero, so even an empty name has length 1. A 0 means the
        // stream is broken, unlike in the texture name command, where it means no text.
        if (lengthPlusOne == 0 || lengthPlusOne > s.GetBufferSize())
            return StopReading(s, id);
        const char* text = static_cast<const char*>(s.ReadInPlace(lengthPlusOne, 4));
        if (!text)
            return StopReading(s, id);
        const std::string name(text, lengthPlusOne - 1);
        // Surfaces and buffers are proxies and are replaced by their real objects. A GpuProgram is
        // passed as it is, because the program creation command answers with the real device's own
        // object.
        if (id == kGfxCmd_SetRenderSurfaceName)
            d.SetRenderSurfaceName(RealSurfaceOf(static_cast<RenderSurfaceBase*>(object)), name.c_str());
        else if (id == kGfxCmd_SetBufferName)
            d.SetBufferName(object ? static_cast<ThreadedBuffer*>(object)->real : nullptr, name.c_str());
        else
            d.SetGpuProgramName(static_cast<GpuProgram*>(object), name.c_str());
        break;
    }
    default:
        // No length travels with a command: what follows may be out of step, but reading goes on.
        ReportUnhandledCommand(id);
        break;
    }
    // Catches a failed read in the cases that do not test for one themselves.
    if (s.Failed())
        return StopReading(s, id);
    // The end of the command's bytes: what ReadInPlace returned, such as a draw's ranges, must not
    // be used after this. Cases that return early with a quit or an end of list make this call
    // themselves.
    s.Release();
    return kCommandDone;
}
