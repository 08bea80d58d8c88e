// The game's checksums and cipher: pure functions over bytes, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Game
{
// The save body's checksum: the reflected CRC-32 table, start value 0xFFFFFFFF and no final
// inversion (so an empty range gives 0xFFFFFFFF).
struct Crc32
{
    static uint32_t Update(uint32_t crc, const uint8_t* bytes, size_t count);
    static uint32_t Compute(const uint8_t* bytes, size_t count) { return Update(0xFFFFFFFFu, bytes, count); }
    // Over bytes[first, end); a negative end is the array's length. The start value comes back
    // unchanged when first is not below end; an index outside the array throws std::out_of_range.
    static uint32_t Update(uint32_t crc, const std::vector<uint8_t>& bytes, int first, int end);
    static uint32_t Compute(const std::vector<uint8_t>& bytes, int first, int end) { return Update(0xFFFFFFFFu, bytes, first, end); }
};

// The gzip trailer's CRC-32 (RFC 1952: inverted in and out, so calls chain from 0).
struct GzipCrc32
{
    static uint32_t Update(uint32_t crc, const uint8_t* bytes, size_t count);
};

// XXTEA over bytes with a 128-bit key (shorter keys are zero-padded, longer ones cut). Encrypt
// appends the plain length as one extra word; Decrypt checks it and answers nothing when it is
// out of range (wrong key, damaged or cut body).
// The text forms take and give UTF-8 (a key text's bytes are its key), decoded as the class
// library decodes it (U+FFFD for what is invalid); the Base64 forms are the class library's.
// Decrypting Base64 that is not Base64 throws std::invalid_argument.
struct Xxtea
{
    using Bytes = std::vector<uint8_t>;
    static Bytes Encrypt(const Bytes& data, const Bytes& key);
    static Bytes Encrypt(const std::string& text, const Bytes& key);
    static Bytes Encrypt(const Bytes& data, const std::string& keyText);
    static Bytes Encrypt(const std::string& text, const std::string& keyText);
    static std::string EncryptToBase64(const Bytes& data, const Bytes& key);
    static std::string EncryptToBase64(const std::string& text, const Bytes& key);
    static std::string EncryptToBase64(const Bytes& data, const std::string& keyText);
    static std::string EncryptToBase64(const std::string& text, const std::string& keyText);

    static std::optional<Bytes> Decrypt(const Bytes& data, const Bytes& key);
    static std::optional<Bytes> Decrypt(const Bytes& data, const std::string& keyText);
    static std::optional<Bytes> DecryptBase64(const std::string& base64, const Bytes& key);
    static std::optional<Bytes> DecryptBase64(const std::string& base64, const std::string& keyText);
    static std::optional<std::string> DecryptToString(const Bytes& data, const Bytes& key);
    static std::optional<std::string> DecryptToString(const Bytes& data, const std::string& keyText);
    static std::optional<std::string> DecryptBase64ToString(const std::string& base64, const Bytes& key);
    static std::optional<std::string> DecryptBase64ToString(const std::string& base64, const std::string& keyText);
};
} // namespace Game
