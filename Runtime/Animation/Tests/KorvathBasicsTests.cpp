// Math helpers, offset pointers and the two allocators.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Animation/Korvath/KorvathMath.h"
#include "Runtime/Animation/Korvath/KorvathMemory.h"
#include "Runtime/Core/Memory/MemoryLabels.h"

using namespace korvath;
using namespace korvath::math;

TEST(KorvathMath, FastTrigonometryStaysWithinStatedTolerance)
{
    float worstSin = 0, worstCos = 0, worstAsin = 0, worstAtan = 0;
    for (int i = -4000; i <= 4000; ++i)
    {
        // 20 radians is a little over three full turns, so the sweep also covers arguments far
        // outside one period.
        const float h = float(i) * 0.005f; // -20 .. 20 radians
        worstSin = std::fmax(worstSin, std::fabs(fast_sin(h) - std::sin(h)));
        worstCos = std::fmax(worstCos, std::fabs(fast_cos(h) - std::cos(h)));
    }
    for (int i = -1000; i <= 1000; ++i)
    {
        const float s = float(i) / 1000.0f;
        worstAsin = std::fmax(worstAsin, std::fabs(fast_asin(s) - std::asin(s)));
        // The angle runs to 3.1 either way, just short of pi. That visits all four quadrants but
        // stays off the seam where the arctangent jumps from pi to -pi and a tiny error would
        // count as a whole turn.
        const float y = std::sin(float(i) * 0.0031f), x = std::cos(float(i) * 0.0031f);
        worstAtan = std::fmax(worstAtan, std::fabs(fast_atan2(y, x) - std::atan2(y, x)));
    }
    EXPECT_LT(worstSin, 1e-3f);
    EXPECT_LT(worstCos, 1e-3f);
    EXPECT_LT(worstAsin, 1.5e-3f); // the fixed arcsine polynomial holds to about 1e-3 rad
    EXPECT_LT(worstAtan, 6e-3f); // cubic arctangent: about 5e-3 rad
    EXPECT_FLOAT_EQ(fast_cos(0.0f), 1.0f);
    EXPECT_NEAR(fast_asin(2.0f), fast_asin(1.0f), 0.0f); // clamped, never NaN
}

TEST(KorvathMath, FastPowerOfFourHitsItsEndsAndPowersOfTwo)
{
    EXPECT_EQ(fast_pow4(0.0f), 0.0f);
    EXPECT_EQ(fast_pow4(1.0f), 1.0f);
    EXPECT_EQ(fast_pow4(0.5f), 0.0625f);
    // The logarithm of zero is a finite -127 instead of minus infinity, and a very negative
    // exponent gives exactly 0. A fourth power built from the two then sends 0 to 4 * -127 = -508
    // and on to 0.
    EXPECT_EQ(fast_log2(0.0f), -127.0f);
    EXPECT_EQ(fast_exp2(-200.0f), 0.0f);
    float worst = 0;
    // Zero is left out because the error is divided by x^4. The error has to be relative: at x =
    // 0.01 the true value is 1e-8, which an absolute tolerance of 0.02 could not tell from zero.
    for (int i = 1; i < 100; ++i)
    {
        const float x = float(i) / 100.0f;
        worst = std::fmax(worst, std::fabs(fast_pow4(x) - x * x * x * x) / (x * x * x * x));
    }
    EXPECT_LT(worst, 0.02f); // relative: both polynomials hold to well under a percent each
}

// Rounding halves away from zero would give 1, 2 and -3 here, so the first and last checks tell
// the two rules apart.
TEST(KorvathMath, RintRoundsHalfToEven)
{
    EXPECT_EQ(fast_rint(0.5f), 0.0f);
    EXPECT_EQ(fast_rint(1.5f), 2.0f);
    EXPECT_EQ(fast_rint(-2.5f), -2.0f);
}

TEST(KorvathMath, ZeroInputsGiveNoNaN)
{
    const float4 q = qnormalize(float4(0, 0, 0, 0));
    EXPECT_EQ(q, float4(0, 0, 0, 1));
    xform a;
    // Two scale axes are zero, so an inverse that took plain reciprocals would yield infinities,
    // and NaN once they met a zero. Only finiteness is required of the results, not particular
    // values.
    a.s = float4(0, 2, 0, 1);
    a.t = float4(1, 2, 3, 0);
    const xform inv = inverse(a);
    for (float v : {inv.t.x, inv.t.y, inv.t.z, inv.s.x, inv.s.y, inv.s.z, inv.q.w})
        EXPECT_TRUE(std::isfinite(v));
    const xform rel = invmul(a, xform());
    for (float v : {rel.t.x, rel.t.y, rel.t.z, rel.s.x})
        EXPECT_TRUE(std::isfinite(v));
    // A zero vector stays zero, unlike the zero quaternion above, which becomes the identity
    // rotation.
    EXPECT_EQ(vnormalize(float4(0, 0, 0, 0)), float4(0, 0, 0, 0));
}

