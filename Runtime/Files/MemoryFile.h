// Bytes in memory read and written like files: reference-counted data of three kinds and the
// MemoryFile view over it.
#pragma once

#include "Runtime/Files/FileSystemHandler.h"
#include "Runtime/Files/Internal/FilesInternal.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Semaphore.h"

// An open file of a handler other than the local disk.
class IFile
{
public:
    virtual ~IFile() = default;
    virtual bool IsValid() = 0;
    virtual bool Close() = 0;
    virtual bool ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* read) = 0;
    virtual bool Read(uint64_t size, void* buffer, uint64_t* read) = 0;
    virtual bool WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t* written) = 0;
    virtual bool Write(uint64_t size, const void* data, uint64_t* written) = 0;
    virtual bool Seek(int64_t offset, int origin) = 0;
    virtual uint64_t Position() = 0;
    virtual bool SetLength(uint64_t length) = 0;
    virtual uint64_t Size() = 0;
    virtual bool Reserved() { return true; }
};

// Memory files never grow beyond this; a write or length past it is refused.
constexpr uint64_t kMaxMemoryFileSize = uint64_t(1) << 34;

class MemoryFileData : public ThreadSharedObject
{
public:
    explicit MemoryFileData(MemLabelId label) : m_Label(label) {}
    virtual bool LockData(void** out) = 0;
    virtual void UnlockData(void* pointer) = 0;
    virtual uint64_t Read(uint64_t offset, uint64_t size, void* buffer) = 0;
    virtual uint64_t Write(uint64_t offset, uint64_t size, const void* data) = 0;
    virtual void SetLength(uint64_t length) = 0;
    virtual uint64_t Size() = 0;
    MemLabelId Label() const { return m_Label; }

protected:
    MemLabelId m_Label;
};

// One contiguous block; may borrow the caller's bytes (a borrowed block never grows).
class SingleBlockMemoryFileData : public MemoryFileData
{
public:
    SingleBlockMemoryFileData(MemLabelId label, void* bytes, uint64_t size, bool takeOwnership);
    ~SingleBlockMemoryFileData() override;
    bool LockData(void** out) override;
    void UnlockData(void* pointer) override;
    uint64_t Read(uint64_t offset, uint64_t size, void* buffer) override;
    uint64_t Write(uint64_t offset, uint64_t size, const void* data) override;
    void SetLength(uint64_t length) override;
    uint64_t Size() override;

private:
    bool Grow(uint64_t capacity);
    uint8_t* m_Data = nullptr;
    uint64_t m_Length = 0;
    uint64_t m_Capacity = 0;
    bool m_Owned = true;
    Mutex m_Mutex;
};

// Fixed-size blocks; a missing block reads as zeros.
class MultiBlocksMemoryFileData : public MemoryFileData
{
public:
    MultiBlocksMemoryFileData(MemLabelId label, uint64_t blockSize);
    ~MultiBlocksMemoryFileData() override;
    bool LockData(void** out) override;
    void UnlockData(void* pointer) override;
    uint64_t Read(uint64_t offset, uint64_t size, void* buffer) override;
    uint64_t Write(uint64_t offset, uint64_t size, const void* data) override;
    void SetLength(uint64_t length) override;
    uint64_t Size() override;
    size_t AllocatedBlockCount();

private:
    uint64_t m_BlockSize;
    dynamic_array<uint8_t*> m_Blocks;
    uint64_t m_Size = 0;
    Mutex m_Mutex;
};

// One writer appends, one reader reads in order and discards what it consumed. With waiting
// on, the writer waits while more than 7 blocks are buffered ahead of the reader.
class RingBufferMemoryFileData : public MemoryFileData
{
public:
    RingBufferMemoryFileData(MemLabelId label, uint64_t blockSize);
    ~RingBufferMemoryFileData() override;
    bool LockData(void**) override { return false; }
    void UnlockData(void*) override {}
    uint64_t Read(uint64_t offset, uint64_t size, void* buffer) override;
    uint64_t Write(uint64_t offset, uint64_t size, const void* data) override;
    void SetLength(uint64_t) override {}
    uint64_t Size() override;
    void SetWaitForReader(bool wait);
    void DiscardUpTo(uint64_t position);

private:
    uint8_t* WritePlace(uint64_t position, uint64_t* count);

    uint64_t m_Discarded = 0;
    dynamic_array<uint8_t*> m_Blocks;
    dynamic_array<uint8_t*> m_Spare;
    uint64_t m_Buffered = 0;
    uint64_t m_BlockSize;
    Mutex m_Mutex;
    std::atomic<bool> m_Finished{false};
    std::atomic<bool> m_NoWait{true};
    Semaphore m_Semaphore;
};

class MemoryFile : public IFile
{
public:
    MemoryFile(MemLabelId label, MemoryFileData* data, int mode);
    ~MemoryFile() override;
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool IsValid() override { return m_Data != nullptr; }
    bool Close() override;
    bool ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* read) override;
    bool Read(uint64_t size, void* buffer, uint64_t* read) override { return ReadAt(m_Position, size, buffer, read); }
    bool WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t* written) override;
    bool Write(uint64_t size, const void* data, uint64_t* written) override { return WriteAt(m_Position, size, data, written); }
    bool Seek(int64_t offset, int origin) override;
    uint64_t Position() override { return m_Position; }
    bool SetLength(uint64_t length) override;
    uint64_t Size() override { return m_Data ? m_Data->Size() : 0; }
    MemoryFileData* Data() { return m_Data; }

private:
    MemoryFileData* m_Data;
    int m_Mode;
    MemLabelId m_Label;
    uint64_t m_Position = 0;
};

// Performs an entry's open-file operations on an IFile it holds, for one open: Close closes and
// deletes an owned file and takes the adapter off the entry. Lives as long as an entry names it
// as adapter.
class IFileAdapter : public FileAccessorHandler
{
public:
    IFileAdapter(IFile* file, MemLabelId label, bool ownsFile) : m_File(file), m_Label(label), m_Owns(ownsFile) {}
    ~IFileAdapter() override;
    bool Open(FileEntry& entry, int mode, int options) override;
    bool ReadAt(FileEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* read) override;
    bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* read) override;
    bool WriteAt(FileEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t* written) override;
    bool Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* written) override;
    bool Close(FileEntry& entry) override;
    bool Seek(FileEntry& entry, int64_t offset, int origin) override;
    uint64_t Position(FileEntry& entry) override;
    bool SetLength(FileEntry& entry, uint64_t length) override;
    uint64_t Size(FileEntry& entry) override;
    void RetainAdapter() override { m_Refs.fetch_add(1); }
    void ReleaseAdapter() override;

private:
    IFile* m_File;
    MemLabelId m_Label;
    bool m_Owns;
    std::atomic<int> m_Refs{0};
};

// An entry without path or handler whose adapter serves the given file.
FileEntry CreateFileEntryForFile(IFile* file, MemLabelId label, bool ownsFile);
// An entry over the bytes: a single-block data object and a memory file in the mode.
FileEntry CreateMemoryFileEntry(MemLabelId label, int mode, void* bytes, uint64_t size, bool takeOwnership);
