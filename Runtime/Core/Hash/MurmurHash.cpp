/*
 * Two Murmur variants, one with a 64-bit and one with a 32-bit result: each folds whole words into
 * the state, then the leftover bytes, then scrambles the state. Words are loaded in native byte
 * order, so the results depend on the machine's endianness.
 */
#include "Runtime/Core/Hash/MurmurHash.h"

#include <cstring>

uint64_t MurmurHash64A(const void* key, int length, uint64_t seed)
{
    const uint64_t m = 0xc6a4a7935bd1e995ull;
    const int r = 47;
    const size_t len = length > 0 ? static_cast<size_t>(length) : 0;
    const uint8_t* data = static_cast<const uint8_t*>(key);
    const uint8_t* end = data + (len / 8) * 8;

    // The length enters the start state, so inputs that differ only in trailing zero bytes start
    // differently.
    uint64_t h = seed ^ (uint64_t(len) * m);
    for (; data != end; data += 8)
    {
        uint64_t k;
        std::memcpy(&k, data, 8);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    // The leftover bytes form a little-endian word: with 3 left, data[2] goes to bits 16-23,
    // data[1] to 8-15 and data[0] to 0-7.
    switch (len & 7)
    {
        case 7: h ^= uint64_t(data[6]) << 48; [[fallthrough]];
        case 6: h ^= uint64_t(data[5]) << 40; [[fallthrough]];
        case 5: h ^= uint64_t(data[4]) << 32; [[fallthrough]];
        case 4: h ^= uint64_t(data[3]) << 24; [[fallthrough]];
        case 3: h ^= uint64_t(data[2]) << 16; [[fallthrough]];
        case 2: h ^= uint64_t(data[1]) << 8; [[fallthrough]];
        case 1: h ^= uint64_t(data[0]); h *= m; break;
        default: break;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

namespace
{
    inline void MurmurMix(uint32_t& h, uint32_t k)
    {
        const uint32_t m = 0x5bd1e995u;
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
    }
}

uint32_t MurmurHash2A(const void* key, unsigned length, uint32_t seed)
{
    const uint32_t m = 0x5bd1e995u;
    const uint8_t* data = static_cast<const uint8_t*>(key);
    uint32_t h = seed;
    unsigned len = length;
    for (; len >= 4; len -= 4, data += 4)
    {
        uint32_t k;
        std::memcpy(&k, data, 4);
        MurmurMix(h, k);
    }
    uint32_t tail = 0;
    switch (len)
    {
        case 3: tail ^= uint32_t(data[2]) << 16; [[fallthrough]];
        case 2: tail ^= uint32_t(data[1]) << 8; [[fallthrough]];
        case 1: tail ^= uint32_t(data[0]); break;
        default: break;
    }
    // Both mixes run even when no bytes are left over; a zero tail still multiplies h by m.
    MurmurMix(h, tail);
    MurmurMix(h, length);
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}
