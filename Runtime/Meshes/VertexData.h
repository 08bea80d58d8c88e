// Per-vertex attributes of a mesh: up to eight channels packed into up to four interleaved
// streams in one block. Every reader relies on the layout rule of ComputeLayout: channels of a
// stream in ascending channel order, each stream starting on a 16-byte boundary, 16 spare bytes
// after the data for vector reads past the last element.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

enum
{
    kMeshChannelFormatCount = 4, // float, half, colour bytes, signed bytes
    kMaxMeshStreams = 4,
    kVertexChannelMaskAll = 0xFF,
    kTexCoordChannelsMask = 0x78,
    // Spare bytes after the data so vector code may read a little past the last element.
    kVertexDataPadding = 16,
    kVertexStreamAlign = 16,
};

extern const uint8_t kVertexFormatSize[kMeshChannelFormatCount];

inline uint32_t ChannelByteSize(const ChannelInfo& c)
{
    return uint32_t(c.dimension) * (c.format < kMeshChannelFormatCount ? kVertexFormatSize[c.format] : 0);
}
inline bool SameChannel(const ChannelInfo& a, const ChannelInfo& b)
{
    return a.stream == b.stream && a.offset == b.offset && a.format == b.format && a.dimension == b.dimension;
}

// A channel entry as stored (the device's record has no transfer body).
struct StoredChannelInfo
{
    ChannelInfo info;
    static const char* GetTypeString() { return "ChannelInfo"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(info.stream, "stream");
        transfer.Transfer(info.offset, "offset");
        transfer.Transfer(info.format, "format");
        transfer.Transfer(info.dimension, "dimension");
    }
};

struct StreamInfo
{
    uint32_t channelMask = 0;
    uint32_t offset = 0;
    uint16_t reserved = 0;
    uint8_t stride = 0;
    uint8_t reserved2 = 0;

    bool operator==(const StreamInfo& o) const
    {
        return channelMask == o.channelMask && offset == o.offset && stride == o.stride;
    }
};
static_assert(sizeof(StreamInfo) == 12, "StreamInfo is 12 bytes");

// Which channels each stream holds; the masks never overlap.
struct StreamLayout
{
    uint32_t masks[kMaxMeshStreams] = {0, 0, 0, 0};
};

struct ChannelFormat
{
    uint8_t format = 0;
    uint8_t dimension = 0;
};

extern const ChannelFormat kDefaultChannelFormats[kShaderChannelCount];
extern const StreamLayout kStreamLayoutSingle;
extern const StreamLayout kStreamLayoutSkinned;

// (pointer, stride): the i-th vertex's element is at pointer + i * stride.
template<class T>
struct StrideIterator
{
    uint8_t* pointer = nullptr;
    int stride = 0;

    T& operator[](size_t i) const { return *reinterpret_cast<T*>(pointer + i * size_t(stride)); }
    T& operator*() const { return *reinterpret_cast<T*>(pointer); }
    StrideIterator& operator++()
    {
        pointer += stride;
        return *this;
    }
    bool IsNull() const { return pointer == nullptr; }
};

class VertexData
{
public:
    VertexData() {}
    VertexData(const VertexData& other);
    VertexData& operator=(const VertexData&) = delete;
    ~VertexData();

    // Lays out `count` vertices of the channel set (current | add) & ~remove per the stream
    // layout; added channels take their format from `formats`. Bytes of channels present before
    // and after are kept for the smaller count; new vertices and channels read as zero.
    void Resize(uint32_t count, uint32_t addChannels, uint32_t removeChannels, const StreamLayout& layout,
                const ChannelFormat* formats);
    // The layout rule for a channel set; returns the data size. `channels`/`streams` in-out.
    static uint32_t ComputeLayout(uint32_t count, uint32_t channelMask, uint32_t reformat, const StreamLayout& layout,
                                  const ChannelFormat* formats, ChannelInfo* channels, StreamInfo* streams);
    // Same, computing the size as 64-bit so counts from files cannot wrap. False when too big.
    static bool ComputeDataSize(uint64_t count, const StreamInfo* streams, uint64_t& size);
    // Every channel of the mask in stream 0 at the running offset, in channel order, with the
    // format and dimension `formats` gives it; the others empty. Returns the stride (0 for an
    // empty mask).
    static uint32_t CalculateSingleStreamLayout(uint32_t channelMask, const ChannelFormat* formats, ChannelInfo* channels);
    // The same for the union of two masks: channels of A take A's formats, the rest B's.
    static uint32_t CalculateSingleStreamLayoutMerged(uint32_t maskA, const ChannelFormat* formatsA, uint32_t maskB,
                                                      const ChannelFormat* formatsB, ChannelInfo* channels);

