// Block source over one file: two block slots, the next block read ahead in the background.
// Blocks are read by the asynchronous read manager's thread when one is running (the engine
// starts it before any file is loaded), through the same file layer that opened the file, so
// that "archive:/" and "mem:" paths read the same way; without a manager (tools, tests) the
// reads are synchronous.
#pragma once

#include <string>

#include "Runtime/Core/IO/AsyncReadManager.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SerializedFileAccess.h"

class FileCacherRead : public CacheReaderBase
{
public:
    FileCacherRead(const std::string& path, size_t blockSize, int cacheParameter = 0);
    ~FileCacherRead() override;
    bool IsOpen() const { return m_File != nullptr; }

    void ReadDirect(void* dest, size_t position, size_t size) override;
    void LockBlock(size_t block, uint8_t*& begin, uint8_t*& end) override;
    void UnlockBlock(size_t block) override;
    size_t GetBlockSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return m_Path; }
    size_t GetLength() const override { return m_FileSize; }

    // Reads handed to the read manager so far (tests and benchmarks).
    size_t GetQueuedReadCount() const { return m_QueuedReads; }

private:
    // Owner thread only; the job's own status belongs to the read manager.
    struct Slot
    {
        uint8_t* buffer = nullptr;
        int64_t block = -1;
        size_t valid = 0;
        bool locked = false;
        bool inFlight = false;  // queued and not yet waited for
        AsyncReadJob job;
    };
    bool Request(size_t block, Slot& slot);
    Slot& Find(size_t block);
    void Read(AsyncReadJob& job, bool& inFlight, void* dest, size_t position, size_t size);
    void Wait(AsyncReadJob& job, bool& inFlight);
    size_t ReadAt(void* dest, size_t position, size_t size);
    static int64_t ReadOnReadThread(void* self, void* buffer, uint64_t size, uint64_t offset);

    size_t m_BlockSize;
    size_t m_FileSize = 0;
    std::string m_Path;
    SerializedFileAccess* m_Access;  // the one that opened m_File closes it
    SerializedFileAccess::Handle* m_File = nullptr;
    Slot m_Slots[2];
    AsyncReadJob m_DirectJob;
    bool m_DirectInFlight = false;
    size_t m_QueuedReads = 0;
};
