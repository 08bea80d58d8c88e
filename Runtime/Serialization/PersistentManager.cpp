// Index:
//   [SECTION] Helpers and globals
//   [SECTION] Pending objects
//   [SECTION] Object access
//   [SECTION] Bulk loads
//   [SECTION] Files and name spaces
//   [SECTION] Instance-id mapping
//   [SECTION] Streams and queries
//   [SECTION] Path names
//
// Loading one object on the main thread:
//   LoadObject -> (taken from the pending table) | ReadObject -> CreatePendingObject ->
//   ProduceObject -> SerializedFile::ReadObject (references create further pending objects
//   through GetOrCreateObject) -> FinishObjectRead -> IntegrateLoadedObjects -> PostLoadQueue.
#include "Runtime/Serialization/PersistentManager.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <google/dense_hash_map>

#include "Runtime/Core/IO/AsyncReadManager.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/InstanceIDMap.h"
#include "Runtime/Objects/PostLoadQueue.h"
#include "Runtime/Serialization/IntegrationQueue.h"
#include "Runtime/Serialization/ObjectReadTarget.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/ScriptBehaviourLoadHooks.h"
#include "Runtime/Serialization/SerializedFileAccess.h"
#include "Runtime/Serialization/SerializationLog.h"

// =====================================================================================
// [SECTION] Helpers and globals
// =====================================================================================
namespace
{
// Set by CreatePersistentManager and cleared by CleanupPersistentManager. GetPersistentManager may
// be called only between the two; GetPersistentManagerPtr gives null outside them.
PersistentManager* s_Manager = nullptr;
ScriptBehaviourLoadHooks s_ScriptBehaviourHooks;
std::atomic<bool> s_ReportedUnpreparedBehaviour{false};
CompanionFileReader* s_CompanionReader = nullptr;

// Changes only the bytes A to Z, whatever the locale. Names that differ in the case of non-ASCII
// letters therefore remain different keys.
std::string ToLowerASCII(const std::string& s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

// GetPathIDsOfFile hands this to the file as its filter, so loading a whole file passes over
// objects of unregistered, abstract or factory-less classes instead of failing on each.
bool IsCreatableClass(int classID)
{
    const ClassInfo* info = ClassRegistry::FindClass(classID);
    return info != nullptr && !info->isAbstract && info->factory != nullptr;
}

struct UnlockGuard
{
    explicit UnlockGuard(Mutex& m) : mutex(m) {}
    ~UnlockGuard() { mutex.Unlock(); }
    Mutex& mutex;
};
}

void SetCompanionFileReader(CompanionFileReader* reader) { s_CompanionReader = reader; }

bool IsExistingFile(const std::string& path) { return GetSerializedFileAccess().IsExistingFile(path); }
std::string GetAbsoluteFilePath(const std::string& path) { return GetSerializedFileAccess().GetAbsolutePath(path); }

std::string AppendPathExtension(const std::string& path, const char* extension) { return path + "." + extension; }

void LoadProgress::Step()
{
    // Steps beyond total have no effect. From done = 0, with a total of 4 and a weight of 0.5, the
    // first step writes 1 x 0.5 / 4 = 0.125 and the fourth 0.5. A total of 0 writes 1 instead of
    // dividing by zero.
    done = std::min(done + 1.0f, total);
    if (progressOut != nullptr)
        *progressOut = total == 0.0f ? 1.0f : done * weight / total;
}

void CreatePersistentManager()
{
    if (s_Manager != nullptr)
        return;
    s_Manager = new PathNamePersistentManager();
    RegisterBuiltinTypeConverters();
    RegisterBuiltinRenamedFields();
    SetPersistentObjectProvider(s_Manager);
    SetPersistentReferenceMapper(s_Manager);
}

void CleanupPersistentManager()
{
    if (s_Manager == nullptr)
        return;
    SetPersistentObjectProvider(nullptr);
    SetPersistentReferenceMapper(nullptr);
    delete s_Manager;
    s_Manager = nullptr;
    ClearTypeConverters();
    // No file is left to read for: the reads' worker goes with the manager.
    ReleaseAsyncReadManager();
}

PersistentManager& GetPersistentManager() { return *s_Manager; }
PersistentManager* GetPersistentManagerPtr() { return s_Manager; }

void SetScriptBehaviourLoadHooks(const ScriptBehaviourLoadHooks& hooks)
{
    s_ScriptBehaviourHooks = hooks;
    s_ReportedUnpreparedBehaviour.store(false);
}

const ScriptBehaviourLoadHooks& GetScriptBehaviourLoadHooks() { return s_ScriptBehaviourHooks; }

// =====================================================================================
// [SECTION] Pending objects
// =====================================================================================
namespace
{
struct PendingHash
{
    size_t operator()(InstanceID id) const { return InstanceIDMap::Hash(uint32_t(id)); }
};

// How many objects ahead a bulk load fetches its table slots.
constexpr int kLookAhead = 8;
}

// Objects that exist in memory but are not yet in the object registry, keyed by instance id. An
// entry goes from created to read requested to read finished. Access needs the integration lock.
struct PersistentManager::PendingTable
{
    google::dense_hash_map<InstanceID, PendingObject, PendingHash> map;
    // Ids of the bulk load under way that were found absent from the object registry when it
    // began, one bit per id at (id - absentBase) / 2. A reference between two objects of the file
    // then needs no second registry look-up (a cache miss each) to learn that its target does
    // not exist yet. A bit is cleared when its object leaves this table for the registry.
    InstanceID absentBase = 0;
    dynamic_array<uint64_t> absent{kMemSerialization};
    // Entries created as a reference's target and not yet asked to be read: when none are left,
    // finding them needs no walk over the whole table.
    size_t unrequested = 0;
    PendingTable()
    {
        // dense_hash_map needs both marker keys, the empty one before any insertion; neither -1
        // nor -2 may then be an instance id in this table.
        map.set_empty_key(-1);
        map.set_deleted_key(-2);
    }
    // False means only that the registry must be asked. With absentBase 104, id 110 has offset 6
    // and so bit 3. An id below the base wraps to a huge offset, which the size test turns down;
    // an odd offset has no bit.
    bool KnownAbsent(InstanceID id) const
    {
        uint32_t offset = uint32_t(id) - uint32_t(absentBase);
        if ((offset & 1u) != 0 || absent.empty())
            return false;
        size_t bit = offset >> 1;
        return bit < absent.size() * 64 && (absent[bit >> 6] >> (bit & 63) & 1u) != 0;
    }
    // Has to run when an object moves from this table to the registry: a bit left set would make
    // GetOrCreateObject skip the registry and create a second object with the same id.
    void ForgetAbsent(InstanceID id)
    {
        if (KnownAbsent(id))
        {
            size_t bit = (uint32_t(id) - uint32_t(absentBase)) >> 1;
            absent[bit >> 6] &= ~(uint64_t(1) << (bit & 63));
        }
    }
    // ids: the load's ids, 0 for the ones not to load (they are live or unmapped).
    void RecordAbsent(const InstanceID* ids, int count)
    {
        absent.clear();
        InstanceID low = INT32_MAX, high = INT32_MIN;
        for (int k = 0; k < count; ++k)
            if (ids[k] != 0)
            {
                low = std::min(low, ids[k]);
                high = std::max(high, ids[k]);
            }
        if (low > high)
            return;
        // One bit for every second id: 104 to 110 takes (6 >> 1) + 1 = 4 bits. Subtracting as
        // uint32_t keeps the distance right where a signed difference would overflow.
        uint64_t bits = ((uint64_t(uint32_t(high) - uint32_t(low))) >> 1) + 1;
        // Ids far apart (ids of several files' ranges) are left to the registry.
        if (bits > uint64_t(count) * 8 + 1024)
            return;
        absentBase = low;
        absent.resize_initialized(size_t((bits + 63) / 64), 0);
        for (int k = 0; k < count; ++k)
        {
            uint32_t offset = uint32_t(ids[k]) - uint32_t(low);
            // offset >> 7 picks the word, as 64 bits span 128 ids, and the six bits above the
            // lowest pick the bit in it. With low = 104, ids 104 and 110 set bits 0 and 3 of word
            // 0, which becomes 9.
            if (ids[k] != 0 && (offset & 1u) == 0)
                absent[offset >> 7] |= uint64_t(1) << ((offset >> 1) & 63);
        }
    }
};

PersistentManager::PersistentManager() : m_Pending(new PendingTable()) {}

PersistentManager::~PersistentManager()
{
    {
        Mutex::AutoLock lock(m_FileMutex);
        for (size_t i = 0; i < m_Files.size(); ++i)
            CloseEntry(int32_t(i), true);
    }
    // Objects created but never integrated are not in the registry: free them here.
    Mutex::AutoLock lock(m_IntegrationMutex);
    for (auto& entry : m_Pending->map)
        if (entry.second.object() != nullptr)
            Object::DeleteUnregistered(entry.second.object());
    m_Pending->map.clear();
    if (GetPersistentReferenceMapper() == this)
        SetPersistentReferenceMapper(nullptr);
    if (GetPersistentObjectProvider() == this)
        SetPersistentObjectProvider(nullptr);
}

size_t PersistentManager::GetPendingCount()
{
    Mutex::AutoLock lock(m_IntegrationMutex);
    return m_Pending->map.size();
}

// Returns the object pending under id, or creates it. References create their target with
// readRequested false; ReadObject and the bulk loads pass true because they read it straight
// afterwards. Null when the file has no such object or its class cannot be made.
Object* PersistentManager::CreatePendingObject(SerializedFile& file, int32_t fileIndex, int64_t pathID, InstanceID id, bool readRequested)
{
    Mutex::AutoLock lock(m_IntegrationMutex);
    auto it = m_Pending->map.find(id);
    if (it != m_Pending->map.end())
    {
        // An earlier reference created this entry and it is now about to be read. The count drops
        // only at the change of the flag, so it keeps matching the entries that
        // ReadRemainingCreatedObjects has to find.
        if (readRequested && !it->second.readRequested())
        {
            it->second.SetReadRequested();
            --m_Pending->unrequested;
        }
        return it->second.object();
    }
    Object* object = ProduceObject(file, fileIndex, pathID, id);
    if (object == nullptr)
        return nullptr;
    // The flags need the low address bits clear (the class factory aligns to 16).
    if ((reinterpret_cast<uintptr_t>(object) & PendingObject::kFlags) != 0)
    {
        SerializationReport(FormatLogString("An object of class %d is not aligned to 4 bytes; it is not loaded.", int(object->GetDynamicClassID())),
                            kSerializationModeError, __LINE__);
        Object::DeleteUnregistered(object);
        return nullptr;
    }
    m_Pending->map[id] = PendingObject(object, readRequested);
    if (!readRequested)
        ++m_Pending->unrequested;
    return object;
}

// Makes the bare object from the class and memory label that the file records; its fields are not
// read yet. A script behaviour is prepared here so that the hook has run before ReadIntoPending
// transfers the fields.
Object* PersistentManager::ProduceObject(SerializedFile& file, int32_t fileIndex, int64_t pathID, InstanceID id)
{
    int16_t classID = 0;
    LocalSerializedObjectIdentifier script;
    MemLabelId label = kMemBaseObject;
    if (!file.GetObjectInfo(pathID, classID, script, label))
        return nullptr;
    Object* object = ClassRegistry::CreateObject(classID, id, label, kCreateObjectFromNonMainThread);
    if (object == nullptr)
    {
        SerializationReport(FormatLogString("Could not produce class with ID %d.\nThis could be caused by a class being stripped from the build "
                                            "even though it is needed. Try disabling 'Strip Engine Code' in Player Settings.",
                                            int(classID)),
                            kSerializationModeError, __LINE__);
        return nullptr;
    }
    if (script.localIdentifierInFile != 0 && ClassRegistry::IsDerivedFrom(classID, kScriptBehaviourClassID))
        PrepareScriptBehaviour(*object, fileIndex, script);
    return object;
}

// Integration lock held (the pending table is read).
void PersistentManager::PrepareScriptBehaviour(Object& behaviour, int32_t fileIndex, const LocalSerializedObjectIdentifier& script)
{
    // Resolved through the name space of the behaviour's own file, not the active read file: a
    // reference can create a behaviour that lives in another file than the one being read.
    const InstanceID scriptID = FileAndPathIDToInstanceIDInFile(fileIndex, script.localSerializedFileIndex, script.localIdentifierInFile);
    Object* scriptObject = nullptr;
    auto pending = m_Pending->map.find(scriptID);
    if (pending != m_Pending->map.end())
        scriptObject = pending->second.object();
    else
        scriptObject = Object::FindLiveObjectLocked(scriptID);
    // An object of another class under the script's id counts as no script. The hook then gets
    // null with the id, as it does for a script that is not loaded.
    if (scriptObject != nullptr && !scriptObject->IsDerivedFrom(kScriptAssetClassID))
        scriptObject = nullptr;
    const ScriptBehaviourLoadHooks& hooks = GetScriptBehaviourLoadHooks();
    if (hooks.prepareBehaviour != nullptr)
    {
        hooks.prepareBehaviour(behaviour, scriptID, scriptObject);
        return;
    }
    if (!s_ReportedUnpreparedBehaviour.exchange(true))
        SerializationReport(FormatLogString("A script behaviour (instance %d, script instance %d) was loaded, but no scripting bridge "
                                            "is installed to prepare it: its script's fields are not read. This is reported once.",
                                            int(behaviour.GetInstanceID()), int(scriptID)),
                            kSerializationModeError, __LINE__);
}

void PersistentManager::FinishObjectRead(InstanceID id)
{
    Mutex::AutoLock lock(m_IntegrationMutex);
    auto it = m_Pending->map.find(id);
    if (it == m_Pending->map.end())
        return;
    // PostLoadThreaded comes before the finished flag, both under the integration lock, so
    // TakeObjectAwaitingIntegration and FindReadPendingObject do not hand out an object whose
    // threaded step is still to run.
    it->second.object()->PostLoadThreaded();
    it->second.SetReadFinished();
}

void PersistentManager::ReadIntoPending(SerializedFile& file, int32_t fileIndex, int64_t pathID, Object& object, bool persistent)
{
    // FileAndPathIDToInstanceID resolves the references met during the read against
    // m_ActiveReadFile. The old value is put back rather than -1 because LoadFileObjects keeps its
    // file set over its whole loop.
    int32_t previous = m_ActiveReadFile;
    m_ActiveReadFile = fileIndex;
    ObjectReadTarget target(object);
    file.ReadObject(pathID, 1, persistent, nullptr, nullptr, target);
    m_ActiveReadFile = previous;
}

Object* PersistentManager::FindPendingObject(InstanceID id)
{
    Mutex::AutoLock lock(m_IntegrationMutex);
    auto it = m_Pending->map.find(id);
    return it != m_Pending->map.end() ? it->second.object() : nullptr;
}

Object* PersistentManager::FindReadPendingObject(InstanceID id)
{
    Mutex::AutoLock lock(m_IntegrationMutex);
    auto it = m_Pending->map.find(id);
    return it != m_Pending->map.end() && it->second.readFinished() ? it->second.object() : nullptr;
}

// Copies the ids and leaves the table as it is. On false, ids pushed before the refusal stay in
// the queue, so a failed call may have queued some of them.
bool PersistentManager::QueuePendingInstanceIDs(IntegrationQueue& queue)
{
    Mutex::AutoLock lock(m_IntegrationMutex);
    for (auto& entry : m_Pending->map)
    {
        if (!queue.Push32(uint32_t(entry.first)))
            return false;
    }
    return true;
}

void PersistentManager::GetPendingInstanceIDs(dynamic_array<InstanceID>& out)
{
    Mutex::AutoLock lock(m_IntegrationMutex);
    for (auto& entry : m_Pending->map)
        out.push_back(entry.first);
}

void PersistentManager::MovePendingObjectsToQueue(PostLoadQueue& queue)
{
    Mutex::AutoLock lock(m_IntegrationMutex);
    queue.Reserve(m_Pending->map.size());
    // The objects are scattered and long out of the processor's cache: each is fetched a few
    // entries ahead of the one added.
    auto ahead = m_Pending->map.begin();
    // Fetches the first eight objects. The loop below keeps ahead eight entries in front, so entry
    // 8 is fetched while entry 0 is added.
    for (int i = 0; i < 8 && ahead != m_Pending->map.end(); ++i, ++ahead)
        __builtin_prefetch(ahead->second.object());
    for (auto& entry : m_Pending->map)
    {
        if (ahead != m_Pending->map.end())
        {
            __builtin_prefetch(ahead->second.object());
            ++ahead;
        }
        if (entry.second.object() != nullptr)
            queue.Add(entry.second.object());
    }
    m_Pending->map.clear();
    m_Pending->absent.clear();
    m_Pending->unrequested = 0;
}

// Takes only the listed objects and passes over ids without an entry. Entries never asked to be
// read can be taken too, so the unrequested count has to drop for them.
void PersistentManager::ExtractPendingObjects(const InstanceID* ids, int count, PostLoadQueue& queue)
{
    Mutex::AutoLock lock(m_IntegrationMutex);
    for (int i = 0; i < count; ++i)
    {
        auto it = m_Pending->map.find(ids[i]);
        if (it == m_Pending->map.end())
            continue;
        if (it->second.object() != nullptr)
            queue.Add(it->second.object());
        if (!it->second.readRequested())
            --m_Pending->unrequested;
        m_Pending->map.erase(it);
        m_Pending->ForgetAbsent(ids[i]);
    }
}

// Overwrites each pending or live id with 0, keeping positions so that the array stays parallel to
// the path ids. With 10 and 30 pending, ids 10 and 20 become 0 and 20. The pending ids are copied
// out so that this method's hold on the integration lock ends before it takes the registry lock.
void PersistentManager::RemoveAlreadyLoadedIDs(InstanceID* ids, int count)
{
    dynamic_array<InstanceID> pending(kMemTempAlloc);
    {
        Mutex::AutoLock lock(m_IntegrationMutex);
        pending.reserve(m_Pending->map.size());
        for (auto& entry : m_Pending->map)
            pending.push_back(entry.first);
    }
    std::sort(pending.begin(), pending.end());
    for (int i = 0; i < count; ++i)
        if (std::binary_search(pending.begin(), pending.end(), ids[i]))
            ids[i] = 0;
    ObjectRegistryAutoLock registry;
    Object::ClearLiveInstanceIDs(ids, size_t(count));
}

// =====================================================================================
// [SECTION] Object access
// =====================================================================================
Object* PersistentManager::ReadObject(InstanceID id)
{
    // This method holds the file lock through the whole read but the integration lock only around
    // uses of the table, so finished objects can be taken by the main thread while a loading
    // thread reads.
    Mutex::AutoLock fileLock(m_FileMutex);
    {
        Mutex::AutoLock lock(m_IntegrationMutex);
        auto it = m_Pending->map.find(id);
        if (it != m_Pending->map.end() && it->second.readRequested())
            return it->second.object();
    }
    SerializedFileIndexAndPathID where;
    SerializedFile* file = FindObjectFile(id, where);
    if (file == nullptr)
        return nullptr;
    Object* object = CreatePendingObject(*file, where.fileIndex, where.pathID, id, true);
    if (object == nullptr)
        return nullptr;
    ReadIntoPending(*file, where.fileIndex, where.pathID, *object, true);
    FinishObjectRead(id);
    return object;
}

// The integration lock is taken for the table look-up, and TakeObjectAwaitingIntegration releases
// it on every path. Only then is the file lock taken, which keeps the order of file lock before
// integration lock. An object not ready in the table is read, and everything pending is integrated
// with it.
Object* PersistentManager::LoadObject(InstanceID id)
{
    m_IntegrationMutex.Lock();
    if (Object* object = TakeObjectAwaitingIntegration(id))
        return object;
    Mutex::AutoLock fileLock(m_FileMutex);
    // The active read is this thread's own, since a reader holds the file lock until its read
    // ends. Loading now would integrate objects whose fields are only partly read.
    if (m_ActiveReadFile != -1)
    {
        SerializationReport("Recursive Serialization is not supported. You can't dereference a PPtr while loading. (Constructors of C# classes may "
                            "not load objects either eg. EditorGUIUtility.TextContent should be moved to OnEnable. See stacktrace.)",
                            kSerializationModeError, __LINE__);
        return nullptr;
    }
    Object* object = ReadObject(id);
    if (object != nullptr)
        IntegrateLoadedObjects();
    return object;
}

// Resolves a reference without reading its target, which is only created as an unrequested pending
// object. A cycle of references thus ends at the entry already made, and
// ReadRemainingCreatedObjects reads the target later.
Object* PersistentManager::GetOrCreateObject(InstanceID id)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    Mutex::AutoLock lock(m_IntegrationMutex);
    // An object is either pending or in the registry, never both (it leaves this table as it
    // enters the registry, under the integration lock held here), so the order of the two
    // look-ups does not change the answer; the pending table is the smaller, and during a bulk
    // load it holds most targets.
    auto it = m_Pending->map.find(id);
    if (it != m_Pending->map.end())
        return it->second.object();
    if (!m_Pending->KnownAbsent(id))
        if (Object* live = Object::FindLiveObjectLocked(id))
            return live;
    SerializedFileIndexAndPathID where;
    SerializedFile* file = FindObjectFile(id, where);
    if (file == nullptr)
        return nullptr;
    return CreatePendingObject(*file, where.fileIndex, where.pathID, id, false);
}

