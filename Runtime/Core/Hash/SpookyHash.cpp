/*
 * Computes a 128-bit hash of a buffer in one call, seeded by the two values it later overwrites.
 * Inputs below kBufSize go through Short, which mixes 32 bytes at a time into four words; longer
 * ones go through LongState, which mixes 96-byte blocks into twelve words. Short adds the length
 * and the long path adds the size of the remainder, so zero padding alone does not make two inputs
 * look alike. The rotation amounts and the order of operations define the hash value, so changing
 * them changes the results.
 */
#include "Runtime/Core/Hash/SpookyHash.h"

#include <cstring>

namespace
{
    // k must stay within 1 to 63: with k = 0 the right shift would be by 64, which is undefined.
    inline uint64_t Rot64(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    // Unaligned little-endian loads (the engine runs on little-endian machines only).
    inline uint64_t Load64(const uint8_t* p) { uint64_t v; std::memcpy(&v, p, 8); return v; }
    inline uint32_t Load32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }

    // Twelve rounds, three for each word in the cycle h2, h3, h0, h1: a round rotates one word,
    // adds the next and folds the sum into a third.
    inline void ShortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
    {
        h2 = Rot64(h2, 50); h2 += h3; h0 ^= h2;
        h3 = Rot64(h3, 52); h3 += h0; h1 ^= h3;
        h0 = Rot64(h0, 30); h0 += h1; h2 ^= h0;
        h1 = Rot64(h1, 41); h1 += h2; h3 ^= h1;
        h2 = Rot64(h2, 54); h2 += h3; h0 ^= h2;
        h3 = Rot64(h3, 48); h3 += h0; h1 ^= h3;
        h0 = Rot64(h0, 38); h0 += h1; h2 ^= h0;
        h1 = Rot64(h1, 37); h1 += h2; h3 ^= h1;
        h2 = Rot64(h2, 62); h2 += h3; h0 ^= h2;
        h3 = Rot64(h3, 34); h3 += h0; h1 ^= h3;
        h0 = Rot64(h0, 5);  h0 += h1; h2 ^= h0;
        h1 = Rot64(h1, 36); h1 += h2; h3 ^= h1;
    }

    // Eleven rounds, stopping once h0 and then h1 are updated, because those are the two words
    // Short returns.
    inline void ShortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
    {
        h3 ^= h2; h2 = Rot64(h2, 15); h3 += h2;
        h0 ^= h3; h3 = Rot64(h3, 52); h0 += h3;
        h1 ^= h0; h0 = Rot64(h0, 26); h1 += h0;
        h2 ^= h1; h1 = Rot64(h1, 51); h2 += h1;
        h3 ^= h2; h2 = Rot64(h2, 28); h3 += h2;
        h0 ^= h3; h3 = Rot64(h3, 9);  h0 += h3;
        h1 ^= h0; h0 = Rot64(h0, 47); h1 += h0;
        h2 ^= h1; h1 = Rot64(h1, 54); h2 += h1;
        h3 ^= h2; h2 = Rot64(h2, 32); h3 += h2;
        h0 ^= h3; h3 = Rot64(h3, 25); h0 += h3;
        h1 ^= h0; h0 = Rot64(h0, 63); h1 += h0;
    }

    void Short(const uint8_t* p, size_t length, uint64_t* hash1, uint64_t* hash2)
    {
        size_t remainder = length % 32;
        uint64_t a = *hash1, b = *hash2, c = SpookyHash::kConst, d = SpookyHash::kConst;

        if (length > 15)
        {
            const uint8_t* end = p + (length / 32) * 32;
            for (; p < end; p += 32)
            {
                // c and d take the first 16 bytes before the mix, a and b the other 16 after it.
                c += Load64(p);
                d += Load64(p + 8);
                ShortMix(a, b, c, d);
                a += Load64(p + 16);
                b += Load64(p + 24);
            }
            // Length 60 has one 32-byte chunk and 28 bytes left; this step takes 16 and leaves 12.
            // The switch below therefore sees 0 to 15.
            if (remainder >= 16)
            {
                c += Load64(p);
                d += Load64(p + 8);
                ShortMix(a, b, c, d);
                p += 16;
                remainder -= 16;
            }
        }

        // Short is given less than 192 bytes, so the length fits the top byte of d; the highest
        // tail byte is shifted only to bits 48-55.
        d += uint64_t(length) << 56;
        switch (remainder)
        {
            case 15: d += uint64_t(p[14]) << 48; [[fallthrough]];
            case 14: d += uint64_t(p[13]) << 40; [[fallthrough]];
            case 13: d += uint64_t(p[12]) << 32; [[fallthrough]];
            // The last four of twelve bytes go to d and the first eight to c. Cases 13 to 15 fall
            // in here, and the break keeps the lower cases from adding the same bytes again.
            case 12: d += Load32(p + 8); c += Load64(p); break;
            case 11: d += uint64_t(p[10]) << 16; [[fallthrough]];
            case 10: d += uint64_t(p[9]) << 8; [[fallthrough]];
            case 9: d += uint64_t(p[8]); [[fallthrough]];
            case 8: c += Load64(p); break;
            case 7: c += uint64_t(p[6]) << 48; [[fallthrough]];
            case 6: c += uint64_t(p[5]) << 40; [[fallthrough]];
            case 5: c += uint64_t(p[4]) << 32; [[fallthrough]];
            case 4: c += Load32(p); break;
            case 3: c += uint64_t(p[2]) << 16; [[fallthrough]];
            case 2: c += uint64_t(p[1]) << 8; [[fallthrough]];
            case 1: c += uint64_t(p[0]); break;
            // No bytes are left, as for length 0, 16 or 32. p is not read, so an empty input may
            // come with a null pointer.
            case 0: c += SpookyHash::kConst; d += SpookyHash::kConst; break;
        }
        ShortEnd(a, b, c, d);
        *hash1 = a;
        *hash2 = b;
    }

