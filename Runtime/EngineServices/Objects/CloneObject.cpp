/*
 * Copies a lone object or a game-object hierarchy in stages. The structure is created first and
 * each copied source id is recorded with its copy's id; then the fields of the other components
 * are streamed from source to copy and their references redirected through that table; last, the
 * copies are activated as one batch. The table has to be sorted before the second stage, because
 * lookups in it are binary searches. Naming and placing come between filling and activation, so
 * activation already finds the final name and position.
 */
#include "Runtime/EngineServices/Objects/CloneObject.h"

#include <algorithm>
#include <string>

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PostLoadQueue.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/PPtrRemapTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TransferOptions.h"

namespace
{
constexpr int32_t kCloneWriteFlags = 0x4000;
constexpr int32_t kCloneReadFlags = 0x10004000;

// The casts through uint32_t keep a negative id from spilling its sign into the other half: source
// -2 and copy 5 pack to 0x00000005FFFFFFFE, from which SourceOf reads -2 again.
uint64_t Pair(InstanceID source, InstanceID copy) { return (uint64_t)(uint32_t)source | ((uint64_t)(uint32_t)copy << 32); }
InstanceID SourceOf(uint64_t p) { return (InstanceID)(uint32_t)p; }
InstanceID CopyOf(uint64_t p) { return (InstanceID)(uint32_t)(p >> 32); }

// The caller holds the object-registry lock (CollectAndCopyStructure).
Object* Produce(Object& source)
{
    Object* copy = ClassRegistry::CreateObject(source.GetDynamicClassID(), 0, kMemBaseObject, kCreateObjectLockHeld);
    // The script comes first: the copy's fields are the script's.
    if (copy && source.GetDynamicClassID() == CodeBehaviour::kClassID)
        static_cast<CodeBehaviour&>(*copy).CopyScriptFrom(static_cast<CodeBehaviour&>(source));
    return copy;
}

// Copies one game object with its components, then calls itself for each child. The result is the
// copied transform, or null when there is none, and then the children are not visited.
Transform* CopyNode(GameObject& go, CloneRemapTable& table)
{
    Transform* t = go.GetTransformPtr();
    auto* copy = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectLockHeld));
    table.push_back(Pair(go.GetInstanceID(), copy->GetInstanceID()));
    GameObject::CopyBasicState(go, *copy);
    Transform* copyTransform = nullptr;
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Component& c = go.GetComponentAtIndex(i);
        Object* made = Produce(c);
        // A component that cannot be produced gets no table entry, so references to it keep
        // pointing at the source's component.
        if (made == nullptr)
            continue;
        Component& cc = static_cast<Component&>(*made);
        copy->AddComponentInternal(cc);
        table.push_back(Pair(c.GetInstanceID(), cc.GetInstanceID()));
        if (&c == t)
            copyTransform = static_cast<Transform*>(&cc);
    }
    if (t == nullptr || copyTransform == nullptr)
        return copyTransform;
    // Transforms are not copied by transfer (their hierarchy is rebuilt here), so a rect
    // transform's rectangle is copied by hand; the activation places it in its new parent.
    RectTransform* sourceRect = RectTransform::AsRectTransform(t);
    RectTransform* copyRect = RectTransform::AsRectTransform(copyTransform);
    if (sourceRect != nullptr && copyRect != nullptr)
    {
        copyRect->SetAnchorMin(sourceRect->GetAnchorMin());
        copyRect->SetAnchorMax(sourceRect->GetAnchorMax());
        copyRect->SetSizeDelta(sourceRect->GetSizeDelta());
        copyRect->SetPivot(sourceRect->GetPivot());
        copyRect->SetAnchoredPosition(sourceRect->GetAnchoredPosition());
    }
    copyTransform->SetLocalPositionRotationScale(t->GetLocalPosition(), t->GetLocalRotation(), t->GetLocalScale());
    // Setting the local position reads to a rect transform as a move, from which it takes a new
    // anchored position; the copy keeps the original's, so it lands by its anchors in its new parent.
    if (sourceRect != nullptr && copyRect != nullptr)
        copyRect->SetAnchoredPositionWithoutUpdate(sourceRect->GetAnchoredPosition());
    for (int i = 0; i < t->GetChildrenCount(); ++i)
    {
        GameObject* child = t->GetChild(i).GetGameObjectPtr();
        if (child == nullptr)
            continue;
        if (Transform* childCopy = CopyNode(*child, table))
        {
            // The link is set by hand in both directions; appending in source order keeps the
            // order of the siblings.
            childCopy->SetParentInternal(copyTransform);
            copyTransform->GetChildrenInternal().push_back(childCopy);
        }
    }
    return copyTransform;
}

// Lets the reference remapper look ids up in the clone table. It holds the table by reference, so
// the table must outlive it.
class TempRemapFunctor : public GenerateIDFunctor
{
public:
    explicit TempRemapFunctor(const CloneRemapTable& t) : m_Table(t) {}
    int32_t GenerateInstanceID(int32_t id, uint32_t) override { return RemapClonedInstanceID(m_Table, id); }

private:
    const CloneRemapTable& m_Table;
};

