/*
 * Owns the global file system and decides which handler serves a path. Mounted handlers are asked
 * first, latest first, and the root handler takes whatever they do not claim. The root is the
 * local file system until a player data archive is mounted; then it is a chain that asks the
 * archive before the local files. While the global object exists, the core's file helpers are
 * routed through it. The mount list and root are guarded by one mutex, and the current directory
 * has its own.
 */
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileOperations.h"
#include "Runtime/Files/LocalFileSystem.h"
#include "Runtime/Files/MemoryFileSystem.h"
#include "Runtime/Files/Archive/ArchiveFileSystem.h"
#include "Runtime/Files/Internal/FilesInternal.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Options/LocalFileSystem.h"

#include <atomic>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// HandlerChain

HandlerChain::HandlerChain() : m_Handlers(kMemFile) {}

// Order matters: a handler added later is asked earlier. The chain stores the bare pointer and
// does not delete it, so the handler must outlive the chain.
void HandlerChain::Add(FileSystemHandler* handler) { m_Handlers.push_back(handler); }

// Counts down from the end, so with two handlers it visits index 1 and then 0; the test before the
// decrement keeps the unsigned index from wrapping inside the body. Null slots are skipped. The
// macro ends in an if, so the statement after it becomes the body.
#define CHAIN_WALK(h) for (size_t i_ = m_Handlers.size(); i_-- > 0;) if (FileSystemHandler* h = m_Handlers[i_])

// The chain's own Read and Write just return false, so data has to be read and written through the
// handler that opened the file.
bool HandlerChain::Open(FileEntry& entry, int mode, int options)
{
    CHAIN_WALK(h)
    {
        if (h->Open(entry, mode, options))
            return true;
    }
    return false;
}

// Finds the handler whose answer counts for queries where false or 0 is a real result. An empty
// file in a later handler thus reports size 0, instead of the size of a file with the same path in
// an earlier one.
FileSystemHandler* HandlerChain::FirstExisting(FileEntry& entry)
{
    CHAIN_WALK(h)
    {
        if (h->Exists(entry))
            return h;
    }
    return nullptr;
}

uint64_t HandlerChain::Size(FileEntry& entry)
{
    FileSystemHandler* h = FirstExisting(entry);
    return h ? h->Size(entry) : 0;
}

// Stops at the first handler that returns true, so a refused operation passes on to the next one.
// It supplies the closing return itself and must be the last thing in a function.
#define CHAIN_ANY(call) CHAIN_WALK(h) { if (h->call) return true; } return false

bool HandlerChain::IsHandlerForPath(const char* path) { CHAIN_ANY(IsHandlerForPath(path)); }
bool HandlerChain::IsAbsolute(const char* path) { CHAIN_ANY(IsAbsolute(path)); }
bool HandlerChain::ParentPath(const char* path, std::string& out) { CHAIN_ANY(ParentPath(path, out)); }
bool HandlerChain::IsLocked(FileEntry& entry) { CHAIN_ANY(IsLocked(entry)); }
bool HandlerChain::ReservedB(FileEntry& entry, int value) { CHAIN_ANY(ReservedB(entry, value)); }
bool HandlerChain::SetFileFlags(FileEntry& entry, uint32_t mask, uint32_t value) { CHAIN_ANY(SetFileFlags(entry, mask, value)); }
bool HandlerChain::CreateFile(FileEntry& entry) { CHAIN_ANY(CreateFile(entry)); }
bool HandlerChain::CreateDirectory(FileEntry& entry) { CHAIN_ANY(CreateDirectory(entry)); }
bool HandlerChain::Delete(FileEntry& entry, bool recursive) { CHAIN_ANY(Delete(entry, recursive)); }
bool HandlerChain::ResolveSymbolicLink(FileEntry& entry, FileEntry& out) { CHAIN_ANY(ResolveSymbolicLink(entry, out)); }
bool HandlerChain::Lock(FileEntry& entry, int mode) { CHAIN_ANY(Lock(entry, mode)); }
bool HandlerChain::Copy(FileEntry& source, FileEntry& destination) { CHAIN_ANY(Copy(source, destination)); }
bool HandlerChain::Move(FileEntry& source, FileEntry& destination) { CHAIN_ANY(Move(source, destination)); }
bool HandlerChain::ReservedD(FileEntry& entry, int flags) { CHAIN_ANY(ReservedD(entry, flags)); }
bool HandlerChain::Exists(FileEntry& entry) { CHAIN_ANY(Exists(entry)); }

