/*
 * Builds an archive in one pass over the caller's data: bytes go through an optional compressor
 * into a file, while block records and named ranges stay in memory. Open resets the state and
 * picks the file, a block is begun before AddData moves bytes, and Finish closes the last block
 * and writes the records, the directory and the header. With the block info at the end, data goes
 * straight into the output. With it at the start, data waits in a temporary file, because the size
 * of what precedes it is unknown until Finish.
 */
#include "Runtime/Files/Archive/ArchiveStorageWriter.h"
#include "Runtime/Files/Archive/Compression.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/MemoryFile.h"
#include "Runtime/Files/Internal/FilesInternal.h"
#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include "Runtime/Core/Hash/Crc32.h"

ArchiveStorageWriter::ArchiveStorageWriter() : m_File(FilesNew<FileAccessor>(kMemFile)) {}

ArchiveStorageWriter::~ArchiveStorageWriter()
{
    // The stream state is released through the compressor that made it, so it has to go before the
    // compressor itself.
    if (m_Compressor && m_CompressorState)
        m_Compressor->DestroyStreamState(m_CompressorState);
    DestroyCompressor(m_Compressor, kMemFile);
    // The buffer may still be a view of memory this object does not own; the view is dropped, not
    // the memory.
    if (!m_Buffer.owns_data())
        m_Buffer.assign_external(nullptr, 0);
    FilesDelete(kMemFile, m_File);
}

// The format must hold exactly one %s, which receives the path. Messages with more values call
// ReportLogMessage directly.
void ArchiveStorageWriter::ReportError(const char* format, const char* path)
{
    ReportLogMessage(FormatLogString(format, path).c_str(), 0, "", __LINE__, kLogModeError, 0);
}

// Leaves a gap as long as the header and moves the write position behind it, so what is written
// next lands after the header. Finish fills the gap. The size comes from m_Header, so its flags
// must be set before this call.
bool ArchiveStorageWriter::ReserveHeader()
{
    return m_File->SetLength(GetHeaderSize(m_Header)) && m_File->Seek(0, kFileSeekEnd);
}

bool ArchiveStorageWriter::Open(const char* path, bool blockInfoAtStart, bool webCompatible)
{
    m_OutputPath = path;
    m_NodeNames.clear();
    m_Header = ArchiveStorageHeader();
    m_Header.flags = blockInfoAtStart ? 0 : kArchiveBlockInfoAtEnd;
    if (webCompatible)
        m_Header.flags |= kArchiveWebSignature;
    m_BlockInfo.blocks.clear();
    std::memset(m_BlockInfo.hash, 0, sizeof(m_BlockInfo.hash));
    m_Nodes.clear();
    m_UncompressedTotal = m_CompressedTotal = 0;
    m_Crc = CrcStart();
    m_BlockInfoAtStart = blockInfoAtStart;
    m_BlockOpen = false;
    // For the output "a.bundle", data is first collected in "a.bundle.tmp" when the block info
    // goes in front, and in "a.bundle" itself otherwise.
    const std::string target = blockInfoAtStart ? m_OutputPath + ".tmp" : m_OutputPath;
    m_File->Close();
    FilesDelete(kMemFile, m_File);
    m_File = FilesNew<FileAccessor>(kMemFile);
    if (!m_File->OpenPath(target.c_str(), kFileModeWrite, 0))
    {
        ReportError("Unable to open archive file for writing: '%s'", target.c_str());
        return false;
    }
    // The temporary file gets no gap for a header: it holds block data alone, and Finish compares
    // the number of bytes copied from it with m_CompressedTotal.
    if (!blockInfoAtStart && !ReserveHeader())
    {
        ReportError("Unable to reserve header in the archive file: '%s'", m_OutputPath.c_str());
        return false;
    }
    return true;
}

bool ArchiveStorageWriter::BeginBlock(int compressionType, int level, uint32_t maxBlockSize)
{
    return BeginBlockImpl(false, compressionType, level, maxBlockSize);
}

bool ArchiveStorageWriter::BeginStreamedBlock(int compressionType, int level)
{
    // A streamed block is never cut into chunks, so the limit merely has to pass the zero check.
    return BeginBlockImpl(true, compressionType, level, 0xFFFFFFFFu);
}

