// The staging ring that asynchronous texture and mesh reads land in before their upload: blocks
// are carved in order from a power-of-two buffer and given back in the same order.
//
// Threads: any number of producers may allocate and one consumer releases, from any threads. The
// wrap to the start moves three values at once (end of data, write offset, wrap state), which
// separate atomic steps only keep consistent with a single producer, so every ring operation
// takes m_Lock (a leaf lock: nothing is called while it is held).
#pragma once

#include <cstdint>
#include <mutex>

class AsyncUploadRing
{
public:
    AsyncUploadRing() = default;
    ~AsyncUploadRing();
    AsyncUploadRing(const AsyncUploadRing&) = delete;
    AsyncUploadRing& operator=(const AsyncUploadRing&) = delete;

    // Raises the requested size to megabytes MiB; when that exceeds the current size the ring is
    // reallocated with the next power of two of the new size as capacity. While blocks are still
    // outstanding the reallocation waits for a later call (they point into the old buffer), and
    // false is returned.
    bool ResizeBuffer(int megabytes);
    // A request of `bytes` that is at least the current size raises the requested size, so the
    // next ResizeBuffer makes room for it instead of the request waiting for ever.
    void NoteRequestSize(uint32_t bytes);
    // Frees the buffer and clears the sizes when no block is outstanding; true when freed.
    bool ReleaseIfIdle();

    // A block of `size` bytes, or null when it does not fit now.
    uint8_t* AllocateStaging(uint32_t size);
    // Gives back the oldest `size` bytes (blocks are released in allocation order).
    void ReleaseStaging(uint32_t size);

    uint32_t GetCapacity() const;
    uint32_t GetCurrentSize() const;
    uint32_t GetRequestedSize() const;
    uint32_t GetLargestSize() const;
    uint32_t GetReadOffset() const;
    uint32_t GetWriteOffset() const;
    const uint8_t* GetData() const { return m_Data; }

private:
    void NormalizeLocked();
    bool HasOutstandingLocked() const { return m_Outstanding != 0; }

    mutable std::mutex m_Lock;
    uint8_t* m_Data = nullptr;
    uint32_t m_Capacity = 0;       // a power of two
    uint32_t m_ReadOffset = 0;
    uint32_t m_WriteOffset = 0;
    uint32_t m_WrapCount = 0;      // 1 while the write offset has wrapped past the read offset
    uint32_t m_EndOfData = 0;      // where the data before the wrap ends
    uint64_t m_Outstanding = 0;    // bytes allocated and not yet released
    uint32_t m_CurrentSize = 0;
    uint32_t m_RequestedSize = 0;
    uint32_t m_LargestSize = 0;
};
