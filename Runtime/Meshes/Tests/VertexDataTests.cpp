/*
 * Pins down how VertexData places channels in memory and how it moves and converts them. Resize
 * fixes the layout from a channel mask, a stream layout and a format table; stride iterators then
 * read and write single channels. Iterators have to be made after the Resize they serve, because a
 * new layout changes offsets and strides. The later tests build a source this way and then copy,
 * convert or byte-swap it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Runtime/Images/HalfFloat.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Meshes/VertexData.h"

using Images::FloatToHalf;
using Images::HalfToFloat;

namespace
{
// One bit per channel, at the position of its enum value; masks are combined with | to describe a
// vertex.
const uint32_t kPos = 1u << kShaderChannelVertex;
const uint32_t kNormal = 1u << kShaderChannelNormal;
const uint32_t kColor = 1u << kShaderChannelColor;
const uint32_t kUV0 = 1u << kShaderChannelTexCoord0;
const uint32_t kUV1 = 1u << kShaderChannelTexCoord1;
const uint32_t kTangent = 1u << kShaderChannelTangent;
} // namespace

TEST(VertexData, LayoutRulePlacesChannelsAndStreams)
{
    struct Case
    {
        const char* what;
        uint32_t channels;
        StreamLayout layout;
        uint32_t count;
        int probeChannel;
        uint32_t offset, stride;
        uint32_t dataSize;
    };
    // For the skinned layout, position, normal and tangent share stream 0: 12 + 12 + 16 = 40
    // bytes, times 3 vertices is 120, rounded up to 128 where stream 1 begins. Colour and two
    // coordinate sets make 4 + 8 + 8 = 20 bytes, so the total is 128 + 60 = 188; the end is not
    // rounded. Offsets count from the start of the whole buffer.
    const Case cases[] = {
        {"normal after position", kPos | kNormal, kStreamLayoutSingle, 10, kShaderChannelNormal, 12, 24, 240},
        {"skinned: colour starts stream 1 on 16 bytes", kPos | kNormal | kTangent | kColor | kUV0 | kUV1, kStreamLayoutSkinned, 3,
         kShaderChannelColor, 128, 20, 128 + 60},
        {"skinned: tangent after normal", kPos | kNormal | kTangent | kColor | kUV0 | kUV1, kStreamLayoutSkinned, 3,
         kShaderChannelTangent, 24, 40, 188},
        {"second coordinate set after colour and first set", kColor | kUV0 | kUV1, kStreamLayoutSingle, 2, kShaderChannelTexCoord1, 12, 20, 40},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VertexData vd;
        vd.Resize(c.count, c.channels, 0, c.layout, kDefaultChannelFormats);
        EXPECT_EQ(c.channels, vd.GetChannelMask());
        EXPECT_EQ(c.offset, vd.GetChannelOffset(c.probeChannel));
        EXPECT_EQ(c.stride, vd.GetChannelStride(c.probeChannel));
        EXPECT_EQ(c.dataSize, vd.GetDataSize());
        ASSERT_NE(nullptr, vd.GetDataPtr());
        // The buffer begins on a 32-byte boundary.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(vd.GetDataPtr()) % 32);
    }
}

// One interleaved stream in channel order, with the formats each mask's table gives: a merged
// layout takes the first table's format for the first mask's channels.
TEST(VertexData, SingleStreamLayoutsRunInChannelOrder)
{
    ChannelFormat halves[kShaderChannelCount];
    for (ChannelFormat& f : halves)
        f = ChannelFormat{kChannelFormatFloat16, 4};
    struct Case
    {
        const char* what;
        uint32_t maskA;
        const ChannelFormat* formatsA;
        uint32_t maskB;
        int probe;
        uint32_t offset, dimension, stride;
    };
    // In the merged case position is in both masks and the first table wins: four halves take 8
    // bytes, not 12. The normal comes only from the second mask, so it follows at 8 with 12 bytes,
    // giving stride 20.
    const Case cases[] = {
        {"colour after position", kPos | kColor | kUV0, kDefaultChannelFormats, 0, kShaderChannelColor, 12, 4, 24},
        {"coordinates after colour", kPos | kColor | kUV0, kDefaultChannelFormats, 0, kShaderChannelTexCoord0, 16, 2, 24},
        {"half position, default normal", kPos, halves, kPos | kNormal, kShaderChannelNormal, 8, 3, 20},
        {"nothing", 0, kDefaultChannelFormats, 0, kShaderChannelVertex, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Left uninitialised, so the layout function itself must write the entries of absent
        // channels too; the loop below relies on their dimension being 0.
        ChannelInfo channels[kShaderChannelCount];
        const uint32_t stride = VertexData::CalculateSingleStreamLayoutMerged(c.maskA, c.formatsA, c.maskB, kDefaultChannelFormats, channels);
        EXPECT_EQ(c.stride, stride);
        EXPECT_EQ(c.offset, channels[c.probe].offset);
        EXPECT_EQ(c.dimension, channels[c.probe].dimension);
        for (int ch = 0; ch < kShaderChannelCount; ++ch)
            if (((c.maskA | c.maskB) & (1u << ch)) == 0)
            {
                EXPECT_EQ(0, channels[ch].dimension) << ch;
            }
    }
    ChannelInfo single[kShaderChannelCount];
    // 12 + 12 + 4 + 16 = 44. With a single stream the tangent comes after the colour, at 28,
    // whereas the skinned layout puts it ahead of the colour in stream 0.
    EXPECT_EQ(44u, VertexData::CalculateSingleStreamLayout(kPos | kNormal | kColor | kTangent, kDefaultChannelFormats, single));
    EXPECT_EQ(28, single[kShaderChannelTangent].offset);
}

TEST(VertexData, ResizeKeepsValuesZeroesNewAndInitFillsColourWhite)
{
    VertexData vd;
    vd.Resize(10, kPos | kColor, 0, kStreamLayoutSingle, kDefaultChannelFormats);
    StrideIterator<float> p = vd.MakeStrideIterator<float>(kShaderChannelVertex);
    for (int i = 0; i < 10; ++i)
        p[size_t(i)] = float(i + 1);
    // The mask adds to the channels already there: position and colour stay, and the stride grows
    // from 16 to 28. That is why the position iterator is fetched again.
    vd.Resize(20, kNormal, 0, kStreamLayoutSingle, kDefaultChannelFormats);
    p = vd.MakeStrideIterator<float>(kShaderChannelVertex);
    EXPECT_FLOAT_EQ(10.0f, p[9]);
    EXPECT_FLOAT_EQ(0.0f, p[10]);
    StrideIterator<Vector3f> n = vd.MakeStrideIterator<Vector3f>(kShaderChannelNormal);
    EXPECT_EQ(0.0f, n[3].x);
    // Covers vertices 10 to 19 only. Colour there becomes white, while vertex 5 keeps the zero it
    // got from the first Resize.
    vd.InitNewVertices(10, 10, kColor | kNormal);
    StrideIterator<uint32_t> c = vd.MakeStrideIterator<uint32_t>(kShaderChannelColor);
    EXPECT_EQ(0xFFFFFFFFu, c[15]);
    EXPECT_EQ(0u, c[5]);
    // Zero vertices release the data but not the channel set, so the mask is still the union of
    // both earlier calls.
    vd.Resize(0, 0, 0, kStreamLayoutSingle, kDefaultChannelFormats);
    EXPECT_EQ(nullptr, vd.GetDataPtr());
    EXPECT_EQ(kPos | kColor | kNormal, vd.GetChannelMask());
}

// A copy of some channels keeps the source's streams and formats for them; the rest are gone.
TEST(VertexData, CopyFromTakesTheMaskedChannelsInTheSourceLayout)
{
    VertexData source;
    source.Resize(3, kPos | kColor | kUV0, 0, kStreamLayoutSkinned, kDefaultChannelFormats);
    StrideIterator<Vector3f> p = source.MakeStrideIterator<Vector3f>(kShaderChannelVertex);
    StrideIterator<uint32_t> c = source.MakeStrideIterator<uint32_t>(kShaderChannelColor);
    StrideIterator<float> uv = source.MakeStrideIterator<float>(kShaderChannelTexCoord0);
    for (size_t i = 0; i < 3; ++i)
    {
        p[i] = Vector3f(float(i), 1, 2);
        c[i] = 0x11223344u + uint32_t(i);
        uv[i] = 0.5f * float(i); // u of vertex i
    }

    VertexData part;
    part.Resize(7, kNormal, 0, kStreamLayoutSingle, kDefaultChannelFormats); // replaced whole
    // The tangent is requested although the source has none. Dropping the colour shrinks stream 1
    // from 12 to 8 bytes per vertex, but the coordinates do not move up into stream 0.
    part.CopyFrom(source, kPos | kUV0 | kTangent);
    EXPECT_EQ(kPos | kUV0, part.GetChannelMask()) << "a channel the source lacks is not made";
    EXPECT_EQ(3u, part.GetVertexCount());
    EXPECT_EQ(12u, part.GetStride(0));
    EXPECT_EQ(8u, part.GetStride(1)) << "the uv keeps its stream";
    EXPECT_EQ(0u, part.GetChannel(kShaderChannelColor).dimension);
    EXPECT_EQ(Vector3f(2, 1, 2), part.MakeStrideIterator<Vector3f>(kShaderChannelVertex)[2]);
    EXPECT_EQ(1.0f, part.MakeStrideIterator<float>(kShaderChannelTexCoord0)[2]);

    VertexData whole;
    whole.CopyFrom(source, kVertexChannelMaskAll);
    ASSERT_EQ(source.GetDataSize(), whole.GetDataSize());
    // The comparison includes the gap between the streams: 3 positions fill 36 bytes and stream 1
    // starts at 48, so those 12 bytes have to match as well.
    EXPECT_EQ(0, std::memcmp(source.GetDataPtr(), whole.GetDataPtr(), source.GetDataSize()));
    // The comparison behaves as a less-than: equal layouts give false, and for different ones
    // exactly one order of the arguments gives true.
    EXPECT_FALSE(CompareChannelLayouts(source.GetChannels(), whole.GetChannels()));
    EXPECT_NE(CompareChannelLayouts(source.GetChannels(), part.GetChannels()),
              CompareChannelLayouts(part.GetChannels(), source.GetChannels()));
}

TEST(VertexData, CopyChannelsConvertsFormats)
{
    struct Case
    {
        const char* what;
        int channel;
        ChannelFormat from, to;
        uint8_t source[16];
        float expected[4];
    };
    const uint16_t h1 = FloatToHalf(1.0f), h2 = FloatToHalf(-2.0f);
    // Components missing from the source are 0, except that a position's w becomes 1. Bytes are
    // scaled to the unit range: 51 / 255 = 0.2 for colours, and for signed bytes 127 / 127 = 1 and
    // 0x81, which is -127, gives -1. The halves are written low byte first.
    const Case cases[] = {
        {"half position to 4 floats sets w to 1", kShaderChannelVertex, {kChannelFormatFloat16, 3}, {kChannelFormatFloat, 4},
         {uint8_t(h1), uint8_t(h1 >> 8), uint8_t(h2), uint8_t(h2 >> 8), 0, 0}, {1, -2, 0, 1}},
        {"half normal to 4 floats leaves w at 0", kShaderChannelNormal, {kChannelFormatFloat16, 3}, {kChannelFormatFloat, 4},
         {uint8_t(h1), uint8_t(h1 >> 8)}, {1, 0, 0, 0}},
        {"colour bytes to floats", kShaderChannelColor, {kChannelFormatColor, 4}, {kChannelFormatFloat, 4}, {255, 0, 51, 255},
         {1, 0, 0.2f, 1}},
        {"signed bytes to floats", kShaderChannelNormal, {kChannelFormatByte, 3}, {kChannelFormatFloat, 3}, {127, 0x81, 0},
         {1, -1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ChannelFormat src[kShaderChannelCount] = {}, dst[kShaderChannelCount] = {};
        src[c.channel] = c.from;
        dst[c.channel] = c.to;
        VertexData a, b;
        a.Resize(1, 1u << c.channel, 0, kStreamLayoutSingle, src);
        b.Resize(1, 1u << c.channel, 0, kStreamLayoutSingle, dst);
        // Copies only as many bytes as the channel holds for one vertex, as the 16-byte array is
        // larger than the formats used.
        std::memcpy(a.MakeStrideIterator<uint8_t>(c.channel).pointer, c.source, ChannelByteSize(a.GetChannel(c.channel)));
        ASSERT_TRUE(CopyChannels(1, 1u << c.channel, a, b));
        const float* out = reinterpret_cast<const float*>(b.MakeStrideIterator<uint8_t>(c.channel).pointer);
        for (int k = 0; k < c.to.dimension; ++k)
            EXPECT_NEAR(c.expected[k], out[k], 1e-6f) << k;
    }
}

TEST(VertexData, FloatsNarrowToBytesClampedAndUnsupportedPairsCopyNothing)
{
    ChannelFormat floats[kShaderChannelCount] = {}, bytes[kShaderChannelCount] = {}, halves[kShaderChannelCount] = {};
    floats[kShaderChannelColor] = {kChannelFormatFloat, 4};
    bytes[kShaderChannelColor] = {kChannelFormatColor, 4};
    halves[kShaderChannelColor] = {kChannelFormatFloat16, 4};
    VertexData a, b, h;
    a.Resize(1, kColor, 0, kStreamLayoutSingle, floats);
    b.Resize(1, kColor, 0, kStreamLayoutSingle, bytes);
    h.Resize(1, kColor, 0, kStreamLayoutSingle, halves);
    float* in = reinterpret_cast<float*>(a.MakeStrideIterator<uint8_t>(kShaderChannelColor).pointer);
    // Values are clamped to 0..1 before scaling, so 2 gives 255 and -1 gives 0. 0.5 * 255 = 127.5
    // rounds up to 128, and NaN ends as 0.
    in[0] = 2.0f;
    in[1] = -1.0f;
    in[2] = 0.5f;
    in[3] = NAN;
    ASSERT_TRUE(CopyChannels(1, kColor, a, b));
    const uint8_t* out = b.MakeStrideIterator<uint8_t>(kShaderChannelColor).pointer;
    EXPECT_EQ(255, out[0]);
    EXPECT_EQ(0, out[1]);
    EXPECT_EQ(128, out[2]);
    EXPECT_EQ(0, out[3]);
    EXPECT_FALSE(CopyChannels(1, kColor, b, h)); // colour bytes to halves
    const uint8_t* untouched = h.MakeStrideIterator<uint8_t>(kShaderChannelColor).pointer;
    // Resize zeroed the target, so zeros in the first and last byte of the four halves show that
    // the refused copy wrote neither.
    EXPECT_EQ(0, untouched[0] | untouched[7]);
}

TEST(VertexData, SwapEndiannessSwapsFloatAndHalfComponentsOnly)
{
    ChannelFormat formats[kShaderChannelCount] = {};
    formats[kShaderChannelVertex] = {kChannelFormatFloat, 3};
    formats[kShaderChannelColor] = {kChannelFormatColor, 4};
    formats[kShaderChannelTexCoord0] = {kChannelFormatFloat16, 2};
    VertexData vd;
    vd.Resize(1, kPos | kColor | kUV0, 0, kStreamLayoutSingle, formats);
    uint8_t* v = vd.GetDataPtr();
    const uint8_t before[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    std::memcpy(v, before, 20);
    vd.SwapEndianness();
    // Position bytes are reversed in fours and the two halves in pairs; colour, bytes 13 to 16,
    // stays as it is because its components are single bytes.
    const uint8_t after[20] = {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 13, 14, 15, 16, 18, 17, 20, 19};
    EXPECT_EQ(0, std::memcmp(after, v, 20));
}