// Closes a block that is still open, then keeps, resets or replaces the compressor to suit the new
// one. A compressor of the same type is reused, and for a streamed block its state is started
// afresh through CreateStreamState.
bool ArchiveStorageWriter::BeginBlockImpl(bool streamed, int compressionType, int level, uint32_t maxBlockSize)
{
    if (m_BlockOpen && !EndBlock(true))
        return false;
    if (m_Compressor)
    {
        const bool sameType = m_Compressor->GetCompressionType() == compressionType;
        const bool keep = sameType && (!streamed || m_Compressor->CreateStreamState(&m_CompressorState, level));
        if (!keep)
        {
            if (m_CompressorState)
                m_Compressor->DestroyStreamState(m_CompressorState);
            // The null pointer tells the later step that a streamed block still needs a state. If
            // resetting the old state failed but the type matches, this gives the same compressor
            // a second try with a new one.
            m_CompressorState = nullptr;
            if (!sameType)
            {
                DestroyCompressor(m_Compressor, kMemFile);
                m_Compressor = nullptr;
            }
        }
    }
    if (maxBlockSize == 0)
        return false; // a chunked run of empty blocks would never end
    m_MaxBlockSize = maxBlockSize;
    m_Level = level;
    if (compressionType != 0 && m_Compressor == nullptr)
    {
        m_Compressor = CreateCompressor(compressionType, kMemFile);
        if (m_Compressor == nullptr)
            return false;
    }
    if (streamed && m_CompressorState == nullptr && m_Compressor &&
        !m_Compressor->CreateStreamState(&m_CompressorState, level))
        return false;
    m_CurrentBlock = ArchiveStorageBlock();
    m_CurrentBlock.flags = uint16_t((streamed ? kArchiveBlockStreamed : 0) | (compressionType & kArchiveCompressionMask));
    m_BlockOpen = true;
    return true;
}

// Streamed data is compressed at once from the caller's memory. Other data is cut into chunks of
// m_MaxBlockSize, and a shorter rest stays in m_Buffer until more data or EndBlock arrives.
bool ArchiveStorageWriter::AddData(const void* bytes, uint64_t size)
{
    if (!m_BlockOpen)
    {
        ReportError("BeginBlock must be called before adding any data to the archive '%s'!", m_OutputPath.c_str());
        return false;
    }
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    if (m_CurrentBlock.IsStreamed())
    {
        if (!m_Buffer.empty())
        {
            ReportError("Compression buffer must not be used for the streamed block!%s", "");
            return false;
        }
        // The block record holds its sizes in 32 bits, so the sum is checked in 64 bits before
        // anything is written.
        if (uint64_t(m_CurrentBlock.uncompressedSize) + size > UINT32_MAX)
        {
            ReportError("Streamed block grows beyond 4 GiB in the archive '%s'", m_OutputPath.c_str());
            return false;
        }
        // The buffer becomes a view of the caller's bytes for the length of this call, which saves
        // a copy. It must be detached before returning, since the caller may free them afterwards.
        m_Buffer.assign_external(const_cast<uint8_t*>(in), size_t(size));
        bool ok = WriteStreamed(false);
        m_Buffer.assign_external(nullptr, 0);
        return ok;
    }
    while (size > 0)
    {
        const uint64_t m = std::min<uint64_t>(size, m_MaxBlockSize - m_Buffer.size());
        // A full chunk is compressed straight from the caller's memory when nothing is waiting.
        // With a limit of 100, 30 bytes waiting and 250 added, 70 are copied to fill the first
        // chunk, 100 are borrowed for the second, and 80 are copied and wait.
        const bool borrowed = m_Buffer.empty() && m == m_MaxBlockSize;
        if (borrowed)
            m_Buffer.assign_external(const_cast<uint8_t*>(in), size_t(m));
        else
        {
            size_t at = m_Buffer.size();
            m_Buffer.resize_uninitialized(at + size_t(m));
            std::memcpy(m_Buffer.data() + at, in, size_t(m));
        }
        if (m_Buffer.size() == m_MaxBlockSize && !WriteChunk())
        {
            if (borrowed)
                m_Buffer.assign_external(nullptr, 0);
            return false;
        }
        if (borrowed)
            m_Buffer.assign_external(nullptr, 0);
        in += m;
        size -= m;
    }
    return true;
}

