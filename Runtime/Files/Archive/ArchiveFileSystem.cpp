/*
 * Serves the nodes of archive containers as read-only files, through one path index per handler.
 * Archives come in by MountArchive, which opens and owns a reader, or by AddArchive, which borrows
 * one; both enter their nodes in the index. Open looks a path up there and creates an
 * ArchiveReadFile with its own reference on the reader, so later reads need neither the index nor
 * its mutex. The bundle handler further down is one shared instance that mounts itself with the
 * first archive and passes entries on to an ArchiveFileSystem it owns.
 */
#include "Runtime/Files/Archive/ArchiveFileSystem.h"
#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/LocalFileSystem.h"
#include "Runtime/Files/Internal/FilesPath.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"

#include <algorithm>
#include <cstring>
#include "Runtime/Core/Strings/PathNameUtility.h"

// Lock order: the handler's mutex before a reader's file mutex, never after.

// ---------------------------------------------------------------------------------------------
// ArchiveReadFile

ArchiveReadFile::ArchiveReadFile(ArchiveStorageReader* reader, const ArchiveNode* node) : m_Reader(reader), m_Node(node)
{
    // The reference keeps the reader alive, and with it the node list m_Node points into, even if
    // the archive is removed while this file is open.
    m_Reader->AddRef();
    m_FileAcquired = m_Reader->AcquireFileHandle();
}

bool ArchiveReadFile::Close()
{
    if (m_Reader)
    {
        // A file whose handle could not be acquired still owes its reference, but must not give
        // back a handle it never got.
        if (m_FileAcquired)
            m_Reader->ReleaseFileHandle();
        m_Reader->Release(kMemFile);
        // The null makes a second Close, such as the one from the destructor, do nothing.
        m_Reader = nullptr;
    }
    return true;
}

bool ArchiveReadFile::ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* read)
{
    if (read)
        *read = 0;
    // An offset equal to the size passes and becomes a read of zero bytes; the check also keeps
    // the subtraction in the next call from wrapping.
    if (m_Reader == nullptr || offset > m_Node->size)
        return false;
    uint64_t got = 0;
    // Clamps to the node: with a size of 100, a request for 50 bytes at 90 reads 10, so
    // neighbouring nodes never leak into the result.
    bool ok = m_Reader->Read(m_Node->offset + offset, std::min(size, m_Node->size - offset), buffer, &got);
    // ReadAt moves the position too, which is what makes Read sequential; a failed read leaves it
    // at the requested offset.
    m_Position = ok ? offset + got : offset;
    if (read)
        *read = got;
    return ok;
}

bool ArchiveReadFile::Seek(int64_t offset, int origin)
{
    // Negative offsets work through unsigned wrap-around: from position 10, -4 gives 6, while -20
    // gives a huge value that the size check refuses. From the end the offset is subtracted, so 10
    // in a node of 100 gives 90.
    uint64_t target;
    if (origin == kFileSeekEnd)
        target = m_Node->size - uint64_t(offset);
    else if (origin == kFileSeekCurrent)
        target = m_Position + uint64_t(offset);
    else
        target = uint64_t(offset);
    if (target >= m_Node->size)
        return false;
    m_Position = target;
    return true;
}

uint64_t ArchiveReadFile::Size() { return m_Node->size; }

// ---------------------------------------------------------------------------------------------
// ArchiveFileSystem

ArchiveFileSystem::ArchiveFileSystem(const char* mountPoint) : m_MountPoint(mountPoint ? mountPoint : "")
{
    // Without its trailing slash the mount point can be cut off a path and leave one leading
    // slash, which NodeKey then drops.
    if (!m_MountPoint.empty() && m_MountPoint.back() == '/')
        m_MountPoint.pop_back();
}

ArchiveFileSystem::~ArchiveFileSystem()
{
    // Releases just the readers MountArchive created; those from AddArchive belong to their
    // callers.
    for (auto& kv : m_MountedFiles)
        kv.second->Release(kMemFile);
}

