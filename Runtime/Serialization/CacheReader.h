// Block cursors that every serialization pass reads and writes through.
//
// A block source hands out fixed-size blocks; the cursor keeps one locked and copies values with
// a pointer compare on the fast path. Any access outside [minimum, maximum) of the cursor or past
// the source's length reports the corruption once and delivers zeros from then on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <iterator>  // dynamic_array::assign needs std::distance

#include "Runtime/Core/Containers/dynamic_array.h"

class ResourceImage;

class CacheReaderBase
{
public:
    virtual ~CacheReaderBase() {}
    virtual void ReadDirect(void* dest, size_t position, size_t size) = 0;
    virtual void LockBlock(size_t block, uint8_t*& begin, uint8_t*& end) = 0;
    virtual void UnlockBlock(size_t block) = 0;
    virtual size_t GetBlockSize() const = 0;
    virtual std::string GetPathName() const = 0;
    virtual size_t GetLength() const = 0;
    virtual void* GetAddressOfMemory();
};

class CacheWriterBase
{
public:
    virtual ~CacheWriterBase() {}
    virtual bool FinishWriting(size_t totalSize) = 0;
    virtual bool CompletedWriting() { return false; }
    virtual void LockBlock(size_t block, uint8_t*& begin, uint8_t*& end) = 0;
    virtual void UnlockBlock(size_t block) = 0;
    virtual size_t GetBlockSize() const = 0;
    virtual std::string GetPathName() const = 0;
    virtual size_t GetLength() const = 0;
    virtual void* GetAddressOfMemory();
};

class CacheReader
{
public:
    CacheReader() {}
    ~CacheReader() {}

    void Begin(CacheReaderBase* source, size_t position, size_t size);
    // Bounds check at the current position, unlock; returns the position.
    size_t Finish();
    void MoveToPosition(size_t position);
    void CheckBounds(size_t position, size_t size);
    void ReadSlowPath(void* dest, size_t size);
    // A zero size may come with a null pointer (an empty container's data()), which the byte
    // copies must never see.
    void Read(void* dest, size_t size)
    {
        if (size == 0)
            return;
        if (size <= size_t(m_End - m_Current))
        {
            memcpy(dest, m_Current, size);
            m_Current += size;
            return;
        }
        ReadLarge(dest, size);
    }
    template<class T> void ReadValue(T& value) { Read(&value, sizeof(T)); }
    // Eight bytes at an absolute stream position (the type-matching reader visits fields out of
    // order): copied straight from the locked block when they lie inside it, else through the
    // bounds-checked slow path. Either way the cursor ends past them.
    void Read8BytesAt(void* dest, size_t position)
    {
        size_t blockStart = m_Block >= 0 ? size_t(m_Block) * m_BlockSize : 0;
        if (!m_Error && m_Block >= 0 && position >= m_Minimum && position >= blockStart &&
            position - blockStart <= size_t(m_End - m_Begin) && size_t(m_End - m_Begin) - (position - blockStart) >= 8)
        {
            memcpy(dest, m_Begin + (position - blockStart), 8);
            m_Current = m_Begin + (position - blockStart) + 8;
            return;
        }
        MoveToPosition(position);
        ReadSlowPath(dest, 8); // zeros once the position has failed its bounds check
    }
    void Skip(size_t count);
    void Align4();

    size_t GetPosition() const { return size_t(m_Current - m_Begin) + size_t(m_Block) * m_BlockSize; }
    size_t GetMinimumPosition() const { return m_Minimum; }
    size_t GetMaximumPosition() const { return m_Maximum; }
    // Bytes the cursor may still read, 0 after an error.
    size_t GetRemaining() const
    {
        size_t pos = GetPosition();
        return m_Error || pos >= m_Maximum ? 0 : m_Maximum - pos;
    }
    bool HasError() const { return m_Error; }
    // Reports the corruption (once per cursor) for data that cannot be right, e.g. a count
    // larger than the bytes that remain, and delivers zeros from then on.
    void ReportCorruption();
    CacheReaderBase* GetSource() const { return m_Source; }

    void SetResourceImages(ResourceImage** images)
    {
        for (int i = 0; i < 3; ++i)
            m_ResourceImages[i] = images != nullptr ? images[i] : nullptr;
    }
    ResourceImage* GetResourceImage(int i) const { return m_ResourceImages[i]; }

private:
    void ReadLarge(void* dest, size_t size);
    void ZeroFill(void* dest, size_t size)
    {
        if (size != 0)
            memset(dest, 0, size);
    }

    uint8_t* m_Current = nullptr;
    uint8_t* m_Begin = nullptr;
    uint8_t* m_End = nullptr;
    CacheReaderBase* m_Source = nullptr;
    int64_t m_Block = -1;
    size_t m_BlockSize = 0;
    size_t m_Minimum = 0;
    size_t m_Maximum = 0;
    bool m_Error = false;
    ResourceImage* m_ResourceImages[3] = {nullptr, nullptr, nullptr};
};

