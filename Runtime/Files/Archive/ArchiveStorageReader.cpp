#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/Archive/Compression.h"
#include "Runtime/Files/LocalFileSystem.h"
#include "Runtime/Files/MemoryFile.h"
#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>
#include <cstring>

// Lock order: m_CacheMutex and m_FileMutex are never held together; blocks are read and decoded
// with neither held. m_DirectoryMutex is taken alone.

namespace
{
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
constexpr uint32_t kWindowSize = 0x20000;
}

struct ArchiveBlockCacheEntry
{
    uint32_t block = kNoBlock;
    uint32_t windowStart = kNoBlock;
    dynamic_array<uint8_t> data = dynamic_array<uint8_t>(kMemDynamicArray);
    std::atomic<int> users{0};
    std::atomic<int> busy{0};
    int stamp = 0;
    void* streamState = nullptr;
    int streamType = 0;
    dynamic_array<uint8_t> input = dynamic_array<uint8_t>(kMemDynamicArray);
    uint32_t inputConsumed = 0;
    uint32_t inputRead = 0;
    int fillStatus = 0; // status of the last failed fill of a whole block, for the readers that waited on it

    bool TryTakeBusy()
    {
        int expected = 0;
        return busy.compare_exchange_strong(expected, 1);
    }
};

ArchiveStorageReader::ArchiveStorageReader() = default;

ArchiveStorageReader::~ArchiveStorageReader()
{
    FilesDelete(kMemFile, m_DirectoryPrefix);
    FreeCache();
    for (IDecompressor*& d : m_Decompressors)
    {
        DestroyDecompressor(d, kMemFile);
        d = nullptr;
    }
    // A lock taken on the archive file through its entry goes with the reader.
    m_FileEntry.Lock(kFileLockRelease, nullptr);
    m_File.Close();
}

int ArchiveStorageReader::OpenCount()
{
    Mutex::AutoLock lock(m_FileMutex);
    return m_OpenCount;
}

size_t ArchiveStorageReader::CacheEntryCount()
{
    Mutex::AutoLock lock(m_CacheMutex);
    return m_Cache.size();
}

int ArchiveStorageReader::Open(const char* path)
{
    FileEntry entry(path);
    return Open(entry);
}

int ArchiveStorageReader::Open(const FileEntry& entry)
{
    m_FileEntry = entry;
    if (!AcquireFileHandle())
        return kArchiveUnsupported;
    int status = ReadHeader();
    if (status == kArchiveOk)
    {
        m_BlockStarts.clear();
        m_BlockFileStarts.clear();
        m_BlockStarts.push_back(0);
        m_BlockFileStarts.push_back(0);
        for (size_t i = 0; i < m_BlockInfo.blocks.size(); ++i)
        {
            m_BlockStarts.push_back(m_BlockStarts[i] + m_BlockInfo.blocks[i].uncompressedSize);
            m_BlockFileStarts.push_back(m_BlockFileStarts[i] + m_BlockInfo.blocks[i].compressedSize);
        }
        status = ValidateLayout();
    }
    if (status == kArchiveUnsupported)
        ReportLogMessage(FormatLogString("Unable to read header from archive file: %s", m_FileEntry.Path()).c_str(), 0,
                         "", __LINE__, kLogModeError, 0);
    if (status != kArchiveOk)
    {
        m_BlockStarts.clear();
        m_BlockFileStarts.clear();
        ReleaseFileHandle();
        return status;
    }
    return kArchiveOk;
}

// Every size and offset the file gave is checked here, before anything is allocated from it.
int ArchiveStorageReader::ValidateLayout()
{
    for (size_t i = 0; i < m_BlockInfo.blocks.size(); ++i)
    {
        const ArchiveStorageBlock& b = m_BlockInfo.blocks[i];
        const int type = b.CompressionType();
        if (type == kArchiveCompressionNone && b.compressedSize != b.uncompressedSize)
            return kArchiveUnsupported;
        if (type != kArchiveCompressionNone && !b.IsStreamed() && b.compressedSize != b.uncompressedSize)
        {
            if (b.uncompressedSize > kArchiveMaxWholeBlockSize)
                return kArchiveUnsupported;
            // LZ4 expands at most about 255 times.
            if ((type == kArchiveCompressionLZ4 || type == kArchiveCompressionLZ4HC) &&
                uint64_t(b.uncompressedSize) > uint64_t(b.compressedSize) * 256 + 64)
                return kArchiveUnsupported;
        }
    }
    const uint64_t dataEnd = m_DataOffset + m_BlockFileStarts[m_BlockFileStarts.size() - 1];
    if (m_Header.size != 0 && dataEnd > m_Header.size + (m_SkipLzmaSizeField ? 8 : 0))
        return kArchiveUnsupported;
    if (IsDirectoryKnown() && !ValidateNodes(m_Nodes))
        return kArchiveUnsupported;
    return kArchiveOk;
}

