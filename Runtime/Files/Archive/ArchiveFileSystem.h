// Makes the nodes of mounted archive containers look like read-only files under a mount point.
#pragma once

#include "Runtime/Files/FileSystemHandler.h"
#include "Runtime/Files/MemoryFile.h"
#include "Runtime/Core/Threads/Mutex.h"

#include <map>
#include <string>
#include <unordered_map>

class ArchiveStorageReader;
struct ArchiveNode;

// A read-only window on one node's bytes. Offsets and positions count from the start of the node,
// not of the archive, and all writing calls fail.
class ArchiveReadFile : public IFile
{
public:
    ArchiveReadFile(ArchiveStorageReader* reader, const ArchiveNode* node);
    ~ArchiveReadFile() override { Close(); }
    // The constructor cannot report a failed handle, so its caller has to ask here before using
    // the file. Also false once closed.
    bool IsValid() override { return m_Reader != nullptr && m_FileAcquired; }
    bool Close() override;
    bool ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* read) override;
    // Relies on ReadAt to advance the position: in a node of 100 bytes, reads of 40 start at 0, 40
    // and 80, and the last is cut to 20.
    bool Read(uint64_t size, void* buffer, uint64_t* read) override { return ReadAt(m_Position, size, buffer, read); }
    bool WriteAt(uint64_t, uint64_t, const void*, uint64_t*) override { return false; }
    bool Write(uint64_t, const void*, uint64_t*) override { return false; }
    bool Seek(int64_t offset, int origin) override;
    uint64_t Position() override { return m_Position; }
    bool SetLength(uint64_t) override { return false; }
    uint64_t Size() override;

private:
    // Counted reference, held from construction to Close; null means closed.
    ArchiveStorageReader* m_Reader;
    // Borrowed from the reader's node list, so it is good only as long as the reference above is
    // held.
    const ArchiveNode* m_Node;
    uint64_t m_Position = 0;
    // Tells Close whether there is a handle to give back.
    bool m_FileAcquired = false;
};

// Merges all registered archives into one tree of names. Everything that would change a file is
// refused, since the index only describes what the archives contain.
class ArchiveFileSystem : public FileSystemHandler
{
public:
    explicit ArchiveFileSystem(const char* mountPoint);
    ~ArchiveFileSystem() override;

    // Opens the archive and keeps its reader until this handler is destroyed. The prefix is put in
    // front of each node path; null counts as no prefix. False if the archive cannot be opened or
    // its path is already mounted.
    bool MountArchive(const char* archivePath, const char* prefix);
    // Takes no reference: the caller keeps the reader and its node list alive and unchanged until
    // RemoveArchive.
    bool AddArchive(ArchiveStorageReader* reader);
    // Returns true even for a reader that was not registered.
    bool RemoveArchive(ArchiveStorageReader* reader);
    bool HasArchives();
    const std::string& MountPoint() const { return m_MountPoint; }

    bool Open(FileEntry& entry, int mode, int options) override;
    bool ReadAt(FileEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* read) override;
    bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* read) override;
    bool WriteAt(FileEntry&, uint64_t, uint64_t, const void*, uint64_t*) override { return false; }
    bool Write(FileEntry&, uint64_t, const void*, uint64_t*) override { return false; }
    bool Close(FileEntry& entry) override;
    bool Seek(FileEntry& entry, int64_t offset, int origin) override;
    uint64_t Position(FileEntry& entry) override;
    bool SetLength(FileEntry&, uint64_t) override { return false; }
    uint64_t Size(FileEntry& entry) override;
    // Claims paths that begin with the mount point.
    bool IsHandlerForPath(const char* path) override;
    std::string ToAbsolute(const char* path) override;
    bool IsAbsolute(const char* path) override;
    void AttachEntry(FileEntry& entry) override;
    const char* Name() override { return "Archive"; }
    bool ParentPath(const char* path, std::string& out) override;
    const char* LastPathComponent(const char* path) override { return path; }
    bool IsDirectory(FileEntry& entry) override;
    bool IsSymbolicLink(FileEntry&) override { return false; }
    DateTime LastModified(FileEntry&) override { return DateTime(); }
    bool IsLocked(FileEntry&) override { return false; }
    bool SetFileFlags(FileEntry&, uint32_t, uint32_t) override { return false; }
    bool CreateFile(FileEntry&) override { return false; }
    bool CreateDirectory(FileEntry&) override { return false; }
    bool Delete(FileEntry&, bool) override { return false; }
    bool DeleteRecursive(FileEntry&) override { return false; }
    bool ResolveSymbolicLink(FileEntry&, FileEntry&) override { return false; }
    bool Lock(FileEntry&, int) override { return false; }
    bool Copy(FileEntry&, FileEntry&) override { return false; }
    // Unlike the other refused changes here, this one also records an error in the source entry.
    bool Move(FileEntry& source, FileEntry&) override { source.lastError = kFileErrorNotSupported; return false; }
    bool Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& list, bool recursive,
                   uint64_t* reserved, uint32_t flags) override;
    bool Exists(FileEntry& entry) override;

    // Turns a path into an index key; it reads only the mount point, so it needs no lock.
    std::string NodeKey(const char* path) const;

