/*
 * Keeps file contents in memory behind the same calls as a disk file. An IFileAdapter serves a
 * FileEntry by forwarding its calls to an IFile such as MemoryFile, which holds a position and a
 * mode and works on a reference-counted data object. Single-block and multi-block data allow
 * access at any offset, while the ring buffer is a stream from one writer to one reader. Each data
 * object guards its bytes with its own mutex, but a MemoryFile's position has no lock.
 */
#include "Runtime/Files/MemoryFile.h"

#include <algorithm>
#include <cstring>

static uint8_t* AllocBlock(MemLabelId label, uint64_t size)
{
    return static_cast<uint8_t*>(MemAlloc(size_t(size), 16, label, 0, __FILE__, __LINE__));
}

// ---------------------------------------------------------------------------------------------
// SingleBlockMemoryFileData

SingleBlockMemoryFileData::SingleBlockMemoryFileData(MemLabelId label, void* bytes, uint64_t size, bool takeOwnership)
    : MemoryFileData(label)
{
    // Given bytes count as contents at once, so length and capacity both equal size. Without
    // bytes, size only reserves room: the length stays 0 and the first writes need no Grow.
    if (bytes != nullptr && size != 0)
    {
        m_Data = static_cast<uint8_t*>(bytes);
        m_Length = m_Capacity = size;
        m_Owned = takeOwnership;
    }
    else if (bytes == nullptr && size != 0 && size <= kMaxMemoryFileSize)
    {
        m_Data = AllocBlock(label, size);
        m_Capacity = size;
    }
}

SingleBlockMemoryFileData::~SingleBlockMemoryFileData()
{
    if (m_Owned && m_Data)
        MemFree(m_Data, m_Label);
}

// Runs with m_Mutex held by the caller. Only the first m_Length bytes are copied and m_Length is
// left alone, so whoever extends the length must fill the rest.
bool SingleBlockMemoryFileData::Grow(uint64_t capacity)
{
    if (capacity > kMaxMemoryFileSize)
        return false;
    uint8_t* fresh = AllocBlock(m_Label, capacity);
    if (m_Length)
        std::memcpy(fresh, m_Data, size_t(m_Length));
    if (m_Owned && m_Data)
        MemFree(m_Data, m_Label);
    m_Data = fresh;
    m_Capacity = capacity;
    m_Owned = true;
    return true;
}

uint64_t SingleBlockMemoryFileData::Read(uint64_t offset, uint64_t size, void* buffer)
{
    Mutex::AutoLock lock(m_Mutex);
    if (offset >= m_Length)
        return 0;
    uint64_t n = std::min(size, m_Length - offset);
    if (n == 0)
        return 0;
    std::memcpy(buffer, m_Data + offset, size_t(n));
    return n;
}

uint64_t SingleBlockMemoryFileData::Write(uint64_t offset, uint64_t size, const void* data)
{
    Mutex::AutoLock lock(m_Mutex);
    // A borrowed block is not enlarged by a write, which is cut at the capacity instead: 100
    // bytes, offset 90 and size 20 store 10.
    if (!m_Owned)
    {
        if (offset >= m_Capacity)
            return 0;
        size = std::min(size, m_Capacity - offset);
    }
    if (size == 0)
        return 0;
    // Subtracting keeps the test free of overflow; offset + size could wrap to a small number for
    // huge arguments.
    if (offset > kMaxMemoryFileSize || size > kMaxMemoryFileSize - offset)
        return 0;
    const uint64_t end = offset + size;
    // Doubling keeps a run of small appends from copying the block each time. Capacity 100 and end
    // 101 give 200, while end 500 gives 500.
    if (end > m_Capacity && !Grow(std::max(2 * m_Capacity, end)))
        return 0;
    // After a shrink, old bytes still lie past m_Length, so the gap must be cleared. Length 10 and
    // a write at 15 clear bytes 10 to 14.
    if (offset > m_Length)
        std::memset(m_Data + m_Length, 0, size_t(offset - m_Length)); // the gap reads as zeros
    std::memcpy(m_Data + offset, data, size_t(size));
    m_Length = std::max(m_Length, end);
    return size;
}

void SingleBlockMemoryFileData::SetLength(uint64_t length)
{
    Mutex::AutoLock lock(m_Mutex);
    if (length > m_Capacity && !Grow(length))
        return;
    if (length > m_Length)
        std::memset(m_Data + m_Length, 0, size_t(length - m_Length));
    m_Length = length;
}