bool ArchiveStorageReader::ValidateNodes(const ArchiveNodeList& nodes) const
{
    const uint64_t dataSize = DataSize();
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].offset > dataSize || nodes[i].size > dataSize - nodes[i].offset)
            return false;
    return true;
}

int ArchiveStorageReader::ReadBlockInfoAndDirectory(FileAccessor& accessor)
{
    int status = ReadBlockInfo(accessor, m_BlockInfo);
    if (status != kArchiveOk)
        return status;
    if (m_Header.flags & kArchiveDirectoryCombined)
        status = ReadDirectory(accessor, m_Header, m_Nodes);
    m_DirectoryKnown = status == kArchiveOk;
    return status;
}

int ArchiveStorageReader::ReadHeader()
{
    if (!m_File.Seek(0, kFileSeekBegin))
        return kArchiveTruncated;
    if (ReadArchiveSignature(m_File, m_Header) != kArchiveOk)
        return kArchiveUnsupported;
    int status;
    const std::string& sig = m_Header.signature;
    if (sig == kArchiveSignatureRaw || sig == kArchiveSignatureArchive)
    {
        status = ReadRawOrTableForm(m_File, m_Header, m_BlockInfo, m_Nodes);
        m_DirectoryKnown = status == kArchiveOk;
    }
    else if (sig == kArchiveSignatureWeb)
    {
        status = ReadWebHeader(m_File, m_Header, m_BlockInfo);
        m_DirectoryKnown = false;
    }
    else
    {
        status = ReadBlockFormatHeader(m_File, m_Header);
        if (status != kArchiveOk)
            return status;
        const uint64_t infoOffset = GetBlockInfoOffset(m_Header);
        if (infoOffset > uint64_t(INT64_MAX) || !m_File.Seek(int64_t(infoOffset), kFileSeekBegin))
            return kArchiveTruncated;
        const int type = int(m_Header.flags & kArchiveCompressionMask);
        if (type == kArchiveCompressionNone)
            status = ReadBlockInfoAndDirectory(m_File);
        else
        {
            IDecompressor* d = CreateDecompressor(type, kMemTempAlloc);
            if (d == nullptr)
                return kArchiveUnsupported;
            // Both sizes are bounded by ReadBlockFormatHeader.
            dynamic_array<uint8_t> packed(kMemTempAlloc);
            packed.resize_uninitialized(m_Header.compressedBlockInfoSize);
            uint64_t got = 0;
            status = kArchiveOk;
            if (!m_File.Read(packed.size(), packed.data(), &got) || got != packed.size())
                status = kArchiveTruncated;
            uint8_t* plain = nullptr;
            uint64_t produced = m_Header.uncompressedBlockInfoSize;
            if (status == kArchiveOk)
            {
                plain = static_cast<uint8_t*>(MemAlloc(produced ? size_t(produced) : 1, 16, kMemTempAlloc, 0, __FILE__, __LINE__));
                uint64_t consumed = packed.size();
                if (!d->Decompress(packed.data(), &consumed, plain, &produced) || produced != m_Header.uncompressedBlockInfoSize)
                    status = kArchiveTruncated;
            }
            DestroyDecompressor(d, kMemTempAlloc);
            if (status == kArchiveOk)
            {
                FileEntry memory = CreateMemoryFileEntry(kMemTempAlloc, kFileModeRead, plain, produced, true);
                plain = nullptr;
                FileAccessor accessor;
                status = accessor.Open(memory, kFileModeRead, 0) ? ReadBlockInfoAndDirectory(accessor) : kArchiveTruncated;
            }
            if (plain)
                MemFree(plain, kMemTempAlloc);
        }
    }
    if (status != kArchiveOk)
        return status;
    m_DataOffset = GetDataOffset(m_Header);
    if (m_DataOffset > uint64_t(INT64_MAX) || !m_File.Seek(int64_t(m_DataOffset), kFileSeekBegin))
        return kArchiveTruncated;
    m_ReadPosition = m_File.Position();
    if (sig == kArchiveSignatureWeb && !m_BlockInfo.blocks.empty() && m_BlockInfo.blocks[0].compressedSize >= 9)
    {
        m_SkipLzmaSizeField = true;
        m_BlockInfo.blocks[0].compressedSize -= 8;
    }
    return kArchiveOk;
}

bool ArchiveStorageReader::AcquireFileHandle()
{
    Mutex::AutoLock lock(m_FileMutex);
    if (m_OpenCount == 0 && !m_File.Open(m_FileEntry, kFileModeRead, 0))
    {
        ReportLogMessage(FormatLogString("Unable to open archive file: %s", m_FileEntry.Path()).c_str(), 0, "",
                         __LINE__, kLogModeError, 0);
        return false;
    }
    // Files the local handler reads are mapped too; other handlers and file adapters (memory
    // files, archives inside archives) have no file to map.
    if (m_OpenCount == 0 && dynamic_cast<LocalFileSystemPosix*>(m_FileEntry.adapter) != nullptr)
        m_Map.Open(m_FileEntry.Path());
    ++m_OpenCount;
    return true;
}

