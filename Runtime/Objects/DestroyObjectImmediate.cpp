/*
 * Destroys single objects or whole game-object hierarchies and hands most of the deleted memory
 * over in batches. DestroyObjectImmediate sorts a request by class and refuses it while callbacks
 * or activation forbid it. A hierarchy is deactivated, marked and counted, then queued children
 * first into a BatchDelete. A batch goes through create, queue and commit; the commit takes its
 * objects out of the registry and submits the record to the worker thread, or deletes them on the
 * spot when s_Worker is null. The ring buffer and two counters are what the two threads share.
 */
#include "Runtime/Objects/DestroyObjectImmediate.h"

#include <atomic>
#include <new>
#include <string>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/StreamRingBuffer.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "Runtime/Objects/Transform.h"

namespace
{
const char* const kMultipleTimes =
    "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy.";
const char* const kGameObjectActivating = "Cannot destroy GameObject while it is being activated or deactivated.";
constexpr int kRectTransformClassID = 224;
constexpr int kAssetBundleClassID = 142;
constexpr uint32_t kRingBufferSize = 1048576;

ComponentRemovalCheck s_RemovalCheck = nullptr;
BatchCommitObserver s_Observer = nullptr;

// Returns void so that a caller can refuse and leave in a single return statement. The id is the
// object the report refers to; 0 names none.
void Refuse(const char* message, InstanceID context)
{
    ReportLogMessage(message, 0, __FILE__, __LINE__, kLogModeError, context);
}

// =====================================================================================
// [SECTION] Worker
// =====================================================================================
struct BatchDeleteWorker
{
    Thread thread;
    StreamRingBuffer buffer;
    std::atomic<uint32_t> committed{0}; // records published
    std::atomic<uint32_t> finished{0};  // records deleted by the worker
};
BatchDeleteWorker* s_Worker = nullptr;

// Handles one record per turn, in the order of submission. The pointers are read in place inside
// the ring buffer, so the space is released only after the last of them has been used.
void* WorkerLoop(void* data)
{
    BatchDeleteWorker& w = *static_cast<BatchDeleteWorker*>(data);
    for (;;)
    {
        uint32_t count = w.buffer.ReadValue<uint32_t>();
        if (count == 0)
        {
            w.buffer.ReadReleaseData();
            break;
        }
        Object* const* objects = static_cast<Object* const*>(w.buffer.ReadReserve(count * sizeof(Object*), 8));
        for (uint32_t i = 0; objects && i < count; ++i)
            if (objects[i])
                Object::DeleteUnregistered(objects[i]);
        w.buffer.ReadReleaseData();
        // Counted after the deletions and with release order, so a thread that reads the value
        // with acquire also sees the deletions as done.
        w.finished.fetch_add(1, std::memory_order_release);
    }
    return nullptr;
}

void DeleteNow(Object* const* objects, int count)
{
    for (int i = 0; i < count; ++i)
        if (objects[i])
            Object::DeleteUnregistered(objects[i]);
}
}

void InitializeBatchDelete()
{
    if (s_Worker)
        return;
    void* p = MemAlloc(sizeof(BatchDeleteWorker), 64, kMemGarbageCollector, 0, __FILE__, __LINE__);
    s_Worker = new (p) BatchDeleteWorker();
    s_Worker->buffer.Create(StreamRingBuffer::kModeThreaded, kRingBufferSize);
    s_Worker->thread.SetName("BatchDeleteObjects");
    s_Worker->thread.SetPriority(1);
    s_Worker->thread.Run(&WorkerLoop, s_Worker);
}

// The stop record queues up behind the batches already committed, so the worker deletes those
// before it leaves its loop. The buffer may go only after the thread has ended. The worker was
// built by placement new, hence the explicit destructor call before MemFree.
void CleanupBatchDelete()
{
    if (!s_Worker)
        return;
    s_Worker->buffer.WriteValue<uint32_t>(0);
    s_Worker->buffer.WriteSubmitData();
    s_Worker->thread.WaitForExit(false);
    s_Worker->buffer.Destroy();
    s_Worker->~BatchDeleteWorker();
    MemFree(s_Worker, kMemGarbageCollector);
    s_Worker = nullptr;
}