uint64_t SingleBlockMemoryFileData::Size()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Length;
}

bool SingleBlockMemoryFileData::LockData(void** out)
{
    // The mutex stays held until UnlockData, so no write can move the block while the caller uses
    // the pointer. Empty data yields null but still returns true, and still needs UnlockData.
    m_Mutex.Lock();
    *out = m_Length ? m_Data : nullptr;
    return true;
}

void SingleBlockMemoryFileData::UnlockData(void*) { m_Mutex.Unlock(); }

// ---------------------------------------------------------------------------------------------
// MultiBlocksMemoryFileData

MultiBlocksMemoryFileData::MultiBlocksMemoryFileData(MemLabelId label, uint64_t blockSize)
    : MemoryFileData(label), m_BlockSize(blockSize ? blockSize : 8192), m_Blocks(label)
{
    m_Blocks.reserve(64);
}

MultiBlocksMemoryFileData::~MultiBlocksMemoryFileData()
{
    for (size_t i = 0; i < m_Blocks.size(); ++i)
        if (m_Blocks[i])
            MemFree(m_Blocks[i], m_Label);
}

uint64_t MultiBlocksMemoryFileData::Read(uint64_t offset, uint64_t size, void* buffer)
{
    Mutex::AutoLock lock(m_Mutex);
    if (offset >= m_Size)
        return 0;
    size = std::min(size, m_Size - offset);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    uint64_t block = offset / m_BlockSize, within = offset % m_BlockSize;
    while (done < size && block < m_Blocks.size())
    {
        uint64_t n = std::min(size - done, m_BlockSize - within);
        if (m_Blocks[block])
            std::memcpy(out + done, m_Blocks[block] + within, size_t(n));
        else
            std::memset(out + done, 0, size_t(n));
        done += n;
        within = 0;
        ++block;
    }
    return done;
}

uint64_t MultiBlocksMemoryFileData::Write(uint64_t offset, uint64_t size, const void* data)
{
    Mutex::AutoLock lock(m_Mutex);
    if (size == 0)
        return 0;
    // A huge offset would size the block list from the offset alone.
    if (offset > kMaxMemoryFileSize || size > kMaxMemoryFileSize - offset)
        return 0;
    // The list gets an entry for the block that holds the end offset, even if nothing is stored
    // there: with blocks of 8192, writing 8192 bytes at 0 makes 2 entries and leaves the second
    // null.
    const uint64_t needed = (offset + size) / m_BlockSize + 1;
    if (needed > m_Blocks.size())
    {
        if (needed > m_Blocks.capacity())
            m_Blocks.reserve(size_t(std::max<uint64_t>(2 * m_Blocks.capacity(), needed)));
        m_Blocks.resize_initialized(size_t(needed), nullptr);
    }
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    uint64_t block = offset / m_BlockSize, within = offset % m_BlockSize;
    while (done < size)
    {
        if (m_Blocks[block] == nullptr)
        {
            m_Blocks[block] = AllocBlock(m_Label, m_BlockSize);
            std::memset(m_Blocks[block], 0, size_t(m_BlockSize));
        }
        uint64_t n = std::min(size - done, m_BlockSize - within);
        std::memcpy(m_Blocks[block] + within, in + done, size_t(n));
        done += n;
        within = 0;
        ++block;
    }
    m_Size = std::max(m_Size, offset + done);
    return done;
}

void MultiBlocksMemoryFileData::SetLength(uint64_t length)
{
    Mutex::AutoLock lock(m_Mutex);
    if (length > kMaxMemoryFileSize)
        return;
    // Rounds up to whole blocks. With blocks of 8192 and length 10000, keep is 2; length 0 keeps
    // none.
    const uint64_t keep = (length + m_BlockSize - 1) / m_BlockSize;
    for (size_t i = size_t(keep); i < m_Blocks.size(); ++i)
        if (m_Blocks[i])
            MemFree(m_Blocks[i], m_Label);
    if (keep < m_Blocks.size())
        m_Blocks.resize_uninitialized(size_t(keep));
    // Bytes past the new end of the last kept block must read as zeros if the file grows again.
    if (length < m_Size && keep > 0 && m_Blocks[size_t(keep - 1)] && length % m_BlockSize)
    {
        // Length 10000 with blocks of 8192 gives within 1808, so the last 6384 bytes of block 1
        // are cleared.
        uint64_t within = length % m_BlockSize;
        std::memset(m_Blocks[size_t(keep - 1)] + within, 0, size_t(m_BlockSize - within));
    }
    if (keep > m_Blocks.size())
        m_Blocks.resize_initialized(size_t(keep), nullptr);
    m_Size = length;
}