// Called with the integration lock held and releases it on every return. A finished object leaves
// the table and enters the registry under that one hold, so a look-up under the lock finds it in
// one or the other.
Object* PersistentManager::TakeObjectAwaitingIntegration(InstanceID id)
{
    Object* object = nullptr;
    {
        UnlockGuard release(m_IntegrationMutex);
        auto it = m_Pending->map.find(id);
        if (it == m_Pending->map.end() || !it->second.readFinished())
            return nullptr;
        object = it->second.object();
        if (!it->second.readRequested())
            --m_Pending->unrequested;
        m_Pending->map.erase(it);
        m_Pending->ForgetAbsent(id);
        Object::InsertIntoRegistryLocked(object);
    }
    // Runs after the guard's release, so that the activation does not work under this hold of the
    // lock.
    object->PostLoadActivate(3);
    return object;
}

void PersistentManager::IntegrateLoadedObjects()
{
    // The file lock first: reading the remaining objects takes it, and taking it after the
    // integration lock would invert the lock order against a loading thread.
    Mutex::AutoLock fileLock(m_FileMutex);
    Mutex::AutoLock lock(m_IntegrationMutex);
    // Activation may lead to new pending entries, so both steps repeat until the table is empty.
    // The calls below lock both mutexes again on the same thread, which therefore have to be
    // recursive.
    while (!m_Pending->map.empty())
    {
        ReadRemainingCreatedObjects();
        IntegrateAllPendingObjects();
    }
}