void ArchiveStorageReader::ReleaseFileHandle()
{
    Mutex::AutoLock lock(m_FileMutex);
    if (m_OpenCount <= 0)
        return;
    if (--m_OpenCount == 0)
    {
        m_File.Close();
        // The mapping outlives the handle: a reader opened again and again (one file of the
        // archive after another) keeps its pages mapped. Open checks that the file is the same.
        m_Map.Suspend();
        m_KnownFileSize = 0;
        // No reader is left at this point, so the cache can go without its mutex.
        FreeCache();
        if (dynamic_array<uint8_t>* scratch = TakeScratch())
        {
            scratch->clear_dealloc();
            GiveBackScratch(scratch);
        }
    }
}

bool ArchiveStorageReader::HasStreamedCompressedBlocks() const
{
    for (size_t i = 0; i < m_BlockInfo.blocks.size(); ++i)
        if (m_BlockInfo.blocks[i].IsStreamed() && m_BlockInfo.blocks[i].CompressionType() != 0)
            return true;
    return false;
}

bool ArchiveStorageReader::Read(uint64_t offset, uint64_t size, void* buffer, uint64_t* read)
{
    if (read)
        *read = 0;
    if (m_BlockStarts.empty())
        return false;
    if (offset >= DataSize())
        return false;
    const size_t count = m_BlockInfo.blocks.size();
    size_t b = size_t(std::upper_bound(m_BlockStarts.data(), m_BlockStarts.data() + m_BlockStarts.size(), offset) -
                      m_BlockStarts.data()) - 1;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t total = 0;
    bool first = true;
    while (total < size && b < count)
    {
        const uint32_t blockSize = m_BlockInfo.blocks[b].uncompressedSize;
        const uint32_t o = first ? uint32_t(offset - m_BlockStarts[b]) : 0;
        const uint32_t n = uint32_t(std::min<uint64_t>(size - total, blockSize - o));
        first = false;
        const size_t end = o == 0 ? WholeBlockRunEnd(b, size - total) : b;
        if (end > b + 1)
        {
            uint64_t got = 0;
            if (!ReadBlockRun(b, end, out + total, &got))
                return false;
            total += got;
            if (got < m_BlockStarts[end] - m_BlockStarts[b])
                break;
            b = end;
            continue;
        }
        const size_t packedEnd = o == 0 ? CompressedRunEnd(b, size - total) : b;
        if (packedEnd > b + 1)
        {
            uint64_t got = 0;
            if (!DecodeBlockRun(b, packedEnd, out + total, &got))
                return false;
            total += got;
            if (got < m_BlockStarts[packedEnd] - m_BlockStarts[b])
                break;
            b = packedEnd;
            continue;
        }
        uint32_t got = 0;
        if (n != 0 && !ReadFromBlock(uint32_t(b), o, n, out + total, &got))
            return false;
        total += got;
        // A short block ends the read: what follows must not land in its place.
        if (got < n)
            break;
        ++b;
    }
    if (total > 0 && !IsDirectoryKnown())
        CollectDirectoryPrefix(offset, buffer, total);
    if (read)
        *read = total;
    return true;
}

bool ArchiveStorageReader::ReadFromBlock(uint32_t b, uint32_t o, uint32_t n, uint8_t* destination, uint32_t* got)
{
    const ArchiveStorageBlock& block = m_BlockInfo.blocks[b];
    *got = 0;
    if (block.CompressionType() == kArchiveCompressionNone)
    {
        uint64_t g = 0;
        bool ok = ReadStored(m_BlockFileStarts[b] + o, n, destination, &g);
        *got = uint32_t(g);
        return ok;
    }
    // A failed decode leaves nothing behind: the next read of the block decodes it again.
    int status = 0;
    ArchiveBlockCacheEntry* entry = block.IsStreamed() ? FindCachedBlock(b, o) : nullptr;
    if (entry == nullptr)
        entry = AcquireCacheEntry(b, &status);
    if (entry == nullptr)
        return status >= 0;
    uint32_t copied = 0;
    uint64_t cur = o;
    while (copied < n)
    {
        const uint64_t end = uint64_t(entry->windowStart) + entry->data.size();
        if (cur >= entry->windowStart && cur < end)
        {
            uint32_t m = uint32_t(std::min<uint64_t>(n - copied, end - cur));
            std::memcpy(destination + copied, entry->data.data() + (cur - entry->windowStart), m);
            copied += m;
            cur += m;
        }
        else
        {
            status = DecompressNextWindow(entry);
            if (status != 0)
                break;
            if (entry->data.empty())
            {
                status = 1;
                break;
            }
        }
    }
    ReleaseCacheEntry(entry);
    *got = copied;
    return status >= 0;
}

