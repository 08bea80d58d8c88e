// Whole-file images: the companion resource files of a serialized file ("resG", "res") read
// into one buffer (label Resource, alignment 16) that lives as long as the serialized file.
#pragma once

#include <cstdint>
#include <string>

// The few file operations whole-file reads need. The file layer installs its handler chain
// here; the default reads local files with POSIX calls.
class WholeFileOperations
{
public:
    virtual ~WholeFileOperations() = default;
    // False when the file cannot be opened or its length told.
    virtual bool GetLength(const std::string& path, uint64_t& length) = 0;
    // Reads up to size bytes at the position; bytesRead is what was actually read.
    virtual bool Read(const std::string& path, uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) = 0;
};
WholeFileOperations& GetPosixWholeFileOperations();
// Null restores the POSIX default.
void SetWholeFileOperations(WholeFileOperations* operations);
WholeFileOperations& GetWholeFileOperations();

class ResourceImage
{
public:
    // Reads the whole file. A file that cannot be read whole (missing, unreadable, shorter than
    // its length, longer than 4 GiB) is reported and leaves the image empty: IsValid is false and
    // no partly filled buffer is handed on.
    explicit ResourceImage(const std::string& path);
    ~ResourceImage();
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;

    bool IsValid() const { return m_Valid; }
    const uint8_t* GetData() const { return m_Data; }
    uint32_t GetSize() const { return m_Size; }

private:
    uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;
    bool m_Valid = false; // true also for an empty file read whole
};
