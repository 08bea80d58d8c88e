/*
 * Presents a native deflate codec as a managed stream over a memory stream, with synchronous calls
 * and Begin/End pairs. A synchronous call checks arguments and state, wraps the memory stream in a
 * stack adapter and calls the codec behind m_Inner directly. BeginAsync instead claims the codec,
 * fills a result object and completes it from bytes already decoded, runs it inline, or queues it
 * as a job. RunQueued does the work and Complete publishes the outcome, which the matching End
 * waits for and returns or raises. Dispose settles the last operation before it finishes and
 * deletes the codec.
 */
#include "Game/Persistence/GzipCodecStream.h"

#include "Game/Persistence/DeflateCodecStream.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixAppDomain.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Jobs/JobTypes.h"

#include <exception>
#include <memory>

namespace Game
{
namespace
{
// The managed memory stream as the native codec's underlying stream; lives on the caller's
// stack (scanned by the collector) for one call.
// gc-visible: a local of the call that uses it
class ManagedMemoryStreamIO final : public ByteStreamIO
{
public:
    explicit ManagedMemoryStreamIO(Vantix::Ref<System::IO::MemoryStream> stream) : m_Stream(stream) {}
    int32_t Read(uint8_t* buffer, int32_t count) override { return m_Stream->ReadRaw(buffer, count); }
    void Write(const uint8_t* bytes, int32_t count) override { m_Stream->WriteRaw(bytes, count); }

private:
    Vantix::Ref<System::IO::MemoryStream> m_Stream;
};

// The handle is the codec's address, set by the constructor and put back to 0 by Dispose and
// Finalize. Members that go through the pointer have to rule out disposal first, since nothing is
// checked here.
DeflateCodecStream* Inner(intptr_t handle)
{
    return reinterpret_cast<DeflateCodecStream*>(handle);
}

const char* const kClosedMessage = "Can not access a closed Stream.";

// Runs one piece of codec work and hands back what it raised as a managed exception (null when
// nothing): malformed data as CompressedDataError, a failing file as IOException.
template<typename Work>
Vantix::Ref<System::Exception> Capture(Work work)
{
    // Handlers are tried in order, so the two specific ones stand before std::exception, which
    // would otherwise take a type derived from it and turn malformed data into an IOException.
    try
    {
        work();
    }
    catch (const Vantix::ManagedException& e)
    {
        return Vantix::Ref<System::Exception>(e.Object());
    }
    catch (const CompressedDataError& e)
    {
        return Vantix::Ref<System::Exception>(Vantix::NewException(Vantix::ClassOf<CompressedDataException>(), e.what()));
    }
    catch (const std::exception& e)
    {
        return Vantix::Ref<System::Exception>(Vantix::NewException(Vantix::ClassOf<System::IO::IOException>(), e.what()));
    }
    return nullptr;
}

// The job of one queued operation; the root keeps the result (and through it the stream, the
// buffer and the callback) alive until the job has run.
struct AsyncJob
{
    Vantix::Root<GzipAsyncResult> result;
};

// Takes ownership of the AsyncJob made in BeginAsync. The inner block, and with it the local
// references, ends before the thread is detached again.
void RunAsyncJob(void* data)
{
    // A worker made before the managed runtime started is not known to the collector yet.
    Vantix::RtThread* attached = Vantix::CurrentThread() == nullptr ? Vantix::AttachCurrentThread() : nullptr;
    {
        std::unique_ptr<AsyncJob> job(static_cast<AsyncJob*>(data));
        // The local reference takes over from the root before the job is freed; the other way
        // round, this function would hold nothing that keeps the result alive while it runs.
        Vantix::Ref<GzipAsyncResult> result = job->result.Get();
        job.reset();
        try
        {
            result->RunQueued(false);
        }
        catch (const Vantix::ManagedException& e)
        {
            // The caller's callback raised on a worker: nobody is there to catch it.
            if (!Vantix::RaiseUnhandledException(reinterpret_cast<RtObject*>(e.Object()), false))
                ZavelEngine::Debug::LogException(Vantix::Ref<System::Exception>(e.Object()));
        }
    }
    if (attached != nullptr)
        Vantix::DetachThread(attached);
}
} // namespace

// ---- asynchronous results ---------------------------------------------------------------------

void GzipAsyncWaitEvent::Set()
{
    // The flag changes and the pulse goes out under one hold of the monitor, so a waiter can't
    // test the flag, miss the pulse and then sleep.
    Vantix::MonitorLock held(reinterpret_cast<RtObject*>(this));
    m_Signaled = true;
    Vantix::MonitorPulseAll(reinterpret_cast<RtObject*>(this));
}

bool GzipAsyncWaitEvent::WaitOne(int32_t timeoutMs)
{
    Vantix::MonitorLock held(reinterpret_cast<RtObject*>(this));
    // The flag is tested again after a wake, as a wake alone proves nothing. After a timeout the
    // flag itself is returned, so a Set that came in before the monitor was taken back still
    // counts as success; a negative timeout goes round again.
    while (!m_Signaled)
        if (!Vantix::MonitorWait(reinterpret_cast<RtObject*>(this), timeoutMs) && timeoutMs >= 0)
            return m_Signaled;
    return true;
}

bool GzipAsyncResult::IsCompleted()
{
    Vantix::MonitorLock held(reinterpret_cast<RtObject*>(this));
    return m_IsCompleted;
}

bool GzipAsyncResult::CompletedSynchronously()
{
    Vantix::MonitorLock held(reinterpret_cast<RtObject*>(this));
    return m_CompletedSynchronously;
}

Vantix::Ref<GzipAsyncWaitEvent> GzipAsyncResult::AsyncWaitHandle()
{
    // Works under the same monitor as Complete. If completion came first, the new event starts out
    // signaled; if the event came first, Complete finds and sets it. Either way no waiter sleeps
    // through the completion.
    Vantix::MonitorLock held(reinterpret_cast<RtObject*>(this));
    if (m_WaitEvent.Get() == nullptr)
        m_WaitEvent = Vantix::New<GzipAsyncWaitEvent>(m_IsCompleted);
    return m_WaitEvent;
}

// Publishes the outcome once: a second call finds m_IsCompleted set and returns without touching
// the stored values or the callback.
void GzipAsyncResult::Complete(int32_t bytesRead, Vantix::Ref<System::Exception> error, bool synchronously)
{
    Vantix::Ref<GzipAsyncCallback> callback;
    {
        Vantix::MonitorLock held(reinterpret_cast<RtObject*>(this));
        if (m_IsCompleted)
            return;
        m_BytesRead = bytesRead;
        m_Error = error;
        m_CompletedSynchronously = synchronously;
        m_IsCompleted = true;
        if (m_JobState != kCancelled)
            m_JobState = kFinished;
        // Set takes the event's monitor while the result's is held; code that needs both has to
        // keep that order.
        if (m_WaitEvent.Get() != nullptr)
            m_WaitEvent->Set();
        if (!m_CallbackInvoked && m_Callback.Get() != nullptr)
        {
            m_CallbackInvoked = true;
            callback = m_Callback;
        }
    }
    // Outside the lock: the callback usually calls End, and may begin the next operation.
    if (callback.Get() != nullptr)
        callback->Invoke(Vantix::Ref<GzipAsyncResult>(this));
}

// Decides between cancelled and running under the monitor, which is where CancelOrWait decides
// too: either that method finds the job queued and cancels it, or it finds it running and waits.
void GzipAsyncResult::RunQueued(bool synchronously)
{
    bool cancelled;
    {
        Vantix::MonitorLock held(reinterpret_cast<RtObject*>(this));
        cancelled = m_JobState == kCancelled;
        if (!cancelled)
            m_JobState = kRunning;
    }
    if (cancelled)
    {
        // The stream was disposed before the job ran: its codec is gone.
        Complete(0, Vantix::Ref<System::Exception>(Vantix::NewException(Vantix::ClassOf<System::ObjectDisposedException>(), kClosedMessage)),
                 false);
        return;
    }
    // From kRunning on, Dispose waits for this operation, so the codec and the stream stay in
    // place until Complete below.
    DeflateCodecStream* inner = Inner(m_Owner->m_Inner);
    ManagedMemoryStreamIO stream(m_Owner->m_Stream);
    int32_t bytesRead = 0;
    // Errors are kept in the result and not thrown on the worker; End raises them on its caller's
    // thread. After an error, or for a write, bytesRead is still 0.
    Vantix::Ref<System::Exception> error = Capture([&] {
        if (m_IsWrite)
            inner->Write(stream, m_Buffer->Data() + m_Offset, m_Count);
        else
            bytesRead = inner->Read(stream, m_Buffer->Data() + m_Offset, m_Count);
    });
    // This is also the last use of the codec here: once Complete has published the result, a
    // waiting Dispose goes on to delete it.
    inner->EndAsync(); // the codec is free again before anyone hears of the completion
    Complete(bytesRead, error, synchronously);
}

void GzipAsyncResult::CancelOrWait()
{
    {
        Vantix::MonitorLock held(reinterpret_cast<RtObject*>(this));
        if (m_IsCompleted)
            return;
        if (m_JobState == kQueued)
        {
            // The job stays in the queue. When it comes to run, it sees this mark and completes
            // with an ObjectDisposedException without using the codec, so there is no need to wait
            // for it.
            m_JobState = kCancelled;
            return;
        }
    }
    // Called with the monitor released, because the running job needs it in Complete; waiting
    // while holding it would block both sides.
    Wait();
}

// Waits in two steps: first for the job's fence, then for the event that Complete sets. The event
// covers operations without a fence, such as one running inline on another thread.
void GzipAsyncResult::Wait()
{
    if (IsCompleted())
        return; // also inside its own callback, where the job is still running
    JobFence fence;
    {
        // BeginAsync holds this monitor while it schedules the job and stores the fence, so group
        // and version are read as a pair.
        Vantix::MonitorLock held(reinterpret_cast<RtObject*>(this));
        fence.group = reinterpret_cast<JobGroup*>(m_FenceGroup);
        fence.version = m_FenceVersion;
    }
    if (!fence.IsEmpty() && JobScheduler::Get() != nullptr)
        CompleteJobFence(fence);
    AsyncWaitHandle()->WaitOne();
}

GzipCodecStream::GzipCodecStream(Vantix::Ref<System::IO::MemoryStream> stream, CodecMode mode, bool leaveOpen)
{
    if (stream.Get() == nullptr)
        Vantix::ThrowArgumentNull("stream");
    if (mode != CodecMode::Compress && mode != CodecMode::Decompress)
        Vantix::Throw<System::ArgumentException>("Enum value was out of legal range.");
    if (mode == CodecMode::Compress ? !stream->CanWrite() : !stream->CanRead())
        Vantix::Throw<System::ArgumentException>(mode == CodecMode::Compress ? "Stream does not support writing."
                                                                             : "Stream does not support reading.");
    m_Stream = stream;
    m_Mode = static_cast<int32_t>(mode);
    m_LeaveOpen = leaveOpen;
    // Allocated after the checks, so an argument that raises leaves no codec behind. From here
    // this object owns it.
    m_Inner = reinterpret_cast<intptr_t>(new DeflateCodecStream(mode, true));
}

void GzipCodecStream::CheckArguments(const Vantix::ArrayRef<uint8_t>& buffer, int32_t offset, int32_t count) const
{
    if (buffer.Get() == nullptr)
        Vantix::ThrowArgumentNull("buffer");
    if (offset < 0)
        Vantix::ThrowArgumentOutOfRange("offset");
    if (count < 0)
        Vantix::ThrowArgumentOutOfRange("count");
    // Subtracting avoids the overflow of offset + count. With 8 bytes, offset 5 and a count of
    // 2147483647, 8 - 5 = 3 is less than the count and raises; with offset 9 and count 0, 8 - 9 =
    // -1 raises too. Offset 8 with count 0 is accepted.
    if (buffer->Length() - offset < count)
        Vantix::Throw<System::ArgumentException>("Offset and length were out of bounds for the array.");
}

void GzipCodecStream::CheckOpen() const
{
    if (m_Disposed)
        Vantix::Throw<System::ObjectDisposedException>("Can not access a closed Stream.");
}

int32_t GzipCodecStream::Read(Vantix::ArrayRef<uint8_t> buffer, int32_t offset, int32_t count)
{
    if (m_Mode != static_cast<int32_t>(CodecMode::Decompress))
        Vantix::Throw<System::InvalidOperationException>("Reading from the compression stream is not supported.");
    // The order of the last two checks matters: after disposal m_Inner is 0, and
    // CheckNoAsyncPending goes through it, so CheckOpen has to come first.
    CheckArguments(buffer, offset, count);
    CheckOpen();
    CheckNoAsyncPending();
    ManagedMemoryStreamIO source(m_Stream);
    try
    {
        // The codec reports malformed data with a native exception; it is turned into the managed
        // one here, while other errors pass through unchanged.
        return Inner(m_Inner)->Read(source, buffer->Data() + offset, count);
    }
    catch (const CompressedDataError& e)
    {
        Vantix::Throw<CompressedDataException>(e.what());
    }
}

void GzipCodecStream::Write(Vantix::ArrayRef<uint8_t> buffer, int32_t offset, int32_t count)
{
    if (m_Mode != static_cast<int32_t>(CodecMode::Compress))
        Vantix::Throw<System::InvalidOperationException>("Writing to the compression stream is not supported.");
    CheckArguments(buffer, offset, count);
    CheckOpen();
    CheckNoAsyncPending();
    ManagedMemoryStreamIO sink(m_Stream);
    Inner(m_Inner)->Write(sink, buffer->Data() + offset, count);
}

void GzipCodecStream::CheckNoAsyncPending() const
{
    // The codec belongs to the pending operation's job until it ends.
    if (Inner(m_Inner)->AsyncPending())
        Vantix::Throw<System::InvalidOperationException>("Only one asynchronous reader or writer is allowed at one time.");
}

Vantix::Ref<GzipAsyncResult> GzipCodecStream::BeginAsync(bool write, Vantix::ArrayRef<uint8_t> buffer, int32_t offset, int32_t count,
                                                         Vantix::Ref<GzipAsyncCallback> callback, Vantix::Ref<System::Object> state)
{
    if (m_Disposed)
        Vantix::Throw<System::InvalidOperationException>(kClosedMessage);
    if (write ? m_Mode != static_cast<int32_t>(CodecMode::Compress) : m_Mode != static_cast<int32_t>(CodecMode::Decompress))
        Vantix::Throw<System::InvalidOperationException>(write ? "Writing to the compression stream is not supported."
                                                               : "Reading from the compression stream is not supported.");
    CheckArguments(buffer, offset, count);
    DeflateCodecStream* inner = Inner(m_Inner);
    // Claims the codec for this operation. The claim is given back by the catch block, the
    // immediate completion or RunQueued; a cancelled job doesn't, since its codec is gone.
    if (!inner->TryBeginAsync())
        Vantix::Throw<System::InvalidOperationException>("Only one asynchronous reader or writer is allowed at one time.");

    Vantix::Ref<GzipAsyncResult> result;
    try
    {
        result = Vantix::New<GzipAsyncResult>();
        result->m_Owner = Vantix::Ref<GzipCodecStream>(this);
        result->m_IsWrite = write;
        result->m_Buffer = buffer;
        result->m_Offset = offset;
        result->m_Count = count;
        result->m_Callback = callback;
        result->m_AsyncState = state;
        m_LastAsync = result;
    }
    catch (...)
    {
        inner->EndAsync();
        throw;
    }

    if (!write)
    {
        // Bytes the decoder already holds (or the end of the data) complete the read at once.
        int32_t produced = 0;
        bool finished = false;
        Vantix::Ref<System::Exception> error = Capture([&] { produced = inner->ReadBuffered(buffer->Data() + offset, count, finished); });
        // An error counts as completion too and surfaces in EndRead. When none of these holds, the
        // codec stays claimed and the read goes on to RunQueued.
        if (error.Get() != nullptr || produced > 0 || finished || count == 0)
        {
            // Given up before Complete, whose callback runs on this thread and may begin the next
            // read.
            inner->EndAsync();
            result->Complete(produced, error, true);
            return result;
        }
    }
    if (JobScheduler::Get() == nullptr)
    {
        result->RunQueued(true);
        return result;
    }
    // The fence is recorded under the result's lock before the job can complete it.
    Vantix::MonitorLock held(result);
    JobFence fence;
    // RunAsyncJob frees the AsyncJob. A worker that starts at once stops at the result's monitor
    // in RunQueued until this method returns, and by then both fence fields are set.
    ScheduleJob(fence, &RunAsyncJob, new AsyncJob{Vantix::Root<GzipAsyncResult>(result)});
    result->m_FenceGroup = reinterpret_cast<intptr_t>(fence.group);
    result->m_FenceVersion = fence.version;
    return result;
}

int32_t GzipCodecStream::EndAsync(bool write, Vantix::Ref<GzipAsyncResult> result)
{
    if (m_Disposed)
        Vantix::Throw<System::InvalidOperationException>(kClosedMessage);
    if (result.Get() == nullptr)
        Vantix::ThrowArgumentNull("asyncResult");
    // Owner and direction are set before Begin hands out the result and don't change later, so
    // they are read without the monitor. A write's result passed to EndRead is refused here.
    if (result->m_Owner.Get() != this || result->m_IsWrite != write)
        Vantix::Throw<System::ArgumentException>("The IAsyncResult object was not returned from the corresponding asynchronous method on this class.");
    {
        Vantix::MonitorLock held(result);
        // Test and set happen in one hold of the monitor, so of two threads ending the same
        // operation one gets the error. The flag is set before the wait, so an End that raises the
        // operation's error uses it up as well.
        if (result->m_EndCalled)
            Vantix::Throw<System::InvalidOperationException>(write ? "EndWrite can only be called once for each asynchronous operation."
                                                                   : "EndRead can only be called once for each asynchronous operation.");
        result->m_EndCalled = true;
    }
    result->Wait();
    Vantix::MonitorLock held(result);
    if (result->m_Error.Get() != nullptr)
        Vantix::Raise(result->m_Error.Get());
    return result->m_BytesRead;
}

Vantix::Ref<GzipAsyncResult> GzipCodecStream::BeginRead(Vantix::ArrayRef<uint8_t> buffer, int32_t offset, int32_t count,
                                                        Vantix::Ref<GzipAsyncCallback> callback, Vantix::Ref<System::Object> state)
{
    return BeginAsync(false, buffer, offset, count, callback, state);
}

int32_t GzipCodecStream::EndRead(Vantix::Ref<GzipAsyncResult> result)
{
    return EndAsync(false, result);
}

Vantix::Ref<GzipAsyncResult> GzipCodecStream::BeginWrite(Vantix::ArrayRef<uint8_t> buffer, int32_t offset, int32_t count,
                                                         Vantix::Ref<GzipAsyncCallback> callback, Vantix::Ref<System::Object> state)
{
    return BeginAsync(true, buffer, offset, count, callback, state);
}

void GzipCodecStream::EndWrite(Vantix::Ref<GzipAsyncResult> result)
{
    EndAsync(true, result);
}

void GzipCodecStream::Flush()
{
    CheckOpen();
}

bool GzipCodecStream::CanRead() const
{
    return !m_Disposed && m_Mode == static_cast<int32_t>(CodecMode::Decompress) && m_Stream->CanRead();
}

bool GzipCodecStream::CanWrite() const
{
    return !m_Disposed && m_Mode == static_cast<int32_t>(CodecMode::Compress) && m_Stream->CanWrite();
}

int64_t GzipCodecStream::Length() const
{
    Vantix::Throw<System::NotSupportedException>("This operation is not supported.");
}

int64_t GzipCodecStream::Position() const
{
    Vantix::Throw<System::NotSupportedException>("This operation is not supported.");
}

void GzipCodecStream::SetPosition(int64_t)
{
    Vantix::Throw<System::NotSupportedException>("This operation is not supported.");
}

int64_t GzipCodecStream::Seek(int64_t, System::IO::SeekOrigin)
{
    Vantix::Throw<System::NotSupportedException>("This operation is not supported.");
}

void GzipCodecStream::SetLength(int64_t)
{
    Vantix::Throw<System::NotSupportedException>("This operation is not supported.");
}

void GzipCodecStream::Dispose()
{
    if (m_Disposed)
        return;
    // Set before the wait below, so new operations are refused while the last one is being
    // settled.
    m_Disposed = true;
    // The codec goes below: a pending operation is cancelled, or waited for when it is running.
    if (m_LastAsync.Get() != nullptr)
        m_LastAsync->CancelOrWait();
    // Each step runs even when an earlier one raised; the last error is raised at the end.
    std::exception_ptr error;
    try
    {
        ManagedMemoryStreamIO sink(m_Stream);
        Inner(m_Inner)->Finish(sink);
    }
    catch (...)
    {
        error = std::current_exception();
    }
    try
    {
        if (!m_LeaveOpen)
            m_Stream->Dispose();
    }
    catch (...)
    {
        error = std::current_exception();
    }
    // Freed whatever the two steps raised; with the handle at 0, a later Finalize deletes a null
    // pointer, which does nothing.
    delete Inner(m_Inner);
    m_Inner = 0;
    if (error)
        std::rethrow_exception(error);
}

// Frees the native memory and no more: Finish is not called, so the gzip member of an undisposed
// compressing stream stays incomplete, and the memory stream is left alone.
void GzipCodecStream::Finalize()
{
    delete Inner(m_Inner);
    m_Inner = 0;
}
} // namespace Game

VANTIX_DEFINE(Game::CompressedDataException, System::SystemException, "Assembly-CSharp.dll", "Game", "CompressedDataError",
              Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GzipAsyncWaitEvent, System::Object, "Assembly-CSharp.dll", "Game", "GzipAsyncWaitEvent", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GzipAsyncResult, System::Object, "Assembly-CSharp.dll", "Game", "GzipAsyncResult", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GzipCodecStream, System::Object, "Assembly-CSharp.dll", "Game", "GzipCodecStream", Vantix::kTypePublic) {}
