/*
 * Checks that user lists and nodes keep their two-way links intact through adding, moving,
 * removing and clearing, and that a message reaches the right users while they unlink themselves.
 * The link test works with made-up owner addresses, because it only compares them. The message
 * test needs real registered components, whose static hook records who was called and in what
 * order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/EngineServices/Objects/UserList.h"
#include "Runtime/Player/Tests/ObjectsTestSupport.h"

namespace
{
// Every entry's partner points back at it.
void ExpectConsistent(const std::vector<UserList*>& lists, const std::vector<UserNode*>& nodes)
{
    for (UserNode* n : nodes)
    {
        if (n->IsLinked())
        {
            EXPECT_EQ(n->GetList()->GetUserOwner(n->GetIndex()), n->GetOwner());
        }
    }
    // Entries of a list are only checked for a non-null owner, so every list and node linked to
    // one passed here must have been given one.
    for (UserList* l : lists)
        for (size_t i = 0; i < l->GetSize(); ++i)
            EXPECT_NE(l->GetUserOwner((int)i), nullptr);
}

TEST(ObjectsUserListTest, LinksStayConsistentThroughRemovalAndClear)
{
    Object* owners[6] = {};
    // Distinct addresses 0x1000, 0x2000 and so on with no object behind them. Nothing in this test
    // may dereference an owner, which rules out sending messages.
    for (int i = 0; i < 6; ++i)
        owners[i] = reinterpret_cast<Object*>(uintptr_t(0x1000 * (i + 1)));
    UserList asset(owners[0]), animatorA(owners[1]), animatorB(owners[2]);
    UserNode n1(owners[3]), n2(owners[4]);

    asset.AddUser(animatorA);
    asset.AddUser(animatorB);
    asset.LinkNode(n1);
    asset.LinkNode(n2);
    // The slots are animatorA 0, animatorB 1, n1 2 and n2 3. AddUser also gave each animator list
    // an entry back to asset.
    EXPECT_EQ(asset.GetSize(), 4u);
    EXPECT_EQ(n2.GetIndex(), 3);
    ExpectConsistent({&asset, &animatorA, &animatorB}, {&n1, &n2});

    n1.Unlink(); // n2 moves into its slot
    EXPECT_FALSE(n1.IsLinked());
    // The last entry fills the gap instead of the rest shifting down, so the index stored in the
    // moved node has to be updated with it.
    EXPECT_EQ(n2.GetIndex(), 2);
    EXPECT_EQ(asset.GetUserOwner(2), owners[4]);

    // Linking a linked node moves it.
    UserList other(owners[5]);
    other.LinkNode(n2);
    EXPECT_EQ(n2.GetList(), &other);
    EXPECT_EQ(asset.GetSize(), 2u);

    animatorA.Clear();
    EXPECT_EQ(asset.GetSize(), 1u);
    // Clearing animatorA also removed its entry in asset, and animatorB moved from slot 1 to slot
    // 0.
    EXPECT_EQ(asset.GetUserOwner(0), owners[2]);
    ExpectConsistent({&asset, &animatorA, &animatorB}, {&n2});

    asset.Clear();
    EXPECT_EQ(animatorB.GetSize(), 0u) << "the partner lost its back entry";
    other.Clear();
    EXPECT_FALSE(n2.IsLinked());
    EXPECT_EQ(n2.GetIndex(), -1);
}

TEST(ObjectsUserListTest, MessageReachesEveryUserWhileUsersUnlink)
{
    objects_test::EnsureClassRegistry();
    if (!objects_test::HasMessageHandlers())
        GTEST_SKIP() << "another fixture built the registry before the stand-ins' handlers could join it";
    std::vector<Object*> users;
    for (int i = 0; i < 3; ++i)
        users.push_back(ClassRegistry::CreateObject(objects_test::HookedComponent::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // Static because the hook is a plain function pointer: its lambda cannot capture locals. Both
    // lists are cleared below, since they survive a repeated run.
    static std::vector<UserNode*> s_Nodes;
    static std::vector<Object*> s_Received;
    UserList asset(nullptr);
    s_Nodes.clear();
    s_Received.clear();
    std::vector<std::unique_ptr<UserNode>> nodes;
    for (Object* u : users)
    {
        // Allocated one by one so that the addresses kept in s_Nodes stay valid while the vector
        // grows.
        nodes.push_back(std::make_unique<UserNode>(u));
        asset.LinkNode(*nodes.back());
        s_Nodes.push_back(nodes.back().get());
    }
    // Each receiver unlinks itself; the first one (the last entry) also unlinks the first entry.
    objects_test::HookedComponent::onMessage = [](objects_test::HookedComponent* c) {
        s_Received.push_back(c);
        for (UserNode* n : s_Nodes)
            if (n->GetOwner() == c)
                n->Unlink();
        if (s_Received.size() == 1)
            s_Nodes[0]->Unlink();
    };
    // Sending runs from the back. users[2] is called first and unlinks its own node and that of
    // users[0], which leaves users[1] as the last receiver.
    asset.SendMessageToUsers(kOnDidModifyAvatar);
    objects_test::HookedComponent::onMessage = nullptr;
    EXPECT_EQ(s_Received, (std::vector<Object*>{users[2], users[1]})) << "a user unlinked by another is not called";
    EXPECT_EQ(asset.GetSize(), 0u);

    // Without unlinking, all three hear it, last entry first.
    s_Received.clear();
    for (auto& n : nodes)
        asset.LinkNode(*n);
    objects_test::HookedComponent::onMessage = [](objects_test::HookedComponent* c) { s_Received.push_back(c); };
    asset.SendMessageToUsers(kOnDidModifyAvatar);
    objects_test::HookedComponent::onMessage = nullptr;
    EXPECT_EQ(s_Received, (std::vector<Object*>{users[2], users[1], users[0]}));
    // The nodes go before the users they name as owners, so no node outlives its owner.
    nodes.clear();
    for (Object* u : users)
        Object::DestroyAndFree(u);
}
}