bool ArchiveStorageReader::ReadStored(uint64_t position, uint64_t n, void* destination, uint64_t* got)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t done = 0;
    Mutex::AutoLock lock(m_FileMutex);
    if (m_SkipLzmaSizeField)
    {
        // The web form's stream starts with 5 property bytes and 8 size bytes; the data shows
        // the properties alone.
        if (position <= 4 && n > 0)
        {
            uint64_t first = std::min<uint64_t>(n, 5 - position), r = 0;
            if (!m_File.ReadAt(m_DataOffset + position, first, out, &r))
                return false;
            done += r;
            out += r;
            position += r;
            n -= std::min(n, r);
            if (r < first)
                n = 0;
        }
        position += 8;
    }
    if (n > 0)
    {
        if (position > UINT64_MAX - m_DataOffset)
            return false;
        uint64_t r = 0;
        if (!m_File.ReadAt(m_DataOffset + position, n, out, &r))
            return false;
        done += r;
    }
    *got = done;
    m_ReadPosition += done;
    return true;
}

IDecompressor* ArchiveStorageReader::GetDecompressor(int type)
{
    if (type < 0 || type >= kArchiveCompressionTypeCount)
        return nullptr;
    Mutex::AutoLock lock(m_CacheMutex);
    if (m_Decompressors[type] == nullptr)
        m_Decompressors[type] = CreateDecompressor(type, kMemFile);
    return m_Decompressors[type];
}

// A streamed block's entry whose window holds offset o, taken for this reader alone.
ArchiveBlockCacheEntry* ArchiveStorageReader::FindCachedBlock(uint32_t b, uint32_t o)
{
    Mutex::AutoLock lock(m_CacheMutex);
    for (size_t i = 0; i < m_Cache.size(); ++i)
    {
        ArchiveBlockCacheEntry* e = m_Cache[i];
        if (e->block != b || !e->TryTakeBusy())
            continue;
        if (e->block == b && e->windowStart <= o && uint64_t(o) <= uint64_t(e->windowStart) + e->data.size())
        {
            e->users.fetch_add(1);
            e->stamp = m_NextStamp++;
            return e;
        }
        MarkIdle(e);
    }
    return nullptr;
}

ArchiveBlockCacheEntry* ArchiveStorageReader::AcquireCacheEntry(uint32_t b, int* status)
{
    const bool streamed = m_BlockInfo.blocks[b].IsStreamed();
    ArchiveBlockCacheEntry* entry = nullptr;
    {
        m_CacheMutex.Lock();
        // A whole block is looked up and assigned in one step under the mutex, so one thread
        // decodes it while every other reader of it waits for that fill and copies from it.
        if (!streamed)
            for (size_t i = 0; i < m_Cache.size(); ++i)
            {
                ArchiveBlockCacheEntry* e = m_Cache[i];
                if (e->block != b)
                    continue;
                e->users.fetch_add(1);
                m_CacheMutex.Unlock();
                WaitUntilIdle(e);
                Mutex::AutoLock again(m_CacheMutex);
                if (e->block == b)
                {
                    e->stamp = m_NextStamp++;
                    return e;
                }
                // The fill this reader waited for failed; the next read tries again.
                *status = e->fillStatus;
                e->users.fetch_sub(1);
                return nullptr;
            }
        for (size_t i = 0; i < m_Cache.size(); ++i)
        {
            ArchiveBlockCacheEntry* e = m_Cache[i];
            if (!e->TryTakeBusy())
                continue;
            if (e->users.load() == 0 && (entry == nullptr || e->stamp < entry->stamp))
            {
                if (entry)
                    MarkIdle(entry);
                entry = e;
            }
            else
                MarkIdle(e);
        }
        if (entry == nullptr)
        {
            entry = FilesNew<ArchiveBlockCacheEntry>(kMemFile);
            entry->busy.store(1);
            entry->stamp = m_NextStamp++;
            m_Cache.push_back(entry);
        }
        AssignCacheEntry(entry, b);
        entry->users.store(1);
        m_CacheMutex.Unlock();
    }
    *status = streamed ? DecompressNextWindow(entry) : LoadWholeBlock(entry);
    if (*status < 0 || (*status == 1 && !streamed))
    {
        {
            Mutex::AutoLock lock(m_CacheMutex);
            entry->block = kNoBlock;
            entry->fillStatus = *status;
            entry->data.clear();
            entry->input.clear_dealloc();
            entry->users.fetch_sub(1);
        }
        MarkIdle(entry);
        return nullptr;
    }
    if (!streamed)
        MarkIdle(entry);
    return entry;
}