bool IsBatchDeleteRunning() { return s_Worker != nullptr; }

void WaitForBatchDeleteIdle()
{
    if (!s_Worker)
        return;
    // Read once: only a commit on the main thread raises it. A batch created but not yet committed
    // is not waited for.
    uint32_t target = s_Worker->committed.load(std::memory_order_acquire);
    while (s_Worker->finished.load(std::memory_order_acquire) != target)
        Thread::Sleep(0.0001);
}

void SetComponentRemovalCheck(ComponentRemovalCheck check) { s_RemovalCheck = check; }
void SetBatchCommitObserver(BatchCommitObserver observer) { s_Observer = observer; }

// =====================================================================================
// [SECTION] Batches
// =====================================================================================
void CreateBatchDelete(BatchDelete& batch, int objectsWanted)
{
    // Clamped to 1...256: a request for 0 gives 1, one for 700 gives 256. The lower bound matters
    // to the worker, which takes a count of 0 as its signal to end. A caller that wants more has
    // to go on with further batches.
    int n = objectsWanted < 1 ? 1 : (objectsWanted > BatchDelete::kMaxObjects ? BatchDelete::kMaxObjects : objectsWanted);
    batch.capacity = n;
    batch.count = 0;
    if (s_Worker)
    {
        // The capacity is written as the count before any object is known, so the commit has to
        // set the unused places to null.
        s_Worker->buffer.WriteValue<uint32_t>((uint32_t)n);
        batch.objects = static_cast<Object**>(s_Worker->buffer.WriteReserve((uint32_t)n * sizeof(Object*), 8));
    }
    else
        batch.objects = static_cast<Object**>(MemAlloc(sizeof(Object*) * (size_t)n, 16, kMemGarbageCollector, 0, __FILE__, __LINE__));
}

void QueueObjectForBatchDelete(Object* object, BatchDelete& batch)
{
    if (object == nullptr)
        return;
    if (object->IsPersistent())
    {
        if (PersistentObjectProvider* provider = GetPersistentObjectProvider())
            provider->MakeObjectUnpersistent(object->GetInstanceID(), 1);
        object->SetIsPersistent(false);
    }
    // A full batch is sent off and a new one of 256 is opened in the same struct. For 300 objects
    // the first batch takes 256; the 257th commits it, and the second ends with 44 used and 212
    // null places.
    if (batch.count >= batch.capacity)
    {
        CommitBatchDelete(batch);
        CreateBatchDelete(batch, BatchDelete::kMaxObjects);
    }
    batch.objects[batch.count++] = object;
}

void CommitBatchDelete(BatchDelete& batch)
{
    {
        ObjectRegistryAutoLock lock;
        for (int i = 0; i < batch.count; ++i)
            if (batch.objects[i] && batch.objects[i]->GetInstanceID() != 0)
                Object::RemoveFromRegistry(batch.objects[i]);
        for (int i = batch.count; i < batch.capacity; ++i)
            batch.objects[i] = nullptr;
    }
    // The last moment at which the objects may be looked at: after the submit the worker can free
    // them at any time.
    if (s_Observer)
        s_Observer(batch.objects, batch.count);
    if (s_Worker)
    {
        // Raised before the submit, so finished can never run ahead of committed.
        s_Worker->committed.fetch_add(1, std::memory_order_release);
        s_Worker->buffer.WriteSubmitData();
    }
    else
    {
        DeleteNow(batch.objects, batch.count);
        MemFree(batch.objects, kMemGarbageCollector);
    }
    batch.objects = nullptr;
    batch.count = batch.capacity = 0;
}

