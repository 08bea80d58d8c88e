// Turning archive data into a loaded AssetBundle: opening and checking the archive (CRC, node
// directory), registering its serialized files with the persistent manager, checking that they
// fit the running engine, finding or creating the bundle object and registering the bundle.
//
// Operations: the base holds the shared state and the main-thread step; the stream operation
// takes the bytes of a bundle (a download, or a whole bundle in memory) and writes the archive
// into a folder (the download cache or the memory file system); the cache operation first looks
// for a cached copy; the file operation opens an archive file where it lies.
//
// Threads: the error code is set once by compare-and-set and read without a lock; the message is
// guarded by the operation's mutex. FeedData/FinishData run on the thread that receives the
// data, the cache lookup and the file open on a background worker, IntegrateMainThread on the
// main thread. The reference count keeps the operation alive for every user.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Files/Archive/ArchiveStorageConverter.h"
#include "Runtime/Loading/AssetBundlePersistence.h"
#include "Runtime/Loading/PreloadManager.h"

class ArchiveStorageReader;
class AssetBundle;
class File;

enum AssetBundleLoadError
{
    kAssetBundleLoadOK = 0,
    kAssetBundleLoadCancelled = 1,
    kAssetBundleLoadInvalidCRC = 2,
    kAssetBundleLoadCacheFailed = 3,
    kAssetBundleLoadNotValidBundle = 4,
    kAssetBundleLoadNoSerializedData = 5,
    kAssetBundleLoadIncompatible = 6,
    kAssetBundleLoadAlreadyLoaded = 7,
    kAssetBundleLoadReadFailed = 8,
    kAssetBundleLoadDecompressFailed = 9,
};

// The table text of a code ("%s" is the operation's name).
const char* GetAssetBundleLoadErrorFormat(int code);

// What bundle loading needs from layers that are not here yet; null entries use the default.
struct AssetBundleLoadingHooks
{
    // The build's type hashes of engine classes and of script types; false when there is no entry
    // (the zero hash is expected then).
    bool (*getClassTypeHash)(int classID, Hash128& out) = nullptr;
    bool (*getScriptTypeHash)(const Hash128& scriptHash, Hash128& out) = nullptr;
};
void SetAssetBundleLoadingHooks(const AssetBundleLoadingHooks& hooks);
const AssetBundleLoadingHooks& GetAssetBundleLoadingHooks();

bool CheckAssetBundleRuntimeCompatibility(const AssetBundle& bundle, const std::string& name, std::string& message);
bool CheckSerializedFileCompatibility(const std::string& path, const std::string& name, std::string& message);

class AssetBundleLoadFromAsyncOperation : public PreloadManagerOperation
{
public:
    // Leaves the reference count at 2: the creator's and the completion path's.
    explicit AssetBundleLoadFromAsyncOperation(const std::string& name);

    void IntegrateMainThread() override;
    // Download path (main thread): the main-thread step, then drops the completion reference.
    void IntegrateAndRelease();
    // Hands the operation to the preload manager and drops the completion reference.
    void QueueToPreloadManager();

    // 0 ready, 1 unusable archive, -1 cannot be opened or fails the CRC test.
    int InitializeArchive(const std::string& path);
    bool VerifyCRC();
    // First error wins; every code but 1 is reported as an error.
    void SetError(int code, const char* message = nullptr);
    void Cancel() { SetError(kAssetBundleLoadCancelled); }

    int GetErrorCode() const { return m_ErrorCode.load(std::memory_order_acquire); }
    // Empty when no error is recorded.
    std::string GetErrorMessage();
    InstanceID GetAssetBundleInstanceID() const { return m_BundleInstanceID; }
    uint32_t GetExpectedCRC() const { return m_ExpectedCRC; }
    void SetExpectedCRC(uint32_t crc) { m_ExpectedCRC = crc; }
    void DisableCompatibilityChecks() { m_CompatibilityChecks = false; }
    const std::string& GetName() const { return m_Name; }
    const std::string& GetDataFolder() const { return m_DataFolder; }
    bool IsDataFolderCached() const { return m_DataFolderIsCached; }
    bool HasArchiveReader() const { return m_ArchiveReader != nullptr; }

protected:
    ~AssetBundleLoadFromAsyncOperation() override;
    void CreateAssetBundleObject(const std::vector<std::string>& files);
    void DestroyArchiveReader();
    void MarkDone();

    std::string m_DataFolder;
    bool m_DataFolderIsCached = false;
    ArchiveStorageReader* m_ArchiveReader = nullptr;
    InstanceID m_BundleInstanceID = 0;
    uint32_t m_ExpectedCRC = 0;
    std::atomic<int32_t> m_ErrorCode{0};
    std::string m_ErrorMessage;
    Mutex m_Mutex;
    std::string m_Name;
    bool m_CompatibilityChecks = true;
};

