/*
 * Keeps live objects findable by instance id, and runs their registration, destruction and
 * listener lists. An object enters the map with its class id cached in its flag word, so class
 * walks need no virtual call. Destruction runs the listeners while the object is still registered,
 * then erases the id, runs the object's own cleanup, detaches the managed wrapper and frees the
 * memory. Lookups try the live map first, and some fall back to the persistent object provider,
 * which can load the object. Registry changes need the registry lock; a few methods take it
 * themselves and the rest rely on their caller.
 */
#include "Runtime/Objects/BaseObject.h"

#include <algorithm>
#include <atomic>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/InstanceIDMap.h"
#include "Runtime/Objects/ObjectRemovalCount.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "Runtime/Objects/ScriptingObjectHooks.h"

// =====================================================================================
// [SECTION] Process-wide state
// =====================================================================================
namespace
{
Mutex& RegistryMutex()
{
    // Built on the first call, so code running during static initialization can already lock it.
    static Mutex s_Mutex;
    return s_Mutex;
}

InstanceIDMap* s_IDToObject = nullptr;

// The class tables and the instance-id map live from the runtime's start to its shutdown; they go
// with the modules' other globals, after every object is destroyed.
StaticInitRegistrar s_ClassRegistryRegistrar([](void*) { ClassRegistry::StaticInitialize(); },
                                             [](void*) { ClassRegistry::StaticCleanup(); }, 0, nullptr);
// The last runtime id handed out. Ids go down in steps of 2, so the first allocation yields -12,
// then -14.
InstanceID s_LowestRuntimeInstanceID = -10;
bool s_DestroyImmediateForbidden = false;
// May be null; every use checks it. It is not owned here.
PersistentObjectProvider* s_Provider = nullptr;
// Held by value, and single hooks may be null, so each is tested before its call.
ScriptingObjectHooks s_ScriptingHooks;

// Fixed-size pool of 24-byte event entries in 4096-byte bubbles. Main thread only.
class EventPool
{
public:
    ~EventPool() { Release(); }
    ObjectEventEntry* Allocate()
    {
        // A new bubble is taken only when no returned entry is left to reuse.
        if (m_Free == nullptr)
            Grow();
        ObjectEventEntry* e = m_Free;
        m_Free = e->next;
        return e;
    }
    void Deallocate(ObjectEventEntry* e)
    {
        // The entry's own next field links the free list, so a returned entry loses its place in
        // any listener list. Walkers must read next before returning an entry.
        e->next = m_Free;
        m_Free = e;
    }
    // Frees the bubbles whole, which ends the life of entries still in use too, so no listener
    // list may be walked afterwards.
    void Release()
    {
        while (m_Bubbles)
        {
            // The link is stored inside the block about to be freed, so it is read first.
            Bubble* next = m_Bubbles->next;
            MemFree(m_Bubbles, kMemPoolAlloc);
            m_Bubbles = next;
        }
        m_Free = nullptr;
    }

private:
    static constexpr size_t kBubbleSize = 4096;
    // A 16-byte header: 8 for the pointer and 8 of padding, so the entries after it start on a
    // 16-byte boundary.
    struct Bubble { Bubble* next; char pad[8]; };
    void Grow()
    {
        Bubble* b = static_cast<Bubble*>(MemAlloc(kBubbleSize, 16, kMemPoolAlloc, 0, __FILE__, __LINE__));
        b->next = m_Bubbles;
        m_Bubbles = b;
        char* start = reinterpret_cast<char*>(b) + sizeof(Bubble);
        // (4096 - 16) / 24 = 170 entries, with no bytes left over.
        size_t count = (kBubbleSize - sizeof(Bubble)) / sizeof(ObjectEventEntry);
        for (size_t i = 0; i < count; ++i)
            Deallocate(reinterpret_cast<ObjectEventEntry*>(start + i * sizeof(ObjectEventEntry)));
    }
    Bubble* m_Bubbles = nullptr;
    ObjectEventEntry* m_Free = nullptr;
};

EventPool& GetEventPool()
{
    static EventPool s_Pool;
    return s_Pool;
}

// Creates the map on demand through the class registry's start-up, so a lookup before the
// registrar has run still works.
InstanceIDMap& IDMap()
{
    if (s_IDToObject == nullptr)
        ClassRegistry::StaticInitialize();
    return *s_IDToObject;
}
}

