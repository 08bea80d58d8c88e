// Object: the base of every engine object. Holds the instance id and the flag word, the
// destruction listeners and the link to the managed wrapper, and owns the process-wide map
// from instance id to live object.
//
// Threads: objects belong to the main thread. The instance-id map is written under the
// object-registry lock (LockObjectRegistry); the main thread may look ids up without the lock
// (FindOrLoadByInstanceID, the class walks), which the map tolerates (see InstanceIDMap.h).
// Lock order: persistent manager file lock, integration lock, then the object-registry lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include <iterator> // dynamic_array.h uses std::distance without including it
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Objects/ObjectDefines.h"

class Object;

typedef void ObjectEventCallback(void* userData, Object* sender, int eventKind);

enum ObjectEventKind
{
    kObjectEventBecameVisible = 0,
    kObjectEventBecameInvisible = 1,
    kObjectEventWillDestroy = 2,
    kObjectEventAnimator = 3,
};

struct ObjectEventEntry
{
    void* userData;
    ObjectEventEntry* next;
    ObjectEventCallback* callback;
};
static_assert(sizeof(ObjectEventEntry) == 24, "event entries come from a 24-byte pool");

class Object
{
public:
    static constexpr int kClassID = 0;
    static const char* GetClassStringStatic() { return "Object"; }
    static void RegisterClass();

    explicit Object(MemLabelId label);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Virtual operations in slot order: 0/1 destructors, 2..22 below. Subclasses keep the order.
    virtual ~Object();
    virtual void CleanupBeforeDelete() {}
    virtual void PostLoadActivate(int mode) { (void)mode; }
    virtual void PostLoadThreaded() {}
    virtual void CheckConsistency() {}
    virtual void SetDefaultValues() {}
    virtual void ResetWithOwner() {}
    virtual const char* GetName() const { return ""; }
    virtual void SetName(const char* name) { (void)name; }
    virtual bool IsMarkedClass() const { return false; }
    virtual void SetHideFlags(int flags);
    virtual size_t GetExtraMemoryUsage() const { return 0; }
    virtual int GetDynamicClassID() const { return 0; }
    virtual void SetCachedScriptingObject(void* wrapper);
    virtual bool IsScriptObject() const { return false; }
    virtual void TransferWrite(StreamWriteTransfer& transfer);
    virtual void TransferRead(StreamReadTransfer& transfer);
    virtual void TransferRemapPPtrs(PPtrRemapTransfer& transfer);
    virtual void TransferTypeTree(TypeTreeTransfer& transfer);
    virtual void TransferReadSwapped(SwappedStreamReadTransfer& transfer);
    virtual void TransferSafeRead(SafeReadTransfer& transfer);
    virtual void ReservedVirtual() {}

    // Object serializes no fields.
    template<class TransferFunction> void Transfer(TransferFunction&) {}

    InstanceID GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(InstanceID id) { m_InstanceID = id; }
    uint32_t GetFlagWord() const { return m_Flags; }
    MemLabelId GetMemoryLabel() const { return (MemLabelId)(m_Flags & kObjectLabelMask); }
    int GetHideFlags() const { return (int)((m_Flags & kObjectHideFlagsMask) >> kObjectHideFlagsShift); }
    bool IsPersistent() const { return (m_Flags & kObjectPersistentBit) != 0; }
    void SetIsPersistent(bool persistent);
    int GetCachedClassID() const { return (int)(m_Flags >> kObjectClassIDShift); }
    const char* GetClassName() const;
    void* GetCachedScriptingObject() const { return m_Wrapper; }
    uint32_t GetCachedGCHandle() const { return m_WrapperHandle; }
    bool IsDerivedFrom(int classID) const;

