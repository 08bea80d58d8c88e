/*
 * Appends nested records to one growing byte blob and links them by slot-relative offsets. Push
 * opens a zero-filled block at the blob's end, values go through the top block's cursor, and Pop
 * closes it. BeginOffsetPtr writes the link before its target exists; ReduceCopy runs after the
 * target is complete and may replace it with an earlier identical range. Blocks store indexes
 * because growth can move the blob's memory.
 */
#include "Runtime/Serialization/BlobWriteTransfer.h"

namespace
{
// Valid for powers of two: 13 at alignment 8 becomes 20 & ~7 = 16. Alignments 0 and 1 leave the
// value alone.
size_t AlignUp(size_t value, size_t alignment)
{
    return alignment <= 1 ? value : (value + alignment - 1) & ~(alignment - 1);
}
}

BlobWriteTransfer::BlobWriteTransfer(dynamic_array<uint8_t>& blob, int32_t options, int32_t targetPlatform)
    : m_Blob(blob), m_TargetPlatform(targetPlatform), m_Chunks(kMemTempAlloc), m_Finished(kMemTempAlloc)
{
    m_Flags = options;
    m_WideOffsets = targetPlatform == -2 || targetPlatform == 19 || targetPlatform == 24 || targetPlatform == 25;
    m_Swap = (options & kSwapEndianess) != 0;
}

BlobWriteTransfer::~BlobWriteTransfer()
{
    for (Block* chunk : m_Chunks)
        ZAVEL_FREE(kMemTempAlloc, chunk);
}

BlobWriteTransfer::Block& BlobWriteTransfer::Top()
{
    size_t i = m_BlockCount - 1;
    return m_Chunks[i / kBlocksPerChunk][i % kBlocksPerChunk];
}

void BlobWriteTransfer::Push(size_t size, const void* source, size_t alignment)
{
    size_t start = AlignUp(m_Blob.size(), alignment);
    // Pop keeps its chunk, so a new one is needed only when the depth exceeds all earlier chunks,
    // first at the 129th nested block.
    if (m_BlockCount == m_Chunks.size() * kBlocksPerChunk)
        m_Chunks.push_back(static_cast<Block*>(ZAVEL_MALLOC(kMemTempAlloc, sizeof(Block) * kBlocksPerChunk)));
    ++m_BlockCount;
    Top() = Block{start, 0, size, source};
    m_Blob.resize_initialized(start + size, 0);
    m_PendingBlock = false;
}

void BlobWriteTransfer::Pop()
{
    if (m_BlockCount > 0)
        --m_BlockCount;
}

void BlobWriteTransfer::AdvanceTo(size_t alignment)
{
    Block& b = Top();
    // Alignment applies to the position in the whole blob, not within the block.
    while ((b.start + b.writeOffset) % alignment != 0)
        ++b.writeOffset;
    Align();
}

void BlobWriteTransfer::WriteOffset(size_t slot, int64_t value)
{
    if (m_WideOffsets)
    {
        if (m_Swap)
            SwapEndianBytes(value);
        memcpy(m_Blob.data() + slot, &value, 8);
    }
    else
    {
        int32_t narrow = int32_t(uint32_t(uint64_t(value)));
        if (m_Swap)
            SwapEndianBytes(narrow);
        memcpy(m_Blob.data() + slot, &narrow, 4);
    }
}

void BlobWriteTransfer::BeginOffsetPtr(bool nonNull, BlobPlacement* placement, size_t alignment)
{
    m_PendingBlock = nonNull;
    Block& b = Top();
    size_t slot = b.start + b.writeOffset;
    size_t length = m_Blob.size();
    // Push must later compute this same start, so the target needs the same alignment and nothing
    // may be appended in between. With slot 16, length 30 and alignment 8, the target is 32 and
    // the stored offset 16.
    size_t target = AlignUp(length, alignment);
    WriteOffset(slot, nonNull ? int64_t(target) - int64_t(slot) : 0);
    if (placement != nullptr)
    {
        if (nonNull)
            *placement = BlobPlacement{slot, target, length};
        else
            *placement = BlobPlacement{kNullPlacement, kNullPlacement, kNullPlacement};
    }
    b.writeOffset += OffsetSize();
}

void BlobWriteTransfer::ReduceCopy(const BlobPlacement& placement, size_t alignment)
{
    if (!m_ReduceCopy || placement.target == kNullPlacement || placement.target == 0 || placement.target > m_Blob.size())
        return;
    const size_t target = placement.target;
    const size_t n = m_Blob.size() - target;
    const size_t step = alignment == 0 ? 1 : alignment;
    // Targets nested in this one finished before it; they are inside its range (or dropped).
    while (!m_Finished.empty() && m_Finished.back().start >= target)
        m_Finished.pop_back();
    for (const Range& r : m_Finished)
        for (size_t k = AlignUp(r.start, step); k + n <= r.end; k += step)
            if (memcmp(m_Blob.data() + k, m_Blob.data() + target, n) == 0)
            {
                WriteOffset(placement.slot, int64_t(k) - int64_t(placement.slot));
                // Cutting back to the saved length also drops the padding added before the
                // duplicate.
                m_Blob.resize_initialized(placement.savedLength);
                return;
            }
    m_Finished.push_back(Range{target, m_Blob.size()});
}
