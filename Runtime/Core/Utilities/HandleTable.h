// Small integer handles that stay unique over time: a 24-bit slot index with an 8-bit
// generation in the top byte. A freed slot is reused with the next generation, so a handle kept
// from before no longer validates. Handle 0 is never handed out.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

class HandleTable
{
public:
    static constexpr uint32_t kIndexMask = 0xFFFFFF;
    static constexpr uint32_t kInvalidHandle = 0;

    explicit HandleTable(MemLabelId label);
    ~HandleTable();

    // A new handle; kInvalidHandle (with a report) when all 2^24 - 1 slots are taken.
    uint32_t Allocate();
    uint32_t AllocateIndex() { return Allocate() & kIndexMask; }
    // Frees a live handle; a stale or unknown handle is reported and ignored.
    void Free(uint32_t handle);
    // Frees the slot of a live index; a free or unknown index is reported and ignored.
    void FreeIndex(uint32_t index);
    bool IsValid(uint32_t handle) const
    {
        const uint32_t index = handle & kIndexMask;
        return index != 0 && index < m_Entries.size() && m_Entries[index] == handle;
    }
    // Frees every allocated slot; generations stay.
    void FreeAll();

    size_t GetSlotCount() const { return m_Entries.size(); }
    uint32_t GetFreeHead() const { return m_FreeHead; }

private:
    void PushFree(uint32_t index);

    dynamic_array<uint32_t> m_Entries;
    uint32_t m_FreeHead;
};