// Elements that take no stream bytes (classes without serialized fields) cannot be bounded by the
// bytes that remain, so their count has a fixed ceiling instead.
constexpr int64_t kMaxBytelessElementCount = int64_t(1) << 20;

// Whether a count read from the data can be right: not negative, and its elements (each at least
// minimumElementSize bytes, 0 for elements without bytes) fit in what remains.
inline bool IsPlausibleElementCount(int64_t count, int64_t minimumElementSize, uint64_t remaining)
{
    if (count < 0)
        return false;
    if (minimumElementSize <= 0)
        return count <= kMaxBytelessElementCount;
    return uint64_t(count) <= remaining / uint64_t(minimumElementSize);
}

class CacheWriter
{
public:
    void Begin(CacheWriterBase* sink);
    size_t GetPosition() const { return size_t(m_Current - m_Begin) + size_t(m_Block) * m_BlockSize; }
    void MoveToPosition(size_t position);
    void WriteSlowPath(const void* source, size_t size);
    void Write(const void* source, size_t size)
    {
        if (size == 0)
            return;
        if (m_Current + size < m_End)
        {
            memcpy(m_Current, source, size);
            m_Current += size;
            return;
        }
        WriteLarge(source, size);
    }
    template<class T> void WriteValue(const T& value) { Write(&value, sizeof(T)); }
    void Align4();
    bool Finish();

private:
    void WriteLarge(const void* source, size_t size);

    uint8_t* m_Current = nullptr;
    uint8_t* m_Begin = nullptr;
    uint8_t* m_End = nullptr;
    int64_t m_Block = -1;
    size_t m_BlockSize = 0;
    CacheWriterBase* m_Sink = nullptr;
};

// Reads blocks that are already in memory (not owned).
class MemoryCacherReadBlocks : public CacheReaderBase
{
public:
    MemoryCacherReadBlocks(uint8_t** blocks, size_t length, size_t blockSize)
        : m_Blocks(blocks), m_Length(length), m_BlockSize(blockSize) {}
    void ReadDirect(void* dest, size_t position, size_t size) override;
    void LockBlock(size_t block, uint8_t*& begin, uint8_t*& end) override;
    void UnlockBlock(size_t) override {}
    size_t GetBlockSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return "none"; }
    size_t GetLength() const override { return m_Length; }
    void* GetAddressOfMemory() override { return m_Blocks[0]; }

private:
    uint8_t** m_Blocks;
    size_t m_Length;
    size_t m_BlockSize;
};

// Reads one contiguous buffer (not owned) as blocks of the given size.
class MemoryCacherRead : public CacheReaderBase
{
public:
    MemoryCacherRead(const void* data, size_t length, size_t blockSize = 4096)
        : m_Data(static_cast<const uint8_t*>(data)), m_Length(length), m_BlockSize(blockSize) {}
    void ReadDirect(void* dest, size_t position, size_t size) override;
    void LockBlock(size_t block, uint8_t*& begin, uint8_t*& end) override;
    void UnlockBlock(size_t) override {}
    size_t GetBlockSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return m_Path; }
    size_t GetLength() const override { return m_Length; }
    void* GetAddressOfMemory() override { return const_cast<uint8_t*>(m_Data); }
    void SetPathName(const std::string& path) { m_Path = path; }

private:
    const uint8_t* m_Data;
    size_t m_Length;
    size_t m_BlockSize;
    std::string m_Path = "memory";
};

// Writes into a growing list of 256-byte blocks; blocks never move.
class BlockMemoryCacheWriter : public CacheWriterBase
{
public:
    enum { kBlockSize = 256 };
    explicit BlockMemoryCacheWriter(MemLabelId label);
    ~BlockMemoryCacheWriter() override;
    bool FinishWriting(size_t totalSize) override;
    void LockBlock(size_t block, uint8_t*& begin, uint8_t*& end) override;
    void UnlockBlock(size_t) override { --m_LockCount; }
    size_t GetBlockSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "MemoryStream"; }
    size_t GetLength() const override { return m_Length; }

    uint8_t** GetBlocks() { return m_Blocks.data(); }
    size_t GetBlockCount() const { return m_Blocks.size(); }

private:
    void ResizeBlocks(size_t count);

    size_t m_Length = 0;
    int m_LockCount = 0;
    MemLabelId m_Label;
    dynamic_array<uint8_t*> m_Blocks;
};

// Writes into one contiguous growable byte array (the caller's); used by the test writer.
class MemoryCacheWriter : public CacheWriterBase
{
public:
    enum { kBlockSize = 256 };
    explicit MemoryCacheWriter(dynamic_array<uint8_t>& data) : m_Data(data) {}
    bool FinishWriting(size_t totalSize) override;
    void LockBlock(size_t block, uint8_t*& begin, uint8_t*& end) override;
    void UnlockBlock(size_t) override {}
    size_t GetBlockSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "MemoryStream"; }
    size_t GetLength() const override { return m_Data.size(); }

private:
    dynamic_array<uint8_t>& m_Data;
};

// Copies [position, position + size) through the source's blocks.
void ReadThroughBlocks(CacheReaderBase& source, void* dest, size_t position, size_t size);