    struct LongState
    {
        uint64_t h[12];

        inline void Mix(const uint8_t* p)
        {
            uint64_t d[12];
            // Copying the block first lets p have any alignment.
            std::memcpy(d, p, sizeof(d));
            uint64_t& s0 = h[0]; uint64_t& s1 = h[1]; uint64_t& s2 = h[2]; uint64_t& s3 = h[3];
            uint64_t& s4 = h[4]; uint64_t& s5 = h[5]; uint64_t& s6 = h[6]; uint64_t& s7 = h[7];
            uint64_t& s8 = h[8]; uint64_t& s9 = h[9]; uint64_t& s10 = h[10]; uint64_t& s11 = h[11];
            s0 += d[0];   s2 ^= s10;  s11 ^= s0;  s0 = Rot64(s0, 11);   s11 += s1;
            s1 += d[1];   s3 ^= s11;  s0 ^= s1;   s1 = Rot64(s1, 32);   s0 += s2;
            s2 += d[2];   s4 ^= s0;   s1 ^= s2;   s2 = Rot64(s2, 43);   s1 += s3;
            s3 += d[3];   s5 ^= s1;   s2 ^= s3;   s3 = Rot64(s3, 31);   s2 += s4;
            s4 += d[4];   s6 ^= s2;   s3 ^= s4;   s4 = Rot64(s4, 17);   s3 += s5;
            s5 += d[5];   s7 ^= s3;   s4 ^= s5;   s5 = Rot64(s5, 28);   s4 += s6;
            s6 += d[6];   s8 ^= s4;   s5 ^= s6;   s6 = Rot64(s6, 39);   s5 += s7;
            s7 += d[7];   s9 ^= s5;   s6 ^= s7;   s7 = Rot64(s7, 57);   s6 += s8;
            s8 += d[8];   s10 ^= s6;  s7 ^= s8;   s8 = Rot64(s8, 55);   s7 += s9;
            s9 += d[9];   s11 ^= s7;  s8 ^= s9;   s9 = Rot64(s9, 54);   s8 += s10;
            s10 += d[10]; s0 ^= s8;   s9 ^= s10;  s10 = Rot64(s10, 22); s9 += s11;
            s11 += d[11]; s1 ^= s9;   s10 ^= s11; s11 = Rot64(s11, 46); s10 += s0;
        }

        // Takes no input and works on the state alone; End runs it three times to spread the last
        // block before h[0] and h[1] are read.
        inline void EndPartial()
        {
            uint64_t* x = h;
            x[11] += x[1];  x[2] ^= x[11];  x[1] = Rot64(x[1], 44);
            x[0] += x[2];   x[3] ^= x[0];   x[2] = Rot64(x[2], 15);
            x[1] += x[3];   x[4] ^= x[1];   x[3] = Rot64(x[3], 34);
            x[2] += x[4];   x[5] ^= x[2];   x[4] = Rot64(x[4], 21);
            x[3] += x[5];   x[6] ^= x[3];   x[5] = Rot64(x[5], 38);
            x[4] += x[6];   x[7] ^= x[4];   x[6] = Rot64(x[6], 33);
            x[5] += x[7];   x[8] ^= x[5];   x[7] = Rot64(x[7], 10);
            x[6] += x[8];   x[9] ^= x[6];   x[8] = Rot64(x[8], 13);
            x[7] += x[9];   x[10] ^= x[7];  x[9] = Rot64(x[9], 38);
            x[8] += x[10];  x[11] ^= x[8];  x[10] = Rot64(x[10], 53);
            x[9] += x[11];  x[0] ^= x[9];   x[11] = Rot64(x[11], 42);
            x[10] += x[0];  x[1] ^= x[10];  x[0] = Rot64(x[0], 54);
        }

        // The V2 end step: the padded last block is added into the state before the end rounds.
        inline void End(const uint8_t* block)
        {
            uint64_t d[12];
            std::memcpy(d, block, sizeof(d));
            for (int i = 0; i < 12; ++i)
                h[i] += d[i];
            EndPartial();
            EndPartial();
            EndPartial();
        }
    };
}

void SpookyHash::Hash128(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2)
{
    const uint8_t* p = static_cast<const uint8_t*>(message);
    if (length < kBufSize)
    {
        Short(p, length, hash1, hash2);
        return;
    }

    LongState s;
    // The two seeds and the constant repeat every three words, so each seed fills four of the
    // twelve.
    s.h[0] = s.h[3] = s.h[6] = s.h[9] = *hash1;
    s.h[1] = s.h[4] = s.h[7] = s.h[10] = *hash2;
    s.h[2] = s.h[5] = s.h[8] = s.h[11] = kConst;

    const uint8_t* end = p + (length / kBlockSize) * kBlockSize;
    for (; p < end; p += kBlockSize)
        s.Mix(p);

    // For length 200, two blocks are mixed and 8 bytes remain; 88 zero bytes follow them and the
    // last byte becomes 8. The remainder is at most 95, so that byte never lands on data. A
    // multiple of 96 still ends with a block, then all zero.
    const size_t remainder = length - (length / kBlockSize) * kBlockSize;
    uint8_t last[kBlockSize];
    std::memcpy(last, end, remainder);
    std::memset(last + remainder, 0, kBlockSize - remainder);
    last[kBlockSize - 1] = static_cast<uint8_t>(remainder);
    s.End(last);

    *hash1 = s.h[0];
    *hash2 = s.h[1];
}