void LockObjectRegistry() { RegistryMutex().Lock(); }
void UnlockObjectRegistry() { RegistryMutex().Unlock(); }

void SetPersistentObjectProvider(PersistentObjectProvider* provider) { s_Provider = provider; }
PersistentObjectProvider* GetPersistentObjectProvider() { return s_Provider; }

void SetScriptingObjectHooks(const ScriptingObjectHooks& hooks) { s_ScriptingHooks = hooks; }
const ScriptingObjectHooks& GetScriptingObjectHooks() { return s_ScriptingHooks; }

void SetDestroyImmediateForbidden(bool forbidden) { s_DestroyImmediateForbidden = forbidden; }
bool IsDestroyImmediateForbidden() { return s_DestroyImmediateForbidden; }

// =====================================================================================
// [SECTION] Object
// =====================================================================================
void Object::RegisterClass()
{
    ClassRegistry::RegisterClass(0, -1, "Object", (int)sizeof(Object), nullptr, true);
}

// The memory label is kept in the flag word so that the object can later be freed with the label
// it was allocated with. Id 0 means not registered.
Object::Object(MemLabelId label)
    : m_InstanceID(0), m_Flags((uint32_t)label & kObjectLabelMask), m_EventList(nullptr), m_WrapperHandle(0), m_Wrapper(nullptr)
{
}

Object::~Object() {}

void Object::TransferWrite(StreamWriteTransfer&) {}
void Object::TransferRead(StreamReadTransfer&) {}
void Object::TransferRemapPPtrs(PPtrRemapTransfer&) {}
void Object::TransferTypeTree(TypeTreeTransfer&) {}
void Object::TransferReadSwapped(SwappedStreamReadTransfer&) {}
void Object::TransferSafeRead(SafeReadTransfer&) {}

void Object::SetHideFlags(int flags)
{
    // Six bits are kept and higher ones dropped: 0x41 is stored as 0x01. The label, persistent bit
    // and class id in the same word stay as they were.
    m_Flags = (m_Flags & ~(uint32_t)kObjectHideFlagsMask) | (((uint32_t)flags & 0x3Fu) << kObjectHideFlagsShift);
}

void Object::SetIsPersistent(bool persistent)
{
    if (persistent) m_Flags |= kObjectPersistentBit;
    else m_Flags &= ~(uint32_t)kObjectPersistentBit;
}

// Reads the cached class id, which is filled in by SetCachedClassID; IsDerivedFrom below asks the
// virtual instead.
const char* Object::GetClassName() const { return ClassRegistry::ClassNameForID(GetCachedClassID()); }

bool Object::IsDerivedFrom(int classID) const { return ClassRegistry::IsDerivedFrom(GetDynamicClassID(), classID); }

// A non-null wrapper is attached with a new GC handle, or handle 0 when no hook is set. Null
// detaches: the wrapper's native pointer is cleared before its handle is freed. Null with no
// wrapper attached does nothing.
void Object::SetCachedScriptingObject(void* wrapper)
{
    const ScriptingObjectHooks& h = s_ScriptingHooks;
    if (wrapper)
    {
        m_WrapperHandle = h.newGCHandle ? h.newGCHandle(wrapper) : 0;
        m_Wrapper = wrapper;
    }
    else if (m_Wrapper)
    {
        if (h.setWrapperNativeObject)
            h.setWrapperNativeObject(m_Wrapper, nullptr);
        if (h.freeGCHandle && m_WrapperHandle)
            h.freeGCHandle(m_WrapperHandle);
        m_WrapperHandle = 0;
        m_Wrapper = nullptr;
    }
}