std::string HandlerChain::ToAbsolute(const char* path)
{
    CHAIN_WALK(h)
    {
        std::string r = h->ToAbsolute(path);
        // Unchanged text is taken as no answer, and the next handler is asked. A path that none of
        // them changes comes back as it was given.
        if (r != path)
            return r;
    }
    return path;
}

void HandlerChain::AttachEntry(FileEntry& entry)
{
    // The chain attaches itself rather than one of its handlers, so the choice of handler is made
    // anew for each operation.
    entry.handler = this;
    entry.SetAdapter(this);
}

const char* HandlerChain::LastPathComponent(const char* path)
{
    CHAIN_WALK(h)
    {
        if (const char* r = h->LastPathComponent(path))
            return r;
    }
    return nullptr;
}

bool HandlerChain::IsDirectory(FileEntry& entry)
{
    FileSystemHandler* h = FirstExisting(entry);
    return h && h->IsDirectory(entry);
}

bool HandlerChain::ReservedA(FileEntry& entry)
{
    FileSystemHandler* h = FirstExisting(entry);
    return h && h->ReservedA(entry);
}

bool HandlerChain::IsSymbolicLink(FileEntry& entry)
{
    FileSystemHandler* h = FirstExisting(entry);
    return h && h->IsSymbolicLink(entry);
}

DateTime HandlerChain::LastModified(FileEntry& entry)
{
    FileSystemHandler* h = FirstExisting(entry);
    return h ? h->LastModified(entry) : DateTime();
}

FileSystemHandler::Reserved16 HandlerChain::ReservedC(FileEntry& entry)
{
    CHAIN_WALK(h)
    {
        Reserved16 r = h->ReservedC(entry);
        // A pair of zeros means that the handler had nothing to say.
        if (r.a != 0 || r.b != 0)
            return r;
    }
    return Reserved16();
}

bool HandlerChain::Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& list, bool recursive,
                             uint64_t* reserved, uint32_t flags)
{
    bool any = false;
    CHAIN_WALK(h)
    {
        // Unlike the other walks, this one does not stop at the first success: the handlers add to
        // the same list, and a name present in two of them can appear twice.
        if (h->Enumerate(entry, list, recursive, reserved, flags))
            any = true;
    }
    return any;
}

// ---------------------------------------------------------------------------------------------
// FileSystem

namespace
{
// The release store and acquire load make sure that a thread which sees the pointer also sees the
// finished object.
std::atomic<FileSystem*> g_FileSystem{nullptr};
Mutex g_CurrentDirectoryMutex;
// One byte more than the longest accepted path, for the terminating zero.
char g_CurrentDirectory[kFileEntryMaxPath + 1] = "";
}

FileSystem* GetFileSystem() { return g_FileSystem.load(std::memory_order_acquire); }

