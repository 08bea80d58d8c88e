// Files that exist only in memory under "mem:/": a flat, case-insensitive name space with
// implicit folders, single-writer files and data shared by every open file.
#pragma once

#include "Runtime/Files/FileSystemHandler.h"
#include "Runtime/Core/Threads/Mutex.h"

#include <map>
#include <string>

// A forward declaration is enough because Node holds just a pointer; code that looks inside the
// data needs the full class.
class MemoryFileData;

class MemoryFileSystem : public FileSystemHandler
{
public:
    // Distinct bits kept in the plain int Node::state. Idle is 8 and not 0, so testing the state
    // against zero does not tell whether a file is free.
    enum NodeState { kNodeReading = 1, kNodeWriting = 2, kNodeIdle = 8 };
    struct Node
    {
        // Since null is what marks a directory, a file with no bytes still needs a data object to
        // be told apart from one.
        MemoryFileData* data = nullptr; // null for a directory
        int state = kNodeIdle;
    };

    explicit MemoryFileSystem(const char* prefix);
    ~MemoryFileSystem() override;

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
    // Claims paths that begin with the prefix.
    bool IsHandlerForPath(const char* path) override;
    std::string ToAbsolute(const char* path) override;
    bool IsAbsolute(const char* path) override;
    void AttachEntry(FileEntry& entry) override;
    const char* Name() override { return "Memory"; }
    bool ParentPath(const char* path, std::string& out) override;
    const char* LastPathComponent(const char* path) override;
    bool IsDirectory(FileEntry& entry) override;
    bool IsSymbolicLink(FileEntry&) override { return false; }
    // Memory files keep no dates.
    DateTime LastModified(FileEntry&) override { return DateTime(); }
    bool IsLocked(FileEntry& entry) override;
    bool SetFileFlags(FileEntry&, uint32_t, uint32_t) override { return false; }
    bool CreateFile(FileEntry& entry) override;
    bool CreateDirectory(FileEntry& entry) override;
    bool Delete(FileEntry& entry, bool recursive) override;
    // Refuses without looking at the entry, so a false here says nothing about whether the path
    // exists.
    bool DeleteRecursive(FileEntry&) override { return false; }
    bool ResolveSymbolicLink(FileEntry&, FileEntry&) override { return false; }
    bool Lock(FileEntry& entry, int mode) override;
    // Refuses every copy and leaves both entries alone; a caller has to read the source and write
    // the destination itself.
    bool Copy(FileEntry&, FileEntry&) override { return false; }
    bool Move(FileEntry& source, FileEntry& destination) override;
    bool Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& list, bool recursive,
                   uint64_t* reserved, uint32_t flags) override;
    bool ReservedE(FileEntry& entry) override;
    bool Exists(FileEntry& entry) override;

    // Under the caller's lock.
    Node* GetOrCreateNode(const char* path, bool isDirectory);
    Node* FindNode(const char* path);
    std::string Key(const char* path) const;
    // Hands out a reference to the member, so it must not outlive the file system.
    const std::string& Prefix() const { return m_Prefix; }

private:
    void FreeNode(Node* node);

    // The map holds raw pointers: erasing an entry does not destroy its Node, so removal has to
    // pair the two. std::map sorts by key, which keeps paths under one folder prefix next to each
    // other, for example a/b and a/c before b/a.
    std::map<std::string, Node*> m_Nodes;
    Mutex m_Mutex;
    std::string m_Prefix;
};
