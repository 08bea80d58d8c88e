/*
 * Checks that the runtime keeps one array class per element class and rank, even when several
 * threads ask for it first at the same moment. Each case registers a new element class, lets
 * attached threads start together, and has them store the classes they get in slots of their own.
 * Only after all threads are joined does the main thread compare the slots and inspect the
 * classes' names, element, rank and parent. A second test covers the arguments for which no array
 * class is given.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace
{
// Registers a class that has no array classes yet, which is the state the race needs. The parent
// and the valueType flag are chosen together so that they agree.
RtClass* FreshClass(const char* name, bool valueType)
{
    ClassDesc d = {};
    d.image = "Tests.dll";
    d.nameSpace = "ArrayClasses";
    d.name = name;
    d.parent = CoreClass(valueType ? kCoreValueType : kCoreObject);
    d.flags = kTypePublic;
    d.instanceSize = valueType ? 24 : 16;
    d.valueType = valueType;
    return RegisterClass(d);
}
}

// Threads that meet a class no one has made arrays of yet all get the one array class per rank,
// built whole; and the arrays they create carry it.
TEST_F(VantixTest, ArrayClassesAreOnePerRankWhenThreadsAskAtOnce)
{
    struct Case
    {
        const char* element;
        bool valueType;
    };
    const Case cases[] = {{"Fare", true}, {"Driver", false}};
    const int kThreads = 8;
    const int kRanks = 3;
    for (const Case& c : cases)
    {
        RtClass* element = FreshClass(c.element, c.valueType);
        ASSERT_NE(element, nullptr);
        // Start gate: each thread attaches first, then counts down and spins until the count is 0,
        // so the slow attaching is over before the first request.
        std::atomic<int> waiting{kThreads};
        // One row of kRanks slots per thread: thread 2 with rank 3 writes slot 2 * 3 + 3 - 1 = 8.
        // No two threads share a slot, so no lock is needed.
        std::vector<RtClass*> seen(kThreads * kRanks, nullptr);
        std::vector<RtClass*> arrayKlass(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                RtThread* self = AttachCurrentThread();
                waiting.fetch_sub(1);
                while (waiting.load() > 0)
                    std::this_thread::yield();
                // Ranks in a different order per thread, so that every rank is raced for.
                for (int i = 0; i < kRanks; ++i)
                {
                    // Thread 0 asks for ranks 1, 2, 3, thread 1 for 2, 3, 1 and thread 2 for 3, 1,
                    // 2.
                    const int rank = (t + i) % kRanks + 1;
                    seen[t * kRanks + rank - 1] = ArrayClassOf(element, rank);
                }
                arrayKlass[t] = NewArrayRaw(element, 3)->klass;
                DetachThread(self);
            });
        for (std::thread& th : threads)
            th.join();

        const std::string names[kRanks] = {std::string(c.element) + "[]", std::string(c.element) + "[,]",
                                           std::string(c.element) + "[,,]"};
        for (int rank = 1; rank <= kRanks; ++rank)
        {
            // Thread 0's row is the reference the other rows are compared with.
            RtClass* k = seen[rank - 1];
            ASSERT_NE(k, nullptr) << c.element << " rank " << rank;
            for (int t = 1; t < kThreads; ++t)
                EXPECT_EQ(seen[t * kRanks + rank - 1], k) << c.element << " rank " << rank << " thread " << t;
            EXPECT_EQ(ArrayClassOf(element, rank), k);
            EXPECT_EQ(k->name, names[rank - 1]);
            EXPECT_EQ(k->elementClass, element);
            EXPECT_EQ(k->rank, rank);
            EXPECT_EQ(k->parent, CoreClass(kCoreArray));
        }
        // Ranks 1 and 2 of the same element must not share a class.
        EXPECT_NE(seen[0], seen[1]);
        for (RtClass* k : arrayKlass)
            EXPECT_EQ(k, seen[0]) << c.element;
    }
}

TEST_F(VantixTest, ArrayClassOfRefusesWhatHasNoArrayClass)
{
    RtClass* element = FreshClass("Meter", true);
    EXPECT_EQ(ArrayClassOf(nullptr, 1), nullptr);
    // Ranks just outside both ends of the range; 32, checked below, is the highest accepted.
    for (int rank : {0, -1, 33})
        EXPECT_EQ(ArrayClassOf(element, rank), nullptr) << rank;
    EXPECT_NE(ArrayClassOf(element, 32), nullptr);
}
