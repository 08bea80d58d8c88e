// The persistent manager: owns every serialized file the engine opened, turns instance ids of
// serialized objects into objects on demand, loads whole files and lists of objects on the
// loading thread, holds what it read until the main thread integrates it, and answers the
// file-level queries of loading code.
//
// Locks (all recursive), in the one order they may nest:
//   file lock -> integration lock -> object-registry lock (BaseObject.h)
// The external-paths lock nests inside the file lock and takes nothing else.
// The file lock guards the file table, path names, name spaces, the id mapper, the remap table
// and the active read file; the integration lock guards the pending-object table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "Runtime/Serialization/InstanceIDMapper.h"
#include "Runtime/Serialization/PersistentReferenceMapper.h"
#include "Runtime/Serialization/SerializedFile.h"

class IntegrationQueue;
class PostLoadQueue;
class ResourceImage;

// Reads a serialized file's companion resource file ("resG", "res") whole. The image type
// belongs to the loading layer, which sits above serialization, so that layer installs the
// reader (a ResourceImage that is not IsValid() must give null).
class CompanionFileReader
{
public:
    virtual ~CompanionFileReader() {}
    // The whole file, or null when it cannot be read whole (the reader reports why).
    virtual ResourceImage* ReadWhole(const std::string& path) = 0;
    virtual void Free(ResourceImage* image) = 0;
};
// Null uninstalls; then an existing companion cannot be read and its file does not open. A
// reader frees the images it read, so it must outlive the files that hold them.
void SetCompanionFileReader(CompanionFileReader* reader);

// File queries the manager makes, through the installed SerializedFileAccess (POSIX by default).
bool IsExistingFile(const std::string& path);
std::string GetAbsoluteFilePath(const std::string& path);
std::string AppendPathExtension(const std::string& path, const char* extension);

struct SerializedFileEntry
{
    SerializedFile* file = nullptr;             // one reference of the file's count while open
    dynamic_array<int64_t>* destroyedPathIDs = nullptr;
    int32_t loadResult = 0;                     // 0 ok, 1 newer version, -1 other failure
    ResourceImage* resourceImages[2] = {nullptr, nullptr};
    CompanionFileReader* imageReader = nullptr;  // frees the images it made
};

struct LoadProgress
{
    struct Callback
    {
        void (*function)(Object* object, void* userData);
        void* userData;
    };
    float* progressOut = nullptr;
    float weight = 1.0f;
    float total = 0.0f;
    float done = 0.0f;
    dynamic_array<Callback> callbacks{kMemSerialization};

    void Step();
};

enum
{
    // LoadFileObjects: ids come from a sequential range given up after the load (scene contents).
    kLoadFileSequentialRange = 1,
    kBuiltinResourcesFileOption = 0x1000000,
};

class PersistentManager : public PersistentObjectProvider, public PersistentReferenceMapper
{
public:
    PersistentManager();
    ~PersistentManager() override;
    PersistentManager(const PersistentManager&) = delete;
    PersistentManager& operator=(const PersistentManager&) = delete;

    // File identities (no base implementation).
    virtual int32_t InsertFileIdentifier(const FileIdentifier& record, bool create) = 0;
    virtual int32_t InsertPathName(const std::string& path, bool create) = 0;
    virtual std::string GetPathName(int32_t fileIndex) = 0;
    virtual FileIdentifier GetFileIdentifier(int32_t fileIndex) = 0;

