// File entries and the file-system handler interface. Every file operation of the engine goes
// through a FileEntry to the handler (and adapter) the routing chose for its path.
#pragma once

#include <iterator> // dynamic_array.h uses std::distance without including it
#include "Runtime/Core/Containers/dynamic_array.h"

#include <cstdint>
#include <string>
#include "Runtime/Core/Utilities/DateTime.h"

// Error codes kept in FileEntry::lastError.
enum FileError
{
    kFileErrorNone = 0,
    kFileErrorNotFound = 1,
    kFileErrorAccessDenied = 9,
    kFileErrorDifferentFileSystem = 10,
    kFileErrorFailed = 14,
    kFileErrorNotSupported = 15,
};

enum FileOpenMode
{
    kFileModeRead = 0,
    kFileModeWrite = 1,     // create or truncate
    kFileModeReadWrite = 2, // create when missing
    kFileModeAppend = 3,
};

enum FileSeekOrigin
{
    kFileSeekBegin = 1,
    kFileSeekCurrent = 2,
    kFileSeekEnd = 3,
};

// flock operations.
enum FileLockMode
{
    kFileLockShared = 1,
    kFileLockExclusive = 2,
    kFileLockRelease = 8,
};

// Bits 0 and 3 of the file flags: keep the file out of device backups.
enum { kFileFlagExcludeFromBackup = 1, kFileFlagExcludeFromBackupAlt = 8 };

// Enumeration filters.
enum FileEnumerateFlags
{
    kEnumSkipHiddenFiles = 0x02,
    kEnumSkipHiddenDirectories = 0x04,
    kEnumSkipVisibleFiles = 0x08,
    kEnumSkipVisibleDirectories = 0x10,
    kEnumSkipDotCvsAndBackups = 0x20,
    kEnumSkipTmpFiles = 0x40,
};

// Longest path an entry holds; an entry cuts a longer path to its first kFileEntryMaxPath
// characters. Enumeration records and the current directory refuse longer paths instead.
constexpr size_t kFileEntryMaxPath = 1039;

struct FileEntryInfo
{
    char path[kFileEntryMaxPath + 1];
    DateTime lastModified;
    uint8_t isDirectory;
    uint8_t isSymbolicLink;
    uint8_t isHidden;
};

// Whether the enumeration flags drop an item with this name.
bool FileEnumerationExcludes(uint32_t flags, const char* name, bool isDirectory, bool isHidden);
// Fills a record's path; false (and an error report) when the path is too long.
bool SetFileEntryInfoPath(FileEntryInfo& info, const char* path, size_t length);
// Appends the record of a handler node (no date, not hidden, no link) unless its path is too long
// or the flags drop it by its last path component.
void AppendNodeEntryInfo(dynamic_array<FileEntryInfo>& list, const std::string& path, bool isDirectory, uint32_t flags);

class FileEntry;
class FileAccessor;

// The open-file operations of an entry; implemented by handlers and by file adapters.
class FileAccessorHandler
{
public:
    virtual ~FileAccessorHandler() = default;
    virtual bool Open(FileEntry& entry, int mode, int options) = 0;
    virtual bool ReadAt(FileEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* read) = 0;
    virtual bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* read) = 0;
    virtual bool WriteAt(FileEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t* written) = 0;
    virtual bool Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* written) = 0;
    virtual bool Close(FileEntry& entry) = 0;
    virtual bool Seek(FileEntry& entry, int64_t offset, int origin) = 0;
    virtual uint64_t Position(FileEntry& entry) = 0;
    virtual bool SetLength(FileEntry& entry, uint64_t length) = 0;
    virtual uint64_t Size(FileEntry& entry) = 0;

    // Entries that name this object as their adapter count as references. Handlers ignore
    // them; a file adapter lives as long as an entry uses it.
    virtual void RetainAdapter() {}
    virtual void ReleaseAdapter() {}
};

class FileSystemHandler : public FileAccessorHandler
{
public:
    virtual bool IsHandlerForPath(const char* path) = 0;
    virtual std::string ToAbsolute(const char* path) = 0;
    virtual bool IsAbsolute(const char* path) = 0;
    virtual void AttachEntry(FileEntry& entry) = 0;
    virtual void ReleaseEntry(FileEntry&) {}
    virtual const char* Name() = 0;
    virtual bool ParentPath(const char* path, std::string& out) = 0;
    virtual const char* LastPathComponent(const char* path) = 0;
    virtual bool IsDirectory(FileEntry& entry) = 0;
    virtual bool ReservedA(FileEntry&) { return false; }
    virtual bool IsSymbolicLink(FileEntry& entry) = 0;
    virtual DateTime LastModified(FileEntry& entry) = 0;
    virtual bool IsLocked(FileEntry& entry) = 0;
    virtual bool ReservedB(FileEntry&, int) { return false; }
    virtual bool SetFileFlags(FileEntry& entry, uint32_t mask, uint32_t value) = 0;
    virtual bool CreateFile(FileEntry& entry) = 0;
    virtual bool CreateDirectory(FileEntry& entry) = 0;
    virtual bool Delete(FileEntry& entry, bool recursive) = 0;
    virtual bool DeleteRecursive(FileEntry& entry) = 0;
    virtual bool ResolveSymbolicLink(FileEntry& entry, FileEntry& out) = 0;
    virtual bool Lock(FileEntry& entry, int mode) = 0;
    virtual bool Copy(FileEntry& source, FileEntry& destination) = 0;
    virtual bool Move(FileEntry& source, FileEntry& destination) = 0;
    struct Reserved16 { uint64_t a = 0, b = 0; };
    virtual Reserved16 ReservedC(FileEntry&) { return Reserved16(); }
    virtual bool ReservedD(FileEntry&, int) { return false; }
    virtual bool Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& list, bool recursive,
                           uint64_t* reserved, uint32_t flags) = 0;
    virtual bool ReservedE(FileEntry&) { return false; }
    virtual bool Exists(FileEntry& entry) = 0;
};

// A path with the handler that serves it. Copies are never open.
class FileEntry
{
public:
    FileEntry();
    explicit FileEntry(const char* path);
    explicit FileEntry(const std::string& path) : FileEntry(path.c_str()) {}
    FileEntry(const FileEntry& other);
    FileEntry& operator=(const FileEntry& other);
    ~FileEntry();

    // Routes the path to its handler. A path longer than kFileEntryMaxPath is cut to its first
    // kFileEntryMaxPath characters and routed as it was given.
    void Set(const char* path);

    const char* Path() const { return m_Path; }
    const char* FileName() const;

    bool Exists();
    bool IsDirectory();
    bool IsDirectoryCreated();
    bool CreateFile();
    bool CreateDirectory();
    bool Delete(bool recursive);
    bool SetFileFlags(uint32_t mask, uint32_t value);
    bool IsLocked();
    uint64_t Size();
    bool Lock(int mode, FileAccessor* out);

    FileSystemHandler* handler = nullptr;
    FileAccessorHandler* adapter = nullptr;
    void* file = nullptr;
    int32_t lastError = kFileErrorNone;

    // Replaces the path without routing (handlers build entries this way), cut as Set cuts it.
    void SetPathOnly(const char* path);
    // Binds the entry to an adapter (keeps the adapter's entry count right).
    void SetAdapter(FileAccessorHandler* newAdapter);
    // Empties the entry: no path, handler, adapter or file.
    void Reset();

private:
    void CopyFrom(const FileEntry& other);

    char m_Path[kFileEntryMaxPath + 1];
};
