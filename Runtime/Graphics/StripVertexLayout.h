#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// Position, packed colour and one UV in one stream: the vertex of halos and trails, which the
// device's dynamic buffer draws with one declaration.
inline const VertexChannelsLayout& StripVertexLayout()
{
    static const VertexChannelsLayout layout = [] {
        VertexChannelsLayout l;
        l.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
        l.channels[kShaderChannelColor] = ChannelInfo{0, 12, kChannelFormatColor, 4};
        l.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 16, kChannelFormatFloat, 2};
        return l;
    }();
    return layout;
}
