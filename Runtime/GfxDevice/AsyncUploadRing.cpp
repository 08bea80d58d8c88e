/*
 * Hands out contiguous pieces of one heap buffer in ring order. Allocation advances the write
 * offset and release advances the read offset by a size alone, so pieces must be released in
 * allocation order with the sizes they were allocated with. Outside the destructor, the buffer is
 * replaced or freed only while nothing is outstanding, which keeps pointers already handed out
 * valid. Helpers with the Locked suffix expect m_Lock to be held.
 */
#include "Runtime/GfxDevice/AsyncUploadRing.h"

#include <algorithm>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
const uint32_t kMaxSize = 1u << 30;  // 1 GiB: the capacity stays a 32-bit power of two

// Needs v at or below 1 << 31, since beyond that p would shift to 0 and the loop never end; 0
// gives 1.
uint32_t NextPowerOfTwo(uint32_t v)
{
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}
} // namespace

AsyncUploadRing::~AsyncUploadRing()
{
    if (m_Data)
        MemFree(m_Data, kMemGfxDevice);
}

bool AsyncUploadRing::ResizeBuffer(int megabytes)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const uint64_t asked = uint64_t(std::clamp(megabytes, 0, int(kMaxSize >> 20))) << 20;
    // Kept even when the resize is refused below, so a later call with a smaller value still grows
    // to it.
    m_RequestedSize = std::max<uint32_t>(m_RequestedSize, uint32_t(asked));
    if (m_RequestedSize <= m_CurrentSize)
        return true;
    if (HasOutstandingLocked())
        return false;
    if (m_Data)
        MemFree(m_Data, kMemGfxDevice);
    m_CurrentSize = m_RequestedSize;
    m_LargestSize = std::max(m_LargestSize, m_CurrentSize);
    // Asking for 5 MB gives a current size of 5 MB but a capacity of 8 MB, and allocation may use
    // all 8.
    m_Capacity = NextPowerOfTwo(m_CurrentSize);
    m_Data = static_cast<uint8_t*>(MemAlloc(m_Capacity, 16, kMemGfxDevice, 0, __FILE__, __LINE__));
    m_ReadOffset = m_WriteOffset = m_WrapCount = m_EndOfData = 0;
    return true;
}

void AsyncUploadRing::NoteRequestSize(uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Only records the wish; the buffer grows at the next ResizeBuffer call that finds the ring
    // idle.
    if (bytes >= m_CurrentSize)
        m_RequestedSize = std::max(m_RequestedSize, std::min(bytes, kMaxSize));
}

bool AsyncUploadRing::ReleaseIfIdle()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (HasOutstandingLocked())
        return false;
    if (m_Data)
        MemFree(m_Data, kMemGfxDevice);
    m_Data = nullptr;
    m_Capacity = m_CurrentSize = m_RequestedSize = 0;
    m_ReadOffset = m_WriteOffset = m_WrapCount = m_EndOfData = 0;
    return true;
}

// Once everything before the wrap is read, reading continues at the start.
void AsyncUploadRing::NormalizeLocked()
{
    if (m_WrapCount != 0 && m_ReadOffset >= m_EndOfData)
    {
        m_ReadOffset = 0;
        m_WrapCount = 0;
    }
}

uint8_t* AsyncUploadRing::AllocateStaging(uint32_t size)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Data == nullptr || size == 0)
        return nullptr;
    NormalizeLocked();
    const uint32_t r = m_ReadOffset, w = m_WriteOffset, c = m_Capacity;
    uint32_t offset = w;
    uint32_t space;
    if (m_WrapCount != 0)
        space = r > w ? r - w - 1 : 0;
    else if (r > w)
        space = 0;
    else
    {
        const uint32_t tail = c - w;
        // Equal offsets without a wrap mean an empty ring, so the whole buffer is free from the
        // start.
        const uint32_t head = r < w ? r : c;
        if (tail >= size || head < size)
            space = tail;
        else
        {
            offset = 0;
            space = head;
        }
    }
    if (space < size)
        return nullptr;
    if (offset == 0 && w != 0)
    {
        // The unused tail is skipped, not counted as outstanding; NormalizeLocked steps the read
        // offset over it.
        m_EndOfData = w;
        m_WriteOffset = 0;
        ++m_WrapCount;
    }
    m_WriteOffset += size;
    m_Outstanding += size;
    return m_Data + offset;
}

void AsyncUploadRing::ReleaseStaging(uint32_t size)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (size > m_Outstanding)
    {
        ErrorStringMsg("AsyncUploadRing: releasing %u bytes with only %llu outstanding", size, (unsigned long long)m_Outstanding);
        return;
    }
    // With both offsets at 6 of 8, allocating 4 wraps and leaves the read offset at 6. It must
    // return to 0 before the release adds 4, or it would end at 10.
    NormalizeLocked();
    m_ReadOffset += size;
    m_Outstanding -= size;
    NormalizeLocked();
}

uint32_t AsyncUploadRing::GetCapacity() const { std::lock_guard<std::mutex> lock(m_Lock); return m_Capacity; }
uint32_t AsyncUploadRing::GetCurrentSize() const { std::lock_guard<std::mutex> lock(m_Lock); return m_CurrentSize; }
uint32_t AsyncUploadRing::GetRequestedSize() const { std::lock_guard<std::mutex> lock(m_Lock); return m_RequestedSize; }
uint32_t AsyncUploadRing::GetLargestSize() const { std::lock_guard<std::mutex> lock(m_Lock); return m_LargestSize; }
uint32_t AsyncUploadRing::GetReadOffset() const { std::lock_guard<std::mutex> lock(m_Lock); return m_ReadOffset; }
uint32_t AsyncUploadRing::GetWriteOffset() const { std::lock_guard<std::mutex> lock(m_Lock); return m_WriteOffset; }
