// The game's checksums and cipher: pure functions over bytes, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Game
{
// The save body's checksum: the reflected CRC-32 table, start value 0xFFFFFFFF and no final
// inversion (so an empty range gives 0xFFFFFFFF).
struct Crc32
{
    static uint32_t Update(uint32_t crc, const uint8_t* bytes, size_t count);
    static uint32_t Compute(const uint8_t* bytes, size_t count) { return Update(0xFFFFFFFFu, bytes, count); }
};

// The gzip trailer's CRC-32 (RFC 1952: inverted in and out, so calls chain from 0).
struct GzipCrc32
{
    static uint32_t Update(uint32_t crc, const uint8_t* bytes, size_t count);
};

// XXTEA over bytes with a 128-bit key (shorter keys are zero-padded, longer ones cut). Encrypt
// appends the plain length as one extra word; Decrypt checks it and answers nothing when it is
// out of range (wrong key, damaged or cut body).
struct Xxtea
{
    static std::vector<uint8_t> Encrypt(const std::vector<uint8_t>& data, const std::vector<uint8_t>& key);
    static std::optional<std::vector<uint8_t>> Decrypt(const std::vector<uint8_t>& data, const std::vector<uint8_t>& key);
};
} // namespace Game