// Readers of a whole block wait for its load on a condition, never in a sleep loop.
void ArchiveStorageReader::WaitUntilIdle(ArchiveBlockCacheEntry* entry)
{
    std::unique_lock<std::mutex> lock(m_IdleMutex);
    m_IdleCondition.wait(lock, [entry] { return entry->busy.load() == 0; });
}

void ArchiveStorageReader::MarkIdle(ArchiveBlockCacheEntry* entry)
{
    {
        std::lock_guard<std::mutex> lock(m_IdleMutex);
        entry->busy.store(0);
    }
    m_IdleCondition.notify_all();
}

void ArchiveStorageReader::ReleaseCacheEntry(ArchiveBlockCacheEntry* entry)
{
    const bool streamed = entry->block != kNoBlock && m_BlockInfo.blocks[entry->block].IsStreamed();
    {
        Mutex::AutoLock lock(m_CacheMutex);
        entry->stamp = int(FilesTimeSinceStartup());
    }
    entry->users.fetch_sub(1);
    if (streamed)
        MarkIdle(entry);
}

void ArchiveStorageReader::AssignCacheEntry(ArchiveBlockCacheEntry* entry, uint32_t b)
{
    const ArchiveStorageBlock& block = m_BlockInfo.blocks[b];
    const int type = block.CompressionType();
    const bool streamedCompressed = block.IsStreamed() && type != 0;
    if (entry->streamState && !(streamedCompressed && type == entry->streamType))
    {
        if (IDecompressor* d = GetDecompressor(entry->streamType))
            d->DestroyStreamState(entry->streamState);
        entry->streamState = nullptr;
    }
    entry->block = b;
    entry->windowStart = 0;
    entry->data.clear();
    if (streamedCompressed)
    {
        if (IDecompressor* d = GetDecompressor(type))
        {
            d->CreateStreamState(&entry->streamState);
            entry->streamType = type;
            if (entry->streamState)
                d->SetStreamSizeHint(entry->streamState, block.uncompressedSize);
        }
    }
    entry->input.clear();
    entry->inputConsumed = entry->inputRead = 0;
    entry->stamp = m_NextStamp++;
}

// File offset just past block b's bytes.
uint64_t ArchiveStorageReader::BlockFileEnd(size_t b) const
{
    return m_DataOffset + m_BlockFileStarts[b + 1] + (m_SkipLzmaSizeField ? 8 : 0);
}

// Asking the file for its size costs a system call, so the last answer is kept and the file is
// asked again only when a block seems to lie past it.
bool ArchiveStorageReader::FileHolds(uint64_t end)
{
    Mutex::AutoLock lock(m_FileMutex);
    if (end <= m_KnownFileSize)
        return true;
    m_KnownFileSize = m_File.Size();
    return end <= m_KnownFileSize;
}

bool ArchiveStorageReader::BlockBytesAvailable(uint32_t b)
{
    // The sum of sizes cannot wrap: each is 32-bit and there are at most 2^32 of them.
    return FileHolds(BlockFileEnd(b));
}

dynamic_array<uint8_t>* ArchiveStorageReader::TakeScratch()
{
    if (!m_ScratchTaken.exchange(true, std::memory_order_acquire))
        return &m_Scratch;
    return nullptr;
}

void ArchiveStorageReader::GiveBackScratch(dynamic_array<uint8_t>* scratch)
{
    if (scratch == &m_Scratch)
        m_ScratchTaken.store(false, std::memory_order_release);
}

namespace
{
constexpr uint64_t kMaxRunBytes = 8u << 20;
}

// Consecutive stored blocks from b that fit in room: they are read from the file at once.
// Compressed blocks go through the block cache one by one. b when there is no such run.
size_t ArchiveStorageReader::WholeBlockRunEnd(size_t b, uint64_t room)
{
    const size_t count = m_BlockInfo.blocks.size();
    size_t e = b;
    uint64_t plain = 0;
    while (e < count)
    {
        const ArchiveStorageBlock& k = m_BlockInfo.blocks[e];
        if (k.IsStreamed() || k.CompressionType() != kArchiveCompressionNone)
            break;
        if (plain + k.uncompressedSize > room || plain + k.uncompressedSize > kMaxRunBytes)
            break;
        plain += k.uncompressedSize;
        ++e;
    }
    return e;
}

bool ArchiveStorageReader::ReadBlockRun(size_t b, size_t e, uint8_t* destination, uint64_t* got)
{
    *got = 0;
    return ReadStored(m_BlockFileStarts[b], m_BlockFileStarts[e] - m_BlockFileStarts[b], destination, got);
}