// Streams the source's fields through a temporary buffer into the copy. Until the remap at the
// end, the copy still refers to the source's neighbours: with the pair 20 to -6 in the table, a
// reference to 20 becomes -6, while one to an uncopied 30 stays 30.
void CopyData(Object& source, Object& copy, const CloneRemapTable& table)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        MemoryCacheWriter sink(bytes);
        StreamWriteTransfer w;
        w.SetupWrite(kCloneWriteFlags, &sink);
        source.TransferWrite(w);
        w.CompleteWriting();
    }
    if (!bytes.empty())
    {
        MemoryCacherRead reader(bytes.data(), bytes.size());
        StreamReadTransfer r;
        r.SetupRead(kCloneReadFlags, copy.GetMemoryLabel(), &reader, 0, bytes.size());
        copy.TransferRead(r);
    }
    TempRemapFunctor functor(table);
    PPtrRemapTransfer remap(kCloneWriteFlags, &functor, true);
    copy.TransferRemapPPtrs(remap);
}

void AwakeClonedObjects(const CloneRemapTable& table)
{
    // The queue gathers the live copies before it activates them, so a copy that looks at another
    // during activation finds it filled.
    PostLoadQueue queue(kMemTempAlloc);
    for (uint64_t p : table)
        if (Object* o = Object::FindLiveObjectLocked(CopyOf(p)))
        {
            o->SetHideFlags(0);
            queue.Add(o);
        }
    queue.Activate(4, false);
}
}

InstanceID RemapClonedInstanceID(const CloneRemapTable& table, InstanceID source)
{
    // The search stops at the first source id not below the one asked for, which may be a larger
    // one, hence the equality test. With sources 10, 20 and 30, asking for 15 lands on 20 and
    // returns 15 unchanged.
    auto it = std::lower_bound(table.begin(), table.end(), source,
                               [](uint64_t p, InstanceID id) { return SourceOf(p) < id; });
    return it != table.end() && SourceOf(*it) == source ? CopyOf(*it) : source;
}

void CollectAndCopyStructure(Object& source, CloneRemapTable& table)
{
    table.clear();
    table.reserve(64);
    // A component is cloned by way of its game object; one without an owner is copied alone.
    GameObject* root = nullptr;
    if (source.IsDerivedFrom(GameObject::kClassID))
        root = static_cast<GameObject*>(&source);
    else if (source.IsDerivedFrom(Component::kClassID))
        root = static_cast<Component&>(source).GetGameObjectPtr();

    {
        // The preload thread must not see the id tables while half the copies are registered.
        ObjectRegistryAutoLock lock;
        if (root)
            CopyNode(*root, table);
        else if (Object* copy = Produce(source))
            table.push_back(Pair(source.GetInstanceID(), copy->GetInstanceID()));
    }
    // The order must match the comparison in RemapClonedInstanceID. Comparing the packed values
    // whole would sort by copy id, which sits in the high half.
    std::sort(table.begin(), table.end(), [](uint64_t a, uint64_t b) { return SourceOf(a) < SourceOf(b); });
}

Object* CloneObjectImpl(Object& source, CloneRemapTable& table)
{
    CollectAndCopyStructure(source, table);

    for (uint64_t p : table)
    {
        Object* from = Object::FindLiveObjectLocked(SourceOf(p));
        Object* to = Object::FindLiveObjectLocked(CopyOf(p));
        // Game objects and transforms got their state in CopyNode, so the stream pass leaves them
        // out.
        if (!from || !to || from->IsDerivedFrom(GameObject::kClassID) || from->IsDerivedFrom(Transform::kClassID))
            continue;
        CopyData(*from, *to, table);
    }
    // An id that comes back unchanged means that the source itself was not copied.
    InstanceID copyID = RemapClonedInstanceID(table, source.GetInstanceID());
    return copyID != source.GetInstanceID() ? Object::FindLiveObjectLocked(copyID) : nullptr;
}

namespace
{
Object* CloneAndAwake(Object& source, const Vector3f* position, const Quaternionf* rotation)
{
    CloneRemapTable table;
    Object* copy = CloneObjectImpl(source, table);
    if (copy == nullptr)
        return nullptr;
    std::string name = std::string(source.GetName()) + "(Clone)";
    copy->SetName(name.c_str());
    // The rotation is read whenever a position is given, so both pointers are passed or neither.
    if (position)
    {
        Transform* t = nullptr;
        if (copy->IsDerivedFrom(Transform::kClassID))
            t = static_cast<Transform*>(copy);
        else if (copy->IsDerivedFrom(GameObject::kClassID))
            t = static_cast<GameObject*>(copy)->GetTransformPtr();
        else if (copy->IsDerivedFrom(Component::kClassID) && static_cast<Component*>(copy)->GetGameObjectPtr())
            t = static_cast<Component*>(copy)->GetGameObjectPtr()->GetTransformPtr();
        if (t)
        {
            if (t->GetDynamicClassID() == 224)
                t->PostLoadActivate(0); // a rect transform needs its layout values first
            t->SetPosition(*position);
            t->SetRotation(*rotation);
        }
    }
    AwakeClonedObjects(table);
    return copy;
}
}

Object* CloneObject(Object& source) { return CloneAndAwake(source, nullptr, nullptr); }

Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation)
{
    return CloneAndAwake(source, &position, &rotation);
}
