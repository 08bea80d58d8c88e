#include "Runtime/Serialization/FileCacherRead.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Serialization/SerializationLog.h"

// While a job is in flight, the file handle and the job's buffer belong to the read thread; the
// owner touches them again only after waiting for the job.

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
    {
        Wait(s.job, s.inFlight);
        ZAVEL_FREE(kMemFile, s.buffer);
    }
    Wait(m_DirectJob, m_DirectInFlight);
    if (m_File != nullptr)
        m_Access->Close(m_File);
}

// Reads what the file has at position; a file that shrank under us reads as zeros rather than
// stale bytes. Runs on the owner thread or, for a queued job, on the read thread.
size_t FileCacherRead::ReadAt(void* dest, size_t position, size_t size)
{
    uint64_t got = 0;
    if (m_File != nullptr)
        m_Access->ReadAt(*m_File, position, size, dest, got);
    size_t done = size_t(std::min<uint64_t>(got, size));
    if (done < size)
        memset(static_cast<uint8_t*>(dest) + done, 0, size - done);
    return done;
}

int64_t FileCacherRead::ReadOnReadThread(void* self, void* buffer, uint64_t size, uint64_t offset)
{
    return int64_t(static_cast<FileCacherRead*>(self)->ReadAt(buffer, size_t(offset), size_t(size)));
}

void FileCacherRead::Read(AsyncReadJob& job, bool& inFlight, void* dest, size_t position, size_t size)
{
    if (!HasAsyncReadManager() || size == 0)
    {
        ReadAt(dest, position, size);
        return;
    }
    job.path = m_Path;
    job.buffer = dest;
    job.size = size;
    job.offset = position;
    job.kind = kReadBytes;
    job.userData = this;
    job.readFunction = &FileCacherRead::ReadOnReadThread;
    inFlight = true;
    ++m_QueuedReads;
    QueueAsyncRead(job);
}

void FileCacherRead::Wait(AsyncReadJob& job, bool& inFlight)
{
    if (!inFlight)
        return;
    WaitForAsyncRead(job);
    inFlight = false;
    // A job the manager failed without running it (released meanwhile) is read here.
    if (job.status != kReadDone)
        ReadAt(job.buffer, size_t(job.offset), size_t(job.size));
}

bool FileCacherRead::Request(size_t block, Slot& slot)
{
    Wait(slot.job, slot.inFlight);
    if (m_FileSize / m_BlockSize < block || block * m_BlockSize >= m_FileSize)
    {
        slot.block = -1;
        slot.valid = 0;
        return false;
    }
    const size_t offset = block * m_BlockSize;
    slot.valid = std::min(m_BlockSize, m_FileSize - offset);
    slot.block = int64_t(block);
    Read(slot.job, slot.inFlight, slot.buffer, offset, slot.valid);
    return true;
}

// The slot holding (or reading) the block, else a free one for it: the higher-numbered slot
// with no read in flight, else slot 0 once its read is done. A locked slot is never taken.
FileCacherRead::Slot& FileCacherRead::Find(size_t block)
{
    for (Slot& s : m_Slots)
        if (s.block == int64_t(block))
            return s;
    for (int i = 1; i >= 0; --i)
        if (!m_Slots[i].locked && !m_Slots[i].inFlight)
            return m_Slots[i];
    return m_Slots[0].locked ? m_Slots[1] : m_Slots[0];
}

void FileCacherRead::LockBlock(size_t block, uint8_t*& begin, uint8_t*& end)
{
    Slot* slot = &Find(block);
    if (slot->block != int64_t(block) && !Request(block, *slot))
    {
        begin = end = slot->buffer;
        return;
    }
    // Read ahead: the next block goes to the other slot while this one is parsed.
    Slot& other = slot == &m_Slots[0] ? m_Slots[1] : m_Slots[0];
    if (!other.locked && !other.inFlight && other.block != int64_t(block) + 1 && HasAsyncReadManager())
        Request(block + 1, other);
    Wait(slot->job, slot->inFlight);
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
    Read(m_DirectJob, m_DirectInFlight, dest, position, size);
    Wait(m_DirectJob, m_DirectInFlight);
}
