// The update managers' walk: behaviours enabled, disabled, added or destroyed from inside the
// calls it makes, and the execution-order buckets.
#include "Runtime/Player/Tests/CoreTestSupport.h"

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"

namespace
{
// Names in call order, written by Update; Walk clears it first, so a result covers one frame.
std::vector<std::string> s_Walk;
}

// A behaviour that joins the Update manager with its order and logs its calls.
class OrderedBehaviour : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(OrderedBehaviour, Behaviour, 326) // 320 is the director player's
public:
    explicit OrderedBehaviour(MemLabelId label) : Behaviour(label), m_Node(this) {}
    // The order is read only here, at joining; changing it later does not move a behaviour that is
    // already listed.
    void AddToManager() override { GetBehaviourManager().AddBehaviour(m_Node, order); }
    // Needs no order: the node alone is enough to unlink.
    void RemoveFromManager() override { BaseBehaviourManager::RemoveBehaviour(m_Node); }
    void Update() override
    {
        // Logged before the callback, so a behaviour that disables itself in its own call still
        // appears in that walk.
        s_Walk.push_back(name);
        if (onUpdate)
            onUpdate();
    }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    std::string name;
    int order = 0;
    std::function<void()> onUpdate;
    BehaviourListNode m_Node;
};
ZAVEL_IMPLEMENT_CLASS(OrderedBehaviour)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(OrderedBehaviour)

