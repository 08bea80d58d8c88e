#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <thread>
#include <vector>

#include "Runtime/Core/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Core/Allocator/LowLevelAllocator.h"
#include "Runtime/Core/Memory/AddressRangeTable.h"
#include "Runtime/Core/Tests/MemoryTestSupport.h"

namespace
{
uint32_t Next(uint32_t& s) { return s = s * 1664525u + 1013904223u; }
const void* At(uintptr_t a) { return reinterpret_cast<const void*>(a); }

// What global operator delete does with a block (in builds that keep the C library's operator
// delete, the same call it would make).
void FreeAsOperatorDelete(void* p)
{
#if ZAVEL_SYSTEM_NEW_DELETE
    MemFree(p, kMemNewDelete);
#else
    ::operator delete(p);
#endif
}
}

// ---- AddressRangeTable ---------------------------------------------------------------------
// Addresses here are numbers only: the table never reads the memory it describes.

TEST(AddressRangeTable, AnswersAsASortedMapThroughGrowthAndShrinking)
{
    AddressRangeTable table;
    std::map<uintptr_t, std::pair<uintptr_t, uintptr_t>> reference; // begin -> (end, value)
    const uintptr_t kSlot = 4096;
    const int kSlots = 300;
    uint32_t seed = 7;
    auto check = [&](uintptr_t a) {
        auto it = reference.upper_bound(a);
        uintptr_t expected = 0;
        if (it != reference.begin() && a < (--it)->second.first)
            expected = it->second.second;
        ASSERT_EQ(reinterpret_cast<uintptr_t>(table.Find(At(a))), expected) << a;
        ASSERT_EQ(table.Contains(At(a)), expected != 0) << a;
    };
    for (int step = 0; step < 4000; ++step)
    {
        // Each slot holds at most one range, of 1 byte to the whole slot, at its start: ranges
        // that touch (one's end the next one's begin) and one-byte ones are both common.
        const uintptr_t slot = 0x10000 + kSlot * ((Next(seed) >> 8) % kSlots);
        // Fill up to well past the first arrays, then empty again, then mix.
        const bool insert = step < 1200 ? Next(seed) % 8 != 0 : step < 2400 ? Next(seed) % 8 == 0 : Next(seed) % 2 == 0;
        if (insert && reference.count(slot) == 0)
        {
            const uintptr_t length = (Next(seed) >> 4) % 3 == 0 ? 1 : kSlot - (Next(seed) >> 8) % 2 * 100;
            const uintptr_t value = (step + 1) * 16;
            ASSERT_TRUE(table.Insert(At(slot), At(slot + length), reinterpret_cast<void*>(value)));
            reference[slot] = {slot + length, value};
        }
        else
            ASSERT_EQ(table.Remove(At(slot)), reference.erase(slot) == 1) << slot;
        ASSERT_EQ(table.GetCount(), reference.size());
        for (uintptr_t a : {slot - 1, slot, slot + 1, slot + kSlot - 101, slot + kSlot - 100, slot + kSlot - 1, slot + kSlot})
            check(a);
    }
    for (uintptr_t a = 0x10000 - 1; a < 0x10000 + kSlot * (kSlots + 1); a += 97)
        check(a);
    EXPECT_FALSE(table.Remove(At(0x10000 + 5)));
}

// Readers on other threads always find the ranges that stay and never the addresses that are in
// no range, while the owner inserts and removes others around them (and the array grows).
TEST(AddressRangeTable, ReadersWithoutTheLockSeeEveryRangeThatStays)
{
    AddressRangeTable table;
    const uintptr_t kBase = 0x100000;
    const int kStable = 40;
    // Slot i: stable ranges at even i (the first half of the slot), churn at odd i; the second
    // half of every slot is never in a range.
    auto slot = [&](int i) { return kBase + uintptr_t(i) * 256; };
    for (int i = 0; i < 2 * kStable; i += 2)
        ASSERT_TRUE(table.Insert(At(slot(i)), At(slot(i) + 128), reinterpret_cast<void*>(uintptr_t(16))));
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&, r] {
            uint32_t seed = 100u + r;
            while (!done.load(std::memory_order_relaxed))
            {
                const int i = static_cast<int>((Next(seed) >> 8) % (2 * kStable));
                const uintptr_t offset = (Next(seed) >> 8) % 128;
                if (i % 2 == 0 && !table.Contains(At(slot(i) + offset)))
                    wrong.fetch_add(1);
                if (table.Contains(At(slot(i) + 128 + offset)))
                    wrong.fetch_add(1);
            }
        });
    uint32_t seed = 3;
    for (int round = 0; round < 20000; ++round)
    {
        const int i = 1 + 2 * static_cast<int>((Next(seed) >> 8) % kStable);
        if (!table.Remove(At(slot(i))))
        {
            ASSERT_TRUE(table.Insert(At(slot(i)), At(slot(i) + 128), reinterpret_cast<void*>(uintptr_t(32))));
        }
        // Past the stable ones too, so that the array grows and shrinks under the readers.
        const uintptr_t far = slot(2 * kStable + 1 + static_cast<int>(round % 200));
        if (!table.Remove(At(far)))
        {
            ASSERT_TRUE(table.Insert(At(far), At(far + 128), reinterpret_cast<void*>(uintptr_t(48))));
        }
    }
    done.store(true);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---- Owner look-up of a free -----------------------------------------------------------------