    // Registry.
    static void AssignInstanceIDAndRegister(Object* object);
    static InstanceID AllocateRuntimeInstanceID();
    static void ReserveRuntimeInstanceIDRange();
    static void InsertIntoRegistry(Object* object);
    static void InsertIntoRegistryLocked(Object* object);
    static void SetClassIDAndInsert(Object* object);
    // SetClassIDAndInsert of each object in order; the caller holds the registry lock.
    static void SetClassIDsAndInsert(Object* const* objects, size_t count);
    static void SetCachedClassID(Object* object);
    static void RemoveFromRegistry(Object* object);

    // Destruction.
    static void DestroyWithoutNotify(Object* object);
    static void DestroyAndFree(Object* object);
    static void DestroyUnderLock(Object* object);
    static void DestroyByInstanceID(InstanceID id);
    static void DeleteUnregistered(Object* object);

    // Lookup.
    static Object* FindOrLoadByInstanceID(InstanceID id);
    static Object* FindByInstanceID(InstanceID id, bool loading);
    static Object* FindLiveOrAwaitingObject(InstanceID id, int options);
    static Object* FindLiveObjectLocked(InstanceID id); // the live map only, under the lock
    static bool IsInstanceAvailable(InstanceID id);
    static void ClearLiveInstanceIDs(InstanceID* ids, size_t count);
    // Starts fetching what live-map lookups of these ids read (no lock needed).
    static void PrefetchLiveInstanceIDs(const InstanceID* ids, size_t count);
    static void FindAllInstanceIDsOfClass(int classID, dynamic_array<InstanceID>& out, bool sorted);
    static void FindAllObjectsOfClass(int classID, dynamic_array<Object*>& out, bool sorted);
    static size_t GetLiveObjectCount();

    // Listeners (main thread only).
    static void AddEvent(Object* object, ObjectEventCallback* callback, void* userData);
    static void RemoveEvent(Object* object, ObjectEventCallback* callback, void* userData);
    static bool HasEvent(const Object* object, ObjectEventCallback* callback, const void* userData);
    static void InvokeEvent(Object* object, int kind);

    // Start-up and shutdown of the map (called by ClassRegistry::StaticInitialize/Cleanup).
    static void StaticInitializeRegistry();
    static void StaticCleanupRegistry();
    // Test hook: forgets all live objects (without freeing them) and resets the id counter.
    static void ResetRegistryForTests();

private:
    InstanceID m_InstanceID;
    uint32_t m_Flags;
    ObjectEventEntry* m_EventList;
    uint32_t m_WrapperHandle;
    void* m_Wrapper;
};
static_assert(sizeof(Object) == 40, "Object is 40 bytes");

void LockObjectRegistry();
void UnlockObjectRegistry();
struct ObjectRegistryAutoLock
{
    ObjectRegistryAutoLock() { LockObjectRegistry(); }
    ~ObjectRegistryAutoLock() { UnlockObjectRegistry(); }
    ObjectRegistryAutoLock(const ObjectRegistryAutoLock&) = delete;
    ObjectRegistryAutoLock& operator=(const ObjectRegistryAutoLock&) = delete;
};

Object* LoadObjectByInstanceID(InstanceID id);
void SetDestroyImmediateForbidden(bool forbidden);
bool IsDestroyImmediateForbidden();

// Allocates sizeof(T) with the label, 16-byte aligned, and constructs T with that label.
template<class T> T* ConstructObject(MemLabelId label)
{
    void* p = MemAlloc(sizeof(T), 16, label, 0, __FILE__, __LINE__);
    return p ? new (p) T(label) : nullptr;
}

// Typed convenience over Object::FindOrLoadByInstanceID that also checks the class, so a
// reference of the wrong class read from a file never yields a pointer of the wrong type.
template<class T> T* FindObjectOfType(InstanceID id, bool loading = false)
{
    Object* o = loading ? Object::FindByInstanceID(id, true) : Object::FindOrLoadByInstanceID(id);
    if (o == nullptr)
        return nullptr;
    if (T::kClassID != 0 && !o->IsDerivedFrom(T::kClassID))
        return nullptr;
    return static_cast<T*>(o);
}
