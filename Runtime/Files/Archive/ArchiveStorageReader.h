// Reader of one archive container of any form: header, block info and directory at Open, then
// reads of the uncompressed data stream through a small cache of decoded blocks that
// concurrent readers share.
#pragma once

#include "Runtime/Files/Archive/ArchiveFormat.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/Internal/FilesInternal.h"
#include "Runtime/Files/Internal/MappedFile.h"
#include "Runtime/Core/Threads/Mutex.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class IDecompressor;
class MemoryFile;
struct ArchiveBlockCacheEntry;

class ArchiveStorageReader : public ThreadSharedObject
{
public:
    ArchiveStorageReader();
    ~ArchiveStorageReader() override;

    int Open(const char* path);
    int Open(const FileEntry& entry);
    bool AcquireFileHandle();
    void ReleaseFileHandle();
    bool Read(uint64_t offset, uint64_t size, void* buffer, uint64_t* read);
    bool HasStreamedCompressedBlocks() const;

    const ArchiveStorageHeader& Header() const { return m_Header; }
    const ArchiveBlockInfo& BlockInfo() const { return m_BlockInfo; }
    const ArchiveNodeList& Nodes() const { return m_Nodes; }
    bool IsDirectoryKnown() const { return m_DirectoryKnown.load(std::memory_order_acquire); }
    uint64_t DataSize() const { return m_BlockStarts.empty() ? 0 : m_BlockStarts[m_BlockStarts.size() - 1]; }
    const std::string& MountPrefix() const { return m_MountPrefix; }
    void SetMountPrefix(const std::string& prefix) { m_MountPrefix = prefix; }
    const char* Path() const { return m_FileEntry.Path(); }
    size_t CacheEntryCount();
    int OpenCount();

private:
    int ReadHeader();
    int ReadBlockInfoAndDirectory(FileAccessor& accessor);
    int ValidateLayout();
    bool ValidateNodes(const ArchiveNodeList& nodes) const;
    bool ReadFromBlock(uint32_t block, uint32_t offset, uint32_t size, uint8_t* destination, uint32_t* got);
    bool ReadStored(uint64_t position, uint64_t size, void* destination, uint64_t* got);
    ArchiveBlockCacheEntry* FindCachedBlock(uint32_t block, uint32_t offset);
    ArchiveBlockCacheEntry* AcquireCacheEntry(uint32_t block, int* status);
    void ReleaseCacheEntry(ArchiveBlockCacheEntry* entry);
    void AssignCacheEntry(ArchiveBlockCacheEntry* entry, uint32_t block);
    size_t WholeBlockRunEnd(size_t block, uint64_t room);
    bool ReadBlockRun(size_t first, size_t end, uint8_t* destination, uint64_t* got);
    size_t CompressedRunEnd(size_t block, uint64_t room);
    bool DecodeBlockRun(size_t first, size_t end, uint8_t* destination, uint64_t* got);
    bool CanDecodeMapped(size_t first, size_t end) const;
    bool DecodeMappedRun(size_t first, size_t end, uint8_t* destination, uint64_t* got);
    dynamic_array<uint8_t>* TakeScratch();
    void GiveBackScratch(dynamic_array<uint8_t>* scratch);
    bool FileHolds(uint64_t end);
    int LoadWholeBlock(ArchiveBlockCacheEntry* entry);
    int DecompressNextWindow(ArchiveBlockCacheEntry* entry);
    IDecompressor* GetDecompressor(int type);
    void WaitUntilIdle(ArchiveBlockCacheEntry* entry);
    void MarkIdle(ArchiveBlockCacheEntry* entry);
    bool BlockBytesAvailable(uint32_t block);
    uint64_t BlockFileEnd(size_t block) const;
    void FreeCacheEntry(ArchiveBlockCacheEntry* entry);
    void FreeCache();
    void CollectDirectoryPrefix(uint64_t offset, const void* bytes, uint64_t size);
    bool TryReadDirectory(MemoryFile* file);

    ArchiveStorageHeader m_Header;
    ArchiveBlockInfo m_BlockInfo;
    ArchiveNodeList m_Nodes = ArchiveNodeList(kMemFile);
    dynamic_array<uint64_t> m_BlockStarts = dynamic_array<uint64_t>(kMemDynamicArray);
    dynamic_array<uint64_t> m_BlockFileStarts = dynamic_array<uint64_t>(kMemDynamicArray);
    MemoryFile* m_DirectoryPrefix = nullptr;
    std::atomic<bool> m_DirectoryKnown{false};
    FileEntry m_FileEntry;
    FileAccessor m_File;
    uint64_t m_DataOffset = 0;
    uint64_t m_ReadPosition = 0;
    int m_OpenCount = 0;
    Mutex m_FileMutex;
    std::string m_MountPrefix;
    bool m_SkipLzmaSizeField = false;
    dynamic_array<ArchiveBlockCacheEntry*> m_Cache = dynamic_array<ArchiveBlockCacheEntry*>(kMemFile);
    Mutex m_CacheMutex;
    int m_NextStamp = 0;
    IDecompressor* m_Decompressors[kArchiveCompressionTypeCount] = {};
    uint64_t m_DirectoryParsedAt = 0; // prefix size at the last failed parse
    std::mutex m_IdleMutex;              // with m_IdleCondition: a whole block's load has ended
    std::condition_variable m_IdleCondition;
    Mutex m_DirectoryMutex; // guards m_DirectoryPrefix and m_Nodes while the web directory is collected
    // Compressed bytes of whole blocks on their way to the decoder, kept between reads so a block
    // costs no allocation. One reader at a time owns it; others use a buffer of their own.
    dynamic_array<uint8_t> m_Scratch = dynamic_array<uint8_t>(kMemFile);
    std::atomic<bool> m_ScratchTaken{false};
    uint64_t m_KnownFileSize = 0; // under m_FileMutex; the file only grows while it is open
    // The archive file mapped while it is open, when it is a local file: runs of LZ4 blocks are
    // decoded from it with no read into the scratch buffer.
    MappedFile m_Map;
};
