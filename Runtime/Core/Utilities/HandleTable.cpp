/*
 * Hands out slots from a free list threaded through the entries themselves. A live entry holds its
 * own handle; a free one holds its last generation and the index of the next free slot.
 */
#include "Runtime/Core/Utilities/HandleTable.h"

#include "Runtime/Core/Log/LogReport.h"

HandleTable::HandleTable(MemLabelId label) : m_Entries(label), m_FreeHead(1)
{
    // Slot 0 is a placeholder, so real indices start at 1.
    m_Entries.push_back(kIndexMask);
}

HandleTable::~HandleTable()
{
    m_Entries.clear_dealloc();
    m_FreeHead = 0xFFFFFFFF;
}

uint32_t HandleTable::Allocate()
{
    uint32_t i = m_FreeHead;
    // The last usable slot links to index 0: the table is full.
    if (i == 0)
    {
        ReportLogMessage("HandleTable is full", 0, "", 0, 1, 0);
        return kInvalidHandle;
    }
    // The table grows one slot at a time, each new slot linking to the index after it.
    if (i == m_Entries.size())
        m_Entries.push_back((i + 1) & kIndexMask);
    const uint32_t entry = m_Entries[i];
    m_FreeHead = entry & kIndexMask;
    // Slot 1 first yields 0x01000001, and after a free 0x02000001. Generation 255 wraps to 0.
    const uint32_t generation = ((entry >> 24) + 1) & 0xFF;
    const uint32_t handle = i | (generation << 24);
    m_Entries[i] = handle;
    return handle;
}

void HandleTable::PushFree(uint32_t index)
{
    m_Entries[index] = (m_Entries[index] & ~kIndexMask) | m_FreeHead;
    m_FreeHead = index;
}

void HandleTable::Free(uint32_t handle)
{
    if (!IsValid(handle))
    {
        ReportLogMessage("HandleTable::Free: the handle is not live", 0, "", 0, 1, 0);
        return;
    }
    PushFree(handle & kIndexMask);
}

void HandleTable::FreeIndex(uint32_t index)
{
    if (index == 0 || index >= m_Entries.size() || (m_Entries[index] & kIndexMask) != index)
    {
        ReportLogMessage("HandleTable::FreeIndex: the index is not live", 0, "", 0, 1, 0);
        return;
    }
    PushFree(index);
}

void HandleTable::FreeAll()
{
    for (uint32_t i = 1; i < m_Entries.size(); ++i)
        if ((m_Entries[i] & kIndexMask) == i)
            PushFree(i);
}
