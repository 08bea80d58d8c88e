/*
 * Exercises the memory manager through MemAlloc, MemRealloc and MemFree and then inspects the
 * allocators behind the labels. A label picks the allocator for a new block, while a free finds
 * the block's real owner, so many tests compare an allocator's counts and ownership before and
 * after. Temporary allocations go through a stack allocator that belongs to the calling thread, so
 * a thread needs ThreadInitialize to have one and ThreadCleanup to give it up. The manager is
 * shared by all the tests, so a test that shuts it down has to start it again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Core/Allocator/TLSAllocator.h"
#include "Runtime/Core/Strings/StringAllocator.h"
#include "Runtime/Core/Tests/MemoryTestSupport.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
bool IsAligned(const void* p, size_t a) { return reinterpret_cast<uintptr_t>(p) % a == 0; }
}

// The rows name seven different allocators, the same number as the count checked at the end. The
// bootstrap allocator has a name that no row gives, and a custom label that was never assigned has
// no allocator at all.
TEST_F(MemoryTest, EveryLabelGoesToItsFixedAllocator)
{
    struct Case { MemLabelId label; const char* allocator; };
    const Case cases[] = {
        {kMemTempLabels, "ALLOC_DEFAULT"}, {kMemTempAlloc, "ALLOC_TEMP_THREAD"}, {kMemTempJobAlloc, "ALLOC_TEMP_JOB"},
        {kMemTempOverflow, "ALLOC_DEFAULT"}, {kMemRegularLabels, "ALLOC_DEFAULT"}, {kMemDefault, "ALLOC_DEFAULT"},
        {kMemNewDelete, "IOS new_delete"}, {kMemBaseObject, "ALLOC_GAMEOBJECT"}, {kMemDynamicGeometry, "ALLOC_GFX"},
        {kMemTexture, "ALLOC_GFX"}, {kMemParticles, "ALLOC_DEFAULT"}, {kMemProfiler, "ALLOC_PROFILER"},
        {kMemMemoryProfilerString, "ALLOC_PROFILER"}, {kMemEditorMetric, "ALLOC_DEFAULT"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(AllocatorFor(c.label)->GetName(), c.allocator) << c.label;
    EXPECT_EQ(AllocatorFor(kMemFirstCustomLabel), nullptr);
    ASSERT_EQ(Manager().GetAllocatorCount(), 7);
    EXPECT_STREQ(Manager().GetBootstrapAllocator()->GetName(), "ALLOC_FALLBACK");
}

TEST_F(MemoryTest, ZeroSizesAndSmallAlignmentsGiveDistinctAlignedBlocks)
{
    const MemLabelId labels[] = {kMemDefault, kMemBaseObject, kMemTexture, kMemNewDelete, kMemTempAlloc, kMemTempJobAlloc};
    struct Case { size_t asked, expected; };
    // An alignment below 16 is raised to 16, and one that is not a power of two goes up to the
    // next: 24 becomes 32.
    const Case alignments[] = {{1, 16}, {2, 16}, {4, 16}, {8, 16}, {16, 16}, {24, 32}, {64, 64}, {256, 256}};
    for (MemLabelId label : labels)
    {
        // Two blocks of size zero are live together, so they must have different addresses. They
        // also stay live during the alignment loop, which places its blocks beside them.
        void* a = MemAlloc(0, 1, label, 0, __FILE__, __LINE__);
        void* b = MemAlloc(0, 1, label, 0, __FILE__, __LINE__);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a, b) << label;
        for (const Case& c : alignments)
        {
            void* p = MemAlloc(40, c.asked, label, 0, __FILE__, __LINE__);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(IsAligned(p, c.expected)) << label << " align " << c.asked;
            memset(p, 0x5A, 40);
            MemFree(p, label);
        }
        // Blocks are released newest first, the order in which a stack such as the one behind
        // kMemTempAlloc unwinds.
        MemFree(b, label);
        MemFree(a, label);
    }
}

TEST_F(MemoryTest, OverflowingSizeReportsOverflowOnly)
{
    CapturedOutput out;
    // A size this close to SIZE_MAX leaves no room for adding bookkeeping or padding without
    // wrapping round. The request must be refused as an overflow, before it is treated as a lack
    // of memory.
    EXPECT_EQ(MemAlloc(SIZE_MAX - 65536, 16, kMemDefault, 0, __FILE__, __LINE__), nullptr);
    void* p = MemAlloc(16, 16, kMemDefault, 0, __FILE__, __LINE__);
    // A failed reallocation returns null but leaves the old block alive, so the result must not
    // replace p, which is still freed at the end.
    EXPECT_EQ(MemRealloc(p, SIZE_MAX - 100, 16, kMemDefault, 0, __FILE__, __LINE__), nullptr);
    const std::string text = out.Take();
    EXPECT_THAT(text, HasSubstr("Overflow in memory allocator"));
    EXPECT_THAT(text, Not(HasSubstr("Could not allocate memory")));
    MemFree(p, kMemDefault);
}

TEST_F(MemoryTest, FailedAllocationReportsTheOverviewUnlessTheCallerHandlesIt)
{
    // No allocator is assigned to this label, so the request fails at once and the failure path
    // runs without using up memory.
    const MemLabelId unassigned = kMemFirstCustomLabel + 78;
    {
        CapturedOutput out;
        EXPECT_EQ(MemAlloc(100, 16, unassigned, 0, "Here.cpp", 42), nullptr);
        const std::string text = out.Take();
        EXPECT_THAT(text, HasSubstr("Could not allocate memory: System out of memory!"));
        EXPECT_THAT(text, HasSubstr("Trying to allocate: 100B with 16 alignment. MemoryLabel: Custom"));
        EXPECT_THAT(text, HasSubstr("Allocation happend at: Line:42 in Here.cpp"));
        EXPECT_THAT(text, HasSubstr("Memory overview"));
        EXPECT_THAT(text, HasSubstr("[ ALLOC_DEFAULT ] used: "));
    }
    {
        CapturedOutput out;
        // With this option the caller takes on the null result, so nothing at all may be printed.
        EXPECT_EQ(MemAlloc(100, 16, unassigned, kAllocateOptionReturnNullIfOutOfMemory, "Here.cpp", 42), nullptr);
        EXPECT_EQ(out.Take(), "");
    }
}

// A pointer into the middle of a live small block, and a block freed twice: each is reported and
// nothing changes (the block stays live, no slot is handed out twice).
TEST_F(MemoryTest, FreeOfAnInnerPointerOrOfAFreedBlockIsReportedAndChangesNothing)
{
    MemoryManager::ResetReportedUnownedFreesForTests();
    BaseAllocator* def = AllocatorFor(kMemDefault);
    char* a = static_cast<char*>(MemAlloc(64, 16, kMemDefault, 0, __FILE__, __LINE__));
    char* b = static_cast<char*>(MemAlloc(64, 16, kMemDefault, 0, __FILE__, __LINE__));
    memset(a, 0x5A, 64);
    // Taken while a and b are both live. Every later check is relative to these two numbers, so
    // blocks held by other code do not matter.
    const int count = def->GetAllocationCount();
    const size_t used = def->GetUsedBytes();
    CapturedOutput out;
    // Offsets 16 and 32 are still 16-byte aligned and 8 is not, so rejecting misaligned pointers
    // would not be enough: the allocator has to know where its blocks begin.
    for (size_t offset : {size_t(16), size_t(32), size_t(8)})
        MemFree(a + offset, kMemDefault);
    EXPECT_EQ(def->GetAllocationCount(), count);
    EXPECT_EQ(def->GetUsedBytes(), used);
    EXPECT_TRUE(def->Contains(a));
    MemFree(b, kMemDefault);
    MemFree(b, kMemDefault);
    // Two frees of b lower the count by one and the used bytes by 64, so the second changed
    // nothing.
    EXPECT_EQ(def->GetAllocationCount(), count - 1);
    EXPECT_EQ(def->GetUsedBytes(), used - 64);
    const std::string text = out.Take();
    EXPECT_THAT(text, HasSubstr("belongs to no allocator"));
    // Had the second free put the slot of b on a free list again, these two requests could both
    // receive it. Neither may receive a, which is still live.
    void* c = MemAlloc(64, 16, kMemDefault, 0, __FILE__, __LINE__);
    void* d = MemAlloc(64, 16, kMemDefault, 0, __FILE__, __LINE__);
    EXPECT_NE(c, d);
    EXPECT_NE(c, a);
    EXPECT_NE(d, a);
    // The refused frees and the new allocations must not have written into the live block.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(a[i], 0x5A);
    MemFree(d, kMemDefault);
    MemFree(c, kMemDefault);
    MemFree(a, kMemDefault);
    EXPECT_EQ(def->GetAllocationCount(), count - 2);
}

TEST_F(MemoryTest, FreeingUnderAnotherLabelFreesInTheOwner)
{
    BaseAllocator* def = AllocatorFor(kMemDefault);
    BaseAllocator* gfx = AllocatorFor(kMemTexture);
    const int before = def->GetAllocationCount();
    const size_t usedBefore = def->GetUsedBytes();
    void* a = MemAlloc(100, 16, kMemDefault, 0, __FILE__, __LINE__);
    void* b = MemAlloc(100, 16, kMemDefault, 0, __FILE__, __LINE__);
    EXPECT_TRUE(def->Contains(a));
    EXPECT_FALSE(gfx->Contains(a));
    EXPECT_EQ(Manager().FindOwningAllocator(a), def);
    // Neither label given here leads to the default allocator. Its count and used bytes return to
    // their earlier values only if the owner is looked up from the pointer.
    MemFree(a, kMemTexture);
    MemFree(b, kMemNewDelete);
    EXPECT_EQ(def->GetAllocationCount(), before);
    EXPECT_EQ(def->GetUsedBytes(), usedBefore);
}

TEST_F(MemoryTest, ReallocateAllocatesFreesAndMovesBetweenLabels)
{
    // A null pointer makes the reallocation a plain allocation.
    void* p = MemRealloc(nullptr, 32, 16, kMemDefault, 0, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    // The text has 31 characters, so copying 32 bytes takes the terminator along and fills the
    // block exactly.
    memcpy(p, "0123456789abcdefghijklmnopqrstu", 32);
    // A block of another allocator moves to the label's own allocator with its contents.
    void* q = MemRealloc(p, 64, 16, kMemTexture, 0, __FILE__, __LINE__);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(AllocatorFor(kMemTexture)->Contains(q));
    // The old block is gone after the move. Here p serves only as an address to look up and must
    // not be read through.
    EXPECT_FALSE(AllocatorFor(kMemDefault)->Contains(p));
    EXPECT_EQ(memcmp(q, "0123456789abcdefghijklmnopqrstu", 32), 0);
    // Raises the size and the alignment in one call, from 16 to 64, and the first 32 bytes have to
    // survive.
    void* r = MemRealloc(q, 4096, 64, kMemTexture, 0, __FILE__, __LINE__);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(IsAligned(r, 64));
    EXPECT_EQ(memcmp(r, "0123456789abcdefghijklmnopqrstu", 32), 0);
    // Size zero frees the block and returns null, so r must not be freed again.
    EXPECT_EQ(MemRealloc(r, 0, 16, kMemTexture, 0, __FILE__, __LINE__), nullptr);
    EXPECT_FALSE(AllocatorFor(kMemTexture)->Contains(r));
}

TEST_F(MemoryTest, TempAllocUsesTheThreadStackAndGrowsPastIt)
{
    StackAllocator* stack = TLSAllocator<StackAllocator>::GetCurrentAllocator();
    ASSERT_NE(stack, nullptr);
    char* p = static_cast<char*>(MemAlloc(100, 16, kMemTempAlloc, 0, __FILE__, __LINE__));
    EXPECT_TRUE(stack->InBlock(p));
    memset(p, 7, 100);
    // Growing past the block keeps the contents and still frees under TempAlloc.
    char* q = static_cast<char*>(MemRealloc(p, stack->GetBlockSize() + 1000, 16, kMemTempAlloc, 0, __FILE__, __LINE__));
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(stack->InBlock(q));
    EXPECT_EQ(q[0], 7);
    EXPECT_EQ(q[99], 7);
    MemFree(q, kMemTempAlloc);
    // Both counters at zero show that the overflow block was released and that the original 100
    // bytes were given back when the contents moved.
    EXPECT_EQ(stack->GetOverflowBytes(), 0u);
    EXPECT_EQ(stack->GetUsedBytes(), 0u);
}

// A temporary holder keeps a small request on its owner's stack and takes a larger one from the
// temporary label, freeing it when it ends.
TEST_F(MemoryTest, TempAllocHolderKeepsSmallRequestsOnTheStack)
{
    StackAllocator* stack = TLSAllocator<StackAllocator>::GetCurrentAllocator();
    ASSERT_NE(stack, nullptr);
    // The limit lies at kStackBytes - 16: that size is still held inside the object, and one byte
    // more goes to the temporary label.
    const struct { size_t size; bool onStack; } cases[] = {
        {1, true}, {TempAllocHolder::kStackBytes - 16, true}, {TempAllocHolder::kStackBytes - 15, false}, {64 * 1024, false},
    };
    for (const auto& c : cases)
    {
        {
            TempAllocHolder holder(c.size);
            unsigned char* p = static_cast<unsigned char*>(holder.Get());
            ASSERT_NE(p, nullptr) << c.size;
            EXPECT_TRUE(IsAligned(p, 16)) << c.size;
            EXPECT_EQ(holder.IsOnStack(), c.onStack) << c.size;
            // Compares addresses with the holder object itself, and checks the end as well as the
            // start, so a block that ran past the object would fail even if it began inside.
            const bool inHolder = p >= reinterpret_cast<unsigned char*>(&holder) &&
                                  p + c.size <= reinterpret_cast<unsigned char*>(&holder) + sizeof(holder);
            EXPECT_EQ(inHolder, c.onStack) << c.size;
            // Either counter may rise for a request that leaves the holder, since a large one may
            // not fit the thread's stack block and is then counted as overflow. For a request kept
            // in the holder both have to stay at zero.
            EXPECT_EQ(stack->GetUsedBytes() > 0 || stack->GetOverflowBytes() > 0, !c.onStack) << c.size;
            memset(p, 5, c.size);
        }
        EXPECT_EQ(stack->GetUsedBytes(), 0u) << c.size << ": freed with the holder";
        EXPECT_EQ(stack->GetOverflowBytes(), 0u) << c.size;
    }
    // A size of zero gives null, unlike MemAlloc, which returns a block for it.
    TempAllocHolder none(0);
    EXPECT_EQ(none.Get(), nullptr);
}

TEST_F(MemoryTest, ThreadsWithAndWithoutAStackServeTempAlloc)
{
    // The threads only record results here, and the checks run after both have been joined.
    std::atomic<bool> withoutStackOk{false}, withStackOk{false};
    std::thread([&] {
        // Never initialised: served under TempOverflow and freed correctly under TempAlloc.
        BaseAllocator* overflow = AllocatorFor(kMemTempOverflow);
        void* p = MemAlloc(64, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
        // Ownership has to be read before the free. The second lookup then shows that a free under
        // kMemTempAlloc reached the overflow allocator.
        const bool owned = overflow->Contains(p);
        MemFree(p, kMemTempAlloc);
        withoutStackOk = owned && !overflow->Contains(p);
    }).join();
    std::thread([&] {
        // Passing 0 gives a block of 65536 bytes. Such a thread overflows into kMemTempOverflow,
        // while the main thread's stack falls back to kMemTempJobAlloc.
        Manager().ThreadInitialize(0);
        StackAllocator* stack = TLSAllocator<StackAllocator>::GetCurrentAllocator();
        void* p = MemAlloc(64, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
        withStackOk = stack != nullptr && stack->GetBlockSize() == 65536 && stack->InBlock(p) &&
                      stack->GetFallbackLabel() == kMemTempOverflow;
        // The block lies on this thread's stack, so it is freed before ThreadCleanup takes the
        // stack away.
        MemFree(p, kMemTempAlloc);
        Manager().ThreadCleanup();
        withStackOk = withStackOk && TLSAllocator<StackAllocator>::GetCurrentAllocator() == nullptr;
    }).join();
    EXPECT_TRUE(withoutStackOk);
    EXPECT_TRUE(withStackOk);
    // Cleaning up one thread must not shut down the manager that the others share.
    EXPECT_TRUE(Manager().IsActive());
}

TEST_F(MemoryTest, MainStackGrowsAfterOverflowAtFrameMaintenance)
{
    StackAllocator* stack = TLSAllocator<StackAllocator>::GetCurrentAllocator();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->GetFallbackLabel(), kMemTempJobAlloc);
    const size_t before = stack->GetBlockSize();
    // Asks for as many bytes as the whole block has, which does not fit and is served by the
    // fallback.
    void* big = MemAlloc(before, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
    EXPECT_FALSE(stack->InBlock(big));
    // Read now because the peak is set back to zero by the maintenance that grows the stack, and
    // the expected new size is computed from it.
    const size_t overflow = stack->GetPeakOverflowBytes();
    EXPECT_GE(overflow, before);
    Manager().FrameMaintenance(false); // still live: no growth
    EXPECT_EQ(stack->GetBlockSize(), before);
    MemFree(big, kMemTempAlloc);
    Manager().FrameMaintenance(false);
    // The new size covers the old block plus the peak overflow. As the overflow is at least the
    // old size, the sum passed in is at least twice the old block.
    EXPECT_EQ(stack->GetBlockSize(), StackAllocator::GrownBlockSize(before + overflow));
    EXPECT_EQ(stack->GetPeakOverflowBytes(), 0u);
}

TEST_F(MemoryTest, CleanupDeactivatesAndLaterFreesReachTheBootstrapOnly)
{
    void* early = nullptr;
    // From here until InitializeMemory the manager has no allocators of its own, and a label such
    // as kMemTexture leads to the bootstrap allocator. The test has to initialise again, or the
    // tests after it would run on an inactive manager.
    CleanupMemory();
    EXPECT_FALSE(Manager().IsActive());
    EXPECT_EQ(Manager().GetAllocatorCount(), 0);
    BaseAllocator* boot = Manager().GetBootstrapAllocator();
    EXPECT_EQ(AllocatorFor(kMemTexture), boot);
    // Served by the bootstrap allocator while inactive ...
    early = MemAlloc(200, 16, kMemDefault, 0, __FILE__, __LINE__);
    EXPECT_TRUE(boot->Contains(early));
    InitializeMemory();
    EXPECT_TRUE(Manager().IsActive());
    EXPECT_EQ(Manager().GetAllocatorCount(), 7);
    // ... and freed there after activation, whatever label the caller names.
    const int count = boot->GetAllocationCount();
    MemFree(early, kMemDefault);
    EXPECT_EQ(boot->GetAllocationCount(), count - 1);
}

TEST_F(MemoryTest, GlobalNewUsesTheNewDeleteAllocator)
{
#if ZAVEL_SYSTEM_NEW_DELETE
    GTEST_SKIP() << "operator new goes straight to the C library in this build";
#else
    BaseAllocator* nd = AllocatorFor(kMemNewDelete);
    int* i = new int(5);
    EXPECT_TRUE(nd->Contains(i));
    char* empty = new char[0];
    // Even an empty array gets a block with some usable bytes, so its address is its own and
    // delete[] has something to free.
    EXPECT_GE(nd->GetPtrSize(empty), 4u);
    delete[] empty;
    delete i;
    EXPECT_FALSE(nd->Contains(i));
#endif
}

TEST_F(MemoryTest, ConcurrentAllocationKeepsEveryAllocatorConsistent)
{
    const MemLabelId labels[] = {kMemDefault, kMemNewDelete, kMemTempJobAlloc, kMemTempAlloc, kMemBaseObject};
    std::vector<int> counts;
    // Temporary blocks live in per-thread stacks, so no shared count exists for that label. The 0
    // only keeps counts in step with labels.
    for (MemLabelId l : labels)
        counts.push_back(l == kMemTempAlloc ? 0 : AllocatorFor(l)->GetAllocationCount());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing t while the threads
    // start.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            Manager().ThreadInitialize(0);
            std::vector<std::pair<unsigned char*, size_t>> live;
            uint32_t seed = 1234u + static_cast<uint32_t>(t);
            for (int i = 0; i < 4000; ++i)
            {
                // Each thread derives its steps from its own fixed seed, so it makes the same
                // requests in every run. Only the interleaving of the threads differs.
                seed = seed * 1664525u + 1013904223u;
                const MemLabelId label = labels[(seed >> 8) % 5];
                // Allocates in about two steps of three while fewer than 32 blocks are held, and
                // otherwise frees the newest one.
                if (live.size() < 32 && (seed >> 20) % 3 != 0)
                {
                    const size_t size = 16 + (seed >> 4) % 300;
                    auto* p = static_cast<unsigned char*>(MemAlloc(size, 16, label, 0, __FILE__, __LINE__));
                    // The fill byte comes from the size, so the later check needs no extra record:
                    // a block of 300 bytes is filled with 44.
                    memset(p, static_cast<int>(size & 0xFF), size);
                    // Packs the label above the size: label 3 and size 100 become (3 << 32) | 100.
                    // This needs a 64-bit size_t and a label that is not negative.
                    live.push_back({p, size | (static_cast<size_t>(label) << 32)});
                }
                else if (!live.empty())
                {
                    // The pair is copied, not referenced, so it stays valid after pop_back.
                    auto [p, tagged] = live.back();
                    live.pop_back();
                    const size_t size = tagged & 0xFFFFFFFF;
                    // A byte that differs means that another block overlapped this one while it
                    // was live. A damaged block is counted once.
                    for (size_t k = 0; k < size; ++k)
                        if (p[k] != (size & 0xFF))
                        {
                            failures++;
                            break;
                        }
                    MemFree(p, static_cast<MemLabelId>(tagged >> 32));
                }
            }
            // Whatever is left must go before ThreadCleanup, since some of it may lie on this
            // thread's own stack.
            while (!live.empty())
            {
                MemFree(live.back().first, static_cast<MemLabelId>(live.back().second >> 32));
                live.pop_back();
            }
            Manager().ThreadCleanup();
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // The new/delete count is left out because the vectors and threads of this test use operator
    // new themselves. The job allocator is checked by its used bytes instead, which must be back
    // at zero.
    for (size_t i = 0; i < 5; ++i)
        if (labels[i] != kMemTempAlloc && labels[i] != kMemNewDelete && labels[i] != kMemTempJobAlloc)
        {
            EXPECT_EQ(AllocatorFor(labels[i])->GetAllocationCount(), counts[i]) << labels[i];
        }
    EXPECT_EQ(AllocatorFor(kMemTempJobAlloc)->GetUsedBytes(), 0u);
}
