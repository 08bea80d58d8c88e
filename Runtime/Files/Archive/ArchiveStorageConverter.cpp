#include "Runtime/Files/Archive/ArchiveStorageConverter.h"
#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/Archive/ArchiveStorageWriter.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/MemoryFile.h"
#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>

namespace
{
constexpr uint64_t kStreamBlockSize = 0x10000;
constexpr uint64_t kCopyPiece = 0x8000;
// The ring buffer makes the feeder wait beyond this much data ahead of the reader.
constexpr uint64_t kFlowWindow = 7 * kStreamBlockSize;
}

ArchiveStorageConverter::ArchiveStorageConverter(IArchiveStorageConverterListener* listener, bool threaded)
    : m_Listener(listener), m_Threaded(threaded)
{
    m_Stream = FilesNew<RingBufferMemoryFileData>(kMemFile, kMemFile, kStreamBlockSize);
    m_StreamFile = FilesNew<MemoryFile>(kMemFile, kMemFile, m_Stream, kFileModeRead);
}

ArchiveStorageConverter::~ArchiveStorageConverter()
{
    m_InputFinished = true;
    m_Wake.Signal();
    if (m_WorkerStarted)
        m_Worker.WaitForExit(true);
    m_WorkerStarted = false;
    FilesDelete(kMemFile, m_CopyOutput);
    FilesDelete(kMemFile, m_Writer);
    if (m_Reader)
    {
        m_Reader->ReleaseFileHandle();
        m_Reader->Release(kMemFile);
    }
    FilesDelete(kMemFile, m_StreamFile);
    m_Stream->Release(kMemFile);
}

void ArchiveStorageConverter::SetThreadPriority(int priority) { m_Worker.SetPriority(priority); }

int32_t ArchiveStorageConverter::Feed(const void* bytes, uint64_t size)
{
    // Checked first: after a failure or End nobody reads the stream, so a write could wait for ever.
    if (m_Failed || m_InputFinished)
        return -1;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    if (!m_Threaded)
    {
        // The caller is also the reader: the stream is written a block at a time and consumed
        // in between, so it never holds much more than the archive's metadata.
        int32_t result = 1;
        uint64_t done = 0;
        do
        {
            const uint64_t n = std::min(size - done, kStreamBlockSize);
            if (n != 0 && m_Stream->Write(m_Received, n, in + done) != n)
                return -1;
            m_Received += n;
            done += n;
            result = Step();
            if (result < 0)
            {
                m_Failed = true;
                return -1;
            }
        } while (done < size);
        return result;
    }
    if (size != 0 && m_Stream->Write(m_Received, size, in) != size)
        return -1;
    m_Received += size;
    if (m_Failed)
        return -1;
    if (!m_WorkerStarted)
    {
        m_WorkerStarted = true;
        m_Worker.Run(&ArchiveStorageConverter::WorkerEntry, this);
    }
    if (!m_InputFinished)
        m_Wake.Signal();
    return 0;
}

void* ArchiveStorageConverter::WorkerEntry(void* self)
{
    static_cast<ArchiveStorageConverter*>(self)->WorkerLoop();
    return nullptr;
}

void ArchiveStorageConverter::WorkerLoop()
{
    // Sleeps on the semaphore whenever there is nothing to do; End finishes the last step itself.
    while (!m_Worker.IsQuitSignaled())
    {
        const int r = Step();
        if (r < 0)
        {
            m_Failed = true;
            m_Stream->SetWaitForReader(false);
            m_Stream->DiscardUpTo(m_Stream->Size());
            return;
        }
        if (m_InputFinished)
            return;
        m_Wake.WaitForSignal();
    }
}

void ArchiveStorageConverter::Discard(uint64_t position)
{
    m_Consumed = position;
    m_Stream->DiscardUpTo(position);
}