// Consecutive whole compressed blocks from b that fit in room, not streamed. Such a read takes
// several blocks in order, so each is decoded straight into the caller's buffer: sharing its
// blocks with other readers through the cache would cost a copy of every byte.
size_t ArchiveStorageReader::CompressedRunEnd(size_t b, uint64_t room)
{
    const size_t count = m_BlockInfo.blocks.size();
    size_t e = b;
    uint64_t plain = 0;
    while (e < count)
    {
        const ArchiveStorageBlock& k = m_BlockInfo.blocks[e];
        if (k.IsStreamed() || k.CompressionType() == kArchiveCompressionNone ||
            k.CompressionType() >= kArchiveCompressionTypeCount)
            break;
        if (plain + k.uncompressedSize > room)
            break;
        plain += k.uncompressedSize;
        ++e;
    }
    return e;
}

namespace
{
// Compressed bytes taken from the file at once: few system calls, and the bytes are still in the
// processor's cache when the decoder reads them.
constexpr uint64_t kPackedChunkBytes = 256u << 10;
}

namespace
{
struct MappedRun
{
    const ArchiveStorageBlock* blocks; // of the run
    const uint64_t* fileStarts;        // the blocks' offsets in the data
    size_t count;
    const uint8_t* data;               // the mapping at the data's start
    IDecompressor* const* decoders;    // by compression type
    uint8_t* destination;
    uint64_t got;                      // bytes decoded so far: a fault leaves whole blocks
    bool failed;
};

// Under MappedFile::Access: no allocation and no lock (the decoders are taken beforehand, and LZ4
// decodes on the stack alone), so a fault can leave it anywhere.
bool DecodeMappedBlocks(void* user)
{
    MappedRun& run = *static_cast<MappedRun*>(user);
    for (size_t i = 0; i < run.count; ++i)
    {
        const ArchiveStorageBlock& block = run.blocks[i];
        const uint8_t* source = run.data + run.fileStarts[i];
        uint8_t* out = run.destination + run.got;
        if (block.compressedSize == block.uncompressedSize)
            std::memcpy(out, source, block.compressedSize);
        else
        {
            uint64_t consumed = block.compressedSize, produced = block.uncompressedSize;
            if (!run.decoders[block.CompressionType()]->Decompress(source, &consumed, out, &produced) ||
                produced != block.uncompressedSize)
            {
                run.failed = true;
                return false;
            }
        }
        run.got += block.uncompressedSize;
    }
    return true;
}
}

// Whether a run can be decoded from the mapping: every block LZ4 or stored (decoders that
// allocate could not be left by a fault), no size field to skip, and the file still holds it.
bool ArchiveStorageReader::CanDecodeMapped(size_t first, size_t end) const
{
    if (!m_Map.IsOpen() || m_SkipLzmaSizeField || first >= end)
        return false;
    for (size_t b = first; b < end; ++b)
    {
        const ArchiveStorageBlock& block = m_BlockInfo.blocks[b];
        const int type = block.CompressionType();
        if (block.compressedSize != block.uncompressedSize && type != kArchiveCompressionLZ4 && type != kArchiveCompressionLZ4HC)
            return false;
    }
    const uint64_t start = m_DataOffset + m_BlockFileStarts[first];
    return m_Map.Holds(start, m_BlockFileStarts[end] - m_BlockFileStarts[first]);
}

bool ArchiveStorageReader::DecodeMappedRun(size_t first, size_t end, uint8_t* destination, uint64_t* got)
{
    IDecompressor* decoders[kArchiveCompressionTypeCount] = {};
    for (size_t b = first; b < end; ++b)
    {
        const ArchiveStorageBlock& block = m_BlockInfo.blocks[b];
        IDecompressor*& d = decoders[block.CompressionType()];
        if (block.compressedSize != block.uncompressedSize && d == nullptr && (d = GetDecompressor(block.CompressionType())) == nullptr)
            return false;
    }
    MappedRun run = {m_BlockInfo.blocks.data() + first, m_BlockFileStarts.data() + first, end - first, m_Map.Data() + m_DataOffset,
                     decoders, destination, 0, false};
    const bool ok = m_Map.Access(DecodeMappedBlocks, &run);
    *got = run.got;
    // A block that does not decode is an error; a fault (the file was cut while mapped) reads
    // short, as a read past the end does.
    return ok || !run.failed;
}

