// The save body's codec as a managed stream: one gzip member over a memory stream, through the
// native codec stream (DeflateCodecStream). Compress mode passes compressed bytes on as it is
// written and completes the member at disposal (an instance that never received a byte writes
// nothing at all; flushing adds nothing). Decompress mode reads the underlying stream in 8 KiB
// pieces as the caller reads; malformed input, and input that stops before the gzip trailer,
// raise CompressedDataError (managed), so a short text never passes as a whole one.
#pragma once

#include "Game/Persistence/Gzip.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixIO.h"

namespace Game
{
// Malformed compressed input (managed name CompressedDataError).
struct CompressedDataException : System::SystemException
{
    VANTIX_OBJECT(CompressedDataException);
};

struct GzipCodecStream;
struct GzipAsyncResult;
using GzipAsyncCallback = System::Delegate<void(Vantix::Ref<GzipAsyncResult>)>;

// A manual-reset event on its own monitor: once set, every wait returns at once.
struct GzipAsyncWaitEvent : System::Object
{
    VANTIX_OBJECT(GzipAsyncWaitEvent);
    VANTIX_FIELD(bool, m_Signaled, Vantix::kFieldPrivate) = false;

    explicit GzipAsyncWaitEvent(bool signaled = false) : m_Signaled(signaled) {}
    void Set();
    // timeoutMs < 0: forever; false on timeout.
    bool WaitOne(int32_t timeoutMs = -1);
};

// One asynchronous read or write of a GzipCodecStream: completes once, then its callback runs
// once (on the thread that completed it). Its fields change only under its own monitor.
struct GzipAsyncResult : System::Object
{
    VANTIX_OBJECT(GzipAsyncResult);
    VANTIX_FIELD(Vantix::Ref<GzipCodecStream>, m_Owner, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_IsWrite, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(Vantix::ArrayRef<uint8_t>, m_Buffer, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_Offset, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_Count, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(Vantix::Ref<System::Object>, m_AsyncState, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vantix::DelegateRef<void(Vantix::Ref<GzipAsyncResult>)>, m_Callback, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_JobState, Vantix::kFieldPrivate) = 0; // JobState
    VANTIX_FIELD(bool, m_IsCompleted, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_CompletedSynchronously, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_CallbackInvoked, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_EndCalled, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(int32_t, m_BytesRead, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(Vantix::Ref<System::Exception>, m_Error, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vantix::Ref<GzipAsyncWaitEvent>, m_WaitEvent, Vantix::kFieldPrivate); // made on first wait
    // The queued job's fence: a waiter helps the job system run it rather than sleeping.
    VANTIX_FIELD(intptr_t, m_FenceGroup, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(uint32_t, m_FenceVersion, Vantix::kFieldPrivate) = 0;

    enum JobState : int32_t
    {
        kQueued = 0,
        kRunning = 1,
        kFinished = 2,
        kCancelled = 3,
    };

    bool IsCompleted();
    bool CompletedSynchronously();
    Vantix::Ref<System::Object> AsyncState() const { return m_AsyncState; }
    // The event a caller may wait on; set once the operation has completed.
    Vantix::Ref<GzipAsyncWaitEvent> AsyncWaitHandle();

    // Engine side.
    void Complete(int32_t bytesRead, Vantix::Ref<System::Exception> error, bool synchronously);
    // Runs the work on the calling thread (a worker, or the caller without a job system), unless
    // it was cancelled.
    void RunQueued(bool synchronously);
    // Returns once the operation has completed (its callback may still be running).
    void Wait();
    // Disposal: a queued operation is cancelled (it ends with ObjectDisposedException through
    // End and never touches the stream); a running one is waited for.
    void CancelOrWait();
};

struct GzipCodecStream : System::Object
{
    VANTIX_OBJECT(GzipCodecStream);
    VANTIX_FIELD(Vantix::Ref<System::IO::MemoryStream>, m_Stream, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_Mode, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(bool, m_LeaveOpen, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_Disposed, Vantix::kFieldPrivate) = false;
    // The native DeflateCodecStream (owned): freed at disposal, or by the finalizer when the
    // stream is dropped undisposed.
    VANTIX_FIELD(intptr_t, m_Inner, Vantix::kFieldPrivate) = 0;
    // The last asynchronous operation begun (its queued job holds it, and so this stream, alive).
    VANTIX_FIELD(Vantix::Ref<GzipAsyncResult>, m_LastAsync, Vantix::kFieldPrivate);

    // ArgumentNullException for a null stream, ArgumentException for another mode or a stream
    // that cannot serve it.
    GzipCodecStream(Vantix::Ref<System::IO::MemoryStream> stream, CodecMode mode, bool leaveOpen = false);

    int32_t Read(Vantix::ArrayRef<uint8_t> buffer, int32_t offset, int32_t count);
    void Write(Vantix::ArrayRef<uint8_t> buffer, int32_t offset, int32_t count);
    void Flush();
    // One asynchronous operation at a time, on the engine's job system (inline without one):
    // beginning another while one is pending raises InvalidOperationException, as do the
    // synchronous calls meanwhile. Begin-read completes at once when the decoder already holds
    // bytes (or the data has ended); otherwise a job reads the underlying stream and feeds the
    // decoder. Data errors (CompressedDataError, the underlying stream's) come out of End.
    Vantix::Ref<GzipAsyncResult> BeginRead(Vantix::ArrayRef<uint8_t> buffer, int32_t offset, int32_t count,
                                           Vantix::Ref<GzipAsyncCallback> callback, Vantix::Ref<System::Object> state);
    // Waits for the operation; gives its byte count or raises its error. Once per operation.
    int32_t EndRead(Vantix::Ref<GzipAsyncResult> result);
    Vantix::Ref<GzipAsyncResult> BeginWrite(Vantix::ArrayRef<uint8_t> buffer, int32_t offset, int32_t count,
                                            Vantix::Ref<GzipAsyncCallback> callback, Vantix::Ref<System::Object> state);
    void EndWrite(Vantix::Ref<GzipAsyncResult> result);
    bool CanRead() const;
    bool CanWrite() const;
    bool CanSeek() const { return false; }
    int64_t Length() const;   // NotSupportedException
    int64_t Position() const; // NotSupportedException
    // Not seekable: each raises NotSupportedException.
    void SetPosition(int64_t value);
    int64_t Seek(int64_t offset, System::IO::SeekOrigin origin);
    void SetLength(int64_t value);
    Vantix::Ref<System::IO::MemoryStream> BaseStream() const { return m_Disposed ? nullptr : m_Stream; }
    // Completes the member (compress mode) and closes the underlying stream unless left open.
    // A second call does nothing.
    void Dispose();
    void Finalize();

private:
    void CheckArguments(const Vantix::ArrayRef<uint8_t>& buffer, int32_t offset, int32_t count) const;
    void CheckOpen() const;
    void CheckNoAsyncPending() const;
    Vantix::Ref<GzipAsyncResult> BeginAsync(bool write, Vantix::ArrayRef<uint8_t> buffer, int32_t offset, int32_t count,
                                            Vantix::Ref<GzipAsyncCallback> callback, Vantix::Ref<System::Object> state);
    int32_t EndAsync(bool write, Vantix::Ref<GzipAsyncResult> result);

    friend struct GzipAsyncResult;
};
} // namespace Game
