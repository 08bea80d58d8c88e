#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Threads/AtomicContainers.h"

namespace
{
TEST(AtomicTest, DoubleWidthSwapIsLockFreeAndNotRoutedThroughLibatomic)
{
    EXPECT_TRUE(AtomicOps::IsLockFree128());
    // A libatomic call for 16-byte atomics takes a lock; none may be linked into the core.
    // Resolve our own path here: inside the popen'd shell /proc/self/exe is nm itself.
    char self[4096];
    ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(len, 0);
    self[len] = 0;
    std::string command = std::string("nm -u '") + self + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        GTEST_SKIP() << "nm not available";
    char line[512];
    std::string found;
    bool any = false;
    while (fgets(line, sizeof(line), p))
    {
        any = true;
        std::string s(line);
        if (s.find("__atomic_compare_exchange_16") != std::string::npos || s.find("__atomic_load_16") != std::string::npos ||
            s.find("__atomic_store_16") != std::string::npos || s.find("__atomic_exchange_16") != std::string::npos)
            found += s;
    }
    pclose(p);
    if (!any)
        GTEST_SKIP() << "nm printed nothing";
    EXPECT_EQ(found, "");
}

TEST(AtomicTest, StackTagGrowsOnEveryUpdateSoAStalePopFails)
{
    AtomicStack stack;
    AtomicNode a{}, b{};
    uint64_t t0 = stack.GetTag();
    stack.Push(&a);
    // A popper that read (a, t) now...
    TaggedHead stale{&a, stack.GetTag()};
    EXPECT_EQ(stack.Pop(), &a);
    stack.Push(&a);
    EXPECT_EQ(stack.GetTag(), t0 + 3);
    // ...sees the same pointer but a newer tag: its swap fails.
    TaggedHead* head = reinterpret_cast<TaggedHead*>(&stack);
    EXPECT_FALSE(AtomicOps::CompareExchange128(head, stale, TaggedHead{nullptr, stale.tag + 1}));
    EXPECT_EQ(stale.pointer, &a);
    EXPECT_EQ(stale.tag, t0 + 3);

    stack.PushList(&b, &b);
    EXPECT_EQ(stack.PopAll(), &b);
    EXPECT_EQ(b.next, &a);
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.Pop(), nullptr);
}

TEST(AtomicTest, ConcurrentPushPopKeepsEveryNode)
{
    const int kThreads = 4, kPerThread = 2000;
    std::vector<AtomicNode> nodes(kThreads * kPerThread);
    AtomicStack stack;
    for (auto& n : nodes)
        stack.Push(&n);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
            {
                AtomicNode* n = stack.Pop();
                if (n)
                    stack.Push(n);
            }
        });
    for (auto& t : threads)
        t.join();
    std::set<AtomicNode*> seen;
    while (AtomicNode* n = stack.Pop())
        EXPECT_TRUE(seen.insert(n).second);
    EXPECT_EQ(seen.size(), nodes.size());
}

TEST(AtomicTest, QueueIsFifoPerProducerAndEmptyDequeueKeepsTheTag)
{
    AtomicQueue* q = CreateAtomicQueue();
    uint64_t tag = q->GetTag();
    EXPECT_TRUE(q->IsEmpty());
    EXPECT_EQ(q->Dequeue(), nullptr);
    EXPECT_EQ(q->GetTag(), tag);

    const int kProducers = 4, kPer = 3000;
    std::vector<AtomicNode> nodes(kProducers * kPer);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPer; ++i)
            {
                AtomicNode* n = &nodes[p * kPer + i];
                n->data[0] = reinterpret_cast<void*>(static_cast<intptr_t>(p));
                n->data[1] = reinterpret_cast<void*>(static_cast<intptr_t>(i));
                q->Enqueue(n);
            }
        });
    // Consume concurrently with the producers; the returned node is a recycled one.
    std::vector<int> next(kProducers, 0);
    std::vector<AtomicNode*> returned;
    int got = 0;
    while (got < kProducers * kPer)
    {
        AtomicNode* n = q->Dequeue();
        if (!n)
            continue;
        int p = static_cast<int>(reinterpret_cast<intptr_t>(n->data[0]));
        int i = static_cast<int>(reinterpret_cast<intptr_t>(n->data[1]));
        ASSERT_EQ(i, next[p]) << "producer " << p;
        next[p]++;
        ++got;
        returned.push_back(n);
    }
    for (auto& t : producers)
        t.join();
    EXPECT_TRUE(q->IsEmpty());
    // The last enqueued node is now the dummy, still owned by `nodes`; put the original
    // dummy back so that DestroyAtomicQueue frees the allocation it made.
    AtomicNode* original = nullptr;
    for (AtomicNode* n : returned)
        if (n < nodes.data() || n >= nodes.data() + nodes.size())
            original = n;
    ASSERT_NE(original, nullptr);
    q->Enqueue(original);
    AtomicNode* last = q->Dequeue();
    EXPECT_TRUE(last >= nodes.data() && last < nodes.data() + nodes.size());
    EXPECT_EQ(q->GetDummy(), original);
    DestroyAtomicQueue(q);
}

TEST(AtomicTest, ListAddIfTagFailsOnceTheOwnerMovedTheTag)
{
    AtomicList list;
    list.Init();
    AtomicNode a{}, b{};
    list.Reset(&a, 5);
    EXPECT_EQ(list.CompareAndClear(&b, 5), nullptr);
    EXPECT_EQ(list.CompareAndClear(&a, 5), &a);
    EXPECT_EQ(list.GetTag(), 6u);
    EXPECT_TRUE(list.AddIfTag(&b, &b, 6));
    EXPECT_EQ(list.GetPointer(), &b);
    EXPECT_EQ(list.Exchange(7), &b);
    EXPECT_FALSE(list.AddIfTag(&a, &a, 6));
    EXPECT_EQ(list.GetPointer(), nullptr);
    EXPECT_EQ(list.GetTag(), 7u);
}

// The owner moves the tag while another thread adds: an add that lost the race must hand its
// chain back unlinked. Linked to the list it saw, the chain's walk would run on into jobs the
// owner has taken and pushed already.
TEST(AtomicTest, ListAddThatLosesTheRaceLeavesTheChainUnlinked)
{
    AtomicList list;
    list.Init();
    AtomicNode waiting{};
    const uint64_t kVersions = 20000;
    list.Reset(&waiting, 1);
    std::atomic<bool> done{false};
    std::thread owner([&] {
        // Odd tags take adds; each even tag empties the list, as a completing group does.
        for (uint64_t tag = 2; tag <= 2 * kVersions; tag += 2)
        {
            list.Exchange(tag);
            list.Reset(&waiting, tag + 1);
        }
        done.store(true);
    });
    AtomicNode mine{};
    int lost = 0, stale = 0;
    while (!done.load())
    {
        const uint64_t tag = list.GetTag();
        if (tag % 2 == 0)
            continue;
        mine.SetNext(nullptr);
        if (list.AddIfTag(&mine, &mine, tag))
        {
            while (list.GetTag() == tag && !done.load()) // in the list until the owner takes it
            {
            }
            continue;
        }
        ++lost;
        if (mine.GetNext() != nullptr)
            ++stale;
    }
    owner.join();
    EXPECT_EQ(stale, 0) << "of " << lost << " lost adds";
}
}
