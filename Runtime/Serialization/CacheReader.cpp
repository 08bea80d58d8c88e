/*
 * Reads and writes a byte stream through fixed-size blocks that a source or sink locks into
 * memory. The reader keeps a cursor in its locked block; its slow path checks bounds, changes
 * blocks and zero-fills what it can't read. The writer moves forward from block 0, and its Finish
 * passes the total length to the sink. For both, Begin comes first and Finish last, because Finish
 * releases the block still held. The sources and sinks at the end keep their data in memory, as
 * separate blocks or one contiguous buffer.
 */
#include "Runtime/Serialization/CacheReader.h"

#include <algorithm>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Serialization/SerializationLog.h"

void* CacheReaderBase::GetAddressOfMemory()
{
    SerializationReport("GetAddressOfMemory called on CacheReaderBase which does not support it", kSerializationModeError, __LINE__);
    return nullptr;
}

void* CacheWriterBase::GetAddressOfMemory()
{
    SerializationReport("GetAddressOfMemory called on CacheWriterBase which does not support it", kSerializationModeError, __LINE__);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// CacheReader

void CacheReader::Begin(CacheReaderBase* source, size_t position, size_t size)
{
    m_Source = source;
    m_BlockSize = source->GetBlockSize();
    m_Minimum = position;
    // The sum saturates, so a huge size means no upper limit instead of wrapping to a small
    // maximum.
    m_Maximum = size > SIZE_MAX - position ? SIZE_MAX : position + size;
    m_Error = false;
    // -1 stands for no locked block. It is set before the bounds check, so that Finish has nothing
    // to unlock when the start position is rejected.
    m_Block = -1;
    m_Current = m_Begin = m_End = nullptr;
    CheckBounds(position, 0);
    if (m_Error)
        return;
    m_Block = int64_t(position / m_BlockSize);
    source->LockBlock(size_t(m_Block), m_Begin, m_End);
    size_t blockStart = size_t(m_Block) * m_BlockSize;
    // Shortens the usable range to the allowed maximum. With blocks of 1000 bytes and a maximum of
    // 1500, block 1 ends 500 bytes after its start.
    if (m_Maximum >= blockStart && m_Maximum - blockStart < size_t(m_End - m_Begin))
        m_End = m_Begin + (m_Maximum - blockStart);
    m_Current = m_Begin;
    MoveToPosition(position);
}

size_t CacheReader::Finish()
{
    // The position has to be taken before the block and cursor are reset below.
    size_t position = GetPosition();
    CheckBounds(position, 0);
    if (m_Source != nullptr && m_Block >= 0)
        m_Source->UnlockBlock(size_t(m_Block));
    m_Block = -1;
    m_Current = m_Begin = m_End = nullptr;
    return position;
}

void CacheReader::ReportCorruption()
{
    // The error is sticky: after the first report, later failures stay silent until Begin clears
    // the flag.
    if (m_Error)
        return;
    std::string message = "The file '" + (m_Source != nullptr ? m_Source->GetPathName() : std::string()) +
        "' is corrupted! Remove it and launch zavel again!\n[Position out of bounds!]";
    SerializationReport(message, kSerializationModeCorruption, __LINE__);
    m_Error = true;
    // From here on the fast path must fail so that every read goes through the zero-filling path.
    m_End = m_Current;
}

void CacheReader::CheckBounds(size_t position, size_t size)
{
    if (m_Error)
        return;
    size_t length = m_Source->GetLength();
    // Both limits are tested by subtraction, so position + size can't overflow. At length 100,
    // position 90 with size 20 fails because 20 > 10, while position 100 with size 0 passes.
    bool beyondLength = position > length || size > length - position;
    bool beyondMaximum = position > m_Maximum || size > m_Maximum - position;
    bool beforeMinimum = position < m_Minimum;
    std::string message;
    int failures = int(beyondLength) + int(beyondMaximum) + int(beforeMinimum);
    if (failures == 0)
        return;
    message = "The file '" + m_Source->GetPathName() + "' is corrupted! Remove it and launch zavel again!\n[Position out of bounds!]";
    // Reports once per failed check, so a position beyond both the length and the maximum gives
    // two reports.
    for (int i = 0; i < failures; ++i)
        SerializationReport(message, kSerializationModeCorruption, __LINE__);
    m_Error = true;
    m_End = m_Current;
}

void CacheReader::MoveToPosition(size_t position)
{
    // Size 0 lets the cursor land exactly on the end, which is where it belongs after the last
    // byte is read.
    CheckBounds(position, 0);
    if (m_Error)
        return;
    int64_t block = int64_t(position / m_BlockSize);
    if (block != m_Block)
    {
        // The old block is released before the next is locked, so the cursor holds at most one
        // lock. A move within the same block keeps its lock.
        if (m_Block >= 0)
            m_Source->UnlockBlock(size_t(m_Block));
        m_Block = block;
        m_Source->LockBlock(size_t(block), m_Begin, m_End);
        // Later blocks must not let the fast path run past the cursor's maximum either.
        size_t blockStart = size_t(block) * m_BlockSize;
        if (m_Maximum >= blockStart && m_Maximum - blockStart < size_t(m_End - m_Begin))
            m_End = m_Begin + (m_Maximum - blockStart);
    }
    m_Current = m_Begin + (position - size_t(m_Block) * m_BlockSize);
}

// Fills all of dest whatever happens: with data as far as it can be read, and with zeros for the
// rest. Callers therefore don't see uninitialized bytes after an error.
void CacheReader::ReadSlowPath(void* dest, size_t size)
{
    size_t position = GetPosition();
    CheckBounds(position, size);
    if (m_Error)
    {
        ZeroFill(dest, size);
        return;
    }
    // A cursor at the end of a block belongs to the next one. With blocks of 1000 bytes, position
    // 1000 switches from block 0 to the start of block 1.
    MoveToPosition(position);
    uint8_t* out = static_cast<uint8_t*>(dest);
    size_t inBlock = m_Current <= m_End ? std::min(size, size_t(m_End - m_Current)) : 0;
    if (inBlock != 0)
        memcpy(out, m_Current, inBlock);
    if (inBlock == size)
    {
        m_Current += size;
        return;
    }
    // The value spans into the next block.
    size_t done = inBlock;
    while (done < size && !m_Error)
    {
        MoveToPosition(position + done);
        if (m_Error)
            break;
        size_t n = std::min(size - done, size_t(m_End - m_Current));
        // A block with no bytes left would make no progress, so the loop has to stop here; the
        // shortfall is handled below.
        if (n == 0)
            break;
        memcpy(out + done, m_Current, n);
        m_Current += n;
        done += n;
    }
    if (done < size)
    {
        ReportCorruption();
        ZeroFill(out + done, size - done);
    }
}

// Splits the read into a head up to the block boundary, whole blocks copied straight to dest, and
// a tail. With blocks of 1000 bytes, 3000 bytes from position 300 become 700 through the slow
// path, 2000 direct from position 1000, and 300 more through the slow path.
void CacheReader::ReadLarge(void* dest, size_t size)
{
    size_t position = GetPosition();
    CheckBounds(position, size);
    if (m_Error)
    {
        ZeroFill(dest, size);
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(dest);
    size_t remaining = size;
    if (position % m_BlockSize != 0)
    {
        size_t n = std::min(remaining, m_BlockSize - position % m_BlockSize);
        ReadSlowPath(out, n);
        out += n;
        position += n;
        remaining -= n;
    }
    size_t whole = remaining / m_BlockSize;
    // If the head failed, the direct read is skipped and the tail loop zero-fills everything that
    // remains.
    if (whole > 0 && !m_Error)
    {
        size_t n = whole * m_BlockSize;
        m_Source->ReadDirect(out, position, n);
        out += n;
        position += n;
        remaining -= n;
        // ReadDirect doesn't touch the cursor, so it is moved past the copied blocks before the
        // tail is read.
        MoveToPosition(position);
    }
    while (remaining > 0)
    {
        size_t n = std::min(remaining, m_BlockSize);
        ReadSlowPath(out, n);
        out += n;
        remaining -= n;
    }
}

void CacheReader::Skip(size_t count)
{
    if (count <= size_t(m_End - m_Current))
        m_Current += count;
    else
    {
        size_t position = GetPosition();
        // Saturating keeps an enormous skip out of bounds, where the check catches it, instead of
        // wrapping back into the data.
        MoveToPosition(count > SIZE_MAX - position ? SIZE_MAX : position + count);
    }
}

void CacheReader::Align4()
{
    size_t position = GetPosition();
    // Rounds the stream position up to a multiple of 4: 5 becomes 8, and 8 stays 8.
    size_t aligned = (position + 3) & ~size_t(3);
    if (aligned != position)
        Skip(aligned - position);
}

// ---------------------------------------------------------------------------------------------
// CacheWriter

void CacheWriter::Begin(CacheWriterBase* sink)
{
    m_Sink = sink;
    m_BlockSize = sink->GetBlockSize();
    m_Block = 0;
    sink->LockBlock(0, m_Begin, m_End);
    m_Current = m_Begin;
}

void CacheWriter::MoveToPosition(size_t position)
{
    int64_t block = int64_t(position / m_BlockSize);
    // The writer can stay in its block or step into the next one; any other position leaves the
    // cursor unchanged.
    if (block == m_Block + 1)
    {
        m_Sink->UnlockBlock(size_t(m_Block));
        m_Block = block;
        m_Sink->LockBlock(size_t(block), m_Begin, m_End);
    }
    else if (block != m_Block)
        return;
    m_Current = m_Begin + (position - size_t(m_Block) * m_BlockSize);
}

void CacheWriter::WriteSlowPath(const void* source, size_t size)
{
    if (size > m_BlockSize)
        return;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    size_t p = GetPosition();
    // Fills the rest of the current block first. With blocks of 1000 bytes, 300 bytes at position
    // 900 put 100 here; the move to 1200 then locks block 1, and the other 200 go to its start.
    size_t first = std::min(size, size_t(m_End - m_Current));
    if (first != 0)
        memcpy(m_Current, in, first);
    MoveToPosition(p + size);
    if (first < size)
        memcpy(m_Begin, in + first, size - first);
}

// Cuts the data into pieces of at most one block, the most WriteSlowPath accepts, so that each
// piece crosses at most one block boundary.
void CacheWriter::WriteLarge(const void* source, size_t size)
{
    const uint8_t* in = static_cast<const uint8_t*>(source);
    while (size > 0)
    {
        size_t n = std::min(size, m_BlockSize);
        WriteSlowPath(in, n);
        in += n;
        size -= n;
    }
}

void CacheWriter::Align4()
{
    static const uint8_t zero = 0;
    // Writes up to three zero bytes. Going through the slow path lets the padding run into a new
    // block.
    while ((GetPosition() & 3) != 0)
        WriteSlowPath(&zero, 1);
}

bool CacheWriter::Finish()
{
    size_t position = GetPosition();
    m_Sink->UnlockBlock(size_t(m_Block));
    m_Block = -1;
    return m_Sink->FinishWriting(position);
}

// ---------------------------------------------------------------------------------------------
// Block sources

void ReadThroughBlocks(CacheReaderBase& source, void* dest, size_t position, size_t size)
{
    // Besides saving work, this keeps position + size - 1 below from wrapping when both are 0.
    if (size == 0)
        return;
    size_t blockSize = source.GetBlockSize();
    uint8_t* out = static_cast<uint8_t*>(dest);
    for (size_t i = position / blockSize; i <= (position + size - 1) / blockSize; ++i)
    {
        uint8_t* begin;
        uint8_t* end;
        source.LockBlock(i, begin, end);
        size_t blockStart = i * blockSize;
        size_t from = std::max(position, blockStart);
        // The last block may be short, so the copy stops at the end of the locked range. An empty
        // range makes to no greater than from, and nothing is copied.
        size_t to = std::min(position + size, blockStart + size_t(end - begin));
        if (to > from)
            memcpy(out + (from - position), begin + (from - blockStart), to - from);
        source.UnlockBlock(i);
    }
}

void MemoryCacherReadBlocks::ReadDirect(void* dest, size_t position, size_t size)
{
    ReadThroughBlocks(*this, dest, position, size);
}

void MemoryCacherReadBlocks::LockBlock(size_t block, uint8_t*& begin, uint8_t*& end)
{
    size_t start = block * m_BlockSize;
    // A cursor placed at the very end of data that fills its last block exactly asks for this
    // block, and gets an empty range.
    if (start >= m_Length)
    {
        begin = end = nullptr;
        return;
    }
    begin = m_Blocks[block];
    end = begin + std::min(m_BlockSize, m_Length - start);
}

void MemoryCacherRead::ReadDirect(void* dest, size_t position, size_t size)
{
    // A request that isn't wholly inside the data copies nothing and leaves dest as it was.
    if (size == 0 || position > m_Length || size > m_Length - position)
        return;
    memcpy(dest, m_Data + position, size);
}

void MemoryCacherRead::LockBlock(size_t block, uint8_t*& begin, uint8_t*& end)
{
    size_t start = block * m_BlockSize;
    if (start >= m_Length)
    {
        begin = end = const_cast<uint8_t*>(m_Data) + m_Length;
        return;
    }
    begin = const_cast<uint8_t*>(m_Data) + start;
    end = begin + std::min(m_BlockSize, m_Length - start);
}

BlockMemoryCacheWriter::BlockMemoryCacheWriter(MemLabelId label) : m_Label(label), m_Blocks(label)
{
    m_Blocks.reserve(256);
}

BlockMemoryCacheWriter::~BlockMemoryCacheWriter()
{
    ResizeBlocks(0);
}

// Grows or shrinks the list to count blocks. Surviving blocks keep their addresses, since only the
// array of pointers can move.
void BlockMemoryCacheWriter::ResizeBlocks(size_t count)
{
    for (size_t i = count; i < m_Blocks.size(); ++i)
        ZAVEL_FREE(m_Label, m_Blocks[i]);
    // Taken before the resize, so that the last loop allocates just the added slots and does
    // nothing when shrinking.
    size_t old = m_Blocks.size();
    if (count > m_Blocks.capacity())
        m_Blocks.reserve(std::max(count, m_Blocks.capacity() * 2));
    m_Blocks.resize_initialized(count, nullptr);
    for (size_t i = old; i < count; ++i)
        m_Blocks[i] = static_cast<uint8_t*>(ZAVEL_MALLOC_ALIGNED(m_Label, kBlockSize, 16));
}

bool BlockMemoryCacheWriter::FinishWriting(size_t totalSize)
{
    m_Length = totalSize;
    // Keeps one block more than the number of full ones, so even an empty stream retains a block,
    // and an exact multiple ends with an unused one. Surplus blocks are freed.
    ResizeBlocks(totalSize / kBlockSize + 1);
    return true;
}

void BlockMemoryCacheWriter::LockBlock(size_t block, uint8_t*& begin, uint8_t*& end)
{
    if (block + 1 > m_Blocks.size())
        ResizeBlocks(block + 1);
    begin = m_Blocks[block];
    end = begin + kBlockSize;
    ++m_LockCount;
}

bool MemoryCacheWriter::FinishWriting(size_t totalSize)
{
    // LockBlock grows the buffer in whole blocks; this trims it to the bytes written.
    m_Data.resize_initialized(totalSize, 0);
    return true;
}

void MemoryCacheWriter::LockBlock(size_t block, uint8_t*& begin, uint8_t*& end)
{
    // Growing can move the buffer and invalidate ranges handed out earlier. CacheWriter copes
    // because it replaces its pointers with each newly locked block.
    size_t need = (block + 1) * kBlockSize;
    if (m_Data.size() < need)
        m_Data.resize_initialized(need, 0);
    begin = m_Data.data() + block * kBlockSize;
    end = begin + kBlockSize;
}
