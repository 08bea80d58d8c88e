/*
 * Rebuilds the accounting of cached folders from disk, evicts the oldest to make room, and builds
 * the paths that entries are written to, moved to and cleaned from. GetCachingManager constructs
 * the manager, whose constructor creates the "Shared" cache; Init then starts a thread that hands
 * the folders it finds to AddEntry and ends by writing the cache index. That thread and later
 * callers share the byte count, the time-ordered entries and the in-use set under one lock.
 * Switching caches goes through ReleaseCurrentCache, which waits for the old scan before a new
 * cache is built.
 */
#include "Runtime/Loading/CachingManager.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <sys/stat.h>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Options/CacheFolder.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileOperations.h"
#include "Runtime/Loading/CacheFiles.h"

namespace
{
// Compares the time alone, so entries with equal times are equivalent and only a multiset keeps
// both. A lookup by path cannot use this order and has to walk the entries.
struct ByTime
{
    bool operator()(const CacheEntry& a, const CacheEntry& b) const { return a.time < b.time; }
};
}

// Ordered by last use; an entry inserted with a time equal to others goes after them
// (multiset insertion is at the upper bound of the equal range).
struct Cache::EntrySet
{
    std::multiset<CacheEntry, ByTime> entries;
    // Not a count: two MarkInUse calls for one folder are undone by a single MarkNotInUse.
    // FreeSpace compares exact strings, so a path must be spelled as in its entry.
    std::set<std::string> inUse;
};

// [SECTION] Cache
Cache::Cache()
{
    // Placement new on MemAlloc storage: the destructor has to destroy these objects by hand and
    // free them with the same label.
    m_IndexThread = new (MemAlloc(sizeof(Thread), 16, kMemFile, 0, __FILE__, __LINE__)) Thread();
    m_Lock = new (MemAlloc(sizeof(Mutex), 16, kMemFile, 0, __FILE__, __LINE__)) Mutex();
    m_Entries = new (MemAlloc(sizeof(EntrySet), 16, kMemFile, 0, __FILE__, __LINE__)) EntrySet();
}

Cache::~Cache()
{
    // The scan thread uses the lock and the entries until it ends, so it must be gone before they
    // are destroyed.
    StopScan();
    m_Entries->~EntrySet();
    MemFree(m_Entries, kMemFile);
    m_Lock->~Mutex();
    MemFree(m_Lock, kMemFile);
    m_IndexThread->~Thread();
    MemFree(m_IndexThread, kMemFile);
}

std::string Cache::GetFolder() const
{
    return GetCachingSubfolder(m_Name, false);
}

bool Cache::Init(const std::string& name, bool startScan)
{
    if (!IsSafeCacheSubfolderName(name))
    {
        ErrorStringMsg("Invalid cache name '%s'", name.c_str());
        return false;
    }
    // A scan still running reads the name: stop it before anything changes.
    StopScan();
    m_Name = name;
    // This fallback, now plus the delay, stands only when the cache index yields no stored
    // expiration.
    m_ExpirationTime = GetCacheTimeNow() + m_ExpirationDelay;
    int64_t stored = 0;
    std::string folder = GetFolder();
    if (!folder.empty() && ReadCacheIndexFile(folder, stored))
        m_ExpirationTime = stored;

    // Without a scan the byte count and the entries stay as they were.
    if (!startScan)
    {
        m_Ready.store(true, std::memory_order_release);
        return true;
    }
    // Must be false before the thread runs: the scan takes a true m_Ready as a stop request and
    // would leave its loop at the first folder.
    m_Ready.store(false, std::memory_order_release);
    {
        Mutex::AutoLock lock(*m_Lock);
        m_BytesUsed = 0;
        m_Entries->entries.clear();
    }
    m_IndexThread->SetName("ReadCacheIndex");
    m_ThreadStarted = true;
    m_IndexThread->Run(&Cache::IndexThreadEntry, this, 0, -1);
    return true;
}

void Cache::WaitForScan()
{
    if (m_ThreadStarted)
    {
        m_IndexThread->WaitForExit(false);
        m_ThreadStarted = false;
    }
}

void Cache::StopScan()
{
    // The ready flag doubles as the stop signal, so IsReady also turns true for a scan cut short.
    // The scan tests it between folders, so the wait can last as long as measuring one folder.
    m_Ready.store(true, std::memory_order_release);
    WaitForScan();
}

