// Writes a block-format archive container: data in chunked or streamed runs, then the nodes.
#pragma once

#include "Runtime/Files/Archive/ArchiveFormat.h"
#include "Runtime/Files/FileAccessor.h"

#include <map>

class ICompressor;

// Calls go in this order: Open, a Begin call, AddData as often as needed, then Finish. Nodes may
// be added at any point between Open and Finish. The object owns its file and compressor, hence no
// copying.
class ArchiveStorageWriter
{
public:
    ArchiveStorageWriter();
    ~ArchiveStorageWriter();
    ArchiveStorageWriter(const ArchiveStorageWriter&) = delete;
    ArchiveStorageWriter& operator=(const ArchiveStorageWriter&) = delete;

    bool Open(const char* path, bool blockInfoAtStart, bool webCompatible);
    bool BeginBlock(int compressionType, int level, uint32_t maxBlockSize);
    bool BeginStreamedBlock(int compressionType, int level);
    bool AddData(const void* bytes, uint64_t size);
    bool EndBlock(bool final);
    bool AddNode(const char* path, uint32_t flags, uint64_t offset, uint64_t size);
    // The checksum pointer may be null.
    bool Finish(uint32_t* crc);

    const ArchiveStorageHeader& Header() const { return m_Header; }
    const dynamic_array<ArchiveStorageBlock>& Blocks() const { return m_BlockInfo.blocks; }

private:
    bool BeginBlockImpl(bool streamed, int compressionType, int level, uint32_t maxBlockSize);
    bool WriteChunk();
    bool WriteStreamed(bool final);
    bool WriteBlockInfoAndDirectory();
    bool ReserveHeader();
    void ReportError(const char* format, const char* path);

    std::string m_OutputPath;
    // Owned, and replaced by a new accessor at each Open.
    FileAccessor* m_File = nullptr;
    // Maps a path to its index in m_Nodes, which makes a repeated name easy to refuse.
    std::map<std::string, size_t> m_NodeNames;
    ArchiveStorageHeader m_Header;
    ArchiveBlockInfo m_BlockInfo; // hash (zero) and completed blocks
    ArchiveNodeList m_Nodes = ArchiveNodeList(kMemFile);
    uint64_t m_UncompressedTotal = 0;
    // Bytes of block data written so far, without header or block info.
    uint64_t m_CompressedTotal = 0;
    uint32_t m_Crc = 0xFFFFFFFFu;
    int m_Level = 5;
    uint32_t m_MaxBlockSize = 0;
    ICompressor* m_Compressor = nullptr;
    void* m_CompressorState = nullptr;
    // Either owns a waiting partial chunk or is a short-lived view of the caller's bytes.
    dynamic_array<uint8_t> m_Buffer = dynamic_array<uint8_t>(kMemDynamicArray);
    dynamic_array<uint8_t> m_CompressedBuffer = dynamic_array<uint8_t>(kMemDynamicArray);
    // Supplies the flags for new records and, for a streamed block, gathers its sizes.
    ArchiveStorageBlock m_CurrentBlock;
    bool m_BlockOpen = false;
    bool m_BlockInfoAtStart = false;
};
