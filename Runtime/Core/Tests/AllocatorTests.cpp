/*
 * Drives the allocators directly with sequences of allocate, resize and free, and checks what they
 * report against figures worked out by hand. Most cases build their own allocator, so its byte
 * counts, block counts and peaks start from zero and can be compared exactly. Contents are filled
 * with known bytes and read back before a block is released, which shows overlaps and lost data.
 * Threads either are joined or signal through atomics before their results are read. The
 * fixture-based cases also use the labelled allocators behind MemAlloc and capture the text that
 * misuse prints.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "Runtime/Core/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Core/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Core/Allocator/LowLevelAllocator.h"
#include "Runtime/Core/Allocator/PointerTracker.h"
#include "Runtime/Core/Allocator/PoolAllocator.h"
#include "Runtime/Core/Allocator/SmallBlockHeapFast.h"
#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Core/Allocator/TLSF.h"
#include "Runtime/Core/Allocator/ThreadsafeLinearAllocator.h"
#include "Runtime/Core/Allocator/ZavelDefaultAllocator.h"
#include "Runtime/Core/Tests/MemoryTestSupport.h"

using ::testing::HasSubstr;

namespace
{
// The state wraps modulo 2^32, which is well defined for unsigned values. Multiplier and increment
// are both odd, so the lowest bit simply alternates from step to step. Sizes and indices are
// therefore taken from shifted, higher bits. Seeds are fixed, so a single-threaded failure repeats
// with the same sequence.
uint32_t Next(uint32_t& s) { return s = s * 1664525u + 1013904223u; }
}

// ---- TLSF ---------------------------------------------------------------------------------

TEST(AllocatorTLSF, RandomWorkloadKeepsBlocksDisjointAndTheHeapConsistent)
{
    const size_t kBytes = 256 * 1024;
    std::vector<char> memory(kBytes);
    tlsf::Heap* heap = tlsf::Create(memory.data(), kBytes);
    ASSERT_NE(heap, nullptr);
    // `size` counts the bytes known to hold `fill`, not the capacity of the block: after growth in
    // place it stays at the old length.
    struct Live { char* p; size_t size; char fill; };
    std::vector<Live> live;
    uint32_t seed = 7;
    for (int i = 0; i < 6000; ++i)
    {
        const uint32_t r = Next(seed);
        // Remainders 0 to 2 allocate, 3 tries to resize and 4 frees, so the heap tends to fill up.
        // An empty list also allocates, which keeps the modulo by live.size() below from dividing
        // by zero.
        if (r % 5 < 3 || live.empty())
        {
            // Odd values of r give 1 to 200 bytes, even ones 1 to 6000, so small and large blocks
            // lie mixed in the heap.
            const size_t size = 1 + (r >> 8) % ((r & 1) ? 200 : 6000);
            // The shift is 0 to 3, giving alignments of 16, 32, 64 or 128.
            const size_t align = size_t(16) << ((r >> 4) % 4);
            char* p = static_cast<char*>(tlsf::Allocate(heap, size, align));
            // A full heap is an expected outcome here, not a failure. The step is dropped, along
            // with its consistency check if it was due.
            if (p == nullptr)
                continue;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
            ASSERT_GE(tlsf::BlockSize(p), size);
            const char fill = static_cast<char>(r >> 24);
            memset(p, fill, size);
            live.push_back({p, size, fill});
        }
        else
        {
            const size_t k = (r >> 8) % live.size();
            Live l = live[k];
            // The whole recorded range is read before the block is resized or freed, so a
            // neighbour that wrote into it is found while the block is still live.
            for (size_t j = 0; j < l.size; ++j)
                ASSERT_EQ(l.p[j], l.fill) << "block overwritten";
            if (r % 5 == 3)
            {
                const size_t size = 1 + (r >> 12) % 3000;
                if (tlsf::ReallocateInPlace(heap, l.p, size) != nullptr)
                {
                    // Growing from 100 to 300 bytes records 100, since the new bytes were never
                    // filled; shrinking from 300 to 100 also records 100. Recording the larger
                    // size would make the fill check read bytes of unknown value.
                    live[k].size = std::min(size, l.size);
                    memset(l.p, l.fill, live[k].size);
                    ASSERT_GE(tlsf::BlockSize(l.p), size);
                    continue;
                }
            }
            // Reached for a plain free, and also when the resize in place was refused. A refusal
            // leaves the block valid at its old address, so it can still be freed here.
            tlsf::Free(heap, l.p);
            live.erase(live.begin() + static_cast<long>(k));
        }
        if (i % 64 == 0)
        {
            // The full check walks the heap's structure, so it runs on one step in 64 only; the
            // index in the message tells how far the sequence got.
            ASSERT_TRUE(tlsf::Check(heap)) << i;
        }
    }
    for (const Live& l : live)
        tlsf::Free(heap, l.p);
    ASSERT_TRUE(tlsf::Check(heap));
    // Everything coalesced back into one free block.
    int blocks = 0;
    // Used blocks add 1000 and free ones add 1, so a single number tells both faults apart: 3
    // would mean three free blocks that did not merge, 1001 a used block left beside a free one.
    tlsf::Walk(heap, [](void*, size_t, bool used, void* n) { *static_cast<int*>(n) += used ? 1000 : 1; }, &blocks);
    EXPECT_EQ(blocks, 1);
}

TEST(AllocatorTLSF, FullHeapAnswersNullAndTinyBlocksAreRefused)
{
    // Too little memory for a heap must be answered with null rather than with a heap that cannot
    // serve anything.
    char small[64];
    EXPECT_EQ(tlsf::Create(small, sizeof(small)), nullptr);
    std::vector<char> memory(64 * 1024);
    tlsf::Heap* heap = tlsf::Create(memory.data(), memory.size());
    // The heap keeps its own data in the memory it was given, so a request for the full size can
    // never fit, even when nothing is allocated yet.
    EXPECT_EQ(tlsf::Allocate(heap, memory.size(), 16), nullptr);
    void* p = tlsf::Allocate(heap, 30000, 16);
    ASSERT_NE(p, nullptr);
    // A refused growth must leave the block as it was: its size still reads 30000 and the heap
    // still passes its check.
    EXPECT_EQ(tlsf::ReallocateInPlace(heap, p, memory.size()), nullptr);
    EXPECT_EQ(tlsf::BlockSize(p), 30000u);
    EXPECT_TRUE(tlsf::Check(heap));
}

// ---- Pointer tracking ----------------------------------------------------------------------

TEST(AllocatorPointerTracker, TracksAnyNumberOfRegionsAndReleasesNodes)
{
    // More 4 GiB regions than a fixed table of five would hold.
    PointerTracker tracker;
    // These are plain numbers cast to pointers; the test never reads or writes through them, so
    // nothing has to be mapped there.
    std::vector<uintptr_t> addresses;
    for (uint64_t region = 0; region < 12; ++region)
        for (uint64_t k = 0; k < 3; ++k)
            addresses.push_back(static_cast<uintptr_t>((region << 32) * 7 + 0x10000 + k * 0x123450));
    // Sums the changes reported by Add and Remove. It must end at zero, or a caller that adds
    // these deltas to its bookkeeping figure would drift.
    int64_t total = 0;
    for (uintptr_t a : addresses)
    {
        int64_t delta;
        ASSERT_TRUE(tracker.Add(reinterpret_cast<void*>(a), delta));
        total += delta;
    }
    EXPECT_EQ(tracker.GetRegionCount(), 12u);
    for (uintptr_t a : addresses)
    {
        EXPECT_TRUE(tracker.Contains(reinterpret_cast<void*>(a)));
        // Only exact addresses count. Neighbours 8 and 16 bytes on were never added, as the
        // closest tracked address is 0x123450 away.
        EXPECT_FALSE(tracker.Contains(reinterpret_cast<void*>(a + 16)));
        EXPECT_FALSE(tracker.Contains(reinterpret_cast<void*>(a + 8)));
    }
    for (uintptr_t a : addresses)
    {
        int64_t delta;
        ASSERT_TRUE(tracker.Remove(reinterpret_cast<void*>(a), delta));
        total += delta;
        int64_t again;
        // Removing an address twice reports false. The second delta is left out of the sum because
        // nothing was removed.
        EXPECT_FALSE(tracker.Remove(reinterpret_cast<void*>(a), again));
    }
    EXPECT_EQ(total, 0);
    EXPECT_EQ(tracker.GetRegionCount(), 0u);
}

// ---- ZavelDefaultAllocator -----------------------------------------------------------------

TEST(AllocatorDefault, AlignedBlockHasPaddingHeaderAndReturnsItsAccounting)
{
    ZavelDefaultAllocator<LowLevelAllocator> alloc("test");
    // Taken before the first allocation, as the baseline that the figure must return to once the
    // block is gone.
    const size_t bookkeeping = alloc.GetBookkeepingBytes();
    // The alignment of 64 keeps this block out of the small-block slabs although 100 bytes would
    // fit one. That is why it has a header to inspect and why the reserved bytes below are 123 and
    // not a slab of 65536.
    unsigned char* p = static_cast<unsigned char*>(alloc.Allocate(100, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    // The 8 bytes before the block hold the size shifted left by one, with the lowest bit set when
    // padding precedes the header: 100 is stored as 200 or 201. memcpy reads them without aliasing
    // the byte buffer as another type.
    uint64_t header;
    memcpy(&header, p - 8, 8);
    EXPECT_EQ(header >> 1, 100u);
    int32_t pad = 0;
    // Whether padding exists depends on the address the underlying memory happened to have, so
    // both forms are accepted.
    if (header & 1)
    {
        memcpy(&pad, p - 12, 4);
        ASSERT_GT(pad, 0);
        ASSERT_LT(pad, 64);
        // The padding ends at the header, and its last 4 bytes hold its length. With a pad of 48,
        // bytes p-56 to p-13 must be 0xAA and p-12 to p-9 hold the 48, hence the loop bound of pad
        // - 4.
        for (int i = 0; i < pad - 4; ++i)
            EXPECT_EQ(p[-8 - pad + i], 0xAA) << i;
    }
    EXPECT_EQ(alloc.GetPtrSize(p), 100u);
    EXPECT_EQ(alloc.GetUsedBytes(), 100u);
    EXPECT_EQ(alloc.GetReservedBytes(), 123u);
    EXPECT_EQ(alloc.GetAllocationCount(), 1);
    EXPECT_TRUE(alloc.Contains(p));
    // Only the start of a block is recognised; an address inside it is not.
    EXPECT_FALSE(alloc.Contains(p + 16));
    int local;
    EXPECT_FALSE(alloc.Contains(&local));
    alloc.Deallocate(p);
    EXPECT_FALSE(alloc.Contains(p));
    EXPECT_EQ(alloc.GetUsedBytes(), 0u);
    EXPECT_EQ(alloc.GetAllocationCount(), 0);
    EXPECT_EQ(alloc.GetBookkeepingBytes(), bookkeeping);
    EXPECT_EQ(alloc.GetTrackedRegionCount(), 0u);
}

TEST(AllocatorDefault, ReallocateKeepsContentsAcrossAlignmentsAndRefusesForeignPointers)
{
    ZavelDefaultAllocator<LowLevelAllocator> alloc("test");
    char* p = static_cast<char*>(alloc.Allocate(40, 16));
    // The literal has 39 characters, so 40 bytes include its terminator and fill the block
    // exactly.
    memcpy(p, "abcdefghijklmnopqrstuvwxyz0123456789ABC", 40);
    // The sizes jump up and down, and the smallest is 20. The first 20 bytes therefore survive
    // each step, and they are all that the comparison below may rely on.
    for (size_t size : {4000u, 64u, 100000u, 20u})
    {
        for (size_t align : {16u, 128u})
        {
            p = static_cast<char*>(alloc.Reallocate(p, size, align));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
            EXPECT_EQ(memcmp(p, "abcdefghijklmnopqrst", 20), 0) << size << " " << align;
            EXPECT_EQ(alloc.GetPtrSize(p), size);
        }
    }
    EXPECT_EQ(alloc.GetAllocationCount(), 1);
    // A refused pointer must be left untouched, which the call to free right after depends on.
    void* foreign = malloc(32);
    EXPECT_FALSE(alloc.TryDeallocate(foreign));
    free(foreign);
    alloc.Deallocate(p);
    EXPECT_EQ(alloc.GetAllocationCount(), 0);
}

// Small blocks come from per-thread slabs: frees from other threads, threads that exit with
// live blocks and the statistics summed over threads must all come out exact.
TEST(AllocatorDefault, SmallBlocksFreedOnOtherThreadsAreReusedAndCounted)
{
    ZavelDefaultAllocator<LowLevelAllocator> alloc("test");
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 300; ++i)
    {
        auto* p = static_cast<unsigned char*>(alloc.Allocate(48, 16));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        // Only the low 8 bits of the index are stored, so block 256 holds 0 again; the check on
        // the other thread masks in the same way.
        memset(p, i & 0xFF, 48);
        blocks.push_back(p);
    }
    EXPECT_EQ(alloc.GetUsedBytes(), 300u * 48);
    EXPECT_EQ(alloc.GetReservedBytes(), 65536u); // one slab holds them all
    EXPECT_EQ(alloc.GetAllocationCount(), 300);
    // The thread is joined at once, so its frees are complete before the totals are read and no
    // lock is needed around `blocks`.
    std::thread([&] {
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            // The last byte of the block is read, the one that a slot smaller than 48 bytes would
            // share with its neighbour.
            EXPECT_EQ(blocks[i][47], i & 0xFF);
            EXPECT_TRUE(alloc.TryDeallocate(blocks[i]));
        }
    }).join();
    EXPECT_EQ(alloc.GetUsedBytes(), 0u);
    EXPECT_EQ(alloc.GetAllocationCount(), 0);
    EXPECT_EQ(alloc.GetBookkeepingBytes(), 0u);
    for (unsigned char* p : blocks)
        EXPECT_FALSE(alloc.Contains(p));
    // The remotely freed slots come back to the allocating thread, each once.
    std::vector<unsigned char*> again;
    // 2500 blocks of 40 bytes take at least 100000 bytes, more than one slab of 65536, so the
    // allocator has to go past the slots never used before. The 40-byte requests draw on the same
    // slots as the 48-byte ones, or blocks[0] could not turn up again.
    for (int i = 0; i < 2500; ++i)
        again.push_back(static_cast<unsigned char*>(alloc.Allocate(40, 16)));
    std::vector<unsigned char*> sorted = again;
    std::sort(sorted.begin(), sorted.end());
    // After sorting, a slot handed out twice would stand next to itself.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_NE(std::find(again.begin(), again.end(), blocks[0]), again.end());
    for (unsigned char* p : again)
        alloc.Deallocate(p);
    EXPECT_EQ(alloc.GetAllocationCount(), 0);
    // The second round's 100000 bytes exceed the 14400 of the first, so the peak comes from the
    // second alone.
    EXPECT_EQ(alloc.GetPeakUsedBytes(), 2500u * 40);
}

// `blocks` is filled by the thread and read here only after the join, which orders the two.
TEST(AllocatorDefault, BlocksOfAnExitedThreadStayValidAndItsSlabsAreAdopted)
{
    ZavelDefaultAllocator<LowLevelAllocator> alloc("test");
    std::vector<char*> blocks;
    std::thread([&] {
        for (int i = 0; i < 100; ++i)
        {
            // Sizes run from 1 to 100 bytes, so the blocks spread over several size classes. The
            // last byte of block i is at index i, which is the one read back later.
            char* p = static_cast<char*>(alloc.Allocate(1 + i % 256, 16));
            memset(p, 'x', 1 + i % 256);
            blocks.push_back(p);
        }
    }).join();
    EXPECT_EQ(alloc.GetAllocationCount(), 100);
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        EXPECT_TRUE(alloc.Contains(blocks[i]));
        EXPECT_EQ(alloc.GetPtrSize(blocks[i]), 1 + i % 256);
        EXPECT_EQ(blocks[i][i % 256], 'x');
    }
    // Half freed here, then allocations here take over the exited thread's slabs.
    for (size_t i = 0; i < blocks.size(); i += 2)
        alloc.Deallocate(blocks[i]);
    std::vector<void*> fresh;
    for (int i = 0; i < 100; ++i)
        fresh.push_back(alloc.Allocate(1 + i % 256, 16));
    // Freed slots may be handed out again, but the odd-numbered blocks are still live, so none of
    // the new blocks may have their address.
    for (size_t i = 1; i < blocks.size(); i += 2)
        EXPECT_EQ(std::count(fresh.begin(), fresh.end(), blocks[i]), 0);
    for (size_t i = 1; i < blocks.size(); i += 2)
        alloc.Deallocate(blocks[i]);
    for (void* p : fresh)
        alloc.Deallocate(p);
    EXPECT_EQ(alloc.GetAllocationCount(), 0);
    EXPECT_EQ(alloc.GetUsedBytes(), 0u);
}

// The figures can be followed step by step: 200 + 1000 sets the peak of 1200, and after the first
// free the third block brings the total only to 1100.
TEST(AllocatorDefault, PeakAndReallocateAcrossSmallAndLargeBlocks)
{
    ZavelDefaultAllocator<LowLevelAllocator> alloc("test");
    void* a = alloc.Allocate(200, 16);
    void* b = alloc.Allocate(1000, 16); // a tracked block
    alloc.Deallocate(a);
    void* c = alloc.Allocate(100, 16);
    EXPECT_EQ(alloc.GetPeakUsedBytes(), 1200u);
    memcpy(c, "0123456789", 10);
    EXPECT_EQ(alloc.Reallocate(c, 110, 16), c); // fits its slot
    c = alloc.Reallocate(c, 250, 16);           // a larger slot
    EXPECT_EQ(alloc.GetPtrSize(c), 250u);
    EXPECT_EQ(memcmp(c, "0123456789", 10), 0);
    c = alloc.Reallocate(c, 5000, 16); // moves to a tracked block
    EXPECT_EQ(memcmp(c, "0123456789", 10), 0);
    EXPECT_EQ(alloc.GetUsedBytes(), 6000u);
    EXPECT_EQ(alloc.GetPeakUsedBytes(), 6250u); // 1000 + 250 + 5000 while the block moved
    // During this move 1000 + 5000 + 30 bytes are live, 6030 in all. That stays below 6250, so the
    // peak read at the end is unchanged.
    c = alloc.Reallocate(c, 30, 16);
    EXPECT_EQ(memcmp(c, "0123456789", 10), 0);
    alloc.Deallocate(b);
    alloc.Deallocate(c);
    EXPECT_EQ(alloc.GetUsedBytes(), 0u);
    EXPECT_EQ(alloc.GetPeakUsedBytes(), 6250u);
}

// Both owners of a small-block heap: a block asked for more alignment than its slot gives moves
// out of the heap with its contents, and the old slot is freed.
TEST(AllocatorSmallBlocks, ReallocateToALargerAlignmentMovesTheBlock)
{
    ZavelDefaultAllocator<LowLevelAllocator> general("general");
    IphoneNewLabelAllocator newDelete("newDelete");
    // Both are used through the base interface, so the same steps must hold for each of them.
    for (BaseAllocator* alloc : {static_cast<BaseAllocator*>(&general), static_cast<BaseAllocator*>(&newDelete)})
    {
        char* p = static_cast<char*>(alloc->Allocate(40, 16));
        memcpy(p, "contents", 9);
        EXPECT_EQ(alloc->Reallocate(p, 48, 16), p);
        // The size stays at 48, so the alignment alone forces the move.
        char* aligned = static_cast<char*>(alloc->Reallocate(p, 48, 128));
        ASSERT_NE(aligned, nullptr) << alloc->GetName();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 128, 0u);
        EXPECT_STREQ(aligned, "contents");
        EXPECT_FALSE(alloc->Contains(p));
        EXPECT_TRUE(alloc->TryDeallocate(aligned));
        EXPECT_FALSE(alloc->Contains(aligned));
    }
}

// One thread alone, through the inline paths MemAlloc and MemFree take: after a drop far below
// the peak, another block of the owner brings the total close to it and small blocks pass it.
// The peak is that total, even when read after the blocks are gone.
TEST(AllocatorSmallBlocks, PeakPassedAgainAfterADropIsExact)
{
    SmallBlockHeap heap;
    // The fast path may answer null without the heap being exhausted, so the caller must try the
    // full path before treating null as a failure.
    auto allocate = [&heap](size_t size) {
        void* p = heap.AllocateFast(size);
        return p != nullptr ? p : heap.Allocate(size);
    };
    // A false from the fast path means only that it did not free the block; the full path must
    // then accept it.
    auto release = [&heap](void* p) {
        if (!heap.FreeFast(p))
        {
            EXPECT_TRUE(heap.Free(p));
        }
    };
    std::vector<void*> blocks;
    for (int i = 0; i < 2000; ++i)
        blocks.push_back(allocate(64));
    for (void* p : blocks)
        release(p);
    EXPECT_EQ(heap.GetPeak(), 2000 * 64);
    // This brings the total to 120000, 8000 below the peak of 128000. The 125th block of 64 bytes
    // reaches the old peak and the 126th passes it; all 300 end at 139200. A heap that checks the
    // peak too rarely would miss this.
    heap.AddUsage(120000); // a large block of the owning allocator
    blocks.clear();
    for (int i = 0; i < 300; ++i)
        blocks.push_back(allocate(64));
    for (void* p : blocks)
        release(p);
    heap.AddUsage(-120000);
    EXPECT_EQ(heap.GetUsed(), 0);
    EXPECT_EQ(heap.CountBlocks(), 0);
    EXPECT_EQ(heap.GetPeak(), 120000 + 300 * 64);
}

// A thread keeps one cache entry per heap serial modulo a small count. A heap destroyed on another
// thread leaves this thread's cache of it dead; once freed, no later heap that shares the entry
// may read it (the address sanitizer's build sees such a read).
TEST(AllocatorSmallBlocks, AHeapSharingTheEntryOfADestroyedOneGetsItsOwnCache)
{
    auto* gone = new SmallBlockHeap();
    // Allocating here gives this thread a cache of the heap, which the deletion on another thread
    // then leaves behind.
    void* p = gone->Allocate(32);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(gone->Free(p));
    std::thread([gone] { delete gone; }).join();
    std::vector<std::unique_ptr<SmallBlockHeap>> heaps;
    for (int i = 0; i < 9; ++i)
        heaps.push_back(std::make_unique<SmallBlockHeap>());
    std::vector<void*> blocks;
    // The second round returns to heaps whose cache entry another heap may have taken in the
    // first, so each must again find its own cache and not its neighbour's.
    for (int round = 0; round < 2; ++round)
        for (auto& heap : heaps)
        {
            void* b = heap->AllocateFast(48);
            if (b == nullptr)
                b = heap->Allocate(48);
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(heap->Owns(b));
            blocks.push_back(b);
        }
    for (auto& heap : heaps)
        EXPECT_EQ(heap->CountBlocks(), 2);
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        // Blocks were pushed heap by heap, nine per round, so the index modulo nine names the
        // owner.
        SmallBlockHeap& heap = *heaps[i % heaps.size()];
        if (!heap.FreeFast(blocks[i]))
        {
            EXPECT_TRUE(heap.Free(blocks[i]));
        }
    }
    for (auto& heap : heaps)
        EXPECT_EQ(heap->CountBlocks(), 0);
}

// ---- DynamicHeapAllocator ------------------------------------------------------------------

TEST(AllocatorDynamicHeap, SmallBlocksUsePoolsAndLargeOnesTheSystem)
{
    const size_t kPool = 64 * 1024;
    DynamicHeapAllocator<LowLevelAllocator> heap(kPool, 0, true, "test");
    void* small = heap.Allocate(100, 16);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(heap.GetPoolCount(), 1);
    EXPECT_EQ(heap.GetReservedBytes(), kPool);
    // A quarter of the pool or more never searches or creates pools.
    void* quarter = heap.Allocate(kPool / 4, 16);
    // The alignment of 64 is checked on this path too, as the block comes from the system and not
    // from a pool.
    void* large = heap.Allocate(kPool * 2, 64);
    EXPECT_EQ(heap.GetPoolCount(), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 64, 0u);
    EXPECT_TRUE(heap.Contains(small));
    EXPECT_TRUE(heap.Contains(quarter));
    EXPECT_TRUE(heap.Contains(large));
    EXPECT_EQ(heap.GetPtrSize(large), kPool * 2);
    EXPECT_EQ(heap.GetAllocationCount(), 3);
    EXPECT_TRUE(heap.CheckIntegrity());

    // Growing a pool block past what fits in place moves it with its contents.
    memset(small, 3, 100);
    // 20000 bytes exceed a quarter of the pool, 16384, so the new block comes from the system.
    // Byte 99 is the last one of the old contents.
    void* grown = heap.Reallocate(small, 20000, 16);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(static_cast<char*>(grown)[99], 3);

    int local;
    EXPECT_FALSE(heap.TryDeallocate(&local));
    EXPECT_TRUE(heap.TryDeallocate(quarter));
    EXPECT_TRUE(heap.TryDeallocate(large));
    EXPECT_TRUE(heap.TryDeallocate(grown));
    // The last block of a pool returns the pool.
    EXPECT_EQ(heap.GetPoolCount(), 0);
    // Reserved, used and bookkeeping bytes all return to zero, so the blocks that bypassed the
    // pools gave their memory back as well.
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetAllocationCount(), 0);
    EXPECT_EQ(heap.GetBookkeepingBytes(), 0u);
}

TEST(AllocatorDynamicHeap, ManySmallBlocksSpreadOverPoolsAndComeBack)
{
    DynamicHeapAllocator<LowLevelAllocator> heap(16 * 1024, 0, true, "test");
    std::vector<void*> blocks;
    // Sizes run from 64 to 160 bytes, below a quarter of the pool, and add up to 67120 bytes. A
    // pool holds 16384 at most, so at least five are needed.
    for (int i = 0; i < 600; ++i)
        blocks.push_back(heap.Allocate(64 + (i % 7) * 16, 16));
    EXPECT_GT(heap.GetPoolCount(), 1);
    EXPECT_TRUE(heap.CheckIntegrity());
    // Every other block goes first, which leaves the pools full of gaps; the second pass must
    // close them and return each pool with its last block.
    for (size_t i = 0; i < blocks.size(); i += 2)
        heap.Deallocate(blocks[i]);
    for (size_t i = 1; i < blocks.size(); i += 2)
        heap.Deallocate(blocks[i]);
    EXPECT_EQ(heap.GetPoolCount(), 0);
}

// ---- StackAllocator ------------------------------------------------------------------------

class AllocatorStack : public MemoryTest
{
};

TEST_F(AllocatorStack, OutOfOrderFreesAreReclaimedWhenTheTopGoes)
{
    StackAllocator stack(4096, kMemTempOverflow, "test");
    char* a = static_cast<char*>(stack.Allocate(100, 16));
    char* b = static_cast<char*>(stack.Allocate(100, 16));
    char* c = static_cast<char*>(stack.Allocate(100, 16));
    ASSERT_TRUE(stack.InBlock(a) && stack.InBlock(b) && stack.InBlock(c));
    EXPECT_EQ(stack.GetUsedBytes(), 300u);
    // 16 bytes of bookkeeping for each of the three blocks, kept apart from the 300 used bytes.
    EXPECT_EQ(stack.GetBookkeepingBytes(), 48u);
    stack.Deallocate(b);
    stack.Deallocate(a);
    // b and a are only marked: the next block still goes above c.
    char* d = static_cast<char*>(stack.Allocate(16, 16));
    EXPECT_GT(d, c);
    // Only d goes here: c below it is still live and stops the unwinding, so a and b stay marked.
    stack.Deallocate(d);
    stack.Deallocate(c);
    // c was the top: c, b and a are popped at once.
    EXPECT_FALSE(stack.Contains(a));
    char* e = static_cast<char*>(stack.Allocate(16, 16));
    // The stack is empty again, so the new block starts exactly where the first one did.
    EXPECT_EQ(e, a);
    stack.Deallocate(e);
    EXPECT_EQ(stack.GetUsedBytes(), 0u);
    EXPECT_EQ(stack.GetAllocationCount(), 0);
}

TEST_F(AllocatorStack, OverflowGoesToTheFallbackAndGrowsTheBlockInSteps)
{
    struct Case { size_t need, size; };
    // Up to 1 MiB the size is rounded up to a power of two, beyond it to a multiple of 1 MiB.
    // 3000000 shows the difference: it gives 3 MiB, where a power of two would give 4 MiB.
    const Case series[] = {{1, 1}, {3, 4}, {65536, 65536}, {70000, 131072}, {1048576, 1048576},
                           {1048577, 2097152}, {3000000, 3145728}};
    for (const Case& c : series)
        EXPECT_EQ(StackAllocator::GrownBlockSize(c.need), c.size) << c.need;

    StackAllocator stack(1024, kMemTempOverflow, "test");
    void* in = stack.Allocate(512, 16);
    void* out = stack.Allocate(2000, 16);
    EXPECT_TRUE(stack.InBlock(in));
    EXPECT_FALSE(stack.InBlock(out));
    EXPECT_TRUE(AllocatorFor(kMemTempOverflow)->Contains(out));
    EXPECT_EQ(stack.GetOverflowBytes(), 2000u);
    // In place at the top, moved when not.
    EXPECT_EQ(stack.Reallocate(in, 600, 16), in);
    // The overflow figure must replace the old 2000 by 3000 and not add them up, although both
    // blocks may exist while the contents move.
    void* movedOut = stack.Reallocate(out, 3000, 16);
    EXPECT_EQ(stack.GetOverflowBytes(), 3000u);
    stack.Deallocate(movedOut);
    stack.Deallocate(in);
    EXPECT_EQ(stack.GetOverflowBytes(), 0u);
    stack.FrameMaintenance(false);
    // No overflow is live any more, so the size must come from the remembered 3000 bytes plus the
    // old 1024: 4024, rounded up to 4096. A request of 3000 that used to overflow then fits in the
    // block.
    EXPECT_EQ(stack.GetBlockSize(), StackAllocator::GrownBlockSize(3000 + 1024));
    EXPECT_TRUE(stack.InBlock(stack.Allocate(3000, 16)));
}

// ---- ThreadsafeLinearAllocator -------------------------------------------------------------

class AllocatorTempJob : public MemoryTest
{
};

TEST_F(AllocatorTempJob, LargeRequestsOverflowAndForeignPointersAreRefused)
{
    ThreadsafeLinearAllocator alloc(4096, 2, "test");
    // A request as large as a whole block cannot be served from one, so it overflows although both
    // blocks are empty.
    void* big = alloc.Allocate(4096, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(alloc.GetOverflowCount(), 1);
    EXPECT_TRUE(alloc.Contains(big));
    EXPECT_EQ(alloc.GetPtrSize(big), 4096u);
    void* small = alloc.Allocate(100, 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 64, 0u);
    // The frame's count covers the overflowed block as well as the one inside the linear block.
    EXPECT_EQ(alloc.GetFrameAllocationCount(0), 2);
    alloc.Deallocate(big);
    EXPECT_EQ(alloc.GetOverflowCount(), 0);
    EXPECT_FALSE(alloc.Contains(big));

    void* foreign = MemAlloc(64, 16, kMemDefault, 0, __FILE__, __LINE__);
    {
        CapturedOutput out;
        alloc.Deallocate(foreign);
        alloc.Deallocate(small);
        alloc.Deallocate(small); // freed twice: the magic is gone
        const std::string text = out.Take();
        EXPECT_THAT(text, HasSubstr("Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!"));
        // Once for the foreign pointer, once for the second free.
        EXPECT_NE(text.find("Invalid memory"), text.rfind("Invalid memory"));
    }
    // The refused pointer still belongs to its own allocator and must be freed there.
    EXPECT_TRUE(AllocatorFor(kMemDefault)->Contains(foreign));
    MemFree(foreign, kMemDefault);
}

TEST_F(AllocatorTempJob, FullBlocksOverflowUntilOneEmptiesAndBecomesCurrentAgain)
{
    ThreadsafeLinearAllocator alloc(4096, 2, "test");
    std::vector<void*> first, second;
    // The current block is tested before each allocation, so the request that switches to block 1
    // is still pushed to `first`. It is moved over below; otherwise emptying `first` would also
    // free a block from the wrong side.
    while (alloc.GetCurrentBlock() == 0)
        first.push_back(alloc.Allocate(500, 16));
    // The last push went to block 1.
    second.push_back(first.back());
    first.pop_back();
    while (alloc.GetCurrentBlock() == 1)
        second.push_back(alloc.Allocate(500, 16));
    EXPECT_EQ(alloc.GetCurrentBlock(), -1);
    EXPECT_EQ(alloc.GetBlockCount(), 2);
    EXPECT_EQ(alloc.GetOverflowCount(), 1);
    // By the same rule the last entry of `second` is the request that found both blocks full. It
    // lives outside them and is kept apart.
    void* overflowed = second.back();
    second.pop_back();
    for (void* p : first)
        alloc.Deallocate(p);
    // Freeing the last allocation of block 0 makes it current again, so the next request fits
    // there and the overflow count stays at 1.
    EXPECT_EQ(alloc.GetCurrentBlock(), 0);
    void* again = alloc.Allocate(500, 16);
    EXPECT_EQ(alloc.GetOverflowCount(), 1);
    alloc.Deallocate(again);
    alloc.Deallocate(overflowed);
    for (void* p : second)
        alloc.Deallocate(p);
    EXPECT_EQ(alloc.GetOverflowCount(), 0);
    EXPECT_EQ(alloc.GetUsedBytes(), 0u);
    {
        CapturedOutput out;
        alloc.FrameMaintenance(true);
        EXPECT_EQ(out.Take(), "");
    }
    // One live allocation is enough for the report. It stays valid afterwards and is still freed
    // normally.
    void* leak = alloc.Allocate(10, 16);
    CapturedOutput out;
    alloc.FrameMaintenance(true);
    EXPECT_THAT(out.Take(), HasSubstr("There are remaining Allocations on the JobTempAlloc"));
    alloc.Deallocate(leak);
}

TEST_F(AllocatorTempJob, ManyThreadsNeverShareBytes)
{
    ThreadsafeLinearAllocator alloc(16384, 4, "test");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own seed and state, so the generator needs no locking.
            uint32_t seed = 99u + static_cast<uint32_t>(t);
            std::vector<std::pair<unsigned char*, size_t>> live;
            for (int i = 0; i < 5000; ++i)
            {
                // A thread holds at most 8 blocks of at most 707 bytes, so all threads together
                // hold up to 45248 of the 65536 bytes in the four blocks.
                if (live.size() < 8 && Next(seed) % 3 != 0)
                {
                    const size_t size = 8 + Next(seed) % 700;
                    auto* p = static_cast<unsigned char*>(alloc.Allocate(size, 16));
                    // Each thread writes its own value, 1 to 8, so bytes shared with another
                    // thread show up as a foreign number.
                    memset(p, t + 1, size);
                    live.push_back({p, size});
                }
                else if (!live.empty())
                {
                    // The pair is copied out before the erase, which would otherwise invalidate
                    // it. The oldest block goes first.
                    auto [p, size] = live.front();
                    live.erase(live.begin());
                    for (size_t k = 0; k < size; ++k)
                        if (p[k] != t + 1)
                        {
                            failures++;
                            break;
                        }
                    alloc.Deallocate(p);
                }
            }
            for (auto& l : live)
                alloc.Deallocate(l.first);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // The count falls again when an overflowed block is freed, so zero here means that none is
    // left, not that none occurred during the run.
    EXPECT_EQ(alloc.GetOverflowCount(), 0);
    EXPECT_EQ(alloc.GetUsedBytes(), 0u);
}

// ---- IphoneNewLabelAllocator ---------------------------------------------------------------

TEST(AllocatorNewDelete, OwnsOnlyWhatItHandedOut)
{
    IphoneNewLabelAllocator alloc("test");
    void* mine = alloc.Allocate(48, 16);
    void* aligned = alloc.Allocate(48, 128);
    void* foreign = malloc(48);
    EXPECT_TRUE(alloc.Contains(mine));
    EXPECT_TRUE(alloc.Contains(aligned));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 128, 0u);
    EXPECT_FALSE(alloc.Contains(foreign));
    int local;
    EXPECT_FALSE(alloc.Contains(&local));
    EXPECT_FALSE(alloc.TryDeallocate(foreign));
    EXPECT_GE(alloc.GetPtrSize(mine), 48u);
    memcpy(mine, "keep", 5);
    // 5000 bytes are past the small-block limit, so the contents must move with the block; the 5
    // bytes copied above include the terminator.
    void* moved = alloc.Reallocate(mine, 5000, 16);
    EXPECT_STREQ(static_cast<char*>(moved), "keep");
    EXPECT_TRUE(alloc.Contains(moved));
    EXPECT_TRUE(alloc.TryDeallocate(moved));
    EXPECT_TRUE(alloc.TryDeallocate(aligned));
    EXPECT_FALSE(alloc.Contains(moved));
    free(foreign);
}

// Blocks up to 256 bytes come from the allocator's small-block heap: they resize in their slot,
// move to the C library when they outgrow it, and are freed once, on any thread.
TEST(AllocatorNewDelete, SmallBlocksResizeMoveAndFreeOnAnyThread)
{
    IphoneNewLabelAllocator alloc("test");
    char* p = static_cast<char*>(alloc.Allocate(24, 16));
    ASSERT_NE(p, nullptr);
    memcpy(p, "small", 6);
    EXPECT_EQ(alloc.GetPtrSize(p), 24u);
    // The address stays the same, but the recorded size must follow the request from 24 to 30.
    char* same = static_cast<char*>(alloc.Reallocate(p, 30, 16));
    EXPECT_EQ(same, p);
    EXPECT_EQ(alloc.GetPtrSize(same), 30u);
    char* big = static_cast<char*>(alloc.Reallocate(same, 1000, 16));
    ASSERT_NE(big, nullptr);
    EXPECT_STREQ(big, "small");
    EXPECT_TRUE(alloc.Contains(big));
    EXPECT_FALSE(alloc.Contains(same));
    // Only a lower bound is checked: the C library may give more than was asked for.
    EXPECT_GE(alloc.GetPtrSize(big), 1000u);

    void* dropped = alloc.Allocate(8, 16);
    // Resizing to zero frees the block and returns null, so here null does not mean that memory
    // ran out.
    EXPECT_EQ(alloc.Reallocate(dropped, 0, 16), nullptr);
    EXPECT_FALSE(alloc.Contains(dropped));
    EXPECT_FALSE(alloc.TryDeallocate(dropped));
    // An address that is no longer owned is refused; it is not treated as a request for a new
    // block.
    EXPECT_EQ(alloc.Reallocate(dropped, 16, 16), nullptr);

    void* remote = alloc.Allocate(200, 16);
    EXPECT_EQ(alloc.GetPtrSize(remote), 200u);
    std::thread([&] { EXPECT_TRUE(alloc.TryDeallocate(remote)); }).join();
    EXPECT_FALSE(alloc.Contains(remote));
    EXPECT_FALSE(alloc.TryDeallocate(remote));
    EXPECT_TRUE(alloc.TryDeallocate(big));
}

// ---- PoolAllocator -------------------------------------------------------------------------

class AllocatorPool : public MemoryTest
{
};

TEST_F(AllocatorPool, SizesAreRoundedAndBlocksAreReused)
{
    // The block size of 4 is raised to the alignment of 8 and the bubble size of 5000 to 8192,
    // which gives 8192 / 8 = 1024 blocks per bubble. The 1500 blocks below therefore need two
    // bubbles.
    PoolAllocator pool("test", 4, 5000, kMemDefault, 8);
    EXPECT_EQ(pool.GetBlockSize(), 8u);
    EXPECT_EQ(pool.GetBubbleSize(), 8192u);
    EXPECT_EQ(pool.GetBlocksPerBubble(), 1024u);
    std::vector<void*> blocks;
    for (int i = 0; i < 1500; ++i)
        blocks.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetBubbleCount(), 2u);
    std::vector<void*> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Blocks of a bubble come in address order.
    EXPECT_EQ(static_cast<char*>(blocks[1]) - static_cast<char*>(blocks[0]), 8);
    pool.Deallocate(blocks[7]);
    // The freed block is handed out before any unused one.
    EXPECT_EQ(pool.Allocate(), blocks[7]);

    CapturedOutput out;
    EXPECT_EQ(pool.Allocate(9), nullptr);
    EXPECT_THAT(out.Take(), HasSubstr("requested larger amount than block size! requested: 9, blocksize: 8"));
}

TEST_F(AllocatorPool, AlignedPoolsKeepEveryBlockAligned)
{
    // 24-byte blocks placed end to end would break the alignment at the second one, so each must
    // take 32 bytes. A bubble of 4096 then holds at most 128, and 200 blocks also test the start
    // of a second bubble.
    PoolAllocator pool("test", 24, 4096, kMemDefault, 32);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.Allocate()) % 32, 0u);
}

TEST_F(AllocatorPool, RegisteredPoolsAreDestroyedTogether)
{
    // Pools registered earlier in the same process would spoil the exact count of 3, so the list
    // is emptied before the baseline is taken.
    PoolAllocator::DestroyRegisteredPools();
    BaseAllocator* def = AllocatorFor(kMemPoolAlloc);
    const int before = def->GetAllocationCount();
    for (int i = 0; i < 3; ++i)
    {
        // The pool object itself lies in memory of the same label as its bubbles. Destroying the
        // registered pools must free both, or the allocation count would not return to the
        // baseline.
        void* memory = MemAlloc(sizeof(PoolAllocator), 16, kMemPoolAlloc, 0, __FILE__, __LINE__);
        auto* pool = new (memory) PoolAllocator("test", 32, 4096, kMemPoolAlloc, 16);
        pool->Allocate();
        PoolAllocator::RegisterPool(pool);
    }
    EXPECT_EQ(PoolAllocator::GetRegisteredPoolCount(), 3u);
    PoolAllocator::DestroyRegisteredPools();
    EXPECT_EQ(PoolAllocator::GetRegisteredPoolCount(), 0u);
    EXPECT_EQ(def->GetAllocationCount(), before);
}