void* Cache::IndexThreadEntry(void* self)
{
    static_cast<Cache*>(self)->ScanCacheFolder();
    return nullptr;
}

void Cache::ScanCacheFolder()
{
    std::string folder = GetFolder();
    if (!folder.empty())
    {
        // Folders are listed and measured without the lock; AddEntry takes it briefly for each
        // one, so other threads can use the cache during a long scan.
        for (const std::string& name : ListFolder(folder))
        {
            if (IsReady() || m_IndexThread->IsQuitSignaled())
                break;
            std::string path = JoinPath(folder, name);
            if (IsDirectoryPath(path))
                AddEntry(path, GetFolderSize(path));
        }
    }
    // WriteCacheIndex takes this lock again on the same thread, so the code relies on Mutex being
    // recursive. A stopped scan comes through here too and writes the index from the entries it
    // reached.
    Mutex::AutoLock lock(*m_Lock);
    WriteCacheIndex(false);
    m_Ready.store(true, std::memory_order_release);
}

void Cache::WriteCacheIndex(bool updateExpiration)
{
    std::string folder = GetFolder();
    if (!IsDirectoryPath(folder))
        return;
    // The scan thread writes the index too; the expiration and the entries are read under the lock.
    Mutex::AutoLock lock(*m_Lock);
    if (updateExpiration)
        m_ExpirationTime = GetCacheTimeNow() + m_ExpirationDelay;
    // The entries are sorted by time, so the first is the oldest.
    int64_t leastRecent = m_Entries->entries.empty() ? 0 : m_Entries->entries.begin()->time;
    WriteCacheIndexFile(folder, m_ExpirationTime, leastRecent);
}

void Cache::InsertEntryLocked(const CacheEntry& entry)
{
    m_Entries->entries.insert(entry);
}

void Cache::AddEntry(const std::string& folder, int64_t size)
{
    int64_t time = 0;
    if (!ReadEntryIndex(folder, time, nullptr))
        time = 0;
    // With a delay of 12960000 and a current time of 1700000000 the limit is 1687040000: an entry
    // of 1687039999 is deleted, one of exactly 1687040000 stays. Time 0 is exempt, so a folder
    // with an unreadable index is kept, but it sorts first and is the first candidate for
    // eviction.
    if (time > 0 && time < GetCacheTimeNow() - m_ExpirationDelay)
    {
        DeleteIfExisting(folder, true);
        return;
    }
    Mutex::AutoLock lock(*m_Lock);
    m_BytesUsed += size;
    InsertEntryLocked(CacheEntry{folder, size, time});
}

void Cache::UpdateEntryTime(const std::string& folder, int64_t time)
{
    Mutex::AutoLock lock(*m_Lock);
    auto& entries = m_Entries->entries;
    for (auto it = entries.begin(); it != entries.end(); ++it)
    {
        if (it->path == folder)
        {
            // Set elements are const because the time is their key, so the entry is copied, erased
            // and inserted again. The copy comes first since erasing destroys the path and size;
            // the byte count does not change.
            CacheEntry moved{it->path, it->size, time};
            entries.erase(it);
            InsertEntryLocked(moved);
            return;
        }
    }
}

int64_t Cache::GetFreeBytes() const
{
    Mutex::AutoLock lock(*m_Lock);
    return m_BytesUsed > m_MaximumBytes ? 0 : m_MaximumBytes - m_BytesUsed;
}

bool Cache::FreeSpace(int64_t bytesNeeded)
{
    // Held through the deletions, so MarkInUse cannot slip in between the in-use test and the
    // removal. Other users of the lock wait for the disk meanwhile.
    Mutex::AutoLock lock(*m_Lock);
    auto& entries = m_Entries->entries;
    auto freeBytes = [&] { return m_BytesUsed > m_MaximumBytes ? 0 : m_MaximumBytes - m_BytesUsed; };
    auto it = entries.begin();
    // With a maximum of 100, 90 used and 35 needed, 10 are free; evicting an oldest entry of 30
    // leaves 60 used and 40 free, and the loop ends.
    while (freeBytes() < bytesNeeded && it != entries.end())
    {
        const CacheEntry& e = *it;
        // The deletion stands last so that it runs only after the other tests pass. If it fails,
        // the entry stays listed and its bytes stay counted.
        bool evictable = IsDirectoryPath(e.path) && m_Entries->inUse.count(e.path) == 0 &&
                         !IsFileOrFolderLocked(e.path) && DeleteIfExisting(e.path, true);
        if (!evictable)
        {
            ++it;
            continue;
        }
        // Subtracted before the erase, because e refers to the element being erased.
        m_BytesUsed -= e.size;
        it = entries.erase(it);
    }
    return freeBytes() >= bytesNeeded;
}