    void Swap(VertexData& other);
    // Becomes a copy of the source's channels in the mask: the source's streams and formats for
    // those channels, its vertex count and new bytes (one block copy when the layouts agree).
    void CopyFrom(const VertexData& source, uint32_t channelMask);
    // Frees the bytes, keeps layout and count.
    void Deallocate();
    // 0xFF in the colour channel, 0 in every other channel of the mask.
    void InitNewVertices(uint32_t first, uint32_t count, uint32_t channelMask);
    // Byte-swaps every float and half component of every vertex (files of the other byte order).
    void SwapEndianness();
    // Takes ownership of a block of `size` bytes (plus padding) allocated by AllocateBlock.
    void AttachData(uint8_t* data, uint32_t size);
    static uint8_t* AllocateBlock(size_t size);
    static void FreeBlock(uint8_t* block);

    StreamLayout GetStreamLayout() const;
    void GetChannelFormats(ChannelFormat* out) const;

    const ChannelInfo& GetChannel(int c) const { return m_Channels[c]; }
    const StreamInfo& GetStream(int s) const { return m_Streams[s]; }
    ChannelInfo* GetChannels() { return m_Channels; }
    StreamInfo* GetStreams() { return m_Streams; }
    uint32_t GetChannelMask() const { return m_CurrentChannels; }
    uint32_t GetVertexCount() const { return m_VertexCount; }
    uint32_t GetDataSize() const { return m_DataSize; }
    uint8_t* GetDataPtr() const { return m_Data; }
    bool HasChannel(int c) const { return (m_CurrentChannels & (1u << c)) != 0; }
    uint32_t GetChannelOffset(int c) const { return m_Streams[m_Channels[c].stream].offset + m_Channels[c].offset; }
    uint32_t GetStride(int s) const { return m_Streams[s].stride; }
    uint32_t GetChannelStride(int c) const { return m_Streams[m_Channels[c].stream].stride; }

    // Replaces layout records and count without touching the bytes (readers recompute both).
    void SetLayout(const ChannelInfo* channels, const StreamInfo* streams, uint32_t channelMask, uint32_t vertexCount);

    template<class T>
    StrideIterator<T> MakeStrideIterator(int channel, uint32_t startVertex = 0) const
    {
        StrideIterator<T> it;
        if (channel < 0 || channel >= kShaderChannelCount || m_Data == nullptr || m_Channels[channel].dimension == 0)
        {
            it.stride = 1;
            return it;
        }
        const StreamInfo& s = m_Streams[m_Channels[channel].stream];
        it.pointer = m_Data + size_t(startVertex) * s.stride + s.offset + m_Channels[channel].offset;
        it.stride = s.stride;
        return it;
    }

private:
    ChannelInfo m_Channels[kShaderChannelCount];
    StreamInfo m_Streams[kMaxMeshStreams];
    uint64_t m_VertexSize = 0;
    uint8_t* m_Data = nullptr;
    uint32_t m_CurrentChannels = 0;
    uint32_t m_VertexCount = 0;
    uint32_t m_DataSize = 0;
    // The block of the last resize to no vertices, kept for a refill of the same size (a mesh
    // cleared and filled again every frame, as the UI's worker mesh is). Never read.
    uint8_t* m_Spare = nullptr;
    uint32_t m_SpareSize = 0;

    uint8_t* TakeBlock(uint32_t size);
    void RetireData();
};

// Less-than over the eight channel records compared as bytes: the key order of layout caches.
bool CompareChannelLayouts(const ChannelInfo* a, const ChannelInfo* b);

// Copies the channels of the mask for `count` vertices, converting formats where they differ.
// False (and "Unsupported conversion of vertex formats") for a pair it cannot convert.
bool CopyChannels(uint32_t count, uint32_t channelMask, const VertexData& source, VertexData& dest);