// Blocks of a pooled heap handed between threads and freed on threads other than their own, as
// the bootstrap heap serves every thread before the allocators are active: contents intact, every
// count back to zero, the pools returned.
TEST(OwnerLookup, PooledHeapBlocksFreedOnOtherThreads)
{
    DynamicHeapAllocator<LowLevelAllocator> heap(64 * 1024, 0, true, "test");
    const int kThreads = 6;
    const int kBlocks = 3000;
    std::vector<std::vector<unsigned char*>> made(kThreads);
    std::atomic<int> ready{0};
    std::atomic<int> damaged{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            uint32_t seed = 11u + t;
            for (int i = 0; i < kBlocks; ++i)
            {
                // Mostly small pool blocks, some large ones (a quarter of the pool and more).
                const size_t size = Next(seed) % 16 == 0 ? 20000 + Next(seed) % 50000 : 16 + Next(seed) % 400;
                auto* p = static_cast<unsigned char*>(heap.Allocate(size, 16));
                memset(p, t + 1, 16);
                made[t].push_back(p);
            }
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            // Free the next thread's blocks while it frees ours, allocating on the way.
            for (unsigned char* p : made[(t + 1) % kThreads])
            {
                for (int k = 0; k < 16; ++k)
                    if (p[k] != (t + 1) % kThreads + 1)
                    {
                        damaged.fetch_add(1);
                        break;
                    }
                if (!heap.Contains(p))
                    refused.fetch_add(1);
                heap.Deallocate(heap.Allocate(48, 16));
                heap.Deallocate(p);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(heap.GetAllocationCount(), 0);
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
    EXPECT_EQ(heap.GetBookkeepingBytes(), 0u);
    EXPECT_EQ(heap.GetPoolCount(), 0);
    EXPECT_TRUE(heap.CheckIntegrity());
}

// A block of every allocator freed the way operator delete frees it finds its owner, which takes
// it back; one of the bootstrap heap (made before activation) too.
TEST_F(MemoryTest, OperatorDeleteFreesTheBlocksOfEveryAllocatorInTheirOwner)
{
    CleanupMemory();
    BaseAllocator* boot = Manager().GetBootstrapAllocator();
    void* early[] = {MemAlloc(64, 16, kMemDefault, 0, __FILE__, __LINE__),
                     MemAlloc(2 << 20, 16, kMemDefault, 0, __FILE__, __LINE__)};
    InitializeMemory();
    const MemLabelId labels[] = {kMemDefault, kMemNewDelete, kMemBaseObject, kMemTexture, kMemProfiler, kMemTempJobAlloc};
    struct Block
    {
        void* p;
        BaseAllocator* owner;
    };
    std::vector<Block> blocks;
    std::map<BaseAllocator*, int> counts;
    std::map<BaseAllocator*, size_t> used;
    for (MemLabelId label : labels)
    {
        BaseAllocator* owner = AllocatorFor(label);
        counts[owner] = owner->GetAllocationCount();
        used[owner] = owner->GetUsedBytes();
        for (size_t size : {size_t(24), size_t(200), size_t(5000)})
            blocks.push_back({MemAlloc(size, 16, label, 0, __FILE__, __LINE__), owner});
    }
    const int bootCount = boot->GetAllocationCount();
    for (void* p : early)
        EXPECT_TRUE(boot->Contains(p));
    for (const Block& b : blocks)
        EXPECT_EQ(Manager().FindOwningAllocator(b.p), b.owner) << b.owner->GetName();

    // Half of them on another thread.
    std::thread other([&] {
        for (size_t i = 0; i < blocks.size(); i += 2)
            FreeAsOperatorDelete(blocks[i].p);
    });
    other.join();
    for (size_t i = 1; i < blocks.size(); i += 2)
        FreeAsOperatorDelete(blocks[i].p);
    for (void* p : early)
        FreeAsOperatorDelete(p);
    // A block of the thread's own temp stack, on its own thread.
    BaseAllocator* temp = AllocatorFor(kMemTempAlloc);
    const size_t tempUsed = temp->GetUsedBytes();
    void* t = MemAlloc(300, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
    EXPECT_EQ(Manager().FindOwningAllocator(t), temp);
    FreeAsOperatorDelete(t);
    EXPECT_EQ(temp->GetUsedBytes(), tempUsed);
    for (auto& [owner, count] : counts)
    {
        EXPECT_EQ(owner->GetUsedBytes(), used[owner]) << owner->GetName();
        // The temp-job allocator counts no blocks, only their bytes.
        if (owner != AllocatorFor(kMemTempJobAlloc))
        {
            EXPECT_EQ(owner->GetAllocationCount(), count) << owner->GetName();
        }
    }
    EXPECT_EQ(boot->GetAllocationCount(), bootCount - 2);
    EXPECT_FALSE(boot->Contains(early[1])); // a large block: gone with its record
}