private:
    // Where a key leads. The reader is stored next to the node because Open needs it, and because
    // removal must know which archive an entry belongs to.
    struct NodeRef
    {
        ArchiveStorageReader* reader;
        const ArchiveNode* node;
    };
    // AddNodes and Lookup take no lock themselves: the caller holds m_Mutex, and may use the
    // pointer from Lookup only while it does.
    void AddNodes(ArchiveStorageReader* reader);
    const NodeRef* Lookup(const char* path);

    // Stored without a trailing slash and set only in the constructor.
    std::string m_MountPoint;
    // The readers whose nodes are indexed, whichever way they came in; the list itself holds no
    // references.
    dynamic_array<ArchiveStorageReader*> m_Archives = dynamic_array<ArchiveStorageReader*>(kMemDynamicArray);
    // By archive path, the readers MountArchive created; this map owns their references.
    std::unordered_map<std::string, ArchiveStorageReader*> m_MountedFiles;
    Mutex m_Mutex;
    // Keyed by mount prefix plus node path, without the mount point. It has to be an ordered map,
    // as Enumerate walks a folder as a run of neighbouring keys.
    std::map<std::string, NodeRef> m_Nodes;
};

// The redirecting handler of "archive:/": mounted while at least one bundle archive is in use.
class AssetBundleFileSystem : public FileSystemHandler
{
public:
    AssetBundleFileSystem();
    ~AssetBundleFileSystem() override;

    bool AddArchive(ArchiveStorageReader* reader);
    void RemoveArchive(ArchiveStorageReader* reader);
    bool IsMounted() const { return m_Mounted; }
    // Null until the first AddArchive; owned here and kept when the last archive is removed.
    ArchiveFileSystem* ArchiveHandler() { return m_ArchiveHandler; }

    // The file operations are stubs, because AttachEntry gives an entry a different handler, and
    // that one does the work.
    bool Open(FileEntry&, int, int) override { return false; }
    bool ReadAt(FileEntry&, uint64_t, uint64_t, void*, uint64_t*) override { return false; }
    bool Read(FileEntry&, uint64_t, void*, uint64_t*) override { return false; }
    bool WriteAt(FileEntry&, uint64_t, uint64_t, const void*, uint64_t*) override { return false; }
    bool Write(FileEntry&, uint64_t, const void*, uint64_t*) override { return false; }
    bool Close(FileEntry&) override { return false; }
    bool Seek(FileEntry&, int64_t, int) override { return false; }
    uint64_t Position(FileEntry&) override { return 0; }
    bool SetLength(FileEntry&, uint64_t) override { return false; }
    uint64_t Size(FileEntry&) override { return 0; }
    bool IsHandlerForPath(const char* path) override;
    std::string ToAbsolute(const char* path) override;
    bool IsAbsolute(const char* path) override;
    void AttachEntry(FileEntry& entry) override;
    const char* Name() override { return "ArchiveRedirect"; }
    bool ParentPath(const char*, std::string&) override { return false; }
    const char* LastPathComponent(const char*) override { return nullptr; }
    bool IsDirectory(FileEntry&) override { return false; }
    // The stubs that set an error this way tell the caller that the operation does not exist here;
    // the others just fail.
    bool ReservedA(FileEntry& e) override { e.lastError = kFileErrorNotSupported; return false; }
    bool IsSymbolicLink(FileEntry& e) override { e.lastError = kFileErrorNotSupported; return false; }
    DateTime LastModified(FileEntry& e) override { e.lastError = kFileErrorNotSupported; return DateTime(); }
    bool IsLocked(FileEntry& e) override { e.lastError = kFileErrorNotSupported; return false; }
    bool SetFileFlags(FileEntry&, uint32_t, uint32_t) override { return false; }
    bool CreateFile(FileEntry&) override { return false; }
    bool CreateDirectory(FileEntry&) override { return false; }
    bool Delete(FileEntry&, bool) override { return false; }
    bool DeleteRecursive(FileEntry&) override { return true; }
    bool ResolveSymbolicLink(FileEntry& e, FileEntry&) override { e.lastError = kFileErrorNotSupported; return false; }
    bool Lock(FileEntry& e, int) override { e.lastError = kFileErrorNotSupported; return false; }
    bool Copy(FileEntry& e, FileEntry&) override { e.lastError = kFileErrorNotSupported; return false; }
    bool Move(FileEntry& e, FileEntry&) override { e.lastError = kFileErrorNotSupported; return false; }
    bool ReservedD(FileEntry& e, int) override { e.lastError = kFileErrorNotSupported; return false; }
    bool Enumerate(FileEntry&, dynamic_array<FileEntryInfo>&, bool, uint64_t*, uint32_t) override { return false; }
    bool ReservedE(FileEntry& e) override { e.lastError = kFileErrorNotSupported; return false; }
    bool Exists(FileEntry&) override { return false; }

private:
    // Both helpers expect g_AssetBundleMutex to be held, as AddArchive and RemoveArchive do.
    void EnsureMounted();
    void UnmountIfUnused();

    ArchiveFileSystem* m_ArchiveHandler = nullptr;
    // Matched with its slash when paths are claimed; ArchiveFileSystem drops the slash, so its
    // mount point is "archive:".
    std::string m_Prefix = "archive:/";
    // Keeps one mount and one unmount in pairs, however many archives come and go.
    bool m_Mounted = false;
};

// Creates the instance on the first call; the pointer holds until DestroyAssetBundleFileSystem.
AssetBundleFileSystem* GetAssetBundleFileSystem();
// Static clean-up: destroys the instance (unmounting it first). Also the reset hook for tests.
void DestroyAssetBundleFileSystem();
