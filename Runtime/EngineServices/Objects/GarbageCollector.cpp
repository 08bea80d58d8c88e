#include "Runtime/EngineServices/Objects/GarbageCollector.h"

#include <algorithm>
#include <chrono>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/UnloadUnusedAssetsOperation.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/InstanceIDMap.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/ScriptBehaviourLifecycle.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialization/PPtrRemapTransfer.h"

namespace
{
constexpr uint32_t kClassMask = (1u << 29) - 1;
constexpr uint32_t kReached = 1u << 29;
constexpr uint32_t kPersistent = 1u << 30;
constexpr uint32_t kKeepLoaded = 1u << 31;
constexpr int kHideFlagDontUnload = 32;
constexpr int kGlobalManagerSlots = 23;

CodeBehaviour* FindScriptBehaviour(InstanceID id)
{
    Object* o = Object::FindLiveObjectLocked(id);
    return o != nullptr && o->IsDerivedFrom(CodeBehaviour::kClassID) ? static_cast<CodeBehaviour*>(o) : nullptr;
}

// Classes whose references never keep other assets alive: marked, never scanned.
bool IsLeafClass(int classID)
{
    switch (classID)
    {
    case 27: case 28: case 43: case 78: case 84: case 89: case 115: case 117: case 142: case 147: case 149: case 150: case 158:
    case 171:
        return true;
    default:
        return false;
    }
}

std::vector<CollectionRootsCallback>& RootCallbacks()
{
    static std::vector<CollectionRootsCallback> s;
    return s;
}

// The remapping transfer calls this for every reference; the reference stays as it was.
class MarkingFunctor : public GenerateIDFunctor
{
public:
    explicit MarkingFunctor(GenericSlowGarbageCollector& c) : m_Collector(c) {}
    int32_t GenerateInstanceID(int32_t id, uint32_t) override
    {
        m_Collector.MarkInstance(id);
        return id;
    }

private:
    GenericSlowGarbageCollector& m_Collector;
};

double MsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Hands what managed code refers to over to the collection: the marks of the heap walk and of a
// script's fields arrive here with the managed world stopped, so nothing here allocates.
class ManagedMarks final : public ManagedReferenceMarker
{
public:
    explicit ManagedMarks(GenericSlowGarbageCollector& c) : m_Collector(c) {}
    void MarkWrapper(ScriptingObjectPtr wrapper, InstanceID id) override { m_Collector.MarkWrapped(id, wrapper); }
    static void MarkBatch(ScriptingObjectPtr* wrappers, int count, void* self)
    {
        for (int i = 0; i < count; ++i)
            static_cast<ManagedMarks*>(self)->MarkWrapper(wrappers[i], Scripting::GetInstanceIDFromWrapper(wrappers[i]));
    }

private:
    GenericSlowGarbageCollector& m_Collector;
};
}

// Instance id -> candidate index: open addressing over 8-byte buckets, a power-of-two capacity
// of at least 32 kept below half full, the integer hash of the instance-id map and quadratic
// probing. Lookups never allocate: they run inside the managed heap walk, with every other thread
// stopped. Candidates are never removed once mapped, so there is no deleted key.
struct GenericSlowGarbageCollector::IndexMap
{
    struct Bucket
    {
        int32_t key;
        int32_t index;
    };
    static constexpr int32_t kEmptyKey = -1;

    std::vector<Bucket> buckets;
    size_t live = 0;

    void Reserve(size_t count)
    {
        size_t capacity = 32;
        while ((double)(count + 1) >= (double)capacity * 0.5)
            capacity *= 2;
        if (capacity > buckets.size())
            Rehash(capacity);
    }
    void Rehash(size_t capacity)
    {
        std::vector<Bucket> old(capacity, Bucket{kEmptyKey, 0});
        old.swap(buckets);
        live = 0;
        for (const Bucket& b : old)
            if (b.key != kEmptyKey)
                Insert(b.key, b.index);
    }
    void Insert(int32_t key, int32_t index)
    {
        if (key == kEmptyKey)
            return;
        if (buckets.empty() || (double)(live + 1) > (double)buckets.size() * 0.5)
            Reserve(live + 1);
        const size_t mask = buckets.size() - 1;
        size_t i = InstanceIDMap::Hash((uint32_t)key) & mask;
        for (size_t step = 1;; ++step)
        {
            Bucket& b = buckets[i];
            if (b.key == key)
            {
                b.index = index;
                return;
            }
            if (b.key == kEmptyKey)
            {
                b = Bucket{key, index};
                ++live;
                return;
            }
            i = (i + step) & mask;
        }
    }
    // -1 when the id is not a candidate.
    int32_t Find(int32_t key) const
    {
        if (key == kEmptyKey || buckets.empty())
            return -1;
        const size_t mask = buckets.size() - 1;
        size_t i = InstanceIDMap::Hash((uint32_t)key) & mask;
        for (size_t step = 1; step <= buckets.size(); ++step)
        {
            const Bucket& b = buckets[i];
            if (b.key == key)
                return b.index;
            if (b.key == kEmptyKey)
                return -1;
            i = (i + step) & mask;
        }
        return -1;
    }
};

