// Compressed rotation curves: the packed encoding of times, rotations and slopes, decoding, and
// stored records whose counts disagree.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Runtime/Animation/CompressedAnimationCurve.h"

namespace
{
// Gives all keys the same rotation, so a test can vary times alone. The two infinity settings
// differ (1 and 0), so a decoder that swapped them would be caught.
QuaternionCurve MakeCurve(std::initializer_list<float> times, Quaternionf value = Quaternionf(0, 0, 0, 1))
{
    QuaternionCurve c;
    c.path = "Hips/Spine";
    c.curve.m_PreInfinity = 1;
    c.curve.m_PostInfinity = 0;
    for (float t : times)
    {
        KeyframeTpl<Quaternionf> k;
        k.time = t;
        k.value = value;
        c.curve.Keys().push_back(k);
    }
    return c;
}

// Compresses and decompresses in one step. Pass a record to look at the packed form afterwards;
// with null a local one is used. The check inside is non-fatal, so after a refused decode the
// caller still receives the curve.
QuaternionCurve RoundTrip(const QuaternionCurve& c, CompressedAnimationCurve* packed = nullptr)
{
    CompressedAnimationCurve local;
    CompressedAnimationCurve& p = packed ? *packed : local;
    CompressRotationCurve(c, p);
    QuaternionCurve out;
    EXPECT_TRUE(DecompressRotationCurve(p, out));
    return out;
}
}

TEST(CompressedCurve, TimesAreTruncatedToHundredthsAndShiftedToZero)
{
    // The first stored number is the first key's own time. A negative start moves the whole curve
    // so that it begins at 0 (-0.5 becomes 0), while a positive start stays: 0.999 is stored as
    // 99, not 0.
    struct Case { std::initializer_list<float> in; std::vector<uint32_t> stored; std::vector<float> out; };
    const Case cases[] = {
        {{0.0f, 0.333f, 1.0f}, {0, 33, 67}, {0.0f, 0.33f, 1.0f}},
        {{-0.5f, 0.0f, 0.5f}, {0, 50, 50}, {0.0f, 0.5f, 1.0f}},
        {{0.0f, 0.5f, 1.25f}, {0, 50, 75}, {0.0f, 0.5f, 1.25f}},
        {{0.999f}, {99}, {0.99f}},
        {{-1.0f, 0.0f}, {0, 100}, {0.0f, 1.0f}},
    };
    for (const Case& k : cases)
    {
        CompressedAnimationCurve packed;
        const QuaternionCurve back = RoundTrip(MakeCurve(k.in), &packed);
        // Unpack writes one value per item into a raw pointer, so the buffer must have its full
        // size beforehand.
        std::vector<uint32_t> stored(packed.m_Times.m_NumItems);
        packed.m_Times.Unpack(stored.data());
        EXPECT_EQ(stored, k.stored) << "hundredths, truncated, as differences";
        // Fatal on a size mismatch, because the loop below indexes the decoded keys by the
        // expected count.
        ASSERT_EQ(back.curve.Keys().size(), k.out.size());
        for (size_t i = 0; i < k.out.size(); ++i)
            EXPECT_FLOAT_EQ(back.curve.Keys()[i].time, k.out[i]);
        EXPECT_EQ(back.path, "Hips/Spine");
        EXPECT_EQ(back.curve.m_PreInfinity, 1);
        EXPECT_EQ(back.curve.m_PostInfinity, 0);
        // MakeCurve never sets the rotation order; this is the value a decoded curve is expected
        // to carry.
        EXPECT_EQ(back.curve.m_RotationOrder, 4);
        EXPECT_TRUE(std::isinf(back.curve.GetCache().time)) << "caches are reset";
    }
}