std::string ArchiveFileSystem::NodeKey(const char* path) const
{
    // With the mount point "archive:", both "archive:/data/a" and "data/a" become "data/a", the
    // form of the index keys.
    std::string_view p(path ? path : "");
    if (!m_MountPoint.empty() && FilesStartsWith(p, m_MountPoint))
        p.remove_prefix(m_MountPoint.size());
    if (!p.empty() && p.front() == '/')
        p.remove_prefix(1);
    return std::string(p);
}

bool ArchiveFileSystem::MountArchive(const char* archivePath, const char* prefix)
{
    ArchiveStorageReader* reader = FilesNew<ArchiveStorageReader>(kMemFile);
    if (reader->Open(archivePath) != 0)
    {
        reader->Release(kMemFile);
        return false;
    }
    // Must come before AddNodes, which builds the keys from the prefix. RemoveArchive builds them
    // again, so the prefix must not change while the archive is registered.
    reader->SetMountPrefix(prefix ? prefix : "");
    {
        Mutex::AutoLock lock(m_Mutex);
        // An archive path that is already mounted keeps its first reader, and the new one is
        // dropped.
        if (!m_MountedFiles.emplace(archivePath, reader).second)
        {
            reader->ReleaseFileHandle();
            reader->Release(kMemFile);
            return false;
        }
        AddNodes(reader);
    }
    // The index needs only the node list, so the handle left by opening is given back; each opened
    // file acquires it again.
    reader->ReleaseFileHandle();
    return true;
}

void ArchiveFileSystem::AddNodes(ArchiveStorageReader* reader)
{
    m_Archives.push_back(reader);
    const ArchiveNodeList& nodes = reader->Nodes();
    // A later archive replaces an earlier one's node under the same key. Prefix and path are
    // joined as they are, so a prefix meant as a folder needs its own slash.
    for (size_t i = 0; i < nodes.size(); ++i)
        m_Nodes[reader->MountPrefix() + nodes[i].path] = NodeRef{reader, &nodes[i]};
}

bool ArchiveFileSystem::AddArchive(ArchiveStorageReader* reader)
{
    Mutex::AutoLock lock(m_Mutex);
    AddNodes(reader);
    return true;
}

bool ArchiveFileSystem::RemoveArchive(ArchiveStorageReader* reader)
{
    Mutex::AutoLock lock(m_Mutex);
    for (size_t i = 0; i < m_Archives.size(); ++i)
    {
        if (m_Archives[i] != reader)
            continue;
        const ArchiveNodeList& nodes = reader->Nodes();
        for (size_t n = 0; n < nodes.size(); ++n)
        {
            auto it = m_Nodes.find(reader->MountPrefix() + nodes[n].path);
            // The key may have been taken over by a later archive, whose entry must stay.
            if (it != m_Nodes.end() && it->second.reader == reader)
                m_Nodes.erase(it);
        }
        m_Archives.erase(m_Archives.begin() + i);
        break;
    }
    return true;
}

bool ArchiveFileSystem::HasArchives()
{
    Mutex::AutoLock lock(m_Mutex);
    return !m_Archives.empty();
}

const ArchiveFileSystem::NodeRef* ArchiveFileSystem::Lookup(const char* path)
{
    auto it = m_Nodes.find(NodeKey(path));
    return it == m_Nodes.end() ? nullptr : &it->second;
}

bool ArchiveFileSystem::Open(FileEntry& entry, int mode, int)
{
    if (mode != kFileModeRead)
        return false;
    // Held until the new file has taken its reference; otherwise RemoveArchive could run in
    // between and the reader be released.
    Mutex::AutoLock lock(m_Mutex);
    const NodeRef* ref = Lookup(entry.Path());
    if (ref == nullptr)
        return false;
    ArchiveReadFile* file = FilesNew<ArchiveReadFile>(kMemFile, ref->reader, ref->node);
    // Deleting the file runs its Close, which drops the reference again.
    if (!file->IsValid())
    {
        FilesDelete(kMemFile, file);
        entry.lastError = kFileErrorFailed;
        return false;
    }
    entry.handler = this;
    entry.SetAdapter(this);
    entry.file = static_cast<IFile*>(file);
    return true;
}

