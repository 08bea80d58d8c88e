#include "Runtime/Serialization/FileCacherRead.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Serialization/SerializationLog.h"

// Reads synchronously through the installed file access; the asynchronous read manager can take
// over the slot reads without changing the block protocol.

FileCacherRead::FileCacherRead(const std::string& path, size_t blockSize, int)
    : m_BlockSize(blockSize == 0 ? 7168 : blockSize), m_Path(path), m_Access(&GetSerializedFileAccess())
{
    m_File = m_Access->Open(path);
    uint64_t size = 0;
    if (m_File != nullptr && m_Access->GetSize(*m_File, size) && size <= SIZE_MAX)
        m_FileSize = size_t(size);
    for (Slot& s : m_Slots)
        s.buffer = static_cast<uint8_t*>(ZAVEL_MALLOC_ALIGNED(kMemFile, m_BlockSize, 16));
}

FileCacherRead::~FileCacherRead()
{
    for (Slot& s : m_Slots)
        ZAVEL_FREE(kMemFile, s.buffer);
    if (m_File != nullptr)
        m_Access->Close(m_File);
}

size_t FileCacherRead::ReadAt(void* dest, size_t position, size_t size)
{
    uint64_t got = 0;
    if (m_File != nullptr)
        m_Access->ReadAt(*m_File, position, size, dest, got);
    size_t done = size_t(std::min<uint64_t>(got, size));
    // A file that shrank under us reads as zeros rather than stale bytes.
    if (done < size)
        memset(static_cast<uint8_t*>(dest) + done, 0, size - done);
    return done;
}

bool FileCacherRead::Request(size_t block, Slot& slot)
{
    size_t offset = block * m_BlockSize;
    if (offset >= m_FileSize)
        return false;
    slot.valid = std::min(m_BlockSize, m_FileSize - offset);
    ReadAt(slot.buffer, offset, slot.valid);
    slot.block = int64_t(block);
    return true;
}

void FileCacherRead::LockBlock(size_t block, uint8_t*& begin, uint8_t*& end)
{
    Slot* slot = nullptr;
    for (Slot& s : m_Slots)
        if (s.block == int64_t(block))
            slot = &s;
    if (slot == nullptr)
    {
        slot = !m_Slots[1].locked ? &m_Slots[1] : &m_Slots[0];
        if (!Request(block, *slot))
        {
            slot->block = -1;
            slot->valid = 0;
            begin = end = slot->buffer;
            return;
        }
    }
    slot->locked = true;
    begin = slot->buffer;
    end = begin + slot->valid;
}

void FileCacherRead::UnlockBlock(size_t block)
{
    for (Slot& s : m_Slots)
        if (s.locked && s.block == int64_t(block))
            s.locked = false;
}

void FileCacherRead::ReadDirect(void* dest, size_t position, size_t size)
{
    if (position > m_FileSize || m_FileSize - position < size)
        SerializationReport("m_FileSize - position < size", kSerializationModeCorruption, __LINE__);
    ReadAt(dest, position, size);
}