// Writes the buffered bytes as one block with its own record. An empty buffer succeeds and leaves
// no record, so ending a block without data is harmless.
bool ArchiveStorageWriter::WriteChunk()
{
    const uint64_t n = m_Buffer.size();
    if (n == 0)
        return true;
    // The checksum is taken before compression, so it does not depend on the compression type or
    // on where chunks are cut.
    m_Crc = CrcUpdate(m_Crc, m_Buffer.data(), size_t(n));
    const void* out = m_Buffer.data();
    uint64_t outSize = n;
    // A local copy, because a chunk that has to be stored raw must not change the type used for
    // the chunks after it.
    uint16_t flags = m_CurrentBlock.flags;
    if (m_Compressor)
    {
        // The output gets no more room than the input takes. A compressor that cannot fit its
        // result fails, and the chunk is then stored raw with its type bits cleared, so a block
        // never takes more space than its data.
        m_CompressedBuffer.resize_uninitialized(size_t(n));
        uint64_t packed = n;
        if (m_Compressor->Compress(m_Buffer.data(), n, m_CompressedBuffer.data(), &packed, m_Level) && packed < n)
        {
            out = m_CompressedBuffer.data();
            outSize = packed;
        }
        else
            flags = uint16_t(flags & ~kArchiveCompressionMask);
    }
    uint64_t written = 0;
    if (!m_File->Write(outSize, out, &written) || written != outSize)
    {
        ReportError("Failed to write compressed chunk to the archive '%s'!", m_OutputPath.c_str());
        return false;
    }
    if (m_Buffer.owns_data())
        m_Buffer.resize_uninitialized(0);
    else
        m_Buffer.assign_external(nullptr, 0);
    m_UncompressedTotal += n;
    m_CompressedTotal += written;
    ArchiveStorageBlock block;
    block.uncompressedSize = uint32_t(n);
    block.compressedSize = uint32_t(written);
    block.flags = flags;
    m_BlockInfo.blocks.push_back(block);
    m_CurrentBlock.uncompressedSize = m_CurrentBlock.compressedSize = 0;
    return true;
}

// Feeds the current view through the compressor, or straight to the file without one, and adds the
// sizes to the open block. Repeated calls extend the same block; its record is stored when final
// is set.
bool ArchiveStorageWriter::WriteStreamed(bool final)
{
    const uint64_t inputSize = m_Buffer.size();
    m_Crc = CrcUpdate(m_Crc, m_Buffer.data(), size_t(inputSize));
    uint64_t consumed = 0, writtenTotal = 0;
    for (;;)
    {
        const uint8_t* out;
        uint64_t outSize;
        uint64_t inLen = inputSize - consumed;
        if (m_Compressor)
        {
            // Output is taken in pieces of at most 128 KiB, so memory use does not follow the size
            // of the input.
            m_CompressedBuffer.resize_uninitialized(0x20000);
            outSize = m_CompressedBuffer.size();
            if (!m_Compressor->CompressStream(m_CompressorState, m_Buffer.data() + consumed, &inLen,
                                              m_CompressedBuffer.data(), &outSize, final && inLen == inputSize - consumed))
            {
                ReportError("Failed to compress stream when creating archive '%s'!", m_OutputPath.c_str());
                return false;
            }
            // No input taken and no output given means that the compressor has nothing left, which
            // is how a final call ends.
            if (outSize == 0 && inLen == 0)
                break;
            out = m_CompressedBuffer.data();
        }
        else
        {
            out = m_Buffer.data() + consumed;
            outSize = inLen;
        }
        consumed += inLen;
        if (outSize > 0)
        {
            uint64_t written = 0;
            if (!m_File->Write(outSize, out, &written) || written != outSize)
            {
                ReportError("Failed to write compressed stream to the archive '%s'!", m_OutputPath.c_str());
                return false;
            }
            writtenTotal += written;
        }
        // Without final, taking all input is enough, and the compressor may hold bytes back for
        // the next call. With final, the loop goes on until those bytes are out as well.
        if (consumed >= inputSize && (!m_Compressor || !final))
            break;
    }
    m_UncompressedTotal += inputSize;
    m_CurrentBlock.uncompressedSize += uint32_t(inputSize);
    m_CompressedTotal += writtenTotal;
    m_CurrentBlock.compressedSize += uint32_t(writtenTotal);
    if (final && (m_CurrentBlock.uncompressedSize != 0 || m_CurrentBlock.compressedSize != 0))
    {
        m_BlockInfo.blocks.push_back(m_CurrentBlock);
        m_CurrentBlock.uncompressedSize = m_CurrentBlock.compressedSize = 0;
    }
    return true;
}