// Fetches the open file or leaves the calling method with the given value. No lock is taken, as
// the file holds its own reader reference.
#define OPEN_FILE(fail) IFile* f = static_cast<IFile*>(entry.file); if (f == nullptr) return fail
bool ArchiveFileSystem::ReadAt(FileEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* read) { OPEN_FILE(false); return f->ReadAt(offset, size, buffer, read); }
bool ArchiveFileSystem::Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* read) { OPEN_FILE(false); return f->Read(size, buffer, read); }
bool ArchiveFileSystem::Seek(FileEntry& entry, int64_t offset, int origin) { OPEN_FILE(false); return f->Seek(offset, origin); }
uint64_t ArchiveFileSystem::Position(FileEntry& entry) { OPEN_FILE(0); return f->Position(); }
#undef OPEN_FILE

bool ArchiveFileSystem::Close(FileEntry& entry)
{
    IFile* f = static_cast<IFile*>(entry.file);
    if (f == nullptr)
        return false;
    // Cast back to the type Open allocated; its destructor releases the handle and the reader.
    FilesDelete(kMemFile, static_cast<ArchiveReadFile*>(f));
    entry.lastError = kFileErrorNone;
    entry.file = nullptr;
    return true;
}

uint64_t ArchiveFileSystem::Size(FileEntry& entry)
{
    if (IFile* f = static_cast<IFile*>(entry.file))
        return f->Size();
    // Without an open file the size comes from the index; an unknown path gives 0, just like an
    // empty node.
    Mutex::AutoLock lock(m_Mutex);
    const NodeRef* ref = Lookup(entry.Path());
    return ref ? ref->node->size : 0;
}

bool ArchiveFileSystem::IsHandlerForPath(const char* path)
{
    // The empty test matters: an empty mount point would otherwise claim every path.
    return path != nullptr && !m_MountPoint.empty() && FilesStartsWith(path, m_MountPoint);
}

std::string ArchiveFileSystem::ToAbsolute(const char* path) { return JoinPath(m_MountPoint, path ? path : ""); }
bool ArchiveFileSystem::IsAbsolute(const char* path) { return path != nullptr && FilesStartsWith(path, m_MountPoint); }

void ArchiveFileSystem::AttachEntry(FileEntry& entry)
{
    entry.handler = this;
    entry.SetAdapter(this);
}

bool ArchiveFileSystem::ParentPath(const char* path, std::string& out)
{
    // The parent is written to the output in any case; the result tells whether the index has a
    // node for it.
    out = FilesPathWithoutLastComponent(path ? path : "");
    Mutex::AutoLock lock(m_Mutex);
    return Lookup(out.c_str()) != nullptr;
}

bool ArchiveFileSystem::IsDirectory(FileEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    const NodeRef* ref = Lookup(entry.Path());
    return ref && (ref->node->flags & 1);
}

bool ArchiveFileSystem::Exists(FileEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    return Lookup(entry.Path()) != nullptr;
}

