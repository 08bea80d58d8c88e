/*
 * Turns a description of vertex channels into a shared layout object and works out, for a draw's
 * channel mask, which stream, offset and format feeds each channel. The cache maps byte-equal
 * descriptions to one VertexLayout and numbers them. GetVertexDeclaration gets its description
 * from GetDrawLayout, which calls CreateDrawLayout on a memo miss, and hands the result to the
 * device. The memo relies on a layout's own channels staying fixed after construction. It has no
 * lock, so calls that may add an entry to the same layout must not overlap.
 */
#include "Runtime/Meshes/VertexLayout.h"

#include <algorithm>
#include <cstring>

#include "Runtime/GfxDevice/DefaultVertexStreams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
// Bits 3 to 6, the four texture coordinate channels.
const uint32_t kTexCoordMask = 0x78;

int FormatSize(uint8_t format)
{
    switch (format)
    {
    case kChannelFormatFloat: case kChannelFormatUInt32: return 4;
    case kChannelFormatFloat16: return 2;
    default: return 1;
    }
}
} // namespace

VertexLayout::VertexLayout(int32_t id, const VertexChannelsLayout& channels, bool useRealDevice)
    : m_ID(id), m_Channels(channels), m_UseRealDevice(useRealDevice)
{
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (channels.channels[c].dimension != 0)
            m_AvailableChannels |= 1u << c;
}

int VertexLayout::NextFreeStream() const
{
    int next = 0;
    for (const ChannelInfo& c : m_Channels.channels)
        if (c.dimension != 0)
            next = std::max(next, int(c.stream) + 1);
    return next;
}

VertexChannelsLayout VertexLayout::CreateDrawLayout(uint32_t effective, const VertexLayout* additional) const
{
    VertexChannelsLayout source = m_Channels;
    int nextStream = NextFreeStream();
    if (additional != nullptr)
    {
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            ChannelInfo extra = additional->m_Channels.channels[c];
            if (extra.dimension == 0)
                continue;
            // The additional layout's streams are bound after this layout's: with streams 0 and 1
            // in use here, its stream 0 becomes 2. A channel present in both layouts is read from
            // the additional one.
            extra.stream = uint8_t(extra.stream + nextStream);
            source.channels[c] = extra;
        }
        nextStream += additional->NextFreeStream();
    }
    const uint32_t defaultable = GetGraphicsCaps().defaultableVertexChannels;
    uint32_t sourceChannels = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (source.channels[c].dimension != 0)
            sourceChannels |= 1u << c;
    VertexChannelsLayout out;
    uint32_t defaulted = 0;
    const ChannelInfo* lastTexCoord = nullptr;
    // Stops after the highest requested bit, since no later channel can be output; a mask of 0
    // skips the loop.
    for (int c = 0; c < kShaderChannelCount && (1u << c) <= effective; ++c)
    {
        const uint32_t bit = 1u << c;
        const ChannelInfo& in = source.channels[c];
        if ((effective & bit) != 0)
        {
            if (in.dimension != 0)
                out.channels[c] = in;
            else if ((bit & kTexCoordMask) != 0 && lastTexCoord != nullptr)
                out.channels[c] = *lastTexCoord;
            else if ((bit & defaultable) != 0)
                defaulted |= bit;
        }
        // Remembered even when the channel was not requested. With only channel 3 present and a
        // mask of 0x10, channel 4 still reads channel 3's data. Updating after the output step
        // means a missing channel copies only from a lower one.
        if ((bit & kTexCoordMask) != 0 && in.dimension != 0)
            lastTexCoord = &source.channels[c];
    }
    // Each kind of default stream follows the real streams in the order AddDefaultVertexStreams
    // appends them: numbered over every channel it defaults, so a defaultable texture coordinate
    // that copies an earlier one still keeps the numbering of both sides equal.
    int order[2];
    GetDefaultStreamOrder(GetDefaultedChannels(effective, sourceChannels), order);
    for (int c = 0; c < kShaderChannelCount; ++c)
        if ((defaulted & (1u << c)) != 0)
        {
            // Two defaults can share one stream of four-byte values: normal and colour sit at byte
            // 0, the other channels at byte 4.
            const uint8_t offset = (c == kShaderChannelNormal || c == kShaderChannelColor) ? 0 : 4;
            out.channels[c] = ChannelInfo{uint8_t(nextStream + order[DefaultStreamKind(c)]), offset, kChannelFormatColor, 4};
        }
    return out;
}

