/*
 * Drives BlockPool through filling, freeing a whole chunk, reusing scattered places and emptying,
 * while the chunk callbacks count what the pool takes and gives back. Byte patterns in the blocks
 * reveal overlap, and the chunk counts in between are checked just for the pooled build.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/PhysicsKit/BlockPool.h"

using PhysicsKit::BlockPool;

namespace
{
int g_ChunksTaken = 0, g_ChunksGiven = 0;
void* TakeChunk(size_t size)
{
    ++g_ChunksTaken;
    // aligned_alloc wants a size that is a multiple of the alignment, so 40 would become 48.
    return std::aligned_alloc(16, (size + 15) & ~size_t(15));
}
void GiveChunk(void* p)
{
    ++g_ChunksGiven;
    std::free(p);
}
#ifdef ZAVEL_BLOCKPOOL_UNPOOLED
const bool kPooled = false;
#else
const bool kPooled = true;
#endif

// Each block carries its own index in every byte, so overlapping blocks show.
void Fill(void* p, size_t size, int index) { std::memset(p, index & 0xFF, size); }
// The pattern is the index's low byte, so blocks 256 apart look alike and an overlap between them
// would pass.
bool Holds(const void* p, size_t size, int index)
{
    for (size_t i = 0; i < size; ++i)
        if (static_cast<const unsigned char*>(p)[i] != (unsigned char)(index & 0xFF))
            return false;
    return true;
}
}

TEST(BlockPool, BlocksAreAlignedApartReusedAndTheirChunksGivenBack)
{
    // The counters are globals that outlive a run of the test, so they start from zero here.
    g_ChunksTaken = g_ChunksGiven = 0;
    const size_t kSize = 40;
    // Three full chunks and 10 blocks over, which is why four chunks are expected below.
    const int kCount = 3 * BlockPool::kBlocksPerChunk + 10;
    {
        BlockPool pool(kSize, &TakeChunk, &GiveChunk);
        std::vector<void*> blocks;
        for (int i = 0; i < kCount; ++i)
        {
            blocks.push_back(pool.Allocate());
            ASSERT_EQ(reinterpret_cast<uintptr_t>(blocks.back()) % 16, 0u);
            Fill(blocks.back(), kSize, i);
        }
        for (int i = 0; i < kCount; ++i)
            EXPECT_TRUE(Holds(blocks[(size_t)i], kSize, i)) << i;
        EXPECT_EQ(pool.GetLiveCount(), (size_t)kCount);
        if (kPooled)
        {
            EXPECT_EQ(g_ChunksTaken, 4);
            // Within a chunk, blocks made one after another sit at one stride.
            const intptr_t stride = static_cast<char*>(blocks[1]) - static_cast<char*>(blocks[0]);
            EXPECT_GE(stride, (intptr_t)kSize);
            // Leaves up to 32 bytes per block for bookkeeping and alignment padding.
            EXPECT_LE(stride, (intptr_t)(kSize + 32));
            for (int i = 1; i < BlockPool::kBlocksPerChunk; ++i)
                EXPECT_EQ(static_cast<char*>(blocks[(size_t)i]) - static_cast<char*>(blocks[(size_t)i - 1]), stride) << i;
        }

        // A chunk whose blocks are all gone is given back at once.
        for (int i = 0; i < BlockPool::kBlocksPerChunk; ++i)
            pool.Free(blocks[(size_t)i]);
        if (kPooled)
        {
            EXPECT_EQ(g_ChunksGiven, 1);
        }

        // Every other block of the rest goes back; as many new ones come from the freed places.
        const int taken = g_ChunksTaken;
        // Starts past the chunk already given back and skips every second block, so the remaining
        // chunks keep live blocks and stay with the pool.
        for (int i = BlockPool::kBlocksPerChunk; i < kCount; i += 2)
            pool.Free(blocks[(size_t)i]);
        for (int i = BlockPool::kBlocksPerChunk; i < kCount; i += 2)
        {
            blocks[(size_t)i] = pool.Allocate();
            Fill(blocks[(size_t)i], kSize, i);
        }
        if (kPooled)
        {
            EXPECT_EQ(g_ChunksTaken, taken);
        }
        // Covers kept and refilled blocks alike, so a reused place that ran into its neighbour
        // would show.
        for (int i = BlockPool::kBlocksPerChunk; i < kCount; ++i)
            EXPECT_TRUE(Holds(blocks[(size_t)i], kSize, i)) << i;
        EXPECT_EQ(pool.GetLiveCount(), (size_t)(kCount - BlockPool::kBlocksPerChunk));
        for (int i = BlockPool::kBlocksPerChunk; i < kCount; ++i)
            pool.Free(blocks[(size_t)i]);
        EXPECT_EQ(pool.GetLiveCount(), 0u);
        pool.Free(nullptr);
    }
    // Checked after the scope closes, so chunks released by the pool's destructor count too.
    EXPECT_EQ(g_ChunksGiven, g_ChunksTaken);
}
