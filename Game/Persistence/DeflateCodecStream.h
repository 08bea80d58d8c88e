// The codec stream under GzipCodecStream: compresses what is written to it through the deflate
// encoder, or decompresses what it reads from the underlying stream through the inflate decoder,
// optionally framed as one gzip member. It works over any byte source or sink (memory, files);
// the caller passes the underlying stream to each call, so no managed reference lives here.
#pragma once

#include "Game/Persistence/Gzip.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace Game
{
class DeflateEncoder;
class InflateDecoder;
class GzipHeaderWriter;

// The underlying stream. Read returns 0 at its end; errors are its own and pass through.
class ByteStreamIO
{
public:
    virtual ~ByteStreamIO() = default;
    virtual int32_t Read(uint8_t* buffer, int32_t count) = 0;
    virtual void Write(const uint8_t* bytes, int32_t count) = 0;
};

// Bytes in memory: reads from a range, appends to a vector.
class MemoryByteStream final : public ByteStreamIO
{
public:
    MemoryByteStream(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    explicit MemoryByteStream(std::vector<uint8_t>& sink) : m_Sink(&sink) {}
    int32_t Read(uint8_t* buffer, int32_t count) override;
    void Write(const uint8_t* bytes, int32_t count) override;

private:
    const uint8_t* m_Data = nullptr;
    size_t m_Size = 0;
    size_t m_Position = 0;
    std::vector<uint8_t>* m_Sink = nullptr;
};

// An open C file (not owned); a failed write raises std::runtime_error naming errno's text.
class FileByteStream final : public ByteStreamIO
{
public:
    explicit FileByteStream(FILE* file) : m_File(file) {}
    int32_t Read(uint8_t* buffer, int32_t count) override;
    void Write(const uint8_t* bytes, int32_t count) override;

private:
    FILE* m_File;
};

class DeflateCodecStream
{
public:
    static constexpr int32_t kBufferSize = 8192;

    // gzip: frame the deflate stream as one gzip member (header, CRC-32 and length trailer).
    DeflateCodecStream(CodecMode mode, bool gzip);
    ~DeflateCodecStream();
    DeflateCodecStream(const DeflateCodecStream&) = delete;
    DeflateCodecStream& operator=(const DeflateCodecStream&) = delete;

    CodecMode Mode() const { return m_Mode; }
    // Up to `count` decoded bytes; 0 at the end of the data. Malformed input, and input that ends
    // before the end of the data (or of the gzip trailer), raise CompressedDataError; an
    // underlying stream that is empty from the start gives 0.
    int32_t Read(ByteStreamIO& source, uint8_t* buffer, int32_t count);
    // Passes on the compressed bytes of everything consumed, except the bits the encoder still
    // holds and the open block's end.
    void Write(ByteStreamIO& sink, const uint8_t* buffer, int32_t count);
    // Completes a compressed stream: the open block, the empty final stored block and the
    // trailer. Nothing at all when no byte was ever written. Once only.
    void Finish(ByteStreamIO& sink);

    // What the decoder yields from the input it already holds, without reading the underlying
    // stream; `finished` tells whether the data has ended.
    int32_t ReadBuffered(uint8_t* buffer, int32_t count, bool& finished);

    // One asynchronous operation at a time: false (and nothing counted) when one is pending.
    // The count drops when the operation's work is over, before its result completes.
    bool TryBeginAsync();
    void EndAsync() { m_AsyncOperations.fetch_sub(1, std::memory_order_acq_rel); }
    bool AsyncPending() const { return m_AsyncOperations.load(std::memory_order_acquire) != 0; }

private:
    void Drain(ByteStreamIO& sink);

    CodecMode m_Mode;
    std::unique_ptr<InflateDecoder> m_Decoder;
    std::unique_ptr<DeflateEncoder> m_Encoder;
    std::unique_ptr<GzipHeaderWriter> m_FormatWriter;
    std::unique_ptr<uint8_t[]> m_Buffer;
    bool m_HeaderWritten = false;
    bool m_BytesWritten = false;
    bool m_InputSeen = false;
    bool m_Finished = false;
    std::atomic<int32_t> m_AsyncOperations{0};
};
} // namespace Game