bool ArchiveFileSystem::Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& list, bool recursive, uint64_t*, uint32_t flags)
{
    std::string rel = NodeKey(entry.Path());
    if (!rel.empty() && rel.back() == '/')
        rel.pop_back();
    // Entries are listed in the form the caller used, with or without the mount point.
    const bool withMountPoint = IsAbsolute(entry.Path());
    Mutex::AutoLock lock(m_Mutex);
    auto it = m_Nodes.begin();
    size_t childOffset = 0;
    if (rel.empty())
    {
        if (it == m_Nodes.end())
            return false;
    }
    else
    {
        // A folder must have a node of its own to be listed; the walk starts just after it.
        it = m_Nodes.find(rel);
        if (it == m_Nodes.end())
            return false;
        ++it;
        childOffset = rel.size() + 1;
    }
    // The keys are sorted, so those that begin with the same text are adjacent and the first
    // mismatch ends the walk.
    for (; it != m_Nodes.end() && FilesStartsWith(it->first, rel); ++it)
    {
        const std::string& key = it->first;
        // For "data" the search starts at 5: "data/x" has no further slash and is listed,
        // "data/sub/y" has one and is left to recursive calls.
        if (!recursive && key.find('/', childOffset) != std::string::npos)
            continue;
        AppendNodeEntryInfo(list, withMountPoint ? m_MountPoint + "/" + key : key, (it->second.node->flags & 1) != 0, flags);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// AssetBundleFileSystem

namespace
{
AssetBundleFileSystem* g_AssetBundleFileSystem = nullptr;
// Guards the instance and also its mount state and archive handler; it is taken before the archive
// handler's own mutex.
Mutex g_AssetBundleMutex;
}

AssetBundleFileSystem* GetAssetBundleFileSystem()
{
    Mutex::AutoLock lock(g_AssetBundleMutex);
    if (g_AssetBundleFileSystem == nullptr)
        g_AssetBundleFileSystem = FilesNew<AssetBundleFileSystem>(kMemFile);
    return g_AssetBundleFileSystem;
}

void DestroyAssetBundleFileSystem()
{
    Mutex::AutoLock lock(g_AssetBundleMutex);
    FilesDelete(kMemFile, g_AssetBundleFileSystem);
    // Pointers handed out earlier are dead from here on; the next request creates a new instance.
    g_AssetBundleFileSystem = nullptr;
}

namespace
{
// The runtime's clean-up runs before the file system goes: the handler leaves the file system it
// was mounted in, and the next start mounts a fresh one in its own file system.
void CleanupAssetBundleFileSystem(void*) { DestroyAssetBundleFileSystem(); }
StaticInitRegistrar s_AssetBundleFileSystemRegistrar(nullptr, &CleanupAssetBundleFileSystem, 0, nullptr);
}

AssetBundleFileSystem::AssetBundleFileSystem() = default;

AssetBundleFileSystem::~AssetBundleFileSystem()
{
    // Unmounts first, so the file system no longer holds this handler when its archive handler is
    // deleted.
    if (m_Mounted)
        if (FileSystem* fs = GetFileSystem())
            fs->Unmount(this);
    FilesDelete(kMemFile, m_ArchiveHandler);
}

void AssetBundleFileSystem::EnsureMounted()
{
    if (m_Mounted)
        return;
    if (FileSystem* fs = GetFileSystem())
        fs->Mount(this);
    m_Mounted = true;
}

void AssetBundleFileSystem::UnmountIfUnused()
{
    if (m_Mounted && m_ArchiveHandler && !m_ArchiveHandler->HasArchives())
    {
        if (FileSystem* fs = GetFileSystem())
            fs->Unmount(this);
        // The archive handler is kept, so the next AddArchive reuses it and only mounts again.
        m_Mounted = false;
    }
}

bool AssetBundleFileSystem::AddArchive(ArchiveStorageReader* reader)
{
    Mutex::AutoLock lock(g_AssetBundleMutex);
    EnsureMounted();
    if (m_ArchiveHandler == nullptr)
        m_ArchiveHandler = FilesNew<ArchiveFileSystem>(kMemFile, m_Prefix.c_str());
    bool ok = m_ArchiveHandler->AddArchive(reader);
    if (!ok)
        UnmountIfUnused();
    return ok;
}

void AssetBundleFileSystem::RemoveArchive(ArchiveStorageReader* reader)
{
    Mutex::AutoLock lock(g_AssetBundleMutex);
    if (m_ArchiveHandler)
    {
        m_ArchiveHandler->RemoveArchive(reader);
        UnmountIfUnused();
    }
}

bool AssetBundleFileSystem::IsHandlerForPath(const char* path) { return path && FilesStartsWith(path, m_Prefix); }
bool AssetBundleFileSystem::IsAbsolute(const char* path) { return path && FilesStartsWith(path, m_Prefix); }
std::string AssetBundleFileSystem::ToAbsolute(const char* path)
{
    return IsAbsolute(path) ? std::string(path) : JoinPath(m_Prefix, path ? path : "");
}

void AssetBundleFileSystem::AttachEntry(FileEntry& entry)
{
    // This is the redirection: the archive handler enters itself in the entry, so later operations
    // on it bypass this class. Until the first archive arrives, entries go to the local handler.
    if (m_ArchiveHandler)
        m_ArchiveHandler->AttachEntry(entry);
    else if (FileSystem* fs = GetFileSystem())
        static_cast<FileSystemHandler*>(fs->LocalHandler())->AttachEntry(entry);
}
