#include "Game/Persistence/GzipCodecStream.h"

#include "Game/Persistence/DeflateCodecStream.h"

#include <exception>

namespace Game
{
namespace
{
// The managed memory stream as the native codec's underlying stream; lives on the caller's
// stack (scanned by the collector) for one call.
class ManagedMemoryStreamIO final : public ByteStreamIO
{
public:
    explicit ManagedMemoryStreamIO(Vantix::Ref<System::IO::MemoryStream> stream) : m_Stream(stream) {}
    int32_t Read(uint8_t* buffer, int32_t count) override { return m_Stream->ReadRaw(buffer, count); }
    void Write(const uint8_t* bytes, int32_t count) override { m_Stream->WriteRaw(bytes, count); }

private:
    Vantix::Ref<System::IO::MemoryStream> m_Stream;
};

DeflateCodecStream* Inner(intptr_t handle)
{
    return reinterpret_cast<DeflateCodecStream*>(handle);
}
} // namespace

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
    CheckArguments(buffer, offset, count);
    CheckOpen();
    ManagedMemoryStreamIO source(m_Stream);
    try
    {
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
    ManagedMemoryStreamIO sink(m_Stream);
    Inner(m_Inner)->Write(sink, buffer->Data() + offset, count);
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

void GzipCodecStream::Dispose()
{
    if (m_Disposed)
        return;
    m_Disposed = true;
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
    delete Inner(m_Inner);
    m_Inner = 0;
    if (error)
        std::rethrow_exception(error);
}

void GzipCodecStream::Finalize()
{
    delete Inner(m_Inner);
    m_Inner = 0;
}
} // namespace Game

VANTIX_DEFINE(Game::CompressedDataException, System::SystemException, "Assembly-CSharp.dll", "Game", "CompressedDataError",
              Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GzipCodecStream, System::Object, "Assembly-CSharp.dll", "Game", "GzipCodecStream", Vantix::kTypePublic) {}
