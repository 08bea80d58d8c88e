// The bit stream every legacy networking value travels in: bits fill each byte from its most
// significant bit down. Reads are bounded by the bits written (or received) and fail, never read
// past the end. Strings use a prefix-free code of our own (peers are only this system): the bit
// count as a compressed 32-bit value, then 8 bits per byte; at most 4095 bytes are sent and a
// count that announces more than the stream holds, or more than 4095 bytes, fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Networking
{
class BitStream
{
public:
    static constexpr size_t kStringLimit = 4096; // strings keep at most kStringLimit - 1 bytes

    BitStream() = default;
    // A stream to read that holds a copy of `size` bytes.
    BitStream(const uint8_t* data, size_t size);

    // A stream to read holding the first `bits` bits of `data`.
    static BitStream FromBits(const uint8_t* data, size_t bits);

    void Reset();
    void ResetReadPointer() { m_Read = 0; }
    void SetReadOffset(size_t bit) { m_Read = bit <= m_Bits ? bit : m_Bits; }
    void Write0();
    void Write1();
    void WriteBit(bool bit) { bit ? Write1() : Write0(); }
    // The first `bits` bits of `data`, most significant bit of each byte first.
    void WriteBits(const uint8_t* data, size_t bits);
    void WriteBytes(const void* data, size_t bytes);
    // A 32-bit value in a compressed form: 3 bits of the byte count (0..4), then those bytes
    // from the least significant one.
    void WriteCompressed(uint32_t value);
    void WriteString(const std::string& text);

    bool ReadBit(bool& bit);
    bool ReadBits(uint8_t* out, size_t bits);
    bool ReadBytes(void* out, size_t bytes);
    bool ReadCompressed(uint32_t& value);
    // False (and `text` empty) when the stream holds fewer bits than announced or the count is
    // over the limit.
    bool ReadString(std::string& text);

    size_t BitsWritten() const { return m_Bits; }
    size_t BitsLeft() const { return m_Bits - m_Read; }
    size_t ReadOffset() const { return m_Read; }
    const std::vector<uint8_t>& Data() const { return m_Data; }

private:
    std::vector<uint8_t> m_Data;
    size_t m_Bits = 0;
    size_t m_Read = 0;
};

// Big-endian writes of 16-, 32- and 64-bit values.
void WriteNetworkOrder(BitStream& stream, uint16_t value);
void WriteNetworkOrder(BitStream& stream, uint32_t value);
void WriteNetworkOrder(BitStream& stream, uint64_t value);
bool ReadNetworkOrder(BitStream& stream, uint16_t& value);
bool ReadNetworkOrder(BitStream& stream, uint32_t& value);
bool ReadNetworkOrder(BitStream& stream, uint64_t& value);
// A signed 32-bit value, big-endian (two's complement).
void WriteInt(BitStream& stream, int32_t value);
bool ReadInt(BitStream& stream, int32_t& value);
} // namespace Networking