int ArchiveStorageConverter::ParseHeader()
{
    const uint64_t have = m_Stream->Size();
    if (m_MetadataEnd == 0 && have > 12)
    {
        if (!m_StreamFile->Seek(0, kFileSeekBegin))
            return -1;
        FileEntry entry = CreateFileEntryForFile(m_StreamFile, kMemTempAlloc, false);
        FileAccessor accessor;
        if (!accessor.Open(entry, kFileModeRead, 0))
            return -1;
        ArchiveStorageHeader header;
        if (ReadArchiveSignature(accessor, header) != kArchiveOk)
            return -1;
        int status;
        if (header.signature == kArchiveSignatureWeb || header.signature == kArchiveSignatureRaw)
        {
            ArchiveBlockInfo info;
            status = ReadWebHeader(accessor, header, info);
        }
        else
            status = ReadBlockFormatHeader(accessor, header);
        if (status != kArchiveOk)
            return status;
        m_MetadataEnd = GetMetadataEnd(header);
    }
    // Nothing is consumed before the reader opens, so what the header needs is held in memory;
    // that much is bounded rather than the whole download.
    if (m_MetadataEnd > kConverterMaxMetadata || (m_MetadataEnd == 0 && have > kConverterMaxMetadata))
    {
        ReportLogMessage("Archive stream needs too much data before its contents can be read", 0, "", 0, kLogModeError, 0);
        return -1;
    }
    if (m_MetadataEnd == 0 || have < m_MetadataEnd)
        return 1;
    // Opening decodes the block info again each time; after a try that needed more bytes the
    // next waits until the stream has doubled (or no more bytes will come), so small feeds
    // cannot make it decode once per piece.
    if (have < 2 * m_FailedOpenAt && !m_InputFinished)
        return 1;
    if (!m_StreamFile->Seek(0, kFileSeekBegin))
        return -1;
    ArchiveStorageReader* reader = FilesNew<ArchiveStorageReader>(kMemFile);
    FileEntry entry = CreateFileEntryForFile(m_StreamFile, kMemFile, false);
    const int status = reader->Open(entry);
    if (status != kArchiveOk)
    {
        reader->Release(kMemFile);
        m_FailedOpenAt = have;
        // A reader that keeps asking for more past the metadata would make the stream hold
        // the whole download.
        if (status == kArchiveTruncated && have - m_MetadataEnd > kConverterMaxMetadata)
        {
            ReportLogMessage("Archive stream needs too much data before its contents can be read", 0, "", 0, kLogModeError, 0);
            return -1;
        }
        return status;
    }
    m_Reader = reader;
    m_Consumed = m_StreamFile->Position();
    m_Processed = 0;
    m_Total = reader->DataSize();
    m_HeaderParsed = true;
    // Only a running worker reads while the feeder writes; End's own step must not switch it on.
    if (m_Threaded && !m_InputFinished)
    {
        m_Stream->SetWaitForReader(true);
        m_FlowControl = true;
    }
    return 0;
}

int ArchiveStorageConverter::Step()
{
    if (!m_HeaderParsed)
    {
        const int r = ParseHeader();
        if (r != 0)
            return r;
        if (m_Listener && !m_Listener->HeaderReady(*this, *m_Reader))
            return -1;
    }
    if (!NotifyDirectory())
        return -1;
    int r;
    if (m_CopyOutput)
        r = CopyStep();
    else if (m_Writer)
        r = RecompressStep();
    else
        return -1;
    // A web-form directory becomes known while the data is read; the listener hears of it now,
    // not only at a later step that may never come.
    if (r >= 0 && !NotifyDirectory())
        return -1;
    // A block larger than the flow window can only be read once more of it is buffered: the
    // feeder must stop waiting for the reader then, or both would wait for ever.
    if (r == 1 && m_FlowControl && m_Stream->Size() - m_Consumed >= kFlowWindow)
    {
        m_Stream->SetWaitForReader(false);
        m_FlowControl = false;
    }
    return r;
}

bool ArchiveStorageConverter::NotifyDirectory()
{
    if (m_DirectoryNotified || !m_Reader->IsDirectoryKnown())
        return true;
    m_DirectoryNotified = true;
    return m_Listener == nullptr || m_Listener->DirectoryReady(*this, *m_Reader);
}

int ArchiveStorageConverter::CopyStep()
{
    m_TransferBuffer.resize_uninitialized(kCopyPiece);
    for (;;)
    {
        const uint64_t processed = m_Processed, total = m_Total;
        if (processed >= total)
            return 0;
        const uint64_t n = std::min(total - processed, kCopyPiece);
        uint64_t got = 0;
        if (!m_StreamFile->ReadAt(processed, n, m_TransferBuffer.data(), &got))
            return -1;
        if (got == 0)
            return 1;
        uint64_t written = 0;
        if (!m_CopyOutput->Write(got, m_TransferBuffer.data(), &written) || written != got)
            return -1;
        m_Processed = processed + got;
        Discard(processed + got);
    }
}

int ArchiveStorageConverter::RecompressStep()
{
    m_TransferBuffer.resize_uninitialized(m_ChunkSize);
    for (;;)
    {
        const uint64_t processed = m_Processed, total = m_Total;
        if (processed >= total)
            return 0;
        const uint64_t n = std::min<uint64_t>(total - processed, m_ChunkSize);
        uint64_t got = 0;
        if (!m_Reader->Read(processed, n, m_TransferBuffer.data(), &got))
            return -1;
        if (got == 0)
            return 1;
        if (!m_Writer->AddData(m_TransferBuffer.data(), got))
            return -1;
        m_Processed = processed + got;
        Discard(m_StreamFile->Position());
    }
}