// A rotation is one 32-bit word: 3 header bits, then 9, 10 and 10 bits for the three components
// kept. The low two header bits number the component left out (3 for w) and the third is set when
// that one is negative.
TEST(CompressedCurve, RotationHeaderAndComponentBits)
{
    CompressedAnimationCurve p;
    QuaternionCurve back = RoundTrip(MakeCurve({0.0f}, Quaternionf(0, 0, 0, 1)), &p);
    ASSERT_EQ(p.m_Values.m_Data.size(), 4u);
    // Assembles the word from its bytes, lowest first, so the check does not depend on the byte
    // order of the host.
    const uint32_t word = uint32_t(p.m_Values.m_Data[0]) | uint32_t(p.m_Values.m_Data[1]) << 8 |
                          uint32_t(p.m_Values.m_Data[2]) << 16 | uint32_t(p.m_Values.m_Data[3]) << 24;
    EXPECT_EQ(word & 7u, 3u) << "w left out, positive";
    // Components map from -1..1 onto the full bit range and are truncated: 0 lands on 0.5 * 511 =
    // 255.5, stored as 255, and on 0.5 * 1023 = 511.5, stored as 511.
    EXPECT_EQ((word >> 3) & 511u, 255u) << "x takes 9 bits";
    EXPECT_EQ((word >> 12) & 1023u, 511u);
    EXPECT_EQ((word >> 22) & 1023u, 511u);
    // The largest stored time is 0, which needs no bits, so the data stays empty although there is
    // one item.
    EXPECT_EQ(p.m_Times.m_BitSize, 0u) << "a single key at 0";
    EXPECT_TRUE(p.m_Times.m_Data.empty());

    back = RoundTrip(MakeCurve({0.0f}, Quaternionf(0, 0, 0, -1)), &p);
    // 7 is component number 3 plus the sign bit 4.
    EXPECT_EQ(p.m_Values.m_Data[0] & 7u, 7u);
    const Quaternionf q = back.curve.Keys()[0].value;
    // Zero does not survive exactly: 255 / 511 * 2 - 1 = -1/511, and for y and z 511 / 1023 * 2 -
    // 1 = -1/1023. The missing w is rebuilt from unit length, and the sign bit applies to w alone,
    // since x, y and z keep their own signs.
    EXPECT_NEAR(q.x, -0.0019569f, 1e-6f);
    EXPECT_NEAR(q.y, -0.00097752f, 1e-7f);
    EXPECT_NEAR(q.z, -0.00097752f, 1e-7f);
    EXPECT_NEAR(q.w, -0.9999971f, 1e-6f);

    const float h = std::sqrt(0.5f);
    RoundTrip(MakeCurve({0.0f}, Quaternionf(h, 0, 0, h)), &p);
    EXPECT_EQ(p.m_Values.m_Data[0] & 7u, 0u) << "a tie leaves out the earlier component";
}

// Three keys with four components give 12 in-slopes. Out-slopes add another 12 as soon as one
// component of one key differs; otherwise the decoder copies them from the in-slopes.
TEST(CompressedCurve, SlopesStoreOutSlopesOnlyWhenTheyDiffer)
{
    QuaternionCurve c = MakeCurve({0.0f, 0.5f, 1.0f});
    for (size_t i = 0; i < 3; ++i)
        c.curve.Keys()[i].inSlope = c.curve.Keys()[i].outSlope = Quaternionf(float(i), -1.0f, 0.5f, 2.0f);
    CompressedAnimationCurve p;
    QuaternionCurve back = RoundTrip(c, &p);
    EXPECT_EQ(p.m_Slopes.m_NumItems, 12u);
    EXPECT_EQ(p.m_Slopes.m_BitSize, 6u);
    // Start and range span all components together: the smallest is y at -1 and the largest is 2,
    // so the range is 3. Six bits give 63 steps, hence the tolerance of 3/63 below.
    EXPECT_FLOAT_EQ(p.m_Slopes.m_Start, -1.0f);
    EXPECT_FLOAT_EQ(p.m_Slopes.m_Range, 3.0f);
    EXPECT_EQ(p.m_Slopes.m_Data.size(), (12u * 6 + 7) / 8);
    EXPECT_NEAR(back.curve.Keys()[2].outSlope.x, 2.0f, 3.0f / 63);
    EXPECT_FLOAT_EQ(back.curve.Keys()[1].outSlope.w, back.curve.Keys()[1].inSlope.w);

    // 1.5 lies inside the existing span of -1 to 2, so the step size stays the same and the
    // tolerance still fits.
    c.curve.Keys()[1].outSlope.z = 1.5f;
    back = RoundTrip(c, &p);
    EXPECT_EQ(p.m_Slopes.m_NumItems, 24u);
    EXPECT_NEAR(back.curve.Keys()[1].outSlope.z, 1.5f, 3.0f / 63);

    // All components equal: no bits, every slope decodes to the start.
    QuaternionCurve flat = MakeCurve({0.0f, 1.0f});
    for (auto& k : flat.curve.Keys())
        k.inSlope = k.outSlope = Quaternionf(0.25f, 0.25f, 0.25f, 0.25f);
    back = RoundTrip(flat, &p);
    EXPECT_EQ(p.m_Slopes.m_BitSize, 0u);
    EXPECT_TRUE(p.m_Slopes.m_Data.empty());
    // Exact comparison is possible because a range of 0 leaves no quantised part to add to the
    // start.
    EXPECT_EQ(back.curve.Keys()[1].outSlope.y, 0.25f);
}