// Reads the targets that were created for references, in passes, because each read can create
// more. If A refers to B and B to C, one pass reads B, which creates C, the next reads C, and then
// the count is 0.
void PersistentManager::ReadRemainingCreatedObjects()
{
    Mutex::AutoLock fileLock(m_FileMutex);
    dynamic_array<InstanceID> ids(kMemTempAlloc);
    for (;;)
    {
        ids.clear();
        ids.reserve(100);
        {
            Mutex::AutoLock lock(m_IntegrationMutex);
            if (m_Pending->unrequested == 0)
                return;
            // The ids are gathered first and read after the loop: a read can insert into the
            // table, which would invalidate an iteration over it.
            for (auto& entry : m_Pending->map)
                if (!entry.second.readRequested())
                    ids.push_back(entry.first);
        }
        if (ids.empty())
            return;
        // An object whose file went after it was created cannot be read: once a pass reads
        // nothing, the rest stay as they were created instead of being asked for again forever.
        int read = 0;
        for (InstanceID id : ids)
            read += ReadObject(id) != nullptr;
        if (read == 0)
            return;
    }
}

void PersistentManager::IntegrateAllPendingObjects()
{
    PostLoadQueue queue(kMemTempAlloc);
    MovePendingObjectsToQueue(queue);
    // All objects of the batch are registered before the first is activated, so an activation can
    // find the others by id whatever the order.
    queue.RegisterObjects();
    queue.ActivateInInstanceIDOrder();
}

