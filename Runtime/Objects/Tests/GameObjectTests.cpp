/*
 * Exercises GameObject together with its Transform and MeshFilter components: attachment, layers
 * and tags, activation through a hierarchy, serialization, and activation through PostLoadQueue.
 * Many checks compare Hooks().entries, a shared log of strings such as "activate:name:mode", so
 * tests clear it before the step they measure. MakeGameObject supplies a transform at component
 * index 0, which is why added components start at index 1. Calls ending in Internal set up links
 * or flags directly, without the activation that the public calls trigger.
 */
#include "Runtime/Objects/Tests/ObjectTestSupport.h"

#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/PostLoadQueue.h"

#include <algorithm>
#include <random>
#include <set>

namespace
{
class GameObjectTest : public ObjectModelTest
{
protected:
    MeshFilter* AddFilter(GameObject* go, const char* label)
    {
        MeshFilter* mf = Make<MeshFilter>();
        // Unlike AttachComponent, this logs no activation, so tests that use it need not clear the
        // hook log first.
        go->AddComponentInternal(*mf);
        names[mf] = label;
        return mf;
    }
    std::map<Component*, std::string> names;
};

TEST_F(GameObjectTest, AttachSetsLinksHideFlagsAndActivationMode)
{
    GameObject* active = MakeGameObject("on");
    GameObject* inactive = MakeGameObject("off", nullptr, false);
    // The flags are set before the attachment because attaching copies them to the component.
    active->SetHideFlags(5);
    MeshFilter* a = Make<MeshFilter>();
    MeshFilter* b = Make<MeshFilter>();
    active->AttachComponent(*a);
    inactive->AttachComponent(*b);
    EXPECT_EQ(&a->GetGameObject(), active);
    EXPECT_EQ(a->GetHideFlags(), 5);
    // The hook runs for the inactive game object too; the mode tells the cases apart, 8 for active
    // and 0 for inactive.
    EXPECT_EQ(Hooks().entries, (std::vector<std::string>{"activate:on:8", "activate:off:0"}));
    EXPECT_EQ(active->GetComponentIndex(a), 1);
    EXPECT_EQ(active->GetComponentByExactClassID(33), a);
    // Both components derive from Component, and the lookup returns the first in component order,
    // the transform.
    EXPECT_EQ(active->GetComponentDerivedFrom(Component::kClassID), TransformOf(active));
    EXPECT_EQ(active->CountDerivedComponents(Component::kClassID), 2);
    // An attached component answers with its game object's name. Once detached, it falls back to
    // its class name, as checked below.
    EXPECT_STREQ(a->GetName(), "on");

    Hooks().Clear();
    // Writing the field does not inform the game object, so its mask has to be recomputed
    // explicitly.
    a->supported = 0x10;
    active->CheckSupportedMessages();
    // The transform asks for 0x8 because the filter handles "OnTransformChanged".
    EXPECT_EQ(active->GetSupportedMessages(), 0x18u);
    // The filter is shown the combined mask, 0x10 | 0x8 = 0x18, and not just its own bit.
    EXPECT_EQ(a->lastMaskSeen, 0x18u);
    EXPECT_TRUE(TransformOf(active)->HasChangeListener());
    active->RemoveComponentAtIndex(1);
    EXPECT_EQ(a->GetGameObjectPtr(), nullptr);
    EXPECT_EQ(active->GetComponentCount(), 1);
    EXPECT_STREQ(a->GetName(), "MeshFilter");
    active->RemoveComponentAtIndex(7); // out of range: nothing
    EXPECT_EQ(active->GetComponentCount(), 1);
}

TEST_F(GameObjectTest, ReachabilityMarksFollowTheComponentLinks)
{
    GameObject* go = MakeGameObject("g");
    MeshFilter* mf = AddFilter(go, "f");
    std::vector<InstanceID> marked;
    // The lambda captures nothing, so it can serve as a plain function pointer; the vector travels
    // through the collector argument.
    auto mark = [](void* collector, InstanceID id) { static_cast<std::vector<InstanceID>*>(collector)->push_back(id); };
    go->MarkComponentsReachable(mark, &marked);
    EXPECT_EQ(marked, (std::vector<InstanceID>{TransformOf(go)->GetInstanceID(), mf->GetInstanceID()}));

    marked.clear();
    mf->MarkGameObjectReachable(mark, &marked);
    go->RemoveComponentAtIndex(1);
    mf->MarkGameObjectReachable(mark, &marked); // detached: 0
    // A detached component still calls the mark function, with ID 0, so a mark function has to
    // accept 0.
    EXPECT_EQ(marked, (std::vector<InstanceID>{go->GetInstanceID(), 0}));
}

TEST_F(GameObjectTest, LayerRange)
{
    GameObject* go = MakeGameObject("g");
    AddFilter(go, "f");
    go->SetLayer(31);
    EXPECT_EQ(go->GetLayer(), 31u);
    EXPECT_EQ(Hooks().entries, (std::vector<std::string>{"OnLayersChanged:g"}));
    LogCapture log;
    // 31 is the last valid layer. A value beyond it is reported once and leaves the old layer in
    // place.
    go->SetLayer(32);
    EXPECT_EQ(CountOccurrences(log.Take(), "A game object can only be in one layer. The layer needs to be in the range [0...31]"), 1);
    EXPECT_EQ(go->GetLayer(), 31u);
}

TEST_F(GameObjectTest, TagChoosesTheActiveList)
{
    GameObject* go = MakeGameObject("g");
    GameObject* other = MakeGameObject("h");
    ActiveGameObjectLists& lists = GetActiveGameObjectLists();
    go->SetTag(5);
    // The lists are circular with the list head as sentinel: next is the first entry and prev the
    // last. An empty list points to itself, which the check on tagged.next below relies on.
    EXPECT_EQ(lists.tagged.next->owner, go);
    go->SetTag(0);
    // Going back to tag 0 appends the object at the tail, behind "h", although it was created
    // earlier.
    EXPECT_EQ(lists.untagged.prev->owner, go);
    EXPECT_EQ(lists.tagged.next, &lists.tagged);
    go->SetActive(false);
    EXPECT_FALSE(go->IsInActiveList());
    EXPECT_EQ(lists.untagged.prev->owner, other);
}

TEST_F(GameObjectTest, DeactivationReachesChildrenFirstAndReactivationQueuesEveryone)
{
    GameObject* parent = MakeGameObject("parent");
    GameObject* child = MakeGameObject("child", TransformOf(parent));
    GameObject* grandchild = MakeGameObject("grandchild", TransformOf(child));
    AddFilter(parent, "p");
    AddFilter(child, "c");
    AddFilter(grandchild, "g");
    EXPECT_TRUE(grandchild->IsActiveInHierarchy());

    parent->SetActive(false);
    // The deepest object is told first, so a parent's hook runs after its children have been
    // deactivated.
    EXPECT_EQ(Hooks().entries, (std::vector<std::string>{"deactivate:grandchild:0", "deactivate:child:0", "deactivate:parent:0"}));
    EXPECT_FALSE(grandchild->IsActiveInHierarchy());
    // Only the parent's own flag was changed. The descendants keep theirs, which lets them come
    // back when the parent is reactivated.
    EXPECT_TRUE(grandchild->IsSelfActive());
    EXPECT_FALSE(child->IsInActiveList());

    Hooks().Clear();
    parent->SetActive(true);
    EXPECT_EQ(Hooks().entries, (std::vector<std::string>{"activate:grandchild:8", "activate:child:8", "activate:parent:8"}));
    EXPECT_TRUE(grandchild->IsActiveInHierarchy());
    EXPECT_TRUE(grandchild->IsInActiveList());

    Hooks().Clear();
    parent->SetActive(true); // already active: nothing
    EXPECT_TRUE(Hooks().entries.empty());
    child->SetActive(false);
    child->SetActive(false); // inactive in hierarchy: only the flag
    // The parent stays active and is not told. The second SetActive(false) adds no entries.
    EXPECT_EQ(Hooks().entries, (std::vector<std::string>{"deactivate:grandchild:0", "deactivate:child:0"}));
}

TEST_F(GameObjectTest, ReenteringActivationIsReported)
{
    GameObject* go = MakeGameObject("g");
    MeshFilter* mf = AddFilter(go, "f");
    // Starts another activation walk on the same game object while its deactivation is still
    // running.
    mf->onDeactivate = [](MeshFilter* self) { self->GetGameObject().ActivateAwakeRecursively(0); };
    LogCapture log;
    go->SetActive(false);
    EXPECT_EQ(CountOccurrences(log.Take(), "GameObject is already being activated or deactivated."), 1);
    // The rejected nested call must not leave the marker set, or the next activation would look
    // like a re-entry.
    EXPECT_FALSE(go->IsActivating());
}

TEST_F(GameObjectTest, PersistentGameObjectsAreNeverActiveInHierarchy)
{
    GameObject* go = MakeGameObject("g", nullptr, false);
    go->SetIsPersistent(true);
    go->SetSelfActiveInternal(true);
    EXPECT_FALSE(go->IsActiveInHierarchy());
    // The uncached variant goes by the active flags and ignores persistence, so the two answers
    // differ here.
    EXPECT_TRUE(go->IsActiveInHierarchyUncached());
    go->SetIsPersistent(false);
}

// A hierarchy 100,000 deep: activation, the active-in-hierarchy walk, change announcement,
// cache invalidation and the world matrix must all work without exhausting the stack.
TEST_F(GameObjectTest, DeepHierarchyWalksDoNotRecurse)
{
    const int kDepth = 100000;
    // The root starts inactive, so the chain can be linked without activating anything; the single
    // SetActive(true) later reaches all of it.
    GameObject* root = MakeGameObject("root", nullptr, false);
    Transform* parent = TransformOf(root);
    std::vector<GameObject*> chain;
    for (int i = 0; i < kDepth; ++i)
    {
        GameObject* go = Make<GameObject>();
        Transform* t = Make<Transform>();
        go->AddComponentInternal(*t);
        // The hierarchy is linked by hand, so both directions must be written: the parent's child
        // list and the child's parent pointer.
        parent->GetChildrenInternal().push_back(t);
        t->SetParentInternal(parent);
        t->SetLocalPositionDeferred(Vector3f(0, 1, 0));
        go->SetSelfActiveInternal(true);
        chain.push_back(go);
        parent = t;
    }
    GameObject* leaf = chain.back();
    // The leaf's own flag is already set; the inactive root is what makes this false.
    EXPECT_FALSE(leaf->IsActiveInHierarchy());
    root->SetActive(true);
    EXPECT_TRUE(leaf->IsActiveInHierarchy());
    EXPECT_TRUE(leaf->IsActiveInHierarchyUncached());
    EXPECT_EQ(TransformOf(leaf)->GetDepth(), kDepth);

    Matrix4x4f m;
    TransformOf(leaf)->GetLocalToWorldMatrix(m);
    // Each link adds 1 to y, so the leaf ends at 100,000. A float holds whole numbers of this size
    // exactly, so no rounding builds up.
    EXPECT_FLOAT_EQ(m.GetPosition().y, (float)kDepth);
    TransformOf(root)->SetLocalPosition(Vector3f(0, 1, 0));
    // Checked before the next matrix read, since that read may fill the cache again.
    EXPECT_FALSE(TransformOf(leaf)->IsCacheValid());
    TransformOf(leaf)->GetLocalToWorldMatrix(m);
    EXPECT_FLOAT_EQ(m.GetPosition().y, (float)kDepth + 1);
    TransformOf(root)->InvalidateCachesRecursive();
    EXPECT_FLOAT_EQ(TransformOf(leaf)->GetPosition().y, (float)kDepth + 1);
    MessageData data;
    // Nothing is compared here; the point is that the broadcast returns at this depth.
    TransformOf(root)->BroadcastMessageToHierarchy(kOnLayersChanged, data);
    root->SetActive(false);
    EXPECT_FALSE(leaf->IsInActiveList());

    // Children go before parents so that TearDown finds no dangling links.
    for (size_t i = chain.size(); i-- > 0;)
        TransformOf(chain[i])->GetChildrenInternal().clear();
}

TEST_F(GameObjectTest, TransferBodyFieldsAndReadChecks)
{
    GameObject* go = MakeGameObject("abc");
    go->SetLayer(3);
    go->SetTag(7);
    MemoryTransfer w(false);
    go->Transfer(w);
    EXPECT_EQ(w.version, 4);
    // Each step is a field name and its flags. Their order is the stored layout, so reordering
    // fields in Transfer breaks this check and data already written.
    EXPECT_EQ(w.steps, (std::vector<std::string>{"m_Component:65601", "data:0", "first:0", "second:0", "m_FileID:1", "m_PathID:1",
                                                 "m_Layer:0", "m_Name:0", "m_Tag:0", "m_IsActive:0"}));
    // count 4 + pair 16, layer 4, name 4 + 3 + 1 pad, tag 2, active 1.
    EXPECT_EQ(w.bytes.size(), 4u + 16 + 4 + 8 + 2 + 1);

    GameObject* copy = Make<GameObject>();
    // Turns the same buffer round for reading, so the copy is filled from exactly the bytes
    // written above.
    w.Rewind(true);
    copy->Transfer(w);
    EXPECT_FALSE(w.failed);
    EXPECT_STREQ(copy->GetName(), "abc");
    EXPECT_EQ(copy->GetLayer(), 3u);
    EXPECT_EQ(copy->GetTag(), 7);
    EXPECT_TRUE(copy->IsSelfActive());
    ASSERT_EQ(copy->GetComponentCount(), 1);
    EXPECT_EQ(&copy->GetComponentAtIndex(0), TransformOf(go));
    // The copy refers to the transform that still belongs to go. Emptying the list keeps the copy
    // from handling that transform as its own at teardown.
    copy->GetComponentContainerInternal().clear();

    // A stored layer outside 0..31 is reported and reset.
    MemoryTransfer bad(false);
    uint32_t badLayer = 77;
    int32_t zero = 0;
    // A zero count stands for an empty component list. The fields that follow must be written in
    // the order in which Transfer reads them.
    bad.Transfer(zero, "m_Component");
    bad.Transfer(badLayer, "m_Layer");
    std::string name;
    bad.Transfer(name, "m_Name");
    uint16_t tag = 0;
    bool active = false;
    bad.Transfer(tag, "m_Tag");
    bad.Transfer(active, "m_IsActive");
    bad.Rewind(true);
    LogCapture log;
    copy->Transfer(bad);
    EXPECT_EQ(CountOccurrences(log.Take(), "layer needs to be in the range"), 1);
    // The copy held layer 3, so a bad stored layer falls back to 0, whereas SetLayer keeps the
    // previous value.
    EXPECT_EQ(copy->GetLayer(), 0u);

    // Cloning skips the component list.
    MemoryTransfer clone(false, kIsCloningObject);
    go->Transfer(clone);
    EXPECT_EQ(clone.steps.front(), "m_Layer:0");
}

TEST_F(GameObjectTest, PostLoadQueueOrdersByClassList)
{
    EXPECT_EQ(PostLoadQueue::GetListIndex(1), 7);
    EXPECT_EQ(PostLoadQueue::GetListIndex(4), 7);
    // Class 224 derives from 4, yet it has a list of its own instead of sharing its base's list 7.
    EXPECT_EQ(PostLoadQueue::GetListIndex(224), 4);
    EXPECT_EQ(PostLoadQueue::GetListIndex(78), 0);
    EXPECT_EQ(PostLoadQueue::GetListIndex(130), 2);
    EXPECT_EQ(PostLoadQueue::GetListIndex(114), 9);
}

// A hook that destroys a later object of its batch: that object is looked up afresh and skipped,
// never called through the pointer the queue was given.
InstanceID s_Victim = 0;
TEST_F(GameObjectTest, PostLoadQueueSkipsAnObjectDestroyedByAnEarlierHook)
{
    for (bool byInstanceID : {false, true})
    {
        SCOPED_TRACE(byInstanceID ? "instance-id order" : "order of addition");
        MeshFilter* a = Make<MeshFilter>();
        MeshFilter* b = Make<MeshFilter>();
        // The object with the destroying hook has to be activated first. In ID order that is the
        // one with the lower ID; in order of addition it is the one added first.
        if (byInstanceID && b->GetInstanceID() < a->GetInstanceID())
            std::swap(a, b);
        // The hook captures nothing, so it finds its target through this file-level ID.
        s_Victim = b->GetInstanceID();
        a->onActivate = [](MeshFilter* self) {
            self->onActivate = nullptr;
            DestroyObjectImmediate(Object::FindLiveObjectLocked(s_Victim));
        };
        PostLoadQueue queue(kMemTempAlloc);
        queue.Add(a);
        queue.Add(b);
        Hooks().Clear();
        if (byInstanceID)
            queue.ActivateInInstanceIDOrder();
        else
            queue.Activate(4, false);
        EXPECT_EQ(Object::FindLiveObjectLocked(s_Victim), nullptr);
        // rfind with position 0 accepts the text at the very start only. A plain search would also
        // count "deactivate:" entries, which contain "activate:".
        EXPECT_EQ(std::count_if(Hooks().entries.begin(), Hooks().entries.end(),
                                [](const std::string& e) { return e.rfind("activate:", 0) == 0; }),
                  1);
    }
}

// Activation in instance-id order over lists short and long, ids narrow (one load) and spread
// over both signs: the list comes out ascending, every object once, every hook run.
TEST_F(GameObjectTest, PostLoadQueueActivatesInAscendingInstanceIDs)
{
    struct Case
    {
        const char* name;
        int count;
        bool spread;
    };
    const Case cases[] = {{"short", 40, true}, {"one load's narrow range", 3000, false}, {"spread over both signs", 3000, true}};
    // A fixed seed gives the same random IDs on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<InstanceID> ids;
        std::set<InstanceID> seen;
        while (int(ids.size()) < c.count)
        {
            // Clearing the lowest bit makes the ID even and keeps its sign: 7 becomes 6 and -3
            // becomes -4. The narrow case counts 200002, 200004 and so on up to 206000.
            InstanceID id = c.spread ? InstanceID(int32_t(random()) & ~1) : InstanceID(200002 + 2 * int32_t(ids.size()));
            // ID 0 is left out because CreateObject takes it as a request for a generated ID.
            // Repeated IDs and those of live objects are rejected too.
            if (id != 0 && seen.insert(id).second && Object::FindLiveObjectLocked(id) == nullptr)
                ids.push_back(id);
        }
        // The narrow IDs are produced in ascending order, so without the shuffle they would reach
        // the queue already sorted.
        std::shuffle(ids.begin(), ids.end(), random);
        PostLoadQueue queue(kMemTempAlloc);
        for (InstanceID id : ids)
        {
            Object* o = ClassRegistry::CreateObject(MeshFilter::kClassID, id, kMemBaseObject, kCreateObjectDefault);
            m_Created.push_back(id);
            queue.Add(o);
        }
        Hooks().Clear();
        queue.ActivateInInstanceIDOrder();
        // MeshFilter objects land in list 7. The list keeps its entries after activation, which
        // lets the final order be read back.
        const dynamic_array<PostLoadQueue::Entry>& list = queue.GetList(7);
        std::vector<InstanceID> order;
        for (const PostLoadQueue::Entry& e : list)
        {
            order.push_back(e.instanceID);
            // Sorting has to move the ID and the pointer of an entry together; a mismatched pair
            // would fail here.
            EXPECT_EQ(e.object, Object::FindLiveObjectLocked(e.instanceID));
        }
        // The comparison is signed, so negative IDs come before positive ones in the expected
        // order.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(order, ids);
        // The log was cleared after the objects were created, so it counts one entry per activated
        // object.
        EXPECT_EQ(Hooks().entries.size(), size_t(c.count));
    }
}
}
