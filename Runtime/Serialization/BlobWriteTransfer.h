// Lays a tree of plain records out in one contiguous blob usable in place: every pointer inside
// it is stored as an offset relative to its own slot. Identical sub-blocks may be shared.
#pragma once

#include <cstring>

#include "Runtime/Serialization/TransferBase.h"

struct BlobPlacement
{
    size_t slot;
    size_t target;
    size_t savedLength;
};

class BlobWriteTransfer : public TransferBase
{
public:
    enum { kNullPlacement = 0xFFFFF, kBlocksPerChunk = 128 };
    struct Block
    {
        size_t start;
        size_t writeOffset;
        size_t size;
        const void* source;
    };

    BlobWriteTransfer(dynamic_array<uint8_t>& blob, int32_t options, int32_t targetPlatform);
    ~BlobWriteTransfer();
    BlobWriteTransfer(const BlobWriteTransfer&) = delete;
    BlobWriteTransfer& operator=(const BlobWriteTransfer&) = delete;

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return true; }

    void Push(size_t size, const void* source, size_t alignment);
    void Pop();
    Block& Top();
    size_t BlockCount() const { return m_BlockCount; }
    bool HasPendingBlock() const { return m_PendingBlock; }
    void SetReduceCopy(bool on) { m_ReduceCopy = on; }
    bool HasWideOffsets() const { return m_WideOffsets; }
    size_t OffsetSize() const { return m_WideOffsets ? 8 : 4; }

    void WriteOffset(size_t slot, int64_t value);
    void BeginOffsetPtr(bool nonNull, BlobPlacement* placement, size_t alignment);
    void ReduceCopy(const BlobPlacement& placement, size_t alignment);
    void Align() {}
    int NoOpHookZero() { return 0; }
    void SetVersion(int) {}

    // A plain value: placed at its alignment inside the current block.
    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        (void)name;
        (void)metaFlags;
        bool pushed = false;
        if (m_PendingBlock)
        {
            NoOpHookZero();
            Push(sizeof(T), &data, alignof(T));
            pushed = true;
        }
        if constexpr (kIsBasicSerializeType<T>)
            WriteValue(data);
        else
            data.Transfer(*this);
        if (pushed)
            Pop();
    }

    // An offset pointer to one record of type T (or null); the record follows in the blob.
    template<class T>
    void TransferOffsetPtr(T* target, const char* name)
    {
        (void)name;
        bool pushed = false;
        if (m_PendingBlock)
        {
            Push(8, target, 8);
            pushed = true;
        }
        AdvanceTo(8);
        BlobPlacement placement;
        BeginOffsetPtr(target != nullptr, &placement, alignof(T));
        if (target != nullptr)
            Transfer(*target, "data");
        ReduceCopy(placement, alignof(T));
        if (pushed)
            Pop();
    }

    // An offset pointer to count values of T, placed as one block.
    template<class T>
    void TransferOffsetArray(T* values, size_t count, const char* name)
    {
        (void)name;
        AdvanceTo(8);
        BlobPlacement placement;
        BeginOffsetPtr(values != nullptr && count != 0, &placement, alignof(T));
        if (values != nullptr && count != 0)
        {
            Push(sizeof(T) * count, values, alignof(T));
            for (size_t i = 0; i < count; ++i)
                Transfer(values[i], "data");
            Pop();
            m_PendingBlock = false;
        }
        ReduceCopy(placement, alignof(T));
    }

private:
    template<class T>
    void WriteValue(T value)
    {
        AdvanceTo(alignof(T));
        if (m_Swap && sizeof(T) > 1)
            SwapEndianBytes(value);
        Block& b = Top();
        memcpy(m_Blob.data() + b.start + b.writeOffset, &value, sizeof(T));
        b.writeOffset += sizeof(T);
    }
    void AdvanceTo(size_t alignment);

    dynamic_array<uint8_t>& m_Blob;
    int32_t m_TargetPlatform;
    bool m_PendingBlock = true;
    bool m_ReduceCopy = false;
    bool m_WideOffsets;
    bool m_Swap;
    dynamic_array<Block*> m_Chunks;
    size_t m_BlockCount = 0;
    // Byte ranges of targets written in full and kept: the only bytes a new target may share.
    // The blocks still open around the writer hold fields not yet written (zeros for now), so
    // they must never be matched. Sorted and disjoint; a range swallows the ones nested in it.
    struct Range
    {
        size_t start;
        size_t end;
    };
    dynamic_array<Range> m_Finished;
};