// Reads the file's data over an existing object. This goes past the pending table, where
// FinishObjectRead would look, so both post-load steps are called directly. Targets created for
// its references are read and integrated at the end.
bool PersistentManager::ReloadFromDisk(Object* object)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    SerializedFileIndexAndPathID where;
    if (object == nullptr || !m_Mapper.FindFileAndPathID(object->GetInstanceID(), where))
    {
        ReportLogMessage("Trying to reload asset from disk that is not stored on disk", 0, "", 0, kLogModeError, object ? object->GetInstanceID() : 0);
        return false;
    }
    SerializedFile* file = GetFileIfObjectAvailable(where.fileIndex, where.pathID);
    if (file == nullptr)
    {
        ReportLogMessage("Trying to reload asset but can't find object on disk", 0, "", 0, kLogModeError, object->GetInstanceID());
        return false;
    }
    ReadIntoPending(*file, where.fileIndex, where.pathID, *object, true);
    object->PostLoadThreaded();
    object->PostLoadActivate(3);
    IntegrateLoadedObjects();
    return true;
}

bool PersistentManager::IsObjectLoadable(InstanceID id)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    SerializedFileIndexAndPathID where;
    SerializedFile* file = FindObjectFile(id, where);
    return file != nullptr && IsCreatableClass(file->GetClassID(where.pathID));
}

// Notes the path id in the file's entry so that GetFileIfObjectAvailable no longer offers the
// object, although the file still contains it. Works only for a mapped id whose file is open. The
// caller holds the file lock.
void PersistentManager::RecordDestroyedObject(InstanceID id)
{
    SerializedFileIndexAndPathID where;
    if (!m_Mapper.FindFileAndPathID(id, where) || where.fileIndex < 0 || size_t(where.fileIndex) >= m_Files.size())
        return;
    SerializedFileEntry& entry = m_Files[size_t(where.fileIndex)];
    if (entry.file == nullptr)
        return;
    if (entry.destroyedPathIDs == nullptr)
        entry.destroyedPathIDs = new dynamic_array<int64_t>(kMemSerialization);
    entry.destroyedPathIDs->push_back(where.pathID);
}

void PersistentManager::MakeObjectUnpersistent(InstanceID id, int mode)
{
    // A live object that is not persistent has nothing to undo. An object that is not loaded goes
    // on, as its mapping still has to be dropped.
    Object* live = Object::FindLiveObjectLocked(id);
    if (live != nullptr && !live->IsPersistent())
        return;
    Mutex::AutoLock fileLock(m_FileMutex);
    // Comes before RemoveInstanceID, since recording looks up the file and path id in the mapping
    // which that call removes.
    if (mode == 1)
        RecordDestroyedObject(id);
    m_Mapper.RemoveInstanceID(id);
    if (live != nullptr)
        live->SetIsPersistent(false);
}

