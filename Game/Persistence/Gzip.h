// The save body's codec: one gzip member (RFC 1952) around a raw deflate stream (RFC 1951),
// written and read by the game's own encoder and decoder (Deflate.h, Inflate.h) through the codec
// stream (DeflateCodecStream.h). The whole-buffer forms below run the same stream over memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Game
{
enum class CodecMode : int32_t
{
    Decompress = 0,
    Compress = 1,
};

// Malformed or cut compressed input; nothing of a partial result is handed out.
struct CompressedDataError : std::runtime_error
{
    explicit CompressedDataError(const std::string& message) : std::runtime_error(message) {}
};

struct Deflate
{
    // Raw deflate: compressed blocks with one constant code set, stored blocks wherever
    // compressing would make the data larger, then an empty final stored block.
    static std::vector<uint8_t> Compress(const uint8_t* data, size_t size);
    // Raw inflate of one stream; `consumed` gets the bytes up to the end of the final block. A
    // stream that ends before its final block is an error.
    static std::vector<uint8_t> Decompress(const uint8_t* data, size_t size, size_t* consumed = nullptr);
    // The same into the caller's buffer: the bytes written. Output that does not fit raises, and
    // bytes past the count written may have been overwritten.
    static size_t DecompressInto(const uint8_t* data, size_t size, uint8_t* out, size_t capacity, size_t* consumed = nullptr);
};

struct Gzip
{
    // Empty input gives empty output (no header, no blocks).
    static std::vector<uint8_t> Compress(const uint8_t* data, size_t size);
    // Empty input gives empty output; anything else must be one whole member with a matching
    // CRC-32 and length (a cut trailer is an error). Bytes after the member are ignored.
    static std::vector<uint8_t> Decompress(const uint8_t* data, size_t size);
};
} // namespace Game
