// The general heap's figures in the memory overview: used, peak and reserved bytes must be what
// the blocks really take, whichever threads allocate them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Runtime/Core/Allocator/LowLevelAllocator.h"
#include "Runtime/Core/Allocator/ZavelDefaultAllocator.h"

namespace
{
const size_t kSlab = 65536;
}

// Every thread holds its blocks at the same moment: the peak is their sum, not one thread's share.
TEST(AllocatorStatistics, PeakOfThreadsHoldingBlocksTogetherIsTheirSum)
{
    ZavelDefaultAllocator<LowLevelAllocator> alloc("test");
    const int kThreads = 4;
    const int kBlocks = 200;
    const size_t kSize = 64;
    std::atomic<int> holding{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            std::vector<void*> blocks;
            for (int i = 0; i < kBlocks; ++i)
                blocks.push_back(alloc.Allocate(kSize, 16));
            // One large block each too: the peak covers both kinds.
            blocks.push_back(alloc.Allocate(4000, 16));
            holding++;
            while (!release.load())
                std::this_thread::yield();
            for (void* p : blocks)
                alloc.Deallocate(p);
        });
    while (holding.load() != kThreads)
        std::this_thread::yield();
    EXPECT_EQ(alloc.GetUsedBytes(), kThreads * (kBlocks * kSize + 4000));
    EXPECT_EQ(alloc.GetAllocationCount(), kThreads * (kBlocks + 1));
    release = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(alloc.GetUsedBytes(), 0u);
    EXPECT_EQ(alloc.GetAllocationCount(), 0);
    EXPECT_EQ(alloc.GetPeakUsedBytes(), kThreads * (kBlocks * kSize + 4000));
}

TEST(AllocatorStatistics, ReservedCoversSlabsAndTrackedBlocks)
{
    ZavelDefaultAllocator<LowLevelAllocator> alloc("test");
    void* small = alloc.Allocate(16, 16);
    void* other = alloc.Allocate(200, 16); // another size class: another slab
    EXPECT_EQ(alloc.GetReservedBytes(), 2 * kSlab);
    EXPECT_EQ(alloc.GetBookkeepingBytes(), 2 * 16u);
    void* large = alloc.Allocate(1000, 16);
    EXPECT_EQ(alloc.GetUsedBytes(), 1216u);
    EXPECT_EQ(alloc.GetReservedBytes(), 2 * kSlab + 1000 + 23);
    EXPECT_GE(alloc.GetReservedBytes(), alloc.GetUsedBytes() + alloc.GetBookkeepingBytes());
    alloc.Deallocate(large);
    alloc.Deallocate(other);
    alloc.Deallocate(small);
    EXPECT_EQ(alloc.GetUsedBytes(), 0u);
    EXPECT_EQ(alloc.GetBookkeepingBytes(), 0u);
    // Slabs still held for reuse stay reserved; none more than one per size class used.
    EXPECT_LE(alloc.GetReservedBytes(), 2 * kSlab);
    EXPECT_EQ(alloc.GetPeakUsedBytes(), 1216u);
}

// Threads keep their share of the used bytes until it drifts far; a reader still sees the exact
// total while they are alive and holding it, whether the share is up or down.
TEST(AllocatorStatistics, UsedBytesAreExactWhileThreadsHoldUnfoldedShares)
{
    ZavelDefaultAllocator<LowLevelAllocator> alloc("test");
    std::vector<void*> mine;
    for (int i = 0; i < 50; ++i)
        mine.push_back(alloc.Allocate(100, 16));
    std::atomic<int> step{0};
    std::thread other([&] {
        // Up, down and up again below the peak: the thread's share stays unfolded.
        std::vector<void*> blocks;
        for (int i = 0; i < 30; ++i)
            blocks.push_back(alloc.Allocate(32, 16));
        for (int i = 0; i < 20; ++i)
            alloc.Deallocate(blocks[i]);
        blocks.erase(blocks.begin(), blocks.begin() + 20);
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        // Frees of the main thread's blocks here: a negative share.
        for (int i = 0; i < 25; ++i)
            alloc.Deallocate(mine[i]);
        step = 3;
        while (step.load() != 4)
            std::this_thread::yield();
        for (void* p : blocks)
            alloc.Deallocate(p);
    });
    while (step.load() != 1)
        std::this_thread::yield();
    EXPECT_EQ(alloc.GetUsedBytes(), 50u * 100 + 10 * 32);
    step = 2;
    while (step.load() != 3)
        std::this_thread::yield();
    EXPECT_EQ(alloc.GetUsedBytes(), 25u * 100 + 10 * 32);
    EXPECT_EQ(alloc.GetAllocationCount(), 35);
    step = 4;
    other.join();
    for (int i = 25; i < 50; ++i)
        alloc.Deallocate(mine[i]);
    EXPECT_EQ(alloc.GetUsedBytes(), 0u);
    EXPECT_EQ(alloc.GetPeakUsedBytes(), 50u * 100 + 30 * 32);
}
