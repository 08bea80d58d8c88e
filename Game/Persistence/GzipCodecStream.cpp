#include "Game/Persistence/GzipCodecStream.h"

#include "Game/Persistence/Gzip.h"

namespace Game
{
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
    m_Plain = Vantix::New<System::IO::MemoryStream>();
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
    if (!m_Decoded)
    {
        const int32_t available = m_Stream->Remaining();
        std::vector<uint8_t> packed(static_cast<size_t>(available));
        if (available > 0)
            m_Stream->ReadRaw(packed.data(), available);
        std::vector<uint8_t> plain;
        try
        {
            plain = Gzip::Decompress(packed.data(), packed.size());
        }
        catch (const CompressedDataError& e)
        {
            Vantix::Throw<CompressedDataException>(e.what());
        }
        if (plain.size() > 0x7FFFFFFFu)
            Vantix::Throw<CompressedDataException>("decompressed data larger than a stream can hold");
        m_Plain->WriteRaw(plain.data(), static_cast<int32_t>(plain.size()));
        m_Plain->SetPosition(0);
        m_Decoded = true;
    }
    return count == 0 ? 0 : m_Plain->Read(buffer, offset, count);
}

void GzipCodecStream::Write(Vantix::ArrayRef<uint8_t> buffer, int32_t offset, int32_t count)
{
    if (m_Mode != static_cast<int32_t>(CodecMode::Compress))
        Vantix::Throw<System::InvalidOperationException>("Writing to the compression stream is not supported.");
    CheckArguments(buffer, offset, count);
    CheckOpen();
    if (count > 0)
        m_Plain->Write(buffer, offset, count);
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
    if (m_Mode == static_cast<int32_t>(CodecMode::Compress) && m_Plain->Length() > 0)
    {
        Vantix::ArrayRef<uint8_t> plain = m_Plain->ToArray();
        const std::vector<uint8_t> packed = Gzip::Compress(plain->Data(), static_cast<size_t>(plain->Length()));
        // The underlying stream's own errors pass through; it is still closed below.
        try
        {
            m_Stream->WriteRaw(packed.data(), static_cast<int32_t>(packed.size()));
        }
        catch (...)
        {
            if (!m_LeaveOpen)
                m_Stream->Dispose();
            m_Plain = nullptr;
            throw;
        }
    }
    if (!m_LeaveOpen)
        m_Stream->Dispose();
    m_Plain = nullptr;
}
} // namespace Game

VANTIX_DEFINE(Game::CompressedDataException, System::SystemException, "Assembly-CSharp.dll", "Game", "CompressedDataError",
              Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GzipCodecStream, System::Object, "Assembly-CSharp.dll", "Game", "GzipCodecStream", Vantix::kTypePublic) {}
