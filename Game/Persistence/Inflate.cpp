/*
 * Decodes DEFLATE data in two ways that share the code-length checks, base tables and fixed codes.
 * InflateDecoder takes its input in pieces: Inflate drains the history window into the caller's
 * buffer and calls Decode for more, and the stored state lets a step that runs out of bits return
 * false and resume later. With gzip framing, header and trailer are states of the same machine,
 * and CRC and length are checked once the window is empty. InflateWhole has the whole input at
 * hand, uses larger tables and writes straight to the output. Malformed input ends in Fail, which
 * throws.
 */
#include "Game/Persistence/Inflate.h"

#include "Game/Persistence/Checksum.h"

#include <algorithm>
#include <cstring>

namespace Game
{
namespace
{
// Indexed by symbol - 257, together with kLengthBase. Symbol 269 gives index 12: base 19 and 2
// extra bits, so a length of 19 to 22.
const uint8_t kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int32_t kLengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
// Distance code 6 starts at 9 and takes (6 - 2) >> 1 = 2 extra bits, so it covers 9 to 12; code 7
// goes on at 13.
const int32_t kDistanceBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385,
                                   513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// The order in which a dynamic block sends the lengths of its code-length code. The list may stop
// early, and the symbols not reached get length 0.
const uint8_t kCodeOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

[[noreturn]] void Fail(const char* message) { throw CompressedDataError(message); }

constexpr const char* kInvalidHuffman = "invalid Huffman data";
constexpr const char* kInvalidData = "invalid compressed data";

// Huffman codes are sent starting with their highest bit, while the readers take the lowest bit
// first, so a code is turned round before it serves as a table index. Binary 110 of length 3
// becomes 011.
uint32_t Reverse(uint32_t code, int length)
{
    uint32_t r = 0;
    for (int i = 0; i < length; ++i, code >>= 1)
        r = (r << 1) | (code & 1);
    return r;
}

// The whole-buffer decoder's table: one lookup in a table of 2^rootBits entries gives the
// symbol and its code length; a longer code takes one more lookup in a second-level table of its
// prefix. An entry is (symbol << 16) | flags | length. Invalid entries (bit patterns no code
// covers) hold the number of bits the lookup examined, so a decode short of bits can tell "cut"
// from "malformed". Checked as HuffmanDecodeTable is: both refuse and accept the same sets.
class WholeHuffmanTable
{
public:
    static constexpr int kMaxSymbols = 288;
    static constexpr uint32_t kLengthMask = 0x1F;
    static constexpr uint32_t kSubTable = 0x20; // symbol field: offset of the second-level table
    static constexpr uint32_t kInvalid = 0x40;
    // Bits 8 to 11 of a kSubTable entry hold the index width of its second-level table. The
    // table's offset fits the 16 bits of the symbol field, because kCapacity is 1024 + 288 x 32 =
    // 10240.
    static constexpr int kSubBitsShift = 8;
    // Root of 10 bits: 1024 entries. An incomplete set may give every code of more than 10 bits
    // a root prefix of its own: 288 second-level tables of at most 2^5 entries. (With 8 root
    // bits, sets of at most 32 symbols need at most 32 x 2^7.)
    static constexpr int kCapacity = 1024 + kMaxSymbols * 32;

