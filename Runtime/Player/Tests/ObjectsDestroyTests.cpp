/*
 * Checks how objects are deleted: in which order and batch sizes, which requests are refused, and
 * what happens to a persistent object's file identity or to a child caught in the middle of a
 * deactivation. An observer set by the fixture turns each committed batch into a list of names,
 * and the tests compare those lists. Make records the ids of the game objects it creates, so that
 * TearDown can remove what a test left alive. The batch list and the deactivation hook are shared
 * by all cases and are therefore reset around each of them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/Player/Tests/ObjectsTestSupport.h"

namespace
{
// One inner list for each committed batch, in the order of commitment. It is reached through a
// function because the observer is a plain function and has no fixture to write to.
std::vector<std::vector<std::string>>& Batches()
{
    static std::vector<std::vector<std::string>> s;
    return s;
}

// Names the queued objects: a game object by its name, a component by its class and its owner.
void Observe(Object* const* objects, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
    {
        // The objects are read here, so the observer has to be called before the batch is freed.
        // An empty slot is kept as "null" so that positions still match the ids passed in.
        Object* o = objects[i];
        if (o == nullptr)
            names.push_back("null");
        else if (o->IsDerivedFrom(GameObject::kClassID))
            names.push_back(o->GetName());
        else
            names.push_back(std::string(o->GetClassName()));
    }
    Batches().push_back(names);
}

class ObjectsDestroyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        objects_test::EnsureClassRegistry();
        InitComponentRequirements();
        Batches().clear();
        SetBatchCommitObserver(&Observe);
    }
    void TearDown() override
    {
        // Taken off first, so that the deletions made by the cleanup are not recorded.
        SetBatchCommitObserver(nullptr);
        // Ids and not pointers, because many of these objects are gone by now: destroying a parent
        // removes its children, whose lookups then give null.
        for (InstanceID id : created)
            if (Object* o = Object::FindLiveObjectLocked(id))
                DestroyObjectImmediate(o, true);
        created.clear();
        CleanupObjectServices();
        // The hook is static and would otherwise fire in a later case.
        objects_test::HookedComponent::onDeactivate = nullptr;
    }
    // The component list has to include a transform when a parent is given or the object is to
    // become a parent, since both ends are linked through it.
    GameObject* Make(const char* name, std::vector<const char*> components, GameObject* parent = nullptr)
    {
        GameObject* go = CreateGameObjectWithComponents(name, components);
        created.push_back(go->GetInstanceID());
        if (parent)
            go->GetTransformPtr()->SetParent(parent->GetTransformPtr());
        return go;
    }
    std::vector<InstanceID> created;
};

TEST_F(ObjectsDestroyTest, HierarchyGoesChildrenFirstComponentsBeforeTheirObject)
{
    GameObject* g = Make("G", {"Transform", "BoxCollider"});
    GameObject* c = Make("C", {"Transform", "BoxCollider"}, g);
    Make("D", {"Transform", "BoxCollider"}, c);
    InstanceID gid = g->GetInstanceID();

    DestroyObjectImmediate(g);
    ASSERT_EQ(Batches().size(), 1u);
    // Three game objects with two components each make nine entries. D, the deepest, comes first
    // and G last, so no object is deleted before its children or its own components.
    EXPECT_EQ(Batches()[0], (std::vector<std::string>{"Transform", "BoxCollider", "D", "Transform", "BoxCollider", "C", "Transform",
                                                      "BoxCollider", "G"}));
    EXPECT_EQ(Object::FindLiveObjectLocked(gid), nullptr);
    for (InstanceID id : created)
        EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr);
}

TEST_F(ObjectsDestroyTest, LargeHierarchiesAndIdListsSpillIntoFurtherBatches)
{
    // The same steps run without and with the worker, and the batches must come out the same.
    for (bool worker : {false, true})
    {
        Batches().clear();
        if (worker)
            InitializeBatchDelete();
        GameObject* root = Make("Root", {"Transform"});
        for (int i = 0; i < 130; ++i)
            Make("Child", {"Transform"}, root);
        DestroyObjectImmediate(root); // 262 objects
        ASSERT_EQ(Batches().size(), 2u);
        // 131 game objects with one transform each are 262 objects: a full batch of 256 and a
        // second of 6, with the root at its very end.
        EXPECT_EQ(Batches()[0].size(), 256u);
        EXPECT_EQ(Batches()[1].back(), "Root");

        Batches().clear();
        std::vector<InstanceID> ids;
        for (int i = 0; i < 600; ++i)
        {
            Object* o = ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
            ids.push_back(i == 7 ? 0 : o->GetInstanceID()); // an id without object becomes a null slot
            // Its id is not in the list, so the batch would not free it.
            if (i == 7)
                Object::DestroyAndFree(o);
        }
        BatchDeleteObjectsByInstanceID(ids.data(), (int)ids.size());
        // 600 ids split into 256, 256 and 88. The null slot at 7 counts towards its batch like the
        // others.
        ASSERT_EQ(Batches().size(), 3u);
        EXPECT_EQ(Batches()[0].size(), 256u);
        EXPECT_EQ(Batches()[1].size(), 256u);
        EXPECT_EQ(Batches()[2].size(), 88u);
        EXPECT_EQ(Batches()[0][7], "null");
        for (InstanceID id : ids)
            EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr);
        EXPECT_EQ(IsBatchDeleteRunning(), worker);
        // Waits until the worker has finished before it is shut down; the next round then starts
        // without one.
        WaitForBatchDeleteIdle();
        CleanupBatchDelete();
    }
}

// What the collector unloads is only out of memory: its file still has it.
class RecordingProvider : public PersistentObjectProvider
{
public:
    // Only a call to MakeObjectUnpersistent adds an entry, with id and mode; the other functions
    // give fixed answers and leave no trace.
    std::vector<std::string> calls;
    Object* LoadObject(InstanceID) override { return nullptr; }
    Object* GetOrCreateObject(InstanceID) override { return nullptr; }
    Object* FindReadPendingObject(InstanceID) override { return nullptr; }
    bool IsObjectLoadable(InstanceID) override { return true; }
    void MakeObjectUnpersistent(InstanceID id, int mode) override { calls.push_back("unpersist:" + std::to_string(id) + ":" + std::to_string(mode)); }
    InstanceID GetInstanceIDForPath(const char*, int64_t) override { return 0; }
};

TEST_F(ObjectsDestroyTest, AnUnloadedPersistentObjectKeepsItsFileIdentity)
{
    RecordingProvider provider;
    SetPersistentObjectProvider(&provider);
    Object* asset = ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    asset->SetIsPersistent(true);
    const InstanceID id = asset->GetInstanceID();
    BatchDeleteObjectsByInstanceID(&id, 1);
    // The provider lives on this stack, so it is taken out again before the test returns.
    SetPersistentObjectProvider(nullptr);
    EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr);
    // The text after the macro is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(provider.calls.empty()) << provider.calls.front(); // forgetting it would make a load of its id fail for good
}

TEST_F(ObjectsDestroyTest, ComponentRefusalsAndTheSkipFlag)
{
    objects_test::LogCapture log;
    // Indexes follow this list: 0 Transform, 1 Rigidbody, 2 ConstantForce, and the last one
    // depends on the second.
    GameObject* go = Make("Go", {"Transform", "Rigidbody", "ConstantForce"});
    Component* transform = &go->GetComponentAtIndex(0);
    Component* body = &go->GetComponentAtIndex(1);

    DestroyObjectImmediate(transform);
    EXPECT_TRUE(log.Contains("Can't destroy Transform component of 'Go'."));
    DestroyObjectImmediate(body);
    EXPECT_TRUE(log.Contains("Can't remove Rigidbody because ConstantForce depends on it"));
    EXPECT_EQ(go->GetComponentCount(), 3);

    // The flag passes over the dependency that stopped the call before, so the count falls from 3
    // to 2 although ConstantForce is still there.
    DestroyObjectImmediate(body, true);
    EXPECT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentByExactClassID(54), nullptr);

    // Unlike the dependency, the refusal to remove a transform holds with the flag as well.
    GameObject* ui = Make("Ui", {"RectTransform"});
    for (bool skip : {false, true})
    {
        // Without this the second round could pass on the message logged by the first.
        log.Clear();
        DestroyObjectImmediate(&ui->GetComponentAtIndex(0), skip);
        EXPECT_TRUE(log.Contains("Can't destroy RectTransform component of 'Ui'.")) << skip;
        EXPECT_EQ(ui->GetComponentCount(), 1);
    }
}

// A child whose deactivation is running when its parent is destroyed survives, cut loose: its
// parent link must not name the deleted parent (the deactivation goes on reading it).
TEST_F(ObjectsDestroyTest, SurvivingChildForgetsItsDeletedParent)
{
    objects_test::LogCapture log;
    GameObject* parent = Make("Parent", {"Transform"});
    GameObject* child = Make("Child", {"Transform", "HookedComponent"}, parent);
    GameObject* grandChild = Make("GrandChild", {"Transform"}, child);
    // Static, so that the lambda can use it without a capture; it is set again on each run.
    static InstanceID s_Parent;
    s_Parent = parent->GetInstanceID();
    objects_test::HookedComponent::onDeactivate = [](objects_test::HookedComponent*) {
        // Cleared before the destroy call, which may deactivate objects itself and would otherwise
        // enter the hook again.
        objects_test::HookedComponent::onDeactivate = nullptr;
        DestroyObjectImmediate(Object::FindLiveObjectLocked(s_Parent));
    };
    // Runs the hook in the middle of the child's deactivation, so the parent is destroyed while
    // this call is still at work on the child.
    child->SetActive(false);

    EXPECT_EQ(Object::FindLiveObjectLocked(s_Parent), nullptr);
    ASSERT_EQ(Object::FindLiveObjectLocked(child->GetInstanceID()), child);
    EXPECT_EQ(child->GetTransformPtr()->GetParent(), nullptr);
    EXPECT_EQ(grandChild->GetTransformPtr()->GetParent(), child->GetTransformPtr()) << "the subtree stays whole";
    EXPECT_TRUE(log.Contains("Cannot destroy GameObject while it is being activated or deactivated."));
    EXPECT_FALSE(child->IsActiveInHierarchy());
    child->SetActive(true);
    EXPECT_TRUE(child->IsActiveInHierarchy()) << "a root now";
}

TEST_F(ObjectsDestroyTest, GameObjectRefusals)
{
    objects_test::LogCapture log;
    GameObject* go = Make("Go", {"Transform"});
    // Marks the object as already being destroyed, which makes the next call log its message and
    // leave the object alive.
    go->WillDestroyGameObject();
    DestroyObjectImmediate(go);
    EXPECT_TRUE(log.Contains("Destroying object multiple times."));
    EXPECT_EQ(Object::FindLiveObjectLocked(go->GetInstanceID()), go);
    // This lower call does not refuse the marked object. Without it the object would stay, since
    // TearDown goes through the refusing one.
    DestroyGameObjectHierarchy(*go);
    // Takes the id from the fixture's list, because go points to freed memory here.
    EXPECT_EQ(Object::FindLiveObjectLocked(created.back()), nullptr);
}
}
