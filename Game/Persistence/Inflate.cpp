// Inflate: every code set is checked before use (no over-subscribed or incomplete set, except
// the single distance code RFC 1951 allows), code-length runs stay inside the declared counts,
// distances stay inside the output, and input that ends early is an error, not a short result.
#include "Game/Persistence/Checksum.h"
#include "Game/Persistence/Gzip.h"

#include <cstring>
#include <memory>

namespace Game
{
namespace
{
constexpr int kMaxBits = 15;
constexpr int kFastBits = 10;

const uint16_t kLengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385,
                                513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

[[noreturn]] void Fail(const char* what) { throw CompressedDataError(what); }

class BitReader
{
public:
    BitReader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    // Bits past the end read as zero; Check() turns having used them into an error.
    void Refill()
    {
        while (m_Count <= 56)
        {
            const uint64_t byte = m_Pos < m_Size ? m_Data[m_Pos] : 0;
            ++m_Pos;
            m_Bits |= byte << m_Count;
            m_Count += 8;
        }
    }
    uint32_t Peek(int n)
    {
        if (m_Count < n)
            Refill();
        return static_cast<uint32_t>(m_Bits & ((1ull << n) - 1));
    }
    void Drop(int n) { m_Bits >>= n; m_Count -= n; }
    uint32_t Take(int n)
    {
        if (n == 0)
            return 0;
        const uint32_t v = Peek(n);
        Drop(n);
        return v;
    }
    void AlignToByte() { Drop(m_Count & 7); }
    // Bytes consumed so far (whole bytes after AlignToByte).
    size_t Consumed() const { return m_Pos - static_cast<size_t>(m_Count / 8); }
    void Check() const
    {
        if (m_Pos * 8 - static_cast<size_t>(m_Count) > m_Size * 8)
            Fail("compressed data ends early");
    }
    void Seek(size_t pos) { m_Pos = pos; m_Bits = 0; m_Count = 0; }
    const uint8_t* Data() const { return m_Data; }
    size_t Size() const { return m_Size; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
    uint64_t m_Bits = 0;
    int m_Count = 0;
};

uint32_t Reverse(uint32_t code, int len)
{
    uint32_t r = 0;
    for (int i = 0; i < len; ++i, code >>= 1)
        r = (r << 1) | (code & 1);
    return r;
}

// Canonical Huffman decoding: a table for codes of up to kFastBits bits, the counting form
// for longer ones.
class Huffman
{
public:
    // allowSingle: a set with exactly one code of length 1 is accepted (distance codes).
    void Build(const uint8_t* lengths, int n, bool allowSingle)
    {
        int count[kMaxBits + 1] = {};
        for (int i = 0; i < n; ++i)
            ++count[lengths[i]];
        count[0] = 0;
        int left = 1, used = 0;
        for (int len = 1; len <= kMaxBits; ++len)
        {
            left = (left << 1) - count[len];
            if (left < 0)
                Fail("invalid Huffman data (over-subscribed code)");
            used += count[len];
        }
        if (left > 0 && !(allowSingle && used <= 1 && count[1] == used))
            Fail("invalid Huffman data (incomplete code)");
        std::memcpy(m_Count, count, sizeof count);
        int offs[kMaxBits + 2] = {};
        for (int len = 1; len <= kMaxBits; ++len)
            offs[len + 1] = offs[len] + count[len];
        int next[kMaxBits + 1];
        std::memcpy(next, offs, sizeof next);
        for (int i = 0; i < n; ++i)
            if (lengths[i])
                m_Symbol[next[lengths[i]]++] = static_cast<uint16_t>(i);
        // fast table: entry = symbol << 4 | length, 0 = not in the table
        std::memset(m_Fast, 0, sizeof m_Fast);
        uint32_t code = 0;
        int index = 0;
        for (int len = 1; len <= kMaxBits; ++len)
        {
            for (int k = 0; k < count[len]; ++k, ++code, ++index)
            {
                if (len > kFastBits)
                    continue;
                const uint32_t rev = Reverse(code, len);
                for (uint32_t f = rev; f < (1u << kFastBits); f += 1u << len)
                    m_Fast[f] = static_cast<uint16_t>((m_Symbol[index] << 4) | len);
            }
            code <<= 1;
        }
    }

