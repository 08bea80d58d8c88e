/*
 * Packs floats, integers and quaternions into a continuous bit stream and restores them.
 * WritePackedBits and ReadPackedBits fill and read each byte from its lowest bit upwards and
 * advance a position that successive calls share, so reading must repeat the widths and order of
 * writing. Writing only ORs bits in, which is why each Pack first sizes its buffer and fills it
 * with zeros. Fits tells whether the buffer holds the bytes that the stored count and width call
 * for, which the float and integer Unpack take as given.
 */
#include "Runtime/Math/PackedBitVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Math/Quaternion.h"

void WritePackedBits(uint8_t* bytes, uint64_t& bitPosition, uint32_t value, uint32_t bitCount)
{
    // Each round handles the part that falls into one byte. Writing 22 (binary 10110) in 5 bits at
    // position 6 puts the low 2 bits into byte 0 as 0x80 and the other 3 into byte 1 as 0x05, and
    // the position ends at 11.
    for (uint32_t written = 0; written < bitCount;)
    {
        const uint64_t byte = bitPosition >> 3;
        const uint32_t bit = uint32_t(bitPosition & 7);
        const uint32_t take = std::min(8 - bit, bitCount - written);
        const uint32_t part = (value >> written) & ((1u << take) - 1);
        bytes[byte] = uint8_t(bytes[byte] | (part << bit));
        written += take;
        bitPosition += take;
    }
}

uint32_t ReadPackedBits(const uint8_t* bytes, uint64_t& bitPosition, uint32_t bitCount)
{
    uint32_t value = 0;
    // Mirrors the writer, putting the pieces back from the low end. A width of 0 touches no byte
    // and yields 0.
    for (uint32_t read = 0; read < bitCount;)
    {
        const uint64_t byte = bitPosition >> 3;
        const uint32_t bit = uint32_t(bitPosition & 7);
        const uint32_t take = std::min(8 - bit, bitCount - read);
        const uint32_t part = (uint32_t(bytes[byte]) >> bit) & ((1u << take) - 1);
        value |= part << read;
        read += take;
        bitPosition += take;
    }
    return value;
}

namespace
{
size_t BytesFor(uint64_t items, uint32_t bits)
{
    return size_t((items * bits + 7) / 8);
}

// Largest quantised value of a bit size, as the float the packer scales by.
double MaxLevel(uint32_t bits)
{
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own case.
    return bits >= 32 ? 4294967295.0 : double((1u << bits) - 1);
}
} // namespace

void PackedBitVectorFloat::Pack(const float* data, int itemsPerChunk, int chunkStride, int chunkCount, int bitSize,
                                bool adjustBitSize)
{
    float minimum = INFINITY;
    float maximum = -INFINITY;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(data);
    for (int c = 0; c < chunkCount; ++c)
    {
        const float* chunk = reinterpret_cast<const float*>(base + size_t(c) * size_t(chunkStride));
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            // The running value has to be the first argument: comparisons with NaN are false, and
            // std::min and std::max then return the first, so a NaN does not affect the range.
            minimum = std::min(minimum, chunk[i]);
            maximum = std::max(maximum, chunk[i]);
        }
    }
    m_Range = maximum - minimum;
    m_Start = minimum;
    m_NumItems = uint32_t(std::max(0, itemsPerChunk) * std::max(0, chunkCount));
    // Adapts the width so that the step size stays about the same: 10 bits become 13 for a range
    // of 8 and 9 for a range of 0.5.
    if (adjustBitSize && m_Range > 0.0f && std::isfinite(m_Range))
        bitSize += int(std::ceil(std::log2(m_Range)));
    bitSize = std::clamp(bitSize, 0, 32);
    // Equal values need no bits, as Unpack then returns m_Start for each item.
    if (maximum == minimum)
        bitSize = 0;
    m_BitSize = uint8_t(bitSize);
    m_Data.clear();
    m_Data.resize_initialized(BytesFor(m_NumItems, m_BitSize), 0);
    if (m_BitSize == 0)
        return;
    const float scale = m_Range > 0.0f ? 1.0f / m_Range : 0.0f;
    const float levels = float(MaxLevel(m_BitSize));
    uint64_t bit = 0;
    for (int c = 0; c < chunkCount; ++c)
    {
        const float* chunk = reinterpret_cast<const float*>(base + size_t(c) * size_t(chunkStride));
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            // With 8 bits over a range of 0 to 10, the value 2.5 becomes 0.25 * 255 + 0.5 = 64.25,
            // is stored as 64 and reads back as about 2.51.
            float t = (chunk[i] - m_Start) * scale;
            t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; // NaN packs as 0
            const float q = t * levels + 0.5f;
            // 2^32 - 1 levels round up to 2^32 as a float; keep the conversion inside the type.
            const uint32_t v = q >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(q);
            WritePackedBits(m_Data.data(), bit, v, m_BitSize);
        }
    }
}

bool PackedBitVectorFloat::Fits() const
{
    return m_BitSize <= 32 && BytesFor(m_NumItems, m_BitSize) <= m_Data.size();
}