namespace
{
class BehaviourManagerTest : public PlayerCoreTest
{
protected:
    void SetUp() override
    {
        PlayerCoreTest::SetUp();
        // The registry can outlive one test, so the class is registered only when the lookup finds
        // none.
        if (ClassRegistry::FindClass(OrderedBehaviour::kClassID) == nullptr)
        {
            OrderedBehaviour::RegisterClass();
            ClassRegistry::RegisterAllQueued();
        }
        s_Walk.clear();
    }
    void TearDown() override
    {
        // Looked up by ID because a test may already have destroyed the object; such an ID finds
        // nothing and is skipped. This runs before the base TearDown.
        for (InstanceID id : m_GameObjects)
            if (Object* o = Object::FindLiveObjectLocked(id))
                DestroyObjectImmediate(o);
        m_GameObjects.clear();
        PlayerCoreTest::TearDown();
    }
    // An active game object with a transform and one behaviour, enabled when asked.
    OrderedBehaviour* Add(const char* name, int order, bool enabled = true)
    {
        auto* go = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        go->SetDefaultValues();
        auto* t = static_cast<Transform*>(ClassRegistry::CreateObject(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        t->SetDefaultValues();
        auto* b = static_cast<OrderedBehaviour*>(ClassRegistry::CreateObject(OrderedBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        b->name = name;
        b->order = order;
        // Kept disabled while the object is assembled and activated, so the closing SetEnabled
        // decides when it joins the manager, with order already set.
        b->SetEnabled(false);
        go->AddComponentInternal(*t);
        go->AddComponentInternal(*b);
        go->SetSelfActiveInternal(true);
        m_GameObjects.push_back(go->GetInstanceID());
        b->SetEnabled(enabled);
        return b;
    }
    std::vector<std::string> Walk()
    {
        s_Walk.clear();
        GetBehaviourManager().Update();
        return s_Walk;
    }
    std::vector<InstanceID> m_GameObjects;
};
using Names = std::vector<std::string>;
}

// Added as 100, -100, 0, 0 and called as -100, 0, 0, 100; the two zeros keep their adding order.
TEST_F(BehaviourManagerTest, BucketsRunInExecutionOrderAndEqualOrdersInAddingOrder)
{
    Add("late", 100);
    Add("first", -100);
    Add("a", 0);
    Add("b", 0);
    EXPECT_EQ(Walk(), (Names{"first", "a", "b", "late"}));
}

TEST_F(BehaviourManagerTest, ABehaviourThatDisablesItselfRunsOnceAndIsGoneFromTheNextWalk)
{
    OrderedBehaviour* self = Add("self", 0);
    Add("other", 0);
    // The behaviour leaves the list during its own call, and the walk must still reach the one
    // after it.
    self->onUpdate = [self] { self->SetEnabled(false); };
    EXPECT_EQ(Walk(), (Names{"self", "other"}));
    EXPECT_EQ(Walk(), (Names{"other"}));
    EXPECT_FALSE(self->IsAddedToManager());
}

TEST_F(BehaviourManagerTest, ABehaviourEnabledDuringTheWalkFirstRunsInTheNextFrame)
{
    // Order 50 lies ahead of the trigger's 0, so the first walk has not passed that place when it
    // is enabled; it must still wait.
    OrderedBehaviour* waiting = Add("waiting", 50, false);
    OrderedBehaviour* trigger = Add("trigger", 0);
    trigger->onUpdate = [waiting] { waiting->SetEnabled(true); };
    EXPECT_EQ(Walk(), (Names{"trigger"}));
    EXPECT_EQ(Walk(), (Names{"trigger", "waiting"}));
}

TEST_F(BehaviourManagerTest, ABehaviourDestroyedBeforeItsTurnIsNotCalled)
{
    OrderedBehaviour* killer = Add("killer", 0);
    OrderedBehaviour* victim = Add("victim", 0);
    const InstanceID victimObject = victim->GetGameObjectPtr()->GetInstanceID();
    // Captures the ID, not the pointer: the callback runs again in the second walk, when the
    // object is gone and the lookup gives null.
    killer->onUpdate = [victimObject] {
        if (Object* o = Object::FindLiveObjectLocked(victimObject))
            DestroyObjectImmediate(o);
    };
    EXPECT_EQ(Walk(), (Names{"killer"}));
    EXPECT_EQ(Walk(), (Names{"killer"}));
}

TEST_F(BehaviourManagerTest, EnablingAnEnabledBehaviourKeepsItsPlace)
{
    OrderedBehaviour* a = Add("a", 0);
    Add("b", 0);
    // Enabling again must not re-add the node, which would put it behind b.
    a->SetEnabled(true);
    EXPECT_EQ(Walk(), (Names{"a", "b"}));
    // A disable and enable moves it to the end of its bucket, from the next walk on.
    a->SetEnabled(false);
    a->SetEnabled(true);
    EXPECT_EQ(Walk(), (Names{"b", "a"}));
}

// The first walk calls a, b and e, and leaves a, e, c listed. Disabling e leaves a, c. Then d and
// b join at the end and a leaves, which gives c, d, b.
TEST_F(BehaviourManagerTest, RemovalsDuringAndAfterAWalkKeepTheOthersInOrder)
{
    OrderedBehaviour* a = Add("a", 0);
    OrderedBehaviour* b = Add("b", 0);
    OrderedBehaviour* c = Add("c", 0);
    OrderedBehaviour* d = Add("d", 0);
    OrderedBehaviour* e = Add("e", 0);
    a->onUpdate = [a, c, d] {
        d->SetEnabled(false); // ahead of the walk: skipped
        c->SetEnabled(false); // ahead, and back at once: waits for the next walk, at the end
        c->SetEnabled(true);
        // Cleared so the second walk does not toggle c and d again. It comes last because the
        // assignment destroys the running lambda's captures.
        a->onUpdate = nullptr;
    };
    // Stays set, but b is disabled until after the second walk and so runs it again only in the
    // third, where it is still logged.
    b->onUpdate = [b] { b->SetEnabled(false); };
    EXPECT_EQ(Walk(), (Names{"a", "b", "e"}));
    // The survivors moved up: each must still be the one removed.
    e->SetEnabled(false);
    EXPECT_EQ(Walk(), (Names{"a", "c"}));
    d->SetEnabled(true);
    b->SetEnabled(true);
    a->SetEnabled(false);
    EXPECT_EQ(Walk(), (Names{"c", "d", "b"}));
}
