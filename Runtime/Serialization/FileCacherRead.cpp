#include "Runtime/Serialization/FileCacherRead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Serialization/SerializationLog.h"

// Reads synchronously with pread; the asynchronous read manager can take over the slot reads
// without changing the block protocol.

FileCacherRead::FileCacherRead(const std::string& path, size_t blockSize, int)
    : m_BlockSize(blockSize == 0 ? 7168 : blockSize), m_Path(path)
{
    m_File = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (m_File >= 0 && fstat(m_File, &st) == 0 && st.st_size > 0)
        m_FileSize = size_t(st.st_size);
    for (Slot& s : m_Slots)
        s.buffer = static_cast<uint8_t*>(ZAVEL_MALLOC_ALIGNED(kMemFile, m_BlockSize, 16));
}

FileCacherRead::~FileCacherRead()
{
    for (Slot& s : m_Slots)
        ZAVEL_FREE(kMemFile, s.buffer);
    if (m_File >= 0)
        close(m_File);
}

size_t FileCacherRead::ReadAt(void* dest, size_t position, size_t size)
{
    size_t done = 0;
    while (done < size && m_File >= 0)
    {
        ssize_t n = pread(m_File, static_cast<uint8_t*>(dest) + done, size - done, off_t(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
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