VertexChannelsLayout VertexLayout::GetDrawLayout(uint32_t requested, const VertexLayout* additional)
{
    const uint32_t available = m_AvailableChannels | (additional != nullptr ? additional->m_AvailableChannels : 0);
    // Channels that nothing can supply are dropped, so requests differing only in those share one
    // memo entry. Texture coordinates stay in because an earlier one may stand in for them.
    const uint32_t effective = requested & (available | GetGraphicsCaps().defaultableVertexChannels | kTexCoordMask);
    // Mask in the low half, additional layout's id in the high half: mask 0x9 with id 3 gives
    // 0x300000009. Ids from the cache start at 1, so a high half of 0 is left to mean no
    // additional layout.
    const uint64_t key = uint64_t(effective) | (additional != nullptr ? uint64_t(uint32_t(additional->m_ID)) << 32 : 0);
    Entry* begin = m_Declarations.data();
    Entry* end = begin + m_Declarations.size();
    Entry* at = std::lower_bound(begin, end, key, [](const Entry& e, uint64_t k) { return e.key < k; });
    if (at != end && at->key == key)
        return at->layout;
    // Taken as an index because push_back may move the array and leave the pointers dangling.
    const size_t index = size_t(at - begin);
    Entry fresh{key, CreateDrawLayout(effective, additional)};
    m_Declarations.push_back(fresh);
    // Keep the keys ascending: move the new entry down to its place.
    for (size_t i = m_Declarations.size() - 1; i > index; --i)
        std::swap(m_Declarations[i], m_Declarations[i - 1]);
    return m_Declarations[index].layout;
}

VertexDeclaration* VertexLayout::GetVertexDeclaration(uint32_t requested, const VertexLayout* additional)
{
    const VertexChannelsLayout layout = GetDrawLayout(requested, additional);
    GfxDevice* device = m_UseRealDevice ? &GetRealGfxDevice() : GetUncheckedGfxDevice();
    return device != nullptr ? device->GetVertexDeclaration(layout) : nullptr;
}

bool VertexLayoutCache::KeyLess::operator()(const VertexChannelsLayout& a, const VertexChannelsLayout& b) const
{
    // Compares raw bytes, so a difference in an absent channel's record also makes a separate
    // layout. The order itself means nothing; it only has to be consistent for the map.
    return std::memcmp(&a, &b, sizeof(VertexChannelsLayout)) < 0;
}

VertexLayout* VertexLayoutCache::GetOrCreate(const VertexChannelsLayout& channels)
{
    auto it = m_Layouts.find(channels);
    // The counter advances only on a miss, so ids follow creation order without gaps.
    if (it == m_Layouts.end())
        it = m_Layouts.try_emplace(channels, ++m_Counter, channels, false).first;
    return &it->second;
}

VertexLayout* VertexLayoutCache::GetOrCreateForMask(uint32_t channelMask) { return GetOrCreate(CalculateSingleStreamLayout(channelMask)); }

VertexLayoutCache& GetVertexLayoutCache()
{
    static VertexLayoutCache cache;
    return cache;
}

VertexChannelsLayout CalculateSingleStreamLayout(uint32_t channelMask)
{
    static const ChannelInfo kDefaults[kShaderChannelCount] = {
        {0, 0, kChannelFormatFloat, 3}, {0, 0, kChannelFormatFloat, 3}, {0, 0, kChannelFormatColor, 4}, {0, 0, kChannelFormatFloat, 2},
        {0, 0, kChannelFormatFloat, 2}, {0, 0, kChannelFormatFloat, 2}, {0, 0, kChannelFormatFloat, 2}, {0, 0, kChannelFormatFloat, 4}};
    VertexChannelsLayout out;
    int offset = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if ((channelMask & (1u << c)) == 0)
            continue;
        out.channels[c] = kDefaults[c];
        out.channels[c].offset = uint8_t(offset);
        // Mask 0x0B (position, normal, first texture coordinate) gives offsets 0, 12 and 24. With
        // all eight channels the tangent starts at 60, so every offset fits in uint8_t.
        offset += FormatSize(kDefaults[c].format) * kDefaults[c].dimension;
    }
    return out;
}