bool ArchiveStorageReader::DecodeBlockRun(size_t first, size_t end, uint8_t* destination, uint64_t* got)
{
    *got = 0;
    if (CanDecodeMapped(first, end))
        return DecodeMappedRun(first, end, destination, got);
    IDecompressor* decoders[kArchiveCompressionTypeCount] = {};
    dynamic_array<uint8_t> own(kMemFile);
    dynamic_array<uint8_t>* scratch = TakeScratch();
    if (scratch == nullptr)
        scratch = &own;
    bool ok = true;
    size_t b = first;
    while (ok && b < end)
    {
        // A chunk holds at least one block and stops where the file ends, so a hostile size
        // never allocates more than the file has. A block past the end reads short.
        size_t e = b;
        while (e < end && (e == b || m_BlockFileStarts[e + 1] - m_BlockFileStarts[b] <= kPackedChunkBytes) &&
               FileHolds(BlockFileEnd(e)))
            ++e;
        if (e == b)
            break;
        const uint64_t chunkStart = m_BlockFileStarts[b];
        const uint64_t packed = m_BlockFileStarts[e] - chunkStart;
        scratch->resize_uninitialized(size_t(packed));
        uint64_t have = 0;
        if (!ReadStored(chunkStart, packed, scratch->data(), &have))
        {
            ok = false;
            break;
        }
        for (; b < e; ++b)
        {
            const ArchiveStorageBlock& block = m_BlockInfo.blocks[b];
            const uint64_t at = m_BlockFileStarts[b] - chunkStart;
            if (at + block.compressedSize > have)
                break;
            uint8_t* out = destination + *got;
            if (block.compressedSize == block.uncompressedSize)
                std::memcpy(out, scratch->data() + at, block.compressedSize);
            else
            {
                // CompressedRunEnd keeps types without a decoder out of the run.
                IDecompressor*& d = decoders[block.CompressionType()];
                if (d == nullptr && (d = GetDecompressor(block.CompressionType())) == nullptr)
                {
                    ok = false;
                    break;
                }
                uint64_t consumed = block.compressedSize, produced = block.uncompressedSize;
                if (!d->Decompress(scratch->data() + at, &consumed, out, &produced) || produced != block.uncompressedSize)
                {
                    ok = false;
                    break;
                }
            }
            *got += block.uncompressedSize;
        }
        if (b < e)
            break;
    }
    GiveBackScratch(scratch);
    return ok;
}

int ArchiveStorageReader::LoadWholeBlock(ArchiveBlockCacheEntry* entry)
{
    const ArchiveStorageBlock& block = m_BlockInfo.blocks[entry->block];
    IDecompressor* d = GetDecompressor(block.CompressionType());
    if (d == nullptr)
        return -1;
    // The block's bytes must be in the file before anything is allocated for them: a hostile
    // size never allocates more than the file holds.
    if (!BlockBytesAvailable(entry->block))
        return 1;
    entry->data.resize_uninitialized(block.uncompressedSize);
    uint64_t got = 0;
    if (block.compressedSize == block.uncompressedSize)
    {
        if (!ReadStored(m_BlockFileStarts[entry->block], block.compressedSize, entry->data.data(), &got))
            return -2;
        if (got < block.compressedSize)
            return 1;
    }
    else
    {
        dynamic_array<uint8_t>* input = TakeScratch();
        if (input == nullptr)
            input = &entry->input;
        input->resize_uninitialized(block.compressedSize);
        int status = 0;
        if (!ReadStored(m_BlockFileStarts[entry->block], block.compressedSize, input->data(), &got))
            status = -2;
        else if (got < block.compressedSize)
            status = 1;
        else
        {
            uint64_t consumed = block.compressedSize, produced = block.uncompressedSize;
            if (!d->Decompress(input->data(), &consumed, entry->data.data(), &produced) || produced != block.uncompressedSize)
                status = -1;
        }
        GiveBackScratch(input);
        entry->input.clear_dealloc();
        if (status != 0)
            return status;
    }
    entry->windowStart = 0;
    return 0;
}