// =====================================================================================
// [SECTION] Bulk loads (loading thread)
// =====================================================================================
void PersistentManager::LoadObjectsByInstanceID(const InstanceID* ids, int count, LoadProgress& progress)
{
    if (count <= 0)
        return;
    Mutex::AutoLock fileLock(m_FileMutex);
    // A copy, because ids that need no load are overwritten with 0. Those still step the progress,
    // so it reaches its end.
    dynamic_array<InstanceID> todo(kMemTempAlloc);
    todo.assign(ids, ids + count);
    RemoveAlreadyLoadedIDs(todo.data(), count);
    for (InstanceID id : todo)
    {
        progress.Step();
        if (id == 0)
            continue;
        SerializedFileIndexAndPathID where;
        SerializedFile* file = FindObjectFile(id, where);
        if (file == nullptr)
            continue;
        Object* object = CreatePendingObject(*file, where.fileIndex, where.pathID, id, true);
        if (object == nullptr)
            continue;
        ReadIntoPending(*file, where.fileIndex, where.pathID, *object, true);
        FinishObjectRead(id);
        // The object's own fields are read by now, but the targets of its references may only have
        // been created; those are read after the loop. Nothing is integrated here.
        for (const LoadProgress::Callback& c : progress.callbacks)
            c.function(object, c.userData);
    }
    ReadRemainingCreatedObjects();
}

// Loads the given objects of one file, or all creatable ones when count is -1, and leaves them
// pending for a later integration. ids receives the id of each path id, or 0 where there is
// nothing to load. Returns 1 if the file or the arrays cannot be used, otherwise 0, even if single
// objects could not be created.
int PersistentManager::LoadFileObjects(const std::string& path, const int64_t* pathIDs, InstanceID* ids, int count, int flags,
                                       LoadProgress& progress)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    int32_t index = InsertPathName(path, true);
    if (index == -1)
        return 1;
    SerializedFileEntry* entry = GetFileEntry(index);
    if (entry == nullptr || entry->file == nullptr)
        return 1;
    SerializedFile* file = entry->file;

    dynamic_array<int64_t> allPathIDs(kMemTempAlloc);
    dynamic_array<InstanceID> allIDs(kMemTempAlloc);
    if (count == -1)
    {
        // The caller could not know the count beforehand, so the progress total grows by it here.
        // Objects recorded as destroyed are not in the list.
        GetPathIDsOfFile(path, allPathIDs);
        count = int(allPathIDs.size());
        progress.total += float(count);
        allIDs.resize_initialized(allPathIDs.size(), 0);
        pathIDs = allPathIDs.data();
        ids = allIDs.data();
    }
    if (count > 0 && (pathIDs == nullptr || ids == nullptr))
        return 1;

    bool sequential = (flags & kLoadFileSequentialRange) != 0;
    if (sequential)
    {
        int64_t highest = 0;
        for (int k = 0; k < count; ++k)
            highest = std::max(highest, pathIDs[k]);
        // Path ids come from the file: a range they would push past the id space cannot be used.
        int64_t base = int64_t(m_Mapper.GetCounter()) + 2;
        // Rearranged from base + 2 x highest > INT32_MAX, so that a huge path id cannot overflow
        // the 64-bit sum.
        if (highest > (int64_t(INT32_MAX) - base) / 2)
        {
            SerializationReport(FormatLogString("Path ids of '%s' are too large for a sequential instance-id range; ids are mapped one by one.",
                                                path.c_str()),
                                kSerializationModeError, __LINE__);
            sequential = false;
        }
        else
        {
            // With the counter at 100 and path ids 1 to 5, base is 102, the ids are 104 to 112 and
            // end is 112. The counter moves to end, so a following range starts at 114, clear of
            // this one.
            int32_t end = int32_t(base + 2 * highest);
            m_Mapper.SetCounter(end);
            m_Mapper.SetRange(int32_t(base), end, index);
            // A negative path id would fall below the range, so it gets 0 and the loop skips it.
            for (int k = 0; k < count; ++k)
                ids[k] = pathIDs[k] < 0 ? 0 : int32_t(base + 2 * pathIDs[k]);
        }
    }
    if (!sequential)
    {
        if (count > 0)
            m_Mapper.Reserve(index, size_t(count));
        for (int k = 0; k < count; ++k)
        {
            if (k + kLookAhead < count)
                m_Mapper.PrefetchPath(index, pathIDs[k + kLookAhead]);
            ids[k] = m_Mapper.GetOrAllocateInstanceID(index, pathIDs[k]);
        }
        RemoveAlreadyLoadedIDs(ids, count);
    }

    // Room for every object of the load at once: the table would otherwise be rebuilt at each
    // doubling on the way up (it is emptied to its smallest size after every integration).
    {
        Mutex::AutoLock lock(m_IntegrationMutex);
        if (count > 0)
            m_Pending->map.resize(m_Pending->map.size() + size_t(count));
        // The ids left are not live: the sequential range is new, the others were just checked.
        m_Pending->RecordAbsent(ids, count);
    }
    // The active read file stays set over the whole loop: a dereference from a per-object
    // callback is a recursive load too.
    m_ActiveReadFile = index;
    // With 20 objects, round 0 fetches for objects 8 to 15, round 8 for 16 to 19, and round 16 for
    // none.
    for (int k = 0; k < count; ++k)
    {
        // The tables an object's load looks its id up in are far bigger than the processor's
        // cache: the slots of the objects a little ahead are fetched in the background.
        if (k % kLookAhead == 0 && k + kLookAhead < count)
            PrefetchLookups(index, pathIDs + k + kLookAhead, ids + k + kLookAhead, std::min(kLookAhead, count - k - kLookAhead));
        progress.Step();
        // Ids are assigned without asking whether the file has the object, so that is tested here.
        if (ids[k] == 0 || !file->HasObject(pathIDs[k]))
            continue;
        Object* object = CreatePendingObject(*file, index, pathIDs[k], ids[k], true);
        if (object == nullptr)
            continue;
        // Objects of a sequential range are read as not persistent: their ids lead to the file
        // only through the range, which is cleared at the end.
        ReadIntoPending(*file, index, pathIDs[k], *object, !sequential);
        FinishObjectRead(ids[k]);
        for (const LoadProgress::Callback& c : progress.callbacks)
            c.function(object, c.userData);
    }
    // The remaining reads each set their own file and put this value back. Left set, it would make
    // later calls of LoadObject fail as recursive.
    m_ActiveReadFile = -1;
    ReadRemainingCreatedObjects();
    {
        Mutex::AutoLock lock(m_IntegrationMutex);
        // The bits describe the registry as this load found it; kept longer, they could hide
        // objects registered since.
        m_Pending->absent.clear();
    }
    // The range has to last through ReadRemainingCreatedObjects, which finds the file of each id
    // through the mapper.
    if (sequential)
        m_Mapper.ClearRange();
    return 0;
}