uint64_t MultiBlocksMemoryFileData::Size()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Size;
}

size_t MultiBlocksMemoryFileData::AllocatedBlockCount()
{
    Mutex::AutoLock lock(m_Mutex);
    size_t n = 0;
    for (size_t i = 0; i < m_Blocks.size(); ++i)
        n += m_Blocks[i] != nullptr;
    return n;
}

// Hands out one contiguous view and holds the mutex until UnlockData. Data that fits in a present
// first block is returned directly, so changes reach the file. Anything else is gathered into a
// temporary copy, and changes to that are lost on unlock.
bool MultiBlocksMemoryFileData::LockData(void** out)
{
    m_Mutex.Lock();
    if (m_Size == 0)
        *out = nullptr;
    else if (m_Size <= m_BlockSize && !m_Blocks.empty() && m_Blocks[0])
        *out = m_Blocks[0];
    else
    {
        uint8_t* copy = AllocBlock(m_Label, m_Size);
        Read(0, m_Size, copy);
        *out = copy;
    }
    return true;
}

void MultiBlocksMemoryFileData::UnlockData(void* pointer)
{
    // A pointer other than block 0 is the temporary copy made by LockData. The comparison reads
    // m_Blocks, so it must come before the unlock.
    if (pointer && (m_Blocks.empty() || pointer != m_Blocks[0]))
        MemFree(pointer, m_Label);
    m_Mutex.Unlock();
}

// ---------------------------------------------------------------------------------------------
// RingBufferMemoryFileData

RingBufferMemoryFileData::RingBufferMemoryFileData(MemLabelId label, uint64_t blockSize)
    : MemoryFileData(label), m_Blocks(label), m_Spare(label), m_BlockSize(blockSize ? blockSize : 65536)
{
    m_Blocks.reserve(8);
    m_Spare.reserve(8);
}

RingBufferMemoryFileData::~RingBufferMemoryFileData()
{
    m_NoWait = true;
    m_Finished = true;
    m_Semaphore.Signal();
    for (size_t i = 0; i < m_Blocks.size(); ++i)
        MemFree(m_Blocks[i], m_Label);
    for (size_t i = 0; i < m_Spare.size(); ++i)
        MemFree(m_Spare[i], m_Label);
}

// Finds where the byte at position goes and cuts count to the room left in that block. The pointer
// is used after the lock is gone, which relies on there being one writer.
uint8_t* RingBufferMemoryFileData::WritePlace(uint64_t position, uint64_t* count)
{
    m_Mutex.Lock();
    // With blocks of 65536 the writer waits above 458752 buffered bytes. It waits at most once per
    // call and doesn't test the amount again afterwards.
    if (!m_NoWait && m_Buffered > 7 * m_BlockSize)
    {
        // DiscardUpTo needs this mutex to release blocks, so waiting with it held would stop both
        // sides.
        m_Mutex.Unlock();
        if (!m_NoWait)
            m_Semaphore.WaitForSignal();
        m_Mutex.Lock();
    }
    uint8_t* place = nullptr;
    if (position >= m_Discarded)
    {
        uint64_t relative = position - m_Discarded;
        *count = std::min(*count, m_BlockSize - relative % m_BlockSize);
        uint64_t index = relative / m_BlockSize;
        // Appends only: the block is the last one or the next one.
        while (index >= m_Blocks.size())
        {
            uint8_t* b;
            if (!m_Spare.empty())
            {
                b = m_Spare[m_Spare.size() - 1];
                m_Spare.pop_back();
            }
            else
                b = AllocBlock(m_Label, m_BlockSize);
            m_Blocks.push_back(b);
        }
        place = m_Blocks[size_t(index)] + relative % m_BlockSize;
    }
    m_Mutex.Unlock();
    return place;
}

uint64_t RingBufferMemoryFileData::Write(uint64_t offset, uint64_t size, const void* data)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    while (done < size)
    {
        {
            // Only appending at the end is supported.
            Mutex::AutoLock lock(m_Mutex);
            // Discarded plus buffered is the end of the stream. A write elsewhere stops here and
            // returns the bytes stored so far.
            if (offset + done != m_Discarded + m_Buffered)
                break;
        }
        uint64_t count = size - done;
        uint8_t* place = WritePlace(offset + done, &count);
        if (place == nullptr || count == 0)
            break;
        std::memcpy(place, in + done, size_t(count));
        // Counting the bytes after the copy keeps the reader, which stops at m_Buffered, from
        // seeing a half-filled range.
        Mutex::AutoLock lock(m_Mutex);
        m_Buffered += count;
        done += count;
    }
    return done;
}

