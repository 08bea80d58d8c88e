// Default vertex streams: a program may read channels the drawn data lacks (a colour, a normal,
// a tangent). The device's must-feed mask (defaultableVertexChannels) names the channels that
// then read a default stream instead of whatever an unfed attribute holds: kind 1 (a normal
// (0, 0, 1, 0) then a tangent (1, 0, 0, 0)) for normals and tangents, kind 0 (white then zero)
// for the rest. The draw appends at most one stream per kind after its own, in the order the
// kinds are first needed walking the channels up, and its declaration maps each such channel
// to its kind's stream; both sides use the numbering below so they always agree.
#pragma once

#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDevice;

inline int DefaultStreamKind(int channel) { return channel == kShaderChannelNormal || channel == kShaderChannelTangent ? 1 : 0; }

// The channels that read a default stream: required, not available, and in the device's
// must-feed mask.
uint32_t GetDefaultedChannels(uint32_t required, uint32_t available);

// The place of each kind's stream after the draw's own (0 or 1), -1 for a kind no defaulted
// channel needs. Returns the number of default streams (0 to 2).
int GetDefaultStreamOrder(uint32_t defaulted, int order[2]);

// Points each defaulted channel at its kind's stream (firstStream + its place) as four
// normalised bytes: offset 0 for a normal or a colour, 4 for the others.
void MapDefaultedChannels(VertexChannelsLayout& layout, uint32_t defaulted, int firstStream);

// Appends the device's default streams for the defaulted channels, each holding at least
// vertexCount vertices, after streams[0, streamCount). Returns the new stream count; appends
// nothing (with an error) when they would not fit in capacity.
int AddDefaultStreams(GfxDevice& device, VertexStreamSource* streams, int streamCount, int capacity, uint32_t defaulted,
                      uint32_t vertexCount);

// The draw-range form: the streams are sized for the range's vertices (base vertex + first
// vertex + vertex count) and the defaulted channels are those shaderChannels names,
// providedChannels lacks and the device must feed.
int AddDefaultStreamsToMeshBuffers(GfxDevice& device, VertexStreamSource* streams, int streamCount, int capacity,
                                   const DrawBuffersRange& range, uint32_t shaderChannels, uint32_t providedChannels);

// For draws whose declaration comes straight from a channel layout (batches, dynamic geometry):
// maps the channels the program reads (channels.sourceMask) that the layout lacks and the device
// must feed to default streams after streams[0, streamCount), appends those streams sized for
// vertexCount, and returns the declaration of the completed layout. streamCount grows by the
// streams appended; with no such channel it is the layout's own declaration.
VertexDeclaration* AddDefaultStreamsToDraw(GfxDevice& device, const VertexChannelsLayout& layout, const ChannelAssignment& channels,
                                           VertexStreamSource* streams, int& streamCount, int capacity, uint32_t vertexCount);

// The channels a layout holds.
uint32_t GetLayoutChannels(const VertexChannelsLayout& layout);
