/*
 * Packs values bit by bit into one growing byte vector, with a write position counted in bits and
 * a separate read position. Larger values pass through WriteBytes and ReadBytes, which copy whole
 * bytes on a byte boundary and go bit by bit elsewhere, so callers need not align. The stream
 * carries no type marks: a reader must take fields in the order and widths the writer used. The
 * free functions at the end add big-endian integers on top.
 */
#include "Runtime/Networking/BitStream.h"

namespace Networking
{
BitStream::BitStream(const uint8_t* data, size_t size) : m_Data(data, data + size), m_Bits(size * 8) {}

BitStream BitStream::FromBits(const uint8_t* data, size_t bits)
{
    // The byte count is rounded up and the bit count then narrowed: 13 bits copy 2 bytes, and the
    // last 3 bits stay unreadable.
    BitStream s(data, (bits + 7) / 8);
    s.m_Bits = bits;
    return s;
}

void BitStream::Reset()
{
    m_Data.clear();
    m_Bits = 0;
    m_Read = 0;
}

void BitStream::Write0()
{
    // A byte is appended, as zero, only when the previous one is full. A 0 bit therefore needs
    // nothing but the count.
    if (m_Bits % 8 == 0)
        m_Data.push_back(0);
    ++m_Bits;
}

void BitStream::Write1()
{
    if (m_Bits % 8 == 0)
        m_Data.push_back(0);
    // With 10 bits written, the next one goes to byte 1 under the mask 0x80 >> 2 = 0x20.
    m_Data[m_Bits / 8] |= static_cast<uint8_t>(0x80u >> (m_Bits % 8));
    ++m_Bits;
}

void BitStream::WriteBits(const uint8_t* data, size_t bits)
{
    for (size_t i = 0; i < bits; ++i)
        WriteBit((data[i / 8] >> (7 - i % 8)) & 1);
}

void BitStream::WriteBytes(const void* data, size_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(data);
    if (m_Bits % 8 == 0)
    {
        m_Data.insert(m_Data.end(), p, p + bytes);
        m_Bits += bytes * 8;
        return;
    }
    WriteBits(p, bytes * 8);
}

void BitStream::WriteCompressed(uint32_t value)
{
    // 300 is 0x012C, so count is 2: the bits 010, then 0x2C and 0x01, 19 bits in all. Zero takes
    // just the three count bits.
    uint8_t count = 0;
    for (uint32_t v = value; v != 0; v >>= 8)
        ++count;
    const uint8_t head = static_cast<uint8_t>(count << 5);
    WriteBits(&head, 3);
    for (uint8_t i = 0; i < count; ++i)
    {
        const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        WriteBytes(&b, 1);
    }
}

void BitStream::WriteString(const std::string& text)
{
    // Longer text is cut by bytes without an error: 5000 bytes go out as 4095.
    const size_t n = text.size() < kStringLimit ? text.size() : kStringLimit - 1;
    WriteCompressed(static_cast<uint32_t>(n * 8));
    WriteBytes(text.data(), n);
}

bool BitStream::ReadBit(bool& bit)
{
    if (m_Read >= m_Bits)
        return false;
    bit = (m_Data[m_Read / 8] >> (7 - m_Read % 8)) & 1;
    ++m_Read;
    return true;
}

bool BitStream::ReadBits(uint8_t* out, size_t bits)
{
    // Tested before the first bit is taken, so a refused read leaves the position and the output
    // alone.
    if (bits > BitsLeft())
        return false;
    for (size_t i = 0; i < bits; ++i)
    {
        // Each output byte is cleared at its first bit, so a partial last byte holds its bits at
        // the top and zeros below. ReadCompressed relies on this when it shifts its three bits
        // down by 5.
        if (i % 8 == 0)
            out[i / 8] = 0;
        bool bit = false;
        ReadBit(bit);
        if (bit)
            out[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
    }
    return true;
}

bool BitStream::ReadBytes(void* out, size_t bytes)
{
    // Dividing the bits left, rather than multiplying bytes by 8, cannot overflow on a huge
    // request.
    if (bytes > BitsLeft() / 8)
        return false;
    auto* p = static_cast<uint8_t*>(out);
    if (m_Read % 8 == 0)
    {
        std::copy(m_Data.begin() + static_cast<ptrdiff_t>(m_Read / 8), m_Data.begin() + static_cast<ptrdiff_t>(m_Read / 8 + bytes), p);
        m_Read += bytes * 8;
        return true;
    }
    return ReadBits(p, bytes * 8);
}

bool BitStream::ReadCompressed(uint32_t& value)
{
    uint8_t head = 0;
    if (!ReadBits(&head, 3))
        return false;
    const uint8_t count = head >> 5;
    // Three bits can also say 5 to 7, which the writer does not produce and which would shift past
    // 32 bits.
    if (count > 4)
        return false;
    uint32_t v = 0;
    for (uint8_t i = 0; i < count; ++i)
    {
        uint8_t b = 0;
        if (!ReadBytes(&b, 1))
            return false;
        v |= static_cast<uint32_t>(b) << (8 * i);
    }
    // Stored only on success; after a failure part way the caller's value is unchanged, though the
    // read position has moved.
    value = v;
    return true;
}

bool BitStream::ReadString(std::string& text)
{
    text.clear();
    uint32_t bits = 0;
    if (!ReadCompressed(bits))
        return false;
    // Checked before the resize, so a false count cannot cause a large allocation. The text is
    // still empty at this point.
    if (bits % 8 != 0 || bits / 8 >= kStringLimit || bits > BitsLeft())
        return false;
    text.resize(bits / 8);
    return ReadBytes(text.data(), bits / 8);
}

void WriteNetworkOrder(BitStream& stream, uint16_t value)
{
    const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    stream.WriteBytes(b, 2);
}

void WriteNetworkOrder(BitStream& stream, uint32_t value)
{
    const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value)};
    stream.WriteBytes(b, 4);
}

void WriteNetworkOrder(BitStream& stream, uint64_t value)
{
    // High half first, which gives the same order as eight big-endian bytes.
    WriteNetworkOrder(stream, static_cast<uint32_t>(value >> 32));
    WriteNetworkOrder(stream, static_cast<uint32_t>(value));
}

bool ReadNetworkOrder(BitStream& stream, uint16_t& value)
{
    uint8_t b[2];
    if (!stream.ReadBytes(b, 2))
        return false;
    value = static_cast<uint16_t>(b[0] << 8 | b[1]);
    return true;
}

bool ReadNetworkOrder(BitStream& stream, uint32_t& value)
{
    uint8_t b[4];
    if (!stream.ReadBytes(b, 4))
        return false;
    value = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
    return true;
}

bool ReadNetworkOrder(BitStream& stream, uint64_t& value)
{
    uint32_t hi = 0;
    uint32_t lo = 0;
    if (!ReadNetworkOrder(stream, hi) || !ReadNetworkOrder(stream, lo))
        return false;
    // Both halves must have been read before the caller's value changes.
    value = static_cast<uint64_t>(hi) << 32 | lo;
    return true;
}

void WriteInt(BitStream& stream, int32_t value) { WriteNetworkOrder(stream, static_cast<uint32_t>(value)); }

bool ReadInt(BitStream& stream, int32_t& value)
{
    uint32_t u = 0;
    if (!ReadNetworkOrder(stream, u))
        return false;
    value = static_cast<int32_t>(u);
    return true;
}
} // namespace Networking