// References of an object mostly name its neighbours in the file, so the slots of the objects
// ahead serve the lookups of its references too.
void PersistentManager::PrefetchLookups(int32_t fileIndex, const int64_t* pathIDs, const InstanceID* ids, int count)
{
    for (int i = 0; i < count; ++i)
    {
        m_Mapper.PrefetchPath(fileIndex, pathIDs[i]);
        m_Mapper.PrefetchID(ids[i]);
    }
    Mutex::AutoLock lock(m_IntegrationMutex);
    // Ids known absent are not looked up in the registry during the read.
    if (m_Pending->absent.empty())
        Object::PrefetchLiveInstanceIDs(ids, size_t(count));
    const auto& map = m_Pending->map;
    // A probe starts at slot hash & (buckets - 1); begin(slot) forms its address without reading it.
    const size_t mask = map.bucket_count() - 1;
    for (int i = 0; i < count; ++i)
        __builtin_prefetch(&*map.begin(PendingHash()(ids[i]) & mask));
}

// Loads the creatable objects of a file and integrates what is pending before it returns, under
// one hold of the file lock. Objects already live are not read again, since their ids become 0.
int PersistentManager::LoadFile(const std::string& path)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    LoadProgress progress;
    int result = LoadFileObjects(path, nullptr, nullptr, -1, 0, progress);
    IntegrateAllPendingObjects();
    return result;
}

// =====================================================================================
// [SECTION] Files and name spaces (file lock held)
// =====================================================================================
int32_t PersistentManager::AppendFileEntry()
{
    // The three arrays share one index, the file index that the mapper stores, so they grow
    // together. CloseEntry empties a position but does not remove it.
    m_Files.push_back(SerializedFileEntry());
    m_GlobalToLocal.emplace_back();
    m_LocalToGlobal.emplace_back();
    return int32_t(m_Files.size() - 1);
}

// Gives the entry of a file, opening the file on first use. Null means a bad index; an entry with
// a null file means that the file is absent or could not be opened, so callers test both. A later
// call tries again. The pointer holds only until entries are appended.
SerializedFileEntry* PersistentManager::GetFileEntry(int32_t index)
{
    if (index < 0 || size_t(index) >= m_Files.size())
        return nullptr;
    SerializedFileEntry* entry = &m_Files[size_t(index)];
    if (entry->file != nullptr)
        return entry;
    std::string name = GetPathName(index);
    if (name.empty())
        return entry;
    std::string path = RemapPath(name);
    if (!IsExistingFile(path))
        return entry;
    std::string lower = ToLowerASCII(name);
    int32_t options = lower == "library/zavel default resources" || lower == "library/zavel editor resources" ? kBuiltinResourcesFileOption : 0;

    // Companions are read whole before the file opens; one that exists but cannot be read
    // whole fails the open instead of leaving its streamed data unreadable later.
    ResourceImage* images[3] = {nullptr, nullptr, nullptr};
    static const char* const kCompanions[2] = {"resG", "res"};
    for (int slot = 0; slot < 2; ++slot)
    {
        std::string companion = AppendPathExtension(path, kCompanions[slot]);
        if (!IsExistingFile(companion))
            continue;
        images[slot] = s_CompanionReader != nullptr ? s_CompanionReader->ReadWhole(companion) : nullptr;
        if (images[slot] == nullptr)
        {
            SerializationReport(FormatLogString("Could not read the resource file '%s' whole; '%s' is not opened.", companion.c_str(), name.c_str()),
                                kSerializationModeError, __LINE__);
            // A failure at slot 1 still has the image of slot 0 to give back; no entry owns it
            // yet.
            for (int s = 0; s < slot; ++s)
                if (images[s] != nullptr)
                    s_CompanionReader->Free(images[s]);
            entry->loadResult = -1;
            return entry;
        }
    }

    SerializedFile* file = new SerializedFile();
    int result = file->OpenForRead(path, images, kSerializedFileBlockSize, m_ReadOptions, options, 0, -1);
    entry->loadResult = result;
    if (result != 0)
    {
        file->Release();
        for (int s = 0; s < 2; ++s)
            if (images[s] != nullptr)
                s_CompanionReader->Free(images[s]);
        return entry;
    }
    entry->file = file;
    entry->resourceImages[0] = images[0];
    entry->resourceImages[1] = images[1];
    // The entry keeps the reader that made its images, so they go back to the same one even if
    // another is installed before the file closes.
    entry->imageReader = s_CompanionReader;
    // entry->file has to be set by now, as the name spaces are built from its external references.
    // Building them can append entries and move the array, so the result is looked up again by
    // index.
    BuildNameSpaces(index);
    return &m_Files[size_t(index)];
}

// Builds the tables between the file ids stored inside this file and the manager's file indices.
// Local id 0 is the file itself and external reference n is n + 1: if file 3 refers to files 5 and
// 7, local ids 0, 1 and 2 stand for 3, 5 and 7. The external files get entries but are not opened.
void PersistentManager::BuildNameSpaces(int32_t index)
{
    // Registering the external references can append entries: index by position, not pointer.
    const dynamic_array<FileIdentifier>& externals = m_Files[size_t(index)].file->GetExternalRefs();
    for (size_t n = 0; n < externals.size(); ++n)
    {
        FileIdentifier ref = externals[n];
        int32_t global = InsertFileIdentifier(ref, true);
        // A reference without an index leaves a gap, so those after it keep their numbers.
        if (global < 0)
            continue;
        m_GlobalToLocal[size_t(index)][global] = int32_t(n + 1);
        m_LocalToGlobal[size_t(index)][int32_t(n + 1)] = global;
    }
    // Written last, so a file that names itself among its references still has local id 0 for
    // itself.
    m_GlobalToLocal[size_t(index)][index] = 0;
    m_LocalToGlobal[size_t(index)][0] = index;
}

void PersistentManager::FreeResourceImages(SerializedFileEntry& entry)
{
    for (ResourceImage*& image : entry.resourceImages)
    {
        if (image != nullptr && entry.imageReader != nullptr)
            entry.imageReader->Free(image);
        image = nullptr;
    }
    entry.imageReader = nullptr;
}

// Closes the file but keeps its entry and index, so ids mapped to it still lead here and
// GetFileEntry can open it again. With freeDestroyed false the destroyed path ids outlive the
// closing, and those objects stay unavailable after a reopening.
void PersistentManager::CloseEntry(int32_t index, bool freeDestroyed)
{
    SerializedFileEntry& entry = m_Files[size_t(index)];
    if (freeDestroyed)
    {
        delete entry.destroyedPathIDs;
        entry.destroyedPathIDs = nullptr;
    }
    if (entry.file != nullptr)
        entry.file->Release();
    entry.file = nullptr;
    FreeResourceImages(entry);
    m_GlobalToLocal[size_t(index)].clear();
    m_LocalToGlobal[size_t(index)].clear();
}

bool PersistentManager::IsDestroyed(const SerializedFileEntry& entry, int64_t pathID) const
{
    return entry.destroyedPathIDs != nullptr &&
           std::find(entry.destroyedPathIDs->begin(), entry.destroyedPathIDs->end(), pathID) != entry.destroyedPathIDs->end();
}

