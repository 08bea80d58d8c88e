// Open-file handles, path-level file functions and the File class.
#pragma once

#include "Runtime/Files/FileSystemHandler.h"

#include <set>
#include <string>

class FileAccessor
{
public:
    FileAccessor() = default;
    virtual ~FileAccessor();
    FileAccessor(const FileAccessor&) = delete;
    FileAccessor& operator=(const FileAccessor&) = delete;

    bool Open(const FileEntry& entry, int mode, int options);
    bool OpenPath(const char* path, int mode, int options);
    bool Close();
    bool Read(uint64_t size, void* buffer, uint64_t* read);
    bool ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* read);
    bool Write(uint64_t size, const void* data, uint64_t* written);
    bool WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t* written);
    bool Seek(int64_t offset, int origin);
    uint64_t Position();
    bool SetLength(uint64_t length);
    uint64_t Size();

    FileEntry& Entry() { return m_Entry; }
    bool IsOpen() const { return m_IsOpen; }
    // Takes over an open entry (used by FileEntry::Lock).
    void AdoptEntry(FileEntry& entry);

private:
    FileEntry m_Entry;
    bool m_IsOpen = false;
};

// Copies size bytes from the current position of in to out through a buffer of at most 64 KiB,
// then closes out. False on any failed or empty read or write.
bool CopyAccessorContents(FileAccessor& in, FileAccessor& out, uint64_t size);

bool IsDirectoryCreated(const char* path);
bool IsExistingFile(const char* path);
bool IsAbsoluteFilePath(const char* path);
std::string GetAbsoluteFilePath(const char* path);
bool PathExists(const char* path);
uint64_t GetFileLength(const char* path);
bool CreateDirectory(const char* path);
bool DeleteFileOrDirectory(const char* path);
bool SetFileFlags(const char* path, uint32_t mask, uint32_t value);
bool IsFileLocked(const char* path);
bool EnumerateDirectory(const char* path, uint32_t flags, std::set<std::string>& out);
bool ReadTextFile(std::string& out, const char* path);
bool ReadFromFile(const char* path, void* buffer, uint64_t offset, uint64_t size);
bool WriteBytesToFile(const void* data, uint64_t size, const char* path);

// A file that owns its entry and accessor and tracks a position.
class File
{
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    enum { kRetryOpen = 2 };
    bool Open(const char* path, int mode, int flags);
    uint64_t Read(void* buffer, uint64_t size);
    uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t size);
    bool Write(const void* data, uint64_t size);
    uint64_t GetFileLength();
    bool Lock(int mode);
    bool IsOpen() const { return m_Entry != nullptr && m_Accessor != nullptr; }
    bool Close();
    uint64_t Position() const { return m_Position; }

private:
    void ReleaseHeld();

    FileEntry* m_Entry = nullptr;
    FileAccessor* m_Accessor = nullptr;
    uint64_t m_Position = 0;
    std::string m_Text;
    uint64_t m_Extra = 0;
};
