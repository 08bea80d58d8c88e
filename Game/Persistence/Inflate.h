// The resumable inflate decoder (RFC 1951) and the gzip member reader (RFC 1952) it can be framed
// by, and the whole-buffer decoder beside them. The codec stream hands the resumable one input in
// chunks and asks it for output; every step keeps its state and reports that it needs input when
// its bits are not there, so a stream may arrive one byte at a time. Malformed input raises
// CompressedDataError; lack of input never does (the caller decides whether the end of its input
// is an error).
//
// Checks beyond the letter of RFC 1951, each against a malformed stream: over-subscribed code sets
// are refused when built; a bit pattern that an incomplete code set leaves uncovered raises when
// it is met (it never decodes as some symbol); distance codes 30 and 31 are refused; a distance
// reaching before the first byte is refused.
#pragma once

#include "Game/Persistence/Gzip.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Game
{
// Bits least significant first from the current input chunk. The chunk is the caller's: it must
// stay valid until the next SetInput.
class BitReader
{
public:
    // Bits already held are kept.
    void SetInput(const uint8_t* buffer, int32_t offset, int32_t length)
    {
        m_Input = buffer + offset;
        m_Next = 0;
        m_End = length;
    }
    bool NeedsInput() const { return m_Next == m_End; }
    // True when n (at most 16) bits are held, taking up to two input bytes.
    bool EnsureBits(int n)
    {
        while (m_BitCount < n)
        {
            if (m_Next == m_End)
                return false;
            m_Bits |= static_cast<uint64_t>(m_Input[m_Next++]) << m_BitCount;
            m_BitCount += 8;
        }
        return true;
    }
    // Tops the bit buffer up to at least 16 bits where input allows and returns it (bits above
    // BitCount() are zero). With 8 input bytes left it takes as many whole bytes as fit.
    uint64_t TryLoad16Bits()
    {
        if (m_BitCount >= 16)
            return m_Bits;
        if (m_End - m_Next >= 8)
        {
            uint64_t word = 0;
            for (int i = 0; i < 8; ++i) // little-endian, folded into one load by the compiler
                word |= static_cast<uint64_t>(m_Input[m_Next + i]) << (8 * i);
            m_Bits |= word << m_BitCount;
            const int32_t taken = (63 - m_BitCount) >> 3;
            m_Next += taken;
            m_BitCount += taken * 8;
            m_Bits &= m_BitCount == 64 ? ~uint64_t{0} : (uint64_t{1} << m_BitCount) - 1;
            return m_Bits;
        }
        while (m_BitCount < 16 && m_Next < m_End)
        {
            m_Bits |= static_cast<uint64_t>(m_Input[m_Next++]) << m_BitCount;
            m_BitCount += 8;
        }
        return m_Bits;
    }
    // n bits (at most 16), or -1 when the input ends first (nothing is consumed then).
    int32_t GetBits(int n)
    {
        if (!EnsureBits(n))
            return -1;
        const int32_t v = static_cast<int32_t>(m_Bits & ((1u << n) - 1u));
        SkipBits(n);
        return v;
    }
    void SkipBits(int n)
    {
        m_Bits >>= n;
        m_BitCount -= n;
    }
    void SkipToByteBoundary() { SkipBits(m_BitCount & 7); }
    int32_t BitCount() const { return m_BitCount; }
    int32_t AvailableBytes() const { return m_End - m_Next + m_BitCount / 8; }
    // Input bytes of the current chunk not yet taken into the bit buffer.
    int32_t UnreadBytes() const { return m_End - m_Next; }
    // Whole bytes: first those held in the bit buffer, then the input's. Byte aligned only.
    int32_t CopyTo(uint8_t* out, int32_t length);

private:
    const uint8_t* m_Input = nullptr;
    int32_t m_Next = 0;
    int32_t m_End = 0;
    uint64_t m_Bits = 0;   // least significant bit first; wider than 16 bits so a refill
    int32_t m_BitCount = 0; // takes whole words
};

// A canonical Huffman code for decoding, as the resumable decoder reads it: a code of up to
// LookupBits() bits (9 for the 288 literal/length symbols, 7 for the smaller sets) decodes with
// one lookup; a longer one starts at the lookup entry of its first bits and walks an overflow
// tree one bit at a time. An entry holds a symbol, an overflow node (negated), or kNoCode for a
// bit pattern no code covers.
class HuffmanDecodeTable
{
public:
    static constexpr int kMaxSymbols = 288;
    static constexpr int16_t kNoCode = 0x7FFF;
    // Overflow nodes are numbered from the symbol count up. A complete code needs fewer nodes
    // than it has symbols; an incomplete one at most one more per level beyond the lookup.
    static constexpr int kMaxNodes = 2 * kMaxSymbols + 16;

    HuffmanDecodeTable() {} // the arrays are written by Build, never read before it
    // An over-subscribed set raises; an incomplete one is built with its uncovered patterns
    // left as kNoCode.
    void Build(const uint8_t* lengths, int count);
    // The next symbol, or -1 when more input is needed (nothing consumed). A pattern no code
    // covers raises.
    int32_t NextSymbol(BitReader& reader) const;
    int32_t LookupBits() const { return m_LookupBits; }

private:
    int32_t m_LookupBits = 7;
    uint32_t m_LookupMask = 0x7F;
    int16_t m_Lookup[1 << 9];
    int16_t m_Left[kMaxNodes];
    int16_t m_Right[kMaxNodes];
    uint8_t m_Lengths[kMaxSymbols];
};

// Where a whole-buffer decode writes: one flat buffer, which is also its history. Grow is asked
// for at least `needed` bytes in all when a write would not fit; false ends the decode with
// CompressedDataError (the caller's buffer is too small).
class FlatOutput
{
public:
    virtual ~FlatOutput() = default;
    virtual bool Grow(size_t used, size_t needed) = 0;
    uint8_t* data = nullptr;
    size_t capacity = 0;
};

// One raw deflate stream held whole in memory, decoded straight into `out` (no history window to
// copy through): the bytes written. `consumed` gets the input up to the end of the final block.
// The same checks as InflateDecoder; a stream that ends before its final block raises. Bytes of
// `out` past the count written may have been written too.
size_t InflateWhole(const uint8_t* in, size_t size, FlatOutput& out, size_t* consumed);

// The last 32 KiB of output; bytes are handed out of it in order.
class HistoryWindow
{
public:
    static constexpr int32_t kSize = 32768;
    void Write(uint8_t byte)
    {
        m_Buffer[m_End] = byte;
        m_End = (m_End + 1) & (kSize - 1);
        ++m_Held;
        ++m_Total;
    }
    // Raises when the distance reaches before the first byte ever written.
    void WriteLengthDistance(int32_t length, int32_t distance);
    int32_t CopyFrom(BitReader& reader, int32_t length);
    int32_t FreeBytes() const { return kSize - m_Held; }
    int32_t AvailableBytes() const { return m_Held; }
    int32_t CopyTo(uint8_t* out, int32_t length);

private:
    uint8_t m_Buffer[kSize];
    int32_t m_End = 0;   // write position
    int32_t m_Held = 0;  // written and not yet handed out
    int64_t m_Total = 0; // every byte ever written: a distance may not reach past the first
};

// The gzip header and trailer around the deflate stream, read through the decoder's bit reader,
// resumable at every byte; it checks the data's CRC-32 and length against the trailer.
class GzipHeaderReader
{
public:
    bool ReadHeader(BitReader& reader);
    bool ReadFooter(BitReader& reader);
    void UpdateWithBytes(const uint8_t* bytes, int32_t count);
    void Validate() const;

private:
    int32_t m_HeaderState = 0;
    int32_t m_TrailerState = 15;
    int32_t m_Flags = 0;
    int32_t m_ExtraLength = 0;
    uint32_t m_ExpectedCrc = 0;
    uint32_t m_ExpectedLength = 0;
    int32_t m_Counter = 0;
    uint32_t m_Crc = 0;
    uint32_t m_Length = 0;
};

class InflateDecoder
{
public:
    enum State : int32_t
    {
        kReadingGzipHeader = 0,
        kReadingBFinal = 2,
        kReadingBType = 3,
        kReadingNumLitCodes = 4,
        kReadingNumDistCodes = 5,
        kReadingNumCodeLengthCodes = 6,
        kReadingCodeLengthCodes = 7,
        kReadingTreeCodesBefore = 8,
        kReadingTreeCodesAfter = 9,
        kDecodeTop = 10,
        kHaveInitialLength = 11,
        kHaveFullLength = 12,
        kHaveDistCode = 13,
        kUncompressedAligning = 15,
        kUncompressedByte1 = 16,
        kUncompressedByte2 = 17,
        kUncompressedByte3 = 18,
        kUncompressedByte4 = 19,
        kDecodingUncompressed = 20,
        kStartReadingFooter = 21,
        kReadingFooter = 22,
        kVerifyingFooter = 23,
        kDone = 24,
    };

    InflateDecoder();
    ~InflateDecoder();
    InflateDecoder(const InflateDecoder&) = delete;
    InflateDecoder& operator=(const InflateDecoder&) = delete;

    // Frames the stream with a gzip member: the decoder then starts at the gzip header.
    void SetGzipFraming();
    void Reset() { m_State = m_Gzip ? kReadingGzipHeader : kReadingBFinal; }
    void SetInput(const uint8_t* buffer, int32_t offset, int32_t length) { m_Reader.SetInput(buffer, offset, length); }
    bool NeedsInput() const { return m_Reader.NeedsInput(); }
    bool Finished() const { return m_State == kVerifyingFooter || m_State == kDone; }
    int32_t AvailableOutput() const { return m_Window->AvailableBytes(); }
    State CurrentState() const { return m_State; }
    const BitReader& Reader() const { return m_Reader; }
    // Up to `length` decoded bytes; fewer when input runs out or the stream ends.
    int32_t Inflate(uint8_t* out, int32_t length);

private:
    bool Decode();
    bool DecodeBlock(bool& endOfBlock);
    bool DecodeUncompressedBlock(bool& endOfBlock);
    bool DecodeDynamicBlockHeader();

    std::unique_ptr<HistoryWindow> m_Window;
    BitReader m_Reader;
    std::unique_ptr<HuffmanDecodeTable> m_LiteralTable;
    std::unique_ptr<HuffmanDecodeTable> m_DistanceTable;
    const HuffmanDecodeTable* m_Literals = nullptr; // the fixed table or m_LiteralTable
    State m_State = kReadingBFinal;
    bool m_Gzip = false;
    bool m_FinalBlock = false;
    int32_t m_BlockType = 0;
    uint8_t m_StoredHeader[4] = {};
    int32_t m_StoredRemaining = 0;
    int32_t m_Length = 0;
    int32_t m_DistanceCode = 0;
    int32_t m_ExtraBits = 0;
    int32_t m_LoopCounter = 0;
    int32_t m_LiteralCodeCount = 0;
    int32_t m_DistanceCodeCount = 0;
    int32_t m_CodeLengthCodeCount = 0;
    int32_t m_CodeArraySize = 0;
    int32_t m_LengthCode = 0;
    uint8_t m_CodeList[320] = {};
    uint8_t m_CodeLengthTreeCodeLength[19] = {};
    std::unique_ptr<HuffmanDecodeTable> m_CodeLengthTable;
    std::unique_ptr<GzipHeaderReader> m_FormatReader;
};
} // namespace Game