void BatchDeleteObjectsByInstanceID(const InstanceID* ids, int count)
{
    // Works in slices of at most 256: 600 ids become batches of 256, 256 and 88. A count of zero
    // or less does nothing.
    while (count > 0)
    {
        BatchDelete batch;
        CreateBatchDelete(batch, count);
        int c = batch.capacity;
        // Unloaded, not destroyed: a persistent object keeps its file identity, so a later
        // load by its instance id reads it from its file again.
        for (int i = 0; i < c; ++i)
            batch.objects[i] = Object::FindLiveObjectLocked(ids[i]);
        batch.count = c;
        CommitBatchDelete(batch);
        ids += c;
        count -= c;
    }
}

// =====================================================================================
// [SECTION] Immediate destruction
// =====================================================================================
namespace
{
bool ParentIsActivating(GameObject& go)
{
    Transform* t = go.GetTransformPtr();
    if (t == nullptr || t->GetParent() == nullptr || t->GetParent()->GetGameObjectPtr() == nullptr)
        return false;
    return t->GetParent()->GetGameObjectPtr()->IsActivating();
}

void DestroyComponent(Component& component, bool skipDependencyCheck)
{
    // Checked first: a script destroyed again from its own OnDisable or OnDestroy, with or without
    // a game object, must not be freed by the inner call under the outer one.
    if (component.IsDestructionBegun())
        return Refuse(kMultipleTimes, 0);
    GameObject* go = component.GetGameObjectPtr();
    if (go == nullptr)
    {
        component.WillDestroyComponent();
        Object::DestroyAndFree(&component);
        return;
    }
    if (IsDestroyImmediateForbidden())
        return Refuse("Destroying components immediately is not permitted during physics trigger/contact, animation event "
                      "callbacks or OnValidate. You must use Destroy instead.",
                      component.GetInstanceID());
    if (go->IsDestroying())
        return Refuse(kMultipleTimes, 0);
    if (go->IsActivating())
        return Refuse("Cannot destroy Component while GameObject is being activated or deactivated.", go->GetInstanceID());
    // skipDependencyCheck drops only this rule; the RectTransform refusal below still applies.
    if (!skipDependencyCheck && s_RemovalCheck)
    {
        std::string error;
        if (!s_RemovalCheck(component, &error))
            return Refuse(error.c_str(), component.GetInstanceID());
    }
    if (component.IsDerivedFrom(kRectTransformClassID))
    {
        std::string m = std::string("Can't destroy RectTransform component of '") + go->GetName() +
                        "'. If you want to destroy the game object, please call 'Destroy' on the game object instead. "
                        "Destroying the RectTransform component is not allowed.";
        return Refuse(m.c_str(), component.GetInstanceID());
    }

    // Callbacks may destroy the component themselves; the id tells whether it is still there.
    InstanceID id = component.GetInstanceID();
    if (go->IsActiveInHierarchy())
    {
        component.Deactivate(kDeprecatedDeactivate);
        // Compares addresses only and does not touch the component, which may already be freed.
        // The same test follows the second callback.
        if (Object::FindLiveObjectLocked(id) != &component)
            return;
    }
    component.WillDestroyComponent();
    if (Object::FindLiveObjectLocked(id) != &component)
        return;
    // Owner and index are read only now, since the callbacks may have changed the component list
    // and an earlier index could point at another component.
    GameObject* owner = component.GetGameObjectPtr();
    int index = owner ? owner->GetComponentIndex(&component) : -1;
    if (index >= 0)
        owner->RemoveComponentAtIndex(index);
    else
        Refuse("Component Removing internal failure", 0);
    Object::DestroyAndFree(&component);
}

// Marking pass: returns the number of objects that will be deleted (components plus the game
// objects). Game objects that are being activated survive with their subtree.
int MarkHierarchy(GameObject& go)
{
    if (go.IsActivating())
    {
        Refuse(kGameObjectActivating, go.GetInstanceID());
        return 0;
    }
    go.WillDestroyGameObject();
    // Counted after the callbacks. A root with two components and one child with three gives 3 + 4
    // = 7. The sum only sizes the first batch; QueueObjectForBatchDelete opens another if it turns
    // out too low.
    int total = go.GetComponentCount() + 1;
    if (Transform* t = go.GetTransformPtr())
        for (int i = 0; i < t->GetChildrenCount(); ++i)
            if (GameObject* child = t->GetChild(i).GetGameObjectPtr())
                total += MarkHierarchy(*child);
    return total;
}

// A survivor is cut from its parent; its parent link must not name the object about to go.
void DetachSurvivor(Transform& t)
{
    t.DetachFromParent(true);
    t.SetParentInternal(nullptr);
}

// Deletion pass: children before parents, components before their game object.
void QueueHierarchy(GameObject& go, BatchDelete& batch)
{
    Transform* t = go.GetTransformPtr();
    if (go.IsActivating())
    {
        if (t)
            DetachSurvivor(*t);
        Refuse(kGameObjectActivating, go.GetInstanceID());
        return;
    }
    if (t)
    {
        // A copy: survivors leave the child list during the walk.
        dynamic_array<Transform*> children(kMemTempAlloc);
        for (int i = 0; i < t->GetChildrenCount(); ++i)
            children.push_back(&t->GetChild(i));
        for (Transform* child : children)
            if (GameObject* childGO = child ? child->GetGameObjectPtr() : nullptr)
                QueueHierarchy(*childGO, batch);
    }
    // A batch can fill up and be committed in the middle of this loop, after which its objects may
    // be gone. The game object is still needed to reach its remaining components, so it is queued
    // last; its transform has already served for the children above.
    for (int i = 0; i < go.GetComponentCount(); ++i)
        QueueObjectForBatchDelete(&go.GetComponentAtIndex(i), batch);
    QueueObjectForBatchDelete(&go, batch);
}
}

