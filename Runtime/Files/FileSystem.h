// The global file system: the root handler, mounted handlers, and the routing of paths.
#pragma once

#include "Runtime/Files/FileSystemHandler.h"
#include "Runtime/Core/Threads/Mutex.h"

class MemoryFileSystem;
class ArchiveFileSystem;

// Combines handlers; every operation walks from the last added handler to the first.
class HandlerChain : public FileSystemHandler
{
public:
    HandlerChain();
    void Add(FileSystemHandler* handler);

    bool Open(FileEntry& entry, int mode, int options) override;
    bool ReadAt(FileEntry&, uint64_t, uint64_t, void*, uint64_t*) override { return false; }
    bool Read(FileEntry&, uint64_t, void*, uint64_t*) override { return false; }
    bool WriteAt(FileEntry&, uint64_t, uint64_t, const void*, uint64_t*) override { return false; }
    bool Write(FileEntry&, uint64_t, const void*, uint64_t*) override { return false; }
    bool Close(FileEntry&) override { return true; }
    bool Seek(FileEntry&, int64_t, int) override { return false; }
    uint64_t Position(FileEntry&) override { return 0; }
    bool SetLength(FileEntry&, uint64_t) override { return false; }
    uint64_t Size(FileEntry& entry) override;
    bool IsHandlerForPath(const char* path) override;
    std::string ToAbsolute(const char* path) override;
    bool IsAbsolute(const char* path) override;
    void AttachEntry(FileEntry& entry) override;
    const char* Name() override { return "Chain"; }
    bool ParentPath(const char* path, std::string& out) override;
    const char* LastPathComponent(const char* path) override;
    bool IsDirectory(FileEntry& entry) override;
    bool ReservedA(FileEntry& entry) override;
    bool IsSymbolicLink(FileEntry& entry) override;
    DateTime LastModified(FileEntry& entry) override;
    bool IsLocked(FileEntry& entry) override;
    bool ReservedB(FileEntry& entry, int value) override;
    bool SetFileFlags(FileEntry& entry, uint32_t mask, uint32_t value) override;
    bool CreateFile(FileEntry& entry) override;
    bool CreateDirectory(FileEntry& entry) override;
    bool Delete(FileEntry& entry, bool recursive) override;
    bool DeleteRecursive(FileEntry& entry) override { return Delete(entry, true); }
    bool ResolveSymbolicLink(FileEntry& entry, FileEntry& out) override;
    bool Lock(FileEntry& entry, int mode) override;
    bool Copy(FileEntry& source, FileEntry& destination) override;
    bool Move(FileEntry& source, FileEntry& destination) override;
    Reserved16 ReservedC(FileEntry& entry) override;
    bool ReservedD(FileEntry& entry, int flags) override;
    bool Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& list, bool recursive,
                   uint64_t* reserved, uint32_t flags) override;
    bool ReservedE(FileEntry&) override { return false; }
    bool Exists(FileEntry& entry) override;

private:
    FileSystemHandler* FirstExisting(FileEntry& entry);
    dynamic_array<FileSystemHandler*> m_Handlers;
};

class LocalFileSystemPosix;

class FileSystem
{
public:
    FileSystem();
    ~FileSystem();

    // Mounted handlers are asked first, latest first. A null handler is ignored.
    void Mount(FileSystemHandler* handler);
    // Removes every occurrence of the handler.
    void Unmount(FileSystemHandler* handler);
    FileSystemHandler* HandlerForPath(const char* path);

    MemoryFileSystem* MountMemoryFileSystem();
    bool IsAbsolute(const char* path);
    std::string ToAbsolute(const char* path);
    bool Enumerate(const char* path, dynamic_array<FileEntryInfo>& list, bool recursive, uint32_t flags);
    bool Delete(const char* path, bool recursive);
    LocalFileSystemPosix* LocalHandler() { return m_Local; }
    FileSystemHandler* Root();
    MemoryFileSystem* MemoryHandler() { return m_Memory; }
    ArchiveFileSystem* PlayerDataArchive() { return m_PlayerDataArchive; }
    std::string LastErrorText();
    void MountPlayerDataArchive(const char* mountPoint, const char* archivePath);
    bool IsMounted(FileSystemHandler* handler);

private:
    // The mounted list is read by path resolution on any thread while loading threads mount
    // and unmount archives, so every access holds m_MountMutex (never held across a handler call
    // other than IsHandlerForPath/IsAbsolute, which take no file-system lock).
    Mutex m_MountMutex;
    dynamic_array<FileSystemHandler*> m_Mounted;
    FileSystemHandler* m_Root;
    LocalFileSystemPosix* m_Local;
    ArchiveFileSystem* m_PlayerDataArchive = nullptr;
    HandlerChain* m_RootChain = nullptr;
    MemoryFileSystem* m_Memory;
    Mutex m_Mutex; // guards m_MemoryMountCount
    int m_MemoryMountCount = 0;
};

FileSystem* GetFileSystem();
void CreateFileSystem();
void DestroyFileSystem();

std::string GetCurrentDirectory();
// Stores the path and returns the previous value. A path longer than kFileEntryMaxPath is
// refused with an error: the current directory stays as it was.
std::string SetCurrentDirectory(const std::string& path);