// Takes what is buffered and never waits: a short or zero count means the reader caught up or
// asked for discarded bytes.
uint64_t RingBufferMemoryFileData::Read(uint64_t offset, uint64_t size, void* buffer)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < size)
    {
        const uint8_t* src;
        uint64_t n;
        {
            Mutex::AutoLock lock(m_Mutex);
            uint64_t pos = offset + done;
            if (pos < m_Discarded || pos >= m_Discarded + m_Buffered)
                break;
            uint64_t relative = pos - m_Discarded;
            uint64_t index = relative / m_BlockSize;
            if (index >= m_Blocks.size())
                break;
            src = m_Blocks[size_t(index)] + relative % m_BlockSize;
            n = std::min({size - done, m_BlockSize - relative % m_BlockSize, m_Buffered - relative});
        }
        // The writer only appends and the reader alone discards, so the block stays put.
        std::memcpy(out + done, src, size_t(n));
        done += n;
    }
    return done;
}

uint64_t RingBufferMemoryFileData::Size()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Discarded + m_Buffered;
}

void RingBufferMemoryFileData::DiscardUpTo(uint64_t position)
{
    bool moved = false;
    {
        Mutex::AutoLock lock(m_Mutex);
        size_t count = 0;
        // Recycles whole blocks that end before position. With blocks of 65536, position 65536
        // recycles none and 65537 the first. The test of m_Buffered keeps it from wrapping below
        // zero when position lies past the written data.
        while (count < m_Blocks.size() && m_Discarded + m_BlockSize < position && m_Buffered >= m_BlockSize)
        {
            m_Spare.push_back(m_Blocks[count]);
            ++count;
            m_Discarded += m_BlockSize;
            m_Buffered -= m_BlockSize;
        }
        if (count)
        {
            m_Blocks.erase(m_Blocks.begin(), m_Blocks.begin() + count);
            moved = true;
        }
    }
    if (moved && !m_NoWait)
        m_Semaphore.Signal();
}

void RingBufferMemoryFileData::SetWaitForReader(bool wait)
{
    if (!wait)
    {
        // Set before the signal, so that the released writer skips the wait on its next calls.
        m_NoWait = true;
        m_Semaphore.Signal();
        return;
    }
    m_Semaphore.Reset();
    if (!m_Finished)
        m_NoWait = false;
}

// ---------------------------------------------------------------------------------------------
// MemoryFile

MemoryFile::MemoryFile(MemLabelId label, MemoryFileData* data, int mode) : m_Data(data), m_Mode(mode), m_Label(label)
{
    // Shared data gets a reference for this file; new data already comes with one. Either way
    // Close gives back exactly one.
    if (m_Data)
        m_Data->AddRef();
    else
        m_Data = FilesNew<MultiBlocksMemoryFileData>(label, label, 8192);
}

MemoryFile::~MemoryFile() { Close(); }

// Can run twice, since the destructor calls it too: m_Data is null after the first time, and later
// reads and writes return false.
bool MemoryFile::Close()
{
    if (m_Data)
        m_Data->Release(m_Label);
    m_Data = nullptr;
    return true;
}

// Reading at or past the end succeeds with a count of 0 and leaves the position alone. Otherwise
// the position moves behind the bytes read, even with an explicit offset, so a ReadAt changes
// where the next Read starts.
bool MemoryFile::ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* read)
{
    if (m_Data == nullptr || (m_Mode != kFileModeRead && m_Mode != kFileModeReadWrite))
        return false;
    if (read)
        *read = 0;
    if (offset >= m_Data->Size())
        return true;
    uint64_t n = m_Data->Read(offset, size, buffer);
    m_Position = offset + n;
    if (read)
        *read = n;
    return true;
}

// True doesn't mean that all bytes were stored: a full borrowed block takes fewer, and only
// written tells.
bool MemoryFile::WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t* written)
{
    if (m_Data == nullptr || m_Mode == kFileModeRead)
        return false;
    if (offset > kMaxMemoryFileSize || size > kMaxMemoryFileSize - offset)
    {
        if (written)
            *written = 0;
        return false;
    }
    uint64_t n = m_Data->Write(offset, size, data);
    m_Position = offset + n;
    if (written)
        *written = n;
    return true;
}

