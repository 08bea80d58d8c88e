// The save body's codec as a managed stream: one gzip member over a memory stream, through the
// native codec stream (DeflateCodecStream). Compress mode passes compressed bytes on as it is
// written and completes the member at disposal (an instance that never received a byte writes
// nothing at all; flushing adds nothing). Decompress mode reads the underlying stream in 8 KiB
// pieces as the caller reads; malformed input, and input that stops before the gzip trailer,
// raise CompressedDataError (managed), so a short text never passes as a whole one.
#pragma once

#include "Game/Persistence/Gzip.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixIO.h"

namespace Game
{
// Malformed compressed input (managed name CompressedDataError).
struct CompressedDataException : System::SystemException
{
    VANTIX_OBJECT(CompressedDataException);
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

    // ArgumentNullException for a null stream, ArgumentException for another mode or a stream
    // that cannot serve it.
    GzipCodecStream(Vantix::Ref<System::IO::MemoryStream> stream, CodecMode mode, bool leaveOpen = false);

    int32_t Read(Vantix::ArrayRef<uint8_t> buffer, int32_t offset, int32_t count);
    void Write(Vantix::ArrayRef<uint8_t> buffer, int32_t offset, int32_t count);
    void Flush();
    bool CanRead() const;
    bool CanWrite() const;
    bool CanSeek() const { return false; }
    int64_t Length() const;   // NotSupportedException
    int64_t Position() const; // NotSupportedException
    Vantix::Ref<System::IO::MemoryStream> BaseStream() const { return m_Disposed ? nullptr : m_Stream; }
    // Completes the member (compress mode) and closes the underlying stream unless left open.
    // A second call does nothing.
    void Dispose();
    void Finalize();

private:
    void CheckArguments(const Vantix::ArrayRef<uint8_t>& buffer, int32_t offset, int32_t count) const;
    void CheckOpen() const;
};
} // namespace Game