// -------------------------------------------------------------------------------------
// Registry
// -------------------------------------------------------------------------------------
void Object::StaticInitializeRegistry()
{
    // A second call keeps the existing map and its contents.
    if (s_IDToObject)
        return;
    // The map holds cache-line-aligned reader slots: allocate it with their alignment.
    void* p = MemAlloc(sizeof(InstanceIDMap), alignof(InstanceIDMap), kMemBaseObject, 0, __FILE__, __LINE__);
    s_IDToObject = new (p) InstanceIDMap();
}

void Object::StaticCleanupRegistry()
{
    if (!s_IDToObject)
        return;
    // The map was built with placement new, so its destructor is called by hand and the memory
    // returned under the same label.
    s_IDToObject->~InstanceIDMap();
    MemFree(s_IDToObject, kMemBaseObject);
    s_IDToObject = nullptr;
}

void Object::ResetRegistryForTests()
{
    ObjectRegistryAutoLock lock;
    IDMap().Clear();
    s_LowestRuntimeInstanceID = -10;
    s_DestroyImmediateForbidden = false;
}

// Takes no lock itself; AssignInstanceIDAndRegister calls it with the registry lock held.
InstanceID Object::AllocateRuntimeInstanceID()
{
    s_LowestRuntimeInstanceID -= 2;
    return s_LowestRuntimeInstanceID;
}

void Object::ReserveRuntimeInstanceIDRange()
{
    // Only ever moves the counter down: from -12 it jumps to -10000 and the next id is -10002,
    // while a counter already at -10500 is left alone, so no id is handed out twice.
    if (s_LowestRuntimeInstanceID > -10000)
        s_LowestRuntimeInstanceID = -10000;
}

void Object::SetCachedClassID(Object* object)
{
    // The virtual gives the real class only once construction is finished, so this must not run
    // from a base constructor. The class id has 11 bits, at most 2047.
    uint32_t classID = (uint32_t)object->GetDynamicClassID() & 0x7FFu;
    object->m_Flags = (object->m_Flags & ~(uint32_t)kObjectClassIDMask) | (classID << kObjectClassIDShift);
}

void Object::InsertIntoRegistry(Object* object)
{
    IDMap().Insert(object->m_InstanceID, object);
}

void Object::InsertIntoRegistryLocked(Object* object)
{
    ObjectRegistryAutoLock lock;
    InsertIntoRegistry(object);
}

void Object::SetClassIDAndInsert(Object* object)
{
    SetCachedClassID(object);
    InsertIntoRegistry(object);
}

void Object::SetClassIDsAndInsert(Object* const* objects, size_t count)
{
    // Objects of a big batch are no longer in the processor's cache: each is fetched a few
    // objects ahead of its use.
    constexpr size_t kAhead = 8;
    dynamic_array<InstanceID> ids(kMemTempAlloc);
    ids.resize_uninitialized(count);
    for (size_t i = 0; i < count; ++i)
    {
        // With 10 objects only the first two rounds prefetch, objects 8 and 9; the bound keeps the
        // index inside the array.
        if (i + kAhead < count)
            __builtin_prefetch(objects[i + kAhead]);
        SetCachedClassID(objects[i]);
        // ids[i] must belong to objects[i], since the batch insert takes the two arrays side by
        // side.
        ids[i] = objects[i]->m_InstanceID;
    }
    IDMap().InsertBatch(ids.data(), objects, count);
}

void Object::AssignInstanceIDAndRegister(Object* object)
{
    // The lock covers the id counter as well as the map, so two threads registering here cannot
    // draw the same id.
    ObjectRegistryAutoLock lock;
    object->m_InstanceID = AllocateRuntimeInstanceID();
    SetClassIDAndInsert(object);
}

namespace
{
std::atomic<uint64_t> s_RegistryRemovals{0};
}

// The acquire load pairs with the release increment in RemoveFromRegistry: a reader that sees the
// new count also sees the erase made before it.
uint64_t GetObjectRegistryRemovalCount() { return s_RegistryRemovals.load(std::memory_order_acquire); }