SerializedFile* PersistentManager::FindObjectFile(InstanceID id, SerializedFileIndexAndPathID& where)
{
    return m_Mapper.FindFileAndPathID(id, where) ? GetFileIfObjectAvailable(where.fileIndex, where.pathID) : nullptr;
}

SerializedFile* PersistentManager::GetFileIfObjectAvailable(int32_t index, int64_t pathID)
{
    if (index == -1)
        return nullptr;
    SerializedFileEntry* entry = GetFileEntry(index);
    if (entry == nullptr || entry->file == nullptr || !entry->file->HasObject(pathID) || IsDestroyed(*entry, pathID))
        return nullptr;
    return entry->file;
}

// =====================================================================================
// [SECTION] Instance-id mapping
// =====================================================================================
InstanceID PersistentManager::FileAndPathIDToInstanceIDInFile(int32_t fileIndex, int32_t localFileID, int64_t pathID)
{
    // Path id 0 is the null reference, and a fileIndex of -1 means that no read is active; both
    // give id 0.
    if (pathID == 0 || fileIndex < 0 || size_t(fileIndex) >= m_LocalToGlobal.size())
        return 0;
    int32_t global = fileIndex;
    if (localFileID != 0)
    {
        const std::map<int32_t, int32_t>& names = m_LocalToGlobal[size_t(fileIndex)];
        auto it = names.find(localFileID);
        if (it == names.end())
            return 0;
        global = it->second;
    }
    // The id is allocated on first sight, whether or not the target's file is open or has the
    // object, so a reference has its id before the target is loaded.
    return m_Mapper.GetOrAllocateInstanceID(global, pathID);
}

InstanceID PersistentManager::FileAndPathIDToInstanceID(int32_t fileID, int64_t pathID)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    // Local file ids mean something only during a read, when m_ActiveReadFile tells whose they
    // are.
    return FileAndPathIDToInstanceIDInFile(m_ActiveReadFile, fileID, pathID);
}

PPtrIDs PersistentManager::InstanceIDToFileAndPathID(int32_t id)
{
    // Only meaningful while a file is written; this build writes none, so the write file is
    // always -1 and every reference is (0, 0).
    PPtrIDs ids;
    Mutex::AutoLock fileLock(m_FileMutex);
    SerializedFileIndexAndPathID where;
    if (id == 0 || m_ActiveWriteFile < 0 || !m_Mapper.FindFileAndPathID(id, where))
        return ids;
    std::map<int32_t, int32_t>& names = m_GlobalToLocal[size_t(m_ActiveWriteFile)];
    auto it = names.find(where.fileIndex);
    if (it != names.end())
    {
        ids.fileID = it->second;
        ids.pathID = where.pathID;
        return ids;
    }
    SerializedFileEntry& written = m_Files[size_t(m_ActiveWriteFile)];
    if (written.file == nullptr)
        return ids;
    // The new reference's local id is the length of the list after the append, the same n + 1
    // numbering as in BuildNameSpaces: the third reference gets 3.
    written.file->AddExternalRef(GetFileIdentifier(where.fileIndex));
    int32_t local = int32_t(written.file->GetExternalRefs().size());
    names[where.fileIndex] = local;
    m_LocalToGlobal[size_t(m_ActiveWriteFile)][local] = where.fileIndex;
    ids.fileID = local;
    ids.pathID = where.pathID;
    return ids;
}

void PersistentManager::ReserveInstanceIDRanges()
{
    Mutex::AutoLock fileLock(m_FileMutex);
    // Raises a low counter but does not lower one: 0 becomes 10000, 12000 stays.
    if (m_Mapper.GetCounter() <= 9999)
        m_Mapper.SetCounter(10000);
    Object::ReserveRuntimeInstanceIDRange();
}

// =====================================================================================
// [SECTION] Streams and queries
// =====================================================================================
SerializedFile* PersistentManager::GetSerializedFile(const std::string& path)
{
    SerializedFileEntry* entry = GetFileEntry(InsertPathName(path, true));
    return entry != nullptr ? entry->file : nullptr;
}

// Opens filePath under the given name, without companions, instead of the path that the name
// itself leads to. Fails if the name is already open or filePath does not exist. Other calls then
// reach the file by its name.
bool PersistentManager::LoadExternalStream(const std::string& name, const std::string& filePath, int32_t options, size_t startOffset, int64_t length)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    int32_t index = InsertPathName(name, true);
    if (index == -1)
        return false;
    SerializedFileEntry& entry = m_Files[size_t(index)];
    if (entry.file != nullptr)
    {
        SerializationReport("Tryng to load a stream which is already loaded.", kSerializationModeError, __LINE__);
        return false;
    }
    if (!IsExistingFile(filePath))
        return false;
    SerializedFile* file = new SerializedFile();
    int result = file->OpenForRead(filePath, nullptr, kSerializedFileBlockSize, m_ReadOptions, options, startOffset, length);
    entry.loadResult = result;
    if (result != 0)
    {
        file->Release();
        return false;
    }
    file->SetExternalStream(true);
    entry.file = file;
    BuildNameSpaces(index);
    Mutex::AutoLock pathsLock(m_ExternalPathsMutex);
    m_ExternalStreamPaths.insert(name);
    return true;
}

void PersistentManager::UnloadStream(const std::string& path, bool forgetDestroyed)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    // Looked up without creating, so unloading an unknown path leaves no entry behind.
    int32_t index = InsertPathName(path, false);
    if (index == -1 || m_Files[size_t(index)].file == nullptr)
        return;
    CloseEntry(index, forgetDestroyed);
    Mutex::AutoLock pathsLock(m_ExternalPathsMutex);
    m_ExternalStreamPaths.erase(path);
}

void PersistentManager::UnloadUnusedStreams()
{
    int unloaded = 0, kept = 0;
    CloseUnusedStreams(unloaded, kept);
    PrintfConsole("Unloading %d Unused Serialized files (Serialized files now loaded: %d)\n", unloaded, kept);
}

void PersistentManager::CloseUnusedStreams(int& unloaded, int& kept)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    unloaded = 0;
    kept = 0;
    for (size_t i = 0; i < m_Files.size(); ++i)
    {
        SerializedFileEntry& entry = m_Files[i];
        if (entry.file == nullptr)
            continue;
        // An external stream stays, as GetFileEntry would look for its name and not for the
        // filePath it was opened from. A file with destroyed objects stays because closing it here
        // would drop their list, and the reopened file would offer them again.
        if (entry.file->IsExternalStream() || (entry.destroyedPathIDs != nullptr && !entry.destroyedPathIDs->empty()))
        {
            ++kept;
            continue;
        }
        // A file with a loaded object stays: its objects are still in use.
        std::set<int32_t> live;
        m_Mapper.CollectLiveIDs(int32_t(i), live);
        if (!live.empty())
        {
            ++kept;
            continue;
        }
        CloseEntry(int32_t(i), true);
        ++unloaded;
    }
}

bool PersistentManager::IsStreamLoaded(const std::string& path)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    int32_t index = InsertPathName(path, false);
    return index != -1 && m_Files[size_t(index)].file != nullptr;
}