void Cache::MarkInUse(const std::string& folder)
{
    Mutex::AutoLock lock(*m_Lock);
    m_Entries->inUse.insert(folder);
}

void Cache::MarkNotInUse(const std::string& folder)
{
    Mutex::AutoLock lock(*m_Lock);
    m_Entries->inUse.erase(folder);
}

bool Cache::IsInUse(const std::string& folder) const
{
    Mutex::AutoLock lock(*m_Lock);
    return m_Entries->inUse.count(folder) != 0;
}

int64_t Cache::GetBytesUsed() const
{
    Mutex::AutoLock lock(*m_Lock);
    return m_BytesUsed;
}

std::vector<CacheEntry> Cache::GetEntries() const
{
    Mutex::AutoLock lock(*m_Lock);
    return std::vector<CacheEntry>(m_Entries->entries.begin(), m_Entries->entries.end());
}

// [SECTION] CachingManager
CachingManager::CachingManager()
{
    // Runs while GetCachingManager holds its creation mutex, so nothing called from here may call
    // GetCachingManager: it would wait on itself.
    CreateCache("Shared", INT64_MAX);
    CleanTemporaryFolders();
    m_CachingEnabled = true;
    m_CompressionEnabled = true;
}

namespace
{
// Deleter for the shared pointer: the cache lives in MemAlloc storage, which a plain delete must
// not free.
void FreeCache(Cache* cache)
{
    cache->~Cache();
    MemFree(cache, kMemFile);
}
}

CachingManager::~CachingManager()
{
    ReleaseCurrentCache();
}

void CachingManager::ReleaseCurrentCache()
{
    std::shared_ptr<Cache> old;
    {
        // Only the swap happens under the lock, so AcquireCurrentCache callers do not wait for the
        // scan to stop.
        std::lock_guard<std::mutex> lock(m_CurrentLock);
        old.swap(m_CurrentCache);
    }
    if (old == nullptr)
        return;
    // Stopped here rather than by whichever holder lets go last: a new cache of the same folder
    // may start its own scan at once.
    old->StopScan();
    // Freed now, or by the last holder of a share.
    old.reset();
}

Cache* CachingManager::GetCurrentCache() const
{
    std::lock_guard<std::mutex> lock(m_CurrentLock);
    return m_CurrentCache.get();
}

std::shared_ptr<Cache> CachingManager::AcquireCurrentCache() const
{
    std::lock_guard<std::mutex> lock(m_CurrentLock);
    return m_CurrentCache;
}

Cache* CachingManager::CreateCache(const std::string& name, int64_t maximumBytes)
{
    // Comes before the name check, so an unsafe name leaves the manager with no current cache.
    ReleaseCurrentCache();
    if (!IsSafeCacheSubfolderName(name))
    {
        ErrorStringMsg("Invalid cache name '%s'", name.c_str());
        return nullptr;
    }
    std::shared_ptr<Cache> cache(new (MemAlloc(sizeof(Cache), 16, kMemFile, 0, __FILE__, __LINE__)) Cache(), &FreeCache);
    // The refreshed index goes into this cache's own folder, where Init reads it back.
    cache->SetName(name);
    // No scan has run on this new cache, so the index gets a least-recent time of 0 until the scan
    // writes it again.
    if (IsDirectoryPath(cache->GetFolder()))
        cache->WriteCacheIndex(true);
    cache->SetMaximumBytes(maximumBytes);
    cache->Init(name, true);
    Cache* current = cache.get();
    // Published only after Init. Until then AcquireCurrentCache returns null and
    // GetCacheFolderPath falls back to "Shared".
    std::lock_guard<std::mutex> lock(m_CurrentLock);
    m_CurrentCache = std::move(cache);
    return current;
}

namespace
{
// Bundle jobs on background workers and the main thread may both ask first.
std::atomic<CachingManager*> s_CachingManager{nullptr};
std::mutex s_CachingManagerCreation;

// Shutdown waits for a scan still running; files on disk stay.
void CleanupCachingManager(void*) { DestroyCachingManager(); }
StaticInitRegistrar s_CachingRegistrar(nullptr, &CleanupCachingManager, 0, nullptr);
}

