// Block source over one file: two block slots, the next block read ahead.
#pragma once

#include <string>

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

private:
    struct Slot
    {
        uint8_t* buffer = nullptr;
        int64_t block = -1;
        size_t valid = 0;
        bool locked = false;
    };
    bool Request(size_t block, Slot& slot);
    size_t ReadAt(void* dest, size_t position, size_t size);

    size_t m_BlockSize;
    size_t m_FileSize = 0;
    std::string m_Path;
    SerializedFileAccess* m_Access;  // the one that opened m_File closes it
    SerializedFileAccess::Handle* m_File = nullptr;
    Slot m_Slots[2];
};