namespace
{
// The core's cache-folder helpers reach files through the handler chain while it exists.
bool ChainExists(const std::string& path) { return FileEntry(path).Exists(); }
bool ChainIsDirectory(const std::string& path) { return FileEntry(path).IsDirectory(); }
bool ChainCreateDirectory(const std::string& path) { return FileEntry(path).CreateDirectory(); }
bool ChainCreateEmptyFile(const std::string& path) { return FileEntry(path).CreateFile(); }
bool ChainDelete(const std::string& path, bool recursive) { return FileEntry(path).Delete(recursive); }
bool ChainMove(const std::string& from, const std::string& to)
{
    // Entries are found by path again for this call, and an existing target is replaced by way of
    // a backup.
    FileEntry source(from), destination(to);
    return FileOps::MoveFileOrDirectory(source, destination, FileOps::kMoveReplaceExisting);
}
// The functions are matched to the table's members by position, so their order must follow the
// declaration of Operations.
const CoreLocalFileSystem::Operations kChainOperations = {&ChainExists, &ChainIsDirectory, &ChainCreateDirectory,
                                                          &ChainCreateEmptyFile, &ChainDelete, &ChainMove};
}

void CreateFileSystem()
{
    if (GetFileSystem() != nullptr)
        return;
    // Publish the object before installing the helpers: they build FileEntry objects, which find
    // no handler while the global pointer is null.
    g_FileSystem.store(FilesNew<FileSystem>(kMemFile), std::memory_order_release);
    CoreLocalFileSystem::SetOperations(&kChainOperations);
}

void DestroyFileSystem()
{
    // Teardown runs in reverse: first the helpers are detached, then the pointer is cleared so new
    // lookups get null, and then the object is deleted. Entries still attached to its handlers
    // must be gone by then.
    CoreLocalFileSystem::SetOperations(nullptr);
    FileSystem* fs = g_FileSystem.exchange(nullptr, std::memory_order_acq_rel);
    FilesDelete(kMemFile, fs);
}

FileSystem::FileSystem() : m_Mounted(kMemFile)
{
    m_Local = FilesNew<LocalFileSystemiPhone>(kMemFile);
    // Root and local are the same object at first, so the destructor deletes m_Local and leaves
    // m_Root alone. The memory handler exists from here on but gets no paths until it is mounted.
    m_Root = m_Local;
    m_Memory = FilesNew<MemoryFileSystem>(kMemFile, "mem:/");
}

FileSystem::~FileSystem()
{
    FilesDelete(kMemFile, m_Memory);
    FilesDelete(kMemFile, m_PlayerDataArchive);
    // The chain holds pointers to the archive and the local handler but does not own them, so they
    // are deleted separately. Handlers added through Mount stay the property of whoever mounted
    // them.
    FilesDelete(kMemFile, m_RootChain);
    FilesDelete(kMemFile, m_Local);
}

void FileSystem::Mount(FileSystemHandler* handler)
{
    if (handler == nullptr)
        return;
    Mutex::AutoLock lock(m_MountMutex);
    m_Mounted.push_back(handler);
}

void FileSystem::Unmount(FileSystemHandler* handler)
{
    Mutex::AutoLock lock(m_MountMutex);
    size_t out = 0;
    for (size_t i = 0; i < m_Mounted.size(); ++i)
        if (m_Mounted[i] != handler)
            m_Mounted[out++] = m_Mounted[i];
    m_Mounted.resize_uninitialized(out);
}

bool FileSystem::IsMounted(FileSystemHandler* handler)
{
    Mutex::AutoLock lock(m_MountMutex);
    for (size_t i = 0; i < m_Mounted.size(); ++i)
        if (m_Mounted[i] == handler)
            return true;
    return false;
}

FileSystemHandler* FileSystem::Root()
{
    Mutex::AutoLock lock(m_MountMutex);
    return m_Root;
}

FileSystemHandler* FileSystem::HandlerForPath(const char* path)
{
    Mutex::AutoLock lock(m_MountMutex);
    // The lock ends with this function while the caller goes on using the pointer, so a handler
    // must stay alive after Unmount for as long as entries refer to it.
    for (size_t i = m_Mounted.size(); i-- > 0;)
        if (m_Mounted[i]->IsHandlerForPath(path))
            return m_Mounted[i];
    return m_Root;
}