    // [Object access]
    Object* LoadObject(InstanceID id) override;
    Object* ReadObject(InstanceID id);
    Object* GetOrCreateObject(InstanceID id) override;
    // Entered with the integration lock held; releases it.
    Object* TakeObjectAwaitingIntegration(InstanceID id);
    // The main thread's time-sliced integration never waits for the loading thread.
    bool TryLockIntegration() { return m_IntegrationMutex.TryLock(); }
    void IntegrateLoadedObjects();
    bool ReloadFromDisk(Object* object);
    void LoadObjectsByInstanceID(const InstanceID* ids, int count, LoadProgress& progress);
    int LoadFileObjects(const std::string& path, const int64_t* pathIDs, InstanceID* ids, int count, int flags, LoadProgress& progress);
    int LoadFile(const std::string& path);
    void IntegrateAllPendingObjects();
    void MovePendingObjectsToQueue(PostLoadQueue& queue);
    void ExtractPendingObjects(const InstanceID* ids, int count, PostLoadQueue& queue);
    Object* FindPendingObject(InstanceID id);
    Object* FindReadPendingObject(InstanceID id) override;
    // Pushes the id of every pending object onto the time-sliced integration's queue; false when
    // the queue refused one (the refused ones stay pending here).
    bool QueuePendingInstanceIDs(IntegrationQueue& queue);
    // Appends the id of every pending object.
    void GetPendingInstanceIDs(dynamic_array<InstanceID>& out);
    void RemoveAlreadyLoadedIDs(InstanceID* ids, int count);
    bool IsObjectLoadable(InstanceID id) override;
    void MakeObjectUnpersistent(InstanceID id, int mode) override;
    void RecordDestroyedObject(InstanceID id);

    // [Files] Caller holds the file lock.
    SerializedFileEntry* GetFileEntry(int32_t fileIndex);
    SerializedFile* GetFileIfObjectAvailable(int32_t fileIndex, int64_t pathID);
    // The loadable file holding the object with the id, or null; fills `where`.
    SerializedFile* FindObjectFile(InstanceID id, SerializedFileIndexAndPathID& where);

    // [Instance-id mapping]
    InstanceID FileAndPathIDToInstanceID(int32_t fileID, int64_t pathID) override;
    InstanceID FileAndPathIDToInstanceIDInFile(int32_t fileIndex, int32_t localFileID, int64_t pathID);
    PPtrIDs InstanceIDToFileAndPathID(int32_t instanceID) override;
    void ReserveInstanceIDRanges();
    InstanceIDMapper& GetMapper() { return m_Mapper; }

    // [Streams and queries]
    SerializedFile* GetSerializedFile(const std::string& path);
    bool LoadExternalStream(const std::string& name, const std::string& filePath, int32_t options, size_t startOffset = 0, int64_t length = -1);
    void UnloadStream(const std::string& path, bool forgetDestroyed);
    void UnloadUnusedStreams();
    // UnloadUnusedStreams without its console line, for callers that print their own.
    void CloseUnusedStreams(int& unloaded, int& kept);
    bool IsStreamLoaded(const std::string& path);
    bool IsExternalStream(const std::string& path);
    std::string GetLoadError(const std::string& path);
    std::string RemapPath(const std::string& path);
    void SetPathRemap(const std::string& path, const std::string& replacement);
    void Lock() { m_FileMutex.Lock(); }
    void Unlock() { m_FileMutex.Unlock(); }
    bool FindFileAndPathID(InstanceID id, SerializedFileIndexAndPathID& out);
    int GetSerializedClassID(InstanceID id);
    InstanceID GetInstanceIDForPath(const char* path, int64_t pathID) override;
    int GetClassIDForPath(const std::string& path, int64_t pathID);
    void GetPathIDsOfFile(const std::string& path, dynamic_array<int64_t>& out);
    void GetPathIDsAndClassIDsOfFile(const std::string& path, dynamic_array<int64_t>& pathIDs, dynamic_array<int32_t>& classIDs);
    void CollectLiveInstanceIDsOfFile(const std::string& path, std::set<int32_t>& out);
    bool ForgetFileInstanceIDs(const std::string& path);