// For chunked data this writes the remaining short chunk whatever final says. For a streamed
// block, final decides whether the block is completed or stays open for more data. The block still
// counts as open afterwards; Finish clears that.
bool ArchiveStorageWriter::EndBlock(bool final)
{
    if (!m_BlockOpen)
    {
        ReportError("BeginBlock must be called before adding any data to the archive '%s'!", m_OutputPath.c_str());
        return false;
    }
    if (!m_CurrentBlock.IsStreamed())
        return WriteChunk();
    // An empty view makes WriteStreamed see no new input, so it can do nothing but drain the
    // compressor.
    m_Buffer.assign_external(nullptr, 0);
    return WriteStreamed(final);
}

bool ArchiveStorageWriter::AddNode(const char* path, uint32_t flags, uint64_t offset, uint64_t size)
{
    if (!m_NodeNames.emplace(path, m_Nodes.size()).second)
    {
        ReportError("Node '%s' already exists in the archive", path);
        return false;
    }
    // Checked before the overlap test, whose sums would otherwise wrap around.
    if (size > UINT64_MAX - offset)
    {
        ReportError("Node '%s' ends beyond the largest offset an archive can hold", path);
        return false;
    }
    for (size_t i = 0; i < m_Nodes.size(); ++i)
    {
        const ArchiveNode& n = m_Nodes[i];
        // Ranges are half open: after a node at 0 of size 100, one at offset 100 is accepted and
        // one at 99 is refused.
        const bool apart = offset >= n.offset + n.size || n.offset >= offset + size;
        if (!apart)
        {
            ReportLogMessage(FormatLogString("Node '%s' overlaps with existing node '%s' in the archive", path,
                                             n.path.c_str()).c_str(), 0, "", __LINE__, kLogModeError, 0);
            return false;
        }
    }
    ArchiveNode node;
    node.offset = offset;
    node.size = size;
    node.flags = flags;
    node.path = path;
    m_Nodes.push_back(node);
    return true;
}

bool ArchiveStorageWriter::WriteBlockInfoAndDirectory()
{
    const uint64_t s = GetBlockInfoSize(m_BlockInfo) + GetDirectorySize(m_Nodes);
    if (s > kArchiveMaxBlockInfoSize)
        return false;
    FileEntry memory = CreateMemoryFileEntry(kMemTempAlloc, kFileModeReadWrite, nullptr, s, false);
    FileAccessor accessor;
    // The memory file is created with room for s bytes, then cut to zero length so that its final
    // size shows how much was really written.
    if (!accessor.Open(memory, kFileModeReadWrite, 0) || !accessor.SetLength(0) || !WriteBlockInfo(accessor, m_BlockInfo) ||
        !WriteDirectory(accessor, m_Nodes))
        return false;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.resize_uninitialized(size_t(s));
    uint64_t got = 0;
    // The sizes computed beforehand must match the bytes produced, because the header records s.
    if (accessor.Size() != s || !accessor.ReadAt(0, s, bytes.data(), &got) || got != s)
        return false;
    uint64_t written = 0;
    if (!m_File->Write(s, bytes.data(), &written) || written != s)
        return false;
    m_Header.flags = (m_Header.flags & ~0x7Fu) | kArchiveDirectoryCombined;
    // Both sizes are equal because the block info and directory are stored uncompressed.
    m_Header.compressedBlockInfoSize = m_Header.uncompressedBlockInfoSize = uint32_t(s);
    m_Header.size = GetHeaderSize(m_Header) + s + m_CompressedTotal;
    return true;
}