void RegisterCollectionRootsCallback(CollectionRootsCallback callback)
{
    auto& list = RootCallbacks();
    if (std::find(list.begin(), list.end(), callback) == list.end())
        list.push_back(callback);
}

void UnregisterCollectionRootsCallback(CollectionRootsCallback callback)
{
    auto& list = RootCallbacks();
    list.erase(std::remove(list.begin(), list.end(), callback), list.end());
}

void GenericSlowGarbageCollector::MarkIndex(size_t index)
{
    Candidate& c = m_Candidates[index];
    if (c.flags & kReached)
        return;
    c.flags |= kReached;
    if (!IsLeafClass((int)(c.flags & kClassMask)))
        m_Pending.push_back(index);
}

void GenericSlowGarbageCollector::MarkInstance(InstanceID id)
{
    if (id == 0 || m_Map == nullptr)
        return;
    const int32_t index = m_Map->Find(id);
    if (index >= 0)
        MarkIndex((size_t)index);
}

void GenericSlowGarbageCollector::MarkWrapped(InstanceID id, const void* wrapper)
{
    if (id == 0 || m_Map == nullptr)
        return;
    const int32_t index = m_Map->Find(id);
    if (index >= 0 && m_Candidates[(size_t)index].object->GetCachedScriptingObject() == wrapper)
        MarkIndex((size_t)index);
}

void GenericSlowGarbageCollector::Scan(size_t index, bool scanManagedHeap)
{
    Candidate& c = m_Candidates[index];
    Object* o = c.object;
    int classID = (int)(c.flags & kClassMask);
    bool p = (c.flags & kPersistent) == 0; // not persistent
    if (classID == GameObject::kClassID)
    {
        if (!p) // a prefab asset keeps its components
        {
            GameObject& go = *static_cast<GameObject*>(o);
            for (int i = 0; i < go.GetComponentCount(); ++i)
                MarkInstance(go.GetComponentAtIndex(i).GetInstanceID());
        }
        return;
    }
    if (o->IsDerivedFrom(Transform::kClassID))
    {
        Transform& t = *static_cast<Transform*>(o);
        if (p)
            MarkInstance(t.GetGameObjectInstanceID());
        for (int i = 0; i < t.GetChildrenCount(); ++i)
            MarkInstance(t.GetChild(i).GetInstanceID());
        if (t.GetParent())
            MarkInstance(t.GetParent()->GetInstanceID());
    }
    if (classID == CodeBehaviour::kClassID && scanManagedHeap)
    {
        CodeBehaviour& b = *static_cast<CodeBehaviour*>(o);
        if (p)
            MarkInstance(b.GetGameObjectInstanceID());
        MarkInstance(b.GetScriptReference().GetInstanceID());
        ManagedMarks marks(*this);
        if (ScriptingObjectPtr instance = b.GetInstance())
            Scripting::MarkManagedObjectReferences(instance, marks);
        // A running coroutine's enumerator holds its locals: what they name stays too.
        for (CoroutineListNode* n = b.m_Coroutines.next; n != nullptr && n != &b.m_Coroutines; n = n->next)
            Scripting::MarkManagedObjectReferences(static_cast<Coroutine*>(n)->enumerator, marks);
        // The serialized fields too: they name the same objects the heap walk finds.
    }
    MarkingFunctor functor(*this);
    PPtrRemapTransfer transfer(0, &functor, false);
    o->TransferRemapPPtrs(transfer);
}

void GenericSlowGarbageCollector::MarkManagedHeap()
{
    ManagedMarks marks(*this);
    if (ScriptingHeapWalk* walk = Scripting::BeginManagedHeapWalk(&ManagedMarks::MarkBatch, &marks, nullptr, nullptr))
    {
        Scripting::EndManagedHeapWalk(walk);
        Scripting::FinishManagedHeapWalk(walk);
        return;
    }
    // Without the walk nobody knows what scripts hold: everything they can reach stays.
    ErrorString("UnloadUnusedAssets could not walk the managed heap: every object with a managed wrapper stays loaded.");
    for (size_t i = 0; i < m_Candidates.size(); ++i)
        if (m_Candidates[i].object->GetCachedScriptingObject() != nullptr)
            MarkIndex(i);
}

