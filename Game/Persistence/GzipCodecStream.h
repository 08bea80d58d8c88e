// The save body's codec as a stream: one gzip member over a memory stream. Compress mode keeps
// what is written and, at disposal, writes the header, the deflate blocks and the trailer (an
// instance that never received a byte writes nothing at all); flushing adds nothing. Decompress
// mode decodes the whole member on the first read and then hands it out; malformed or cut input
// raises CompressedDataError (managed) there, so a short text never passes as a whole one.
#pragma once

#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixIO.h"

namespace Game
{
enum class CodecMode : int32_t
{
    Decompress = 0,
    Compress = 1,
};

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
    // Compress: the bytes written so far. Decompress: the decoded member once read.
    VANTIX_FIELD(Vantix::Ref<System::IO::MemoryStream>, m_Plain, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_Decoded, Vantix::kFieldPrivate) = false;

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

private:
    void CheckArguments(const Vantix::ArrayRef<uint8_t>& buffer, int32_t offset, int32_t count) const;
    void CheckOpen() const;
};
} // namespace Game
