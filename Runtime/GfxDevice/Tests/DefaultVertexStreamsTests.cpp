// Default vertex streams on the recording device: the buffers the device keeps, and the order in
// which draws append them and point their declarations at them.
#include "Runtime/GfxDevice/DefaultVertexStreams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

namespace
{
// One bit per shader channel, the form in which the required and the available channels are passed
// to the code under test.
const uint32_t kNormal = 1u << kShaderChannelNormal, kColor = 1u << kShaderChannelColor, kTangent = 1u << kShaderChannelTangent,
               kPos = 1u << kShaderChannelVertex, kUV0 = 1u << kShaderChannelTexCoord0;

// The capabilities are global, so the fixture saves the mask of defaultable channels before
// setting its own and puts it back afterwards. Without that, later tests in the same process would
// run with this mask.
class DefaultVertexStreamsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Saved = GetGraphicsCaps().defaultableVertexChannels;
        GetGraphicsCaps().defaultableVertexChannels = kNormal | kColor | kTangent; // the OpenGL ES device's mask
    }
    void TearDown() override { GetGraphicsCaps().defaultableVertexChannels = m_Saved; }
    // The downcast holds because the buffers passed in come from m_Device, which is a
    // RecordingGfxDevice.
    static const std::vector<uint8_t>& Bytes(GfxBuffer* b) { return static_cast<RecordingGfxDevice::RecordedBuffer*>(b)->data; }
    RecordingGfxDevice m_Device;
    uint32_t m_Saved = 0;
};
} // namespace

TEST_F(DefaultVertexStreamsTest, StreamsGrowByPowersOfTwoWithEachKindsPattern)
{
    // A vertex takes 8 bytes, so 3 vertices need 24 and the size rounds up to 32.
    GfxBuffer* white = m_Device.GetDefaultStream(0, 3);
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->size, 32u);
    EXPECT_EQ(m_Device.GetDefaultStream(0, 3), white);
    EXPECT_EQ(white->size, 32u);
    // 5 vertices need 40 bytes, which rounds up to 64. The same GfxBuffer object grows, so a
    // pointer taken before the growth still names the stream.
    EXPECT_EQ(m_Device.GetDefaultStream(0, 5), white);
    EXPECT_EQ(white->size, 64u);
    // Each kind repeats one 8-byte vertex. Kind 0 has white at offset 0. Kind 1 has a +z normal at
    // offset 0 and a +x tangent at offset 4, which is why those two channels can share a stream.
    const std::vector<uint8_t> kind0 = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    const std::vector<uint8_t> kind1 = {0, 0, 0xFF, 0, 0xFF, 0, 0, 0};
    // 64 / 8 = 8 vertices are checked although 5 were asked for: growing must fill the whole
    // buffer with the pattern, including the part that was there before.
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ(std::vector<uint8_t>(Bytes(white).begin() + v * 8, Bytes(white).begin() + v * 8 + 8), kind0) << v;
    GfxBuffer* normal = m_Device.GetDefaultStream(1, 0);
    ASSERT_NE(normal, nullptr);
    EXPECT_NE(normal, white);
    EXPECT_EQ(normal->size, 8u) << "at least one vertex";
    EXPECT_EQ(Bytes(normal), kind1);
    // Kinds 0 and 1 exist; a number on either side of them gives null.
    EXPECT_EQ(m_Device.GetDefaultStream(2, 1), nullptr);
    EXPECT_EQ(m_Device.GetDefaultStream(-1, 1), nullptr);
}