// Deactivation and marking run their callbacks while the hierarchy is still whole. Then the root
// leaves its parent, which lives on and must not keep a child that is about to be freed, and only
// then are the objects queued.
void DestroyGameObjectHierarchy(GameObject& go)
{
    go.Deactivate(kWillDestroyGameObjectDeactivate);
    int total = MarkHierarchy(go);
    if (Transform* t = go.GetTransformPtr())
        t->DetachFromParent(true);
    BatchDelete batch;
    CreateBatchDelete(batch, total < 1 ? 1 : total);
    QueueHierarchy(go, batch);
    CommitBatchDelete(batch);
}

void DestroyObjectImmediate(Object* object, bool skipDependencyCheck)
{
    if (object == nullptr)
        return;
    if (object->IsDerivedFrom(Component::kClassID))
        return DestroyComponent(*static_cast<Component*>(object), skipDependencyCheck);
    if (!object->IsDerivedFrom(GameObject::kClassID))
    {
        if (object->IsDerivedFrom(kAssetBundleClassID))
            return Refuse("Destroying AssetBundle directly is not permitted.\nUse AssetBundle.UnloadBundle to destroy an "
                          "AssetBundle.",
                          object->GetInstanceID());
        Object::DestroyAndFree(object);
        return;
    }
    GameObject& go = *static_cast<GameObject*>(object);
    if (IsDestroyImmediateForbidden())
        return Refuse("Destroying GameObjects immediately is not permitted during physics trigger/contact, animation event "
                      "callbacks or OnValidate. You must use Destroy instead.",
                      go.GetInstanceID());
    if (go.IsDestroying())
        return Refuse(kMultipleTimes, 0);
    // An activation walk keeps pointers to the game objects on its stack and goes on reading their
    // child lists, so freeing one of them now would leave the walk with a dangling pointer.
    if (go.IsActivating() || ParentIsActivating(go))
        return Refuse(kGameObjectActivating, go.GetInstanceID());
    DestroyGameObjectHierarchy(go);
}