// The caller holds the registry lock. The object's memory stays allocated, and DeleteUnregistered
// must follow to free it.
void Object::RemoveFromRegistry(Object* object)
{
    if (object->m_EventList)
    {
        // Listeners run first, while the object still has its id and can be found in the map.
        InvokeEvent(object, kObjectEventWillDestroy);
        // Read after the callbacks, because they may have added or removed entries.
        ObjectEventEntry* e = object->m_EventList;
        object->m_EventList = nullptr;
        while (e)
        {
            ObjectEventEntry* next = e->next;
            GetEventPool().Deallocate(e);
            e = next;
        }
    }
    // Must come before m_InstanceID is zeroed below, as the id is the key.
    IDMap().Erase(object->m_InstanceID);
    s_RegistryRemovals.fetch_add(1, std::memory_order_release);
    // Virtual, so it has to run before the destructor starts. The object still knows its id here,
    // but lookups no longer find it.
    object->CleanupBeforeDelete();
    object->m_InstanceID = 0;
    // The wrapper keeps its instance id: managed hash sets and equality of destroyed objects
    // still tell them apart. Only its native pointer is cleared.
    if (object->m_Wrapper)
        object->SetCachedScriptingObject(nullptr);
}

// -------------------------------------------------------------------------------------
// Destruction
// -------------------------------------------------------------------------------------
void Object::DeleteUnregistered(Object* object)
{
    if (object == nullptr)
        return;
    // The label lives inside the object, so it is read before the destructor runs.
    MemLabelId label = object->GetMemoryLabel();
    object->~Object();
    MemFree(object, label);
}

// Takes no lock, so the caller must hold it. Will-destroy listeners are still called, through
// RemoveFromRegistry.
void Object::DestroyWithoutNotify(Object* object)
{
    if (object == nullptr)
        return;
    RemoveFromRegistry(object);
    DeleteUnregistered(object);
}

void Object::DestroyUnderLock(Object* object)
{
    if (object == nullptr)
        return;
    ObjectRegistryAutoLock lock;
    DestroyWithoutNotify(object);
}

void Object::DestroyAndFree(Object* object)
{
    if (object == nullptr)
        return;
    if (object->IsPersistent())
    {
        // Done while the object still has its id, and before the registry lock is taken, because
        // the persistent manager's lock comes earlier in the lock order.
        if (s_Provider)
            s_Provider->MakeObjectUnpersistent(object->m_InstanceID, 1);
        object->SetIsPersistent(false);
    }
    DestroyUnderLock(object);
}

void Object::DestroyByInstanceID(InstanceID id)
{
    if (s_Provider)
        s_Provider->MakeObjectUnpersistent(id, 0);
    if (id == 0)
        return;
    // Looks only at live objects: an id that is not loaded is not loaded just to be destroyed.
    Object* o = IDMap().Find(id);
    if (o)
        DestroyUnderLock(o);
}

// -------------------------------------------------------------------------------------
// Lookup
// -------------------------------------------------------------------------------------
Object* LoadObjectByInstanceID(InstanceID id)
{
    // Runtime ids are negative, so only positive ids can come from the provider.
    if (id <= 0 || s_Provider == nullptr)
        return nullptr;
    return s_Provider->LoadObject(id);
}

Object* Object::FindOrLoadByInstanceID(InstanceID id)
{
    if (id == 0)
        return nullptr;
    if (Object* o = IDMap().Find(id))
        return o;
    return LoadObjectByInstanceID(id);
}

// Never loads, and takes the lock, unlike the lookup above.
Object* Object::FindLiveObjectLocked(InstanceID id)
{
    if (id == 0)
        return nullptr;
    ObjectRegistryAutoLock lock;
    return IDMap().Find(id);
}

Object* Object::FindByInstanceID(InstanceID id, bool loading)
{
    if (!loading)
        return FindOrLoadByInstanceID(id);
    if (id == 0)
        return nullptr;
    // While loading, the provider decides whether to return or create the object; without one,
    // only the live map is searched.
    if (s_Provider)
        return s_Provider->GetOrCreateObject(id);
    return FindLiveObjectLocked(id);
}