bool PersistentManager::IsExternalStream(const std::string& path)
{
    // A mutex of its own, so the question does not wait for a load that holds the file lock.
    Mutex::AutoLock pathsLock(m_ExternalPathsMutex);
    return m_ExternalStreamPaths.count(path) != 0;
}

std::string PersistentManager::GetLoadError(const std::string& path)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    // This can itself try to open the file, so the answer is that of the latest attempt. Results
    // other than 1 and -1 give an empty string.
    SerializedFileEntry* entry = GetFileEntry(InsertPathName(path, true));
    if (entry == nullptr)
        return std::string();
    if (entry->loadResult == 1)
        return FormatLogString("Failed to load '%s' because its serialized file version is higher than what this version of Zavel supports.", path.c_str());
    if (entry->loadResult == -1)
        return FormatLogString("Unknown error occurred while loading '%s'.", path.c_str());
    return std::string();
}

std::string PersistentManager::RemapPath(const std::string& path)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    auto it = m_PathRemap.find(ToLowerASCII(path));
    return it != m_PathRemap.end() ? it->second : GetAbsoluteFilePath(path);
}

// An empty replacement removes the pair. Since an existing pair is kept, changing one takes two
// calls: first with an empty replacement, then with the new one.
void PersistentManager::SetPathRemap(const std::string& path, const std::string& replacement)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    std::string key = ToLowerASCII(path);
    if (replacement.empty())
        m_PathRemap.erase(key);
    else
        m_PathRemap.emplace(key, replacement);  // an existing pair is kept
}

bool PersistentManager::FindFileAndPathID(InstanceID id, SerializedFileIndexAndPathID& out)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    return m_Mapper.FindFileAndPathID(id, out);
}

// Gives -1 for an id without a mapping or an available object. A class that cannot be created
// still gives its id, unlike in IsObjectLoadable.
int PersistentManager::GetSerializedClassID(InstanceID id)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    SerializedFileIndexAndPathID where;
    SerializedFile* file = FindObjectFile(id, where);
    return file != nullptr ? file->GetClassID(where.pathID) : -1;
}

InstanceID PersistentManager::GetInstanceIDForPath(const char* path, int64_t pathID)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    // The path gets an entry if it has none, but the file is not opened and need not exist.
    return m_Mapper.GetOrAllocateInstanceID(InsertPathName(path != nullptr ? path : "", true), pathID);
}

int PersistentManager::GetClassIDForPath(const std::string& path, int64_t pathID)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    SerializedFileEntry* entry = GetFileEntry(InsertPathName(path, true));
    if (entry == nullptr || entry->file == nullptr || !entry->file->HasObject(pathID))
        return -1;
    return entry->file->GetClassID(pathID);
}

void PersistentManager::GetPathIDsOfFile(const std::string& path, dynamic_array<int64_t>& out)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    SerializedFileEntry* entry = GetFileEntry(InsertPathName(path, true));
    if (entry == nullptr || entry->file == nullptr)
        return;
    // Only the part appended here is filtered. With 9 already in out and objects 1, 2 and 3 in the
    // file, 2 being destroyed, first is 1 and out ends as 9, 1, 3.
    size_t first = out.size();
    entry->file->ListCreatableObjects(out, &IsCreatableClass);
    if (entry->destroyedPathIDs == nullptr || entry->destroyedPathIDs->empty())
        return;
    size_t write = first;
    for (size_t i = first; i < out.size(); ++i)
        if (!IsDestroyed(*entry, out[i]))
            out[write++] = out[i];
    out.resize_uninitialized(write);
}

void PersistentManager::GetPathIDsAndClassIDsOfFile(const std::string& path, dynamic_array<int64_t>& pathIDs, dynamic_array<int32_t>& classIDs)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    SerializedFileEntry* entry = GetFileEntry(InsertPathName(path, true));
    if (entry == nullptr || entry->file == nullptr)
        return;
    // Room for all objects of the file, an upper bound. The file is already open, so
    // GetPathIDsOfFile appends no entries and the entry pointer stays valid.
    pathIDs.reserve(pathIDs.size() + entry->file->GetObjects().size());
    classIDs.reserve(classIDs.size() + entry->file->GetObjects().size());
    size_t first = pathIDs.size();
    GetPathIDsOfFile(path, pathIDs);
    for (size_t i = first; i < pathIDs.size(); ++i)
        classIDs.push_back(entry->file->GetClassID(pathIDs[i]));
}

void PersistentManager::CollectLiveInstanceIDsOfFile(const std::string& path, std::set<int32_t>& out)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    int32_t index = InsertPathName(path, false);
    if (index != -1)
        m_Mapper.CollectLiveIDs(index, out);
}

// Drops the file's ids from the mapper but leaves the file open and its entry in place. The
// removed ids are not reported; true means only that the path is known.
bool PersistentManager::ForgetFileInstanceIDs(const std::string& path)
{
    Mutex::AutoLock fileLock(m_FileMutex);
    int32_t index = InsertPathName(path, false);
    if (index == -1)
        return false;
    dynamic_array<int32_t> removed(kMemTempAlloc);
    m_Mapper.RemoveFile(index, removed);
    return true;
}

// =====================================================================================
// [SECTION] Path names
// =====================================================================================
namespace
{
struct ManagerLock
{
    explicit ManagerLock(PersistentManager& m) : manager(m) { manager.Lock(); }
    ~ManagerLock() { manager.Unlock(); }
    PersistentManager& manager;
};
}

// Gives each path one index whatever its ASCII case: Data/Level0 and data/level0 share it. The
// first spelling is kept in m_Names and later used to find the file, which matters on a
// case-sensitive file system. Returns -1 only for a new path with create false.
int32_t PathNamePersistentManager::InsertPathName(const std::string& path, bool create)
{
    ManagerLock lock(*this);
    std::string key = ToLowerASCII(path);
    auto it = m_IndexByName.find(key);
    if (it != m_IndexByName.end())
        return it->second;
    if (!create)
        return -1;
    // The entry and the name have to be added together, since m_Names is indexed by file index.
    int32_t index = AppendFileEntry();
    m_IndexByName.emplace(key, index);
    m_Names.push_back(path);
    return index;
}

int32_t PathNamePersistentManager::InsertFileIdentifier(const FileIdentifier& record, bool create)
{
    // Files are told apart by path name alone.
    return InsertPathName(record.pathName, create);
}

std::string PathNamePersistentManager::GetPathName(int32_t fileIndex)
{
    ManagerLock lock(*this);
    return fileIndex >= 0 && size_t(fileIndex) < m_Names.size() ? m_Names[size_t(fileIndex)] : std::string();
}

FileIdentifier PathNamePersistentManager::GetFileIdentifier(int32_t fileIndex)
{
    FileIdentifier id;
    // Only the path name is filled in, which is all that InsertFileIdentifier uses.
    id.pathName = GetPathName(fileIndex);
    return id;
}
