// Turns an archive container that arrives as a byte stream (a download) into an archive file
// while the bytes arrive: copied unchanged when its blocks suit the target compression, else
// recompressed through the archive writer. Works on a thread of its own or inside Feed.
#pragma once

#include "Runtime/Files/Archive/ArchiveFormat.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"

#include <atomic>
#include <cstdint>

class ArchiveStorageConverter;
class ArchiveStorageReader;
class ArchiveStorageWriter;
class FileAccessor;
class MemoryFile;
class RingBufferMemoryFileData;

class IArchiveStorageConverterListener
{
public:
    // The listener normally chooses the output here (BeginOutput); false fails the conversion.
    virtual bool HeaderReady(ArchiveStorageConverter& converter, ArchiveStorageReader& reader) = 0;
    // The nodes are available through GetNodes; false fails the conversion.
    virtual bool DirectoryReady(ArchiveStorageConverter& converter, ArchiveStorageReader& reader) = 0;

protected:
    ~IArchiveStorageConverterListener() = default;
};

// Bytes the converter buffers before it can open the archive; a stream whose metadata needs
// more fails instead of being held in memory.
constexpr uint64_t kConverterMaxMetadata = uint64_t(kArchiveMaxBlockInfoSize) + 65536;

class ArchiveStorageConverter
{
public:
    ArchiveStorageConverter(IArchiveStorageConverterListener* listener, bool threaded);
    ~ArchiveStorageConverter();
    ArchiveStorageConverter(const ArchiveStorageConverter&) = delete;
    ArchiveStorageConverter& operator=(const ArchiveStorageConverter&) = delete;

    void SetThreadPriority(int priority);
    // 0 or 1 fine (1: more bytes needed), -1 failed.
    int32_t Feed(const void* bytes, uint64_t size);
    bool BeginOutput(const char* path, int compressionType, uint32_t chunkSize);
    bool End(uint32_t* crc);
    const ArchiveNodeList* GetNodes() const;
    uint64_t GetArchiveSize() const;
    uint64_t GetRequiredSize() const;
    float GetProgress(float defaultValue) const;

private:
    static void* WorkerEntry(void* self);
    void WorkerLoop();
    int Step();
    int ParseHeader();
    bool NotifyDirectory();
    int CopyStep();
    int RecompressStep();
    bool NeedsRecompression(int target) const;
    void Discard(uint64_t position);

    IArchiveStorageConverterListener* m_Listener;
    RingBufferMemoryFileData* m_Stream;
    MemoryFile* m_StreamFile;
    ArchiveStorageReader* m_Reader = nullptr;
    uint64_t m_Received = 0;
    uint64_t m_Consumed = 0;
    uint64_t m_MetadataEnd = 0;
    uint64_t m_FailedOpenAt = 0; // stream size at the last open that needed more bytes
    std::atomic<uint64_t> m_Processed{0};
    std::atomic<uint64_t> m_Total{0};
    std::atomic<bool> m_HeaderParsed{false};
    bool m_DirectoryNotified = false;
    FileAccessor* m_CopyOutput = nullptr;
    ArchiveStorageWriter* m_Writer = nullptr;
    dynamic_array<uint8_t> m_TransferBuffer = dynamic_array<uint8_t>(kMemFile);
    uint32_t m_ChunkSize = 0;
    Thread m_Worker;
    std::atomic<bool> m_InputFinished{false};
    Semaphore m_Wake;
    bool m_Threaded;
    std::atomic<bool> m_Failed{false};
    bool m_FlowControl = false;
    bool m_WorkerStarted = false; // joined by End or the destructor, even after it returned
};