TEST_F(DefaultVertexStreamsTest, KindsFollowInTheOrderChannelsFirstNeedThem)
{
    struct Case
    {
        const char* name;
        uint32_t required, available;
        int streams;                 // default streams appended
        int kindAt[2];               // the kind of appended stream 0 and 1 (-1: none)
        int normal, color, tangent;  // each channel's stream in the declaration (-1: not defaulted)
    };
    // The channels are looked at in the order normal, colour, tangent, and a kind is appended when
    // the first of them needs it. With normal and colour missing, kind 1 goes to stream 1 and kind
    // 0 to stream 2, because the mesh's own data holds stream 0. A missing tangent reuses the
    // normal's stream if there is one.
    const Case cases[] = {
        {"nothing missing", kPos | kColor, kPos | kColor, 0, {-1, -1}, -1, -1, -1},
        {"colour", kPos | kColor, kPos, 1, {0, -1}, -1, 1, -1},
        {"normal before colour", kPos | kNormal | kColor, kPos, 2, {1, 0}, 1, 2, -1},
        {"colour before tangent", kPos | kColor | kTangent, kPos, 2, {0, 1}, -1, 1, 2},
        {"normal and tangent share", kPos | kNormal | kTangent, kPos, 1, {1, -1}, 1, -1, 1},
        {"coordinates are never defaulted", kPos | kUV0, kPos, 0, {-1, -1}, -1, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VertexStreamSource streams[4] = {{m_Device.CreateVertexBuffer(), 12}};
        DrawBuffersRange range;
        // The draw reaches 2 + 1 + 3 = 6 vertices into the streams, so 6 * 8 = 48 bytes must be
        // there. A default stream sized by vertexCount alone would be too short.
        range.baseVertex = 2;
        range.firstVertex = 1;
        range.vertexCount = 3;
        const int count = AddDefaultStreamsToMeshBuffers(m_Device, streams, 1, 4, range, c.required, c.available);
        ASSERT_EQ(1 + c.streams, count);
        for (int i = 0; i < c.streams; ++i)
        {
            // Asking for 0 vertices serves as a lookup: the stream already exists and is large
            // enough, so it comes back as it is.
            EXPECT_EQ(streams[1 + i].buffer, m_Device.GetDefaultStream(c.kindAt[i], 0));
            EXPECT_EQ(streams[1 + i].stride, 8u);
            EXPECT_GE(streams[1 + i].buffer->size, 6u * 8u) << "base + first + count vertices";
        }
        VertexChannelsLayout layout;
        // The last argument is the index of the first appended stream, here 1, after the mesh's
        // single stream. It must match the count passed to AddDefaultStreamsToMeshBuffers, or the
        // channels would read from the wrong buffers.
        MapDefaultedChannels(layout, GetDefaultedChannels(c.required, c.available), 1);
        const struct { int channel, stream, offset; } expect[] = {
            {kShaderChannelNormal, c.normal, 0}, {kShaderChannelColor, c.color, 0}, {kShaderChannelTangent, c.tangent, 4}};
        for (const auto& e : expect)
        {
            const ChannelInfo& info = layout.channels[e.channel];
            // A dimension of 0 marks a channel that the mapping left alone, so its stream and
            // offset are not compared.
            EXPECT_EQ(e.stream >= 0 ? 4 : 0, info.dimension) << e.channel;
            if (e.stream < 0)
                continue;
            EXPECT_EQ(e.stream, info.stream) << e.channel;
            EXPECT_EQ(e.offset, info.offset) << e.channel;
            EXPECT_EQ(kChannelFormatColor, info.format) << e.channel;
        }
        m_Device.DeleteBuffer(streams[0].buffer);
    }
}

TEST_F(DefaultVertexStreamsTest, StreamsThatDoNotFitAreRefusedAndTheDeclarationStaysTheLayouts)
{
    VertexChannelsLayout layout;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    ChannelAssignment channels;
    // Colour is bound before normal, yet the normal gets stream 1 below: the order of the channels
    // decides, not the order of binding.
    channels.Bind(0, kShaderChannelVertex);
    channels.Bind(1, kShaderChannelColor);
    channels.Bind(2, kShaderChannelNormal);
    GfxBuffer* vb = m_Device.CreateVertexBuffer();

    VertexStreamSource room[4] = {{vb, 12}};
    int count = 1;
    VertexDeclaration* completed = AddDefaultStreamsToDraw(m_Device, layout, channels, room, count, 4, 3);
    ASSERT_EQ(3, count);
    EXPECT_EQ(1, completed->layout.channels[kShaderChannelNormal].stream);
    EXPECT_EQ(2, completed->layout.channels[kShaderChannelColor].stream);
    EXPECT_EQ(0, completed->layout.channels[kShaderChannelVertex].stream);

    LogCapture log;
    // One slot is free but two kinds are needed. Neither is appended: the count stays 1 and the
    // declaration is the one for the unchanged layout, so no channel points at a stream that is
    // not there.
    VertexStreamSource full[2] = {{vb, 12}};
    count = 1;
    VertexDeclaration* plain = AddDefaultStreamsToDraw(m_Device, layout, channels, full, count, 2, 3);
    EXPECT_EQ(1, count);
    // Comparing pointers works because the device hands out the same declaration for an equal
    // layout.
    EXPECT_EQ(plain, m_Device.GetVertexDeclaration(layout));
    EXPECT_TRUE(log.Contains("exceed"));
    m_Device.DeleteBuffer(vb);
}
