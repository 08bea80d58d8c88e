// The deflate encoder (RFC 1951) behind the codec stream, and the gzip member writer around it.
// One fast configuration: matches from an 8 KiB window through a hash of three bytes with bounded
// chains and one step of lazy evaluation; every compressed block reuses one constant code set (no
// per-block statistics), and stored blocks are written wherever compressing makes data larger.
// The stream gives it input chunks, asks for output into its 8192-byte work buffer until it needs
// input again, and asks it to finish once at the end.
#pragma once

#include <cstdint>
#include <memory>

namespace Game
{
// The caller's current chunk (or unprocessed window bytes after a fallback to stored blocks).
struct EncoderInput
{
    const uint8_t* buffer = nullptr;
    int32_t count = 0; // bytes not yet consumed
    int32_t start = 0;
    void Consume(int32_t n)
    {
        count -= n;
        start += n;
    }
};

// Bits least significant first into the buffer given to each output call.
class BitWriter
{
public:
    struct State
    {
        int32_t position;
        uint32_t bits;
        int32_t bitCount;
    };
    // Restarts at the buffer's first byte; pending bits are kept.
    void SetBuffer(uint8_t* buffer, int32_t size)
    {
        m_Buffer = buffer;
        m_Size = size;
        m_Position = 0;
    }
    void WriteBits(int n, uint32_t value)
    {
        m_Bits |= value << m_BitCount;
        m_BitCount += n;
        if (m_BitCount >= 16)
        {
            m_Buffer[m_Position++] = static_cast<uint8_t>(m_Bits);
            m_Buffer[m_Position++] = static_cast<uint8_t>(m_Bits >> 8);
            m_BitCount -= 16;
            m_Bits >>= 16;
        }
    }
    void FlushBits();
    void WriteUInt16(uint16_t value)
    {
        m_Buffer[m_Position++] = static_cast<uint8_t>(value);
        m_Buffer[m_Position++] = static_cast<uint8_t>(value >> 8);
    }
    void WriteBytes(const uint8_t* bytes, int32_t start, int32_t count);
    int32_t FreeBytes() const { return m_Size - m_Position; }
    int32_t PendingBytes() const { return m_BitCount / 8 + 1; }
    bool SafeToWrite() const { return FreeBytes() > 16; }
    int32_t Position() const { return m_Position; }
    State Save() const { return {m_Position, m_Bits, m_BitCount}; }
    void Restore(const State& s)
    {
        m_Position = s.position;
        m_Bits = s.bits;
        m_BitCount = s.bitCount;
    }

private:
    uint8_t* m_Buffer = nullptr;
    int32_t m_Size = 0;
    int32_t m_Position = 0;
    uint32_t m_Bits = 0;
    int32_t m_BitCount = 0; // 0-15 between calls
};

struct MatchRecord
{
    enum Kind : int32_t
    {
        kLiteral = 1,
        kMatch = 2,
        kLiteralThenMatch = 3,
    };
    Kind kind = kLiteral;
    int32_t position = 0; // distance - 1
    int32_t length = 0;   // 3-258
    uint8_t literal = 0;
};

// 16 KiB of input with hash chains over its last 8 KiB: positions 8192-16383 hold new bytes,
// 0-8191 the history they may match against.
class MatchWindow
{
public:
    static constexpr int32_t kWindowSize = 8192;
    MatchWindow() { Reset(); }
    void Reset();
    // Appends up to `count` bytes of the input (as room allows); the number taken.
    int32_t CopyBytes(const uint8_t* bytes, int32_t start, int32_t count);
    int32_t UnprocessedCount() const { return m_End - m_Position; }
    const uint8_t* Bytes() const { return m_Window; }
    int32_t Position() const { return m_Position; }
    void NextLiteralOrMatch(MatchRecord& record);

private:
    static constexpr int kHashHeads = 2048; // bucket of the three bytes at a position
    uint32_t InsertString();
    void InsertRun(int32_t n);
    // Best match length from candidate `c` for the current position (position returned as
    // distance - 1).
    int32_t FindMatch(int32_t candidate, int32_t chainLimit, int32_t& matchPosition) const;
    void MoveWindows();

    uint8_t m_Window[2 * kWindowSize + 258 + 16]; // compares read up to 264 bytes past a position
    int32_t m_Position = kWindowSize;
    int32_t m_End = kWindowSize;
    uint16_t m_Previous[kWindowSize + 258];
    uint16_t m_HashHeads[kHashHeads];
};

class MatchBlockEncoder
{
public:
    void WriteBlockHeader(BitWriter& writer) const;
    void WriteEndOfBlock(BitWriter& writer) const;
    // maximum < 0: no limit on the input bytes taken.
    void Compress(EncoderInput& input, BitWriter& writer, int32_t maximum);
    void CompressBlock(EncoderInput& input, BitWriter& writer, int32_t maximum)
    {
        WriteBlockHeader(writer);
        Compress(input, writer, maximum);
        WriteEndOfBlock(writer);
    }
    double LastCompressionRatio() const { return m_LastRatio; }
    EncoderInput UnprocessedInput() const;
    void Flush() { m_Window.Reset(); }
    bool HasUnprocessed() const { return m_Window.UnprocessedCount() > 0; }

private:
    void WriteRecord(const MatchRecord& record, BitWriter& writer) const;
    void WriteMatch(int32_t length, int32_t position, BitWriter& writer) const;

    MatchWindow m_Window;
    MatchRecord m_Record;
    double m_LastRatio = 0.0;
};

struct StoredBlockEncoder
{
    static void WriteBlock(EncoderInput* input, BitWriter& writer, bool final);
};

class DeflateEncoder
{
public:
    enum State : int32_t
    {
        kNotStarted = 0,
        kSlowDownForIncompressible1 = 1,
        kSlowDownForIncompressible2 = 2,
        kStartingSmallData = 3,
        kCompressThenCheck = 4,
        kCheckingForIncompressible = 5,
        kHandlingSmallData = 6,
    };

    DeflateEncoder();
    ~DeflateEncoder();
    DeflateEncoder(const DeflateEncoder&) = delete;
    DeflateEncoder& operator=(const DeflateEncoder&) = delete;

    bool NeedsInput() const;
    // The chunk must stay valid until the encoder needs input again.
    void SetInput(const uint8_t* buffer, int32_t start, int32_t count);
    // One step into `buffer` (at least 64 bytes); the bytes written.
    int32_t GetCompressedOutput(uint8_t* buffer, int32_t size);
    // Closes the open block and writes the empty final stored block; nothing when nothing was
    // ever compressed. Always done in one call.
    bool Finish(uint8_t* buffer, int32_t size, int32_t& written);
    State CurrentState() const { return m_State; }

private:
    std::unique_ptr<MatchBlockEncoder> m_BlockEncoder;
    EncoderInput m_Input;
    BitWriter m_Output;
    State m_State = kNotStarted;
    EncoderInput m_InputFromHistory;
};

// The gzip header, the data's CRC-32 and length for the trailer.
class GzipHeaderWriter
{
public:
    // level 10 marks the header as written at the slowest setting (XFL 2); the game uses 3.
    explicit GzipHeaderWriter(int32_t level = 3);
    const uint8_t* Header() const { return m_Header; }
    void UpdateWithBytes(const uint8_t* bytes, int32_t count);
    // CRC-32 and length, little-endian.
    void Footer(uint8_t out[8]) const;

private:
    uint8_t m_Header[10];
    uint32_t m_Crc = 0;
    uint32_t m_Length = 0;
};
} // namespace Game
