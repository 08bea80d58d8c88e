// Interned vertex layouts: one VertexLayout per distinct channel description (eight channel
// records, 32 bytes), owned by the process-wide cache, so mesh rendering data and every other
// vertex producer refer to a layout by pointer and compare layouts by identity. Each layout
// memoises, per requested channel mask and additional layout, the channel description a draw
// feeds to the device: missing texture coordinates read the last present one, channels the
// device can default read its default stream.
//
// The memo keeps descriptions, not device declarations: devices are replaced while the process
// runs (tests, device re-creation), and the device's own declaration cache answers for the one
// current at the draw. Main thread; render jobs only read layouts.
#pragma once

#include <cstdint>
#include <map>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct VertexDeclaration;

class VertexLayout
{
public:
    VertexLayout(int32_t id, const VertexChannelsLayout& channels, bool useRealDevice);

    int32_t GetID() const { return m_ID; }
    uint32_t GetAvailableChannels() const { return m_AvailableChannels; }
    const VertexChannelsLayout& GetChannels() const { return m_Channels; }
    // One past the highest stream a present channel names (0 without channels).
    int NextFreeStream() const;

    // The device's declaration for the requested channels, with `additional` (null: none)
    // supplying the channels it has from the streams after this layout's.
    VertexDeclaration* GetVertexDeclaration(uint32_t requestedChannels, const VertexLayout* additional);
    // The description behind it (memoised per effective mask and additional layout).
    VertexChannelsLayout GetDrawLayout(uint32_t requestedChannels, const VertexLayout* additional);
    size_t GetDrawLayoutCount() const { return m_Declarations.size(); }

private:
    VertexChannelsLayout CreateDrawLayout(uint32_t effectiveChannels, const VertexLayout* additional) const;

    struct Entry
    {
        uint64_t key;
        VertexChannelsLayout layout;
    };
    int32_t m_ID;
    uint32_t m_AvailableChannels = 0;
    VertexChannelsLayout m_Channels;
    dynamic_array<Entry> m_Declarations{kMemGeometry}; // ascending keys
    bool m_UseRealDevice;
};

class VertexLayoutCache
{
public:
    // The layout of the description, made on first request with the next id (first: 1).
    VertexLayout* GetOrCreate(const VertexChannelsLayout& channels);
    // The single-stream description of the mask (default formats, offsets in channel order).
    VertexLayout* GetOrCreateForMask(uint32_t channelMask);
    size_t GetCount() const { return m_Layouts.size(); }

private:
    struct KeyLess
    {
        bool operator()(const VertexChannelsLayout& a, const VertexChannelsLayout& b) const;
    };
    // Map nodes never move: a layout's address lasts as long as the cache.
    std::map<VertexChannelsLayout, VertexLayout, KeyLess> m_Layouts;
    int32_t m_Counter = 0;
};

// The process-wide cache ("MeshVertexFormatManager"), made on first use; layouts are never
// removed, so no test resets it.
VertexLayoutCache& GetVertexLayoutCache();

// The single-stream description of a channel mask: stream 0, offsets running in channel order,
// the default format and dimension of each channel (position, normal 3 floats; colour 4 bytes;
// texture coordinates 2 floats; tangent 4 floats).
VertexChannelsLayout CalculateSingleStreamLayout(uint32_t channelMask);