    int Decode(BitReader& in) const
    {
        const uint32_t bits = in.Peek(kMaxBits);
        const uint16_t e = m_Fast[bits & ((1u << kFastBits) - 1)];
        if (e)
        {
            in.Drop(e & 15);
            return e >> 4;
        }
        // slow path: walk lengths bit by bit (codes are MSB-first in the stream's bit order)
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxBits; ++len)
        {
            code |= (bits >> (len - 1)) & 1;
            const int count = m_Count[len];
            if (code - first < count)
            {
                in.Drop(len);
                return m_Symbol[index + (code - first)];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        Fail("invalid Huffman data (no code)");
    }

private:
    uint16_t m_Fast[1 << kFastBits];
    int m_Count[kMaxBits + 1] = {};
    uint16_t m_Symbol[288] = {};
};

void InflateBlock(BitReader& in, const Huffman& lit, const Huffman& dist, std::vector<uint8_t>& out)
{
    for (;;)
    {
        const int sym = lit.Decode(in);
        if (sym < 256)
        {
            out.push_back(static_cast<uint8_t>(sym));
            if ((out.size() & 0xFFFF) == 0)
                in.Check(); // bound the work done on zero bits past the end of the input
            continue;
        }
        if (sym == 256)
            return;
        if (sym > 285)
            Fail("invalid Huffman data (length symbol)");
        const int li = sym - 257;
        const size_t length = kLengthBase[li] + in.Take(kLengthExtra[li]);
        const int ds = dist.Decode(in);
        if (ds >= 30)
            Fail("invalid Huffman data (distance code 30 or 31)");
        const size_t distance = kDistBase[ds] + in.Take(kDistExtra[ds]);
        if (distance > out.size())
            Fail("invalid distance (before the start of the data)");
        in.Check();
        const size_t from = out.size() - distance;
        out.resize(out.size() + length);
        uint8_t* d = out.data() + out.size() - length;
        const uint8_t* s = out.data() + from;
        if (distance >= length)
            std::memcpy(d, s, length);
        else
            for (size_t i = 0; i < length; ++i)
                d[i] = s[i];
    }
}

void ReadDynamic(BitReader& in, Huffman& lit, Huffman& dist)
{
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int hlit = static_cast<int>(in.Take(5)) + 257;
    const int hdist = static_cast<int>(in.Take(5)) + 1;
    const int hclen = static_cast<int>(in.Take(4)) + 4;
    if (hlit > 286 || hdist > 30)
        Fail("invalid Huffman data (too many codes)");
    uint8_t clen[19] = {};
    for (int i = 0; i < hclen; ++i)
        clen[kOrder[i]] = static_cast<uint8_t>(in.Take(3));
    Huffman cl;
    cl.Build(clen, 19, false);
    uint8_t lengths[286 + 30] = {};
    int n = 0;
    while (n < hlit + hdist)
    {
        const int sym = cl.Decode(in);
        if (sym < 16)
        {
            lengths[n++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t value = 0;
        int repeat;
        if (sym == 16)
        {
            if (n == 0)
                Fail("invalid Huffman data (repeat with no previous length)");
            value = lengths[n - 1];
            repeat = 3 + static_cast<int>(in.Take(2));
        }
        else if (sym == 17)
            repeat = 3 + static_cast<int>(in.Take(3));
        else
            repeat = 11 + static_cast<int>(in.Take(7));
        if (n + repeat > hlit + hdist)
            Fail("invalid Huffman data (code lengths overrun)");
        while (repeat--)
            lengths[n++] = value;
    }
    in.Check();
    if (lengths[256] == 0)
        Fail("invalid Huffman data (no end-of-block code)");
    lit.Build(lengths, hlit, false);
    dist.Build(lengths + hlit, hdist, true);
}

struct FixedCodes
{
    Huffman lit, dist;
    FixedCodes()
    {
        uint8_t l[288];
        for (int i = 0; i < 288; ++i)
            l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        lit.Build(l, 288, false);
        uint8_t d[32];
        std::memset(d, 5, sizeof d);
        dist.Build(d, 32, false); // codes 30 and 31 exist in the fixed set and are refused on use
    }
};

std::vector<uint8_t> InflateFrom(BitReader& in)
{
    static const FixedCodes fixed;
    std::vector<uint8_t> out;
    out.reserve(in.Size() * 4);
    auto dynLit = std::make_unique<Huffman>();
    auto dynDist = std::make_unique<Huffman>();
    for (bool last = false; !last;)
    {
        last = in.Take(1) != 0;
        const uint32_t type = in.Take(2);
        if (type == 0)
        {
            in.AlignToByte();
            const uint32_t len = in.Take(16);
            const uint32_t nlen = in.Take(16);
            if ((len ^ 0xFFFF) != nlen)
                Fail("invalid stored block length");
            in.Check();
            const size_t at = in.Consumed();
            if (at + len > in.Size())
                Fail("compressed data ends early");
            out.insert(out.end(), in.Data() + at, in.Data() + at + len);
            in.Seek(at + len);
        }
        else if (type == 1)
            InflateBlock(in, fixed.lit, fixed.dist, out);
        else if (type == 2)
        {
            ReadDynamic(in, *dynLit, *dynDist);
            InflateBlock(in, *dynLit, *dynDist, out);
        }
        else
            Fail("unknown block type");
        in.Check();
    }
    return out;
}
} // namespace

std::vector<uint8_t> Deflate::Decompress(const uint8_t* data, size_t size, size_t* consumed)
{
    BitReader in(data, size);
    std::vector<uint8_t> out = InflateFrom(in);
    in.AlignToByte();
    in.Check();
    if (consumed)
        *consumed = in.Consumed();
    return out;
}

std::vector<uint8_t> Gzip::Decompress(const uint8_t* data, size_t size)
{
    if (size == 0)
        return {};
    size_t p = 0;
    auto byte = [&]() -> uint8_t {
        if (p >= size)
            Fail("compressed data ends early");
        return data[p++];
    };
    if (byte() != 0x1F || byte() != 0x8B)
        Fail("bad gzip magic");
    if (byte() != 8)
        Fail("unknown compression method");
    const uint8_t flags = byte();
    for (int i = 0; i < 6; ++i)
        byte(); // MTIME, XFL, OS
    if (flags & 4)
    {
        size_t extra = byte();
        extra |= static_cast<size_t>(byte()) << 8;
        while (extra--)
            byte();
    }
    if (flags & 8)
        while (byte() != 0) {}
    if (flags & 16)
        while (byte() != 0) {}
    if (flags & 2)
    {
        byte();
        byte();
    }
    size_t used = 0;
    std::vector<uint8_t> out = Deflate::Decompress(data + p, size - p, &used);
    p += used;
    uint32_t crc = 0, length = 0;
    for (int i = 0; i < 4; ++i)
        crc |= static_cast<uint32_t>(byte()) << (8 * i);
    for (int i = 0; i < 4; ++i)
        length |= static_cast<uint32_t>(byte()) << (8 * i);
    if (GzipCrc32::Update(0, out.data(), out.size()) != crc)
        Fail("CRC mismatch");
    if (static_cast<uint32_t>(out.size()) != length)
        Fail("length mismatch");
    return out;
}
} // namespace Game
