/*
 * Works out which channels a draw must read from default streams, appends those streams and builds
 * a declaration that points at them. A channel bit mask drives it all: GetDefaultedChannels makes
 * the mask, and GetDefaultStreamOrder turns it into stream places for both the appending and the
 * mapping step. The two steps agree only when given the same mask and the same first stream
 * number.
 */
#include "Runtime/GfxDevice/DefaultVertexStreams.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

uint32_t GetDefaultedChannels(uint32_t required, uint32_t available)
{
    // The last mask drops bits beyond the known channels. With required 1011, available 0001 and a
    // device mask of 0010, the result is 0010.
    return required & ~available & GetGraphicsCaps().defaultableVertexChannels & ((1u << kShaderChannelCount) - 1);
}

int GetDefaultStreamOrder(uint32_t defaulted, int order[2])
{
    order[0] = order[1] = -1;
    int count = 0;
    // The loop ends after the highest set bit, so an empty mask returns 0 with both places at -1.
    for (int c = 0; c < kShaderChannelCount && (1u << c) <= defaulted; ++c)
    {
        const int kind = DefaultStreamKind(c);
        if ((defaulted & (1u << c)) != 0 && order[kind] < 0)
            order[kind] = count++;
    }
    return count;
}

void MapDefaultedChannels(VertexChannelsLayout& layout, uint32_t defaulted, int firstStream)
{
    int order[2];
    GetDefaultStreamOrder(defaulted, order);
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if ((defaulted & (1u << c)) == 0)
            continue;
        // A default stream's vertex is two four-byte values, hence offsets 0 and 4 and the stride
        // of 8 in AddDefaultStreams.
        const uint8_t offset = c == kShaderChannelNormal || c == kShaderChannelColor ? 0 : 4;
        layout.channels[c] = ChannelInfo{uint8_t(firstStream + order[DefaultStreamKind(c)]), offset, kChannelFormatColor, 4};
    }
}

int AddDefaultStreams(GfxDevice& device, VertexStreamSource* streams, int streamCount, int capacity, uint32_t defaulted,
                      uint32_t vertexCount)
{
    int order[2];
    const int count = GetDefaultStreamOrder(defaulted, order);
    if (count == 0)
        return streamCount;
    // All or nothing: 3 streams plus 2 defaults in a capacity of 4 appends neither.
    if (streamCount + count > capacity)
    {
        ErrorStringMsg("Default vertex streams: %d streams and %d defaults exceed %d", streamCount, count, capacity);
        return streamCount;
    }
    const int vertices = vertexCount > (uint32_t)INT32_MAX ? INT32_MAX : (int)vertexCount;
    for (int kind = 0; kind < 2; ++kind)
        if (order[kind] >= 0)
            streams[streamCount + order[kind]] = VertexStreamSource{device.GetDefaultStream(kind, vertices), 8};
    return streamCount + count;
}

int AddDefaultStreamsToMeshBuffers(GfxDevice& device, VertexStreamSource* streams, int streamCount, int capacity,
                                   const DrawBuffersRange& range, uint32_t shaderChannels, uint32_t providedChannels)
{
    // Added in 64 bits, since a 32-bit sum could wrap to a small count and make the streams too
    // short.
    const uint64_t vertices = (uint64_t)range.baseVertex + range.firstVertex + range.vertexCount;
    return AddDefaultStreams(device, streams, streamCount, capacity, GetDefaultedChannels(shaderChannels, providedChannels),
                             vertices > UINT32_MAX ? UINT32_MAX : (uint32_t)vertices);
}

uint32_t GetLayoutChannels(const VertexChannelsLayout& layout)
{
    uint32_t mask = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (layout.channels[c].IsValid())
            mask |= 1u << c;
    return mask;
}

VertexDeclaration* AddDefaultStreamsToDraw(GfxDevice& device, const VertexChannelsLayout& layout, const ChannelAssignment& channels,
                                           VertexStreamSource* streams, int& streamCount, int capacity, uint32_t vertexCount)
{
    const uint32_t defaulted = GetDefaultedChannels(channels.sourceMask, GetLayoutChannels(layout));
    const int count = AddDefaultStreams(device, streams, streamCount, capacity, defaulted, vertexCount);
    // An unchanged count also covers the case where the defaults did not fit, so the declaration
    // never names a stream that was not appended.
    if (count == streamCount)
        return device.GetVertexDeclaration(layout);
    VertexChannelsLayout completed = layout;
    // Must run before streamCount is updated, because the old count is the number of the first
    // default stream.
    MapDefaultedChannels(completed, defaulted, streamCount);
    streamCount = count;
    return device.GetVertexDeclaration(completed);
}