bool ArchiveStorageConverter::NeedsRecompression(int target) const
{
    const dynamic_array<ArchiveStorageBlock>& blocks = m_Reader->BlockInfo().blocks;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const int type = blocks[i].CompressionType();
        if (blocks[i].IsStreamed() && type != kArchiveCompressionNone)
            return true;
        const bool acceptable = target == kArchiveCompressionLZ4
                                    ? (type == kArchiveCompressionNone || type == kArchiveCompressionLZ4 || type == kArchiveCompressionLZ4HC)
                                    : type == target;
        if (!acceptable)
            return true;
    }
    return false;
}

bool ArchiveStorageConverter::BeginOutput(const char* path, int compressionType, uint32_t chunkSize)
{
    if (m_CopyOutput || m_Writer || m_Reader == nullptr)
        return false;
    // An unchanged copy ends at the size the header gives; without one (an early raw form) it
    // would stop at once and pass for complete, so such an archive is rewritten instead.
    if (NeedsRecompression(compressionType) || m_Reader->Header().size == 0)
    {
        // A zero chunk would never make progress; the writer's own limit applies above.
        if (compressionType != kArchiveCompressionNone && chunkSize == 0)
            return false;
        m_ChunkSize = chunkSize != 0 ? chunkSize : uint32_t(kStreamBlockSize * 2);
        ArchiveStorageWriter* writer = FilesNew<ArchiveStorageWriter>(kMemFile);
        bool ok = writer->Open(path, false, false);
        if (ok)
            ok = compressionType != kArchiveCompressionNone ? writer->BeginBlock(compressionType, 1, chunkSize)
                                                             : writer->BeginStreamedBlock(0, 1);
        if (!ok)
        {
            FilesDelete(kMemFile, writer);
            return false;
        }
        m_Writer = writer;
        return true;
    }
    FileAccessor* out = FilesNew<FileAccessor>(kMemFile);
    if (!out->OpenPath(path, kFileModeWrite, 0))
    {
        FilesDelete(kMemFile, out);
        ReportLogMessage(FormatLogString("Unable to open archive file for writing: '%s'", path).c_str(), 0, "", 0,
                         kLogModeError, 0);
        return false;
    }
    m_CopyOutput = out;
    m_Total = m_Reader->Header().size;
    return true;
}

bool ArchiveStorageConverter::End(uint32_t* crc)
{
    m_InputFinished = true;
    m_Wake.Signal();
    if (m_WorkerStarted)
        m_Worker.WaitForExit(true);
    m_WorkerStarted = false;
    m_Stream->SetWaitForReader(false);
    m_FlowControl = false;
    if (m_Failed)
        return false;
    if (Step() != 0)
    {
        m_Failed = true;
        return false;
    }
    if (m_CopyOutput)
    {
        const bool closed = m_CopyOutput->Close();
        FilesDelete(kMemFile, m_CopyOutput);
        m_CopyOutput = nullptr;
        if (!closed)
        {
            ReportLogMessage("Failed to close archive file after conversion", 0, "", 0, kLogModeError, 0);
            return false;
        }
        if (crc)
            *crc = 0;
        return true;
    }
    if (m_Writer == nullptr)
        return true;
    if (!m_Reader->IsDirectoryKnown())
        return false;
    const ArchiveNodeList& nodes = m_Reader->Nodes();
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!m_Writer->AddNode(nodes[i].path.c_str(), nodes[i].flags, nodes[i].offset, nodes[i].size))
            return false;
    uint32_t ignored = 0;
    return m_Writer->Finish(crc ? crc : &ignored);
}

const ArchiveNodeList* ArchiveStorageConverter::GetNodes() const
{
    return m_Reader && m_Reader->IsDirectoryKnown() ? &m_Reader->Nodes() : nullptr;
}

uint64_t ArchiveStorageConverter::GetArchiveSize() const { return m_HeaderParsed ? m_Reader->Header().size : 0; }

uint64_t ArchiveStorageConverter::GetRequiredSize() const
{
    if (!m_HeaderParsed)
        return 0;
    return m_Reader->DataSize() + GetHeaderSize(m_Reader->Header()) + GetBlockInfoSize(m_Reader->BlockInfo()) +
           GetDirectorySize(m_Reader->Nodes());
}

float ArchiveStorageConverter::GetProgress(float defaultValue) const
{
    if (!m_HeaderParsed)
        return defaultValue;
    const uint64_t total = m_Total;
    return total == 0 ? defaultValue : float(double(m_Processed) / double(total));
}