// Needs an open block, so even an archive without data must have had one begun. The order matters:
// the last block first, as it may add a record, then the block info, and the header last, when the
// sizes it holds are known.
bool ArchiveStorageWriter::Finish(uint32_t* crc)
{
    if (!EndBlock(true))
    {
        ReportError("Unable to process final block of to archive file: '%s'", m_OutputPath.c_str());
        return false;
    }
    m_BlockOpen = false;
    const uint64_t h = GetHeaderSize(m_Header);
    const std::string temp = m_OutputPath + ".tmp";
    if (m_BlockInfoAtStart)
    {
        // The temporary file is closed first, so its contents are complete before it is opened
        // again for reading.
        if (!m_File->Close())
        {
            ReportError("Failed to close temporary archive file: '%s'", temp.c_str());
            return false;
        }
        FilesDelete(kMemFile, m_File);
        m_File = FilesNew<FileAccessor>(kMemFile);
        if (!m_File->OpenPath(m_OutputPath.c_str(), kFileModeWrite, 0))
        {
            ReportError("Unable to open final archive file for writing: %s", m_OutputPath.c_str());
            return false;
        }
        if (!ReserveHeader())
        {
            ReportError("Unable to reserve header in the archive file: '%s'", m_OutputPath.c_str());
            return false;
        }
    }
    m_Crc = CrcFinish(m_Crc);
    if (!WriteBlockInfoAndDirectory())
    {
        ReportError("Unable to write directory to archive file: '%s'", m_OutputPath.c_str());
        return false;
    }
    if (m_BlockInfoAtStart)
    {
        FileAccessor in;
        if (!in.OpenPath(temp.c_str(), kFileModeRead, 0))
        {
            ReportError("Unable to open temporary archive file for reading: '%s'", temp.c_str());
            return false;
        }
        dynamic_array<uint8_t> buffer(kMemTempAlloc);
        buffer.resize_uninitialized(0x8000);
        uint64_t copied = 0;
        for (;;)
        {
            uint64_t got = 0, put = 0;
            // A read error and the end of the file both leave the loop; the byte count below tells
            // them apart.
            if (!in.Read(buffer.size(), buffer.data(), &got) || got == 0)
                break;
            if (!m_File->Write(got, buffer.data(), &put) || put != got)
                break;
            copied += put;
        }
        in.Close();
        if (copied != m_CompressedTotal)
        {
            ReportError("Copying data failed when creating archive file: '%s'", m_OutputPath.c_str());
            return false;
        }
        if (FileSystem* fs = GetFileSystem())
            fs->Delete(temp.c_str(), true);
    }
    if (!m_File->Seek(0, kFileSeekBegin))
    {
        ReportError("Unable to seek archive file: '%s'", m_OutputPath.c_str());
        return false;
    }
    if (!WriteBlockFormatHeader(*m_File, m_Header))
    {
        ReportError("Unable to write header to archive file: '%s'", m_OutputPath.c_str());
        return false;
    }
    // A header of 64 bytes, 1000 bytes of block data and 200 of block info must give a file of
    // 1264 bytes.
    const uint64_t expected = h + m_CompressedTotal + m_Header.compressedBlockInfoSize;
    const uint64_t actual = m_File->Size();
    if (actual != expected)
    {
        ReportLogMessage(FormatLogString("Mismatching archive size: '%s'. Expected %llu, got %llu", m_OutputPath.c_str(),
                                         (unsigned long long)expected, (unsigned long long)actual).c_str(),
                         0, "", __LINE__, kLogModeError, 0);
        return false;
    }
    if (!m_File->Close())
    {
        ReportError("Failed to close archive file: '%s'", m_OutputPath.c_str());
        return false;
    }
    // The checksum is handed out after everything has succeeded, so a failed call leaves the
    // caller's value alone.
    if (crc)
        *crc = m_Crc;
    return true;
}
