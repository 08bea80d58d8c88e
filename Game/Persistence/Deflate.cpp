/*
 * Compresses bytes into a DEFLATE stream and supplies the gzip header and footer for one.
 * DeflateEncoder chooses between compressed and stored blocks, mostly by the ratio the last
 * compression reached. For a compressed block, input is copied into a sliding window, taken out as
 * literals and matches, and written with codes from tables built once. Each output call sets a new
 * buffer, so the caller sets input, fetches output until no input is held, and closes with Finish.
 * The gzip part separately tracks the CRC and length of the plain bytes it is given.
 */
#include "Game/Persistence/Deflate.h"

#include "Game/Persistence/Checksum.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace Game
{
namespace
{
constexpr int32_t kMaxMatch = 258;
// The match search: chains of 32 candidates (a lazy search after a first match of 4-6 bytes
// looks at 8), a match longer than 32 bytes ends the search at once.
constexpr int32_t kNiceLength = 32;
constexpr int32_t kMaxChain = 32;
constexpr int32_t kLazyChain = 8;
constexpr int32_t kWholeBlockInput = 8072; // keeps a block checked for expansion inside one buffer

const int32_t kLengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kCodeOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Mirrors the low bits of the code: 0b0011 with length 4 becomes 0b1100.
uint32_t Reverse(uint32_t code, int length)
{
    uint32_t r = 0;
    for (int i = 0; i < length; ++i, code >>= 1)
        r = (r << 1) | (code & 1);
    return r;
}

// Canonical codes (RFC 1951 3.2.2), bit-reversed for least-significant-first output.
template<int N>
void CanonicalCodes(const uint8_t (&lengths)[N], uint32_t (&codes)[N])
{
    int count[16] = {};
    for (uint8_t l : lengths)
        ++count[l];
    // Symbols of length 0 have no code and must not push up the first code of length 1.
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int len = 1; len < 16; ++len)
    {
        // The first code of a length follows the last code one bit shorter, with a zero appended.
        // The 26 literal codes of 7 bits start at 0, so the 8-bit ones start at 26 << 1 = 52.
        code = (code + static_cast<uint32_t>(count[len - 1])) << 1;
        next[len] = code;
    }
    for (int s = 0; s < N; ++s)
        codes[s] = lengths[s] ? Reverse(next[lengths[s]]++, lengths[s]) : 0;
}

// The one code set every compressed block uses, complete over the 286 literal/length symbols
// and the 30 distance codes, and the tables derived from it.
struct ConstantTables
{
    uint32_t literalTable[513];  // low 5 bits: bit count; above: code and extra bits
    uint32_t distanceTable[32];  // bits 0-3 code length, 4-7 extra bits, 8 up the code
    uint8_t distanceLookup[512]; // distance code of p = distance - 1
    uint8_t header[128];         // the block header's whole bytes, then the tail bits
    int32_t headerBytes = 0;
    int32_t tailBits = 0;
    uint32_t tailValue = 0;

    ConstantTables()
    {
        uint8_t literalLengths[286];
        // This gives 26 codes of 7 bits, 148 of 8 and 112 of 9: 26/128 + 148/256 + 112/512 = 1, a
        // complete code. A change here must keep that sum and use only lengths that have a
        // code-length code below.
        for (int i = 0; i < 286; ++i)
            literalLengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 282 ? 7 : 8;
        uint8_t distanceLengths[30];
        for (int i = 0; i < 30; ++i)
            distanceLengths[i] = i < 2 ? 4 : 5;
        uint32_t literalCodes[286], distanceCodes[30];
        CanonicalCodes(literalLengths, literalCodes);
        CanonicalCodes(distanceLengths, distanceCodes);

        for (int i = 0; i <= 256; ++i)
            literalTable[i] = (literalCodes[i] << 5) | literalLengths[i];
        for (int length = 3; length <= kMaxMatch; ++length)
        {
            // Length 258 has a symbol of its own although the range from 227 would reach it. Other
            // lengths search downward: 20 stops at s = 12 (base 19, 2 extra bits), so its entry
            // holds a 7-bit code with the extra value 1 above it, 9 bits in all.
            int s = 28;
            if (length < kMaxMatch)
                while (kLengthBase[s] > length)
                    --s;
            const uint32_t n = literalLengths[257 + s];
            const uint32_t bits = literalCodes[257 + s] | (static_cast<uint32_t>(length - kLengthBase[s]) << n);
            literalTable[length + 254] = (bits << 5) | (n + kLengthExtra[s]);
        }
        std::fill_n(distanceTable, 32, 0u);
        for (int d = 0; d < 30; ++d)
            distanceTable[d] = distanceLengths[d] | (static_cast<uint32_t>(kDistanceExtra[d]) << 4) | (distanceCodes[d] << 8);
        std::fill_n(distanceLookup, 512, uint8_t{0});
        int at = 0;
        for (int d = 0; d < 16; ++d)
            for (int k = 0; k < (1 << kDistanceExtra[d]); ++k)
                distanceLookup[at++] = static_cast<uint8_t>(d);
        // Larger distances are indexed by p >> 7, which is at least 2 once p reaches 256, so
        // filling starts two entries in.
        at = 256 + 2;
        for (int d = 16; d < 30; ++d)
            for (int k = 0; k < (1 << (kDistanceExtra[d] - 7)); ++k)
                distanceLookup[at++] = static_cast<uint8_t>(d);

        // BFINAL 0, BTYPE 2, every code length sent as itself (no repeats): the code-length code
        // needs only the five lengths in use.
        uint8_t codeLengthLengths[19] = {};
        // The lengths 1, 2, 3, 4 and 4 form a complete code, and the shortest goes to length 8,
        // which occurs 148 times.
        codeLengthLengths[8] = 1;
        codeLengthLengths[9] = 2;
        codeLengthLengths[7] = 3;
        codeLengthLengths[5] = 4;
        codeLengthLengths[4] = 4;
        uint32_t codeLengthCodes[19];
        CanonicalCodes(codeLengthLengths, codeLengthCodes);
        uint8_t scratch[256];
        BitWriter w;
        w.SetBuffer(scratch, sizeof scratch);
        w.WriteBits(1, 0);
        w.WriteBits(2, 2);
        w.WriteBits(5, 286 - 257);
        w.WriteBits(5, 30 - 1);
        w.WriteBits(4, 12 - 4); // the last length sent in code order is symbol 4's
        for (int i = 0; i < 12; ++i)
            w.WriteBits(3, codeLengthLengths[kCodeOrder[i]]);
        for (uint8_t l : literalLengths)
            w.WriteBits(codeLengthLengths[l], codeLengthCodes[l]);
        for (uint8_t l : distanceLengths)
            w.WriteBits(codeLengthLengths[l], codeLengthCodes[l]);
        // Pending bits are read back from a copy: a writer's state is its position and bits.
        const BitWriter::State s = w.Save();
        // The header is 623 bits long, so headerBytes ends as 77 and tailBits as 7, however the
        // writer has split them between its buffer and its pending bits.
        headerBytes = s.position;
        std::memcpy(header, scratch, static_cast<size_t>(headerBytes));
        headerBytes += s.bitCount / 8;
        for (int i = 0; i < s.bitCount / 8; ++i)
            header[s.position + i] = static_cast<uint8_t>(s.bits >> (8 * i));
        tailBits = s.bitCount % 8;
        tailValue = (s.bits >> (8 * (s.bitCount / 8))) & ((1u << tailBits) - 1);
    }
};

const ConstantTables& Tables()
{
    static const ConstantTables tables;
    return tables;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// BitWriter

void BitWriter::FlushBits()
{
    while (m_BitCount >= 8)
    {
        m_Buffer[m_Position++] = static_cast<uint8_t>(m_Bits);
        m_Bits >>= 8;
        m_BitCount -= 8;
    }
    // A partial byte is filled up with zero bits, which puts the next write on a byte boundary;
    // the length fields of a stored block need that.
    if (m_BitCount > 0)
        m_Buffer[m_Position++] = static_cast<uint8_t>(m_Bits);
    m_Bits = 0;
    m_BitCount = 0;
}

void BitWriter::WriteBytes(const uint8_t* bytes, int32_t start, int32_t count)
{
    if (m_BitCount == 0)
    {
        std::memcpy(m_Buffer + m_Position, bytes + start, static_cast<size_t>(count));
        m_Position += count;
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        WriteBits(8, bytes[start + i]);
}

// ---------------------------------------------------------------------------------------------
// MatchWindow

void MatchWindow::Reset()
{
    // Positions start at kWindowSize, so 0 is free to mean "no entry" in the chains.
    m_Position = kWindowSize;
    m_End = kWindowSize;
    std::fill(std::begin(m_Previous), std::end(m_Previous), uint16_t{0});
    std::fill(std::begin(m_HashHeads), std::end(m_HashHeads), uint16_t{0});
    // comparisons may read past the valid bytes: keep what they read defined
    std::fill(std::begin(m_Window), std::end(m_Window), uint8_t{0});
}

// Takes only what fits below 2 * kWindowSize and returns that count, so the caller must advance
// its input by the result and not by what it asked for.
int32_t MatchWindow::CopyBytes(const uint8_t* bytes, int32_t start, int32_t count)
{
    const int32_t n = std::min(count, 2 * kWindowSize - m_End);
    if (n <= 0)
        return 0;
    std::memcpy(m_Window + m_End, bytes + start, static_cast<size_t>(n));
    m_End += n;
    return n;
}

// Makes m_Position the head of its hash chain and returns the former head, 0 for none, without
// advancing. Different three-byte strings can share a chain, so FindMatch still has to compare the
// bytes.
uint32_t MatchWindow::InsertString()
{
    const uint8_t* b = m_Window + m_Position;
    const uint32_t index = ((uint32_t(b[0]) << 8) ^ (uint32_t(b[1]) << 4) ^ b[2]) & (kHashHeads - 1);
    const uint16_t head = m_HashHeads[index];
    m_Previous[m_Position & (kWindowSize - 1)] = head;
    m_HashHeads[index] = static_cast<uint16_t>(m_Position);
    return head;
}

// The caller has already stepped past the first position, so this advances by n - 1: after a match
// of 7 at p0, m_Position goes from p0 + 1 to p0 + 7.
void MatchWindow::InsertRun(int32_t n)
{
    if (n < m_End - m_Position)
    {
        for (int32_t i = 1; i < n; ++i)
        {
            InsertString();
            ++m_Position;
        }
    }
    else
        m_Position += n - 1; // positions this near the end of the data never enter the chains
}

namespace
{
// Length of the common prefix, at most kMaxMatch; eight bytes a compare (the window has room
// past its last byte for the reads).
inline int32_t CommonLength(const uint8_t* a, const uint8_t* b)
{
    int32_t n = 0;
    // The loop covers 256 bytes in 32 steps and leaves two for the byte loop, so the result cannot
    // exceed kMaxMatch.
    for (; n < kMaxMatch - 2; n += 8)
    {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        // In little-endian order the lowest differing bit lies in the first differing byte: bit 43
        // gives 43 >> 3 = 5 equal bytes.
        if (x != y)
            return n + (__builtin_ctzll(x ^ y) >> 3);
    }
    while (n < kMaxMatch && a[n] == b[n])
        ++n;
    return n;
}
} // namespace

int32_t MatchWindow::FindMatch(int32_t candidate, int32_t chainLimit, int32_t& matchPosition) const
{
    // A candidate must lie less than kWindowSize back, because the chain slot of one exactly that
    // far away now belongs to the current position. The limit is never negative, so an entry of 0
    // also ends the walk.
    const int32_t limit = m_Position - kWindowSize;
    const uint8_t* here = m_Window + m_Position;
    int32_t best = 0;
    for (int32_t c = candidate; c > limit && chainLimit-- > 0; c = m_Previous[c & (kWindowSize - 1)])
    {
        const uint8_t* there = m_Window + c;
        // A candidate can beat best only if it agrees at the byte just past it, so one compare
        // spares the full one. Skipped candidates still use up chainLimit.
        if (there[best] != here[best])
            continue;
        // The common length may run past m_End into bytes that are not input; NextLiteralOrMatch
        // cuts it back.
        const int32_t length = CommonLength(here, there);
        // The chain runs from near to far, so requiring a strictly longer match keeps the nearest
        // of equals. matchPosition is the distance minus one.
        if (length > best)
        {
            best = length;
            matchPosition = m_Position - c - 1;
            if (length > kNiceLength)
                break;
        }
    }
    return best;
}

void MatchWindow::MoveWindows()
{
    // Runs when m_Position has reached 2 * kWindowSize and nothing is unprocessed, so the upper
    // half becomes the history and the two halves do not overlap.
    std::memcpy(m_Window, m_Window + m_Position - kWindowSize, kWindowSize);
    // Entries drop by kWindowSize along with the bytes, and those from the discarded half become
    // 0. The slots in m_Previous stay where they are because masking ignores that shift.
    for (uint16_t& head : m_HashHeads)
        head = head > kWindowSize ? static_cast<uint16_t>(head - kWindowSize) : 0;
    for (uint16_t& previous : m_Previous)
        previous = previous > kWindowSize ? static_cast<uint16_t>(previous - kWindowSize) : 0;
    m_Position = kWindowSize;
    m_End = kWindowSize;
}

void MatchWindow::NextLiteralOrMatch(MatchRecord& record)
{
    const int32_t p0 = m_Position;
    int32_t length = 0, position = 0;
    // Four bytes are required, not three, because the lazy step also hashes the three bytes at p0
    // + 1.
    if (m_End - p0 > 3)
    {
        const uint32_t head = InsertString();
        if (head != 0)
            length = std::min(FindMatch(static_cast<int32_t>(head), kMaxChain, position), m_End - p0);
    }
    // DEFLATE has no matches below 3 bytes; such lengths come from strings that merely share a
    // hash.
    if (length < 3)
    {
        record.kind = MatchRecord::kLiteral;
        record.literal = m_Window[p0];
        m_Position = p0 + 1;
    }
    else if (length >= 7)
    {
        record.kind = MatchRecord::kMatch;
        record.length = length;
        record.position = position;
        m_Position = p0 + 1;
        InsertRun(length);
    }
    else
    {
        // lazy step: a longer match one byte on wins over this one
        m_Position = p0 + 1;
        int32_t length2 = 0, position2 = 0;
        const uint32_t head = InsertString();
        if (head != 0)
            length2 = std::min(FindMatch(static_cast<int32_t>(head), length == 3 ? kMaxChain : kLazyChain, position2),
                               m_End - m_Position);
        m_Position = p0 + 2;
        // With a match of 4 at p0 and one of 6 at p0 + 1, the record is a literal plus the 6,
        // covering seven bytes. On a tie the earlier match stays.
        if (length2 > length)
        {
            record.kind = MatchRecord::kLiteralThenMatch;
            record.literal = m_Window[p0];
            record.length = length2;
            record.position = position2;
            InsertRun(length2);
        }
        else
        {
            record.kind = MatchRecord::kMatch;
            record.length = length;
            record.position = position;
            // Two positions are already passed, so length - 1 brings m_Position to p0 + length.
            InsertRun(length - 1);
        }
    }
    if (m_Position == 2 * kWindowSize)
        MoveWindows();
}

// ---------------------------------------------------------------------------------------------
// MatchBlockEncoder, StoredBlockEncoder

void MatchBlockEncoder::WriteBlockHeader(BitWriter& writer) const
{
    const ConstantTables& t = Tables();
    for (int32_t i = 0; i < t.headerBytes; ++i)
        writer.WriteBits(8, t.header[i]);
    if (t.tailBits > 0)
        writer.WriteBits(t.tailBits, t.tailValue);
}

void MatchBlockEncoder::WriteEndOfBlock(BitWriter& writer) const
{
    const uint32_t entry = Tables().literalTable[256];
    writer.WriteBits(static_cast<int>(entry & 31), entry >> 5);
}

void MatchBlockEncoder::WriteMatch(int32_t length, int32_t position, BitWriter& writer) const
{
    const ConstantTables& t = Tables();
    const uint32_t entry = t.literalTable[length + 254];
    const int bits = static_cast<int>(entry & 31);
    if (bits > 16)
    {
        writer.WriteBits(16, (entry >> 5) & 0xFFFF);
        writer.WriteBits(bits - 16, entry >> 21);
    }
    else
        writer.WriteBits(bits, entry >> 5);
    // For distance 1000, position is 999, the index 256 + 7 and the code 19 with 8 extra bits.
    // Their value is simply the low bits of position, 999 & 255 = 231, since each code's range
    // starts at a multiple of its size.
    const int code = position < 256 ? t.distanceLookup[position] : t.distanceLookup[256 + (position >> 7)];
    const uint32_t d = t.distanceTable[code];
    writer.WriteBits(static_cast<int>(d & 15), d >> 8);
    const int extra = static_cast<int>((d >> 4) & 15);
    if (extra > 0)
        writer.WriteBits(extra, static_cast<uint32_t>(position) & ((1u << extra) - 1));
}

void MatchBlockEncoder::WriteRecord(const MatchRecord& record, BitWriter& writer) const
{
    if (record.kind != MatchRecord::kMatch)
    {
        const uint32_t entry = Tables().literalTable[record.literal];
        writer.WriteBits(static_cast<int>(entry & 31), entry >> 5);
    }
    if (record.kind != MatchRecord::kLiteral)
        WriteMatch(record.length, record.position, writer);
}

// Alternates between filling the window and writing records until the writer runs short of room,
// the input is used up or maximum bytes are taken. It writes neither the block's header nor its
// end.
void MatchBlockEncoder::Compress(EncoderInput& input, BitWriter& writer, int32_t maximum)
{
    const int32_t startPosition = writer.Position();
    const int32_t pendingBefore = m_Window.UnprocessedCount() + input.count;
    int32_t taken = 0;
    do
    {
        int32_t n = input.count;
        if (maximum >= 0)
            n = std::min(n, maximum - taken);
        n = m_Window.CopyBytes(input.buffer, input.start, n);
        input.Consume(n);
        taken += n;
        while (m_Window.UnprocessedCount() > 0 && writer.SafeToWrite())
        {
            m_Window.NextLiteralOrMatch(m_Record);
            WriteRecord(m_Record, writer);
        }
    } while (writer.SafeToWrite() && (input.count > 0 || m_Window.UnprocessedCount() > 0) && (maximum < 0 || taken < maximum));
    // Writing 600 bytes for 1000 consumed gives 0.6, and above 1.0 the data grew. Bytes left in
    // the window by an earlier call count as consumed too. If no whole byte came out, the previous
    // ratio stands.
    if (writer.Position() != startPosition)
    {
        const int32_t consumed = pendingBefore - (m_Window.UnprocessedCount() + input.count);
        m_LastRatio = consumed > 0 ? static_cast<double>(writer.Position() - startPosition) / consumed : 2.0;
    }
}

// The result points into the window itself, so it must be used up before the window is reset or
// moved.
EncoderInput MatchBlockEncoder::UnprocessedInput() const
{
    EncoderInput unprocessed;
    unprocessed.buffer = m_Window.Bytes();
    unprocessed.start = m_Window.Position();
    unprocessed.count = m_Window.UnprocessedCount();
    return unprocessed;
}

void StoredBlockEncoder::WriteBlock(EncoderInput* input, BitWriter& writer, bool final)
{
    int32_t count = 0;
    // Five bytes are held back: one for the block's three header bits and padding, four for the
    // length and its complement. With 100 free, 1 pending and 500 waiting, 94 go in and the rest
    // stays in input for a later call.
    if (input)
        count = std::clamp(std::min(input->count, writer.FreeBytes() - 5 - writer.PendingBytes()), 0, 0xFFFB);
    writer.WriteBits(3, final ? 1 : 0); // BFINAL, then BTYPE 00
    writer.FlushBits();
    writer.WriteUInt16(static_cast<uint16_t>(count));
    writer.WriteUInt16(static_cast<uint16_t>(count ^ 0xFFFF));
    if (count > 0)
    {
        writer.WriteBytes(input->buffer, input->start, count);
        input->Consume(count);
    }
}

// ---------------------------------------------------------------------------------------------
// DeflateEncoder

DeflateEncoder::DeflateEncoder() : m_BlockEncoder(std::make_unique<MatchBlockEncoder>()) {}
DeflateEncoder::~DeflateEncoder() = default;

bool DeflateEncoder::NeedsInput() const
{
    return m_Input.count == 0 && !m_BlockEncoder->HasUnprocessed();
}

// Keeps the pointer without copying, so the buffer must stay valid until its bytes are consumed. A
// call replaces any input still held, so NeedsInput should be true first.
void DeflateEncoder::SetInput(const uint8_t* buffer, int32_t start, int32_t count)
{
    m_Input.buffer = buffer;
    m_Input.start = start;
    m_Input.count = count;
    if (count > 0 && count < 256)
    {
        // Small input skips the ratio check. With no compressed block open one has to be started;
        // with one open its codes just continue. Nothing leaves kHandlingSmallData, so later input
        // of any size goes into that same block.
        if (m_State == kNotStarted || m_State == kCheckingForIncompressible)
            m_State = kStartingSmallData;
        else if (m_State == kCompressThenCheck)
            m_State = kHandlingSmallData;
    }
}

int32_t DeflateEncoder::GetCompressedOutput(uint8_t* buffer, int32_t size)
{
    m_Output.SetBuffer(buffer, size);
    switch (m_State)
    {
    case kNotStarted:
    {
        // The first compression is a trial. It consumes input and writes output, so both are saved
        // to let a stored block take its place from the same starting point.
        const EncoderInput savedInput = m_Input;
        const BitWriter::State savedOutput = m_Output.Save();
        m_BlockEncoder->WriteBlockHeader(m_Output);
        m_BlockEncoder->Compress(m_Input, m_Output, -1);
        if (m_BlockEncoder->LastCompressionRatio() <= 1.0)
            m_State = kCompressThenCheck;
        else
        {
            m_Input = savedInput;
            m_Output.Restore(savedOutput);
            StoredBlockEncoder::WriteBlock(&m_Input, m_Output, false);
            // The trial left its bytes in the window, while the restored input supplies them
            // again; without the flush they would be encoded twice.
            m_BlockEncoder->Flush();
            m_State = kCheckingForIncompressible;
        }
        break;
    }
    case kSlowDownForIncompressible1:
    case kSlowDownForIncompressible2:
        // The open block's end code must go out once, before any stored block. The second state
        // lets further calls continue with the stored data without repeating it.
        if (m_State == kSlowDownForIncompressible1)
        {
            m_BlockEncoder->WriteEndOfBlock(m_Output);
            m_State = kSlowDownForIncompressible2;
        }
        if (m_InputFromHistory.count > 0)
            StoredBlockEncoder::WriteBlock(&m_InputFromHistory, m_Output, false);
        // m_InputFromHistory points into the window, so the flush waits until it is drained. Until
        // then the window still counts as unprocessed and NeedsInput stays false.
        if (m_InputFromHistory.count == 0)
        {
            m_BlockEncoder->Flush();
            m_State = kCheckingForIncompressible;
        }
        break;
    case kStartingSmallData:
        m_BlockEncoder->WriteBlockHeader(m_Output);
        m_State = kHandlingSmallData;
        m_BlockEncoder->Compress(m_Input, m_Output, -1);
        break;
    case kCompressThenCheck:
        m_BlockEncoder->Compress(m_Input, m_Output, -1);
        if (m_BlockEncoder->LastCompressionRatio() > 1.0)
        {
            m_State = kSlowDownForIncompressible1;
            // Bytes already copied into the window are gone from m_Input and come earlier in the
            // stream, so they must be stored before it.
            m_InputFromHistory = m_BlockEncoder->UnprocessedInput();
        }
        break;
    case kCheckingForIncompressible:
    {
        // The window is empty here (every path into this state resets it), so falling back to
        // a stored block from the restored input loses nothing.
        assert(!m_BlockEncoder->HasUnprocessed());
        const EncoderInput savedInput = m_Input;
        const BitWriter::State savedOutput = m_Output.Save();
        m_BlockEncoder->CompressBlock(m_Input, m_Output, kWholeBlockInput);
        if (m_BlockEncoder->LastCompressionRatio() > 1.0)
        {
            m_Input = savedInput;
            m_Output.Restore(savedOutput);
            StoredBlockEncoder::WriteBlock(&m_Input, m_Output, false);
            m_BlockEncoder->Flush();
        }
        break;
    }
    case kHandlingSmallData:
        m_BlockEncoder->Compress(m_Input, m_Output, -1);
        break;
    }
    return m_Output.Position();
}

bool DeflateEncoder::Finish(uint8_t* buffer, int32_t size, int32_t& written)
{
    written = 0;
    if (m_State == kNotStarted)
        return true;
    m_Output.SetBuffer(buffer, size);
    // Only these states have a compressed block still open; in the others an end code would be
    // read as the start of a new block.
    if (m_State == kSlowDownForIncompressible1 || m_State == kCompressThenCheck || m_State == kHandlingSmallData)
        m_BlockEncoder->WriteEndOfBlock(m_Output);
    // Blocks written with BFINAL 0 promise another one, so an empty stored block with BFINAL 1
    // ends the stream.
    StoredBlockEncoder::WriteBlock(nullptr, m_Output, true);
    written = m_Output.Position();
    return true;
}

// ---------------------------------------------------------------------------------------------
// GzipHeaderWriter

GzipHeaderWriter::GzipHeaderWriter(int32_t level) : m_Header{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}
{
    // In gzip's extra-flags byte, 2 marks the strongest, slowest compression.
    if (level == 10)
        m_Header[8] = 2;
}

void GzipHeaderWriter::UpdateWithBytes(const uint8_t* bytes, int32_t count)
{
    m_Crc = GzipCrc32::Update(m_Crc, bytes, static_cast<size_t>(count));
    m_Length += static_cast<uint32_t>(count);
}

// Writes the CRC and then the plain length, low byte first: a length of 1000 (0x3E8) ends the
// footer with E8 03 00 00. The length counts modulo 2^32, as the gzip field does.
void GzipHeaderWriter::Footer(uint8_t out[8]) const
{
    for (int i = 0; i < 4; ++i)
    {
        out[i] = static_cast<uint8_t>(m_Crc >> (8 * i));
        out[4 + i] = static_cast<uint8_t>(m_Length >> (8 * i));
    }
}
} // namespace Game
