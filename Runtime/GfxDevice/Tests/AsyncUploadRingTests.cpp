/*
 * Exercises the staging ring by itself, with no device and no files: how capacity is chosen, when
 * the buffer may be replaced, how blocks wrap, and whether racing producers stay apart. Each test
 * sizes the ring first, because an empty ring has nothing to hand out. AllocateStaging returns a
 * pointer, but ReleaseStaging takes only a byte count, so bytes have to be given back in the order
 * they were allocated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "Runtime/GfxDevice/AsyncUploadRing.h"

namespace
{
const uint32_t kMiB = 1u << 20;

TEST(AsyncUploadRing, ResizeGrowsToTheNextPowerOfTwoOnly)
{
    AsyncUploadRing ring;
    ASSERT_TRUE(ring.ResizeBuffer(4));
    const uint8_t* data = ring.GetData();
    EXPECT_EQ(4 * kMiB, ring.GetCapacity());
    EXPECT_TRUE(ring.ResizeBuffer(4));
    EXPECT_EQ(data, ring.GetData());
    EXPECT_TRUE(ring.ResizeBuffer(2));  // never shrinks
    EXPECT_EQ(4 * kMiB, ring.GetCapacity());
    EXPECT_TRUE(ring.ResizeBuffer(5));
    EXPECT_EQ(5 * kMiB, ring.GetCurrentSize());
    EXPECT_EQ(8 * kMiB, ring.GetCapacity());
    EXPECT_EQ(5 * kMiB, ring.GetLargestSize());

    // A request larger than the buffer raises the requested size for the next resize.
    ring.NoteRequestSize(9 * kMiB);
    EXPECT_EQ(9 * kMiB, ring.GetRequestedSize());
    EXPECT_EQ(nullptr, ring.AllocateStaging(9 * kMiB));
    // The argument 0 asks for nothing itself; the noted 9 MiB decides, and rounds up to 16.
    EXPECT_TRUE(ring.ResizeBuffer(0));
    EXPECT_EQ(16 * kMiB, ring.GetCapacity());
}

TEST(AsyncUploadRing, OutstandingBlocksKeepTheirBuffer)
{
    AsyncUploadRing ring;
    ring.ResizeBuffer(1);
    ASSERT_NE(nullptr, ring.AllocateStaging(100));
    EXPECT_FALSE(ring.ResizeBuffer(2));
    EXPECT_FALSE(ring.ReleaseIfIdle());
    EXPECT_EQ(1 * kMiB, ring.GetCapacity());
    // Idle means that every allocated byte was released, so the same resize that was refused above
    // now succeeds.
    ring.ReleaseStaging(100);
    EXPECT_TRUE(ring.ResizeBuffer(2));
    EXPECT_EQ(2 * kMiB, ring.GetCapacity());
    EXPECT_TRUE(ring.ReleaseIfIdle());
    EXPECT_EQ(0u, ring.GetCapacity());
    EXPECT_EQ(nullptr, ring.AllocateStaging(1));
}

TEST(AsyncUploadRing, WrapsToTheStartWhenTheHeadIsFree)
{
    AsyncUploadRing ring;
    ring.ResizeBuffer(4);
    const uint8_t* base = ring.GetData();
    EXPECT_EQ(base, ring.AllocateStaging(kMiB));
    EXPECT_EQ(base + kMiB, ring.AllocateStaging(kMiB));
    EXPECT_EQ(base + 2 * kMiB, ring.AllocateStaging(kMiB + kMiB / 2));  // write offset at 3.5 MiB
    // Only 0.5 MiB is left before the end and the read offset is still 0, so neither place can
    // hold 1 MiB.
    EXPECT_EQ(nullptr, ring.AllocateStaging(kMiB));                    // head not read yet
    ring.ReleaseStaging(kMiB);                                          // read offset at 1 MiB
    EXPECT_EQ(base, ring.AllocateStaging(kMiB));
    EXPECT_EQ(kMiB, ring.GetWriteOffset());
    EXPECT_EQ(nullptr, ring.AllocateStaging(1));                       // wrapped and full
    ring.ReleaseStaging(kMiB);                                          // read offset at 2 MiB
    // Between write offset 1 and read offset 2 lies exactly 1 MiB. Filling it would make the
    // offsets equal, which is how an empty ring looks.
    EXPECT_EQ(nullptr, ring.AllocateStaging(kMiB));                    // one byte stays free
    EXPECT_EQ(base + kMiB, ring.AllocateStaging(kMiB - 1));

    // Reading past the end of the old data continues at the start.
    ring.ReleaseStaging(kMiB + kMiB / 2);
    // The release runs from 2 to 3.5 MiB, where the old data ended. The unused last 0.5 MiB was
    // never allocated, so the read offset skips it.
    EXPECT_EQ(0u, ring.GetReadOffset());
    ring.ReleaseStaging(kMiB);
    ring.ReleaseStaging(kMiB - 1);
    EXPECT_EQ(ring.GetWriteOffset(), ring.GetReadOffset());
    EXPECT_TRUE(ring.ReleaseIfIdle());
}

// Producers racing into a wrap never hand out overlapping blocks or blocks over unread data.
TEST(AsyncUploadRing, ConcurrentProducersGetDisjointBlocks)
{
    for (int round = 0; round < 20; ++round)
    {
        AsyncUploadRing ring;
        ring.ResizeBuffer(1);
        const uint8_t* base = ring.GetData();
        const uint32_t unread = kMiB / 2;
        ASSERT_EQ(base, ring.AllocateStaging(kMiB / 4));
        ASSERT_EQ(base + kMiB / 4, ring.AllocateStaging(unread));
        ring.ReleaseStaging(kMiB / 4);  // unread data stays in [1/4, 3/4) MiB

        const int kThreads = 4;
        // Each thread appends only to its own inner vector, so the blocks need no lock.
        std::vector<std::vector<std::pair<const uint8_t*, uint32_t>>> blocks(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                // Blocks are 4, 8, 12 and 16 KiB, 64 of each: 2.5 MiB wanted with 0.5 MiB free.
                // The tail runs out while threads still ask, and many calls get null.
                const uint32_t size = 4096u * uint32_t(t + 1);
                for (int i = 0; i < 64; ++i)
                    if (const uint8_t* p = ring.AllocateStaging(size))
                        blocks[t].emplace_back(p, size);
            });
        for (std::thread& t : threads)
            t.join();

        // The unread block joins the list, so a block handed out over it shows up as an overlap
        // like any other.
        std::vector<std::pair<const uint8_t*, uint32_t>> all = {{base + kMiB / 4, unread}};
        for (const auto& b : blocks)
            all.insert(all.end(), b.begin(), b.end());
        std::sort(all.begin(), all.end());
        for (size_t i = 0; i < all.size(); ++i)
        {
            EXPECT_LE(all[i].first + all[i].second, base + kMiB);
            if (i > 0)
            {
                EXPECT_LE(all[i - 1].first + all[i - 1].second, all[i].first) << "round " << round << " block " << i;
            }
        }
    }
}
} // namespace