void PackedBitVectorFloat::Unpack(float* out, int itemsPerChunk, int chunkStride, int startItem, int chunkCount) const
{
    if (chunkCount == -1)
        chunkCount = itemsPerChunk > 0 ? int(m_NumItems / uint32_t(itemsPerChunk)) : 0;
    uint8_t* base = reinterpret_cast<uint8_t*>(out);
    const double step = m_BitSize == 0 ? 0.0 : double(m_Range) / MaxLevel(m_BitSize);
    // The fixed width lets reading start at any item: item 5 at 13 bits begins at bit 65.
    uint64_t bit = uint64_t(startItem) * m_BitSize;
    for (int c = 0; c < chunkCount; ++c)
    {
        float* chunk = reinterpret_cast<float*>(base + size_t(c) * size_t(chunkStride));
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            const uint32_t q = m_BitSize == 0 ? 0 : ReadPackedBits(m_Data.data(), bit, m_BitSize);
            // Worked out in double, because a float cannot hold every 32-bit level exactly.
            chunk[i] = float(double(m_Start) + double(q) * step);
        }
    }
}

namespace
{
template<class T>
void PackInts(PackedBitVectorInt& v, const T* data, int count)
{
    uint32_t largest = 0;
    for (int i = 0; i < count; ++i)
        largest = std::max<uint32_t>(largest, data[i]);
    // Finds the smallest width that holds the largest value: 5 needs 3 bits, and all zeros need 0
    // bits and no data. Testing bits < 32 first keeps the shift defined.
    int bits = 0;
    while (bits < 32 && (largest >> bits) != 0)
        ++bits;
    v.m_NumItems = uint32_t(std::max(count, 0));
    v.m_BitSize = uint8_t(bits);
    v.m_Data.clear();
    v.m_Data.resize_initialized(BytesFor(v.m_NumItems, v.m_BitSize), 0);
    uint64_t bit = 0;
    for (int i = 0; i < count && bits != 0; ++i)
        WritePackedBits(v.m_Data.data(), bit, data[i], v.m_BitSize);
}

template<class T>
void UnpackInts(const PackedBitVectorInt& v, T* out, uint32_t count)
{
    uint64_t bit = 0;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = T(v.m_BitSize == 0 ? 0 : ReadPackedBits(v.m_Data.data(), bit, v.m_BitSize));
}
} // namespace

void PackedBitVectorInt::Pack(const uint32_t* data, int count) { PackInts(*this, data, count); }
void PackedBitVectorInt::Pack(const uint16_t* data, int count) { PackInts(*this, data, count); }
void PackedBitVectorInt::Unpack(uint32_t* out) const { UnpackInts(*this, out, m_NumItems); }
void PackedBitVectorInt::Unpack(uint16_t* out) const { UnpackInts(*this, out, m_NumItems); }
void PackedBitVectorInt::UnpackFirst(uint32_t* out, uint32_t count) const
{
    UnpackInts(*this, out, std::min(count, m_NumItems));
}

bool PackedBitVectorInt::Fits() const
{
    return m_BitSize <= 32 && BytesFor(m_NumItems, m_BitSize) <= m_Data.size();
}

void PackedBitVectorQuat::Pack(const Quaternionf* data, int count)
{
    m_NumItems = uint32_t(std::max(count, 0));
    m_Data.clear();
    m_Data.resize_initialized(size_t(m_NumItems) * 4, 0);
    uint64_t bit = 0;
    for (int i = 0; i < count; ++i)
    {
        // Each quaternion takes 3 + 9 + 10 + 10 = 32 bits. The component largest in magnitude is
        // left out, and the header keeps its index in two bits and its sign in the third.
        const float q[4] = {data[i].x, data[i].y, data[i].z, data[i].w};
        int largest = 0;
        for (int k = 1; k < 4; ++k)
            if (std::fabs(q[k]) > std::fabs(q[largest]))
                largest = k;
        const uint32_t header = uint32_t(largest) | (q[largest] < 0.0f ? 4u : 0u);
        WritePackedBits(m_Data.data(), bit, header, 3);
        for (int k = 0; k < 4; ++k)
        {
            if (k == largest)
                continue;
            const uint32_t bits = k == (largest + 1) % 4 ? 9 : 10;
            // Maps -1..1 onto 0..1, and the level is then truncated: 0 in 10 bits gives 511.5, is
            // stored as 511 and reads back as about -0.001.
            float t = (q[k] + 1.0f) * 0.5f;
            t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
            WritePackedBits(m_Data.data(), bit, uint32_t(t * float((1u << bits) - 1)), bits);
        }
    }
}

void PackedBitVectorQuat::Unpack(Quaternionf* out) const
{
    uint64_t bit = 0;
    for (uint32_t i = 0; i < m_NumItems; ++i)
    {
        const uint32_t header = ReadPackedBits(m_Data.data(), bit, 3);
        const int largest = int(header & 3);
        float q[4] = {0, 0, 0, 0};
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k)
        {
            if (k == largest)
                continue;
            // Must match the choice in Pack: the component after the dropped one, wrapping from w
            // to x, has 9 bits.
            const uint32_t bits = k == (largest + 1) % 4 ? 9 : 10;
            const uint32_t v = ReadPackedBits(m_Data.data(), bit, bits);
            q[k] = float(double(v) / (double((1u << bits) - 1) * 0.5) - 1.0);
            sum += q[k] * q[k];
        }
        // Relies on unit length. As the dropped component was the largest, its square was at least
        // 1/4, which keeps the value under the root well above zero.
        q[largest] = std::sqrt(1.0f - sum);
        if ((header & 4) != 0)
            q[largest] = -q[largest];
        out[i] = Quaternionf(q[0], q[1], q[2], q[3]);
    }
}