    // Test view.
    int32_t GetActiveReadFile() const { return m_ActiveReadFile; }
    size_t GetPendingCount();

protected:
    // Appends an entry and its two name spaces; caller holds the file lock.
    int32_t AppendFileEntry();

private:
    // Keyed by instance id. The two flags ride in the low bits of the object's address (objects
    // are allocated 16-aligned), so a bucket of the table is 16 bytes rather than 32: a bulk load
    // fills a table of several hundred thousand buckets.
    struct PendingObject
    {
        uintptr_t bits = 0;
        static constexpr uintptr_t kReadFinished = 1, kReadRequested = 2, kFlags = 3;
        PendingObject() = default;
        PendingObject(Object* object, bool readRequested) : bits(reinterpret_cast<uintptr_t>(object) | (readRequested ? kReadRequested : uintptr_t(0))) {}
        Object* object() const { return reinterpret_cast<Object*>(bits & ~uintptr_t(kFlags)); }
        bool readFinished() const { return (bits & kReadFinished) != 0; }
        bool readRequested() const { return (bits & kReadRequested) != 0; }
        void SetReadFinished() { bits |= kReadFinished; }
        void SetReadRequested() { bits |= kReadRequested; }
    };
    static_assert(sizeof(PendingObject) == sizeof(void*), "a pending bucket is the key and one word");
    struct PendingTable;

    // The pending object for the id, created (not read) when there is none; null when the file
    // cannot produce it.
    Object* CreatePendingObject(SerializedFile& file, int32_t fileIndex, int64_t pathID, InstanceID id, bool readRequested);
    Object* ProduceObject(SerializedFile& file, int32_t fileIndex, int64_t pathID, InstanceID id);
    // Gives a script behaviour its script before its data is read (ScriptBehaviourLoadHooks.h).
    void PrepareScriptBehaviour(Object& behaviour, int32_t fileIndex, const LocalSerializedObjectIdentifier& script);
    void ReadIntoPending(SerializedFile& file, int32_t fileIndex, int64_t pathID, Object& object, bool persistent);
    void PrefetchLookups(int32_t fileIndex, const int64_t* pathIDs, const InstanceID* ids, int count);
    void FinishObjectRead(InstanceID id);
    void ReadRemainingCreatedObjects();
    void BuildNameSpaces(int32_t fileIndex);
    void CloseEntry(int32_t fileIndex, bool freeDestroyed);
    void FreeResourceImages(SerializedFileEntry& entry);
    bool IsDestroyed(const SerializedFileEntry& entry, int64_t pathID) const;

    dynamic_array<SerializedFileEntry> m_Files{kMemDynamicArray};
    std::vector<std::map<int32_t, int32_t>> m_GlobalToLocal;
    std::vector<std::map<int32_t, int32_t>> m_LocalToGlobal;
    InstanceIDMapper m_Mapper;
    std::map<std::string, std::string> m_PathRemap;  // lower-cased path -> replacement
    int32_t m_ReadOptions = 2;
    int32_t m_ActiveReadFile = -1;
    int32_t m_ActiveWriteFile = -1;
    std::set<std::string> m_ExternalStreamPaths;
    Mutex m_FileMutex;
    Mutex m_IntegrationMutex;
    Mutex m_ExternalPathsMutex;
    std::unique_ptr<PendingTable> m_Pending;
};

// Names files by their path; ASCII letters fold to lower case.
class PathNamePersistentManager : public PersistentManager
{
public:
    int32_t InsertFileIdentifier(const FileIdentifier& record, bool create) override;
    int32_t InsertPathName(const std::string& path, bool create) override;
    std::string GetPathName(int32_t fileIndex) override;
    FileIdentifier GetFileIdentifier(int32_t fileIndex) override;

private:
    std::map<std::string, int32_t> m_IndexByName;
    std::vector<std::string> m_Names;
};

// The one instance: created at start-up (installs itself as the object model's provider and the
// reference mapper, registers the built-in converters and renamed fields) and destroyed at
// shutdown. Main thread only.
void CreatePersistentManager();
void CleanupPersistentManager();
PersistentManager& GetPersistentManager();
PersistentManager* GetPersistentManagerPtr();

// Script types use negative type ids.
inline bool IsScriptTypeID(int32_t typeID) { return typeID < 0; }
