// 128-bit content identifier (SpookyHash V2, chained). All zero means the empty hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Hash128
{
    union
    {
        uint8_t bytes[16];
        uint32_t words[4];  // little-endian view
        uint64_t halves[2]; // first = bytes 0-7, second = bytes 8-15
    } u;

    Hash128() { u.halves[0] = 0; u.halves[1] = 0; }
    Hash128(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) { u.words[0] = w0; u.words[1] = w1; u.words[2] = w2; u.words[3] = w3; }

    bool IsValid() const { return (u.halves[0] | u.halves[1]) != 0; }
    bool operator==(const Hash128& o) const { return u.halves[0] == o.u.halves[0] && u.halves[1] == o.u.halves[1]; }
    bool operator!=(const Hash128& o) const { return !(*this == o); }
    bool operator<(const Hash128& o) const
    {
        return u.halves[0] != o.u.halves[0] ? u.halves[0] < o.u.halves[0] : u.halves[1] < o.u.halves[1];
    }

    // Chains `length` bytes into this hash (each call seeded with the previous value).
    void Append(const void* data, size_t length);
    template<typename T> void AppendValue(const T& value) { Append(&value, sizeof(T)); }

    // 32 lower-case hexadecimal digits, two per byte in byte order.
    std::string ToString() const;

    // In serialized data: sixteen "UInt8" fields "bytes[0]" .. "bytes[15]" in byte order, never
    // byte-swapped. A member body so that fields and arrays of hashes work in every pass.
    static const char* GetTypeString() { return "Hash128"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"bytes[0]", "bytes[1]", "bytes[2]", "bytes[3]", "bytes[4]", "bytes[5]",
                                               "bytes[6]", "bytes[7]", "bytes[8]", "bytes[9]", "bytes[10]", "bytes[11]",
                                               "bytes[12]", "bytes[13]", "bytes[14]", "bytes[15]"};
        for (int i = 0; i < 16; ++i)
            transfer.Transfer(u.bytes[i], kNames[i]);
    }
};
static_assert(sizeof(Hash128) == 16, "Hash128 is 16 bytes in files and messages");

std::string Hash128ToString(const Hash128& hash);
// The text form of the hash made of these four words (in order).
std::string Hash128WordsToString(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
// Parses 32 hexadecimal digits; false (and the zero hash) when the text is not exactly that.
bool StringToHash128(const char* text, size_t length, Hash128& out);

// SpookyHash V2 of one buffer, seeded with zero.
Hash128 ComputeHash128(const void* data, size_t length);