Object* Object::FindLiveOrAwaitingObject(InstanceID id, int options)
{
    // Bit 0 of options forbids loading: the search then covers live objects and those the provider
    // holds as read but pending. With the bit clear this is an ordinary find-or-load.
    if ((options & 1) == 0)
        return FindOrLoadByInstanceID(id);
    if (Object* o = FindLiveObjectLocked(id))
        return o;
    if (id != 0 && s_Provider)
        return s_Provider->FindReadPendingObject(id);
    return nullptr;
}

// Answers without loading anything.
bool Object::IsInstanceAvailable(InstanceID id)
{
    if (id == 0)
        return false;
    if (IDMap().Find(id))
        return true;
    return s_Provider != nullptr && s_Provider->IsObjectLoadable(id);
}

void Object::PrefetchLiveInstanceIDs(const InstanceID* ids, size_t count) { IDMap().Prefetch(ids, count); }

// Zeroes each id that is already live, in place, so what remains non-zero still has to be loaded.
void Object::ClearLiveInstanceIDs(InstanceID* ids, size_t count)
{
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < count; ++i)
    {
        // Once per 16 ids, fetches the following group. With 40 ids, i = 0 fetches 16 to 31, i =
        // 16 fetches the last 8, and i = 32 fetches nothing.
        if (i % kAhead == 0 && i + kAhead < count)
            IDMap().Prefetch(ids + i + kAhead, std::min(kAhead, count - i - kAhead));
        if (ids[i] != 0 && IDMap().Find(ids[i]))
            ids[i] = 0;
    }
}

void Object::FindAllInstanceIDsOfClass(int classID, dynamic_array<InstanceID>& out, bool sorted)
{
    // Results are appended, and only the part added here is sorted; what the caller already had in
    // out stays in place.
    size_t first = out.size();
    IDMap().ForEach([&](InstanceID id, Object* o) {
        if (o && ClassRegistry::IsDerivedFrom(o->GetCachedClassID(), classID))
            out.push_back(id);
    });
    if (sorted)
        std::sort(out.begin() + first, out.end());
}

void Object::FindAllObjectsOfClass(int classID, dynamic_array<Object*>& out, bool sorted)
{
    size_t first = out.size();
    IDMap().ForEach([&](InstanceID, Object* o) {
        // Matches subclasses too, by the cached class id.
        if (o && ClassRegistry::IsDerivedFrom(o->GetCachedClassID(), classID))
            out.push_back(o);
    });
    if (sorted)
        std::sort(out.begin() + first, out.end(), [](const Object* a, const Object* b) { return a->GetInstanceID() < b->GetInstanceID(); });
}

size_t Object::GetLiveObjectCount() { return IDMap().Size(); }

// -------------------------------------------------------------------------------------
// Listeners
// -------------------------------------------------------------------------------------
void Object::AddEvent(Object* object, ObjectEventCallback* callback, void* userData)
{
    ObjectEventEntry* e = GetEventPool().Allocate();
    e->userData = userData;
    e->callback = callback;
    e->next = object->m_EventList;
    object->m_EventList = e;
}

void Object::RemoveEvent(Object* object, ObjectEventCallback* callback, void* userData)
{
    // Points at the link that leads to the current entry, so removing the first entry needs no
    // special case.
    ObjectEventEntry** link = &object->m_EventList;
    while (*link)
    {
        ObjectEventEntry* e = *link;
        if (e->callback == callback && e->userData == userData)
        {
            *link = e->next;
            GetEventPool().Deallocate(e);
            // One call removes one match, the most recently added.
            return;
        }
        link = &e->next;
    }
}

bool Object::HasEvent(const Object* object, ObjectEventCallback* callback, const void* userData)
{
    for (const ObjectEventEntry* e = object->m_EventList; e; e = e->next)
        if (e->callback == callback && e->userData == userData)
            return true;
    return false;
}

void Object::InvokeEvent(Object* object, int kind)
{
    ObjectEventEntry* e = object->m_EventList;
    while (e)
    {
        // Read before the call, so a callback may remove its own entry, whose next field is then
        // reused by the pool. Entries added during the walk go in front and are not called this
        // time.
        ObjectEventEntry* next = e->next;
        e->callback(e->userData, object, kind);
        e = next;
    }
}