int ArchiveStorageReader::DecompressNextWindow(ArchiveBlockCacheEntry* entry)
{
    const ArchiveStorageBlock& block = m_BlockInfo.blocks[entry->block];
    IDecompressor* d = GetDecompressor(block.CompressionType());
    if (d == nullptr || entry->streamState == nullptr)
        return -1;
    entry->windowStart += uint32_t(entry->data.size());
    const uint32_t w = std::min<uint32_t>(block.uncompressedSize - entry->windowStart, kWindowSize);
    entry->data.resize_uninitialized(w);
    if (w == 0)
        return 0;
    uint32_t produced = 0;
    int status = 0;
    // Set when the decoder took nothing from the bytes left (too few to decode from): more
    // input is read behind them before it is asked again.
    bool starved = false;
    for (;;)
    {
        if ((starved || entry->inputConsumed >= entry->input.size()) && entry->inputRead < block.compressedSize)
        {
            const uint32_t left = uint32_t(entry->input.size() - entry->inputConsumed);
            if (left != 0 && entry->inputConsumed != 0)
                std::memmove(entry->input.data(), entry->input.data() + entry->inputConsumed, left);
            const uint32_t m = std::min<uint32_t>(block.compressedSize - entry->inputRead, kWindowSize);
            entry->input.resize_uninitialized(size_t(left) + m);
            uint64_t got = 0;
            if (!ReadStored(m_BlockFileStarts[entry->block] + entry->inputRead, m, entry->input.data() + left, &got))
            {
                status = -2;
                break;
            }
            entry->input.resize_uninitialized(left + size_t(got));
            entry->inputConsumed = 0;
            entry->inputRead += uint32_t(got);
            if (starved && got == 0)
            {
                status = 1;
                break;
            }
            starved = false;
        }
        const uint64_t unconsumed = entry->input.size() - entry->inputConsumed;
        // With all input read the decoder is still asked once without input: it may hold
        // decoded bytes back.
        if (unconsumed == 0 && entry->inputRead < block.compressedSize)
        {
            status = 1;
            break;
        }
        // A stream's leading properties go to the decoder in one piece: while the block's
        // first bytes are still arriving, wait for them.
        const uint64_t consumedOfBlock = entry->inputRead - unconsumed;
        if (entry->windowStart == 0 && produced == 0 && consumedOfBlock == 0 && unconsumed < d->StreamStartSize() &&
            entry->inputRead < block.compressedSize)
        {
            if (!starved)
            {
                starved = true;
                continue;
            }
            status = 1;
            break;
        }
        uint64_t inLen = unconsumed, outLen = w - produced;
        if (!d->DecompressStream(entry->streamState, entry->input.data() + entry->inputConsumed, &inLen,
                                 entry->data.data() + produced, &outLen, false))
        {
            status = -1;
            break;
        }
        if (inLen == 0 && outLen == 0)
        {
            if (unconsumed != 0 && !starved && entry->inputRead < block.compressedSize)
            {
                starved = true;
                continue;
            }
            status = 1;
            break;
        }
        entry->inputConsumed += uint32_t(inLen);
        produced += uint32_t(outLen);
        if (produced == w)
        {
            status = 0;
            break;
        }
    }
    entry->data.resize_uninitialized(produced);
    return status;
}

void ArchiveStorageReader::FreeCacheEntry(ArchiveBlockCacheEntry* entry)
{
    if (entry->streamState)
    {
        if (IDecompressor* d = GetDecompressor(entry->streamType))
            d->DestroyStreamState(entry->streamState);
    }
    FilesDelete(kMemFile, entry);
}

void ArchiveStorageReader::FreeCache()
{
    for (size_t i = 0; i < m_Cache.size(); ++i)
        FreeCacheEntry(m_Cache[i]);
    m_Cache.clear();
}

void ArchiveStorageReader::CollectDirectoryPrefix(uint64_t offset, const void* bytes, uint64_t size)
{
    Mutex::AutoLock lock(m_DirectoryMutex);
    if (IsDirectoryKnown())
        return;
    if (offset == 0 && m_DirectoryPrefix == nullptr)
    {
        SingleBlockMemoryFileData* data =
            FilesNew<SingleBlockMemoryFileData>(kMemTempAlloc, kMemTempAlloc, const_cast<void*>(bytes), size, false);
        MemoryFile* file = FilesNew<MemoryFile>(kMemTempAlloc, kMemTempAlloc, data, kFileModeRead);
        data->Release(kMemTempAlloc);
        bool known = TryReadDirectory(file);
        FilesDelete(kMemTempAlloc, file);
        if (known)
            return;
    }
    if (m_DirectoryPrefix == nullptr)
        m_DirectoryPrefix = FilesNew<MemoryFile>(kMemFile, kMemFile, nullptr, kFileModeReadWrite);
    const uint64_t have = m_DirectoryPrefix->Size();
    // A directory never needs more than the block-info limit; a stream that claims more is not collected.
    if (offset != have || have + size > kArchiveMaxBlockInfoSize)
        return;
    uint64_t written = 0;
    m_DirectoryPrefix->WriteAt(have, size, bytes, &written);
    // Parsing costs the whole prefix, so it is retried only when the prefix has doubled or the
    // data has ended: the total parse work stays linear in what was read.
    const uint64_t now = have + written;
    if (now < 2 * m_DirectoryParsedAt && now < DataSize())
        return;
    m_DirectoryParsedAt = now;
    if (TryReadDirectory(m_DirectoryPrefix))
    {
        FilesDelete(kMemFile, m_DirectoryPrefix);
        m_DirectoryPrefix = nullptr;
    }
}

bool ArchiveStorageReader::TryReadDirectory(MemoryFile* file)
{
    // The adapter must not own the file; the reader does.
    MemoryFile reader(kMemTempAlloc, file->Data(), kFileModeRead);
    FileEntry entry = CreateFileEntryForFile(&reader, kMemTempAlloc, false);
    FileAccessor accessor;
    if (!accessor.Open(entry, kFileModeRead, 0) || !accessor.Seek(0, kFileSeekBegin))
        return false;
    ArchiveNodeList nodes(kMemFile);
    if (ReadDirectory(accessor, m_Header, nodes) != kArchiveOk || !ValidateNodes(nodes))
        return false;
    accessor.Close();
    m_Nodes = nodes;
    m_DirectoryKnown.store(true, std::memory_order_release);
    return true;
}