// Bytes in, archive out: the bytes go to an archive converter as they arrive. When the
// archive's header is known the output folder is prepared (a temporary cache folder, else a
// memory folder) and the converter writes "__data" there, copied or recompressed to suit the
// cache; when its directory is known the nodes are checked. FinishData completes the
// conversion, checks the CRC, stores the folder in the cache and opens the archive.
//
// Threads: with asynchronous conversion the converter's own thread runs PrepareOutput and
// ValidateArchive; without it they run inside FeedData. FeedData and FinishData come from one
// thread at a time; GetProgress, GetArchiveSize and SetPriority may come from any thread.
class AssetBundleLoadFromStreamAsyncOperation : public AssetBundleLoadFromAsyncOperation, public IArchiveStorageConverterListener
{
public:
    // Bytes one stream may deliver before it is refused.
    static constexpr uint64_t kMaxStreamBytes = uint64_t(1) << 32;
    // Block size of the archive written into the cache when it recompresses.
    static constexpr uint32_t kCacheBlockSize = 0x20000;

    explicit AssetBundleLoadFromStreamAsyncOperation(const std::string& name);

    bool FeedData(const void* data, size_t length);
    bool FinishData();
    uint64_t GetArchiveSize();
    float GetProgress() override;
    void SetPriority(int priority) override;

    void SetCacheKey(const std::string& key) { m_CacheKey = key; }
    const std::string& GetCacheKey() const { return m_CacheKey; }
    void SetAsynchronousConversion(bool on) { m_AsynchronousConversion = on; }

    // Steps of the conversion, in order; the first two are the converter's callbacks.
    bool PrepareOutput();
    bool PrepareCacheFolder();
    bool PrepareMemoryFolder(const std::string& firstNodeName);
    bool ValidateArchive();
    bool FinishConversion();
    bool StoreInCache();

protected:
    ~AssetBundleLoadFromStreamAsyncOperation() override;
    void CloseLockFile();

    // IArchiveStorageConverterListener
    bool HeaderReady(ArchiveStorageConverter& converter, ArchiveStorageReader& reader) override;
    bool DirectoryReady(ArchiveStorageConverter& converter, ArchiveStorageReader& reader) override;

    // Created on the first data, destroyed when the conversion ends. m_ConverterMutex guards the
    // pointer against readers on other threads (progress, size, priority); the conversion
    // itself never runs under it, as the converter's thread calls back into the operation.
    ArchiveStorageConverter* m_Converter = nullptr;
    Mutex m_ConverterMutex;
    uint64_t m_BytesFed = 0;
    std::atomic<bool> m_Converted{false}; // the converter finished its output
    File* m_LockFile = nullptr;
    std::string m_CacheKey;
    bool m_AsynchronousConversion = false;
};

class AssetBundleLoadFromCacheAsyncOperation : public AssetBundleLoadFromStreamAsyncOperation
{
public:
    explicit AssetBundleLoadFromCacheAsyncOperation(const std::string& url);

    void SetVersionHash(const Hash128& hash) { m_VersionHash = hash; }
    const Hash128& GetVersionHash() const { return m_VersionHash; }
    const std::string& GetURL() const { return m_URL; }
    // Sets the cache key and schedules the lookup on the background workers.
    void Start();
    static void LoadFromCacheJob(void* operation);
    bool TryLoadFromCache();

protected:
    ~AssetBundleLoadFromCacheAsyncOperation() override = default;

private:
    Hash128 m_VersionHash;
    std::string m_URL;
};

// An archive file opened where it lies (the data folder stays empty: the file is not ours).
class AssetBundleLoadFromFileAsyncOperation : public AssetBundleLoadFromAsyncOperation
{
public:
    explicit AssetBundleLoadFromFileAsyncOperation(const std::string& path);
    // Schedules the opening on the background workers, then queues the operation.
    void Start();
    static void LoadFromFileJob(void* operation);
    // The opening itself (any thread): error 8 when the file cannot be read, 4 when it is not
    // an archive this engine reads.
    bool OpenArchive();

protected:
    ~AssetBundleLoadFromFileAsyncOperation() override = default;

private:
    std::string m_Path;
};

// Main-thread conveniences: the whole load in one call; the bundle or null (the error is
// reported). They wait for the preload manager when the operation is queued there.
AssetBundle* LoadAssetBundleFromFile(const std::string& path, uint32_t crc, int* errorCode = nullptr);
AssetBundle* LoadAssetBundleFromMemory(const void* data, size_t size, uint32_t crc, int* errorCode = nullptr);