bool MemoryFile::Seek(int64_t offset, int origin)
{
    if (m_Data == nullptr)
        return false;
    const uint64_t size = m_Data->Size();
    uint64_t target;
    if (origin == kFileSeekCurrent)
        target = m_Position + uint64_t(offset);
    else if (origin == kFileSeekEnd)
        target = size + uint64_t(offset);
    else
        target = uint64_t(offset);
    // One unsigned test covers both ends. Position 10 and offset -20 wrap to a huge number and are
    // refused like a target past the end. The end itself is allowed, which is where appending
    // starts.
    if (target > size)
        return false;
    m_Position = target;
    return true;
}

bool MemoryFile::SetLength(uint64_t length)
{
    if (m_Data == nullptr || m_Mode == kFileModeRead || length > kMaxMemoryFileSize)
        return false;
    m_Data->SetLength(length);
    return true;
}

// ---------------------------------------------------------------------------------------------
// IFileAdapter

IFileAdapter::~IFileAdapter()
{
    if (m_Owns && m_File)
        FilesDelete(m_Label, m_File);
}

void IFileAdapter::ReleaseAdapter()
{
    // fetch_sub returns the count before the subtraction, so 1 means the last reference went.
    if (m_Refs.fetch_sub(1) == 1)
        FilesDelete(m_Label, this);
}

// Opens nothing itself and ignores mode and options. It puts the ready file into the entry, where
// the calls below look for it.
bool IFileAdapter::Open(FileEntry& entry, int, int)
{
    if (m_File == nullptr || !m_File->IsValid())
    {
        entry.lastError = kFileErrorFailed;
        return false;
    }
    entry.file = m_File;
    entry.lastError = kFileErrorNone;
    return true;
}

#define OPEN_FILE(fail) IFile* f = static_cast<IFile*>(entry.file); if (f == nullptr) return fail
// These calls use entry.file, not m_File, so they fail before Open and after Close has cleared it.
bool IFileAdapter::ReadAt(FileEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* read) { OPEN_FILE(false); return f->ReadAt(offset, size, buffer, read); }
bool IFileAdapter::Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* read) { OPEN_FILE(false); return f->Read(size, buffer, read); }
bool IFileAdapter::WriteAt(FileEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t* written) { OPEN_FILE(false); return f->WriteAt(offset, size, data, written); }
bool IFileAdapter::Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* written) { OPEN_FILE(false); return f->Write(size, data, written); }
bool IFileAdapter::Seek(FileEntry& entry, int64_t offset, int origin) { OPEN_FILE(false); return f->Seek(offset, origin); }
uint64_t IFileAdapter::Position(FileEntry& entry) { OPEN_FILE(0); return f->Position(); }
bool IFileAdapter::SetLength(FileEntry& entry, uint64_t length) { OPEN_FILE(false); return f->SetLength(length); }
#undef OPEN_FILE

bool IFileAdapter::Close(FileEntry& entry)
{
    // An adapter serves one open of one entry: an owned file is closed and goes now, and the
    // entry lets go of the adapter (freed once no entry names it).
    bool closed = true;
    if (m_Owns && m_File != nullptr)
    {
        closed = m_File->Close();
        FilesDelete(m_Label, m_File);
        m_File = nullptr;
    }
    entry.file = nullptr;
    entry.handler = nullptr;
    entry.lastError = kFileErrorNone;
    entry.SetAdapter(nullptr); // last: may free this adapter
    return closed;
}

uint64_t IFileAdapter::Size(FileEntry&) { return m_File ? m_File->Size() : 0; }

FileEntry CreateFileEntryForFile(IFile* file, MemLabelId label, bool ownsFile)
{
    FileEntry entry;
    entry.SetAdapter(FilesNew<IFileAdapter>(label, file, label, ownsFile));
    return entry;
}

// Builds the chain from the inside out: data, file, adapter, entry. The adapter owns the file, so
// closing the entry also drops the data; borrowed bytes have to stay valid until then.
FileEntry CreateMemoryFileEntry(MemLabelId label, int mode, void* bytes, uint64_t size, bool takeOwnership)
{
    SingleBlockMemoryFileData* data = FilesNew<SingleBlockMemoryFileData>(label, label, bytes, size, takeOwnership);
    MemoryFile* file = FilesNew<MemoryFile>(label, label, data, mode);
    data->Release(label); // the file holds the only reference now
    return CreateFileEntryForFile(file, label, true);
}