CachingManager& GetCachingManager()
{
    CachingManager* manager = s_CachingManager.load(std::memory_order_acquire);
    if (manager != nullptr)
        return *manager;
    std::lock_guard<std::mutex> lock(s_CachingManagerCreation);
    // Another thread may have created the manager while this one waited. Relaxed is enough here
    // because the mutex orders the accesses; the release store pairs with the acquire load above.
    manager = s_CachingManager.load(std::memory_order_relaxed);
    if (manager == nullptr)
    {
        manager = new (MemAlloc(sizeof(CachingManager), 16, kMemFile, 0, __FILE__, __LINE__)) CachingManager();
        s_CachingManager.store(manager, std::memory_order_release);
    }
    return *manager;
}

void DestroyCachingManager()
{
    // The exchange lets only one caller free the manager; a later GetCachingManager call builds a
    // new one.
    CachingManager* manager = s_CachingManager.exchange(nullptr);
    if (manager == nullptr)
        return;
    manager->~CachingManager();
    MemFree(manager, kMemFile);
}

bool IsCachingReady()
{
    const std::shared_ptr<Cache> cache = GetCachingManager().AcquireCurrentCache();
    return cache != nullptr && cache->IsReady();
}

// [SECTION] Folders
std::string GetCachingSubfolder(const std::string& name, bool create)
{
    std::string root = GetCachingRoot();
    if (root.empty())
        return std::string();
    if (name.empty() && !create)
        return root;
    if (!name.empty() && !IsSafeCacheSubfolderName(name))
    {
        ErrorStringMsg("Invalid cache folder name '%s'", name.c_str());
        return std::string();
    }
    std::string path = name.empty() ? root : JoinPath(root, name);
    if (create && !IsDirectoryPath(path))
    {
        static Mutex s_CreateMutex;
        Mutex::AutoLock lock(s_CreateMutex);
        // Tested again under the mutex, as another thread may have made the folder since the first
        // test.
        if (!IsDirectoryPath(path) && !CreateDirectoryRecursive(path))
            return std::string();
    }
    return path;
}

std::string GetCacheFolderPath(const std::string& name, bool create)
{
    if (!IsSafeCacheFolderName(name))
    {
        ErrorStringMsg("Invalid cache folder name '%s'", name.c_str());
        return std::string();
    }
    // Bundle jobs ask from worker threads: the share keeps the cache alive across a switch.
    const std::shared_ptr<Cache> cache = GetCachingManager().AcquireCurrentCache();
    std::string cacheName = cache != nullptr ? cache->GetName() : std::string("Shared");
    // The joined name has two parts, such as "Shared/abc", which the subfolder check accepts; the
    // entry name alone was held to one part above.
    return GetCachingSubfolder(JoinPath(cacheName, name), create);
}

std::string MakeTemporaryFolder()
{
    std::string temp = GetCachingSubfolder("Temp", true);
    if (temp.empty())
    {
        ErrorString("Failed to get Caching Temp directory!");
        return std::string();
    }
    return CreateTemporaryCacheFolder(temp + "/", 100);
}

bool MoveEntryFolder(const std::string& from, const std::string& to)
{
    if (PathExists(to))
    {
        ErrorStringMsg("Unable to move cache folder '%s' to '%s': destination exists", from.c_str(), to.c_str());
        return false;
    }
    FileEntry source(from.c_str()), destination(to.c_str());
    if (!FileOps::MoveFileOrDirectory(source, destination, 0))
    {
        ErrorStringMsg("Unable to move cache folder '%s' to '%s': error code - %d", from.c_str(), to.c_str(), int(source.lastError));
        return false;
    }
    // An entry in place is part of the device backup again (its "__data" stays excluded).
    SetFileFlags(to.c_str(), 1, 0);
    return true;
}

void CleanTemporaryFolders()
{
    std::string temp = GetCachingSubfolder("Temp", false);
    if (!IsDirectoryPath(temp))
        return;
    for (const std::string& name : ListFolder(temp))
    {
        std::string path = JoinPath(temp, name);
        // Both conditions are needed to keep a folder: without a "__lock" file it is deleted even
        // if another file in it is locked.
        if (PathExists(JoinPath(path, "__lock")) && IsFileOrFolderLocked(path))
            continue;
        DeleteIfExisting(path, true);
    }
}
