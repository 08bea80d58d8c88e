// The download cache: bundles downloaded with a version hash are kept below
// <Library>/ZavelCache/Shared, one folder per bundle ("__data", "__info", "__lock"), so the next
// request for the same bundle and hash loads from disk.
//
// Threads: the "ReadCacheIndex" thread rebuilds the accounting at start while the main thread
// and the loading threads use the cache; bytes used, the entries and the in-use set are touched
// only under the cache's lock. Between processes the only coordination is the "__lock" file lock:
// folders being written by anyone are left alone by eviction and clean-up. Work on other threads
// holds a share of the cache it started with (AcquireCurrentCache), so switching caches on the
// main thread never frees a cache that work still uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Mutex;
class Thread;

struct CacheEntry
{
    std::string path; // full folder path, as enumerated
    int64_t size = 0; // bytes of every file below the folder
    int64_t time = 0; // last use, seconds since 1970; 0 when the entry index is unreadable
};

class Cache
{
public:
    static const int64_t kDefaultExpirationDelay = 12960000; // 150 days in seconds

    Cache();
    // Stops the scan and waits for it; files on disk stay.
    ~Cache();
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // Sets the name and reads the expiration from the cache index; with the scan, the accounting
    // is rebuilt on the "ReadCacheIndex" thread and IsReady is false until it is done. False for a
    // name that would leave the caching root.
    bool Init(const std::string& name, bool startScan);
    void SetName(const std::string& name) { m_Name = name; }
    const std::string& GetName() const { return m_Name; }
    // The caching root joined with the name.
    std::string GetFolder() const;

    bool IsReady() const { return m_Ready.load(std::memory_order_acquire); }
    // Waits until the scan thread has ended (tests, shutdown).
    void WaitForScan();
    // Asks a running scan to stop and waits for it (the accounting stays as far as it got).
    void StopScan();

    // Writes the cache index into the cache folder (only when it exists); with updateExpiration
    // the expiration becomes now + the expiration delay first.
    void WriteCacheIndex(bool updateExpiration);

    // Adds a folder to the accounting, or deletes it when its entry index is older than the
    // expiration delay.
    void AddEntry(const std::string& folder, int64_t size);
    // Moves the entry whose path is equal to the new time.
    void UpdateEntryTime(const std::string& folder, int64_t time);
    // Evicts least recently used entries (not in use, not locked) until `bytesNeeded` fit;
    // true when they do.
    bool FreeSpace(int64_t bytesNeeded);
    // Maximum minus used; 0 when more is used than allowed.
    int64_t GetFreeBytes() const;

    void MarkInUse(const std::string& folder);
    void MarkNotInUse(const std::string& folder);
    bool IsInUse(const std::string& folder) const;

    int64_t GetExpirationTime() const { return m_ExpirationTime; }
    int64_t GetBytesUsed() const;
    int64_t GetMaximumBytes() const { return m_MaximumBytes; }
    void SetMaximumBytes(int64_t bytes) { m_MaximumBytes = bytes; }
    int64_t GetExpirationDelay() const { return m_ExpirationDelay; }
    void SetExpirationDelay(int32_t seconds) { m_ExpirationDelay = seconds; }
    // Entries from the least recently used (a copy taken under the lock).
    std::vector<CacheEntry> GetEntries() const;

private:
    static void* IndexThreadEntry(void* self);
    void ScanCacheFolder();
    void InsertEntryLocked(const CacheEntry& entry);

    struct EntrySet;
    std::string m_Name;
    int64_t m_ExpirationTime = 2147483647;
    int64_t m_BytesUsed = 0;
    int64_t m_MaximumBytes = INT64_MAX;
    int32_t m_ExpirationDelay = kDefaultExpirationDelay;
    Thread* m_IndexThread;
    bool m_ThreadStarted = false;
    Mutex* m_Lock; // guards bytes used, the entries and the in-use set
    std::atomic<bool> m_Ready{true};
    EntrySet* m_Entries;
};

class CachingManager
{
public:
    CachingManager();
    ~CachingManager();
    CachingManager(const CachingManager&) = delete;
    CachingManager& operator=(const CachingManager&) = delete;

    // Removes the current cache and creates the named one (refreshing the index of an existing
    // cache folder), then starts its scan. Null for an unsafe name. The old cache's scan stops
    // here; the cache itself is freed once no share of it is held.
    Cache* CreateCache(const std::string& name, int64_t maximumBytes);
    // Main thread: the current cache, valid until the next CreateCache.
    Cache* GetCurrentCache() const;
    // Any thread: a share of the current cache (null without one) that keeps it alive across a
    // switch until the holder lets go.
    std::shared_ptr<Cache> AcquireCurrentCache() const;
    bool IsCachingEnabled() const { return m_CachingEnabled; }
    // Whether downloads are stored with LZ4 blocks (true) or uncompressed; read by the
    // conversion threads of bundle downloads.
    bool IsCompressionEnabled() const { return m_CompressionEnabled.load(std::memory_order_relaxed); }
    void SetCompressionEnabled(bool enabled) { m_CompressionEnabled.store(enabled, std::memory_order_relaxed); }

private:
    // Stops the current cache's scan and lets go of it.
    void ReleaseCurrentCache();

    mutable std::mutex m_CurrentLock; // guards the current-cache pointer only
    std::shared_ptr<Cache> m_CurrentCache;
    bool m_CachingEnabled = false;
    std::atomic<bool> m_CompressionEnabled{true};
};

// The process-wide manager, created on first use with the cache "Shared" and a cleaned Temp
// folder. DestroyCachingManager frees it (shutdown and tests); files on disk stay.
CachingManager& GetCachingManager();
void DestroyCachingManager();
// "ZavelEngine.Caching::get_ready".
bool IsCachingReady();

// The caching root joined with the relative name (the root itself for an empty name without
// create); with create the folder is made with its parents. Empty when the name is unsafe, there
// is no caching root, or the folder cannot be made.
std::string GetCachingSubfolder(const std::string& name, bool create);
// The current cache's folder joined with an entry folder name.
std::string GetCacheFolderPath(const std::string& name, bool create);
// A new unique folder below the "Temp" subfolder; empty (with an error) when none can be made.
std::string MakeTemporaryFolder();
// Moves a finished entry folder into place; fails (with an error) when the destination exists.
bool MoveEntryFolder(const std::string& from, const std::string& to);
// Deletes every folder below "Temp" unless it holds a locked "__lock" file.
void CleanTemporaryFolders();
