#include "Game/Persistence/DeflateCodecStream.h"

#include "Game/Persistence/Deflate.h"
#include "Game/Persistence/Inflate.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Game
{
namespace
{
constexpr size_t kChunk = size_t(1) << 30; // whole-buffer calls pass larger inputs in pieces
}

int32_t MemoryByteStream::Read(uint8_t* buffer, int32_t count)
{
    const size_t n = std::min(static_cast<size_t>(count), m_Size - m_Position);
    if (n > 0)
        std::memcpy(buffer, m_Data + m_Position, n);
    m_Position += n;
    return static_cast<int32_t>(n);
}

void MemoryByteStream::Write(const uint8_t* bytes, int32_t count)
{
    m_Sink->insert(m_Sink->end(), bytes, bytes + count);
}

int32_t FileByteStream::Read(uint8_t* buffer, int32_t count)
{
    const size_t n = std::fread(buffer, 1, static_cast<size_t>(count), m_File);
    if (n == 0 && std::ferror(m_File))
        throw std::runtime_error(std::string("reading the compressed file failed: ") + std::strerror(errno));
    return static_cast<int32_t>(n);
}

void FileByteStream::Write(const uint8_t* bytes, int32_t count)
{
    if (std::fwrite(bytes, 1, static_cast<size_t>(count), m_File) != static_cast<size_t>(count))
        throw std::runtime_error(std::string("writing the compressed file failed: ") + std::strerror(errno));
}

DeflateCodecStream::DeflateCodecStream(CodecMode mode, bool gzip) : m_Mode(mode), m_Buffer(new uint8_t[kBufferSize])
{
    if (mode == CodecMode::Decompress)
    {
        m_Decoder = std::make_unique<InflateDecoder>();
        if (gzip)
            m_Decoder->SetGzipFraming();
    }
    else
    {
        m_Encoder = std::make_unique<DeflateEncoder>();
        if (gzip)
            m_FormatWriter = std::make_unique<GzipHeaderWriter>(3);
    }
}

DeflateCodecStream::~DeflateCodecStream() = default;

int32_t DeflateCodecStream::Read(ByteStreamIO& source, uint8_t* buffer, int32_t count)
{
    int32_t remaining = count;
    while (remaining > 0)
    {
        const int32_t n = m_Decoder->Inflate(buffer, remaining);
        buffer += n;
        remaining -= n;
        if (remaining == 0 || m_Decoder->Finished())
            break;
        // The decoder stops short only for lack of input.
        if (!m_Decoder->NeedsInput())
            throw CompressedDataError("invalid compressed data");
        const int32_t got = source.Read(m_Buffer.get(), kBufferSize);
        if (got == 0)
        {
            // An empty stream is empty data; one that stops before its end is cut.
            if (m_InputSeen)
                throw CompressedDataError("compressed data ends early");
            break;
        }
        m_InputSeen = true;
        m_Decoder->SetInput(m_Buffer.get(), 0, got);
    }
    return count - remaining;
}

int32_t DeflateCodecStream::ReadBuffered(uint8_t* buffer, int32_t count, bool& finished)
{
    const int32_t n = count > 0 ? m_Decoder->Inflate(buffer, count) : 0;
    finished = m_Decoder->Finished();
    return n;
}

bool DeflateCodecStream::TryBeginAsync()
{
    if (m_AsyncOperations.fetch_add(1, std::memory_order_acq_rel) == 0)
        return true;
    EndAsync();
    return false;
}

void DeflateCodecStream::Drain(ByteStreamIO& sink)
{
    while (!m_Encoder->NeedsInput())
    {
        const int32_t n = m_Encoder->GetCompressedOutput(m_Buffer.get(), kBufferSize);
        if (n > 0)
            sink.Write(m_Buffer.get(), n);
    }
}

void DeflateCodecStream::Write(ByteStreamIO& sink, const uint8_t* buffer, int32_t count)
{
    if (count <= 0)
        return;
    m_BytesWritten = true;
    if (m_FormatWriter)
    {
        if (!m_HeaderWritten)
        {
            sink.Write(m_FormatWriter->Header(), 10);
            m_HeaderWritten = true;
        }
        m_FormatWriter->UpdateWithBytes(buffer, count);
    }
    Drain(sink);
    m_Encoder->SetInput(buffer, 0, count);
    Drain(sink);
}

void DeflateCodecStream::Finish(ByteStreamIO& sink)
{
    if (m_Mode != CodecMode::Compress || !m_BytesWritten || m_Finished)
        return;
    m_Finished = true;
    Drain(sink);
    int32_t n = 0;
    for (bool done = false; !done;)
    {
        done = m_Encoder->Finish(m_Buffer.get(), kBufferSize, n);
        if (n > 0)
            sink.Write(m_Buffer.get(), n);
    }
    if (m_FormatWriter && m_HeaderWritten)
    {
        uint8_t footer[8];
        m_FormatWriter->Footer(footer);
        sink.Write(footer, 8);
    }
}

// ---------------------------------------------------------------------------------------------
// Whole buffers

namespace
{
std::vector<uint8_t> CompressWhole(const uint8_t* data, size_t size, bool gzip)
{
    std::vector<uint8_t> out;
    out.reserve(size / 2 + 64);
    MemoryByteStream sink(out);
    DeflateCodecStream stream(CodecMode::Compress, gzip);
    for (size_t at = 0; at < size; at += kChunk)
        stream.Write(sink, data + at, static_cast<int32_t>(std::min(kChunk, size - at)));
    stream.Finish(sink);
    return out;
}
} // namespace

std::vector<uint8_t> Deflate::Compress(const uint8_t* data, size_t size)
{
    if (size == 0)
        return {1, 0, 0, 0xFF, 0xFF}; // a raw stream still needs its final block
    return CompressWhole(data, size, false);
}

std::vector<uint8_t> Gzip::Compress(const uint8_t* data, size_t size)
{
    return CompressWhole(data, size, true);
}

namespace
{
// Deflate expands at most about 1032 to 1; a hint beyond that (or 1 GiB) is not believed.
size_t Hint(size_t packed, size_t claimed)
{
    return std::min({claimed, packed * 1032, size_t(1) << 30});
}
} // namespace

namespace
{
// A growing result that is never zero-filled; handed out as a vector in one copy at the end.
class GrowingOutput final : public FlatOutput
{
public:
    explicit GrowingOutput(size_t hint) { Resize(std::max<size_t>(hint, 4096)); }
    ~GrowingOutput() override { std::free(data); }
    GrowingOutput(const GrowingOutput&) = delete;
    GrowingOutput& operator=(const GrowingOutput&) = delete;
    bool Grow(size_t, size_t needed) override
    {
        Resize(std::max(needed, capacity * 2));
        return true;
    }

private:
    void Resize(size_t n)
    {
        void* p = std::realloc(data, n);
        if (p == nullptr)
            throw std::bad_alloc();
        data = static_cast<uint8_t*>(p);
        capacity = n;
    }
};

class FixedOutput final : public FlatOutput
{
public:
    FixedOutput(uint8_t* buffer, size_t size)
    {
        data = buffer;
        capacity = size;
    }
    bool Grow(size_t, size_t) override { return false; }
};
} // namespace

namespace
{
// A stream made of stored blocks alone (incompressible data) has its size in its block headers:
// its result is made at that size once and filled straight from the input, with no zero fill, no
// decode buffer and no second copy. Anything else (a compressed block, a malformed or cut header)
// is left to InflateWhole, which reports it; false then.
bool InflateStoredOnly(const uint8_t* data, size_t size, std::vector<uint8_t>& result, size_t* consumed)
{
    size_t total = 0, at = 0;
    for (bool final = false; !final;)
    {
        // Each header starts on a byte: the block before it (stored too) ends on one.
        if (size - at < 5)
            return false;
        final = (data[at] & 1) != 0;
        if (((data[at] >> 1) & 3) != 0)
            return false;
        const uint32_t length = data[at + 1] | (data[at + 2] << 8);
        if (length != ((data[at + 3] | (data[at + 4] << 8)) ^ 0xFFFFu) || size - at - 5 < length)
            return false;
        at += 5 + length;
        total += length;
    }
    result.reserve(total);
    for (size_t from = 0; result.size() < total;)
    {
        const size_t length = data[from + 1] | (data[from + 2] << 8);
        result.insert(result.end(), data + from + 5, data + from + 5 + length);
        from += 5 + length;
    }
    if (consumed != nullptr)
        *consumed = at;
    return true;
}
} // namespace

std::vector<uint8_t> Deflate::Decompress(const uint8_t* data, size_t size, size_t* consumed)
{
    std::vector<uint8_t> result;
    if (InflateStoredOnly(data, size, result, consumed))
        return result;
    GrowingOutput out(Hint(size, size * 4));
    const size_t n = InflateWhole(data, size, out, consumed);
    return std::vector<uint8_t>(out.data, out.data + n);
}

size_t Deflate::DecompressInto(const uint8_t* data, size_t size, uint8_t* out, size_t capacity, size_t* consumed)
{
    FixedOutput to(out, capacity);
    return InflateWhole(data, size, to, consumed);
}

std::vector<uint8_t> Gzip::Decompress(const uint8_t* data, size_t size)
{
    if (size == 0)
        return {};
    // The header and trailer through the stream's reader; the body decoded in one piece.
    GzipHeaderReader format;
    BitReader reader;
    reader.SetInput(data, 0, static_cast<int32_t>(std::min(size, kChunk)));
    if (!format.ReadHeader(reader))
        throw CompressedDataError("compressed data ends early");
    const size_t body = std::min(size, kChunk) - static_cast<size_t>(reader.UnreadBytes());
    // the trailer's length (modulo 2^32) sizes the result when it is believable
    size_t claimed = 0;
    if (size >= 18)
        for (int i = 0; i < 4; ++i)
            claimed |= static_cast<size_t>(data[size - 4 + i]) << (8 * i);
    std::vector<uint8_t> result;
    size_t used = 0;
    if (!InflateStoredOnly(data + body, size - body, result, &used))
    {
        GrowingOutput out(Hint(size, claimed));
        const size_t n = InflateWhole(data + body, size - body, out, &used);
        result.assign(out.data, out.data + n);
    }
    const size_t trailer = body + used;
    reader.SetInput(data + trailer, 0, static_cast<int32_t>(std::min<size_t>(8, size - trailer)));
    if (!format.ReadFooter(reader))
        throw CompressedDataError("compressed data ends early");
    for (size_t at = 0; at < result.size(); at += kChunk)
        format.UpdateWithBytes(result.data() + at, static_cast<int32_t>(std::min(kChunk, result.size() - at)));
    format.Validate();
    return result;
}
} // namespace Game
