// Quantised item streams as stored in compressed meshes and compressed rotation curves: one
// continuous little-endian bit stream per vector, items least significant bit first.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

struct Quaternionf;

// Appends `bitCount` (0 to 32) low bits of value at bitPosition; bytes must already be there.
void WritePackedBits(uint8_t* bytes, uint64_t& bitPosition, uint32_t value, uint32_t bitCount);
uint32_t ReadPackedBits(const uint8_t* bytes, uint64_t& bitPosition, uint32_t bitCount);

struct PackedBitVectorFloat
{
    uint32_t m_NumItems = 0;
    float m_Range = 0.0f;
    float m_Start = 0.0f;
    uint8_t m_BitSize = 0;
    dynamic_array<uint8_t> m_Data{kMemDynamicArray};

    // chunkCount chunks of itemsPerChunk floats, chunkStride bytes apart.
    void Pack(const float* data, int itemsPerChunk, int chunkStride, int chunkCount, int bitSize, bool adjustBitSize);
    // chunkCount -1 means m_NumItems / itemsPerChunk. Callers check Fits() and the item range.
    void Unpack(float* out, int itemsPerChunk, int chunkStride, int startItem = 0, int chunkCount = -1) const;
    // The bit size is at most 32 and the bytes hold every item.
    bool Fits() const;

    static const char* GetTypeString() { return "PackedBitVector"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Range, "m_Range");
        transfer.Transfer(m_Start, "m_Start");
        transfer.Transfer(m_Data, "m_Data");
        transfer.Align();
        transfer.Transfer(m_BitSize, "m_BitSize");
        transfer.Align();
    }
};

struct PackedBitVectorInt
{
    uint32_t m_NumItems = 0;
    uint8_t m_BitSize = 0;
    dynamic_array<uint8_t> m_Data{kMemDynamicArray};

    void Pack(const uint32_t* data, int count);
    void Pack(const uint16_t* data, int count);
    // Writes m_NumItems values; callers check Fits() first.
    void Unpack(uint32_t* out) const;
    void Unpack(uint16_t* out) const;
    // The first min(count, m_NumItems) values.
    void UnpackFirst(uint32_t* out, uint32_t count) const;
    bool Fits() const;

    static const char* GetTypeString() { return "PackedBitVector"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Data, "m_Data");
        transfer.Align();
        transfer.Transfer(m_BitSize, "m_BitSize");
        transfer.Align();
    }
};

// 32 bits per rotation: the largest component's number and sign, the other three in 9, 10, 10.
struct PackedBitVectorQuat
{
    uint32_t m_NumItems = 0;
    dynamic_array<uint8_t> m_Data{kMemDynamicArray};

    void Pack(const Quaternionf* data, int count);
    void Unpack(Quaternionf* out) const;
    bool Fits() const { return uint64_t(m_NumItems) * 4 <= m_Data.size(); }

    static const char* GetTypeString() { return "PackedBitVector"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Data, "m_Data");
        transfer.Align();
    }
};