// With no slopes to look at, the minimum stays at infinity and the maximum at minus infinity,
// which makes the range minus infinity. That is not 0, so the bit size remains 6, unlike for the
// flat slopes above.
TEST(CompressedCurve, CurveWithoutKeys)
{
    CompressedAnimationCurve p;
    const QuaternionCurve back = RoundTrip(MakeCurve({}), &p);
    EXPECT_EQ(p.m_Times.m_NumItems, 0u);
    EXPECT_EQ(p.m_Slopes.m_BitSize, 6u);
    EXPECT_EQ(p.m_Slopes.m_Start, std::numeric_limits<float>::infinity());
    EXPECT_EQ(p.m_Slopes.m_Range, -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(back.curve.Keys().empty());
}

// Stored records whose counts or sizes disagree never decode past their data.
TEST(CompressedCurve, InconsistentRecordsAreRefused)
{
    CompressedAnimationCurve good;
    CompressRotationCurve(MakeCurve({0.0f, 0.25f, 0.5f}), good);
    struct Case { const char* name; void (*spoil)(CompressedAnimationCurve&); };
    // Each entry breaks one rule of a valid three-key record, which needs 12 rotation bytes and
    // either 12 or 24 slopes. The huge count tests the size arithmetic: 0x40000000 rotations of 4
    // bytes are 2^32 bytes, which wraps to 0 in 32 bits. The last entry also sets 6 slope bits,
    // because with 0 bits empty slope data would be valid.
    const Case cases[] = {
        {"more times than rotations", [](CompressedAnimationCurve& c) { c.m_Times.m_NumItems = 4; }},
        {"huge key count", [](CompressedAnimationCurve& c) { c.m_Times.m_NumItems = c.m_Values.m_NumItems = 0x40000000; }},
        {"rotation bytes missing", [](CompressedAnimationCurve& c) { c.m_Values.m_Data.resize(8); }},
        {"time bits beyond 32", [](CompressedAnimationCurve& c) { c.m_Times.m_BitSize = 40; }},
        {"time bytes missing", [](CompressedAnimationCurve& c) { c.m_Times.m_Data.clear(); }},
        {"slope count", [](CompressedAnimationCurve& c) { c.m_Slopes.m_NumItems = 13; }},
        {"slope bytes missing", [](CompressedAnimationCurve& c) { c.m_Slopes.m_BitSize = 6; c.m_Slopes.m_Data.clear(); }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // Starts from the intact record again, so the damage of one case does not carry over to
        // the next.
        CompressedAnimationCurve bad = good;
        k.spoil(bad);
        // Filled with two keys beforehand, so the empty result below shows that a refused decode
        // clears its output.
        QuaternionCurve out = MakeCurve({0.0f, 1.0f});
        EXPECT_FALSE(DecompressRotationCurve(bad, out));
        EXPECT_TRUE(out.curve.Keys().empty());
    }
}

TEST(CompressedCurve, BitPackingCrossesBytesLowBitsFirst)
{
    // The writes take 3 + 9 + 6 = 18 bits, so three bytes are needed. They start at zero because
    // the comparison of the last byte includes its six unused bits.
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.resize_initialized(3, 0);
    // Both functions advance this position by the width they handle, so calls follow each other
    // without any offset arithmetic.
    uint64_t bit = 0;
    WritePackedBits(bytes.data(), bit, 0x5, 3);
    WritePackedBits(bytes.data(), bit, 0x1FF, 9);
    WritePackedBits(bytes.data(), bit, 0x2A, 6);
    EXPECT_EQ(bytes[0], 0xFDu); // 101 + low five bits of 0x1FF
    EXPECT_EQ(bytes[1], 0xAFu); // four more ones, then the low four bits of 0x2A (1010)
    // The top two bits of 0x2A (binary 10) spill over into the third byte.
    EXPECT_EQ(bytes[2], 0x02u);
    // Widths are not stored in the data; reading must rewind and repeat the widths in the order
    // they were written.
    bit = 0;
    EXPECT_EQ(ReadPackedBits(bytes.data(), bit, 3), 0x5u);
    EXPECT_EQ(ReadPackedBits(bytes.data(), bit, 9), 0x1FFu);
    EXPECT_EQ(ReadPackedBits(bytes.data(), bit, 6), 0x2Au);
}