MemoryFileSystem* FileSystem::MountMemoryFileSystem()
{
    Mutex::AutoLock lock(m_Mutex);
    // The first call mounts the handler and later calls just raise the count, so it is listed
    // once. Mount takes m_MountMutex while m_Mutex is held; code that needs both must lock them in
    // this order.
    if (m_MemoryMountCount++ == 0 && m_Memory != nullptr)
        Mount(m_Memory);
    return m_Memory;
}

bool FileSystem::IsAbsolute(const char* path)
{
    {
        Mutex::AutoLock lock(m_MountMutex);
        for (size_t i = m_Mounted.size(); i-- > 0;)
            if (m_Mounted[i]->IsAbsolute(path))
                return true;
    }
    return m_Local->IsAbsolute(path);
}

std::string FileSystem::ToAbsolute(const char* path)
{
    {
        Mutex::AutoLock lock(m_MountMutex);
        for (size_t i = m_Mounted.size(); i-- > 0;)
            if (m_Mounted[i]->IsAbsolute(path))
                return path;
    }
    return m_Local->ToAbsolute(path);
}

bool FileSystem::Enumerate(const char* path, dynamic_array<FileEntryInfo>& list, bool recursive, uint32_t flags)
{
    FileSystemHandler* h = HandlerForPath(path);
    FileEntry entry;
    // The handler is already chosen, so the path is stored without a second lookup.
    entry.SetPathOnly(path);
    h->AttachEntry(entry);
    if (entry.handler == nullptr)
        return false;
    uint64_t counter = 0;
    return entry.handler->Enumerate(entry, list, recursive, &counter, flags);
}

bool FileSystem::Delete(const char* path, bool recursive)
{
    FileEntry entry(path);
    return entry.handler && entry.handler->Delete(entry, recursive);
}

std::string FileSystem::LastErrorText() { return m_Local->LastErrorText(); }

std::string GetCurrentDirectory()
{
    Mutex::AutoLock lock(g_CurrentDirectoryMutex);
    return g_CurrentDirectory;
}

std::string SetCurrentDirectory(const std::string& path)
{
    Mutex::AutoLock lock(g_CurrentDirectoryMutex);
    std::string previous = g_CurrentDirectory;
    if (path.size() > kFileEntryMaxPath)
    {
        ReportLogMessage(FormatLogString("Current directory is longer than %d characters and is refused",
                                         int(kFileEntryMaxPath)).c_str(), 0, "", __LINE__, kLogModeError, 0);
        // The old directory is returned on refusal as well, so the return value does not tell the
        // caller whether the change was made.
        return previous;
    }
    std::memcpy(g_CurrentDirectory, path.c_str(), path.size() + 1);
    return previous;
}

void FileSystem::MountPlayerDataArchive(const char* mountPoint, const char* archivePath)
{
    FileEntry entry(archivePath);
    if (entry.handler == nullptr || !entry.handler->Exists(entry))
        return;
    if (m_PlayerDataArchive != nullptr)
    {
        PrintfConsole("Player data archive is already mounted!\n");
        return;
    }
    ArchiveFileSystem* archive = FilesNew<ArchiveFileSystem>(kMemFile, mountPoint);
    // The archive is opened before the root is touched; if that fails, it is deleted and paths are
    // routed as before.
    if (!archive->MountArchive(archivePath, nullptr))
    {
        PrintfConsole("Failed to install Player data archive: %s!\n", archivePath);
        FilesDelete(kMemFile, archive);
        return;
    }
    HandlerChain* chain = FilesNew<HandlerChain>(kMemFile);
    // Local goes in first and the archive second, so the archive is asked first and local files
    // serve what it does not have.
    chain->Add(m_Local);
    chain->Add(archive);
    Mutex::AutoLock lock(m_MountMutex);
    m_PlayerDataArchive = archive;
    m_RootChain = chain;
    // The root is switched under the mutex, so a lookup on another thread gets either the local
    // handler or the complete chain. Entries attached earlier keep the handler they have.
    m_Root = chain;
}