void GenericSlowGarbageCollector::Run(bool scanManagedHeap, GarbageCollectionResult& result)
{
    auto start = std::chrono::steady_clock::now();
    // 1. Live objects.
    dynamic_array<Object*> live(kMemTempAlloc);
    Object::FindAllObjectsOfClass(Object::kClassID, live, false);
    size_t before = live.size();
    m_Candidates.reserve(live.size());
    for (Object* o : live)
    {
        uint32_t flags = (uint32_t)o->GetDynamicClassID() & kClassMask;
        if (o->IsPersistent())
            flags |= kPersistent;
        if (o->GetHideFlags() & kHideFlagDontUnload)
            flags |= kKeepLoaded;
        m_Candidates.push_back(Candidate{o, flags});
    }
    // 2. Roots; scene game objects, transforms and asset bundles never go.
    for (size_t i = 0; i < m_Candidates.size();)
    {
        Candidate& c = m_Candidates[i];
        Object* o = c.object;
        bool persistent = (c.flags & kPersistent) != 0;
        int classID = (int)(c.flags & kClassMask);
        if ((!persistent && (classID == GameObject::kClassID || classID == Transform::kClassID)) || o->IsDerivedFrom(142))
        {
            c = m_Candidates.back();
            m_Candidates.pop_back();
            continue;
        }
        bool root = (c.flags & kKeepLoaded) != 0;
        if (!persistent && o->IsDerivedFrom(Component::kClassID))
            root = root || classID != CodeBehaviour::kClassID || static_cast<Component*>(o)->GetGameObjectPtr() != nullptr;
        if (root)
        {
            c.flags |= kReached;
            if (!IsLeafClass(classID))
                m_Roots.push_back(i);
        }
        ++i;
    }
    result.findLiveMs = MsSince(start);

    // 3. Mapping.
    auto mappingStart = std::chrono::steady_clock::now();
    IndexMap map;
    map.Reserve(m_Candidates.size());
    for (size_t i = 0; i < m_Candidates.size(); ++i)
        map.Insert(m_Candidates[i].object->GetInstanceID(), (int32_t)i);
    m_Map = &map;
    // Each candidate is pending at most once (its reached flag guards it). Reserved whole, the
    // pending stack never grows inside the managed heap's walks, which run with every other
    // thread stopped: one may be stopped inside the heap holding its lock.
    m_Pending.reserve(m_Candidates.size());
    result.mappingMs = MsSince(mappingStart);

    // 4-5. Marking, iterative: roots from the end, each followed by its pending references.
    auto markStart = std::chrono::steady_clock::now();
    for (int slot = 0; slot < kGlobalManagerSlots; ++slot)
        if (Object* manager = GetManagerRegistry().Get(slot))
            MarkInstance(manager->GetInstanceID());
    if (scanManagedHeap)
        MarkManagedHeap();
    for (CollectionRootsCallback callback : RootCallbacks())
        callback(*this);
    // Marks made before the root walk wait on the pending stack; they are scanned first.
    while (!m_Pending.empty())
    {
        size_t k = m_Pending.back();
        m_Pending.pop_back();
        Scan(k, scanManagedHeap);
    }
    for (size_t r = m_Roots.size(); r-- > 0;)
    {
        Scan(m_Roots[r], scanManagedHeap);
        while (!m_Pending.empty())
        {
            size_t k = m_Pending.back();
            m_Pending.pop_back();
            Scan(k, scanManagedHeap);
        }
    }
    if (Object::GetLiveObjectCount() != before)
        ErrorString("UnloadUnusedAssets incorrect caused some assets to load. This can easily cause deadlocks or crashes.");
    result.markMs = MsSince(markStart);

    // 6-7. Deleting.
    auto deleteStart = std::chrono::steady_clock::now();
    std::vector<InstanceID> garbage, scripts;
    for (const Candidate& c : m_Candidates)
        if ((c.flags & kReached) == 0)
        {
            garbage.push_back(c.object->GetInstanceID());
            if ((int)(c.flags & kClassMask) == CodeBehaviour::kClassID)
                scripts.push_back(garbage.back());
        }
    m_Map = nullptr;
    // Scripts hear that they are unloaded (OnDisable) while everything is still there. Their code
    // may destroy objects, so each is found again by its id, then loses its managed side.
    for (InstanceID id : scripts)
        if (CodeBehaviour* b = FindScriptBehaviour(id))
            ScriptCalls::WillUnloadScriptableObject(*b);
    for (InstanceID id : scripts)
        if (CodeBehaviour* b = FindScriptBehaviour(id))
            b->ReleaseCodeInstance();
    BatchDeleteObjectsByInstanceID(garbage.data(), (int)garbage.size());
    result.deleteMs = MsSince(deleteStart);
    result.loaded = (int)Object::GetLiveObjectCount();
    result.unloaded = (int)before - result.loaded;
}

GarbageCollectionResult GenericSlowGarbageCollector::Collect(bool scanManagedHeap)
{
    GenericSlowGarbageCollector collector;
    GarbageCollectionResult result;
    collector.Run(scanManagedHeap, result);
    return result;
}

namespace
{
void CollectForOperation(bool scanManagedHeap, int& unloaded, int& loaded)
{
    GarbageCollectionResult r = GenericSlowGarbageCollector::Collect(scanManagedHeap);
    unloaded = r.unloaded;
    loaded = r.loaded;
    PrintfConsole("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n", unloaded, loaded);
    PrintfConsole("Total: %f ms (FindLiveObjects: %f ms CreateObjectMapping: %f ms MarkObjects: %f ms  DeleteObjects: %f ms)\n\n",
                  r.findLiveMs + r.mappingMs + r.markMs + r.deleteMs, r.findLiveMs, r.mappingMs, r.markMs, r.deleteMs);
}
}

void InstallUnusedAssetCollection() { SetCollectUnusedAssetsFunction(&CollectForOperation); }