TEST(KorvathMath, CompositionMatchesRotateThenTranslate)
{
    const float4 q = qaxisangle(float4(0, 1, 0, 0), 1.5707963f);
    const xform a(float4(1, 0, 0, 0), q, float4(2, 2, 2, 1));
    const xform b(float4(1, 0, 0, 0), float4(0, 0, 0, 1), float4(1, 1, 1, 1));
    // b's translation (1, 0, 0) is scaled by 2, turned a quarter about y to (0, 0, -2), then moved
    // by a's translation to (1, 0, -2).
    const xform c = mul(a, b);
    EXPECT_NEAR(c.t.x, 1.0f, 1e-5f);
    EXPECT_NEAR(c.t.z, -2.0f, 1e-5f);
    // Taking a off again must give back b: translation x of 1 and no rotation.
    const xform back = invmul(a, c);
    EXPECT_NEAR(back.t.x, 1.0f, 1e-5f);
    EXPECT_NEAR(back.q.w, 1.0f, 1e-5f);
}

namespace
{
struct Node2
{
    int32_t value = 7;
    OffsetPtr<int32_t> target;
};
}

TEST(KorvathMemory, OffsetPointersSurviveWholeBlockCopies)
{
    // Node and target share one block, so the distance between them is the same in any copy of the
    // whole block. A target outside it would not survive the copy.
    alignas(16) uint8_t block[64] = {};
    Node2* n = new (block) Node2();
    int32_t* t = reinterpret_cast<int32_t*>(block + 32);
    *t = 42;
    n->target.Set(t);
    // The offset counts from the pointer field, not from the start of the node. For a field 8
    // bytes in, it would be 32 - 8 = 24.
    EXPECT_EQ(n->target.RawOffset(), int64_t(block + 32 - reinterpret_cast<uint8_t*>(&n->target)));
    alignas(16) uint8_t copy[64];
    std::memcpy(copy, block, sizeof(block));
    Node2* c = reinterpret_cast<Node2*>(copy);
    EXPECT_EQ(*c->target, 42);
    EXPECT_EQ(c->target.Get(), reinterpret_cast<int32_t*>(copy + 32));
    OffsetPtr<int32_t> null;
    EXPECT_EQ(null.Get(), nullptr); // 0 reads as null, never as the field itself
}

TEST(KorvathMemory, ChainedAllocatorReservesAndAppends)
{
    memory::ChainedAllocator chain(4096);
    chain.Reserve(0);
    EXPECT_EQ(chain.BlockCount(), 0u);
    chain.Reserve(48);
    EXPECT_EQ(chain.BlockCount(), 1u);
    // 48 bytes at alignment 8 need 48 + 7 from the reservation: a new block is appended.
    void* p = chain.Allocate(48, 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(chain.BlockCount(), 2u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    void* big = chain.Allocate(10000, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 16, 0u);
    EXPECT_EQ(chain.BlockCount(), 3u);
    std::memset(big, 1, 10000);
    // Reset drops the blocks, so p and big must not be used from here on.
    chain.Reset();
    EXPECT_EQ(chain.BlockCount(), 0u);

    // A fresh chain: the first allocation opens one default block and bumps past its bytes.
    uint8_t* first = static_cast<uint8_t*>(chain.Allocate(10, 16));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    EXPECT_EQ(chain.BlockCount(), 1u);
    // With alignment 1 there is no padding, so the second allocation starts right behind the first
    // one's 10 bytes.
    EXPECT_EQ(chain.Allocate(6, 1), first + 10);
    // More than a block: a block of its own that holds it whole.
    uint8_t* large = static_cast<uint8_t*>(chain.Allocate(5000, 16));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(chain.BlockCount(), 2u);
    std::memset(large, 2, 5000);
}

TEST(KorvathMemory, EngineAllocatorHonoursAlignment)
{
    memory::KorvathAllocator alloc(kMemAnimation);
    void* p = alloc.Allocate(100, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    alloc.Deallocate(p);
    // An empty array is null and so needs no release.
    EXPECT_EQ(alloc.ConstructArray<float>(0), nullptr);
}

TEST(KorvathMemory, InPlaceAllocatorStopsAtTheBufferEnd)
{
    alignas(16) uint8_t buffer[64];
    memory::InPlaceAllocator a(buffer, sizeof(buffer));
    // 32 + 16 + 16 fills the 64 bytes exactly, so even a single further byte is refused.
    void* p32 = a.Allocate(32, 4);
    void* p16 = a.Allocate(16, 4);
    void* q16 = a.Allocate(16, 4);
    EXPECT_EQ(p32, buffer);
    EXPECT_EQ(p16, buffer + 32);
    EXPECT_EQ(q16, buffer + 48);
    EXPECT_EQ(a.Allocate(1, 1), nullptr);
    // With 64 bytes used and a 64-bit size, adding 2^64 - 8 would wrap round to 56 and seem to
    // fit.
    EXPECT_EQ(a.Allocate(size_t(-8), 4), nullptr) << "a huge size does not wrap around";
}
