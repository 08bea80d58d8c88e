/*
 * Checks how a Gradient is baked into a GradientFastTable and how it is read and written. Colour
 * and alpha keys share one colour array but have separate times and counts, so baking merges both
 * time lists into one sorted list and evaluates the colour at the merged times. The transfer tests
 * drive Gradient::Transfer with a RecordingTransfer, which logs steps and values or hands out
 * preset ones.
 */
#include <gtest/gtest.h>

#include "Runtime/Math/Gradient.h"
#include "Runtime/Math/Tests/RecordingTransfer.h"

namespace
{
uint32_t Pack(int r, int g, int b, int a)
{
    // Red lands in the lowest byte and alpha in the highest, so Pack(1, 2, 3, 4) is 0x04030201.
    // Arguments must lie in 0 to 255, since a larger one would spill into the next channel.
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

Gradient TwoKeyGradient(Color32 from, Color32 to)
{
    Gradient g;
    g.m_Keys[0] = from;
    g.m_Keys[1] = to;
    return g;
}
} // namespace

TEST(Gradient, DefaultIsOpaqueWhiteWithOneSegment)
{
    Gradient g;
    GradientFastTable t;
    g.BuildFastTable(t);
    ASSERT_EQ(t.count, 2u);
    EXPECT_EQ(t.colors[0], 0xFFFFFFFFu);
    EXPECT_EQ(t.colors[1], 0xFFFFFFFFu);
    EXPECT_EQ(t.times[0], 0u);
    EXPECT_EQ(t.times[1], 65535u);
    // 16777216 / 65535 truncates to 256, and the stored factor is one more.
    EXPECT_EQ(t.factors[1], 257u);
}

TEST(Gradient, AlphaKeysAddTableEntriesAndInterpolateColour)
{
    Gradient g = TwoKeyGradient(Color32(255, 0, 0, 255), Color32(0, 0, 255, 0));
    // The colour keys stay at 0 and 65535, so this alpha time is what adds the third entry.
    g.m_AlphaTimes[1] = 32768;
    GradientFastTable t;
    g.BuildFastTable(t);
    ASSERT_EQ(t.count, 3u);
    EXPECT_EQ(t.times[0], 0u);
    EXPECT_EQ(t.times[1], 32768u);
    EXPECT_EQ(t.times[2], 65535u);
    // Weight at 32768 is ((32768 << 16) / 65535) >> 8 = 128: halfway, red 255 - 128 = 127, blue 127.
    EXPECT_EQ(t.colors[1], Pack(127, 0, 127, 0));
    EXPECT_EQ(t.colors[0], Pack(255, 0, 0, 255));
    // Past the last alpha key the alpha holds.
    EXPECT_EQ(t.colors[2], Pack(0, 0, 255, 0));
    EXPECT_EQ(t.factors[1], 16777216u / 32768 + 1);
    // This segment is 65535 - 32768 = 32767 long, one less than the first, yet both factors come
    // to 513.
    EXPECT_EQ(t.factors[2], 16777216u / 32767 + 1);
}

TEST(Gradient, SharedTimesAppearOnceSorted)
{
    Gradient g = TwoKeyGradient(Color32(0, 0, 0, 255), Color32(255, 255, 255, 255));
    g.m_NumColorKeys = 3;
    g.m_ColorTimes[1] = 16384;
    g.m_ColorTimes[2] = 65535;
    g.m_Keys[2] = Color32(255, 255, 255, 0);
    g.m_NumAlphaKeys = 3;
    g.m_AlphaTimes[0] = 0;
    g.m_AlphaTimes[1] = 16384;
    g.m_AlphaTimes[2] = 65535;
    // The alpha of a key belongs to the alpha time of the same index, so alpha now runs 255, 0,
    // 255 over the shared times.
    g.m_Keys[0].a = 255;
    g.m_Keys[1].a = 0;
    g.m_Keys[2].a = 255;
    GradientFastTable t;
    g.BuildFastTable(t);
    ASSERT_EQ(t.count, 3u);
    EXPECT_EQ(t.times[1], 16384u);
    EXPECT_EQ(t.colors[1], Pack(255, 255, 255, 0));

    // Unsorted inputs: the merged list is still sorted and free of duplicates.
    g.m_ColorTimes[0] = 50000;
    g.m_ColorTimes[1] = 100;
    g.m_ColorTimes[2] = 50000;
    g.BuildFastTable(t);
    for (uint32_t i = 1; i < t.count; ++i)
        EXPECT_LT(t.times[i - 1], t.times[i]);
}

TEST(Gradient, TransferVisitsFieldsInStoredOrder)
{
    Gradient g;
    RecordingTransfer w;
    g.Transfer(w);
    std::vector<std::string> expected;
    // All eight slots are transferred, although a default gradient uses two of each kind.
    for (int i = 0; i < 8; ++i)
    {
        expected.push_back("key" + std::to_string(i) + " flags 1");
        expected.push_back("SetVersion 2");
        expected.push_back("key" + std::to_string(i) + ".rgba");
    }
    for (int i = 0; i < 8; ++i)
        expected.push_back("ctime" + std::to_string(i) + " flags 1");
    for (int i = 0; i < 8; ++i)
        expected.push_back("atime" + std::to_string(i) + " flags 1");
    expected.push_back("m_NumColorKeys flags 1");
    expected.push_back("m_NumAlphaKeys flags 1");
    expected.push_back("Align");
    EXPECT_EQ(w.steps, expected);
    EXPECT_EQ(w.values["key0.rgba"], 0xFFFFFFFFu);
    EXPECT_EQ(w.values["ctime1"], 65535u);
}

TEST(Gradient, ReadingRepairsKeyCounts)
{
    struct Case { uint64_t numColor, numAlpha; int expectColor, expectAlpha; };
    const Case cases[] = {{1, 1, 2, 2}, {0, 0, 2, 2}, {3, 5, 3, 5}, {200, 9, 8, 8}};
    for (const Case& c : cases)
    {
        RecordingTransfer r;
        r.reading = true;
        r.values["key0.rgba"] = Pack(10, 20, 30, 40);
        r.values["key1.rgba"] = Pack(1, 2, 3, 4);
        r.values["ctime0"] = 500;
        r.values["ctime1"] = 600;
        r.values["atime0"] = 700;
        r.values["atime1"] = 800;
        r.values["m_NumColorKeys"] = c.numColor;
        r.values["m_NumAlphaKeys"] = c.numAlpha;
        Gradient g;
        g.Transfer(r);
        EXPECT_EQ(g.m_NumColorKeys, c.expectColor) << c.numColor;
        EXPECT_EQ(g.m_NumAlphaKeys, c.expectAlpha) << c.numAlpha;
        // With fewer than two keys, key 0 is copied over key 1 and the times are stretched to the
        // full range, so the stored 1, 3, 500 and 600 must not survive.
        if (c.numColor < 2)
        {
            EXPECT_EQ(g.m_Keys[1].r, 10);
            EXPECT_EQ(g.m_Keys[1].b, 30);
            EXPECT_EQ(g.m_ColorTimes[0], 0);
            EXPECT_EQ(g.m_ColorTimes[1], 65535);
        }
        if (c.numAlpha < 2)
        {
            EXPECT_EQ(g.m_Keys[1].a, 40);
            EXPECT_EQ(g.m_AlphaTimes[1], 65535);
        }
        GradientFastTable t;
        g.BuildFastTable(t);
        // Eight colour times plus eight alpha times, with none shared, give at most 16 entries.
        EXPECT_LE(t.count, 16u);
    }
}

TEST(Gradient, ColourBytesKeepTheirOrderInASwappedRead)
{
    RecordingTransfer r;
    r.reading = true;
    r.swapBytes = true;
    // A byte-swapping reader hands the word over swapped.
    r.values["key3.rgba"] = __builtin_bswap32(Pack(1, 2, 3, 4));
    // The swapped word is 0x01020304; Transfer has to undo the swap, or red would come out as 4
    // and alpha as 1.
    Gradient g;
    g.Transfer(r);
    EXPECT_EQ(g.m_Keys[3], Color32(1, 2, 3, 4));
}