    WholeHuffmanTable() {} // entries are written by Build, never read before it
    void Build(const uint8_t* lengths, int count);
    // The entry for the low bits of `bits` (at least 15 valid bits, or zeros past the input).
    uint32_t Lookup(uint64_t bits) const
    {
        // With 10 root bits and a 12-bit code, the low 10 bits find a kSubTable entry; the bits
        // after them, as many as that entry's width says, pick the final one.
        uint32_t e = m_Entries[bits & m_RootMask];
        if (e & kSubTable)
            e = m_Entries[(e >> 16) + ((bits >> m_RootBits) & ((1u << ((e >> kSubBitsShift) & 15)) - 1))];
        return e;
    }

private:
    int32_t m_RootBits = 7;
    uint32_t m_RootMask = 0x7F;
    uint32_t m_Entries[kCapacity];
};

// Lengths of at most 15 bits forming a prefix code (over-subscribed sets raise); the count of
// codes of each length, and the longest length, go to the caller.
int CheckCodeLengths(const uint8_t* lengths, int count, int lengthCount[17])
{
    // Bounds count before the callers fill arrays that are sized for the largest symbol set.
    if (count < 0 || count > HuffmanDecodeTable::kMaxSymbols)
        Fail(kInvalidHuffman);
    std::fill_n(lengthCount, 17, 0);
    for (int i = 0; i < count; ++i)
    {
        if (lengths[i] > 15)
            Fail(kInvalidHuffman);
        ++lengthCount[lengths[i]];
    }
    // Length 0 marks a symbol without a code. Left in, its count would push up the first code of
    // length 1 in FirstCodes.
    lengthCount[0] = 0;
    // Kraft sum: an over-subscribed set would make codes collide. An incomplete one is a prefix
    // code all the same; the patterns it leaves uncovered raise only when they are met.
    int left = 1, maxLength = 0;
    // left is the number of codes still free at this length, and it doubles with each further bit.
    // Lengths 1, 2, 2 give 2 - 1 = 1, then 2 - 2 = 0, a complete set; three codes of length 1 give
    // 2 - 3 = -1 and raise.
    for (int len = 1; len <= 15; ++len)
    {
        left = (left << 1) - lengthCount[len];
        if (left < 0)
            Fail(kInvalidHuffman);
        if (lengthCount[len] > 0)
            maxLength = len;
    }
    return maxLength;
}

// The first canonical code of each length (RFC 1951, 3.2.2).
void FirstCodes(const int lengthCount[17], uint32_t nextCode[16])
{
    // Codes of one length are consecutive, and the next length starts after them with a 0 bit
    // added. One code of length 1, one of length 2 and two of length 3 start at 0, 2 (binary 10)
    // and 6 (binary 110).
    uint32_t code = 0;
    nextCode[0] = 0;
    for (int len = 1; len <= 15; ++len)
    {
        code = (code + static_cast<uint32_t>(lengthCount[len - 1])) << 1;
        nextCode[len] = code;
    }
}

// Tables for blocks of type 1, whose code lengths are set by the format and not sent with the
// data.
struct FixedTables
{
    HuffmanDecodeTable literals; // the resumable decoder's
    WholeHuffmanTable wholeLiterals;
    WholeHuffmanTable wholeDistances;
    // Fixed distance codes are plain 5-bit numbers, but GetBits returns them with the first bit
    // lowest. Code 1 arrives as 16, and entry 16 gives back 1.
    uint8_t distanceMap[32];
    FixedTables()
    {
        uint8_t lengths[288];
        for (int i = 0; i < 288; ++i)
            lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        literals.Build(lengths, 288);
        wholeLiterals.Build(lengths, 288);
        // Reuses the front of the array. Codes 30 and 31 get a length as well, which makes the set
        // complete; they are refused where distances are decoded.
        std::fill_n(lengths, 32, uint8_t{5});
        wholeDistances.Build(lengths, 32);
        for (uint32_t i = 0; i < 32; ++i)
            distanceMap[i] = static_cast<uint8_t>(Reverse(i, 5));
    }
};

const FixedTables& Fixed()
{
    // Built on the first call, with the language guarding the initialization when several threads
    // arrive together; const afterwards, so decoders share one copy.
    static const FixedTables tables;
    return tables;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// BitReader, HistoryWindow

int32_t BitReader::CopyTo(uint8_t* out, int32_t length)
{
    // Expects the reader at a byte boundary. The bytes already in the bit buffer come before those
    // at m_Next, so they go out first, and the rest is copied in one block. Returns less than
    // length when the input runs short.
    int32_t copied = 0;
    while (m_BitCount >= 8 && copied < length)
    {
        out[copied++] = static_cast<uint8_t>(m_Bits);
        SkipBits(8);
    }
    const int32_t n = std::min(length - copied, m_End - m_Next);
    if (n > 0)
    {
        std::memcpy(out + copied, m_Input + m_Next, static_cast<size_t>(n));
        m_Next += n;
        copied += n;
    }
    return copied;
}

void HistoryWindow::WriteLengthDistance(int32_t length, int32_t distance)
{
    // m_Total counts what was written since the start, so early in the data a distance can't reach
    // window bytes that nothing has filled yet.
    if (distance > m_Total)
        Fail("invalid distance: reaches before the start of the data");
    // Room for length bytes is the caller's duty, and DecodeBlock keeps more than 258 free.
    // Without it, bytes not yet read would be overwritten.
    m_Held += length;
    m_Total += length;
    // The mask wraps a position, a negative one included, which needs kSize to be a power of two:
    // m_End 10 and distance 20 give kSize - 10.
    int32_t from = (m_End - distance) & (kSize - 1);
    // Neither range crosses the end of the buffer here, so plain indexes do. A length of 7 at
    // distance 3 after "abc" reads bytes it has just written and gives "abcabca", which is why
    // overlapping matches are copied one byte at a time, upwards.
    if (m_End < kSize - length && from <= kSize - length)
    {
        uint8_t* to = m_Buffer + m_End;
        const uint8_t* source = m_Buffer + from;
        if (length <= distance && length >= 32) // memmove: a distance of the whole window copies a byte onto itself
            std::memmove(to, source, static_cast<size_t>(length));
        else
            for (int32_t i = 0; i < length; ++i) // short, or overlapping: the pattern repeats
                to[i] = source[i];
        m_End += length;
        return;
    }
    // Source or target may cross the buffer's end, so both positions wrap after each byte.
    for (int32_t i = 0; i < length; ++i)
    {
        m_Buffer[m_End] = m_Buffer[from];
        m_End = (m_End + 1) & (kSize - 1);
        from = (from + 1) & (kSize - 1);
    }
}

int32_t HistoryWindow::CopyFrom(BitReader& reader, int32_t length)
{
    // Limited by the request, the room and the input, so unread bytes are not overwritten. The
    // copy has two parts when it passes the end of the buffer: with 10 bytes left there and a
    // length of 30, 10 go to the end and 20 to the start.
    length = std::min({length, FreeBytes(), reader.AvailableBytes()});
    const int32_t first = std::min(length, kSize - m_End);
    int32_t copied = reader.CopyTo(m_Buffer + m_End, first);
    if (copied == first && first < length)
        copied += reader.CopyTo(m_Buffer, length - first);
    m_End = (m_End + copied) & (kSize - 1);
    m_Held += copied;
    m_Total += copied;
    return copied;
}

int32_t HistoryWindow::CopyTo(uint8_t* out, int32_t length)
{
    const int32_t n = std::min(length, m_Held);
    if (n <= 0)
        return 0;
    // Unread bytes are the last m_Held before m_End. Reading them lowers m_Held and leaves the
    // bytes in place, since later matches may still refer to them.
    const int32_t start = (m_End - m_Held) & (kSize - 1);
    const int32_t first = std::min(n, kSize - start);
    std::memcpy(out, m_Buffer + start, static_cast<size_t>(first));
    if (first < n)
        std::memcpy(out + first, m_Buffer, static_cast<size_t>(n - first));
    m_Held -= n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// HuffmanDecodeTable

void HuffmanDecodeTable::Build(const uint8_t* lengths, int count)
{
    int lengthCount[17];
    // Has to come first: it bounds count and the lengths before they are copied or used as shifts.
    CheckCodeLengths(lengths, count, lengthCount);
    // Codes of up to this many bits are found with one lookup; longer ones go on into a binary
    // tree kept in m_Left and m_Right.
    m_LookupBits = count == kMaxSymbols ? 9 : 7;
    m_LookupMask = (1u << m_LookupBits) - 1;
    const uint32_t size = 1u << m_LookupBits;
    std::fill_n(m_Lookup, size, kNoCode);
    std::fill_n(m_Left, kMaxNodes, kNoCode);
    std::fill_n(m_Right, kMaxNodes, kNoCode);
    std::memcpy(m_Lengths, lengths, static_cast<size_t>(count));
    uint32_t nextCode[16];
    FirstCodes(lengthCount, nextCode);
    // Nodes are numbered from count up and stored negated, so a negative entry leads to a node.
    // Starting above 0 matters, because a negated 0 would read as symbol 0.
    int16_t nextNode = static_cast<int16_t>(count);
    for (int symbol = 0; symbol < count; ++symbol)
    {
        const int len = lengths[symbol];
        if (len == 0)
            continue;
        const uint32_t c = Reverse(nextCode[len]++, len);
        if (len <= m_LookupBits)
        {
            if (c >= 1u << len)
                Fail(kInvalidHuffman);
            // The bits above a short code belong to whatever follows it, so each index ending in
            // the code gets the symbol: a 7-bit code in a 9-bit table fills 4 entries, 128 apart.
            for (uint32_t at = c; at < size; at += 1u << len)
                m_Lookup[at] = static_cast<int16_t>(symbol);
            continue;
        }
        // The bits past the lookup's, one tree level each.
        int16_t* entry = &m_Lookup[c & m_LookupMask];
        // An 11-bit code with 9 lookup bits goes two levels down, by bits 9 and 10. A missing node
        // is made on the way; meeting a symbol instead would mean that a shorter code is a prefix
        // of this one.
        for (int bit = m_LookupBits; bit < len; ++bit)
        {
            if (*entry == kNoCode)
            {
                if (nextNode >= kMaxNodes)
                    Fail(kInvalidHuffman);
                *entry = static_cast<int16_t>(-nextNode++);
            }
            else if (*entry >= 0)
                Fail(kInvalidHuffman);
            const int node = -*entry;
            entry = (c >> bit) & 1 ? &m_Right[node] : &m_Left[node];
        }
        if (*entry != kNoCode)
            Fail(kInvalidHuffman);
        *entry = static_cast<int16_t>(symbol);
    }
}

// Returns -1 when more input is needed and has then skipped no bits, so the caller can repeat the
// call once there is more.
int32_t HuffmanDecodeTable::NextSymbol(BitReader& reader) const
{
    const uint64_t bits = reader.TryLoad16Bits();
    const int held = reader.BitCount();
    if (held == 0)
        return -1;
    // Bits past those held read as zeros: a symbol found with them is right when its length is
    // held, and otherwise more input may change it.
    int32_t v = m_Lookup[bits & m_LookupMask];
    int examined = m_LookupBits;
    // Each tree level uses one more bit. The walk stops at a symbol or at a pattern without a
    // code, and examined then says how many bits led there.
    while (v < 0)
        v = (bits >> examined++) & 1 ? m_Right[-v] : m_Left[-v];
    if (v == kNoCode)
    {
        // With 8 bits held and 9 examined, the pattern includes a zero that was not in the input,
        // so further input may still turn it into a valid code.
        if (examined > held)
            return -1;
        Fail(kInvalidHuffman);
    }
    const int len = m_Lengths[v];
    if (len > held)
        return -1;
    reader.SkipBits(len);
    return v;
}

// ---------------------------------------------------------------------------------------------
// GzipHeaderReader

bool GzipHeaderReader::ReadHeader(BitReader& reader)
{
    // A state machine that takes one input byte per step; running out returns false with state and
    // counter kept, so the next call goes on at the same byte. States 0 to 6 are the fixed part, 7
    // to 9 the extra field, 10 the file name, 11 the comment, 12 and 13 the header CRC, whose
    // bytes are stepped over, and 14 the end.
    for (;;)
    {
        if (m_HeaderState == 14)
            return true;
        // The tests below stand before the read, so an absent field uses no byte. With flags 0 the
        // state goes from 7 through 10, 11 and 12 to 14 without touching the input, and the first
        // block begins right after the OS byte; with flags 8 just the name is read.
        int32_t byte = 0;
        // states that have nothing to read when their flag is clear
        if (m_HeaderState == 7 && !(m_Flags & 4))
        {
            m_HeaderState = 10;
            continue;
        }
        if (m_HeaderState == 10 && !(m_Flags & 8))
        {
            m_HeaderState = 11;
            continue;
        }
        if (m_HeaderState == 11 && !(m_Flags & 16))
        {
            m_HeaderState = 12;
            continue;
        }
        if (m_HeaderState == 12 && !(m_Flags & 2))
        {
            m_HeaderState = 14;
            continue;
        }
        // Also covers an extra field of length 0, which would otherwise swallow the byte after it.
        if (m_HeaderState == 9 && m_Counter >= m_ExtraLength)
        {
            m_HeaderState = 10;
            continue;
        }
        byte = reader.GetBits(8);
        if (byte < 0)
            return false;
        switch (m_HeaderState)
        {
        case 0:
            if (byte != 0x1F)
                Fail("bad gzip magic");
            m_HeaderState = 1;
            break;
        case 1:
            if (byte != 0x8B)
                Fail("bad gzip magic");
            m_HeaderState = 2;
            break;
        case 2:
            if (byte != 8)
                Fail("unknown compression method");
            m_HeaderState = 3;
            break;
        case 3:
            m_Flags = byte;
            m_Counter = 0;
            m_HeaderState = 4;
            break;
        case 4: // MTIME
            if (++m_Counter == 4)
                m_HeaderState = 5;
            break;
        case 5: // XFL
            m_HeaderState = 6;
            break;
        case 6: // OS
            m_HeaderState = 7;
            break;
        case 7:
            // Low byte first: the bytes 2 and 1 give 2 | 1 << 8 = 258.
            m_ExtraLength = byte;
            m_HeaderState = 8;
            break;
        case 8:
            m_ExtraLength |= byte << 8;
            m_Counter = 0;
            m_HeaderState = 9;
            break;
        case 9:
            ++m_Counter;
            break;
        case 10: // file name, up to its zero byte
            if (byte == 0)
                m_HeaderState = 11;
            break;
        case 11: // comment
            if (byte == 0)
                m_HeaderState = 12;
            break;
        case 12:
            m_HeaderState = 13;
            break;
        case 13:
            m_HeaderState = 14;
            break;
        default:
            Fail("unknown decoder state");
        }
    }
}

bool GzipHeaderReader::ReadFooter(BitReader& reader)
{
    // Drops the bits left over in the last block's final byte. When a later call resumes the
    // trailer, the reader is already on a boundary.
    reader.SkipToByteBoundary();
    // Runs on the first call. m_Counter was used by the header and has to be reset, but a second
    // reset on a resumed call would start the count over in the middle of the trailer.
    if (m_TrailerState == 15)
    {
        m_TrailerState = 16;
        m_Counter = 0;
    }
    while (m_Counter < 8)
    {
        const int32_t byte = reader.GetBits(8);
        if (byte < 0)
            return false;
        // Four bytes of CRC, then four of length, both low byte first: the byte at counter 5 goes
        // to bits 8 to 15 of the length.
        if (m_Counter < 4)
            m_ExpectedCrc |= static_cast<uint32_t>(byte) << (8 * m_Counter);
        else
            m_ExpectedLength |= static_cast<uint32_t>(byte) << (8 * (m_Counter - 4));
        ++m_Counter;
    }
    return true;
}

void GzipHeaderReader::UpdateWithBytes(const uint8_t* bytes, int32_t count)
{
    m_Crc = GzipCrc32::Update(m_Crc, bytes, static_cast<size_t>(count));
    m_Length += static_cast<uint32_t>(count); // modulo 2^32, as the trailer keeps it
}

// Meaningful once the whole output has gone through UpdateWithBytes and the trailer has been read;
// before that the values differ even for good data.
void GzipHeaderReader::Validate() const
{
    if (m_Crc != m_ExpectedCrc)
        Fail("gzip CRC-32 mismatch");
    if (m_Length != m_ExpectedLength)
        Fail("gzip length mismatch");
}

// ---------------------------------------------------------------------------------------------
// InflateDecoder

InflateDecoder::InflateDecoder()
    : m_Window(std::make_unique<HistoryWindow>()), m_LiteralTable(std::make_unique<HuffmanDecodeTable>()),
      m_DistanceTable(std::make_unique<HuffmanDecodeTable>()), m_CodeLengthTable(std::make_unique<HuffmanDecodeTable>())
{
}

InflateDecoder::~InflateDecoder() = default;

// Belongs before the first Inflate: it sets the state to the gzip header, so in the middle of the
// data the next bytes would be taken for one.
void InflateDecoder::SetGzipFraming()
{
    m_FormatReader = std::make_unique<GzipHeaderReader>();
    m_Gzip = true;
    m_State = kReadingGzipHeader;
}

int32_t InflateDecoder::Inflate(uint8_t* out, int32_t length)
{
    // Each round empties the window into the caller's buffer first and decodes when the caller
    // still wants bytes. A result below length means that the data has ended or the input has run
    // out.
    int32_t total = 0;
    for (;;)
    {
        const int32_t copied = m_Window->CopyTo(out, length);
        if (copied > 0)
        {
            // The checksum follows the bytes as they are handed out, not as they are decoded.
            if (m_Gzip)
                m_FormatReader->UpdateWithBytes(out, copied);
            total += copied;
            out += copied;
            length -= copied;
        }
        if (length == 0 || Finished() || !Decode())
            break;
    }
    // The trailer can be read while decoded bytes still wait in the window for the next call;
    // checking at that point would compare the CRC of a part of the output.
    if (m_State == kVerifyingFooter && m_Window->AvailableBytes() == 0)
        m_FormatReader->Validate();
    return total;
}

// Does one step and returns true for progress, false when it needs more input. Progress is kept in
// members, so a repeated call goes on with the read that fell short.
bool InflateDecoder::Decode()
{
    if (m_State == kDone || m_State == kVerifyingFooter)
        return true;
    if (m_Gzip)
    {
        if (m_State == kReadingGzipHeader)
        {
            if (!m_FormatReader->ReadHeader(m_Reader))
                return false;
            m_State = kReadingBFinal;
        }
        else if (m_State == kStartReadingFooter || m_State == kReadingFooter)
        {
            m_State = kReadingFooter;
            if (!m_FormatReader->ReadFooter(m_Reader))
                return false;
            m_State = kVerifyingFooter;
            return true;
        }
    }
    if (m_State == kReadingBFinal)
    {
        const int32_t bit = m_Reader.GetBits(1);
        if (bit < 0)
            return false;
        m_FinalBlock = bit != 0;
        m_State = kReadingBType;
    }
    if (m_State == kReadingBType)
    {
        const int32_t type = m_Reader.GetBits(2);
        if (type < 0)
            return false;
        m_BlockType = type;
        if (type == 0)
            m_State = kUncompressedAligning;
        else if (type == 1)
        {
            m_Literals = &Fixed().literals;
            m_State = kDecodeTop;
        }
        else if (type == 2)
            m_State = kReadingNumLitCodes;
        else
            Fail("unknown block type");
    }
    bool endOfBlock = false;
    bool result;
    // The comparison with kDecodeTop tells a dynamic block's header from its data, so the header
    // states have to keep lower values than the data states.
    if (m_BlockType == 0)
        result = DecodeUncompressedBlock(endOfBlock);
    else if (m_BlockType == 2 && m_State < kDecodeTop)
        result = DecodeDynamicBlockHeader();
    else
        result = DecodeBlock(endOfBlock);
    // The block decoders leave kReadingBFinal behind; after the final block that is replaced, so
    // no further block header is read.
    if (endOfBlock && m_FinalBlock)
        m_State = m_Gzip ? kStartReadingFooter : kDone;
    return result;
}

bool InflateDecoder::DecodeUncompressedBlock(bool& endOfBlock)
{
    for (;;)
    {
        switch (m_State)
        {
        case kUncompressedAligning:
            m_Reader.SkipToByteBoundary();
            m_State = kUncompressedByte1;
            break;
        case kUncompressedByte1:
        case kUncompressedByte2:
        case kUncompressedByte3:
        case kUncompressedByte4:
        {
            const int32_t byte = m_Reader.GetBits(8);
            if (byte < 0)
                return false;
            // Relies on the four byte states having consecutive values: the distance from the
            // first one is the index.
            m_StoredHeader[m_State - kUncompressedByte1] = static_cast<uint8_t>(byte);
            if (m_State != kUncompressedByte4)
            {
                m_State = static_cast<State>(m_State + 1);
                break;
            }
            // The length is followed by its complement. The bytes 5, 0, 250, 255 give 5 and 65530,
            // and 65530 ^ 65535 = 5 matches.
            m_StoredRemaining = m_StoredHeader[0] | (m_StoredHeader[1] << 8);
            const int32_t check = m_StoredHeader[2] | (m_StoredHeader[3] << 8);
            if (m_StoredRemaining != (check ^ 0xFFFF))
                Fail("invalid stored block length");
            m_State = kDecodingUncompressed;
            break;
        }
        case kDecodingUncompressed:
        {
            // Copies what the window and the input allow; the rest stays in m_StoredRemaining for
            // the next call. A block of length 0 ends right away.
            m_StoredRemaining -= m_Window->CopyFrom(m_Reader, m_StoredRemaining);
            if (m_StoredRemaining == 0)
            {
                m_State = kReadingBFinal;
                endOfBlock = true;
                return true;
            }
            // A full window counts as progress, since Inflate empties it and comes back; otherwise
            // the input has run out.
            return m_Window->FreeBytes() == 0;
        }
        default:
            Fail("unknown decoder state");
        }
    }
}

// Decodes symbols until the block ends, the input runs out (false) or the window gets tight
// (true). The states follow one match through its parts, so a match cut off between two pieces of
// input resumes at the part that was short.
bool InflateDecoder::DecodeBlock(bool& endOfBlock)
{
    int32_t freeBytes = m_Window->FreeBytes();
    // Each step may write up to 258 bytes: the window is checked once per symbol.
    while (freeBytes > 258)
    {
        switch (m_State)
        {
        case kDecodeTop:
        {
            const int32_t symbol = m_Literals->NextSymbol(m_Reader);
            if (symbol < 0)
                return false;
            if (symbol < 256)
            {
                m_Window->Write(static_cast<uint8_t>(symbol));
                --freeBytes;
                continue;
            }
            if (symbol == 256)
            {
                endOfBlock = true;
                m_State = kReadingBFinal;
                return true;
            }
            if (symbol > 285)
                Fail(kInvalidData);
            // For now this is a table index; the next state turns it into the length.
            m_Length = symbol - 257;
            m_ExtraBits = kLengthExtraBits[m_Length];
            m_State = kHaveInitialLength;
            [[fallthrough]];
        }
        case kHaveInitialLength:
        {
            int32_t extra = 0;
            if (m_ExtraBits > 0)
            {
                extra = m_Reader.GetBits(m_ExtraBits);
                if (extra < 0)
                    return false;
            }
            // Changes the meaning of m_Length from index to length, so it may run once per match.
            // The state moves on right after it, before the next read that can fall short.
            m_Length = kLengthBase[m_Length] + extra;
            m_State = kHaveFullLength;
            [[fallthrough]];
        }
        case kHaveFullLength:
        {
            if (m_BlockType == 2)
            {
                m_DistanceCode = m_DistanceTable->NextSymbol(m_Reader);
                if (m_DistanceCode < 0)
                    return false;
            }
            else
            {
                const int32_t bits = m_Reader.GetBits(5);
                if (bits < 0)
                    return false;
                m_DistanceCode = Fixed().distanceMap[bits];
            }
            // Codes 30 and 31 can be decoded but have no entry in kDistanceBase.
            if (m_DistanceCode >= 30)
                Fail("invalid distance code");
            m_State = kHaveDistCode;
            [[fallthrough]];
        }
        case kHaveDistCode:
        {
            int32_t distance;
            if (m_DistanceCode > 3)
            {
                // Code 29 takes 13 bits: 24577 plus at most 8191 makes 32768, the longest
                // distance. Codes 0 to 3 stand for 1 to 4 directly.
                const int32_t extra = m_Reader.GetBits((m_DistanceCode - 2) >> 1);
                if (extra < 0)
                    return false;
                distance = kDistanceBase[m_DistanceCode] + extra;
            }
            else
                distance = m_DistanceCode + 1;
            m_Window->WriteLengthDistance(m_Length, distance);
            freeBytes -= m_Length;
            m_State = kDecodeTop;
            break;
        }
        default:
            Fail("unknown decoder state");
        }
    }
    // At most 258 bytes are free: Inflate drains the window and calls again, and the state is
    // still that of the next symbol.
    return true;
}

// Reads the code tables of a type 2 block. Each part falls through to the next, and the switch
// enters at the stored state, so a resumed call skips the fields already read.
bool InflateDecoder::DecodeDynamicBlockHeader()
{
    switch (m_State)
    {
    case kReadingNumLitCodes:
    {
        const int32_t bits = m_Reader.GetBits(5);
        if (bits < 0)
            return false;
        m_LiteralCodeCount = bits + 257;
        m_State = kReadingNumDistCodes;
        [[fallthrough]];
    }
    case kReadingNumDistCodes:
    {
        const int32_t bits = m_Reader.GetBits(5);
        if (bits < 0)
            return false;
        m_DistanceCodeCount = bits + 1;
        m_State = kReadingNumCodeLengthCodes;
        [[fallthrough]];
    }
    case kReadingNumCodeLengthCodes:
    {
        const int32_t bits = m_Reader.GetBits(4);
        if (bits < 0)
            return false;
        m_CodeLengthCodeCount = bits + 4;
        m_LoopCounter = 0;
        m_State = kReadingCodeLengthCodes;
        [[fallthrough]];
    }
    case kReadingCodeLengthCodes:
    {
        while (m_LoopCounter < m_CodeLengthCodeCount)
        {
            const int32_t bits = m_Reader.GetBits(3);
            if (bits < 0)
                return false;
            m_CodeLengthTreeCodeLength[kCodeOrder[m_LoopCounter++]] = static_cast<uint8_t>(bits);
        }
        // The array is kept between blocks, so lengths that were not sent are cleared; otherwise
        // those of an earlier block would be used.
        for (int i = m_CodeLengthCodeCount; i < 19; ++i)
            m_CodeLengthTreeCodeLength[kCodeOrder[i]] = 0;
        m_CodeLengthTable->Build(m_CodeLengthTreeCodeLength, 19);
        // Both sets arrive as one run of lengths, so a repeat may begin in the literal part and
        // end in the distance part.
        m_CodeArraySize = m_LiteralCodeCount + m_DistanceCodeCount;
        m_LoopCounter = 0;
        m_State = kReadingTreeCodesBefore;
        [[fallthrough]];
    }
    case kReadingTreeCodesBefore:
    case kReadingTreeCodesAfter:
    {
        while (m_LoopCounter < m_CodeArraySize)
        {
            if (m_State == kReadingTreeCodesBefore)
            {
                m_LengthCode = m_CodeLengthTable->NextSymbol(m_Reader);
                if (m_LengthCode < 0)
                    return false;
                if (m_LengthCode <= 15)
                {
                    m_CodeList[m_LoopCounter++] = static_cast<uint8_t>(m_LengthCode);
                    continue;
                }
                m_State = kReadingTreeCodesAfter;
            }
            // a repeat: its extra bits must all be there (the symbol is kept until they are)
            if (!m_Reader.EnsureBits(m_LengthCode == 16 ? 2 : m_LengthCode == 17 ? 3 : 7))
                return false;
            int32_t repeat;
            uint8_t value = 0;
            // Symbol 16 repeats the previous length 3 to 6 times and is refused at the start,
            // where there is none; 17 writes 3 to 10 zeros and 18 writes 11 to 138.
            if (m_LengthCode == 16)
            {
                if (m_LoopCounter == 0)
                    Fail(kInvalidData);
                value = m_CodeList[m_LoopCounter - 1];
                repeat = 3 + m_Reader.GetBits(2);
            }
            else if (m_LengthCode == 17)
                repeat = 3 + m_Reader.GetBits(3);
            else
                repeat = 11 + m_Reader.GetBits(7);
            if (m_LoopCounter + repeat > m_CodeArraySize)
                Fail(kInvalidData);
            std::fill_n(m_CodeList + m_LoopCounter, repeat, value);
            m_LoopCounter += repeat;
            m_State = kReadingTreeCodesBefore;
        }
        // Symbols 286-287 and distance codes 30-31 never occur in valid data; their lengths are
        // kept, so a set that gives them codes still has to be a complete code.
        uint8_t literalLengths[288] = {};
        uint8_t distanceLengths[32] = {};
        std::memcpy(literalLengths, m_CodeList, static_cast<size_t>(m_LiteralCodeCount));
        std::memcpy(distanceLengths, m_CodeList + m_LiteralCodeCount, static_cast<size_t>(m_DistanceCodeCount));
        // Without a code for symbol 256 the block could not end.
        if (literalLengths[256] == 0)
            Fail(kInvalidData);
        // Built for 288 symbols whatever number was sent, which also makes Build take the 9-bit
        // lookup; the lengths not sent are 0.
        m_LiteralTable->Build(literalLengths, 288);
        m_DistanceTable->Build(distanceLengths, 32);
        m_Literals = m_LiteralTable.get();
        m_State = kDecodeTop;
        return true;
    }
    default:
        Fail("unknown decoder state");
    }
}

// ---------------------------------------------------------------------------------------------
// InflateWhole

namespace
{
// Works in two passes: the first places the short codes and finds how deep the second-level table
// of each root prefix has to be, the second fills those tables once their offsets are known.
void WholeHuffmanTable::Build(const uint8_t* lengths, int count)
{
    int lengthCount[17];
    const int maxLength = CheckCodeLengths(lengths, count, lengthCount);

    // No wider than the longest code: 5-bit distance codes give a table of 32 entries. A set
    // without codes gets 1 bit and two invalid entries, so it raises when it is used, not here.
    m_RootBits = std::max(1, std::min(count == kMaxSymbols ? 10 : 8, maxLength));
    m_RootMask = (1u << m_RootBits) - 1;
    const uint32_t root = 1u << m_RootBits;
    std::fill_n(m_Entries, root, kInvalid | static_cast<uint32_t>(m_RootBits));

    uint32_t nextCode[16];
    FirstCodes(lengthCount, nextCode);
    // Kept for the second pass, since nextCode has moved on by then.
    uint16_t reversed[kMaxSymbols];
    uint8_t depth[1024] = {}; // second-level depth per root prefix
    for (int symbol = 0; symbol < count; ++symbol)
    {
        const int len = lengths[symbol];
        if (len == 0)
            continue;
        const uint32_t c = Reverse(nextCode[len]++, len);
        reversed[symbol] = static_cast<uint16_t>(c);
        if (len <= m_RootBits)
        {
            for (uint32_t at = c; at < root; at += 1u << len)
                m_Entries[at] = (static_cast<uint32_t>(symbol) << 16) | static_cast<uint32_t>(len);
            continue;
        }
        uint8_t& d = depth[c & m_RootMask];
        d = std::max<uint8_t>(d, static_cast<uint8_t>(len - m_RootBits));
    }
    if (maxLength > m_RootBits)
    {
        uint32_t next = root;
        for (uint32_t prefix = 0; prefix < root; ++prefix)
        {
            const uint32_t d = depth[prefix];
            if (d == 0)
                continue;
            if (next + (1u << d) > static_cast<uint32_t>(kCapacity))
                Fail(kInvalidHuffman);
            m_Entries[prefix] = (next << 16) | kSubTable | (d << kSubBitsShift) | static_cast<uint32_t>(m_RootBits);
            // The length in an uncovered entry is the full number of bits looked at, root and
            // second level together; WholeBits::Decode compares it with the number of real bits.
            std::fill_n(m_Entries + next, 1u << d, kInvalid | (static_cast<uint32_t>(m_RootBits) + d));
            next += 1u << d;
        }
        for (int symbol = 0; symbol < count; ++symbol)
        {
            const int len = lengths[symbol];
            if (len <= m_RootBits)
                continue;
            const uint32_t c = reversed[symbol];
            const uint32_t pointer = m_Entries[c & m_RootMask];
            const uint32_t base = pointer >> 16, size = 1u << ((pointer >> kSubBitsShift) & 15);
            // A 12-bit code with 10 root bits in a table of depth 3 fills 2 of its 8 entries, 4
            // apart. The stored length is the full 12, so one Skip takes the whole code.
            for (uint32_t at = c >> m_RootBits; at < size; at += 1u << (len - m_RootBits))
                m_Entries[base + at] = (static_cast<uint32_t>(symbol) << 16) | static_cast<uint32_t>(len);
        }
    }
}


constexpr const char* kEndsEarly = "compressed data ends early";

// Bits from a buffer held whole: refills take eight bytes at once while eight remain; past the
// end they shift in zeros and count them, so a decode that used them is told apart as cut.
struct WholeBits
{
    const uint8_t* in;
    const uint8_t* end;
    uint64_t bits = 0;
    int count = 0;   // bits held
    int phantom = 0; // of those, the top ones that are zeros past the end

    void Refill()
    {
        // Above 56 bits there is no room for another whole byte.
        if (count > 56)
            return;
        if (end - in >= 8)
        {
            uint64_t word;
            // The first input byte has to land in the lowest bits, which this load gives on a
            // little-endian machine.
            std::memcpy(&word, in, 8);
            // Bytes above the new count are the next ones again: a later refill ORs in the same
            // bits.
            bits |= word << count;
            in += (63 - count) >> 3;
            // With 10 bits held, (63 - 10) >> 3 = 6 bytes are taken, and 10 | 56 = 58 is the new
            // count, 10 + 48.
            count |= 56;
            return;
        }
        while (count <= 56)
        {
            if (in < end)
                bits |= static_cast<uint64_t>(*in++) << count;
            else
                phantom += 8;
            count += 8;
        }
    }
    void Skip(int n)
    {
        bits >>= n;
        count -= n;
    }
    uint32_t Get(int n) // n <= 32
    {
        if (count < n)
            Refill();
        const uint32_t v = static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
        Skip(n);
        return v;
    }
    void CheckNotPastEnd() const
    {
        // The added zeros lie on top, so fewer bits left than phantom means that some were used.
        // With 12 held, 8 of them phantom, taking 6 leaves 6 and raises.
        if (count < phantom)
            Fail(kEndsEarly);
    }
    // Whole bytes held and not used, given back to the input.
    void Unread()
    {
        // Expects the partial byte to be skipped already, so the real bits make up whole bytes.
        // Phantom bits did not come from the input and are left out of the count.
        CheckNotPastEnd();
        in -= (count - phantom) >> 3;
        // Refill may have left input bits above count. They are cleared too, or they would be ORed
        // with different bytes after the position changes.
        bits = 0;
        count = 0;
        phantom = 0;
    }
    uint32_t Decode(const WholeHuffmanTable& table)
    {
        // Callers refill ahead, so enough bits for the longest code are held, real or phantom.
        const uint32_t e = table.Lookup(bits);
        const int len = static_cast<int>(e & WholeHuffmanTable::kLengthMask);
        // An uncovered pattern is cut input when the lookup examined more bits than are real, and
        // malformed otherwise. A valid symbol made with phantom bits passes here and is caught by
        // the next CheckNotPastEnd.
        if (e & WholeHuffmanTable::kInvalid)
            Fail(len > count - phantom ? kEndsEarly : kInvalidHuffman);
        Skip(len);
        return e >> 16;
    }
};

// Three tables of 10240 entries of 4 bytes, about 120 KB, which InflateWhole puts on the heap at
// the first dynamic block.
struct WholeTables
{
    WholeHuffmanTable literals, distances, codeLengths;
};

// The counterpart of DecodeDynamicBlockHeader for input held whole: there is nothing to resume, so
// plain locals take the place of stored states.
void ReadDynamicHeader(WholeBits& r, WholeTables& t)
{
    r.Refill();
    const int literalCount = static_cast<int>(r.Get(5)) + 257;
    const int distanceCount = static_cast<int>(r.Get(5)) + 1;
    const int codeLengthCount = static_cast<int>(r.Get(4)) + 4;
    uint8_t codeLengthLengths[19] = {};
    for (int i = 0; i < codeLengthCount; ++i)
        codeLengthLengths[kCodeOrder[i]] = static_cast<uint8_t>(r.Get(3));
    // Checked before Build, so that lengths made of phantom zeros are reported as cut input and
    // don't go into the table.
    r.CheckNotPastEnd();
    t.codeLengths.Build(codeLengthLengths, 19);
    // Holds the largest counts the header can give: 31 + 257 = 288 and 31 + 1 = 32.
    uint8_t list[320];
    const int total = literalCount + distanceCount;
    for (int at = 0; at < total;)
    {
        // A round takes at most 14 bits: a code of up to 7, as its length was sent in 3 bits, and
        // up to 7 extra bits.
        if (r.count < 16)
            r.Refill();
        const uint32_t symbol = r.Decode(t.codeLengths);
        if (symbol <= 15)
        {
            list[at++] = static_cast<uint8_t>(symbol);
            continue;
        }
        int repeat;
        uint8_t value = 0;
        if (symbol == 16)
        {
            if (at == 0)
                Fail(kInvalidData);
            value = list[at - 1];
            repeat = 3 + static_cast<int>(r.Get(2));
        }
        else if (symbol == 17)
            repeat = 3 + static_cast<int>(r.Get(3));
        else
            repeat = 11 + static_cast<int>(r.Get(7));
        if (at + repeat > total)
            Fail(kInvalidData);
        std::fill_n(list + at, repeat, value);
        at += repeat;
    }
    r.CheckNotPastEnd();
    uint8_t literalLengths[288] = {};
    uint8_t distanceLengths[32] = {};
    std::memcpy(literalLengths, list, static_cast<size_t>(literalCount));
    std::memcpy(distanceLengths, list + literalCount, static_cast<size_t>(distanceCount));
    if (literalLengths[256] == 0)
        Fail(kInvalidData);
    t.literals.Build(literalLengths, 288);
    t.distances.Build(distanceLengths, 32);
}

// Room for n more bytes after `used`: the output's (new) start, its capacity in `capacity`.
uint8_t* Reserve(FlatOutput& out, size_t used, size_t n, size_t& capacity)
{
    // Comparing the room left with n avoids the overflow of used + n. Growing may move the data,
    // so callers replace their base pointer with the result.
    if (out.capacity - used < n && !out.Grow(used, used + n))
        Fail("decompressed data larger than the output buffer");
    capacity = out.capacity;
    return out.data;
}
} // namespace

// Decodes one DEFLATE stream up to the end of its final block and returns the number of bytes
// written. Input after that block is not decoded, and consumed tells the caller where it begins.
// Gzip header and trailer are not read here.
size_t InflateWhole(const uint8_t* in, size_t size, FlatOutput& out, size_t* consumed)
{
    static const uint8_t kDistanceExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    WholeBits r{in, in + size};
    std::unique_ptr<WholeTables> dynamic;
    size_t pos = 0;
    // Kept in locals: a byte stored through the output may alias anything reached by pointer.
    uint8_t* base = out.data;
    size_t capacity = out.capacity;
    for (bool final = false; !final;)
    {
        r.Refill();
        // The lowest bit says whether this block is the last, and the two after it give its type.
        final = (r.bits & 1) != 0;
        const uint32_t type = static_cast<uint32_t>(r.bits >> 1) & 3;
        r.Skip(3);
        r.CheckNotPastEnd();
        const WholeHuffmanTable* literals;
        const WholeHuffmanTable* distances;
        if (type == 0)
        {
            // Input enters in whole bytes, so count modulo 8 is what is left of the current byte.
            // After Unread, r.in points at the length field, and the block is copied past the bit
            // buffer.
            r.Skip(r.count & 7);
            r.Unread();
            if (r.end - r.in < 4)
                Fail(kEndsEarly);
            const uint32_t length = r.in[0] | (r.in[1] << 8);
            if (length != ((r.in[2] | (r.in[3] << 8)) ^ 0xFFFFu))
                Fail("invalid stored block length");
            r.in += 4;
            if (static_cast<size_t>(r.end - r.in) < length)
                Fail(kEndsEarly);
            base = Reserve(out, pos, length, capacity);
            if (length > 0)
                std::memcpy(base + pos, r.in, length);
            pos += length;
            r.in += length;
            continue;
        }
        if (type == 1)
        {
            literals = &Fixed().wholeLiterals;
            distances = &Fixed().wholeDistances;
        }
        else if (type == 2)
        {
            if (!dynamic)
                dynamic.reset(new WholeTables); // entries are written by Build: no zeroing
            ReadDynamicHeader(r, *dynamic);
            literals = &dynamic->literals;
            distances = &dynamic->distances;
        }
        else
            Fail("unknown block type");

        // The bit state in a local of its own: one that has been passed by reference stays in
        // memory, where every byte stored may alias it.
        WholeBits b = r;
        for (;;)
        {
            // one refill holds a whole length and distance: 15 + 5 + 15 + 13 bits
            if (b.count < 48)
            {
                // Also keeps cut input from decoding phantom zeros on and on: the first refill
                // after some of them were used raises.
                b.CheckNotPastEnd();
                b.Refill();
            }
            const uint32_t symbol = b.Decode(*literals);
            if (symbol < 256)
            {
                if (pos == capacity)
                    base = Reserve(out, pos, 1, capacity);
                base[pos++] = static_cast<uint8_t>(symbol);
                continue;
            }
            if (symbol == 256)
                break;
            if (symbol > 285)
                Fail(kInvalidData);
            const uint32_t lengthExtra = kLengthExtraBits[symbol - 257];
            // With 0 extra bits the mask is 0 and the base stands alone. Symbol 269 adds the low 2
            // bits to 19.
            const size_t length = static_cast<size_t>(kLengthBase[symbol - 257]) + (b.bits & ((1u << lengthExtra) - 1));
            b.Skip(static_cast<int>(lengthExtra));
            const uint32_t code = b.Decode(*distances);
            if (code >= 30)
                Fail("invalid distance code");
            const uint32_t distanceExtra = kDistanceExtraBits[code];
            const size_t distance = static_cast<size_t>(kDistanceBase[code]) + (b.bits & ((1u << distanceExtra) - 1));
            b.Skip(static_cast<int>(distanceExtra));
            // The output written so far is the history here, so pos takes the place of the
            // window's total.
            if (distance > pos)
            {
                // A distance built from phantom zeros is a sign of cut input, so that is ruled out
                // before the data is called invalid.
                b.CheckNotPastEnd();
                Fail("invalid distance: reaches before the start of the data");
            }
            // Has to come before the two match pointers are taken, since growing may move the
            // output.
            if (capacity - pos < length)
                base = Reserve(out, pos, length, capacity);
            uint8_t* to = base + pos;
            const uint8_t* from = to - distance;
            pos += length;
            // A distance of 8 or more means that each load reads bytes already written. A length
            // of 10 stores 16 bytes, 6 past the match, which is why 8 spare bytes are required.
            if (distance >= 8 && capacity - (pos - length) >= length + 8)
            {
                // eight bytes at a time, up to seven past the end (overwritten later or unused)
                uint8_t* const stop = to + length;
                do
                {
                    uint64_t w;
                    std::memcpy(&w, from, 8);
                    std::memcpy(to, &w, 8);
                    to += 8;
                    from += 8;
                } while (to < stop);
            }
            else
                for (size_t i = 0; i < length; ++i) // overlapping: the pattern repeats
                    to[i] = from[i];
        }
        // Hands the bit position back for the next block header and for the final count.
        r = b;
    }
    // The last test inside the loop came before the final symbols were decoded, so those are
    // covered here.
    r.CheckNotPastEnd();
    // Whole bytes still in the bit buffer were not used: with 21 real bits left, 2 bytes are given
    // back, and the partly used one before them counts as consumed.
    if (consumed)
        *consumed = static_cast<size_t>(r.in - in) - static_cast<size_t>((r.count - r.phantom) >> 3);
    return pos;
}
} // namespace Game
