// Deflate: matches from an 8 KiB window through a hash of three bytes with bounded chains and one
// step of lazy evaluation; every compressed block uses one constant code set (so no per-block
// statistics), and a block that would come out larger than its input is written stored.
#include "Game/Persistence/Checksum.h"
#include "Game/Persistence/Gzip.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Game
{
namespace
{
constexpr int kWindow = 8192;       // matches reach back at most kWindow - 1 bytes
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kNiceMatch = 32;
constexpr int kMaxChain = 32;
constexpr int kLazyLimit = 6;       // a match this short or shorter tries the next position
constexpr int kHashBits = 15;
constexpr size_t kBlockInput = 65536;

const uint16_t kLengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385,
                                513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct Code
{
    uint16_t bits = 0; // bit-reversed for least-significant-first output
    uint8_t length = 0;
};

template<size_t N>
std::array<Code, N> CanonicalCodes(const std::array<uint8_t, N>& lengths)
{
    int count[16] = {};
    for (uint8_t l : lengths)
        ++count[l];
    count[0] = 0;
    int next[16] = {};
    int code = 0;
    for (int len = 1; len < 16; ++len)
    {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::array<Code, N> codes{};
    for (size_t s = 0; s < N; ++s)
    {
        const int len = lengths[s];
        if (!len)
            continue;
        uint32_t c = static_cast<uint32_t>(next[len]++), r = 0;
        for (int i = 0; i < len; ++i, c >>= 1)
            r = (r << 1) | (c & 1);
        codes[s] = {static_cast<uint16_t>(r), static_cast<uint8_t>(len)};
    }
    return codes;
}

class BitWriter
{
public:
    explicit BitWriter(std::vector<uint8_t>& out) : m_Out(out) {}
    void Bits(uint32_t value, int n)
    {
        m_Bits |= static_cast<uint64_t>(value) << m_Count;
        m_Count += n;
        while (m_Count >= 8)
        {
            m_Out.push_back(static_cast<uint8_t>(m_Bits));
            m_Bits >>= 8;
            m_Count -= 8;
        }
    }
    void Flush()
    {
        if (m_Count > 0)
            m_Out.push_back(static_cast<uint8_t>(m_Bits));
        m_Bits = 0;
        m_Count = 0;
    }
    void Put(Code c) { Bits(c.bits, c.length); }

private:
    std::vector<uint8_t>& m_Out;
    uint64_t m_Bits = 0;
    int m_Count = 0;
};

// The one code set: complete over the 286 literal/length symbols and the 30 distance codes.
struct ConstantCodes
{
    std::array<uint8_t, 286> litLengths{};
    std::array<uint8_t, 30> distLengths{};
    std::array<Code, 286> lit;
    std::array<Code, 30> dist;
    uint8_t lengthSymbol[kMaxMatch + 1] = {};
    uint8_t distSymbol[512] = {};

    ConstantCodes()
    {
        for (int i = 0; i < 286; ++i)
            litLengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 282 ? 7 : 8;
        for (int i = 0; i < 30; ++i)
            distLengths[i] = i < 2 ? 4 : 5;
        lit = CanonicalCodes(litLengths);
        dist = CanonicalCodes(distLengths);
        for (int s = 0; s < 29; ++s)
            for (int l = kLengthBase[s]; l < kLengthBase[s] + (1 << kLengthExtra[s]) && l <= kMaxMatch; ++l)
                lengthSymbol[l] = static_cast<uint8_t>(s);
        lengthSymbol[kMaxMatch] = 28;
        for (int s = 0; s < 30; ++s)
            for (int d = kDistBase[s]; d < kDistBase[s] + (1 << kDistExtra[s]); ++d)
            {
                const int p = d - 1;
                if (p < 256)
                    distSymbol[p] = static_cast<uint8_t>(s);
                else if ((p & 127) == 0 && 256 + (p >> 7) < 512)
                    distSymbol[256 + (p >> 7)] = static_cast<uint8_t>(s);
            }
    }

    int DistSymbol(int distance) const
    {
        const int p = distance - 1;
        return p < 256 ? distSymbol[p] : distSymbol[256 + (p >> 7)];
    }

    // BFINAL 0, BTYPE 2, then every code length sent as a literal length (no runs).
    void WriteHeader(BitWriter& w) const
    {
        static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::array<uint8_t, 19> clLengths{};
        clLengths[8] = 1;
        clLengths[9] = 2;
        clLengths[7] = 3;
        clLengths[5] = 4;
        clLengths[4] = 4;
        static const std::array<Code, 19> cl = CanonicalCodes(clLengths);
        w.Bits(0, 1);
        w.Bits(2, 2);
        w.Bits(286 - 257, 5);
        w.Bits(30 - 1, 5);
        w.Bits(12 - 4, 4); // the last length sent in kOrder is symbol 4's
        for (int i = 0; i < 12; ++i)
            w.Bits(clLengths[kOrder[i]], 3);
        for (uint8_t l : litLengths)
            w.Put(cl[l]);
        for (uint8_t l : distLengths)
            w.Put(cl[l]);
    }
};

const ConstantCodes& Codes()
{
    static const ConstantCodes codes;
    return codes;
}

struct Token
{
    uint16_t length;   // 0: literal
    uint16_t value;    // the literal, or the distance
};

class MatchFinder
{
public:
    MatchFinder(const uint8_t* data, size_t size) : m_Data(data), m_Size(size), m_Head(size_t(1) << kHashBits, -1), m_Prev(kWindow, -1) {}

    // Inserts position p (needs 3 bytes) and returns the previous head of its bucket.
    int32_t Insert(size_t p)
    {
        const uint32_t h = ((m_Data[p] << 10) ^ (m_Data[p + 1] << 5) ^ m_Data[p + 2]) & ((1u << kHashBits) - 1);
        const int32_t old = m_Head[h];
        m_Prev[p & (kWindow - 1)] = old;
        m_Head[h] = static_cast<int32_t>(p);
        return old;
    }

    // Longest match at p among the chain from candidate c; returns its length (0: none).
    int Find(size_t p, int32_t c, int chain, int& distance) const
    {
        const int64_t limit = static_cast<int64_t>(p) - kWindow;
        const int maxLen = static_cast<int>(std::min<size_t>(kMaxMatch, m_Size - p));
        int best = 0;
        while (c >= 0 && c > limit && chain-- > 0)
        {
            const uint8_t* a = m_Data + p;
            const uint8_t* b = m_Data + c;
            if (b[best] == a[best] || best == 0)
            {
                int n = 0;
                while (n < maxLen && a[n] == b[n])
                    ++n;
                if (n > best)
                {
                    best = n;
                    distance = static_cast<int>(p - static_cast<size_t>(c));
                    if (n > kNiceMatch || n == maxLen)
                        break;
                }
            }
            const int32_t next = m_Prev[static_cast<size_t>(c) & (kWindow - 1)];
            if (next >= c)
                break; // the slot was reused by a newer position: the chain ends here
            c = next;
        }
        return best >= kMinMatch ? best : 0;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    std::vector<int32_t> m_Head;
    std::vector<int32_t> m_Prev;
};

void Tokenize(const uint8_t* data, size_t size, std::vector<Token>& tokens)
{
    MatchFinder finder(data, size);
    size_t p = 0;
    auto insertRun = [&](size_t from, size_t to) {
        for (size_t q = from; q < to && q + kMinMatch <= size; ++q)
            finder.Insert(q);
    };
    while (p < size)
    {
        int dist = 0, len = 0;
        if (size - p >= kMinMatch)
        {
            const int32_t head = finder.Insert(p);
            len = finder.Find(p, head, kMaxChain, dist);
        }
        if (!len)
        {
            tokens.push_back({0, data[p]});
            ++p;
            continue;
        }
        if (len <= kLazyLimit && p + 1 + kMinMatch <= size)
        {
            int dist2 = 0;
            const int32_t head2 = finder.Insert(p + 1);
            const int len2 = finder.Find(p + 1, head2, len == 3 ? kMaxChain : 8, dist2);
            if (len2 > len)
            {
                tokens.push_back({0, data[p]});
                tokens.push_back({static_cast<uint16_t>(len2), static_cast<uint16_t>(dist2)});
                insertRun(p + 2, p + 1 + len2);
                p += 1 + len2;
                continue;
            }
            tokens.push_back({static_cast<uint16_t>(len), static_cast<uint16_t>(dist)});
            insertRun(p + 2, p + len);
            p += len;
            continue;
        }
        tokens.push_back({static_cast<uint16_t>(len), static_cast<uint16_t>(dist)});
        insertRun(p + 1, p + len);
        p += len;
    }
}

void WriteStored(BitWriter& w, std::vector<uint8_t>& out, const uint8_t* data, size_t size, bool final)
{
    do
    {
        const size_t n = std::min<size_t>(size, 0xFFFF);
        w.Bits(final && n == size ? 1 : 0, 1);
        w.Bits(0, 2);
        w.Flush();
        w.Bits(static_cast<uint32_t>(n), 16);
        w.Bits(static_cast<uint32_t>(n ^ 0xFFFF), 16);
        out.insert(out.end(), data, data + n);
        data += n;
        size -= n;
    } while (size > 0);
}
} // namespace

std::vector<uint8_t> Deflate::Compress(const uint8_t* data, size_t size)
{
    const ConstantCodes& codes = Codes();
    std::vector<Token> tokens;
    tokens.reserve(size / 2 + 16);
    Tokenize(data, size, tokens);

    std::vector<uint8_t> out;
    out.reserve(size / 2 + 64);
    BitWriter w(out);
    size_t t = 0, at = 0;
    while (t < tokens.size())
    {
        // one block: tokens covering about kBlockInput bytes
        size_t end = t, covered = 0;
        uint64_t bits = 0;
        while (end < tokens.size() && covered < kBlockInput)
        {
            const Token& k = tokens[end++];
            if (k.length == 0)
            {
                covered += 1;
                bits += codes.lit[k.value].length;
            }
            else
            {
                covered += k.length;
                const int ls = codes.lengthSymbol[k.length];
                const int ds = codes.DistSymbol(k.value);
                bits += codes.lit[257 + ls].length + kLengthExtra[ls] + codes.dist[ds].length + kDistExtra[ds];
            }
        }
        if (bits / 8 + 100 > covered)
            WriteStored(w, out, data + at, covered, false);
        else
        {
            codes.WriteHeader(w);
            for (size_t i = t; i < end; ++i)
            {
                const Token& k = tokens[i];
                if (k.length == 0)
                {
                    w.Put(codes.lit[k.value]);
                    continue;
                }
                const int ls = codes.lengthSymbol[k.length];
                w.Put(codes.lit[257 + ls]);
                if (kLengthExtra[ls])
                    w.Bits(k.length - kLengthBase[ls], kLengthExtra[ls]);
                const int ds = codes.DistSymbol(k.value);
                w.Put(codes.dist[ds]);
                if (kDistExtra[ds])
                    w.Bits(k.value - kDistBase[ds], kDistExtra[ds]);
            }
            w.Put(codes.lit[256]);
        }
        at += covered;
        t = end;
    }
    // the empty final stored block
    WriteStored(w, out, data, 0, true);
    return out;
}

std::vector<uint8_t> Gzip::Compress(const uint8_t* data, size_t size)
{
    if (size == 0)
        return {};
    std::vector<uint8_t> out = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    const std::vector<uint8_t> body = Deflate::Compress(data, size);
    out.insert(out.end(), body.begin(), body.end());
    const uint32_t crc = GzipCrc32::Update(0, data, size);
    const uint32_t length = static_cast<uint32_t>(size);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    return out;
}
} // namespace Game
